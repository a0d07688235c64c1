// Popup menus through the scripted chooser: item texts (number prefix kept, label and key
// names translated, one "+" between key names), ids from the control-id counter,
// submenus, trackTexts with a separator, the WM_COMMAND of track, and nothing chosen.
#include "GuiTestSupport.h"
#include "Menus.h"
#include "SLanguage.h"
#include "SPopupMenu.h"
#include "SWindow.h"

#include <string>
#include <vector>

namespace {

class CommandWindow : public SWindow {
public:
    CommandWindow() { style = WS_POPUP; }
    void onCommand(int id, HWND, int) override { commands.push_back(id); }
    std::vector<int> commands;
};

class SPopupMenuTest : public GuiTest {
protected:
    SPopupMenuTest()
    {
        language.language = "de";
        EXPECT_TRUE(owner.create(nullptr));
    }
    ~SPopupMenuTest() override { platform::setMenuChooser({}); }
    // The chooser answers with the given id and keeps what the menu showed.
    void choose(int id)
    {
        platform::setMenuChooser([this, id](const platform::MenuView& view) {
            shown = view;
            return id;
        });
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& item : shown.items)
            out.push_back(item.separator ? "-" : item.text);
        return out;
    }
    SLanguage language;
    CommandWindow owner;
    platform::MenuView shown;
};

TEST_F(SPopupMenuTest, ItemTextsAndIds)
{
    SPopupMenu menu;
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"~~open~~\xD6" "ffnen~~Open", "\xD6" "ffnen"},
        {"1. ~~last~~Letzte~~Last", "1. Letzte"},   // the number stays in front, untranslated
        {"Speichern\t~~ctrl~~Strg~~Ctrl+S", "Speichern\tStrg+S"},
        {"Beenden\t~~alt~~Alt~~Alt ~~f4~~F4", "Beenden\tAlt+F4"},
        {"Alles\t~~ctrl~~Strg~~Ctrl + ~~shift~~Umschalt~~Shift+A", "Alles\tStrg+Umschalt+A"},
        {"3. ~~open~~\xD6" "ffnen~~Open\t~~ctrl~~Strg~~Ctrl+O", "3. \xD6" "ffnen\tStrg+O"},
        {"2. Plain\tF5", "2. Plain\tF5"},
    };
    int first = app.nextControlId;
    for (const Case& c : cases)
        menu.addItem(c.text);
    menu.addItem("fixed", 77);
    EXPECT_EQ(menu.getItemCount(), 8);
    choose(0);
    EXPECT_EQ(menu.track(owner.getHandle(), SPoint(10, 10)), 0u);
    ASSERT_EQ(shown.items.size(), 8u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(shown.items[i].text, cases[i].shown);
        EXPECT_EQ(shown.items[i].id, static_cast<UINT>(first + static_cast<int>(i)));   // from the counter
    }
    EXPECT_EQ(shown.items[7].id, 77u);
    EXPECT_TRUE(owner.commands.empty());   // nothing chosen, nothing sent
    EXPECT_EQ(shown.owner, owner.getHandle());
    EXPECT_EQ(shown.at.x, 10);
}

TEST_F(SPopupMenuTest, SubMenusTakeTheBackgroundAndGoWithTheirMenu)
{
    auto* menu = new SPopupMenu;
    menu->backgroundColor = 0x123456;
    SPopupMenu sub;
    sub.addItem("inner", 5);
    int id = menu->addSubMenu("~~more~~Mehr~~More", &sub);
    EXPECT_EQ(sub.subMenu, 1);
    EXPECT_EQ(sub.backgroundColor, 0x123456u);
    auto items = platform::menuItems(menu->getHandle());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Mehr");
    EXPECT_EQ(items[0].subMenu, sub.getHandle());
    EXPECT_EQ(items[0].id, static_cast<UINT>(id));
    // The chooser may pick an item of the submenu.
    choose(5);
    EXPECT_EQ(menu->track(owner.getHandle(), SPoint(0, 0)), 5u);
    delete menu;
    EXPECT_FALSE(IsMenu(sub.getHandle()));
}

TEST_F(SPopupMenuTest, TrackTextsReturnsTheChosenPiece)
{
    SPopupMenu menu;
    choose(3);
    EXPECT_EQ(menu.trackTexts(owner.getHandle(), SPoint(0, 0), "A,,B", ","), "B");
    EXPECT_EQ(texts(), (std::vector<std::string>{"A", "-", "B"}));
    EXPECT_EQ(shown.items[0].id, 1u);
    EXPECT_EQ(shown.items[2].id, 3u);
    EXPECT_TRUE(owner.commands.empty());   // trackTexts sends no command
    SPopupMenu none;
    choose(0);
    EXPECT_EQ(none.trackTexts(owner.getHandle(), SPoint(0, 0), "A,B", ","), "");
}

TEST_F(SPopupMenuTest, TrackSendsOneCommandAndReturnsIt)
{
    SPopupMenu menu;
    int a = menu.addItem("A");
    menu.addItem("B");
    choose(a);
    EXPECT_EQ(menu.track(owner.getHandle(), SPoint(0, 0)), static_cast<UINT>(a));
    platform::RunLoop::pumpPending();
    EXPECT_EQ(owner.commands, std::vector<int>{a});
    // Closed from outside (EndMenu) while open: nothing chosen.
    platform::setMenuChooser([](const platform::MenuView&) {
        EndMenu();
        return platform::keepMenuOpen;
    });
    EXPECT_EQ(menu.track(owner.getHandle(), SPoint(0, 0)), 0u);
    EXPECT_FALSE(platform::menuTracking());
    // Without a chooser and without a display nobody chooses.
    platform::setMenuChooser({});
    EXPECT_EQ(menu.track(owner.getHandle(), SPoint(0, 0)), 0u);
    EXPECT_EQ(owner.commands.size(), 1u);
}

} // namespace
