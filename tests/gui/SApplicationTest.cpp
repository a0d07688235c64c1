// The application object: who receives a message, the accelerator walk, control ids,
// listeners, start-up without a main window and WinMain's exit code.
#include "GuiTestSupport.h"
#include "SWindow.h"

#include <string>
#include <vector>

namespace {

// A window that records the messages its handlers see (by window handle and message).
class RecordingWindow : public SWindow {
public:
    explicit RecordingWindow(const char* name) : name(name) { style = WS_OVERLAPPEDWINDOW; }
    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override
    {
        if (msg == WM_USER + 1 || msg == WM_TIMER)
            seen.push_back({hwnd, msg});
        return SWindow::windowProc(hwnd, msg, wParam, lParam, handled, result);
    }
    int handleAccelerator(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        asked.push_back(name);
        return consume ? 1 : 0;
    }
    void onListenerNotify(HWND source, UINT msg, WPARAM wParam, LPARAM lParam, int data) override
    {
        notified.push_back({source, msg, wParam, lParam, data});
    }
    void onCreate(CREATESTRUCTA*) override
    {
        if (childToCreate)
            childToCreate->create(this);
    }

    struct Seen {
        HWND hwnd;
        UINT msg;
    };
    std::string name;
    std::vector<Seen> seen;
    bool consume = false;
    SWindow* childToCreate = nullptr;
    std::vector<SListenerNotify> notified;
    static std::vector<std::string> asked;
};
std::vector<std::string> RecordingWindow::asked;

class SApplicationTest : public GuiTest {
protected:
    void SetUp() override { RecordingWindow::asked.clear(); }
};

TEST_F(SApplicationTest, MessageForWindowZeroReachesEveryWindow)
{
    RecordingWindow a("a"), b("b");
    ASSERT_TRUE(a.create(nullptr));
    ASSERT_TRUE(b.create(nullptr));
    EXPECT_EQ(app.getRegisteredCount(), 2);

    app.dispatchMessage(nullptr, WM_USER + 1, 0, 0);
    ASSERT_EQ(a.seen.size(), 1u);
    ASSERT_EQ(b.seen.size(), 1u);
    EXPECT_EQ(a.seen[0].hwnd, nullptr);

    app.dispatchMessage(a.handle, WM_USER + 1, 0, 0);
    EXPECT_EQ(a.seen.size(), 2u);
    EXPECT_EQ(b.seen.size(), 1u);

    // The application timer arrives with window 0 and reaches every registered window.
    a.seen.clear();
    b.seen.clear();
    app.timerId = SetTimer(nullptr, 0, 10, applicationTimerProc);
    ASSERT_TRUE(platform::RunLoop::pumpWhile([&] { return a.seen.empty() || b.seen.empty(); }, 5, 5000));
    EXPECT_EQ(a.seen[0].hwnd, nullptr);
    EXPECT_EQ(a.seen[0].msg, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(b.seen[0].msg, static_cast<UINT>(WM_TIMER));
}

TEST_F(SApplicationTest, AWindowWithoutHandleGetsOnlyItsOwnCreation)
{
    RecordingWindow a("a");
    ASSERT_TRUE(a.create(nullptr));
    // A window whose creation failed is not in the dispatch list and gets nothing.
    RecordingWindow broken("broken");
    broken.className = "EDIT-not-registered";
    broken.style = WS_CHILD;   // a child without a parent cannot be made
    EXPECT_FALSE(broken.create(nullptr));
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_NE(presenter.lastCall().caption.find("Fehler beim Erzeugen des Fensters: EDIT-not-registered"),
              std::string::npos);
    EXPECT_EQ(app.getRegisteredCount(), 1);
    app.dispatchMessage(a.handle, WM_USER + 1, 0, 0);
    app.dispatchMessage(nullptr, WM_USER + 1, 0, 0);
    EXPECT_TRUE(broken.seen.empty());

    // A window made inside another window's WM_CREATE binds to its own handle: the
    // parent's creation is not taken over, nor the other way round.
    RecordingWindow parent("parent"), child("child");
    child.style = WS_CHILD | WS_VISIBLE;
    parent.childToCreate = &child;
    ASSERT_TRUE(parent.create(nullptr));
    ASSERT_TRUE(child.handle);
    EXPECT_NE(child.handle, parent.handle);
    EXPECT_EQ(GetParent(child.handle), parent.handle);
    app.dispatchMessage(child.handle, WM_USER + 1, 0, 0);
    EXPECT_EQ(child.seen.size(), 1u);
    EXPECT_TRUE(parent.seen.empty());
}

TEST_F(SApplicationTest, AcceleratorWalkInRegistrationOrder)
{
    RecordingWindow outer("outer"), inner("inner"), other("other");
    ASSERT_TRUE(outer.create(nullptr));
    inner.style = WS_CHILD;
    ASSERT_TRUE(inner.create(&outer));
    ASSERT_TRUE(other.create(nullptr));
    app.regAccelerator(inner.handle);
    app.regAccelerator(outer.handle);
    app.regAccelerator(inner.handle);   // listed once
    app.regAccelerator(other.handle);
    EXPECT_EQ(app.acceleratorWindows.getCount(), 3);

    MSG key{inner.handle, WM_KEYDOWN, VK_F5, 0, 0, {0, 0}};
    EXPECT_EQ(app.translateAccelerator(key), 0);
    // Registration order; only windows that are the target or its ancestors are asked.
    EXPECT_EQ((std::vector<std::string>{"inner", "outer"}), RecordingWindow::asked);

    RecordingWindow::asked.clear();
    inner.consume = true;
    EXPECT_EQ(app.translateAccelerator(key), 1);
    EXPECT_EQ((std::vector<std::string>{"inner"}), RecordingWindow::asked);

    // A null handle in the list ends the walk.
    RecordingWindow::asked.clear();
    inner.consume = false;
    SApplication fresh;
    fresh.regAccelerator(outer.handle);
    fresh.regAccelerator(nullptr);
    fresh.regAccelerator(inner.handle);
    fresh.allWindows = app.allWindows;
    EXPECT_EQ(fresh.translateAccelerator(key), 0);
    EXPECT_EQ((std::vector<std::string>{"outer"}), RecordingWindow::asked);
}

TEST_F(SApplicationTest, ControlIdsCountFrom3000)
{
    EXPECT_EQ(app.getNextControlId(), 3000);
    EXPECT_EQ(app.getNextControlId(), 3001);
}

TEST_F(SApplicationTest, ListenersAreNotifiedAndFreed)
{
    RecordingWindow source("source"), listener("listener");
    ASSERT_TRUE(source.create(nullptr));
    ASSERT_TRUE(listener.create(nullptr));
    app.addListener(listener.handle, source.handle, WM_SETTEXT, 42);
    app.addListener(listener.handle, source.handle, WM_USER + 1, 43);
    SetWindowTextA(source.handle, "neu");
    ASSERT_EQ(listener.notified.size(), 1u);
    EXPECT_EQ(listener.notified[0].source, source.handle);
    EXPECT_EQ(listener.notified[0].msg, static_cast<UINT>(WM_SETTEXT));
    EXPECT_EQ(listener.notified[0].data, 42);

    app.removeListeners(listener.handle, WM_SETTEXT);
    EXPECT_EQ(app.getListenerCount(), 1);
    // Destroying the listener takes its records out of the list (and frees them).
    DestroyWindow(listener.handle);
    EXPECT_EQ(app.getListenerCount(), 0);
}

TEST_F(SApplicationTest, StartWithoutMainWindowShowsTheBoxAndWinMainReturnsZero)
{
    ASSERT_EQ(SWindow::getFirstWindow(), nullptr);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    bool found = false;
    for (const auto& call : presenter.calls()) {
        if (call.caption != "FEHLER")
            continue;
        found = true;
        EXPECT_EQ(call.text, "Die Anwendnung konnte nicht gestartet \r\nwerden, da kein Hauptfenster existiert.\r\n\r\n"
                             "Verwenden Sie den Pemo-Main-Assistenten zur automatischen Erzeugung.");
        EXPECT_EQ(call.flags, MB_ICONERROR);
    }
    EXPECT_TRUE(found);
}

// The main window closes itself from its first timer tick after it was shown.
class ClosingMainWindow : public SWindow {
public:
    void onTimer(LPARAM) override
    {
        if (++ticks == 3)
            PostMessageA(handle, WM_CLOSE, 0, 0);
    }
    void onFirstShow() override { shownState = IsIconic(handle) ? "iconic" : IsZoomed(handle) ? "zoomed" : "normal"; }
    int ticks = 0;
    std::string shownState;
};

TEST_F(SApplicationTest, WinMainReturnsTheExitCodeOfWmQuit)
{
    ClosingMainWindow main;
    app.setExitCode(7);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 7);
    EXPECT_FALSE(main.isWindow());
    EXPECT_GE(main.ticks, 3);
}

TEST_F(SApplicationTest, StartShowsTheMainWindowAsItsStyleAsks)
{
    struct Case {
        DWORD style;
        bool iconic;
        bool zoomed;
    } cases[] = {
        {0, false, false},
        {WS_MINIMIZE, true, false},
        {WS_MAXIMIZE, false, true},
    };
    for (const Case& c : cases) {
        SApplication local;
        ClosingMainWindow main;
        main.style |= c.style;
        ASSERT_TRUE(local.start(nullptr, nullptr));
        EXPECT_EQ(main.style & WS_POPUP, WS_POPUP);
        EXPECT_TRUE(IsWindowVisible(main.handle));
        EXPECT_EQ(IsIconic(main.handle) != 0, c.iconic) << c.style;
        EXPECT_EQ(IsZoomed(main.handle) != 0, c.zoomed) << c.style;
        DestroyWindow(main.handle);
        MSG m;
        EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);   // the main window's end posts WM_QUIT
    }
}

} // namespace
