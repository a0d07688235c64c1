// The window base: creation with its defaults and centring, the one-shot first show,
// closing that the window refuses, keys a window refuses going to its parent, the focus
// window, event calls, tooltips and the busy count.
#include "Gdi.h"
#include "GuiTestSupport.h"
#include "SWindow.h"
#include "SToolTip.h"
#include "SystemControls.h"

#include <string>
#include <vector>

namespace {

class ProbeWindow : public SWindow {
public:
    void onPaint(SPainter& d) override
    {
        foreign = isPaintingForeign() || isPaintingMetaFile();
        d.rectangle(SRect(10, 10, 50, 30), 0, 0xFF);
    }
    bool foreign = false;
    void onFirstShow() override { ++firstShows; }
    int onClose() override { return closeAnswer; }
    int onKeyDown(int character, int, UINT, bool) override
    {
        keys.push_back(character);
        return keyAnswer;
    }
    void onCommanded() { ++commands; }
    void onNotified() { ++notifications; }
    const char* onToolTipText() override { return ownTip.empty() ? nullptr : ownTip.c_str(); }

    int firstShows = 0;
    int closeAnswer = 1;
    int keyAnswer = 0;
    std::vector<int> keys;
    int commands = 0;
    int notifications = 0;
    std::string ownTip;
};

using SWindowTest = GuiTest;

LPARAM windowKeyData(UINT scanCode)
{
    return static_cast<LPARAM>(1 | (scanCode << 16));
}

TEST_F(SWindowTest, CreatesWithItsDefaultsCentredOnTheScreen)
{
    ProbeWindow w;
    EXPECT_EQ(w.className, "QOX_WINDOW");
    EXPECT_EQ(w.style, 0x00CF0000u);
    EXPECT_EQ(w.rect, SRect(-1, -1, 600, 400));
    EXPECT_EQ(w.title, "Pemo - Windows Application mit Qox");
    EXPECT_EQ(w.windowClass.style, static_cast<UINT>(CS_DBLCLKS));
    ASSERT_TRUE(w.create(nullptr));
    RECT r;
    ASSERT_TRUE(GetWindowRect(w.handle, &r));
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXFULLSCREEN) - 600) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYFULLSCREEN) - 400) / 2);
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(w.creationSize, SSize(600, 400));
    EXPECT_EQ(w.getWindowText(), "Pemo - Windows Application mit Qox");
    EXPECT_EQ(app.findWindow(w.handle), &w);
    EXPECT_EQ(app.getRegisteredCount(), 1);

    // Over a parent a window is centred on the parent's window rectangle.
    SWindow owner;
    owner.rect = SRect(100, 50, 400, 300);
    ASSERT_TRUE(owner.create(nullptr));
    SWindow popup;
    popup.style = WS_POPUP;
    popup.rect = SRect(-1, -1, 200, 100);
    ASSERT_TRUE(popup.create(&owner));
    EXPECT_EQ(popup.getWindowRect(true), SRect(200, 150, 200, 100));
}

TEST_F(SWindowTest, AttributesBeforeCreationGoIntoTheWindow)
{
    ProbeWindow shown, hidden;
    shown.show(SW_SHOWNORMAL);
    EXPECT_TRUE(shown.style & WS_VISIBLE);
    shown.setText("Vorher");
    hidden.style |= WS_VISIBLE;
    hidden.hide();
    EXPECT_FALSE(hidden.style & WS_VISIBLE);
    ASSERT_TRUE(shown.create(nullptr));
    ASSERT_TRUE(hidden.create(nullptr));
    EXPECT_TRUE(shown.isVisible());
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_EQ(shown.getWindowText(), "Vorher");
    shown.setText("Nachher");
    EXPECT_EQ(shown.getWindowText(), "Nachher");

    // A window object is made once.
    EXPECT_FALSE(shown.create(nullptr));
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().text, "SWindow::create(): Dieses Fenster wurde bereits erzeugt.\r\n'Nachher'");

    // A window of a system class is not in the dispatch list.
    platform::registerSystemClasses();
    SWindow button;
    button.className = "BUTTON";
    button.style = WS_CHILD | WS_VISIBLE;
    int before = app.getRegisteredCount();
    ASSERT_TRUE(button.create(&shown));
    EXPECT_EQ(app.getRegisteredCount(), before);
}

TEST_F(SWindowTest, FirstShowRunsOnceAndCloseCanBeRefused)
{
    ProbeWindow w;
    ASSERT_TRUE(w.create(nullptr));
    w.show(SW_SHOW);
    MoveWindow(w.handle, 10, 10, 300, 200, TRUE);
    w.hide();
    w.show(SW_SHOW);
    EXPECT_EQ(w.firstShows, 1);

    w.closeAnswer = 0;
    w.close();
    EXPECT_TRUE(w.isWindow());
    SendMessageA(w.handle, WM_CLOSE, 0, 0);
    EXPECT_TRUE(w.isWindow());
    // Refusing the close ends a modal loop that runs for the window.
    w.modalState = SWindow::MODAL_RUNNING | SWindow::MODAL_SHOWN;
    SendMessageA(w.handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(w.modalState & SWindow::MODAL_RUNNING, 0);
    w.closeAnswer = 1;
    w.close();
    EXPECT_FALSE(w.isWindow());
    EXPECT_EQ(app.getRegisteredCount(), 0);
}

TEST_F(SWindowTest, AKeyTheWindowRefusesGoesToItsParent)
{
    ProbeWindow parent, child;
    ASSERT_TRUE(parent.create(nullptr));
    child.style = WS_CHILD | WS_VISIBLE;
    ASSERT_TRUE(child.create(&parent));

    // Refused by the child, taken by the parent: handled (0).
    parent.keyAnswer = 1;
    EXPECT_EQ(SendMessageA(child.handle, WM_KEYDOWN, 'A', windowKeyData(0x1E)), 0);
    EXPECT_EQ(child.keys, std::vector<int>{'a'});
    EXPECT_EQ(parent.keys, std::vector<int>{'a'});

    // Taken by the child: the parent does not see it.
    child.keyAnswer = 1;
    EXPECT_EQ(SendMessageA(child.handle, WM_KEYDOWN, VK_RETURN, windowKeyData(0x1C)), 0);
    EXPECT_EQ(child.keys.back(), 13);
    EXPECT_EQ(parent.keys.size(), 1u);
}

TEST_F(SWindowTest, TheFocusWindowFollowsTheFocusAndComesBack)
{
    ProbeWindow top;
    top.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    ASSERT_TRUE(top.create(nullptr));
    ProbeWindow a, b;
    a.style = b.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    ASSERT_TRUE(a.create(&top));
    ASSERT_TRUE(b.create(&top));
    SetFocus(a.handle);
    EXPECT_EQ(app.getFocusWindow(), a.handle);
    SetFocus(b.handle);
    EXPECT_EQ(app.getFocusWindow(), b.handle);
    // The focus leaves the program: b keeps its place and gets the focus back.
    platform::hostActivated(top.handle, false);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(app.getFocusWindow(), b.handle);
    platform::hostActivated(top.handle, true);
    EXPECT_EQ(GetFocus(), b.handle);
}

TEST_F(SWindowTest, EventCallsMatchMessageIdAndCode)
{
    ProbeWindow w;
    ASSERT_TRUE(w.create(nullptr));
    w.getEventCalls().add(WM_COMMAND, 0, 0, &w, &ProbeWindow::onCommanded);   // every command
    w.getEventCalls().add(WM_COMMAND, 5, 0, &w, &ProbeWindow::onCommanded);   // control 5, any code
    w.getEventCalls().add(WM_NOTIFY, 7, -2, &w, &ProbeWindow::onNotified);    // control 7, NM_CLICK

    w.runEventCalls(w.handle, WM_COMMAND, MAKEWPARAM(5, 3), 0);
    EXPECT_EQ(w.commands, 2);
    w.runEventCalls(w.handle, WM_COMMAND, MAKEWPARAM(6, 0), 0);
    EXPECT_EQ(w.commands, 3);
    NMHDR click{nullptr, 7, NM_CLICK};
    NMHDR other{nullptr, 7, NM_DBLCLK};
    w.runEventCalls(w.handle, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(w.notifications, 0);
    w.runEventCalls(w.handle, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(w.notifications, 1);

    // Out-of-range reads give the spare record; the records go with the window.
    EXPECT_EQ(w.getEventCalls().getAt(10).message, 0u);
    DestroyWindow(w.handle);
    EXPECT_EQ(w.getEventCalls().getCount(), 0);
}

TEST_F(SWindowTest, ATooltipIsAddedOnceToAMadeWindow)
{
    ProbeWindow w;
    w.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    EXPECT_FALSE(w.addToolTip("Hilfe", "", 0, 0, false));
    ASSERT_TRUE(w.create(nullptr));
    ASSERT_TRUE(w.addToolTip("Hilfe zum Fenster", "Titel", 0, 200, true));
    EXPECT_FALSE(w.addToolTip("noch einer", "", 0, 0, false));
    std::string protocol = error.getProtocol().getBuffer();
    EXPECT_NE(protocol.find("SWindow::addToolTip() kann nur auf schon erzeugte Fenster angewendet werden."),
              std::string::npos);
    EXPECT_NE(protocol.find("SWindow::addToolTip() kann nicht mehrfach aufgerufen werden."), std::string::npos);

    // The tool covers the client area; its text comes back through TTN_GETDISPINFOA.
    std::string text, title;
    ASSERT_TRUE(platform::toolTipAt(w.handle, 10, 10, text, title));
    EXPECT_EQ(text, "Hilfe zum Fenster");
    EXPECT_EQ(title, "Titel");
    // A window's own tooltip text (onToolTipText) answers first.
    w.ownTip = "eigener Text";
    ASSERT_TRUE(platform::toolTipAt(w.handle, 10, 10, text, title));
    EXPECT_EQ(text, "eigener Text");
    EXPECT_EQ(w.getToolTip()->setMaxWidth(0), 200);   // the previous width; 0 means no limit (-1)
    EXPECT_EQ(SendMessageA(w.getToolTip()->getWindow(), TTM_GETMAXTIPWIDTH, 0, 0), -1);
}

TEST_F(SWindowTest, OnPaintDrawsIntoOtherDevicesAndMetafiles)
{
    ProbeWindow w;
    ASSERT_TRUE(w.create(nullptr));
    HDC recording = platform::gdi::createRecordingDC();
    SDevice other;
    other.beginPaint(recording);
    w.paintTo(other);
    other.endPaint();
    EXPECT_TRUE(w.foreign);
    EXPECT_FALSE(w.isPaintingForeign());
    RECT drawn;
    ASSERT_TRUE(platform::gdi::recordingExtents(recording, drawn));
    EXPECT_EQ(drawn.left, 10);
    DeleteDC(recording);

    w.foreign = false;
    HENHMETAFILE metafile = w.createMetaFile(SRect(0, 0, 100, 100), "", "Fu\xDFzeile");
    ASSERT_TRUE(metafile);
    EXPECT_TRUE(w.foreign);
    ASSERT_TRUE(platform::gdi::metafileExtents(metafile, drawn));
    // The footer at the top right, above the rectangle (where its ink starts depends on the font).
    EXPECT_LT(drawn.top, 10);
    DeleteEnhMetaFile(metafile);
    // With a file name the recording goes into the file.
    std::string file = folder.file("bild.svg");
    EXPECT_TRUE(w.createMetaFile(SRect(0, 0, 100, 100), SString(file.c_str()), ""));
    EXPECT_FALSE(TempFolder::read(file).empty());
}

TEST_F(SWindowTest, BusyCountNeverGoesBelowZero)
{
    ProbeWindow w;
    ASSERT_TRUE(w.create(nullptr));
    w.setBusy(false);
    EXPECT_EQ(w.getBusyCount(), 0);
    w.setBusy(true);
    w.setBusy(true);
    w.setBusy(false);
    EXPECT_EQ(w.getBusyCount(), 1);
    w.setCursor(IDC_HAND);
    EXPECT_EQ(w.cursorId, IDC_HAND);
    EXPECT_TRUE(error.getProtocol().isEmpty());
}

} // namespace
