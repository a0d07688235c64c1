// Toolbar, rebar and menu bar: buttons with blank texts and counter ids, a bitmap that
// fails, states and styles of unknown ids, check and group buttons, the tooltip text, the
// creation refusals, a band moving the parent's inset, and the menu bar's menus through
// the scripted chooser (one command, moving on to the next menu, no pointer left behind).
#include "GuiTestSupport.h"
#include "Menus.h"
#include "SToolbar.h"
#include "SWindow.h"
#include "ToolbarControls.h"

#include <string>
#include <vector>

namespace {

class Owner : public SWindow {
public:
    Owner()
    {
        style = WS_POPUP | WS_VISIBLE;
        rect = SRect(0, 0, 500, 300);
    }
    void onCommand(int id, HWND, int) override { commands.push_back(id); }
    std::vector<int> commands;
};

class SToolbarTest : public GuiTest {
protected:
    void SetUp() override { ASSERT_TRUE(owner.create(nullptr)); }
    ~SToolbarTest() override { platform::setMenuChooser({}); }
    Owner owner;
};

TEST_F(SToolbarTest, ButtonsStatesAndChecks)
{
    SToolbar bar;
    ASSERT_TRUE(bar.create(&owner));
    int first = app.nextControlId;
    EXPECT_EQ(bar.addButton("", "", 0, BTNS_BUTTON, 0), first);
    EXPECT_EQ(bar.addButton("Pr\xFC" "fen", "", 0, BTNS_CHECK, 0), first + 1);
    EXPECT_EQ(bar.addButton("A", "", 50, BTNS_CHECK | BTNS_GROUP, 0), 50);
    EXPECT_EQ(bar.addButton("B", "", 51, BTNS_CHECK | BTNS_GROUP, 0), 51);
    EXPECT_EQ(bar.addButton("Bild", folder.file("fehlt.bmp").c_str(), 0, BTNS_BUTTON, 0), -1);
    EXPECT_EQ(bar.getButtonCount(), 4);
    char text[16] = "";
    TBBUTTONINFOA info{sizeof info, TBIF_TEXT, 0, 0, 0, 0, 0, 0, text, sizeof text};
    bar.sendMessage(TB_GETBUTTONINFOA, static_cast<WPARAM>(first), reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(text, " ");
    EXPECT_EQ(bar.getButtonState(999), -1);
    EXPECT_EQ(bar.getButtonStyle(999), -1);

    int check = first + 1;
    struct Step {
        int id, mode, before, after;
    } steps[] = {
        {check, 1, TBSTATE_ENABLED, TBSTATE_ENABLED | TBSTATE_CHECKED},
        {check, 0, TBSTATE_ENABLED | TBSTATE_CHECKED, TBSTATE_ENABLED},
        {check, -1, TBSTATE_ENABLED, TBSTATE_ENABLED | TBSTATE_CHECKED},
        {check, -1, TBSTATE_ENABLED | TBSTATE_CHECKED, TBSTATE_ENABLED},   // twice: as it was
        {50, 1, TBSTATE_ENABLED, TBSTATE_ENABLED | TBSTATE_CHECKED},
        {50, 0, TBSTATE_ENABLED | TBSTATE_CHECKED, TBSTATE_ENABLED | TBSTATE_CHECKED},   // a group keeps it
    };
    for (const Step& s : steps) {
        owner.commands.clear();
        EXPECT_EQ(bar.setCheck(s.id, s.mode), s.before) << s.id << " " << s.mode;
        EXPECT_EQ(bar.getButtonState(s.id), s.after);
        EXPECT_EQ(owner.commands, std::vector<int>{s.id});
    }
    owner.commands.clear();
    EXPECT_EQ(bar.setCheck(first, 1), TBSTATE_ENABLED);   // not a check button: nothing sent
    EXPECT_EQ(bar.setCheck(999, 1), -1);
    EXPECT_TRUE(owner.commands.empty());

    // The tooltip: the button's own text, else the general one.
    bar.setToolTip(50, "Gruppe");
    SRect a = bar.getButtonRect(50);
    bar.onMouseMove(0, a.x + 2, a.y + 2);
    EXPECT_STREQ(bar.onToolTipText(), "Gruppe");
    bar.onMouseMove(0, bar.getButtonRect(first).x + 2, 2);
    EXPECT_STREQ(bar.onToolTipText(), "Toolbar-Schaltfl\xE4" "chen");
    EXPECT_EQ(bar.buttonAt(SPoint(a.x + 2, 2)), 50);
}

TEST_F(SToolbarTest, CreationRefusals)
{
    SToolbar bar;
    EXPECT_FALSE(bar.create(nullptr));
    ASSERT_EQ(presenter.calls().size(), 1u);
    EXPECT_NE(presenter.calls()[0].text.find("createToolbar(..) muss ein g"), std::string::npos);
    ASSERT_TRUE(bar.create(&owner));
    EXPECT_FALSE(bar.create(&owner));
    ASSERT_EQ(presenter.calls().size(), 2u);
    EXPECT_NE(presenter.calls()[1].text.find("Die Toolbar wurde bereits erzeugt."), std::string::npos);
    EXPECT_EQ(presenter.calls()[1].caption, "Fehler !");
}

TEST_F(SToolbarTest, ABandMovesTheParentsTopInset)
{
    SCoolbar rebar;
    rebar.createCtrl(&owner, "coolbar", 0, 0, 500, 40, 0);
    ASSERT_TRUE(rebar.isWindow());
    SToolbar bar;
    ASSERT_TRUE(bar.create(&owner));
    rebar.addBand(&bar, "");
    EXPECT_EQ(rebar.getBandCount(), 1);
    SRect r = rebar.getWindowRect(false);
    EXPECT_EQ(owner.insets.y, r.y + r.height);
    EXPECT_EQ(r.height, 26);   // the toolbar's 22 and the band's edges
    EXPECT_EQ(GetParent(bar.getHandle()), rebar.getHandle());
    rebar.deleteBand(0);
    EXPECT_EQ(rebar.getBandCount(), 0);
}

TEST_F(SToolbarTest, TheMenuBarOpensItsMenus)
{
    auto* bar = new SMenubar;
    ASSERT_TRUE(bar->create(&owner));
    SPopupMenu* file = bar->addMenu("Datei");
    int open = file->addItem("\xD6" "ffnen");
    SPopupMenu* edit = bar->addMenu("Bearbeiten");
    int copy = edit->addItem("Kopieren");
    int fileButton = app.nextControlId - 4;   // the ids: file button, open, edit button, copy
    int editButton = fileButton + 2;
    SRect editRect = bar->getButtonRect(editButton);
    SPoint editAt = bar->clientToScreen(SPoint(editRect.x + 3, editRect.y + 3));
    (void)editAt;

    // Choosing an item of the first menu: exactly one WM_COMMAND to the parent.
    platform::setMenuChooser([&](const platform::MenuView& view) { return static_cast<int>(view.items[0].id); });
    bar->trackMenu(fileButton);
    platform::RunLoop::pumpPending();
    EXPECT_EQ(owner.commands, std::vector<int>{open});
    EXPECT_EQ(SMenubar::trackingBar(), nullptr);

    // With the first menu open the mouse moves onto the second button: that menu opens.
    owner.commands.clear();
    std::vector<HMENU> opened;
    platform::setMenuChooser([&](const platform::MenuView& view) {
        opened.push_back(view.menu);
        if (view.menu == file->getHandle()) {
            platform::hostMouse(owner.getHandle(), WM_MOUSEMOVE, editRect.x + 3, editRect.y + 3, 0);
            return platform::keepMenuOpen;
        }
        return static_cast<int>(view.items[0].id);
    });
    bar->trackMenu(fileButton);
    platform::RunLoop::pumpPending();
    EXPECT_EQ(opened, (std::vector<HMENU>{file->getHandle(), edit->getHandle()}));
    EXPECT_EQ(owner.commands, std::vector<int>{copy});

    // A destroyed menu bar leaves no pointer behind.
    platform::setMenuChooser([&](const platform::MenuView&) {
        EXPECT_EQ(SMenubar::trackingBar(), bar);
        return 0;
    });
    bar->trackMenu(fileButton);
    delete bar;
    EXPECT_EQ(SMenubar::trackingBar(), nullptr);
}

// Before it paints, a toolbar asks its parent; the menu bar's answer (through the
// reflection) asks for each button, which is then announced with its id and state; a
// plain toolbar answers nothing and is asked no more.
class DrawOwner : public Owner {
public:
    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int handled, LRESULT result) override
    {
        LRESULT answer = Owner::windowProc(hwnd, msg, wParam, lParam, handled, result);
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (msg == WM_NOTIFY && header && header->code == NM_CUSTOMDRAW) {
            auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
            seen.push_back({draw->dwDrawStage, static_cast<int>(draw->dwItemSpec), draw->uItemState, answer});
        }
        return answer;
    }
    struct Seen {
        DWORD stage;
        int id;
        UINT state;
        LRESULT answer;
    };
    std::vector<Seen> seen;
};

void paintWithButtons(SToolbar& bar, DrawOwner& parent)
{
    ASSERT_TRUE(bar.create(&parent));
    bar.addButton("Neu", "", 40, BTNS_BUTTON, 0);
    bar.addSeparator();
    bar.addButton("Pr\xFC" "fen", "", 41, BTNS_CHECK, 0);
    bar.setCheck(41, 1);
    parent.seen.clear();
    InvalidateRect(bar.getHandle(), nullptr, TRUE);
    UpdateWindow(bar.getHandle());
}

TEST_F(SToolbarTest, CustomDrawIsAskedBeforeEachButton)
{
    DrawOwner parent;
    ASSERT_TRUE(parent.create(nullptr));
    SMenubar menus;
    paintWithButtons(menus, parent);
    ASSERT_EQ(parent.seen.size(), 3u);   // the separator is not announced
    EXPECT_EQ(parent.seen[0].stage, CDDS_PREPAINT);
    EXPECT_EQ(parent.seen[0].answer, CDRF_NOTIFYITEMDRAW);
    for (int i : {1, 2}) {
        EXPECT_EQ(parent.seen[i].stage, CDDS_ITEMPREPAINT);
        EXPECT_EQ(parent.seen[i].answer, CDRF_NEWFONT);
    }
    EXPECT_EQ(parent.seen[1].id, 40);
    EXPECT_EQ(parent.seen[2].id, 41);
    EXPECT_FALSE(parent.seen[1].state & CDIS_CHECKED);
    EXPECT_TRUE(parent.seen[2].state & CDIS_CHECKED);

    SToolbar plain;
    paintWithButtons(plain, parent);
    ASSERT_EQ(parent.seen.size(), 1u);
    EXPECT_EQ(parent.seen[0].stage, CDDS_PREPAINT);
    EXPECT_EQ(parent.seen[0].answer, 0);
}

} // namespace
