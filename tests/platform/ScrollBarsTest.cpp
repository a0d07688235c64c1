// Scroll bars of the window core: clamping of position and page, disabling or hiding a bar
// the range does not need, the client area a window's own bar takes, the requests the
// mouse makes on a window's bar and on a scroll-bar control, moving pixels with
// ScrollWindowEx, and the bars drawn in the window's image.
#include "DisplayHost.h"
#include "Gdi.h"
#include "RunLoop.h"
#include "ScrollBars.h"
#include "SystemControls.h"
#include "WindowCore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Request {
    HWND to;
    UINT msg;
    WORD code;
    int pos;
    LPARAM from;
    bool operator==(const Request&) const = default;
};
std::vector<Request> g_requests;
std::vector<int> g_sizes;   // client widths from WM_SIZE

LRESULT probeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_HSCROLL || msg == WM_VSCROLL)
        g_requests.push_back(Request{hwnd, msg, LOWORD(wParam), static_cast<short>(HIWORD(wParam)), lParam});
    if (msg == WM_SIZE)
        g_sizes.push_back(LOWORD(lParam));
    if (msg == WM_PAINT) {
        // Stripes of 10 pixels, a different red for each, so moved pixels can be told apart.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        for (int y = 0; y < r.bottom; y += 10) {
            HBRUSH b = CreateSolidBrush(RGB(y % 250, 0, 100));
            RECT s{0, y, r.right, y + 10};
            FillRect(dc, &s, b);
            DeleteObject(b);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class ScrollBars : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        platform::startHeadless();
        platform::registerSystemClasses();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = probeProc;
        wc.lpszClassName = "ScrollProbe";
        RegisterClassExA(&wc);
    }
    void SetUp() override
    {
        g_requests.clear();
        g_sizes.clear();
    }
    void TearDown() override
    {
        platform::destroyAllWindows();
        platform::RunLoop::pumpPending();
    }
    static HWND make(DWORD style, int w = 200, int h = 200)
    {
        return CreateWindowExA(0, "ScrollProbe", "probe", style, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
    }
    static SCROLLINFO info(HWND hwnd, int bar)
    {
        SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        EXPECT_TRUE(GetScrollInfo(hwnd, bar, &si));
        return si;
    }
    static void set(HWND hwnd, int bar, UINT mask, int min, int max, UINT page, int pos)
    {
        SCROLLINFO si{sizeof si, mask, min, max, page, pos, 0};
        SetScrollInfo(hwnd, bar, &si, TRUE);
    }
    static void mouse(HWND top, UINT msg, int x, int y)
    {
        platform::hostMouse(top, msg, x, y, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON);
        platform::RunLoop::pumpPending();
    }
};

TEST_F(ScrollBars, PositionAndPageAreClampedToTheRange)
{
    HWND w = make(WS_VISIBLE | WS_VSCROLL);
    struct Case {
        int min, max;
        UINT page;
        int pos, wantPos;
        UINT wantPage;
    } cases[] = {
        {0, 2000, 400, 5000, 1601, 400},   // the page ends at the range's end
        {0, 2000, 400, -5, 0, 400},
        {0, 2000, 0, 5000, 2000, 0},
        {0, 100, 500, 50, 0, 101},         // a page larger than the range is the range
        {10, 20, 5, 3, 10, 5},
    };
    for (const Case& c : cases) {
        set(w, SB_VERT, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, c.min, c.max, c.page, c.pos);
        SCROLLINFO si = info(w, SB_VERT);
        EXPECT_EQ(si.nPos, c.wantPos) << c.max << " " << c.page << " " << c.pos;
        EXPECT_EQ(si.nPage, c.wantPage);
        EXPECT_EQ(si.nTrackPos, c.wantPos);
    }
    // SetScrollPos answers the position before, GetScrollPos the clamped one.
    set(w, SB_VERT, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 2000, 400, 100);
    EXPECT_EQ(SetScrollPos(w, SB_VERT, 3000, TRUE), 100);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 1601);
    // A window's own bar starts with 0..100; a window of another class has no control bar.
    HWND fresh = make(WS_VISIBLE);
    int min = -1, max = -1;
    EXPECT_TRUE(GetScrollRange(fresh, SB_HORZ, &min, &max));
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100);
    SCROLLINFO none{sizeof none, SIF_POS, 0, 0, 0, 0, 0};
    EXPECT_FALSE(GetScrollInfo(fresh, SB_CTL, &none));
    EXPECT_FALSE(GetScrollInfo(nullptr, SB_VERT, &none));
}

TEST_F(ScrollBars, AnUnneededBarIsDisabledOrHidden)
{
    HWND w = make(WS_VISIBLE);
    RECT c;
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 200);
    // Needed: the bar appears and takes 17 pixels from the client area (WM_SIZE tells it).
    set(w, SB_VERT, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 1000, 100, 0);
    EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_VSCROLL);
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 183);
    ASSERT_FALSE(g_sizes.empty());
    EXPECT_EQ(g_sizes.back(), 183);
    // Not needed with SIF_DISABLENOSCROLL: it stays, disabled; a click does nothing.
    set(w, SB_VERT, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 50, 100, 0);
    EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_VSCROLL);
    mouse(w, WM_LBUTTONDOWN, 190, 5);
    mouse(w, WM_LBUTTONUP, 190, 5);
    EXPECT_TRUE(g_requests.empty());
    EXPECT_FALSE(EnableScrollBar(w, SB_VERT, ESB_DISABLE_BOTH));   // already so
    EXPECT_TRUE(EnableScrollBar(w, SB_VERT, ESB_ENABLE_BOTH));
    // Without it the bar goes and the client area grows back.
    set(w, SB_VERT, SIF_RANGE | SIF_PAGE, 0, 50, 100, 0);
    EXPECT_FALSE(GetWindowLongA(w, GWL_STYLE) & WS_VSCROLL);
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 200);
    EXPECT_EQ(g_sizes.back(), 200);
    // ShowScrollBar shows both bars whatever the range.
    EXPECT_TRUE(ShowScrollBar(w, SB_BOTH, TRUE));
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 183);
    EXPECT_EQ(c.bottom, 183);
    EXPECT_TRUE(ShowScrollBar(w, SB_HORZ, FALSE));
    GetClientRect(w, &c);
    EXPECT_EQ(c.bottom, 200);
}

TEST_F(ScrollBars, ClicksAndDragsOnAWindowsBarSendTheRequests)
{
    HWND w = make(WS_VISIBLE | WS_VSCROLL);
    // A child under the bar's strip does not get the clicks there.
    HWND child = CreateWindowExA(0, "ScrollProbe", "child", WS_CHILD | WS_VISIBLE, 100, 0, 100, 200, w, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(child);
    set(w, SB_VERT, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, 999, 100, 0);
    // Bar 200 long: arrows 17, track 166, thumb 16 at 17.
    struct Step {
        UINT msg;
        int y;
        std::vector<Request> want;
    } steps[] = {
        {WM_LBUTTONDOWN, 5, {{w, WM_VSCROLL, SB_LINEUP, 0, 0}}},
        {WM_LBUTTONUP, 5, {{w, WM_VSCROLL, SB_ENDSCROLL, 0, 0}}},
        {WM_LBUTTONDOWN, 195, {{w, WM_VSCROLL, SB_LINEDOWN, 0, 0}}},
        {WM_LBUTTONUP, 195, {{w, WM_VSCROLL, SB_ENDSCROLL, 0, 0}}},
        {WM_LBUTTONDOWN, 120, {{w, WM_VSCROLL, SB_PAGEDOWN, 0, 0}}},
        {WM_LBUTTONUP, 120, {{w, WM_VSCROLL, SB_ENDSCROLL, 0, 0}}},
        {WM_LBUTTONDOWN, 20, {}},   // the thumb
        {WM_MOUSEMOVE, 95, {{w, WM_VSCROLL, SB_THUMBTRACK, 450, 0}}},   // 75 of 150 free pixels
        {WM_MOUSEMOVE, 400, {{w, WM_VSCROLL, SB_THUMBTRACK, 900, 0}}},   // held beyond the end
        {WM_LBUTTONUP, 400, {{w, WM_VSCROLL, SB_THUMBPOSITION, 900, 0}, {w, WM_VSCROLL, SB_ENDSCROLL, 0, 0}}},
    };
    for (const Step& s : steps) {
        g_requests.clear();
        mouse(w, s.msg, 190, s.y);
        EXPECT_EQ(g_requests, s.want) << "y " << s.y;
    }
    // The track position shows while dragging; the bar's position is the program's to set.
    EXPECT_EQ(info(w, SB_VERT).nPos, 0);
}

TEST_F(ScrollBars, AScrollBarControlTellsItsParent)
{
    HWND parent = make(WS_VISIBLE, 300, 200);
    HWND bar = CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, 183, 300, 17, parent, nullptr,
                               nullptr, nullptr);
    ASSERT_TRUE(bar);
    SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &si));
    EXPECT_EQ(si.nMax, 0);   // a control starts with an empty range
    EXPECT_TRUE(SetScrollRange(bar, SB_CTL, 0, 50, TRUE));
    mouse(parent, WM_LBUTTONDOWN, 295, 190);
    mouse(parent, WM_LBUTTONUP, 295, 190);
    LPARAM from = reinterpret_cast<LPARAM>(bar);
    EXPECT_EQ(g_requests, (std::vector<Request>{{parent, WM_HSCROLL, SB_LINEDOWN, 0, from},
                                                {parent, WM_HSCROLL, SB_ENDSCROLL, 0, from}}));
    EXPECT_FALSE(GetScrollInfo(parent, SB_CTL, &si));
}

TEST_F(ScrollBars, ScrollWindowExMovesPixelsAndInvalidatesTheUncoveredStrip)
{
    HWND w = make(WS_VISIBLE);
    platform::paintPending();
    ASSERT_EQ(platform::windowPixel(w, 5, 0), RGB(0, 0, 100));
    ASSERT_EQ(platform::windowPixel(w, 5, 30), RGB(30, 0, 100));
    RECT update;
    EXPECT_EQ(ScrollWindowEx(w, 0, -30, nullptr, nullptr, nullptr, &update, SW_INVALIDATE), SIMPLEREGION);
    EXPECT_EQ(update.top, 170);
    EXPECT_EQ(update.bottom, 200);
    EXPECT_EQ(platform::windowPixel(w, 5, 0), RGB(30, 0, 100));
    RECT pending;
    ASSERT_TRUE(GetUpdateRect(w, &pending, FALSE));
    EXPECT_EQ(pending.top, 170);
    EXPECT_EQ(pending.left, 0);
    EXPECT_EQ(pending.right, 200);
    // No move, nothing uncovered.
    EXPECT_EQ(ScrollWindowEx(w, 0, 0, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE), NULLREGION);
}

TEST_F(ScrollBars, TheBarsAreDrawnBesideTheClientArea)
{
    HWND w = make(WS_VISIBLE | WS_VSCROLL | WS_HSCROLL);
    set(w, SB_VERT, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 999, 100, 0);
    platform::paintPending();
    // The client area has the stripes; the track of the vertical bar is light grey, the
    // corner between the bars has the button face.
    EXPECT_EQ(platform::windowPixel(w, 5, 5), RGB(0, 0, 100));
    EXPECT_EQ(platform::windowPixel(w, 190, 120), 0xE8E8E8u);
    EXPECT_EQ(platform::windowPixel(w, 190, 190), GetSysColor(COLOR_BTNFACE));
    EXPECT_NE(platform::windowPixel(w, 190, 25), 0xE8E8E8u);   // the thumb
}

} // namespace
