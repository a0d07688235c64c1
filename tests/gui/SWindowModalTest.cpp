// Showing a window modally: the owner is disabled (or hidden) while the loop runs and
// comes back afterwards, the modal flags are clean again, the loop ends by the window's
// own code, a refused close or WM_QUIT (which the outer loop gets again), keys an
// accelerator window took are not dispatched, and a window that cannot run is refused.
#include "GuiTestSupport.h"
#include "SWindow.h"

#include <functional>

namespace {

// Posted before showModal() is called, so it waits in the queue until the modal loop fetches it;
// that is how a test gets code to run inside the loop.
constexpr UINT WM_STEP = WM_USER + 5;

// A window whose modal run is scripted: step runs inside the loop, closeAnswer decides whether a
// close is accepted, and the counters show which handlers were reached.
class ModalWindow : public SWindow {
public:
    ModalWindow()
    {
        // No WS_VISIBLE here, so it is showModal() that has to bring the window up.
        style = WS_POPUP;
        rect = SRect(-1, -1, 200, 100);
    }
    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override
    {
        if (msg == WM_STEP && hwnd == handle && step)
            step();
        return SWindow::windowProc(hwnd, msg, wParam, lParam, handled, result);
    }
    int onClose() override
    {
        ++closes;
        return closeAnswer;
    }
    int onKeyDown(int, int, UINT, bool) override
    {
        ++keys;
        return 1;
    }
    // Takes key presses only. The 0 for other messages lets WM_STEP be dispatched; without it the
    // step that ends the loop would not run.
    int handleAccelerator(HWND, UINT msg, WPARAM, LPARAM) override
    {
        if (msg != WM_KEYDOWN)
            return 0;
        ++accelerated;
        return 1;
    }
    // Ends the loop the way a dialog does.
    void finish(int result)
    {
        modalResult = result;
        // Clears the running bit alone. The shown and owner-disabled bits stay set for
        // showModal(), after which the tests expect a state of 0.
        modalState &= ~MODAL_RUNNING;
    }

    std::function<void()> step;
    int closes = 0;
    int closeAnswer = 1;
    int keys = 0;
    int accelerated = 0;
};

class SWindowModalTest : public GuiTest {
protected:
    void SetUp() override
    {
        owner.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        ASSERT_TRUE(owner.create(nullptr));
    }
    SWindow owner;
};

TEST_F(SWindowModalTest, TheOwnerIsDisabledWhileTheLoopRuns)
{
    ModalWindow modal;
    ASSERT_TRUE(modal.create(&owner));
    // Each starts as the opposite of what is expected, so a step that never ran fails the test.
    bool ownerEnabledInside = true, shownInside = false;
    int stateInside = 0;
    modal.step = [&] {
        ownerEnabledInside = IsWindowEnabled(owner.handle) != FALSE;
        shownInside = modal.isVisible();
        stateInside = modal.getModalState();
        modal.finish(7);
    };
    PostMessageA(modal.handle, WM_STEP, 0, 0);
    EXPECT_EQ(modal.showModal(), 7);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(shownInside);
    EXPECT_EQ(stateInside, SWindow::MODAL_RUNNING | SWindow::MODAL_SHOWN | SWindow::MODAL_OWNER_DISABLED);
    EXPECT_TRUE(IsWindowEnabled(owner.handle));
    EXPECT_EQ(GetActiveWindow(), owner.handle);
    EXPECT_EQ(modal.getModalState(), 0);
    // finish() doesn't close anything itself; this one onClose() call comes from the end of
    // showModal(), and its answer of 1 lets the window go.
    EXPECT_EQ(modal.closes, 1);
    EXPECT_FALSE(modal.isWindow());

    // The window is gone now: a second run is refused at once.
    EXPECT_EQ(modal.showModal(), 0);
    EXPECT_NE(presenter.lastCall().text.find("nicht mehr existiert"), std::string::npos);
}

TEST_F(SWindowModalTest, HideOwnerHidesItUntilTheEnd)
{
    ModalWindow modal;
    ASSERT_TRUE(modal.create(&owner));
    bool ownerVisibleInside = true;
    modal.step = [&] {
        ownerVisibleInside = owner.isVisible();
        modal.finish(1);
    };
    PostMessageA(modal.handle, WM_STEP, 0, 0);
    EXPECT_EQ(modal.showModal(true), 1);
    EXPECT_FALSE(ownerVisibleInside);
    EXPECT_TRUE(owner.isVisible());
    EXPECT_TRUE(IsWindowEnabled(owner.handle));
    EXPECT_EQ(modal.getModalState(), 0);
}

TEST_F(SWindowModalTest, ARefusedCloseEndsTheLoopAndTheWindowStays)
{
    ModalWindow modal;
    modal.closeAnswer = 0;
    ASSERT_TRUE(modal.create(&owner));
    PostMessageA(modal.handle, WM_CLOSE, 0, 0);
    // finish() is not called in this run, so the result is 0.
    EXPECT_EQ(modal.showModal(), 0);
    EXPECT_TRUE(modal.isWindow());
    EXPECT_FALSE(modal.isVisible());
    EXPECT_TRUE(IsWindowEnabled(owner.handle));
    // It can run again.
    modal.step = [&] { modal.finish(3); };
    // closeAnswer is still 0, but this time finish() ends the loop and supplies the 3.
    PostMessageA(modal.handle, WM_STEP, 0, 0);
    EXPECT_EQ(modal.showModal(), 3);
}

TEST_F(SWindowModalTest, QuitEndsTheLoopAndReachesTheOuterLoop)
{
    ModalWindow modal;
    ASSERT_TRUE(modal.create(&owner));
    // No finish() here: the running bit stays set and only WM_QUIT can end the loop.
    modal.step = [] { PostQuitMessage(9); };
    PostMessageA(modal.handle, WM_STEP, 0, 0);
    modal.showModal();
    EXPECT_TRUE(IsWindowEnabled(owner.handle));
    MSG msg{};
    // The predicate turns false once WM_QUIT is taken out of the queue, which stops the pumping
    // before the 2000 ms are up; msg then still holds the exit code in wParam.
    ASSERT_TRUE(platform::RunLoop::pumpWhile(
        [&] { return !(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT); }, 5, 2000));
    EXPECT_EQ(msg.wParam, 9u);
}

TEST_F(SWindowModalTest, AKeyTheAcceleratorTookIsNotDispatched)
{
    ModalWindow modal;
    ASSERT_TRUE(modal.create(&owner));
    app.regAccelerator(modal.handle);
    modal.step = [&] { modal.finish(1); };
    // Repeat count 1 in the low word and scan code 0x1E from bit 16 give 0x1E0001. Posted ahead of
    // WM_STEP, the key has passed through the loop before the step ends it.
    PostMessageA(modal.handle, WM_KEYDOWN, 'A', 1 | (0x1E << 16));
    PostMessageA(modal.handle, WM_STEP, 0, 0);
    modal.showModal();
    EXPECT_EQ(modal.accelerated, 1);
    EXPECT_EQ(modal.keys, 0);
}

TEST_F(SWindowModalTest, AWindowThatCannotRunIsRefused)
{
    ModalWindow neverMade;
    EXPECT_EQ(neverMade.showModal(), 0);
    EXPECT_EQ(presenter.lastCall().text, "SWindow::showModal() konnte nicht durchgef\xC3\xBChrt werden, da das Fenster noch "
                                         "nicht mittels 'create()' erzeugt wurde.");
    // This one is created, but without a parent, so it gets past the first check and is refused by
    // the second.
    ModalWindow orphan;
    ASSERT_TRUE(orphan.create(nullptr));
    EXPECT_EQ(orphan.showModal(), 0);
    EXPECT_EQ(presenter.lastCall().text,
              "SWindow::showModal() konnte nicht durchgef\xC3\xBChrt werden, kein Parent-Window existiert.");
    EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
}

} // namespace
