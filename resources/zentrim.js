/* Zentrim's main page: tabs, progress lines and the output pane. The program calls these
   functions by name; the page talks back only through qox:cmd: links, all of them sent by
   cmd(). The page has no script in its markup: the controls name their command (data-href)
   or their part (data-chk, data-search), and the handlers below act on them. */

function $(id) {
    return document.getElementById(id);
}

var commandsSent = 0;

/* Every command waits here until the program takes it: a link sent right after another
   takes that one's place in the browser before the program has seen it, so the program
   takes, with each link, the commands sent before it as well. */
var commandQueue = [];

function cmd(command) {
    commandsSent++;
    commandQueue.push(String(command));
    location.href = 'qox:cmd:' + command;
}

/* The program's call for the link url: the commands up to the first one whose link that is,
   oldest first, as a JSON list; none for a link no command here sent or one already taken. */
function takeCommands(url) {
    for (var i = 0; i < commandQueue.length; i++) {
        var link = '';
        try {
            link = new URL('qox:cmd:' + commandQueue[i]).href;
        } catch (e) {
            link = '';
        }
        if (link == url)
            return JSON.stringify(commandQueue.splice(0, i + 1));
    }
    return '[]';
}

/* The controls: a link or a control with data-href sends its command, a box with data-chk
   its state, a search button (data-search) starts the search; the close mark of the search
   panel closes it. */
function follow(link) {
    if (/^qox:cmd:/i.test(link))
        cmd(link.substr(8));
    else
        location.href = link;
}

document.addEventListener('click', function (event) {
    for (var e = event.target; e && e.nodeType == 1; e = e.parentNode) {
        if (e.id == 'closeFrame') {
            event.preventDefault();
            closeOutputFrame();
            return;
        }
        if (e.id == 'chkProduction') {
            productionMode();
            /* With a database the program reads the lot's totals as they are now. */
            cmd('production');
            return;
        }
        if (e.hasAttribute('data-chk')) {
            chk(e);
            fuseLines();
            return;
        }
        if (e.hasAttribute('data-search')) {
            startSearch(e.getAttribute('data-search'));
            return;
        }
        var link = e.getAttribute('data-href') || (e.tagName == 'A' ? e.getAttribute('href') || '' : '');
        if (link && (e.hasAttribute('data-href') || /^qox:/i.test(link))) {
            event.preventDefault();
            if (!e.disabled)
                follow(link);
            return;
        }
    }
});

/* ---- tabs -------------------------------------------------------------------------------- */

/* Every tab set remembers its images, its disabled tabs and the tab shown. */
var tabSets = {};

function tabState(set) {
    if (!tabSets[set])
        tabSets[set] = { open: '', closed: '', width: 0, disabled: {}, current: '' };
    return tabSets[set];
}

function tabPages(set) {
    var box = $(set);
    var pages = [];
    if (!box)
        return pages;
    for (var i = 0; i < box.children.length; i++) {
        var child = box.children[i];
        if (child.className && (' ' + child.className + ' ').indexOf(' tabpage ') >= 0)
            pages.push(child);
    }
    return pages;
}

/* Builds the row of tab heads from the pages of the set (their title is the caption).
   Called again it builds the row anew and keeps the tab shown and the disabled tabs. */
function tabMakeHead(set, openImage, closedImage, width) {
    var state = tabState(set);
    state.open = openImage;
    state.closed = closedImage;
    state.width = width;
    var head = $(set + '_head');
    if (!head)
        return;
    while (head.firstChild)
        head.removeChild(head.firstChild);
    var pages = tabPages(set);
    for (var i = 0; i < pages.length; i++) {
        var page = pages[i];
        var tab = document.createElement('a');
        tab.id = set + '_tab_' + page.id;
        tab.className = 'tab';
        tab.href = '#';
        tab.style.minWidth = width + 'px';
        tab.innerHTML = '<span class="tabicon"></span>' + (page.getAttribute('data-caption') || page.id);
        tab.onclick = (function (name) {
            return function () { tabClick(set, name); return false; };
        })(page.id);
        tab.onkeydown = tabSpaceKey;
        head.appendChild(tab);
        if (!state.current && (' ' + page.className + ' ').indexOf(' active ') >= 0)
            state.current = page.id;
    }
    if (!state.current && pages.length)
        state.current = pages[0].id;
    tabShow(set);
}

/* Space opens a tab head that has the keyboard, as Enter does. */
function tabSpaceKey(event) {
    if (event.key != ' ' || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey)
        return true;
    event.preventDefault();
    this.click();
    return false;
}

function tabShow(set) {
    var state = tabState(set);
    var pages = tabPages(set);
    setTimeout(showPathEnds, 0);
    for (var i = 0; i < pages.length; i++) {
        var page = pages[i];
        var on = page.id == state.current;
        page.className = on ? 'tabpage active' : 'tabpage';
        var tab = $(set + '_tab_' + page.id);
        if (!tab)
            continue;
        var cls = 'tab';
        if (on)
            cls += ' active';
        if (state.disabled[page.id])
            cls += ' disabled';
        tab.className = cls;
        var image = on ? state.open : state.closed;
        tab.style.backgroundImage = image ? 'url(' + image + ')' : '';
    }
}

/* Shows a tab; a disabled tab is not shown. */
function tabSelect(set, name) {
    var state = tabState(set);
    if (state.disabled[name] || !$(name))
        return false;
    state.current = name;
    tabShow(set);
    return true;
}

function tabDisable(set, name) {
    tabState(set).disabled[name] = true;
    tabShow(set);
}

/* A click on a tab head: the program hears which part is shown now. */
function tabClick(set, name) {
    var before = tabState(set).current;
    if (tabSelect(set, name) && before != name)
        cmd('onShowPage:' + name);
}

/* Shows the next tab (step 1) or the one before (-1), passing over disabled tabs, and puts
   the keyboard on its head. False when there is no other tab to show. */
function tabStep(set, step) {
    var state = tabState(set);
    var pages = tabPages(set);
    var at = -1;
    for (var i = 0; i < pages.length; i++)
        if (pages[i].id == state.current)
            at = i;
    for (var n = 1; n < pages.length; n++) {
        var name = pages[(at + step * n + pages.length * n) % pages.length].id;
        if (state.disabled[name])
            continue;
        // The program hears of the tab once the key has been handled.
        if (tabSelect(set, name))
            setTimeout(function () { cmd('onShowPage:' + name); }, 0);
        var head = $(set + '_tab_' + name);
        if (head)
            head.focus();
        return true;
    }
    return false;
}

/* Ctrl+Tab and Ctrl+PageDown go to the next tab, Ctrl+Shift+Tab and Ctrl+PageUp to the one
   before, wherever the keyboard is on the page. */
document.addEventListener('keydown', function (event) {
    if (!event.ctrlKey || event.altKey || event.metaKey)
        return;
    var step = 0;
    /* With Ctrl and Shift held the browser names the Tab key by its code only. */
    if (event.key == 'Tab' || event.keyCode == 9)
        step = event.shiftKey ? -1 : 1;
    else if (event.key == 'PageDown' && !event.shiftKey)
        step = 1;
    else if (event.key == 'PageUp' && !event.shiftKey)
        step = -1;
    if (!step)
        return;
    for (var set in tabSets) {
        if ($(set + '_head')) {
            tabStep(set, step);
            event.preventDefault();
            return;
        }
    }
}, true);

/* ---- small helpers the program calls --------------------------------------------------- */

/* Shows or hides every list box ('visible' or 'hidden'). The program calls it with
   'visible' when the search panel closes. In this browser a list box never shows through
   a panel laid over it, so the page itself hides none: a list stays usable, and stays on
   screen, while the search findings are open. */
function Combos(state) {
    var lists = document.getElementsByTagName('select');
    for (var i = 0; i < lists.length; i++)
        lists[i].style.visibility = state;
}

function scroll(anchor) {
    var target = $(anchor) || document.getElementsByName(anchor)[0];
    if (target)
        target.scrollIntoView();
}

/* ---- path fields ---------------------------------------------------------------------------
   A path longer than its field shows its end, where the file name is: when the program puts
   it there, when its tab is shown and when the field loses the keyboard. */
function isPathField(field) {
    return field && field.tagName == 'INPUT' && field.type == 'text' &&
        (/(^| )file( |$)/.test(field.className) || field.title == 'Port');
}

function showPathEnd(field) {
    if (typeof field == 'string')
        field = $(field);
    if (isPathField(field) && field !== document.activeElement)
        field.scrollLeft = field.scrollWidth;
}

function showPathEnds() {
    var fields = document.getElementsByTagName('input');
    for (var i = 0; i < fields.length; i++)
        showPathEnd(fields[i]);
}

/* A field the keyboard has left shows its end again, once the keyboard is elsewhere. */
document.addEventListener('focusout', function (event) {
    var field = event.target;
    setTimeout(function () { showPathEnd(field); }, 0);
}, true);

/* ---- typing in a list ----------------------------------------------------------------------
   Keys typed into a closed list choose its entry by name. The browser's own search goes on
   from the entry shown, so "ATmega8" typed over a later entry found ATmega88: here a name
   typed whole picks that very entry, and a beginning keeps the entry shown when that starts
   so, else picks the first that does; a part of a name that no name begins with picks the
   first that holds it. */
var listTyping = { list: null, typed: '', time: 0 };

function listKeyPress(event) {
    var list = event.target;
    if (!list || list.tagName != 'SELECT' || list.multiple || event.ctrlKey || event.altKey || event.metaKey)
        return;
    if (!event.charCode || event.charCode < 32)
        return;
    var now = Date.now();
    if (listTyping.list !== list || now - listTyping.time > 1000)
        listTyping.typed = '';
    listTyping.list = list;
    listTyping.time = now;
    listTyping.typed += String.fromCharCode(event.charCode).toLowerCase();
    event.preventDefault();

    var typed = listTyping.typed;
    var names = [];
    for (var i = 0; i < list.options.length; i++)
        names.push(list.options[i].text.replace(/^\s+/, '').toLowerCase());
    var current = list.selectedIndex;
    var pick = names.indexOf(typed);
    if (pick < 0 && typed.length > 1) {
        if (current >= 0 && names[current].indexOf(typed) == 0)
            pick = current;
        for (var j = 0; j < names.length && pick < 0; j++)
            if (names[j].indexOf(typed) == 0)
                pick = j;
        /* No name begins so: a name that holds it ("1614" finds ATtiny1614). */
        if (pick < 0 && current >= 0 && names[current].indexOf(typed) >= 0)
            pick = current;
        for (var k = 0; k < names.length && pick < 0; k++)
            if (names[k].indexOf(typed) >= 0)
                pick = k;
    }
    /* One letter, or the same letter again and again: the next entry with it. */
    var letter = typed.charAt(0);
    if (pick < 0 && typed.split(letter).join('') == '') {
        for (var step = 1; step <= names.length && pick < 0; step++) {
            var at = (current + step) % names.length;
            if (names[at].indexOf(letter) == 0)
                pick = at;
        }
    }
    if (pick >= 0 && pick != current) {
        list.selectedIndex = pick;
        list.dispatchEvent(new Event('change', { bubbles: true }));
    }
}

document.addEventListener('keypress', listKeyPress, true);

/* A choice made on the page (a card ticked, a port typed, a list or box changed) is saved at
   once: the program reads the page's fields when it hears of it. A command sent meanwhile
   (the click that took the keyboard from a field, on Quit or Burn) reads them itself, and
   must not be overtaken by a second link. */
/* The commands sent when the person's last press of a key or button began: a change that a
   handler of that press already told the program of (a box's own command) sends no second
   link, which could overtake the first before the program has seen it. */
var sentAtInput = 0;
['mousedown', 'keydown', 'click'].forEach(function (kind) {
    document.addEventListener(kind, function () { sentAtInput = commandsSent; }, true);
});
document.addEventListener('change', function (event) {
    var field = event.target;
    if (!field || (field.tagName != 'INPUT' && field.tagName != 'SELECT'))
        return;
    sendChoice(Math.min(sentAtInput, commandsSent));
}, true);

/* A program file's name typed into its field: the program shows that file's preview at its
   next refresh. It reads the field only when told so, never on a refresh with nothing new. */
document.addEventListener('input', function (event) {
    var field = event.target;
    if (field && (field.id == 'dateiFlash' || field.id == 'dateiEEprom'))
        cmd('typed:' + field.id);
}, true);

/* A field left by a press of the mouse: the click that follows comes first. */
var pointerDown = false;
document.addEventListener('mousedown', function () { pointerDown = true; }, true);
document.addEventListener('mouseup', function () { pointerDown = false; }, true);

function sendChoice(sent) {
    if (pointerDown) {
        setTimeout(function () { sendChoice(sent); }, 50);
        return;
    }
    setTimeout(function () {
        if (commandsSent == sent)
            cmd('choice');
    }, 0);
}

function chk(box) {
    cmd(box.id + ':' + (box.checked ? 'TRUE' : 'FALSE'));
}

/* The fuse bytes are only written when the fuse box is ticked. */
function fuseLines() {
    var on = $('chkFuse') && $('chkFuse').checked;
    var group = $('fuseGroup');
    if (group)
        group.className = on ? 'fusegroup' : 'fusegroup off';
}

/* ---- production mode ------------------------------------------------------------------------
   The count of boards done and failed, the yield, the numbers left in the lot, the last
   serial number, "Burn next" and after each burn a mark large enough to be read from across
   the bench, with the reason of a failure below it. The program writes the counts; the mark
   shows the state it names: 1 passed, 0 failed, 2 burning. */
function productionMode() {
    var on = $('chkProduction') && $('chkProduction').checked;
    if ($('productionBox'))
        $('productionBox').className = on ? 'production on' : 'production';
    /* One burn button on F5: "Burn next" in the box. */
    document.body.classList.toggle('prodmode', !!on);
    lockFiles(on && !lotDone);
}

/* The program says whether the lot is done: its last number has been given. */
var lotDone = false;
function productionLot(done) {
    lotDone = !!done;
    productionMode();
}

/* In production mode the files and hardware pages cannot be changed until the lot is done:
   their controls are disabled, those disabled for another reason stay so when the lock ends. */
function lockFiles(locked) {
    var pages = ['filesearch', 'page_hardware'];
    for (var p = 0; p < pages.length; p++) {
        var page = $(pages[p]);
        if (!page)
            continue;
        var controls = page.querySelectorAll('input, button, select');
        for (var i = 0; i < controls.length; i++) {
            var control = controls[i];
            if (locked && !control.disabled) {
                control.disabled = true;
                control.setAttribute('data-locked', '1');
            } else if (!locked && control.hasAttribute('data-locked')) {
                control.disabled = false;
                control.removeAttribute('data-locked');
            }
        }
    }
    if ($('filesLocked'))
        $('filesLocked').style.display = locked ? 'block' : '';
}

function productionMark(state) {
    var mark = $('prodMark');
    if (!mark)
        return;
    var names = { 1: 'pass', 0: 'fail', 2: 'burning' };
    var name = names[state] || '';
    mark.className = 'prodmark prodonly ' + name;
    mark.textContent = name ? document.body.getAttribute('data-' + name) || '' : '';
}

/* The last serial number went to a board whose burn failed. */
function productionSerialFailed(failed) {
    if ($('prodSerial'))
        $('prodSerial').className = failed ? 'failed' : '';
}

/* ---- output pane --------------------------------------------------------------------------- */

function clearOutput() {
    if ($('output'))
        $('output').innerHTML = '';
    if ($('protokoll'))
        $('protokoll').innerHTML = '';
    outputState('');
}

/* The run state: 2 busy, 1 success, 0 failure, 3 nothing found; the page's body holds the
   words for them (data-busy, ...). */
function outputFertig(state) {
    var names = { 2: 'busy', 1: 'ok', 0: 'error', 3: 'none' };
    var name = names[state] || '';
    outputState(name, name ? document.body.getAttribute('data-' + name) || '' : '');
    document.body.className = state == 2 ? 'running' : '';
}

function outputState(name, text) {
    var boxes = ['runState', 'searchState'];
    for (var i = 0; i < boxes.length; i++) {
        var box = $(boxes[i]);
        if (!box)
            continue;
        box.className = 'runstate ' + name;
        box.textContent = text || '';
    }
}

function closeOutputFrame() {
    $('outputFrame').style.display = 'none';
    Combos('visible');
}

/* A search shows its findings in the panel over the hardware page. */
function startSearch(type) {
    $('outputFrame').style.display = 'block';
    cmd('search:' + type);
}

/* ---- progress display -------------------------------------------------------------------
   One line per memory: name (Flash, Eeprom, Fuse), bytes done, bytes in all, status,
   whether the line has a bar, percentage. The bars' widths belong to the program: this
   only writes the texts around them. */
function initProgress(name, done, total, status, hasBar, percent) {
    var line = $('progress' + name);
    if (line)
        line.className = hasBar ? 'progressline' : 'progressline nobar';
    if ($('progress' + name + 'Done'))
        $('progress' + name + 'Done').innerHTML = done;
    if ($('progress' + name + 'Total'))
        $('progress' + name + 'Total').innerHTML = total;
    if ($('progress' + name + 'Percent'))
        $('progress' + name + 'Percent').innerHTML = percent;
    var statusBox = $('progress' + name + 'StatusText');
    if (statusBox) {
        var span = document.createElement('span');
        span.textContent = status;
        statusBox.textContent = '';
        statusBox.appendChild(span);
    }
}

/* ---- port suggestions ------------------------------------------------------------------------
   Every serial port field offers the ports there are now, in a list of its own under the
   field: the port and, beside it, the adapter plugged in there. Typing stays free, and
   narrows the list to the ports whose path or adapter holds what was typed. The program fills
   the list each time such a field gets the keyboard or is clicked, so an adapter plugged in
   or out shows without a restart. Down and Up move through the list, Enter or a click takes
   a port, Escape closes it. The parallel port's field offers none. */
function isSerialPortField(field) {
    return field && field.tagName == 'INPUT' && field.title == 'Port' && field.id != 'portLpt';
}

var portList = { ports: [], field: null, shown: [], at: -1 };

function portListBox() {
    var box = $('portSuggestions');
    if (!box) {
        box = document.createElement('div');
        box.id = 'portSuggestions';
        box.className = 'suggestions';
        box.setAttribute('role', 'listbox');
        box.style.display = 'none';
        /* A press in the list keeps the keyboard in the field. */
        box.addEventListener('mousedown', function (event) {
            event.preventDefault();
            for (var e = event.target; e && e !== box; e = e.parentNode)
                if (e.hasAttribute && e.hasAttribute('data-index'))
                    takePort(parseInt(e.getAttribute('data-index'), 10));
        });
        document.body.appendChild(box);
    }
    return box;
}

function hidePortList() {
    var box = $('portSuggestions');
    if (box)
        box.style.display = 'none';
    portList.shown = [];
    portList.at = -1;
}

/* The ports that match what was typed into the field: all while nothing is typed or the
   field holds a port of the list whole. */
function matchingPorts(text) {
    var typed = (text || '').toLowerCase();
    var all = portList.ports;
    for (var i = 0; i < all.length; i++)
        if (all[i][0].toLowerCase() == typed)
            typed = '';
    var out = [];
    for (var j = 0; j < all.length; j++) {
        var entry = all[j];
        if (!typed || entry[0].toLowerCase().indexOf(typed) >= 0 || (entry[1] || '').toLowerCase().indexOf(typed) >= 0)
            out.push(entry);
    }
    return out;
}

/* typed: the list follows what is being typed; else it offers every port. */
function showPortList(field, typed) {
    var box = portListBox();
    portList.field = field;
    portList.shown = matchingPorts(typed ? field.value : '');
    portList.at = -1;
    while (box.firstChild)
        box.removeChild(box.firstChild);
    if (!portList.shown.length || field !== document.activeElement) {
        box.style.display = 'none';
        return;
    }
    for (var i = 0; i < portList.shown.length; i++) {
        var row = document.createElement('div');
        row.className = 'suggestion';
        row.setAttribute('role', 'option');
        row.setAttribute('data-index', String(i));
        var path = document.createElement('span');
        path.className = 'path';
        path.textContent = portList.shown[i][0];
        row.appendChild(path);
        if (portList.shown[i][1]) {
            var what = document.createElement('span');
            what.className = 'what';
            what.textContent = portList.shown[i][1];
            row.appendChild(what);
        }
        box.appendChild(row);
    }
    /* Under the field, or over it where there is more room there; never past the window's
       edges: a long name wraps, and the list scrolls. */
    var place = field.getBoundingClientRect();
    var width = document.documentElement.clientWidth, height = document.documentElement.clientHeight;
    var margin = 4;
    box.style.maxWidth = (width - 2 * margin) + 'px';
    box.style.minWidth = Math.min(place.width, width - 2 * margin) + 'px';
    box.style.maxHeight = '';
    box.style.left = '0px';
    box.style.top = '0px';
    box.style.display = 'block';
    var below = height - place.bottom - margin, above = place.top - margin;
    var tall = Math.min(box.offsetHeight, 220);
    var over = tall > below && above > below;
    box.style.maxHeight = Math.max(Math.min(220, over ? above : below), 0) + 'px';
    box.style.left = Math.max(margin, Math.min(place.left, width - box.offsetWidth - margin)) + 'px';
    box.style.top = (over ? place.top - box.offsetHeight : place.bottom) + 'px';
}

function markPort(at) {
    var rows = portListBox().children;
    portList.at = at;
    for (var i = 0; i < rows.length; i++)
        rows[i].className = i == at ? 'suggestion marked' : 'suggestion';
    if (rows[at])
        rows[at].scrollIntoView({ block: 'nearest' });
}

/* A port taken from the list is a choice made, as one typed and left. */
function takePort(at) {
    var field = portList.field;
    var entry = portList.shown[at];
    hidePortList();
    if (!field || !entry)
        return;
    field.value = entry[0];
    field.dispatchEvent(new Event('change', { bubbles: true }));
}

/* The program's answer: [[path, what is plugged in], ...], in the order to offer. */
function setPortList(ports) {
    portList.ports = ports || [];
    var field = document.activeElement;
    if (isSerialPortField(field))
        showPortList(field);
}

/* Asked after the current event, so that a command the same event sends goes first. */
function askPortList(field) {
    if (!isSerialPortField(field))
        return;
    portList.field = field;
    setTimeout(function () { cmd('portList'); }, 0);
}

document.addEventListener('focusin', function (event) { askPortList(event.target); }, true);
document.addEventListener('mousedown', function (event) {
    if (event.target === document.activeElement)
        askPortList(event.target);
}, true);
document.addEventListener('focusout', function (event) {
    if (event.target === portList.field)
        hidePortList();
}, true);
document.addEventListener('input', function (event) {
    if (isSerialPortField(event.target))
        showPortList(event.target, true);
}, true);
/* The page under the list moved: the list no longer stands under its field. */
document.addEventListener('scroll', function (event) {
    var moved = event.target;
    var field = portList.field;
    if (field && moved !== field && (moved === document || (moved.contains && moved.contains(field))))
        hidePortList();
}, true);
document.addEventListener('keydown', function (event) {
    var field = event.target;
    if (!isSerialPortField(field) || event.ctrlKey || event.altKey || event.metaKey)
        return;
    var open = portListBox().style.display != 'none';
    if (event.key == 'ArrowDown' || event.key == 'Down') {
        if (!open)
            showPortList(field);
        if (portList.shown.length)
            markPort(Math.min(portList.at + 1, portList.shown.length - 1));
        event.preventDefault();
    } else if (open && (event.key == 'ArrowUp' || event.key == 'Up')) {
        markPort(Math.max(portList.at - 1, 0));
        event.preventDefault();
    } else if (open && event.key == 'Enter' && portList.at >= 0) {
        takePort(portList.at);
        event.preventDefault();
    } else if (open && (event.key == 'Escape' || event.key == 'Esc')) {
        hidePortList();
        event.preventDefault();
    }
}, true);

/* ---- the Tab key goes round the page --------------------------------------------------------
   After the last control Tab goes on at the first one (Shift+Tab the other way), so there is
   no stop at which nothing shows the keyboard. */
function focusableControls() {
    var all = document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]');
    var out = [];
    for (var i = 0; i < all.length; i++) {
        var e = all[i];
        if (e.disabled || e.tabIndex < 0 || (e.tagName == 'INPUT' && e.type == 'hidden'))
            continue;
        if (!e.getClientRects().length || getComputedStyle(e).visibility == 'hidden')
            continue;
        out.push(e);
    }
    return out;
}

document.addEventListener('keydown', function (event) {
    /* With Shift held the browser names the Tab key by its code only. */
    if ((event.key != 'Tab' && event.keyCode != 9) || event.ctrlKey || event.altKey || event.metaKey ||
        event.defaultPrevented)
        return;
    var controls = focusableControls();
    if (!controls.length)
        return;
    var first = controls[0];
    var last = controls[controls.length - 1];
    var at = document.activeElement;
    var nowhere = !at || at === document.body || at === document.documentElement;
    var target = null;
    if (event.shiftKey && (at === first || nowhere))
        target = last;
    else if (!event.shiftKey && (at === last || nowhere))
        target = first;
    if (!target)
        return;
    event.preventDefault();
    target.focus();
});
