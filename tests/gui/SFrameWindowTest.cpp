// Frame windows: the placement kept in the user settings file (read at creation, written
// when a move ends and on close), the minimum size, dragging by the client area, anchors
// applied on resize (a child filling the client area grows with it), colour requests
// reflected to controls and the first-show layout of positioned controls.
#include "GuiTestSupport.h"
#include "SApplicationBasic.h"
#include "SButton.h"
#include "SControlPositioned.h"
#include "SFrameWindow.h"
#include "Menus.h"
#include "SToolTip.h"
#include "WindowHost.h"

#include <string>
#include <vector>

namespace {

class TestFrame : public SFrameWindow {
public:
    const char* getClassName() const override { return "TestFrame"; }
    void loadWindowPos() override
    {
        savePosition = 1;
        SFrameWindow::loadWindowPos();
    }
};

class PlainControl : public SControlPositioned {
public:
    const char* getClassName() const override { return "PlainControl"; }
    void showPositioner() override { ++positionerShown; }
    void hidePositioner() override { ++positionerHidden; }
    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override
    {
        if (msg == WM_WRITE_POSITION && hwnd == handle && lParam)
            writtenTo = reinterpret_cast<const char*>(lParam);
        return SControlPositioned::windowProc(hwnd, msg, wParam, lParam, handled, result);
    }
    int positionerShown = 0;
    int positionerHidden = 0;
    std::string writtenTo;
};

class ColouredButton : public SButtonCtrl {
public:
    HBRUSH onCtlColor(HDC) override
    {
        ++colourRequests;
        return reinterpret_cast<HBRUSH>(static_cast<intptr_t>(0x1234));
    }
    int colourRequests = 0;
};

class SFrameWindowTest : public GuiTest {
protected:
    SFrameWindowTest()
    {
        basic.setProgramPath(SString((folder.path() + "/zentrimtest").c_str()));
        settingsPath = folder.path() + "/cfg/Qox/zentrimtest.cfg";
    }
    std::string settings() const { return TempFolder::read(settingsPath); }
    void writeSettings(const std::string& text) const { folder.write("cfg/Qox/zentrimtest.cfg", text); }

    ScopedEnv xdg{"XDG_CONFIG_HOME", folder.path() + "/cfg"};
    SApplicationBasic basic;
    std::string settingsPath;
};

TEST_F(SFrameWindowTest, RestoresItsPlacementAndWritesTheStateOnClose)
{
    writeSettings("[TestFrame]\r\nwinpos=100,80,640,420\r\nwinpostype=max\r\n");
    TestFrame frame;
    ASSERT_TRUE(frame.create(nullptr));
    EXPECT_EQ(frame.getWindowRect(true), SRect(100, 80, 640, 420));
    EXPECT_TRUE(frame.style & WS_MAXIMIZE);
    EXPECT_EQ(frame.creationSize, SSize(600, 400));   // the size it was designed with
    // Maximised: moves write no position; the close writes "max".
    frame.show(SW_SHOWMAXIMIZED);
    SendMessageA(frame.handle, WM_EXITSIZEMOVE, 0, 0);
    frame.close();
    EXPECT_NE(settings().find("winpos=100,80,640,420"), std::string::npos);
    EXPECT_NE(settings().find("winpostype=max"), std::string::npos);

    TestFrame normal;
    ASSERT_TRUE(normal.create(nullptr));   // maximised as it was left
    normal.show(SW_RESTORE);
    normal.close();
    EXPECT_NE(settings().find("winpostype=std"), std::string::npos);
}

TEST_F(SFrameWindowTest, ThePositionIsWrittenWhenTheMoveEnds)
{
    TestFrame frame;
    frame.rect = SRect(50, 60, 600, 400);
    ASSERT_TRUE(frame.create(nullptr));
    SendMessageA(frame.handle, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_NE(settings().find("winpos=50,60,600,400"), std::string::npos);

    // Moving in steps writes nothing until the move has ended.
    MoveWindow(frame.handle, 70, 60, 600, 400, TRUE);
    MoveWindow(frame.handle, 90, 65, 600, 400, TRUE);
    EXPECT_EQ(settings().find("winpos=90,65"), std::string::npos);
    SendMessageA(frame.handle, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_NE(settings().find("winpos=90,65,600,400"), std::string::npos);

    // Without an end message the position is written once the moving has stopped.
    MoveWindow(frame.handle, 120, 65, 640, 420, TRUE);
    ASSERT_TRUE(platform::RunLoop::pumpWhile(
        [&] { return settings().find("winpos=120,65,640,420") == std::string::npos; }, 10, 5000));

    // A frame never gets smaller than it was made.
    MINMAXINFO info{};
    SendMessageA(frame.handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 600);
    EXPECT_EQ(info.ptMinTrackSize.y, 400);
}

// The normal place is kept apart from the maximized state, each saved when it changes: a
// window manager that moves the window to the maximized origin before it tells the state
// (xfwm4) leaves the normal place as it was.
TEST_F(SFrameWindowTest, MaximizingKeepsTheNormalPlaceApart)
{
    writeSettings("[TestFrame]\r\nwinpos=100,80,640,420\r\nwinpostype=std\r\n");
    TestFrame frame;
    ASSERT_TRUE(frame.create(nullptr));
    frame.show(SW_SHOW);
    platform::hostPlaced(frame.handle, RECT{0, 24, 640, 444});
    platform::hostShowState(frame.handle, SW_MAXIMIZE);
    SendMessageA(frame.handle, WM_EXITSIZEMOVE, 0, 0);
    platform::RunLoop::pumpFor(SFrameWindow::SAVE_DELAY_MS + 200);
    EXPECT_NE(settings().find("winpos=100,80,640,420"), std::string::npos) << settings();
    EXPECT_NE(settings().find("winpostype=max"), std::string::npos) << settings();
    // Back to normal, where the window manager puts it again.
    platform::hostShowState(frame.handle, SW_RESTORE);
    platform::hostPlaced(frame.handle, RECT{100, 80, 740, 500});
    EXPECT_NE(settings().find("winpostype=std"), std::string::npos) << settings();
    frame.close();
    EXPECT_NE(settings().find("winpos=100,80,640,420"), std::string::npos) << settings();
}

namespace {

// A display that never tells where a window lies (Wayland), on a screen of 1024x640.
class PlaceHidingHost : public platform::WindowHost {
public:
    bool paintsWindows() const override { return false; }
    RECT screenRect() const override { return RECT{0, 0, 1024, 640}; }
    bool reportsWindowPlace() const override { return false; }
};

} // namespace

// Only a place the display reported is saved: the saved place fitted onto a smaller screen
// is not, and where the display never tells where the window lies, a new size is kept with
// the saved origin.
TEST_F(SFrameWindowTest, APlaceTheDisplayDidNotReportIsNeverSaved)
{
    writeSettings("[TestFrame]\r\nwinpos=200,120,840,680\r\n");
    PlaceHidingHost host;
    platform::WindowHost* before = platform::setWindowHost(&host);
    {
        TestFrame frame;
        ASSERT_TRUE(frame.create(nullptr));
        EXPECT_EQ(frame.getWindowRect(true), SRect(184, 0, 840, 640));
        SendMessageA(frame.handle, WM_EXITSIZEMOVE, 0, 0);
        EXPECT_NE(settings().find("winpos=200,120,840,680"), std::string::npos) << settings();
        platform::hostPlaced(frame.handle, RECT{184, 0, 984, 600});
        SendMessageA(frame.handle, WM_EXITSIZEMOVE, 0, 0);
        EXPECT_NE(settings().find("winpos=200,120,800,600"), std::string::npos) << settings();
        frame.close();
    }
    platform::setWindowHost(before);
}

TEST_F(SFrameWindowTest, DraggingByTheClientAreaMovesTheWindow)
{
    TestFrame frame;
    frame.rect = SRect(200, 100, 600, 400);
    frame.frameFlags = SFrameWindow::FRAME_DRAG_BY_CLIENT;
    ASSERT_TRUE(frame.create(nullptr));
    SendMessageA(frame.handle, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, 50));
    EXPECT_EQ(GetCapture(), frame.handle);
    // Only x changes: the window follows all the same.
    SendMessageA(frame.handle, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 50));
    EXPECT_EQ(frame.getWindowRect(true), SRect(210, 100, 600, 400));
    SendMessageA(frame.handle, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, 45));
    EXPECT_EQ(frame.getWindowRect(true), SRect(210, 95, 600, 400));
    // Letting go ends the drag and writes the place at once.
    SendMessageA(frame.handle, WM_LBUTTONUP, 0, MAKELPARAM(50, 50));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_NE(settings().find("winpos=210,95,600,400"), std::string::npos);
}

TEST_F(SFrameWindowTest, AChildFillingTheClientAreaGrowsWithIt)
{
    SFrameWindow frame;
    frame.rect = SRect(0, 0, 500, 300);
    ASSERT_TRUE(frame.create(nullptr));
    PlainControl view, corner;
    view.createCtrl(&frame, "", 0, 0, 500, 300, 1);
    corner.createCtrl(&frame, "", 10, 10, 80, 20, 1);   // top left: stays
    MoveWindow(frame.handle, 0, 0, 700, 450, TRUE);
    EXPECT_EQ(view.getWindowRect(false), SRect(0, 0, 700, 450));
    EXPECT_EQ(corner.getWindowRect(false), SRect(10, 10, 80, 20));
    // Minimised there is no client area: the children stay where they are.
    ShowWindow(frame.handle, SW_MINIMIZE);
    EXPECT_EQ(view.getWindowRect(false), SRect(0, 0, 700, 450));
}

TEST_F(SFrameWindowTest, ColourRequestsGoToTheControl)
{
    SFrameWindow frame;
    ASSERT_TRUE(frame.create(nullptr));
    ColouredButton control;
    control.createCtrl(&frame, "", 5, 5, 80, 20, 1);
    LPARAM from = reinterpret_cast<LPARAM>(control.handle);
    EXPECT_EQ(SendMessageA(frame.handle, WM_CTLCOLORBTN, 0, from), 0x1234);
    EXPECT_EQ(control.colourRequests, 1);
    SendMessageA(frame.handle, WM_CTLCOLORDLG, 0, from);
    EXPECT_EQ(control.colourRequests, 1);
}

TEST_F(SFrameWindowTest, UnmadeControlsAreLaidOutAtTheFirstShow)
{
    SFrameWindow frame;
    PlainControl controls[10];
    for (PlainControl& c : controls)
        c.setParent(&frame);
    ASSERT_TRUE(frame.create(nullptr));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(controls[i].getWindowRect(false), SRect(20 + 100 * i, 20, 80, 20)) << i;
    EXPECT_EQ(controls[8].getWindowRect(false), SRect(20, 60, 80, 20));
    EXPECT_EQ(controls[9].getWindowRect(false), SRect(120, 60, 80, 20));
}

TEST_F(SFrameWindowTest, ScrollLockSwitchesThePositioningMode)
{
    TestFrame frame;
    ASSERT_TRUE(frame.create(nullptr));
    PlainControl control;
    control.createCtrl(&frame, "", 10, 10, 80, 20, 1);
    resources.getControlPositions().setValue("TestFrame", "PlainControl,1,1,1,1", "5,5,5,5");
    const LPARAM scrollLock = 1 | (0x46 << 16);

    // A frame no longer at its size of creation asks first; "no" starts nothing.
    MoveWindow(frame.handle, 0, 0, 700, 500, TRUE);
    SendMessageA(frame.handle, WM_KEYDOWN, VK_SCROLL, scrollLock);
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().caption, "ver\xC3\xA4nderte Fenstergr\xC3\xB6\xC3\x9F" "e");
    EXPECT_EQ(presenter.lastCall().flags, 0x124u);
    EXPECT_FALSE(frame.isPositioning());
    EXPECT_EQ(control.positionerShown, 0);

    presenter.pushAnswer(IDYES);
    SendMessageA(frame.handle, WM_KEYDOWN, VK_SCROLL, scrollLock);
    EXPECT_TRUE(frame.isPositioning());
    EXPECT_EQ(control.positionerShown, 1);

    // Ending it writes the section afresh: emptied, then each control's entry.
    SendMessageA(frame.handle, WM_KEYDOWN, VK_SCROLL, scrollLock);
    EXPECT_FALSE(frame.isPositioning());
    EXPECT_EQ(control.writtenTo, "TestFrame");
    EXPECT_EQ(control.positionerHidden, 1);
    EXPECT_TRUE(resources.getControlPositions().getValue("TestFrame", "PlainControl,1,1,1,1", "").isEmpty());
}

TEST_F(SFrameWindowTest, TheLogoMenuStartsAndEndsThePositioningMode)
{
    TestFrame frame;
    ASSERT_TRUE(frame.create(nullptr));
    PlainControl control;
    control.createCtrl(&frame, "", 10, 10, 80, 20, 1);
    // The logo sits at the bottom-left corner with its tooltip.
    ASSERT_TRUE(frame.logo.isWindow());
    SSize client = frame.getClientSize();
    EXPECT_EQ(frame.logo.getWindowRect(false), SRect(0, client.height - 35, 70, 35));
    ASSERT_NE(frame.logo.getToolTip(), nullptr);
    EXPECT_EQ(std::string(frame.logo.getToolTip()->getText().getBuffer()),
              "Klicken Sie hier f\xFC" "r den Realtime-Layouter.\r\n\r\nDiese Anwendung wurde mit der \r\nMorvantik erstellt.");

    std::vector<std::vector<UINT>> shownIds;
    std::vector<std::string> shownTexts;
    std::vector<int> answers{SFrameWindow::LOGO_START_POSITIONING, SFrameWindow::LOGO_END_POSITIONING, 0};
    platform::setMenuChooser([&](const platform::MenuView& view) {
        std::vector<UINT> ids;
        for (const auto& item : view.items)
            ids.push_back(item.id);
        shownIds.push_back(ids);
        shownTexts.push_back(view.items.empty() ? "" : view.items[0].text);
        int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    // A left click on the logo opens the menu; "Positionierung" starts the mode...
    SendMessageA(frame.logo.getHandle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_TRUE(frame.isPositioning());
    EXPECT_EQ(control.positionerShown, 1);
    // ... and the same item, now with its other id, ends it.
    SendMessageA(frame.logo.getHandle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_FALSE(frame.isPositioning());
    EXPECT_EQ(control.positionerHidden, 1);
    EXPECT_EQ(control.writtenTo, "TestFrame");
    // Nothing chosen changes nothing.
    SendMessageA(frame.logo.getHandle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_FALSE(frame.isPositioning());
    platform::setMenuChooser({});

    ASSERT_EQ(shownIds.size(), 3u);
    EXPECT_EQ(shownIds[0], (std::vector<UINT>{80, 63, 119}));
    EXPECT_EQ(shownIds[1], (std::vector<UINT>{112, 63, 119}));
    EXPECT_EQ(shownTexts[0], "Positionierung");
    EXPECT_EQ(presenter.callCount(), 0u);   // the size had not changed: no question
}

TEST_F(SFrameWindowTest, TheLogoMenuInfoShowsTheBox)
{
    SFrameWindow frame;
    ASSERT_TRUE(frame.create(nullptr));
    platform::setMenuChooser([](const platform::MenuView&) { return SFrameWindow::LOGO_INFO; });
    frame.onLogoClick();
    platform::setMenuChooser({});
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().caption, "Info");
    EXPECT_EQ(presenter.lastCall().flags, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_FALSE(frame.isPositioning());
}

TEST_F(SFrameWindowTest, AFrameWithoutLogoHasNone)
{
    SFrameWindow frame;
    frame.showLogo = 0;
    ASSERT_TRUE(frame.create(nullptr));
    EXPECT_FALSE(frame.logo.isWindow());
}

// A saved place is fit for the screens of now: kept while its title bar lies on a work area
// with room to drag it by, else moved onto the primary one; never larger than its area, and
// moved into it when it had to be cut.
TEST(SFrameWindowFit, ASavedPlaceKeepsItsTitleBarOnAScreen)
{
    const RECT primary{0, 0, 1280, 1000};    // a panel takes the last 24 rows
    const RECT right{1280, 0, 3200, 1080};   // a second monitor to the right
    struct Case {
        const char* name;
        SRect saved;
        std::vector<RECT> areas;
        SRect fit;
    };
    const Case cases[] = {
        {"on the screen", SRect(100, 80, 840, 680), {primary}, SRect(100, 80, 840, 680)},
        {"far right and below", SRect(3000, 2000, 840, 680), {primary}, SRect(440, 320, 840, 680)},
        {"above and left", SRect(-2000, -900, 840, 680), {primary}, SRect(0, 0, 840, 680)},
        {"title bar under the panel", SRect(100, 990, 840, 680), {primary}, SRect(100, 320, 840, 680)},
        {"title bar just on it", SRect(100, 977, 840, 680), {primary}, SRect(100, 977, 840, 680)},
        {"grip left on the right edge", SRect(1180, 80, 840, 680), {primary}, SRect(1180, 80, 840, 680)},
        {"less than a grip", SRect(1190, 80, 840, 680), {primary}, SRect(440, 80, 840, 680)},
        {"larger than the screen", SRect(200, 100, 3000, 2500), {primary}, SRect(0, 0, 1280, 1000)},
        {"wider than the screen", SRect(200, 100, 1500, 600), {primary}, SRect(0, 100, 1280, 600)},
        {"off and larger", SRect(5000, 100, 3000, 2500), {primary}, SRect(0, 0, 1280, 1000)},
        {"on the second monitor", SRect(2000, 300, 840, 680), {primary, right}, SRect(2000, 300, 840, 680)},
        {"off both", SRect(4000, 300, 840, 680), {primary, right}, SRect(440, 300, 840, 680)},
        {"no monitor known", SRect(3000, 2000, 840, 680), {}, SRect(3000, 2000, 840, 680)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SFrameWindow::fitOnScreen(c.saved, c.areas, 23), c.fit)
            << c.name << ": " << SFrameWindow::fitOnScreen(c.saved, c.areas, 23).toText(",").c_str();
}

} // namespace
