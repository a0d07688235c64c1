// On a display (Xvfb), the real window and the fuse editor it opens, through avrdude and the
// STK500v2 simulator: the editor shows the outcome of its own device jobs in its own page
// (the bytes written by name and value; for a failed read the lines of the run's error), and
// the main window's output badge tells the same outcome. Apply with no byte ticked selects
// no fuse writing on the main page.
#include "../AppTestHarness.h"

#include "FusesDlg.h"
#include "PtyDevice.h"
#include "SHtmlElement.h"
#include "SHtmlInputElement.h"
#include "Stk500v2Sim.h"
#include "WebKitPageHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using apptest::AppRun;
using apptest::evaluate;

std::string editorHtml(FusesDlg& dialog, const char* id)
{
    SString text;
    SHtmlElement element = dialog.control.getElement(id);
    if (element.isValid())
        element.get_innerHTML(text);
    return std::string(text.c_str(), size_t(text.getLength()));
}

std::string editorText(FusesDlg& dialog, const char* id)
{
    SString text;
    SHtmlElement element = dialog.control.getElement(id);
    if (element.isValid())
        element.get_innerText(text);
    return std::string(text.c_str(), size_t(text.getLength()));
}

bool editorReady(FusesDlg* dialog)
{
    return dialog && !editorHtml(*dialog, "pages").empty();
}

void tickLowFuse(FusesDlg& dialog, bool on)
{
    SHtmlInputElement input(dialog.control.getElement("low_fuse_chk_id").getInterface());
    input.put_checked(on ? VARIANT_TRUE : VARIANT_FALSE);
}

bool hasDisplayAndAvrdude()
{
    return platform::startDisplay(true) == platform::DisplayMode::Gtk &&
           std::system("command -v avrdude >/dev/null") == 0;
}

} // namespace

TEST(FuseEditorOutcome, WriteAndFailedReadAreShownInTheEditorAndOnTheBadge)
{
    if (!hasDisplayAndAvrdude())
        GTEST_SKIP() << "needs a display (runs under xvfb-run) and avrdude";
    Stk500v2Sim sim;
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    const std::string port = device.path();
    AppRun run({"-p=stk500v2", "-c=" + port, "-m=ATmega8"}, programFolder.path(), false, true);
    Fenster window;

    std::string written, writtenClass, writeBadge, failed, failedClass, failedText, readBadge;
    int settle = 0;
    int phase = 0;
    run.run(window, [&] {
        if (phase == 0) {
            if (!AppRun::pageReady(window) || ++settle < 20)
                return;
            phase = 1;
            window.view.sendJS("cmd('setFuse');");
            return;
        }
        FusesDlg* dialog = FusesDlg::shown();
        if (phase == 1) {
            if (!editorReady(dialog))
                return;
            phase = 2;
            // A byte of another value than the chip's, ticked, then written.
            dialog->control.updateCheckboxes("Low Fuse|3");
            tickLowFuse(*dialog, true);
            dialog->control.navigationByUser = true;   // the user's click
            dialog->control.onBeforeNavigate2(SString("qox:cmd:fuse:writeFuses"));
            written = editorText(*dialog, "fuseOutcome");
            writtenClass = editorHtml(*dialog, "fuseOutcome");
            writeBadge = evaluate(window, "document.getElementById('runState').className");
            // Nothing answers any more: the read fails. Hung up, not closed: the port's number
            // stays taken, so no other test's simulator gets it meanwhile.
            device.hangUp();
            dialog->control.navigationByUser = true;   // the user's click
            dialog->control.onBeforeNavigate2(SString("qox:cmd:fuse:readHW"));
            failed = editorHtml(*dialog, "fuseOutcome");
            failedText = editorText(*dialog, "fuseOutcome");
            readBadge = evaluate(window, "document.getElementById('runState').className");
            dialog->control.onBeforeNavigate2(SString("qox:cmd:exit"));
            return;
        }
        if (phase == 2 && !dialog && window.view.isIdle()) {
            phase = 3;
            window.worker.closeMainWindow();
        }
    });
    ASSERT_FALSE(run.timedOut);

    // The write: the byte by name and value, in the editor; the badge says OK.
    EXPECT_EQ(sim.lfuse(), 0xC1);
    EXPECT_NE(written.find("Auf den Controller geschrieben"), std::string::npos) << written;
    EXPECT_NE(written.find("Low Fuse (lfuse): 0xC1"), std::string::npos) << written;
    EXPECT_NE(writtenClass.find("class=\"done\""), std::string::npos) << writtenClass;
    EXPECT_EQ(writeBadge, "runstate ok");

    // The failed read: the reason in the editor, more than the generic sentence, and the
    // failure on the badge.
    EXPECT_NE(failed.find("class=\"failed\""), std::string::npos) << failed;
    EXPECT_NE(failedText.find("Die Fuses konnten nicht ausgelesen werden."), std::string::npos) << failedText;
    // The run's own error line names the port it lost (how it says so depends on when).
    const size_t reasonLine = failedText.find('\n');
    ASSERT_NE(reasonLine, std::string::npos) << failedText;
    EXPECT_NE(failedText.find(port, reasonLine), std::string::npos) << failedText;
    EXPECT_EQ(failedText.find("Low Fuse (lfuse)"), std::string::npos) << failedText;
    EXPECT_EQ(readBadge, "runstate error");
}

TEST(FuseEditorOutcome, ApplyWithNoByteTickedSelectsNoFuseWriting)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    apptest::HomeFolder home;
    TempFolder programFolder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    AppRun run({"-m=ATmega8"}, programFolder.path(), false, true);
    Fenster window;

    std::string before, after, boxes;
    int settle = 0;
    int phase = 0;
    run.run(window, [&] {
        if (phase == 0) {
            if (!AppRun::pageReady(window) || ++settle < 20)
                return;
            phase = 1;
            before = evaluate(window, "String(document.getElementById('chkFuse').checked)");
            window.view.sendJS("cmd('setFuse');");
            return;
        }
        FusesDlg* dialog = FusesDlg::shown();
        if (phase == 1) {
            if (!editorReady(dialog))
                return;
            phase = 2;
            tickLowFuse(*dialog, false);
            dialog->control.onBeforeNavigate2(SString("qox:cmd:fuse:saveChanges"));
            return;
        }
        if (phase == 2 && !dialog) {
            phase = 3;
            after = evaluate(window, "String(document.getElementById('chkFuse').checked)");
            boxes = evaluate(window, "['chkFuseLow','chkFuseHigh','chkFuseExt','chkLock'].map(function (id) {"
                                     " var e = document.getElementById(id); return e ? String(e.checked) : '-'; })"
                                     ".join(',')");
            window.worker.closeMainWindow();
        }
    });
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(before, "false");
    EXPECT_EQ(after, "false") << boxes;
    EXPECT_EQ(boxes.find("true"), std::string::npos) << boxes;
}
