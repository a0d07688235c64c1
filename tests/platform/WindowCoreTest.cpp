// The window core on the headless host: creation and destruction order, the tree,
// visibility and focus, lazy painting into the window's image, input routing.
#include "DisplayHost.h"
#include "Gdi.h"
#include "RunLoop.h"
#include "WindowCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;
COLORREF g_fill = 0x0000FF;
int g_invalidateInPaint = 0;   // paints that invalidate their window again

std::string name(UINT msg)
{
    switch (msg) {
    case WM_NCCREATE:
        return "NCCREATE";
    case WM_CREATE:
        return "CREATE";
    case WM_SIZE:
        return "SIZE";
    case WM_MOVE:
        return "MOVE";
    case WM_SHOWWINDOW:
        return "SHOW";
    case WM_DESTROY:
        return "DESTROY";
    case WM_NCDESTROY:
        return "NCDESTROY";
    case WM_SETFOCUS:
        return "SETFOCUS";
    case WM_KILLFOCUS:
        return "KILLFOCUS";
    case WM_PAINT:
        return "PAINT";
    case WM_CLOSE:
        return "CLOSE";
    case WM_KEYDOWN:
        return "KEYDOWN";
    case WM_CHAR:
        return "CHAR";
    case WM_LBUTTONDOWN:
        return "LBUTTONDOWN";
    default:
        return "";
    }
}

LRESULT testProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::string n = name(msg);
    if (!n.empty()) {
        char text[64] = "";
        GetWindowTextA(hwnd, text, sizeof text);
        g_log.push_back(std::string(text) + ":" + n);
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH b = CreateSolidBrush(g_fill);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        if (g_invalidateInPaint > 0) {
            --g_invalidateInPaint;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    if (msg == WM_CREATE && reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams == reinterpret_cast<void*>(1))
        return -1;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class WindowCore : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        platform::startHeadless();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = testProc;
        wc.lpszClassName = "TestWindow";
        RegisterClassExA(&wc);
    }
    void SetUp() override { g_log.clear(); }
    void TearDown() override
    {
        platform::destroyAllWindows();
        platform::RunLoop::pumpPending();
    }
    static HWND make(const char* text, DWORD style, HWND parent, int x, int y, int w, int h, int id = 0)
    {
        return CreateWindowExA(0, "TestWindow", text, style, x, y, w, h, parent,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    }
};

TEST_F(WindowCore, CreationAndDestructionOrder)
{
    HWND top = make("top", WS_OVERLAPPEDWINDOW, nullptr, 10, 20, 300, 200);
    ASSERT_TRUE(top);
    HWND child = make("child", WS_CHILD | WS_VISIBLE, top, 5, 5, 50, 40, 7);
    ASSERT_TRUE(child);
    // The text is set by DefWindowProc's WM_NCCREATE, so that message still sees none.
    EXPECT_EQ((std::vector<std::string>{":NCCREATE", "top:CREATE", "top:SIZE", "top:MOVE", ":NCCREATE",
                                        "child:CREATE", "child:SIZE", "child:MOVE", "child:SHOW"}),
              g_log);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_TRUE(IsChild(top, child));
    EXPECT_EQ(GetWindow(top, GW_CHILD), child);
    EXPECT_EQ(GetDlgItem(top, 7), child);
    EXPECT_FALSE(IsWindowVisible(child));   // the parent is hidden

    g_log.clear();
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_EQ((std::vector<std::string>{"top:DESTROY", "child:DESTROY", "child:NCDESTROY", "top:NCDESTROY"}), g_log);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_FALSE(ShowWindow(child, SW_SHOW));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowCore, CreationFailures)
{
    EXPECT_FALSE(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_FALSE(make("orphan", WS_CHILD, nullptr, 0, 0, 1, 1));
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
    // WM_CREATE answering -1 destroys the window again.
    HWND h = CreateWindowExA(0, "TestWindow", "refused", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             reinterpret_cast<void*>(1));
    EXPECT_FALSE(h);
    EXPECT_TRUE(platform::topLevelWindows().empty());
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = testProc;
    wc.lpszClassName = "testwindow";
    EXPECT_FALSE(RegisterClassExA(&wc));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(WindowCore, GeometryAndHitTest)
{
    HWND top = make("top", WS_OVERLAPPEDWINDOW, nullptr, 100, 50, 300, 200);
    HWND child = make("child", WS_CHILD | WS_VISIBLE, top, 10, 20, 80, 60);
    HWND inner = make("inner", WS_CHILD | WS_VISIBLE, child, 5, 5, 10, 10);
    RECT r;
    ASSERT_TRUE(GetWindowRect(inner, &r));
    EXPECT_EQ(r.left, 115);
    EXPECT_EQ(r.top, 75);
    EXPECT_EQ(r.right, 125);
    POINT p{116, 76};
    ScreenToClient(child, &p);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 6);
    ShowWindow(top, SW_SHOW);
    EXPECT_EQ(WindowFromPoint(POINT{116, 76}), inner);
    EXPECT_EQ(WindowFromPoint(POINT{111, 71}), child);
    EXPECT_EQ(WindowFromPoint(POINT{300, 200}), top);
    MoveWindow(child, 0, 0, 40, 30, TRUE);
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 30);
}

TEST_F(WindowCore, ShowActivateAndFocus)
{
    HWND a = make("a", WS_OVERLAPPEDWINDOW, nullptr, 0, 0, 100, 100);
    HWND edit = make("edit", WS_CHILD | WS_VISIBLE, a, 0, 0, 10, 10);
    HWND b = make("b", WS_OVERLAPPEDWINDOW, nullptr, 0, 0, 100, 100);
    g_log.clear();
    EXPECT_FALSE(ShowWindow(a, SW_SHOWNORMAL));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);   // DefWindowProc's WM_ACTIVATE
    SetFocus(edit);
    EXPECT_EQ(GetFocus(), edit);
    g_log.clear();
    ShowWindow(b, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ((std::vector<std::string>{"b:SHOW", "edit:KILLFOCUS", "b:SETFOCUS"}), g_log);
    // Destroying the active window activates the one left.
    DestroyWindow(b);
    EXPECT_EQ(GetActiveWindow(), a);
    ShowWindow(a, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(a));
    RECT r;
    GetClientRect(a, &r);
    EXPECT_EQ(r.right, 0);
    ShowWindow(a, SW_RESTORE);
    GetClientRect(a, &r);
    EXPECT_EQ(r.right, 100);
}

TEST_F(WindowCore, PaintingIsLazyAndLandsInTheImage)
{
    HWND top = make("top", WS_OVERLAPPEDWINDOW, nullptr, 0, 0, 120, 80);
    g_fill = 0x00FF00;
    make("child", WS_CHILD | WS_VISIBLE, top, 20, 10, 30, 20);
    g_log.clear();
    ShowWindow(top, SW_SHOW);
    EXPECT_TRUE(platform::needsPaint(top));
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "top:PAINT"), 0);
    platform::RunLoop::pumpPending();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "top:PAINT"), 1);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "child:PAINT"), 1);
    EXPECT_FALSE(platform::needsPaint(top));
    EXPECT_EQ(platform::windowPixel(top, 5, 5), 0x00FF00u);
    EXPECT_EQ(platform::windowPixel(top, 25, 15), 0x00FF00u);

    // The parent does not paint over its visible child.
    g_fill = 0xFF0000;
    InvalidateRect(top, nullptr, TRUE);
    InvalidateRect(top, nullptr, TRUE);   // one paint for both
    g_log.clear();
    platform::RunLoop::pumpPending();
    EXPECT_EQ((std::vector<std::string>{"top:PAINT"}), g_log);
    EXPECT_EQ(platform::windowPixel(top, 5, 5), 0xFF0000u);
    EXPECT_EQ(platform::windowPixel(top, 25, 15), 0x00FF00u);

    // What a paint invalidates again is painted once more, not lost.
    g_invalidateInPaint = 1;
    InvalidateRect(top, nullptr, TRUE);
    g_log.clear();
    platform::RunLoop::pumpPending();
    platform::RunLoop::pumpPending();
    EXPECT_EQ((std::vector<std::string>{"top:PAINT", "top:PAINT"}), g_log);

    // A hidden window is not painted until it is shown.
    ShowWindow(top, SW_HIDE);
    InvalidateRect(top, nullptr, TRUE);
    g_log.clear();
    platform::RunLoop::pumpPending();
    EXPECT_TRUE(g_log.empty());
}

// A run without a display paints nothing: no window gets a paint, and what was
// invalid counts as done. With painting back, a new update paints again.
TEST_F(WindowCore, WithoutPaintingNoWindowIsPainted)
{
    struct Painting {
        Painting() { platform::setHeadlessPainting(false); }
        ~Painting() { platform::setHeadlessPainting(true); }
    };
    HWND top = nullptr;
    {
        Painting off;
        top = make("top", WS_OVERLAPPEDWINDOW, nullptr, 0, 0, 120, 80);
        g_fill = 0x00FF00;
        make("child", WS_CHILD | WS_VISIBLE, top, 20, 10, 30, 20);
        g_log.clear();
        ShowWindow(top, SW_SHOW);
        platform::RunLoop::pumpPending();
        InvalidateRect(top, nullptr, TRUE);
        UpdateWindow(top);
        platform::paintPending();
        platform::RunLoop::pumpPending();
        EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "top:PAINT"), 0);
        EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "child:PAINT"), 0);
        EXPECT_FALSE(platform::needsPaint(top));
        EXPECT_NE(platform::windowPixel(top, 5, 5), 0x00FF00u);
    }
    InvalidateRect(top, nullptr, TRUE);
    g_log.clear();
    platform::RunLoop::pumpPending();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "top:PAINT"), 1);
    EXPECT_EQ(platform::windowPixel(top, 5, 5), 0x00FF00u);
}

TEST_F(WindowCore, KeysAndMouseReachTheRightWindow)
{
    HWND top = make("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, 0, 120, 80);
    HWND child = make("child", WS_CHILD | WS_VISIBLE, top, 20, 10, 30, 20);
    SetFocus(child);
    platform::RunLoop::pumpPending();
    g_log.clear();
    platform::hostKey(top, 'A', 0x1E, 'a', true);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, child);
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ((m.lParam >> 16) & 0xFF, 0x1E);
    TranslateMessage(&m);
    DispatchMessageA(&m);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_CHAR);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>('a'));
    platform::hostKey(top, 'A', 0x1E, 'a', false);
    platform::RunLoop::pumpPending();

    platform::hostMouse(top, WM_LBUTTONDOWN, 25, 15, MK_LBUTTON);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_LBUTTONDOWN) {
    }
    EXPECT_EQ(m.hwnd, child);
    EXPECT_EQ(GET_X_LPARAM(m.lParam), 5);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), 5);
}

TEST_F(WindowCore, GetMessageFailsForAnUnknownWindowAndEndsOnQuit)
{
    MSG m;
    EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(0x4711), 0, 0), -1);
    PostQuitMessage(3);
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 3u);
}

} // namespace
