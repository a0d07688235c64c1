// The page side of the WebKit DOM backend (WebKitPageHost.cpp): a script that runs in our
// own script world of every document and answers the backend's requests on the page's
// objects, with the same meaning the headless host gives them.
//
// A request is a JSON text {h: handle, i: interface, m: "get" | "put" | "call", n: name,
// a: [arguments], r: [handles the program let go]}. Arguments are JSON values; an object
// of the program is {"$h": handle}. The answer is one text "hr|kind|payload":
//   s text, b 0/1, i long, h short, f float, n nothing, N null,
//   o "handle,class,tag" (class: D document, W window, E element, T other node,
//     C collection, S inline style, R rule style, L sheet list, H sheet, U rule list,
//     Q rule).
// Handle 1 is always the current document and 2 its window.

extern const char kWebKitDomScript[];

const char kWebKitDomScript[] = R"JS(
(function () {
'use strict';
if (window.__zentrim)
    return;
const E_NOTIMPL = -2147467263, E_INVALIDARG = -2147024809, E_FAIL = -2147467259, E_UNEXPECTED = -2147418113;
const objects = new Map();
let nextHandle = 16;
let writing = false;

class Fail {
    constructor(hr) { this.hr = hr; }
}
function fail(hr) { throw new Fail(hr); }
function notimpl() { fail(E_NOTIMPL); }

function entry(h) {
    if (h === 1)
        return {o: document, k: 'D'};
    if (h === 2)
        return {o: window, k: 'W'};
    return objects.get(h);
}

// ---- answers --------------------------------------------------------------------------
function kindOfNode(n) { return n.nodeType === 1 ? 'E' : n.nodeType === 9 ? 'D' : 'T'; }
const R = {
    s: v => '0|s|' + (v === null || v === undefined ? '' : String(v)),
    b: v => '0|b|' + (v ? 1 : 0),
    i: v => '0|i|' + ((Math.trunc(Number(v)) || 0) | 0),
    h: v => '0|h|' + ((Math.trunc(Number(v)) || 0) | 0),
    f: v => '0|f|' + (Number(v) || 0),
    n: () => '0|n|',
    N: () => '0|N|',
    o: (o, k) => {
        if (!o)
            return '0|n|';
        if (o === document)
            return '0|o|1,D,';
        if (o === window)
            return '0|o|2,W,';
        const h = nextHandle++;
        objects.set(h, {o: o, k: k});
        return '0|o|' + h + ',' + k + ',' + (k === 'E' ? o.localName : '');
    },
    node: n => n ? R.o(n, kindOfNode(n)) : '0|n|',
    list: (items, root) => R.o({items: items, root: root}, 'C'),
};
function handleOf(o, k) {   // a new handle for an object the program gets told about
    const h = nextHandle++;
    objects.set(h, {o: o, k: k});
    return h + ',' + k + ',' + (k === 'E' ? o.localName : '');
}

// ---- arguments --------------------------------------------------------------------------
function isObj(v) { return v !== null && typeof v === 'object' && !Array.isArray(v) && '$h' in v; }
function txt(v) {
    if (v === null || v === undefined)
        return '';
    if (typeof v === 'boolean')
        return v ? '-1' : '0';
    if (isObj(v))
        return '[object]';
    return String(v);
}
function isNum(v) { return typeof v === 'number'; }
function num(v, fallback) {
    if (typeof v === 'number')
        return Math.trunc(v);
    if (typeof v === 'boolean')
        return v ? -1 : 0;
    if (typeof v === 'string' && v.trim() !== '' && !isNaN(Number(v)))
        return Math.trunc(Number(v));
    return fallback;
}
function bool(v) {
    if (typeof v === 'boolean')
        return v;
    return num(v, 0) !== 0;
}
function nodeArg(v) {
    if (!isObj(v))
        return null;
    const e = entry(v.$h);
    return e && e.o instanceof Node ? e.o : null;
}

// ---- styles -----------------------------------------------------------------------------
function cssName(name) {
    if (name === 'styleFloat' || name === 'cssFloat')
        return 'float';
    return name.replace(/[A-Z]/g, c => '-' + c.toLowerCase());
}
function isLength(name) {
    const lengths = ['width', 'height', 'top', 'left', 'right', 'bottom', 'font-size', 'text-indent',
                     'letter-spacing', 'word-spacing'];
    return lengths.includes(name) || name.startsWith('margin-') || name.startsWith('padding-') ||
           (name.startsWith('border-') && name.endsWith('-width')) || name.startsWith('background-position-');
}
// Numbers get "px" on lengths and become "#rrggbb" on colours (red in the low byte).
function styleValue(name, v) {
    if (!isNum(v))
        return txt(v);
    const n = Math.trunc(v);
    if (name.includes('color')) {
        const hex = x => ('0' + (x & 255).toString(16)).slice(-2);
        return '#' + hex(n) + hex(n >> 8) + hex(n >> 16);
    }
    if (isLength(name))
        return n + 'px';
    return String(v);
}
function decoration(p) {
    let which = p.substring(14).toLowerCase();
    return which === 'linethrough' ? 'line-through' : which;
}
function styleGet(st, p) {
    if (p === 'cssText')
        return R.s(st.cssText);
    if (p.startsWith('textDecoration') && p.length > 14)
        return R.b(st.getPropertyValue('text-decoration').includes(decoration(p)));
    if (p.startsWith('pixel') || p.startsWith('pos')) {
        const pixel = p[1] === 'i';
        const value = parseFloat(st.getPropertyValue(p.substring(pixel ? 5 : 3).toLowerCase())) || 0;
        return pixel ? R.i(value) : R.f(value);
    }
    return R.s(st.getPropertyValue(cssName(p)));
}
function stylePut(st, p, v) {
    if (p === 'cssText') {
        st.cssText = txt(v);
        return R.n();
    }
    if (p === 'position')
        notimpl();
    if (p.startsWith('textDecoration') && p.length > 14) {
        const which = decoration(p);
        if (bool(v))
            st.setProperty('text-decoration', which);
        else if (st.getPropertyValue('text-decoration') === which)
            st.removeProperty('text-decoration');
        return R.n();
    }
    if (p.startsWith('pixel') || p.startsWith('pos')) {
        const pixel = p[1] === 'i';
        let n = isNum(v) ? v : parseFloat(txt(v));
        if (isNaN(n))
            fail(-2147352571);   // DISP_E_TYPEMISMATCH
        st.setProperty(p.substring(pixel ? 5 : 3).toLowerCase(), (pixel ? Math.trunc(n) : n) + 'px');
        return R.n();
    }
    const name = cssName(p);
    st.setProperty(name, styleValue(name, v));
    return R.n();
}
function styleCall(st, m, a) {
    if (a.length < 1)
        fail(E_INVALIDARG);
    const name = txt(a[0]);
    if (m === 'setAttribute' && a.length === 3)
        return stylePut(st, name, a[1]);
    if (m === 'getAttribute' && a.length === 2)
        return styleGet(st, name);
    if (m === 'removeAttribute' && a.length === 2) {
        const property = cssName(name);
        const had = st.getPropertyValue(property) !== '';
        st.removeProperty(property);
        return R.b(had);
    }
    if (m === 'toString')
        return R.s('[object]');
    notimpl();
}

// ---- elements ---------------------------------------------------------------------------
const reflected = {
    id: ['id', 's'], className: ['class', 's'], title: ['title', 's'], lang: ['lang', 's'],
    language: ['language', 's'], dir: ['dir', 's'], accessKey: ['accesskey', 's'], name: ['name', 's'],
    disabled: ['disabled', 'b'], readOnly: ['readonly', 'b'], multiple: ['multiple', 'b'], size: ['size', 'l'],
    maxLength: ['maxlength', 'l'], alt: ['alt', 's'], src: ['src', 's'], align: ['align', 's'],
    defaultValue: ['value', 's'], defaultChecked: ['checked', 'b'], defaultSelected: ['selected', 'b'],
    width: ['width', 'l'], height: ['height', 'l'], vspace: ['vspace', 'l'], hspace: ['hspace', 'l'],
    lowsrc: ['lowsrc', 's'], dynsrc: ['dynsrc', 's'], vrml: ['vrml', 's'], start: ['start', 's'],
    tagUrn: ['urn', 's'],
};
const elementOnly = ['id', 'className', 'title', 'lang', 'language'];

function optionValue(o) { return o.value; }
function selectOf(o) {
    for (let p = o.parentElement; p; p = p.parentElement)
        if (p.localName === 'select')
            return p;
    return null;
}
// The activation of an element; the navigation it may start is asked for before the
// answer goes back (one turn of the page's task queue).
async function activate(el) {
    el.click();
    await new Promise(r => setTimeout(r, 0));
    await new Promise(r => setTimeout(r, 0));
}

function elementGet(el, i, p) {
    const tag = el.localName;
    if (i === 'InputElement') {
        switch (p) {
        case 'type': return R.s(el.type || 'text');
        case 'value': return R.s(el.value);
        case 'checked': case 'status': return R.b(el.checked);
        case 'indeterminate': return R.b(false);
        case 'complete': return R.b(true);
        case 'readyState': return R.s('complete');
        }
    }
    if (i === 'SelectElement') {
        switch (p) {
        case 'value': return R.s(el.selectedIndex >= 0 ? optionValue(el.options[el.selectedIndex]) : '');
        case 'selectedIndex': return R.i(el.selectedIndex);
        case 'length': return R.i(el.options.length);
        case 'options': return R.list(() => Array.from(el.options), el);
        case 'type': return R.s(el.multiple ? 'select-multiple' : 'select-one');
        }
    }
    if (i === 'ButtonElement') {
        switch (p) {
        case 'type': return R.s((el.getAttribute('type') || '').toLowerCase() || 'submit');
        case 'value': return R.s(el.getAttribute('value') || '');
        case 'status': notimpl();
        }
    }
    if (i === 'OptionElement') {
        switch (p) {
        case 'selected': return R.b(el.selected);
        case 'value': return R.s(optionValue(el));
        case 'text': return R.s(el.text);
        case 'index': {
            const select = selectOf(el);
            return R.i(select ? Math.max(0, Array.from(select.options).indexOf(el)) : 0);
        }
        }
    }
    if (i === 'Element2') {
        switch (p) {
        case 'tabIndex': return R.h(parseInt(el.getAttribute('tabindex') || '0', 10) || 0);
        case 'scopeName': return R.s('HTML');
        case 'canHaveChildren': return R.b(!['input', 'br', 'img', 'hr'].includes(tag));
        case 'readyState': return R.s('complete');
        case 'readyStateValue': return R.i(4);
        case 'clientHeight': case 'clientWidth': case 'clientTop': case 'clientLeft':
        case 'scrollHeight': case 'scrollWidth': case 'scrollTop': case 'scrollLeft':
            return R.i(el[p]);
        }
    }
    const r = reflected[p];
    if (r) {
        if (i === 'Element' && !elementOnly.includes(p))
            notimpl();
        if (r[1] === 'b')
            return R.b(el.hasAttribute(r[0]));
        if (r[1] === 'l')
            return R.i(parseInt(el.getAttribute(r[0]) || '0', 10) || 0);
        return R.s(el.getAttribute(r[0]) || '');
    }
    if (i !== 'Element')
        notimpl();
    switch (p) {
    case 'tagName': return R.s(el.tagName.toUpperCase());
    case 'innerHTML': return R.s(el.innerHTML);
    case 'outerHTML': return R.s(el.outerHTML);
    case 'innerText': case 'outerText': return R.s(el.innerText);
    case 'parentElement': return R.node(el.parentElement);
    case 'style': return R.o(el.style, 'S');
    case 'document': return el.ownerDocument === document && el.isConnected ? R.o(document) : R.n();
    case 'children': return R.list(() => Array.from(el.children), el);
    case 'all': return R.list(() => Array.from(el.getElementsByTagName('*')), el);
    case 'sourceIndex': return R.i(Array.from(document.getElementsByTagName('*')).indexOf(el));
    case 'isTextEdit': return R.b(['input', 'textarea', 'body', 'button'].includes(tag));
    case 'offsetLeft': case 'offsetTop': case 'offsetWidth': case 'offsetHeight': return R.i(el[p]);
    }
    notimpl();
}

function setChecked(el, on) { el.checked = on; }

function elementPut(el, i, p, v) {
    if (i === 'InputElement') {
        switch (p) {
        case 'value': el.value = txt(v); return R.n();
        case 'checked': case 'status': setChecked(el, bool(v)); return R.n();
        case 'type': el.setAttribute('type', txt(v)); return R.n();
        }
    }
    if (i === 'SelectElement') {
        switch (p) {
        case 'value': {
            const wanted = txt(v);
            el.selectedIndex = Array.from(el.options).findIndex(o => optionValue(o) === wanted);
            return R.n();
        }
        case 'selectedIndex': el.selectedIndex = num(v, -1); return R.n();
        case 'length': notimpl();
        }
    }
    if (i === 'ButtonElement' && p === 'value') {
        el.setAttribute('value', txt(v));
        return R.n();
    }
    if (i === 'OptionElement') {
        switch (p) {
        case 'selected': el.selected = bool(v); return R.n();
        case 'value': el.setAttribute('value', txt(v)); return R.n();
        case 'text': el.text = txt(v); return R.n();
        case 'index': notimpl();
        }
    }
    if (i === 'Element2' && p === 'tabIndex') {
        el.setAttribute('tabindex', String(num(v, 0)));
        return R.n();
    }
    const r = reflected[p];
    if (r) {
        if (i === 'Element' && !elementOnly.includes(p))
            notimpl();
        if (r[1] === 'b') {
            if (bool(v))
                el.setAttribute(r[0], '');
            else
                el.removeAttribute(r[0]);
        } else {
            el.setAttribute(r[0], r[1] === 'l' ? String(num(v, 0)) : txt(v));
        }
        return R.n();
    }
    if (i !== 'Element')
        notimpl();
    switch (p) {
    case 'innerHTML': el.innerHTML = txt(v); return R.n();
    case 'innerText': el.innerText = txt(v); return R.n();
    case 'outerHTML':
        if (!el.parentNode)
            fail(E_FAIL);
        el.outerHTML = txt(v);
        return R.n();
    case 'outerText':
        if (!el.parentNode)
            fail(E_FAIL);
        el.replaceWith(document.createTextNode(txt(v)));
        return R.n();
    }
    notimpl();
}

function where(a) {
    const w = txt(a).toLowerCase();
    if (!['beforebegin', 'afterbegin', 'beforeend', 'afterend'].includes(w))
        fail(E_INVALIDARG);
    return w;
}

async function elementCall(el, i, m, a) {
    if (i === 'Element') {
        if (m === 'setAttribute' && a.length === 3) {
            el.setAttribute(txt(a[0]), txt(a[1]));
            return R.n();
        }
        if (m === 'getAttribute' && a.length === 2) {
            const value = el.getAttribute(txt(a[0]));
            return value === null ? R.N() : R.s(value);
        }
        if (m === 'removeAttribute' && a.length === 2) {
            const name = txt(a[0]);
            const had = el.hasAttribute(name);
            el.removeAttribute(name);
            return R.b(had);
        }
        if (m === 'scrollIntoView') {
            el.scrollIntoView(a.length ? a[0] !== false && a[0] !== 0 : true);
            return R.n();
        }
        if (m === 'contains' && a.length === 1) {
            const other = nodeArg(a[0]);
            return R.b(!!other && el.contains(other));
        }
        if ((m === 'insertAdjacentHTML' || m === 'insertAdjacentText') && a.length === 2) {
            const w = where(a[0]);
            if ((w === 'beforebegin' || w === 'afterend') && !el.parentNode)
                fail(E_FAIL);
            if (m === 'insertAdjacentHTML')
                el.insertAdjacentHTML(w, txt(a[1]));
            else
                el.insertAdjacentText(w, txt(a[1]));
            return R.n();
        }
        if (m === 'click') {
            await activate(el);
            return R.n();
        }
        if (m === 'toString')
            return R.s('[object]');
        notimpl();
    }
    if (i === 'Element2') {
        if (m === 'getElementsByTagName' && a.length === 1) {
            const tag = txt(a[0]);
            return R.list(() => Array.from(el.getElementsByTagName(tag)), el);
        }
        if (m === 'focus') {
            el.focus();
            return R.n();
        }
        if (m === 'blur') {
            el.blur();
            return R.n();
        }
        if (m === 'clearAttributes') {
            for (const attr of Array.from(el.attributes))
                if (attr.name !== 'id' && attr.name !== 'name')
                    el.removeAttribute(attr.name);
            return R.n();
        }
        if (m === 'mergeAttributes' && a.length === 1) {
            const other = nodeArg(a[0]);
            if (!other || other.nodeType !== 1)
                fail(E_INVALIDARG);
            for (const attr of Array.from(other.attributes))
                if (attr.name !== 'id' && attr.name !== 'name')
                    el.setAttribute(attr.name, attr.value);
            return R.n();
        }
        if (m === 'insertAdjacentElement' && a.length === 2) {
            const w = where(a[0]);
            const other = nodeArg(a[1]);
            if (!other)
                fail(E_INVALIDARG);
            if ((w === 'beforebegin' || w === 'afterend') && !el.parentNode)
                fail(E_FAIL);
            el.insertAdjacentElement(w, other);
            return R.node(other);
        }
        notimpl();
    }
    if (i === 'InputElement' && m === 'select') {
        el.select();
        return R.n();
    }
    if (i === 'SelectElement') {
        if (m === 'add' && a.length === 2) {
            const option = nodeArg(a[0]);
            if (!option || option.localName !== 'option')
                fail(E_INVALIDARG);
            const before = isNum(a[1]) ? Math.trunc(a[1]) : -1;
            if (before >= 0 && before < el.options.length)
                el.options[before].before(option);
            else
                el.appendChild(option);
            return R.n();
        }
        if (m === 'remove' && a.length === 1) {
            const index = num(a[0], -1);
            if (index >= 0 && index < el.options.length)
                el.options[index].remove();
            return R.n();
        }
        if ((m === 'item' || m === 'tags') && a.length >= 1)
            return collectionCall({items: () => Array.from(el.options), root: el}, m, a);
    }
    notimpl();
}

// ---- DOM nodes --------------------------------------------------------------------------
function nodeGet(n, p) {
    switch (p) {
    case 'nodeType': return R.i(n.nodeType);
    case 'nodeName': return R.s(n.nodeType === 1 ? n.tagName.toUpperCase() : n.nodeName);
    case 'nodeValue': return n.nodeType === 1 ? R.N() : R.s(n.nodeValue);
    case 'parentNode': return R.node(n.parentNode);
    case 'childNodes': return R.list(() => Array.from(n.childNodes), n);
    case 'firstChild': return R.node(n.firstChild);
    case 'lastChild': return R.node(n.lastChild);
    case 'previousSibling': return R.node(n.previousSibling);
    case 'nextSibling': return R.node(n.nextSibling);
    }
    notimpl();
}
function nodeCall(n, m, a) {
    if (m === 'hasChildNodes')
        return R.b(n.hasChildNodes());
    if (m === 'appendChild' && a.length === 1) {
        const child = nodeArg(a[0]);
        if (!child)
            fail(E_INVALIDARG);
        return R.node(n.appendChild(child));
    }
    if (m === 'insertBefore' && a.length === 2) {
        const child = nodeArg(a[0]);
        if (!child)
            fail(E_INVALIDARG);
        return R.node(n.insertBefore(child, nodeArg(a[1])));
    }
    if (m === 'removeChild' && a.length === 1) {
        const child = nodeArg(a[0]);
        if (!child || child.parentNode !== n)
            fail(E_INVALIDARG);
        return R.node(n.removeChild(child));
    }
    if (m === 'replaceChild' && a.length === 2) {
        const fresh = nodeArg(a[0]), old = nodeArg(a[1]);
        if (!fresh || !old || old.parentNode !== n)
            fail(E_INVALIDARG);
        return R.node(n.replaceChild(fresh, old));
    }
    if (m === 'cloneNode' && a.length === 1)
        return R.node(n.cloneNode(bool(a[0])));
    if (m === 'removeNode' && a.length === 1) {
        const parent = n.parentNode;
        if (parent) {
            if (!bool(a[0]))
                while (n.firstChild)
                    parent.insertBefore(n.firstChild, n);
            parent.removeChild(n);
        }
        return R.node(n);
    }
    notimpl();
}

// ---- collections ------------------------------------------------------------------------
function collectionCall(c, m, a) {
    if (m === 'item' && a.length === 2) {
        const items = c.items();
        if (isNum(a[0])) {
            const index = Math.trunc(a[0]);
            return index >= 0 && index < items.length ? R.node(items[index]) : R.n();
        }
        // By id or name; with an index the n-th of them, without one the element or a list.
        const name = txt(a[0]);
        const matches = items.filter(x => x.nodeType === 1 &&
                                          (x.getAttribute('id') === name || x.getAttribute('name') === name));
        if (isNum(a[1])) {
            const index = Math.trunc(a[1]);
            return index >= 0 && index < matches.length ? R.node(matches[index]) : R.n();
        }
        if (matches.length === 1)
            return R.node(matches[0]);
        if (matches.length > 1)
            return R.list(() => matches, c.root);
        return R.n();
    }
    if (m === 'tags' && a.length === 1) {
        const tag = txt(a[0]).toLowerCase();
        const fixed = c.items().filter(x => x.nodeType === 1 && x.localName === tag);
        return R.list(() => fixed, c.root);
    }
    if (m === 'toString')
        return R.s('[object]');
    notimpl();
}

// ---- the document -----------------------------------------------------------------------
function sheetOwner(s) { return s.ownerNode && s.ownerNode.nodeType === 1 ? s.ownerNode : null; }
// A sheet's title is kept beside the title attribute when the program gives one: a titled
// style element would become an alternative style set and stop applying.
function sheetTitle(s) {
    const owner = sheetOwner(s);
    if (!owner)
        return '';
    return owner.getAttribute('title') || owner.getAttribute('data-zentrim-title') || '';
}
function sheetList() {
    return Array.from(document.styleSheets);
}

function documentGet(p) {
    switch (p) {
    case 'all': return R.list(() => Array.from(document.getElementsByTagName('*')), document);
    case 'body': return R.node(document.body);
    case 'activeElement': return R.node(document.activeElement || document.body);
    case 'title': return R.s(document.title);
    case 'readyState': return R.s(writing ? 'loading' : document.readyState);
    case 'charset': case 'defaultCharset': return R.s(document.characterSet.toLowerCase());
    case 'mimeType': return R.s('HTML Document');
    case 'parentWindow': return R.o(window);
    case 'styleSheets': return R.o({}, 'L');
    }
    const lists = {images: 'img', forms: 'form', scripts: 'script', links: 'a', anchors: 'a', embeds: 'embed',
                   applets: 'applet', plugins: 'embed'};
    if (lists[p]) {
        const tag = lists[p];
        return R.list(() => Array.from(document.getElementsByTagName(tag)), document);
    }
    notimpl();
}

// The context-menu listener of the document: tells the program the source element.
function onContextMenu(e) {
    const target = e.target && e.target.nodeType === 1 ? e.target : e.target && e.target.parentElement;
    const source = target ? handleOf(target, 'E') : '';
    window.webkit.messageHandlers.zentrim.postMessage('contextmenu ' + source);
}
function listen() {
    document.addEventListener('contextmenu', onContextMenu, true);
}

// The document after a write has loaded what it refers to (scripts, images, styles).
function loaded() {
    if (document.readyState === 'complete')
        return Promise.resolve();
    return new Promise(resolve => {
        const done = () => { if (document.readyState === 'complete') resolve(); };
        document.addEventListener('readystatechange', done);
        window.addEventListener('load', resolve, {once: true});
        setTimeout(resolve, 8000);
    });
}

async function documentCall(m, a) {
    if ((m === 'write' || m === 'writeln') && a.length === 1) {
        if (!Array.isArray(a[0]))
            fail(E_INVALIDARG);
        if (!writing) {
            document.open();
            writing = true;
            listen();
        }
        document.write(a[0].map(txt).join('') + (m === 'writeln' ? '\n' : ''));
        return R.n();
    }
    if (m === 'open') {
        document.open();
        writing = true;
        listen();
        return R.o(window);
    }
    if (m === 'close') {
        if (writing) {
            writing = false;
            document.close();
            listen();
            await loaded();
        }
        return R.n();
    }
    if (m === 'clear')
        return R.n();   // the next write replaces the document
    if (m === 'createElement' && a.length === 1) {
        const tag = txt(a[0]);
        if (!tag || /[<> ]/.test(tag))
            fail(E_INVALIDARG);
        return R.node(document.createElement(tag));
    }
    if (m === 'createStyleSheet' && a.length === 2) {
        const head = document.head;
        if (!head)
            fail(E_FAIL);
        const style = document.createElement('style');
        style.setAttribute('type', 'text/css');
        const href = txt(a[0]);
        if (href)
            style.setAttribute('href', href);
        const list = sheetList();
        const index = num(a[1], -1);
        const before = index >= 0 && index < list.length ? sheetOwner(list[index]) : null;
        if (before && before.parentNode)
            before.parentNode.insertBefore(style, before);
        else
            head.appendChild(style);
        return R.o(style.sheet, 'H');
    }
    if (m === 'toString')
        return R.s('[object]');
    notimpl();
}

// ---- style sheets -----------------------------------------------------------------------
function sheetGet(s, p) {
    const owner = sheetOwner(s);
    switch (p) {
    case 'title': return R.s(sheetTitle(s));
    case 'href': return R.s(owner ? owner.getAttribute('href') || '' : '');
    case 'type': return R.s('text/css');
    case 'id': return R.s(owner ? owner.getAttribute('id') || '' : '');
    case 'media': return R.s(s.media.mediaText);
    case 'disabled': return R.b(s.disabled);
    case 'readOnly': return R.b(false);
    case 'cssText': return R.s(Array.from(s.cssRules).map(r => r.cssText).join('\n'));
    case 'rules': return R.o(s, 'U');
    case 'owningElement': return R.node(owner);
    }
    notimpl();
}
function sheetPut(s, p, v) {
    const owner = sheetOwner(s);
    if (p === 'title' || p === 'href') {
        if (!owner)
            fail(E_FAIL);
        owner.setAttribute(p === 'title' ? 'data-zentrim-title' : 'href', txt(v));
        return R.n();
    }
    if (p === 'media') {
        s.media.mediaText = txt(v);
        return R.n();
    }
    if (p === 'disabled') {
        s.disabled = bool(v);
        return R.n();
    }
    if (p === 'cssText') {
        if (owner)
            owner.textContent = txt(v);
        return R.n();
    }
    notimpl();
}
function sheetCall(s, m, a) {
    if (m === 'addRule' && a.length === 3) {
        const selector = txt(a[0]);
        if (!selector)
            fail(E_INVALIDARG);
        let index = num(a[2], -1);
        if (index < 0 || index > s.cssRules.length)
            index = s.cssRules.length;
        const at = s.insertRule(selector + ' { ' + txt(a[1]) + ' }', index);
        return R.i(at);
    }
    if (m === 'removeRule' && a.length === 1) {
        const index = num(a[0], -1);
        if (index < 0 || index >= s.cssRules.length)
            fail(E_INVALIDARG);
        s.deleteRule(index);
        return R.n();
    }
    notimpl();
}

// ---- the window -------------------------------------------------------------------------
function windowGet(p) {
    switch (p) {
    case 'document': return R.o(document);
    case 'self': case 'top': case 'window': case 'parent': return R.o(window);
    case 'closed': return R.b(false);
    case 'name': return R.s(window.name);
    case 'status': case 'defaultStatus': return R.s(window.__zentrimStatus || '');
    }
    notimpl();
}
function windowPut(p, v) {
    if (p === 'name') {
        window.name = txt(v);
        return R.n();
    }
    if (p === 'status' || p === 'defaultStatus') {
        window.__zentrimStatus = txt(v);
        return R.n();
    }
    notimpl();
}
function windowCall(m, a) {
    if (m === 'focus') {
        window.focus();
        return R.n();
    }
    if (m === 'blur')
        return R.n();
    if (m === 'toString')
        return R.s('[object]');
    notimpl();
}

// ---- dispatch ---------------------------------------------------------------------------
async function request(q) {
    const h = q.h, i = q.i, m = q.m, n = q.n, a = q.a || [];
    const e = entry(h);
    if (!e)
        fail(E_UNEXPECTED);
    const o = e.o;
    switch (e.k) {
    case 'D':
        return m === 'get' ? documentGet(n) : m === 'put' ? (n === 'title' ? (document.title = txt(a[0]), R.n()) : notimpl())
                           : documentCall(n, a);
    case 'W':
        return m === 'get' ? windowGet(n) : m === 'put' ? windowPut(n, a[0]) : windowCall(n, a);
    case 'E':
    case 'T':
        if (i === 'DOMNode') {
            if (m === 'get')
                return nodeGet(o, n);
            if (m === 'put') {
                if (n === 'nodeValue' && o.nodeType !== 1) {
                    o.nodeValue = txt(a[0]);
                    return R.n();
                }
                notimpl();
            }
            return nodeCall(o, n, a);
        }
        if (e.k === 'T')
            notimpl();
        return m === 'get' ? elementGet(o, i, n) : m === 'put' ? elementPut(o, i, n, a[0]) : elementCall(o, i, n, a);
    case 'C':
        if (m === 'get') {
            if (n === 'length')
                return R.i(o.items().length);
            notimpl();
        }
        if (m === 'put')
            notimpl();
        return collectionCall(o, n, a);
    case 'S':
    case 'R':
        return m === 'get' ? styleGet(o, n) : m === 'put' ? stylePut(o, n, a[0]) : styleCall(o, n, a);
    case 'L':
        if (m === 'get' && n === 'length')
            return R.i(sheetList().length);
        if (m === 'call' && n === 'item' && a.length === 1) {
            const list = sheetList();
            const index = num(a[0], -1);
            if (index < 0 || index >= list.length)
                fail(E_INVALIDARG);
            return R.o(list[index], 'H');
        }
        notimpl();
    case 'H':
        return m === 'get' ? sheetGet(o, n) : m === 'put' ? sheetPut(o, n, a[0]) : sheetCall(o, n, a);
    case 'U':
        if (m === 'get' && n === 'length')
            return R.i(o.cssRules.length);
        if (m === 'call' && n === 'item' && a.length === 1) {
            const index = num(a[0], -1);
            if (index < 0 || index >= o.cssRules.length)
                fail(E_INVALIDARG);
            return R.o(o.cssRules[index], 'Q');
        }
        notimpl();
    case 'Q':
        if (m === 'get') {
            if (n === 'selectorText')
                return R.s(o.selectorText);
            if (n === 'style')
                return R.o(o.style, 'R');
            if (n === 'readOnly')
                return R.b(false);
        }
        if (m === 'put' && n === 'selectorText') {
            o.selectorText = txt(a[0]);
            return R.n();
        }
        notimpl();
    }
    notimpl();
}

window.__zentrim = {
    run: async function (text) {
        let q;
        try {
            q = JSON.parse(text);
        } catch (err) {
            return E_INVALIDARG + '|n|';
        }
        for (const h of q.r || [])
            objects.delete(h);
        try {
            return await request(q);
        } catch (err) {
            if (err instanceof Fail)
                return err.hr + '|n|';
            return E_FAIL + '|n|' + String(err);
        }
    },
    listen: listen,
    count: () => objects.size,
};
listen();
})();
)JS";
