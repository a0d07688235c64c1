// On a display (Xvfb), in WebKit, with English chosen in the settings: the start page, the
// protocol of a burn through avrdude into the STK500v2 simulator, the result of a search,
// the fuse editor (title and page) and the message boxes show no German word.
#include "../AppTestHarness.h"

#include "FusesDlg.h"
#include "PtyDevice.h"
#include "SHtmlElement.h"
#include "SHtmlDocument2.h"
#include "Stk500v2Sim.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

using apptest::AppRun;
using apptest::innerText;

// Words of the German texts that English never uses (case as written).
const char* const kGermanWords[] = {
    "Fehler", "FEHLER", "nicht", "Datei", "brenne", "Brennen", "Dauer", "benutze", "gefunden", "Prozessor",
    "erfolgreich", "warte", "Abbruch", "konnte", "wurde", "fehlgeschlagen", "vorbereiten", "auslesen", "Auslesen",
    "berein", "Zeile", "keine", "Bitte", "Warnung", "Einstellung", "Hilfe", "Schlie", "Suchen", "Ausgabe",
    "bernehmen", "Speicher", "Abbrechen", "unbenutzt", "unbekannt", "Achtung", "Treiber", "liest", "brennt",
};

std::string germanWordsIn(const std::string& text)
{
    std::string found;
    for (const char* word : kGermanWords)
        if (text.find(word) != std::string::npos)
            found += std::string(found.empty() ? "" : ", ") + word;
    return found;
}

// The text of a page's body as written, hidden parts too: its HTML without the tags.
std::string bodyText(SIEControl& control)
{
    SHtmlElement body;
    control.getDocument().get_body(body.getInterfaceAddress2());
    SString html;
    if (body.isValid())
        body.get_innerHTML(html);
    return std::regex_replace(std::string(html.c_str()), std::regex("<[^>]*>"), " ");
}

FusesDlg* openFuseEditor()
{
    SApplication& app = SApplication::instance();
    for (int i = 0; i < app.allWindows.getCount(); ++i)
        if (auto* dialog = dynamic_cast<FusesDlg*>(static_cast<SWindow*>(app.allWindows.getAt(i))))
            if (dialog->isWindow())
                return dialog;
    return nullptr;
}

TEST(EnglishWindow, PagesProtocolSearchFuseEditorAndBoxesAreEnglish)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    Stk500v2Sim sim;
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));

    apptest::HomeFolder home;
    home.folder.write("config/Qox/zentrim.cfg", "[setup]\nlanguage=en\n");
    TempFolder programFolder;
    TempFolder work;
    const std::string hex = work.write("prog.hex", ":100000000C9434000C9446000C9446000C9446006A\r\n:00000001FF\r\n");
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-burn", "-p=stk500v2", "-c=" + device.path(), "-m=ATmega8", "-f=" + hex}, programFolder.path(),
               false);
    Fenster window;

    enum class Step { Page, Burning, Searching, FuseEditor, Closing, Done } step = Step::Page;
    int ticks = 0;
    bool webkit = false;
    std::string page, burnOutput, searchOutput, fuseTitle, fusePage;
    int burnState = -1;
    // Each step says on stderr when it begins, so a run that hangs shows where.
    auto next = [&](Step s) {
        step = s;
        ticks = 0;
        std::fprintf(stderr, "EnglishWindow: step %d\n", int(s));
    };
    run.run(window, [&] {
        switch (step) {
        case Step::Page:
            if (!AppRun::pageReady(window) || ++ticks < 10)
                return;
            webkit = dynamic_cast<WebKitPageHost*>(window.view.getPageHost()) != nullptr;
            page = bodyText(window.view);
            window.view.getElement("btnBurn").click();
            next(Step::Burning);
            return;
        case Step::Burning:
            // The output pump shows the run's end a moment after the run.
            if (!window.view.isIdle() || (window.view.lastRunState != 0 && window.view.lastRunState != 1) ||
                ++ticks < 10)
                return;
            burnState = window.view.lastRunState;
            burnOutput = innerText(window, "output") + innerText(window, "protokoll");
            window.view.sendJS("cmd('search:TobrixMk3');");
            next(Step::Searching);
            return;
        case Step::Searching:
            if (!window.view.isIdle() || ++ticks < 20)
                return;
            searchOutput = innerText(window, "output") + innerText(window, "protokoll");
            // Nothing answers at the port now: reading the fuses must fail with a box. The line
            // is hung up, not closed, so that the port's number stays taken and no other
            // test's simulator gets it meanwhile.
            device.hangUp();
            window.view.sendJS("cmd('setFuse');");
            next(Step::FuseEditor);
            return;
        case Step::FuseEditor: {
            FusesDlg* dialog = openFuseEditor();
            if (!dialog)
                return;
            SString pages;
            SHtmlElement element = dialog->control.getElement("pages");
            if (element.isValid())
                element.get_innerHTML(pages);
            if (pages.isEmpty() || ++ticks < 10)
                return;
            fuseTitle = dialog->getWindowText().c_str();
            fusePage = bodyText(dialog->control);
            next(Step::Closing);
            dialog->control.navigationByUser = true;   // the user's click
            dialog->control.onBeforeNavigate2(SString("qox:cmd:fuse:readHW"));
            dialog->control.onBeforeNavigate2(SString("qox:cmd:exit"));
            return;
        }
        case Step::Closing:
            if (openFuseEditor() || !window.view.isIdle())
                return;
            next(Step::Done);
            window.view.getElement("btnClose").click();
            return;
        case Step::Done:
            return;
        }
    });
    ASSERT_FALSE(run.timedOut) << burnOutput << searchOutput;
    EXPECT_TRUE(webkit);

    // The start page.
    EXPECT_NE(page.find("Burn"), std::string::npos) << page;
    EXPECT_EQ(germanWordsIn(page), "") << page;
    // The burn's protocol: prepared, burnt, its durations, in English.
    EXPECT_EQ(burnState, 1) << burnOutput;
    EXPECT_EQ(sim.flash()[0], 0x0C) << burnOutput;
    EXPECT_NE(burnOutput.find("successful"), std::string::npos) << burnOutput;
    EXPECT_EQ(germanWordsIn(burnOutput), "") << burnOutput;
    // The search's result.
    EXPECT_FALSE(searchOutput.empty());
    EXPECT_EQ(germanWordsIn(searchOutput), "") << searchOutput;
    // The fuse editor.
    EXPECT_EQ(fuseTitle, "Fuse & Lock Bits");
    EXPECT_NE(fusePage.find("Low Fuse"), std::string::npos) << fusePage;
    EXPECT_EQ(germanWordsIn(fusePage), "") << fusePage;
    // The message boxes: at least the failed read of the fuses.
    bool readFailed = false;
    for (const ScriptedPresenter::Call& call : presenter.calls()) {
        EXPECT_EQ(germanWordsIn(call.caption + "\n" + call.text), "") << call.caption << ": " << call.text;
        readFailed |= call.text == "The fuses could not be read." && call.caption == "Error";
    }
    EXPECT_TRUE(readFailed);
}

} // namespace
