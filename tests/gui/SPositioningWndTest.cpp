// The positioning window over a control: handle parts and their cursors, the body drag
// snapping to the grid (or not with the left Shift key), handles keeping the opposite
// corner, the handle size for narrow controls, the 10 x 10 minimum, WM_CLOSE handled once,
// and the places written to controlpos.ini when the mode ends and read at the next
// creation.
#include "GuiTestSupport.h"
#include "SControlPositioned.h"
#include "SFrameWindow.h"
#include "SPositioningWnd.h"
#include "SStatic.h"
#include "SystemControls.h"

#include <algorithm>
#include <string>

namespace {

class PlacedBox : public SStatic {
public:
    const char* getClassName() const override { return "Box"; }
};

class LayoutFrame : public SFrameWindow {
public:
    LayoutFrame()
    {
        rect = SRect(0, 0, 400, 300);
        style = WS_POPUP | WS_VISIBLE;
    }
    const char* getClassName() const override { return "LayoutFrame"; }
    void loadWindowPos() override
    {
        SFrameWindow::loadWindowPos();
        showLogo = 0;
    }
};

class SPositioningWndTest : public GuiTest {
protected:
    void SetUp() override
    {
        platform::registerSystemClasses();
        ASSERT_TRUE(frame.create(nullptr));
    }
    // A box with its positioning window over it.
    SPositioningWnd* positioned(PlacedBox& box, int x, int y, int w, int h)
    {
        box.createCtrl(&frame, "", x, y, w, h, 1);
        box.showPositioner();
        return box.getPositioner();
    }
    static void mouse(SPositioningWnd* p, UINT msg, int x, int y, WPARAM keys)
    {
        p->sendMessage(msg, keys, MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y))));
    }
    // Drags from one point of the positioning window by dx, dy.
    static void dragBy(SPositioningWnd* p, int x, int y, int dx, int dy)
    {
        mouse(p, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        // The window may have moved: the mouse is given in its present coordinates.
        SRect start = p->getWindowRect(false);
        mouse(p, WM_MOUSEMOVE, x + dx, y + dy, MK_LBUTTON);
        SRect now = p->getWindowRect(false);
        mouse(p, WM_LBUTTONUP, x + dx - (now.x - start.x), y + dy - (now.y - start.y), 0);
    }
    LayoutFrame frame;
};

TEST_F(SPositioningWndTest, HandlePartsAndTheirCursors)
{
    PlacedBox box;
    SPositioningWnd* p = positioned(box, 20, 20, 100, 60);
    ASSERT_TRUE(p && p->isWindow());
    EXPECT_EQ(p->getWindowRect(false), box.getWindowRect(false));
    EXPECT_EQ(GetWindow(frame.getHandle(), GW_CHILD), p->getHandle());   // on top of the control
    struct Case {
        int x, y, part, cursor;
    } cases[] = {{0, 0, 2, IDC_SIZENWSE},  {50, 0, 3, IDC_SIZENS},   {99, 0, 4, IDC_SIZENESW},
                 {99, 30, 5, IDC_SIZEWE},  {99, 59, 6, IDC_SIZENWSE}, {50, 59, 7, IDC_SIZENS},
                 {0, 59, 8, IDC_SIZENESW}, {0, 30, 9, IDC_SIZEWE},   {50, 30, 1, IDC_SIZEALL},
                 {13, 13, 1, IDC_SIZEALL}};
    for (const Case& c : cases) {
        EXPECT_EQ(p->hitPart(SPoint(c.x, c.y)), c.part) << c.x << "," << c.y;
        mouse(p, WM_MOUSEMOVE, c.x, c.y, 0);
        EXPECT_EQ(p->cursorId, c.cursor) << c.x << "," << c.y;
    }
    EXPECT_EQ(p->frameColor, 0x00FF00u);   // the mouse is over it
    p->onMouseLeave();
    EXPECT_EQ(p->frameColor, 0xFF0000u);
    // Narrow controls get smaller handles: a third of the size.
    PlacedBox narrow;
    SPositioningWnd* q = positioned(narrow, 200, 20, 24, 60);
    EXPECT_EQ(q->handleWidth, 8);
    EXPECT_EQ(q->handleHeight, 12);
}

TEST_F(SPositioningWndTest, DraggingMovesAndSizesOnTheGrid)
{
    struct Case {
        const char* what;
        int x, y, dx, dy;
        bool shift;
        SRect want;
    } cases[] = {
        {"body", 50, 30, 17, 0, false, SRect(30, 20, 100, 60)},
        {"body with shift", 50, 30, 17, 0, true, SRect(37, 20, 100, 60)},
        {"top left", 2, 2, 13, 27, false, SRect(30, 40, 90, 40)},   // the bottom right corner stays
        {"bottom right", 98, 58, 33, 5, false, SRect(20, 20, 130, 60)},
        {"shrunk", 98, 58, -300, -300, false, SRect(20, 20, 10, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlacedBox box;
        SPositioningWnd* p = positioned(box, 20, 20, 100, 60);
        platform::hostKey(frame.getHandle(), VK_LSHIFT, 0x2A, 0, c.shift);
        platform::RunLoop::pumpPending();
        dragBy(p, c.x, c.y, c.dx, c.dy);
        EXPECT_EQ(p->getWindowRect(false), c.want);
        EXPECT_EQ(box.getWindowRect(false), c.want);
        EXPECT_EQ(p->dragPart, 0);
        EXPECT_EQ(GetCapture(), nullptr);
        box.hidePositioner();
    }
    platform::hostKey(frame.getHandle(), VK_LSHIFT, 0x2A, 0, false);
}

class RefusingPositioner : public SPositioningWnd {
public:
    int onClose() override
    {
        ++closes;
        return 0;
    }
    int closes = 0;
};

TEST_F(SPositioningWndTest, CloseIsActedOnOnce)
{
    RefusingPositioner p;
    p.rect = SRect(0, 0, 50, 50);
    ASSERT_TRUE(p.create(&frame));
    p.sendMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(p.closes, 1);
    EXPECT_TRUE(p.isWindow());   // refused, and not closed behind its back
}

TEST_F(SPositioningWndTest, TheModeWritesThePlacesAndTheNextCreationUsesThem)
{
    PlacedBox first, second;
    first.createCtrl(&frame, "", 20, 20, 100, 60, 1);
    second.createCtrl(&frame, "", 200, 100, 80, 30, 1);
    frame.startPositioning();
    ASSERT_TRUE(first.getPositioner() && second.getPositioner());
    dragBy(first.getPositioner(), 50, 30, 17, 21);
    frame.endPositioning();
    EXPECT_FALSE(first.getPositioner());
    EXPECT_FALSE(second.getPositioner());
    SFileIni& ini = resources.getControlPositions();
    EXPECT_EQ(ini.getValue("LayoutFrame", "Box,20,20,100,60", ""), "30,40,100,60");
    EXPECT_EQ(ini.getValue("LayoutFrame", "Box,200,100,80,30", ""), "200,100,80,30");
    std::string section = ini.getSectionText("LayoutFrame").getBuffer();
    EXPECT_EQ(std::count(section.begin(), section.end(), '='), 2) << section;

    // A new window of that class places the control where it was left.
    LayoutFrame again;
    ASSERT_TRUE(again.create(nullptr));
    PlacedBox placed;
    placed.createCtrl(&again, "", 20, 20, 100, 60, 1);
    EXPECT_EQ(placed.getWindowRect(false), SRect(30, 40, 100, 60));
}

} // namespace
