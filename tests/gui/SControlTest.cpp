// The controls base: ids from the application's counter, create refused, negative values
// measured from the parent's far edges, the controlpos.ini keys and their places (moved
// into the parent), the application's scale factor, and reflection only by windows that
// are not controls themselves.
#include "GuiTestSupport.h"
#include "SButton.h"
#include "SFrameWindow.h"

#include <string>

namespace {

// The class name returned here is the section under which the tests store positions for this
// frame's controls. The 400 x 300 size is the base for every expected far-edge value.
class TestDialogFrame : public SFrameWindow {
public:
    TestDialogFrame() { rect = SRect(0, 0, 400, 300); }
    const char* getClassName() const override { return "TestDialogFrame"; }
};

// Counts the notifications handed back to the control, whether they came as WM_COMMAND or as
// WM_NOTIFY.
class NotifiedControl : public SControlPositioned {
public:
    int onReflectedNotify(int code, NMHDR*) override
    {
        ++reflected;
        return 0;
    }
    int reflected = 0;
};

using SControlTest = GuiTest;

TEST_F(SControlTest, IdsAndTheRefusedCreate)
{
    SButton first, second;
    // Ids are given out at construction, before any window exists. The fixture builds a new
    // application for each test, so counting starts at 3000 again.
    EXPECT_EQ(first.getId(), 3000);
    EXPECT_EQ(second.getId(), 3001);
    EXPECT_EQ(first.style, static_cast<DWORD>(0x50010000 | BS_OWNERDRAW));
    EXPECT_EQ(first.className, "BUTTON");
    SWindow parent;
    ASSERT_TRUE(parent.create(nullptr));
    // The refusal returns 0, leaves the handle null and shows exactly one box, even though the
    // parent is a valid window.
    EXPECT_EQ(first.create(&parent), 0);
    EXPECT_FALSE(first.handle);
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().text, "SControl::create(): Controls k\xC3\xB6nnen nicht mittels create(...) erzeugt "
                                         "werden, verwenden Sie statt dessen createCtrl(...).");
    EXPECT_EQ(presenter.lastCall().flags, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(SControlTest, NegativeValuesCountFromTheFarEdges)
{
    TestDialogFrame frame;
    ASSERT_TRUE(frame.create(nullptr));
    SButton kept, filled;
    // A y of -30 resolves to 300 - 30 = 270. KEEP leaves the button's own 80 x 20 size, and the
    // return value is the control's id.
    EXPECT_EQ(kept.createCtrl(&frame, "", 5, -30, SControlPositioned::KEEP, SControlPositioned::KEEP, 1), kept.getId());
    EXPECT_EQ(kept.getWindowRect(false), SRect(5, 270, 80, 20));
    // A negative size sets the distance to the far edge: width 400 - 10 - 10 = 380 and height 300
    // - 10 - 10 = 280. The design rectangle still holds the unresolved -10 values afterwards.
    filled.createCtrl(&frame, "", 10, 10, -10, -10, 1);
    EXPECT_EQ(filled.getWindowRect(false), SRect(10, 10, 380, 280));
    EXPECT_EQ(filled.getDesignRect(), SRect(10, 10, -10, -10));
    EXPECT_TRUE(filled.getStyle() & WS_VISIBLE);
}

TEST_F(SControlTest, ControlPosIniPlacesTheControl)
{
    SFileIni& positions = resources.getControlPositions();
    ASSERT_TRUE(positions.isOpen());
    // By the design rectangle, by the resolved one, and one lying partly outside.
    positions.setValue("TestDialogFrame", "SButton,10,-30,80,20", "200,100,90,25");
    // This key holds the resolved y, 300 - 50 = 250, while the key above holds the design value
    // -30; either form is found.
    positions.setValue("TestDialogFrame", "SButton,20,250,80,20", "30,40");
    positions.setValue("TestDialogFrame", "SButton,0,0,80,20", "350,280,500,30");
    TestDialogFrame frame;
    ASSERT_TRUE(frame.create(nullptr));
    SButton byDesign, byPlace, outside, none;
    byDesign.createCtrl(&frame, "", 10, -30, 80, 20, 1);
    EXPECT_EQ(byDesign.getWindowRect(false), SRect(200, 100, 90, 25));
    byPlace.createCtrl(&frame, "", 20, -50, 80, 20, 1);   // resolved to 20,250
    // The entry gives only a position, so width and height become 0 instead of staying 80 x 20.
    EXPECT_EQ(byPlace.getWindowRect(false), SRect(30, 40, 0, 0));
    outside.createCtrl(&frame, "", 0, 0, 80, 20, 1);
    // The width of 500 is cut to the parent's 400, which forces x to 0; y moves up from 280 to 300
    // - 30 = 270 so that the height of 30 fits.
    EXPECT_EQ(outside.getWindowRect(false), SRect(0, 270, 400, 30));
    none.createCtrl(&frame, "", 1, 2, 80, 20, 1);
    EXPECT_EQ(none.getWindowRect(false), SRect(1, 2, 80, 20));
}

TEST_F(SControlTest, TheScaleFactorScalesTheRectangleAndTheKey)
{
    // The factor must be set before createCtrl, which applies it to the design rectangle: 10, 10,
    // 80, 20 becomes 15, 15, 120, 30.
    app.setScaleFactor(1.5);
    TestDialogFrame frame;
    ASSERT_TRUE(frame.create(nullptr));
    SButton button;
    button.createCtrl(&frame, "", 10, 10, 80, 20, 1);
    EXPECT_EQ(button.getWindowRect(false), SRect(15, 15, 120, 30));
    // The key is written with the scaled numbers, but the entry's own values are used as they
    // stand, without scaling.
    resources.getControlPositions().setValue("TestDialogFrame", "SButton,15,15,120,30", "1,1,10,10");
    SButton twin;   // the same class and design rectangle share one entry
    twin.createCtrl(&frame, "", 10, 10, 80, 20, 1);
    EXPECT_EQ(twin.getWindowRect(false), SRect(1, 1, 10, 10));
}

TEST_F(SControlTest, OnlyWindowsThatAreNoControlsReflect)
{
    SWindow top;
    ASSERT_TRUE(top.create(nullptr));
    NotifiedControl container, inner;
    // The container is both a child of a plain window and the parent of another control, so one
    // object shows both sides of the rule.
    container.createCtrl(&top, "", 0, 0, 200, 100, 1);
    inner.createCtrl(&container, "", 5, 5, 50, 20, 1);
    LPARAM innerHandle = reinterpret_cast<LPARAM>(inner.handle);
    // SendMessageA returns only after the window has handled the message, so the counters can be
    // checked at once without pumping.
    SendMessageA(container.handle, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(inner.getId()), 0), innerHandle);
    EXPECT_EQ(inner.reflected, 0);
    LPARAM containerHandle = reinterpret_cast<LPARAM>(container.handle);
    SendMessageA(top.handle, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(container.getId()), 0), containerHandle);
    EXPECT_EQ(container.reflected, 1);
    NMHDR header{container.handle, static_cast<UINT_PTR>(container.getId()), NM_CLICK};
    SendMessageA(top.handle, WM_NOTIFY, container.getId(), reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(container.reflected, 2);
}

} // namespace
