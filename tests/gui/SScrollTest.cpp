// Window scrolling: line and page amounts, thumb tracking through the window's own bar,
// the end of the range, scrolling to the end, children that stay or move per axis, the
// page following the visible client area, a shrinking range keeping offset, bar and
// children in step, and showing a bar before the window exists.
#include "GuiTestSupport.h"
#include "SScroll.h"
#include "SWindow.h"
#include "ScrollBars.h"
#include "SystemControls.h"

namespace {

class Scrolled : public SWindow {
public:
    Scrolled()
    {
        style = WS_POPUP | WS_VISIBLE;
        rect = SRect(0, 0, 417, 417);   // with both bars a client area of 400 x 400
    }
    // What needs painting right after each request (before the loop paints it).
    void onVScroll() override
    {
        RECT r{};
        pending = GetUpdateRect(handle, &r, FALSE) ? r : RECT{0, 0, 0, 0};
    }
    RECT pending{};
};

class SScrollTest : public GuiTest {
protected:
    void SetUp() override
    {
        platform::registerSystemClasses();
        ASSERT_TRUE(w.create(nullptr));
        ASSERT_TRUE(w.getScroll().showBarVert(true));
        ASSERT_TRUE(w.getScroll().showBarHor(true));
        ASSERT_EQ(w.getClientSize(), SSize(400, 400));
    }
    SScroll& scroll() { return w.getScroll(); }
    void request(bool vertical, WORD code)
    {
        w.sendMessage(vertical ? WM_VSCROLL : WM_HSCROLL, code, 0);
    }
    UINT page(int bar)
    {
        SCROLLINFO si{sizeof si, SIF_PAGE, 0, 0, 0, 0, 0};
        GetScrollInfo(w.getHandle(), bar, &si);
        return si.nPage;
    }
    // Paints what is pending, so the next update region is the next step's alone.
    void settle() { platform::paintPending(); }
    bool updateRect(RECT& r) { return GetUpdateRect(w.getHandle(), &r, FALSE) != FALSE; }
    static RECT windowRect(HWND c)
    {
        RECT r{};
        GetWindowRect(c, &r);
        return r;
    }
    SPoint childAt(HWND c)
    {
        RECT r = windowRect(c);
        return w.screenToClient(SPoint(r.left, r.top));
    }

    Scrolled w;
};

TEST_F(SScrollTest, LineAndPageAmounts)
{
    scroll().setContentHeight(2000);
    EXPECT_EQ(page(SB_VERT), 400u);
    // The defaults: a tenth and nine tenths of the page.
    struct Step {
        WORD code;
        int pos;
    } steps[] = {{SB_LINEDOWN, 40}, {SB_PAGEDOWN, 400}, {SB_LINEUP, 360}, {SB_PAGEUP, 0}, {SB_BOTTOM, 1601},
                 {SB_TOP, 0}, {SB_ENDSCROLL, 0}};
    for (const Step& s : steps) {
        request(true, s.code);
        EXPECT_EQ(scroll().getPosVert(), s.pos) << s.code;
        EXPECT_EQ(w.getDevice().getOffsetY(), s.pos);
    }
    // A positive step is pixels whatever the page.
    scroll().lineStep = 15;
    request(true, SB_LINEDOWN);
    EXPECT_EQ(scroll().getPosVert(), 15);
    // A percentage without content on the axis is taken as it is.
    scroll().lineStep = -10;
    scroll().setRangeHor(0, 1000, true);
    request(false, SB_LINEDOWN);
    EXPECT_EQ(scroll().getPosHor(), 10);
    EXPECT_EQ(w.getDevice().getOffsetX(), 10);
}

TEST_F(SScrollTest, DraggingTheThumbMovesPixelsAndRepaintsAllAtTheEnd)
{
    scroll().setContentHeight(2000);
    settle();
    HWND h = w.getHandle();
    auto mouse = [&](UINT msg, int y) {
        platform::hostMouse(h, msg, 408, y, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON);
        platform::RunLoop::pumpPending();
    };
    mouse(WM_LBUTTONDOWN, 20);   // on the thumb
    mouse(WM_MOUSEMOVE, 60);
    int tracked = scroll().getPosVert();
    EXPECT_GT(tracked, 0);
    EXPECT_EQ(w.getDevice().getOffsetY(), tracked);
    // Only the strip the moved pixels uncovered needs painting.
    EXPECT_EQ(w.pending.bottom, 400);
    EXPECT_EQ(w.pending.top, 400 - tracked);
    settle();
    mouse(WM_MOUSEMOVE, 80);
    mouse(WM_LBUTTONUP, 80);   // the thumb's position, then the end of scrolling
    EXPECT_EQ(w.pending.top, 0);
    EXPECT_EQ(w.pending.bottom, 400);
    EXPECT_GT(scroll().getPosVert(), tracked);
}

TEST_F(SScrollTest, NothingMovesAtTheEndOfTheRange)
{
    scroll().setContentHeight(2000);
    scroll().setPosVert(-1, true);   // the end, less the page
    EXPECT_EQ(scroll().getPosVert(), 1601);
    EXPECT_EQ(w.getDevice().getOffsetY(), 1601);
    HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, 50, 30, 20, w.getHandle(), nullptr,
                                 nullptr, nullptr);
    settle();
    request(true, SB_LINEDOWN);
    RECT r;
    EXPECT_FALSE(updateRect(r));
    EXPECT_EQ(childAt(child), SPoint(10, 50));
    EXPECT_EQ(scroll().getPosVert(), 1601);
}

TEST_F(SScrollTest, ChildrenStayOrMovePerAxis)
{
    scroll().setContentHeight(2000);
    scroll().setContentWidth(2000);
    SWindow fixedVert, fixedBoth, free;
    for (SWindow* c : {&fixedVert, &fixedBoth, &free}) {
        c->style = WS_CHILD | WS_VISIBLE;
        c->rect = SRect(100, 100, 30, 20);
    }
    fixedVert.windowFlags = 2;
    fixedBoth.windowFlags = 3;
    ASSERT_TRUE(fixedVert.create(&w) && fixedBoth.create(&w) && free.create(&w));
    // A child that has no window object of the framework moves like the others.
    HWND plain = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 100, 100, 30, 20, w.getHandle(), nullptr,
                                 nullptr, nullptr);
    request(true, SB_LINEDOWN);
    EXPECT_EQ(childAt(fixedVert.getHandle()), SPoint(100, 100));
    EXPECT_EQ(childAt(fixedBoth.getHandle()), SPoint(100, 100));
    EXPECT_EQ(childAt(free.getHandle()), SPoint(100, 60));
    EXPECT_EQ(childAt(plain), SPoint(100, 60));
    request(false, SB_LINEDOWN);
    EXPECT_EQ(childAt(fixedVert.getHandle()), SPoint(60, 100));
    EXPECT_EQ(childAt(fixedBoth.getHandle()), SPoint(100, 100));
    EXPECT_EQ(childAt(free.getHandle()), SPoint(60, 60));
    EXPECT_EQ(childAt(plain), SPoint(60, 60));
}

TEST_F(SScrollTest, ThePageIsTheVisibleClientAreaWhateverTheOffset)
{
    // Screen pixels, then a map mode counting y upwards in tenths of a millimetre.
    for (int mode : {MM_TEXT, MM_LOMETRIC}) {
        SCOPED_TRACE(mode);
        w.getDevice().setMapMode(mode);
        w.getDevice().setOffset(0, 0);
        scroll().setContentHeight(0);
        scroll().setContentHeight(5000);
        UINT atStart = page(SB_VERT);
        int expected = std::abs(w.getDevice().deviceToLogicalY(400) - w.getDevice().deviceToLogicalY(0));
        EXPECT_NEAR(static_cast<int>(atStart), expected, 1);
        request(true, SB_PAGEDOWN);
        ASSERT_GT(w.getDevice().getOffsetY(), 0);
        MoveWindow(w.getHandle(), 0, 0, 417, 418, TRUE);   // a resize updates the page
        MoveWindow(w.getHandle(), 0, 0, 417, 417, TRUE);
        EXPECT_EQ(page(SB_VERT), atStart);
        request(true, SB_TOP);
    }
}

TEST_F(SScrollTest, AShrinkingRangeKeepsOffsetBarAndChildrenInStep)
{
    scroll().setContentHeight(2000);
    HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, 50, 30, 20, w.getHandle(), nullptr,
                                 nullptr, nullptr);
    request(true, SB_BOTTOM);
    ASSERT_EQ(scroll().getPosVert(), 1601);
    ASSERT_EQ(childAt(child), SPoint(10, 50 - 1601));
    struct Case {
        int content, pos;
    } cases[] = {{1000, 601}, {300, 0}, {2000, 0}};
    for (const Case& c : cases) {
        settle();
        scroll().setContentHeight(c.content);
        EXPECT_EQ(scroll().getPosVert(), c.pos) << c.content;
        EXPECT_EQ(w.getDevice().getOffsetY(), c.pos);
        EXPECT_EQ(childAt(child), SPoint(10, 50 - c.pos));
    }
    RECT r;
    EXPECT_FALSE(updateRect(r));   // the last one changed no position
}

TEST_F(SScrollTest, ShowingABarBeforeTheWindowExistsIsRefused)
{
    SWindow notYet;
    EXPECT_FALSE(notYet.getScroll().showBarHor(true));
    EXPECT_FALSE(notYet.getScroll().showBarVert(true));
    auto calls = presenter.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].caption, "Fehler !");
    EXPECT_EQ(calls[0].flags & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(calls[0].text.find("SScroll::showBarHor(..) kann nur auf ein existierendes Fenster angewendet werden."), 0u);
    EXPECT_NE(calls[1].text.find("SScroll::showBarVert(..)"), std::string::npos);
    EXPECT_FALSE(notYet.getScroll().isShownHor());
    // Requests of a bar that was never shown change nothing.
    w.getScroll().shownVert = 0;
    scroll().setContentHeight(2000);
    request(true, SB_LINEDOWN);
    EXPECT_EQ(scroll().getPosVert(), 0);
}

} // namespace
