// On a display (Xvfb), in WebKit, with GTK's dark theme: the page follows the desktop's dark
// preference, and its texts stay readable: each text against the ground it stands on has a
// contrast of at least 4.5:1 (the ground found by going up to the first element that paints
// one).
#include "../AppTestHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using apptest::AppRun;
using apptest::evaluate;

// For each selector: "selector contrast", lines; the lowest contrast of its shown elements.
const char* const kContrasts = R"JS((function () {
  function rgb(text) { var m = text.match(/[\d.]+/g); return m ? m.map(Number) : [0, 0, 0, 0]; }
  function lum(c) {
    var v = c.slice(0, 3).map(function (x) { x /= 255; return x <= 0.03928 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4); });
    return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
  }
  function ground(e) {
    for (; e; e = e.parentElement) {
      var s = getComputedStyle(e);
      var c = rgb(s.backgroundColor);
      if (s.backgroundImage != 'none' && e.id != 'mytab_head' && !/tab/.test(e.className)) return null;
      if (c.length < 4 || c[3] > 0.5) return c;
    }
    return [255, 255, 255, 1];
  }
  var out = [];
  var sel = ['body', 'h2', '.board .title', '.board .hint', '.tab', '.tab.active', 'input[type=text]', 'select',
             'button', '#fuss', '.mculine', 'a'];
  for (var i = 0; i < sel.length; i++) {
    var all = document.querySelectorAll(sel[i]);
    var low = 99;
    for (var j = 0; j < all.length; j++) {
      var e = all[j];
      if (!e.getClientRects().length || /primary/.test(e.className) || e.closest('#kopf')) continue;
      var g = ground(e);
      if (!g) continue;
      var a = lum(rgb(getComputedStyle(e).color)), b = lum(g);
      var k = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      if (k < low) low = k;
    }
    out.push(sel[i] + ' ' + low.toFixed(1));
  }
  return out.join('\n');
})())JS";

} // namespace

TEST(DarkTheme, ThePageFollowsTheDarkPreferenceWithReadableTexts)
{
    // GTK reads the theme when it starts: this test program starts it dark.
    setenv("GTK_THEME", "Adwaita:dark", 1);
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-p=stk500v2", "-m=ATmega8"}, programFolder.path(), false);
    Fenster window;

    std::string prefersDark, ground, contrasts;
    int settle = 0;
    bool done = false;
    run.run(window, [&] {
        if (done || !AppRun::pageReady(window) || ++settle < 20)
            return;
        done = true;
        prefersDark = evaluate(window, "String(matchMedia('(prefers-color-scheme: dark)').matches)");
        ground = evaluate(window, "getComputedStyle(document.querySelector('.tabpage.active')).backgroundColor");
        contrasts = evaluate(window, kContrasts);
        window.worker.closeMainWindow();
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(prefersDark, "true");
    EXPECT_EQ(ground, "rgb(31, 39, 48)");   // the dark page, not the light one
    std::string low;
    size_t start = 0;
    while (start < contrasts.size()) {
        size_t end = contrasts.find('\n', start);
        if (end == std::string::npos)
            end = contrasts.size();
        const std::string line = contrasts.substr(start, end - start);
        if (std::atof(line.substr(line.rfind(' ') + 1).c_str()) < 4.5)
            low += line + "\n";
        start = end + 1;
    }
    EXPECT_EQ(low, "") << contrasts;
}
