// Scroll and status bars of a frame: parts of the status bar and its simple mode, clicks
// reaching onPartClicked and the frame, the insets the bars take and their places along
// the inner client area, and a scroll-bar control driving the window's scroll member.
#include "GuiTestSupport.h"
#include "SBars.h"
#include "SFrameWindow.h"
#include "ScrollBars.h"

#include <vector>

namespace {

class ClickBar : public SStatusBar {
public:
    void onPartClicked(int part) override { parts.push_back(part); }
    std::vector<int> parts;
};

class BarFrame : public SFrameWindow {
public:
    BarFrame()
    {
        rect = SRect(0, 0, 400, 300);
        style = WS_POPUP | WS_VISIBLE;
    }
    void loadWindowPos() override
    {
        SFrameWindow::loadWindowPos();
        showLogo = 0;
    }
    bool onNotifyClick(int item) override
    {
        clicks.push_back(item);
        return false;
    }
    std::vector<int> clicks;
};

class SBarsTest : public GuiTest {
protected:
    void SetUp() override { ASSERT_TRUE(frame.create(nullptr)); }
    BarFrame frame;
};

TEST_F(SBarsTest, PartsAndSimpleMode)
{
    ClickBar bar;
    bar.createCtrl(&frame, "", 0, 0, SControlPositioned::KEEP, SControlPositioned::KEEP, 0);
    ASSERT_TRUE(bar.isWindow());
    struct Case {
        const char* text;
        bool result;
        int parts;
        bool simple;
    } cases[] = {{"100,200", true, 3, false}, {"100,200,-1", true, 3, false}, {"100", true, 2, false},
                 {"", false, 0, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(bar.setParts(c.text), c.result) << c.text;
        EXPECT_EQ(bar.getPartCount(), c.parts) << c.text;
        EXPECT_EQ(bar.isSimple(), c.simple) << c.text;
    }
    EXPECT_FALSE(bar.setTipText(0, "Hinweis"));   // simple mode
    bar.setParts("100,200");
    EXPECT_TRUE(bar.setTipText(1, "Hinweis"));
    EXPECT_TRUE(bar.setText(1, "Mitte"));
    // A click on the second part reaches the bar and the frame.
    SRect r = bar.getWindowRect(false);
    EXPECT_EQ(r.y + r.height, 300);   // at the frame's bottom edge
    EXPECT_EQ(r.width, 400);
    platform::hostMouse(frame.getHandle(), WM_LBUTTONDOWN, 150, r.y + 5, MK_LBUTTON);
    platform::RunLoop::pumpPending();
    EXPECT_EQ(bar.parts, std::vector<int>{1});
    EXPECT_EQ(frame.clicks, std::vector<int>{});   // the frame hears only its own status bar
}

TEST_F(SBarsTest, TheFramesBarsTakeTheirInsets)
{
    EXPECT_TRUE(frame.createStatusBar());
    EXPECT_FALSE(frame.createStatusBar());   // there is one already
    int status = frame.statusBar.getWindowRect(false).height;
    EXPECT_EQ(frame.insets, SRect(0, 0, 0, status));
    EXPECT_TRUE(frame.createScrollBars(true, true));
    EXPECT_EQ(frame.insets, SRect(0, 0, 17, status + 17));
    SRect inner = frame.getInnerClientRect();
    EXPECT_EQ(frame.horizontalScrollBar.getWindowRect(false), SRect(0, inner.height, inner.width, 17));
    EXPECT_EQ(frame.verticalScrollBar.getWindowRect(false), SRect(inner.width, 0, 17, inner.height));
    EXPECT_EQ(frame.verticalScrollBar.windowFlags, 3);
    EXPECT_TRUE(frame.getScroll().usesControls());
    // A click on the vertical bar's lower arrow scrolls the frame's content by a line.
    frame.getScroll().setContentHeight(2000);
    SRect v = frame.verticalScrollBar.getWindowRect(false);
    platform::hostMouse(frame.getHandle(), WM_LBUTTONDOWN, v.x + 5, v.y + v.height - 5, MK_LBUTTON);
    platform::hostMouse(frame.getHandle(), WM_LBUTTONUP, v.x + 5, v.y + v.height - 5, 0);
    platform::RunLoop::pumpPending();
    SCROLLINFO si{sizeof si, SIF_PAGE, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(frame.verticalScrollBar.getHandle(), SB_CTL, &si));
    int page = static_cast<int>(si.nPage);
    EXPECT_GT(page, 0);
    EXPECT_EQ(frame.getScroll().getPosVert(), page / 10);
    EXPECT_EQ(GetScrollPos(frame.verticalScrollBar.getHandle(), SB_CTL), page / 10);
    EXPECT_EQ(frame.getDevice().getOffsetY(), page / 10);
}

TEST_F(SBarsTest, MenuAndToolBarsLieInTheRebarAtTheTop)
{
    EXPECT_TRUE(frame.createMenuBar());
    EXPECT_FALSE(frame.createMenuBar());   // there is one already
    EXPECT_TRUE(frame.createToolBar(false));
    EXPECT_EQ(frame.rebar.getBandCount(), 2);
    frame.createStatusBar();
    frame.createScrollBars(true, true);
    SRect r = frame.rebar.getWindowRect(false);
    int status = frame.statusBar.getWindowRect(false).height;
    EXPECT_EQ(frame.insets, SRect(0, r.y + r.height, 17, status + 17));
    EXPECT_EQ(r.width, 400);
    SRect inner = frame.getInnerClientRect();
    EXPECT_EQ(frame.verticalScrollBar.getWindowRect(false), SRect(inner.x + inner.width, inner.y, 17, inner.height));
    EXPECT_EQ(frame.horizontalScrollBar.getWindowRect(false).y, inner.y + inner.height);
}

TEST_F(SBarsTest, ABarAloneRaisesItsParentsInset)
{
    SScrollBar horizontal, vertical;
    horizontal.createCtrl(&frame, "", 0, 200, 100, 17, 0);
    EXPECT_EQ(frame.insets.height, 17);
    vertical.style |= SBS_VERT;
    vertical.createCtrl(&frame, "", 300, 0, 17, 100, 0);
    EXPECT_EQ(frame.insets.width, 17);
    EXPECT_TRUE(vertical.setRange(0, 50));
    vertical.setPos(60);
    EXPECT_EQ(vertical.getPos(), 50);
    SScrollBar none;
    EXPECT_EQ(none.getPos(), 0);
    EXPECT_FALSE(none.setRange(0, 5));
}

} // namespace
