/* The fuse editor's page: its setting pages as tabs, its keys, and its controls. The page has
   no script in its markup: a control names its link (data-href), which is followed here. */
// Builds one tab per setting page, after the program has filled the pages.
function buildPageTabs() {
  var head = document.getElementById('pagetabs');
  var pages = document.getElementById('pages').getElementsByTagName('div');
  var list = [];
  for (var i = 0; i < pages.length; i++)
    if ((' ' + pages[i].className + ' ').indexOf(' fusepage ') >= 0) list.push(pages[i]);
  head.innerHTML = '';
  for (var j = 0; j < list.length; j++) {
    var a = document.createElement('a');
    a.href = '#';
    a.textContent = list[j].getAttribute('data-caption');
    a.onclick = (function (k) { return function () { showFusePage(k); return false; }; })(j);
    // Space opens a page tab that has the keyboard, as Enter does.
    a.onkeydown = function (event) {
      if (event.key != ' ' || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
      event.preventDefault();
      this.click();
    };
    head.appendChild(a);
  }
  var shown = parseInt(window.name || '0', 10);
  showFusePage(shown >= 0 && shown < list.length ? shown : 0);
}
function showFusePage(n) {
  var head = document.getElementById('pagetabs').getElementsByTagName('a');
  var pages = document.getElementById('pages').getElementsByTagName('div');
  var k = 0;
  for (var i = 0; i < pages.length; i++) {
    if ((' ' + pages[i].className + ' ').indexOf(' fusepage ') < 0) continue;
    pages[i].className = k == n ? 'fusepage active' : 'fusepage';
    if (head[k]) head[k].className = k == n ? 'active' : '';
    k++;
  }
  window.name = String(n);
}
// A count of blocks changed: the program takes it and shows the boundary it makes.
document.addEventListener('change', function (event) {
  var field = event.target;
  if (!field || field.className != 'blocks') return;
  var name = field.id.substring(0, field.id.indexOf('|'));
  location.href = 'qox:setBlocks:' + encodeURIComponent(name) + '|' + encodeURIComponent(field.value);
}, true);
// Escape leaves the editor as its cancel button does; Enter takes the values over as the
// default button does, unless the keyboard is on a button or link of its own.
document.addEventListener('keydown', function (event) {
  if (event.ctrlKey || event.altKey || event.shiftKey || event.metaKey) return;
  var button;
  if (event.key == 'Escape') {
    button = 'btnExit';
  } else if (event.key == 'Enter') {
    var on = document.activeElement;
    if (on && (on.tagName == 'BUTTON' || on.tagName == 'A')) return;
    button = 'btnUebernehmen';
  } else {
    return;
  }
  event.preventDefault();
  document.getElementById(button).click();
}, true);

// A control's link; the program builds the tabs (through the hidden button) once it has
// filled the pages.
document.addEventListener('click', function (event) {
  for (var e = event.target; e && e.nodeType == 1; e = e.parentNode) {
    if (e.id == 'id_js_button') {
      buildPageTabs();
      return;
    }
    var link = e.getAttribute('data-href');
    if (link) {
      location.href = link;
      return;
    }
  }
});
