// Dialogs: Enter presses the visible, enabled default button, Escape the button with id 2,
// Tab and Shift+Tab move the focus over the tab stops that can take it, the default-button
// and press broadcasts (0x4490, 0x4491) reach every button, OK and Cancel end the dialog
// (modally: its loop with the result; modeless: closed).
#include "GuiTestSupport.h"
#include "SDialog.h"

#include <functional>

namespace {

constexpr UINT WM_STEP = WM_USER + 7;

class TestDialog : public SDialog {
public:
    TestDialog()
    {
        rect = SRect(-1, -1, 300, 200);
        style = WS_POPUP | WS_VISIBLE;
    }
    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override
    {
        if (msg == WM_STEP && hwnd == handle && step)
            step();
        return SDialog::windowProc(hwnd, msg, wParam, lParam, handled, result);
    }
    int onOk() override
    {
        ++oks;
        return okAnswer;
    }
    int onCancel() override
    {
        ++cancels;
        return 1;
    }
    void make()
    {
        ASSERT_TRUE(create(nullptr));
        createOkButton("OK", 10, -30, 80, 20);
        createCancelButton("Abbrechen", 100, -30, 80, 20);
    }
    std::function<void()> step;
    int oks = 0;
    int cancels = 0;
    int okAnswer = 1;
};

class CountingButton : public SButton {
public:
    void onClicked() override { ++clicks; }
    int clicks = 0;
};

using SDialogTest = GuiTest;

LPARAM keyData(UINT scanCode)
{
    return static_cast<LPARAM>(1 | (scanCode << 16));
}

void key(HWND target, UINT virtualKey, UINT scanCode)
{
    SendMessageA(target, WM_KEYDOWN, virtualKey, keyData(scanCode));
}

TEST_F(SDialogTest, EnterPressesTheDefaultButtonEscapeTheCancelButton)
{
    TestDialog dialog;
    dialog.make();
    EXPECT_EQ(dialog.okButton.getId(), IDOK);
    EXPECT_EQ(dialog.cancelButton.getId(), IDCANCEL);
    EXPECT_TRUE(dialog.okButton.isDefault());
    EXPECT_FALSE(dialog.cancelButton.isDefault());

    // A command from OK with another notification code ends nothing.
    SendMessageA(dialog.handle, WM_COMMAND, MAKEWPARAM(IDOK, 5), reinterpret_cast<LPARAM>(dialog.okButton.handle));
    EXPECT_EQ(dialog.oks, 0);
    // onOk may keep the dialog open.
    dialog.okAnswer = 0;
    key(dialog.handle, VK_RETURN, 0x1C);
    EXPECT_EQ(dialog.oks, 1);
    EXPECT_TRUE(dialog.isWindow());

    // Enter in a focused button goes up to the dialog; the default button is pressed.
    dialog.okAnswer = 1;
    dialog.cancelButton.setFocus();
    key(dialog.cancelButton.handle, VK_RETURN, 0x1C);
    EXPECT_EQ(dialog.oks, 2);
    EXPECT_EQ(dialog.getModalResult(), IDOK);
    EXPECT_FALSE(dialog.isWindow());   // modeless: closed

    TestDialog other;
    other.make();
    key(other.handle, VK_ESCAPE, 0x01);
    EXPECT_EQ(other.cancels, 1);
    EXPECT_EQ(other.getModalResult(), IDCANCEL);
    EXPECT_FALSE(other.isWindow());
}

TEST_F(SDialogTest, TheBroadcastsMarkAndPressButtons)
{
    TestDialog dialog;
    dialog.make();
    CountingButton extra;
    extra.createCtrl(&dialog, "Mehr", 190, -30, 80, 20, 1);

    // 0x4490 to every child: only the named button is the default one.
    dialog.setDefaultButton(extra.getId());
    EXPECT_TRUE(extra.isDefault());
    EXPECT_FALSE(dialog.okButton.isDefault());
    extra.setDefault();   // the same through the button itself
    EXPECT_TRUE(extra.isDefault());

    // 0x4491 with 0 presses the default button; with an id, that button.
    dialog.pressButton(0);
    EXPECT_EQ(extra.clicks, 1);
    EXPECT_EQ(dialog.oks, 0);
    // A disabled default button is not pressed.
    extra.enable(false);
    key(dialog.handle, VK_RETURN, 0x1C);
    EXPECT_EQ(extra.clicks, 1);
    dialog.pressButton(extra.getId());
    EXPECT_EQ(extra.clicks, 1);
    // Escape presses id 2 whatever the default is.
    key(dialog.handle, VK_ESCAPE, 0x01);
    EXPECT_EQ(dialog.cancels, 1);
    EXPECT_EQ(dialog.getModalResult(), IDCANCEL);
}

TEST_F(SDialogTest, TabMovesOverTheStopsThatCanTakeTheFocus)
{
    TestDialog dialog;
    dialog.make();
    CountingButton hidden, disabled, last;
    hidden.createCtrl(&dialog, "versteckt", 10, 10, 80, 20, 1);
    disabled.createCtrl(&dialog, "gesperrt", 10, 40, 80, 20, 1);
    last.createCtrl(&dialog, "letzter", 10, 70, 80, 20, 1);
    hidden.hide();
    disabled.enable(false);
    // Children in order: OK, Cancel, hidden, disabled, last.
    dialog.okButton.setFocus();
    key(dialog.handle, VK_TAB, 0x0F);
    EXPECT_EQ(GetFocus(), dialog.cancelButton.handle);
    key(dialog.handle, VK_TAB, 0x0F);
    EXPECT_EQ(GetFocus(), last.handle);
    key(dialog.handle, VK_TAB, 0x0F);   // wraps around
    EXPECT_EQ(GetFocus(), dialog.okButton.handle);

    // Shift+Tab goes back, wrapping to the last stop.
    platform::hostKey(dialog.handle, 0xA0, 0x2A, 0, true);
    ASSERT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    key(dialog.handle, VK_TAB, 0x0F);
    EXPECT_EQ(GetFocus(), last.handle);
    key(dialog.handle, VK_TAB, 0x0F);
    EXPECT_EQ(GetFocus(), dialog.cancelButton.handle);
    platform::hostKey(dialog.handle, 0xA0, 0x2A, 0, false);
    platform::RunLoop::pumpPending();

    // Without any stop that can take it, the focus stays.
    TestDialog bare;
    ASSERT_TRUE(bare.create(nullptr));
    CountingButton noStop;
    noStop.style &= ~WS_TABSTOP;
    noStop.createCtrl(&bare, "x", 10, 10, 80, 20, 1);
    noStop.setFocus();
    key(bare.handle, VK_TAB, 0x0F);
    EXPECT_EQ(GetFocus(), noStop.handle);
}

TEST_F(SDialogTest, ModallyEscapeEndsTheLoopWithTwo)
{
    SWindow owner;
    owner.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    ASSERT_TRUE(owner.create(nullptr));
    TestDialog dialog;
    ASSERT_TRUE(dialog.create(&owner));
    dialog.createOkButton("OK", 10, -30, 80, 20);
    dialog.createCancelButton("Abbrechen", 100, -30, 80, 20);
    PostMessageA(dialog.handle, WM_KEYDOWN, VK_ESCAPE, keyData(0x01));
    EXPECT_EQ(dialog.showModal(), IDCANCEL);
    EXPECT_TRUE(IsWindowEnabled(owner.handle));
    EXPECT_FALSE(dialog.isWindow());

    // A dialog whose window is still there after endDialog (onClose refusing is the
    // frame's business): endDialog(1) inside the loop gives 1.
    TestDialog second;
    ASSERT_TRUE(second.create(&owner));
    second.step = [&] { second.endDialog(IDOK); };
    PostMessageA(second.handle, WM_STEP, 0, 0);
    EXPECT_EQ(second.showModal(), IDOK);
}

} // namespace
