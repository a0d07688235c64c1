// Page operations of the browser control on the headless page host: switchable elements,
// element content, script, form values and entry lists.
#include "HeadlessPageHost.h"
#include "SHtmlInputElement.h"
#include "SHtmlStyleSheetRulesCollection.h"
#include "SIEControl.h"

#include <gtest/gtest.h>

namespace {

// A control without any window: the headless host is handed in directly, so the page operations
// can be tested without the OLE creation path. The two insert hooks record what they see.
class TestControl : public SIEControl {
public:
    TestControl()
    {
        auto made = std::make_unique<HeadlessPageHost>();
        // The plain pointer is taken before the move, because made is empty afterwards. The
        // control owns the host, and the pointer is good as long as the control keeps it.
        host = made.get();
        setPageHost(std::move(made));
    }
    void onBeforeInsertHtml(SString& html) override
    {
        // The copy is taken before the hook adds its own element, so before and after show the
        // text on either side of the change.
        before = html;
        html += "<i id='hooked'></i>";
    }
    void onAfterInsertHtml(const SString& html) override { after = html; }

    using SIEControl::getStyleSheet;

    HeadlessPageHost* host;
    SString before, after;
};

class ControlPage : public ::testing::Test {
protected:
    void show(const SString& html)
    {
        SHtmlDocument2& doc = control.getDocument();
        doc.clear();
        doc.write(html);
        doc.close();
        // Writing into the document directly does not set up the rules, so it is done here. The
        // full text is passed because a group's specification stands in front of the html tag.
        control.initSwitchableHtml(html);
    }
    // Display value of the rule of a switchable class.
    SString ruleValue(const char* className, const char* property = "display")
    {
        // Rules are looked up by selector, so the class name needs its leading dot.
        SHtmlRuleStyle style = control.getRuleStyle("switchableStyles", SString(".") + className);
        EXPECT_TRUE(style.isValid()) << className;
        SVariant value;
        style.getAttribute(property, 1, value);
        return value.toString();
    }
    long ruleCount()
    {
        SHtmlStyleSheet sheet = control.getStyleSheet("switchableStyles");
        SHtmlStyleSheetRulesCollection rules;
        sheet.get_rules(rules.getInterfaceAddress());
        // Starts at -1, so a call that leaves the variable untouched is not mistaken for an empty
        // sheet.
        long count = -1;
        rules.get_length(&count);
        return count;
    }

    TestControl control;
};

// Carries no specification itself. Tests put one in front when they need other values than the
// default ones.
const char* const kTabs = "<html><body><div class='switchable_tab_1'>1</div><div class='switchable_tab_2'>2</div>"
                          "<div class='switchable_tab_3'>3</div></body></html>";

TEST_F(ControlPage, SwitchableGroupWithoutSpecificationShowsTheFirst)
{
    show(kTabs);
    // Without a specification the property is display, with an empty value for the shown element
    // and "none" for the others.
    EXPECT_EQ(ruleValue("switchable_tab_1"), "");
    EXPECT_EQ(ruleValue("switchable_tab_2"), "none");
    EXPECT_EQ(ruleValue("switchable_tab_3"), "none");
    EXPECT_EQ(ruleCount(), 3);
    control.initSwitchableHtml(kTabs);
    EXPECT_EQ(ruleCount(), 3) << "an element that has a rule gets no second one";
}

TEST_F(ControlPage, SpecificationChoosesPropertyValuesAndDefault)
{
    // The fields are group, property, shown value, hidden value and the number shown first. Here
    // the 2 makes the second tab "block" and the other two "none".
    show(SString("<!!qox_switchableStyle=tab|display|block|none|2>") + kTabs);
    EXPECT_EQ(ruleValue("switchable_tab_1"), "none");
    EXPECT_EQ(ruleValue("switchable_tab_2"), "block");
    EXPECT_EQ(ruleValue("switchable_tab_3"), "none");
}

TEST_F(ControlPage, ShowingANumberOrTheNextOne)
{
    // Showing -1 moves on to the element after the current one and wraps at the end: from 3 it
    // goes to 1, from 1 to 2.
    struct Case {
        const char* groupStyle;   // the group's style entry, "" for none
        int first;          // shown first with showSwitchableElem
        const char* shownAfterNext[3];
    } cases[] = {
        {"", 3, {"", "none", "none"}},                                     // after 3 comes 1 again
        {"", 1, {"none", "", "none"}},
        // The current one is found by the group's own property and shown value.
        {"<!!qox_switchableStyle=tab|display|block|none|1>", 2, {"none", "none", "block"}},
        {"<!!qox_switchableStyle=tab|display|block|none|1>", 3, {"block", "none", "none"}},
    };
    for (const Case& c : cases) {
        // A new control for each case, so neither rules nor the current element carry over from
        // the case before.
        TestControl fresh;
        SHtmlDocument2& doc = fresh.getDocument();
        SString page = SString(c.groupStyle) + kTabs;
        doc.write(page);
        doc.close();
        fresh.initSwitchableHtml(page);
        EXPECT_EQ(fresh.showSwitchableElem("tab", c.first), 1);
        // The current element is not passed in; it has to be recognised from the rules that the
        // line above has set.
        EXPECT_EQ(fresh.showSwitchableElem("tab", -1), 1);
        for (int i = 0; i < 3; i++) {
            SString name;
            // Class numbers start at 1 while the expected values are indexed from 0.
            name.format(".switchable_tab_%d", i + 1);
            SHtmlRuleStyle style = fresh.getRuleStyle("switchableStyles", name);
            SString display;
            style.get_display(display);
            EXPECT_EQ(display, c.shownAfterNext[i]) << c.groupStyle << " first " << c.first << " tab " << i + 1;
        }
    }
}

TEST_F(ControlPage, NumbersAndColoursAreSetAsIntegers)
{
    // The property has its script name, backgroundColor, and the colours must read back in the
    // same #rrggbb form in which the specification gives them.
    show("<!!qox_switchableStyle=hl|backgroundColor|#ff0000|#00ff00|1><html><body>"
         "<p class='switchable_hl_1'></p><p class='switchable_hl_2'></p></body></html>");
    EXPECT_EQ(ruleValue("switchable_hl_1", "backgroundColor"), "#ff0000");
    EXPECT_EQ(ruleValue("switchable_hl_2", "backgroundColor"), "#00ff00");
}

TEST_F(ControlPage, OnlyWholeClassNamesAreSwitchable)
{
    // The first name has letters in front and the second has one after the number, so neither
    // counts. The third is a whole name in a list of two, which leaves exactly one rule.
    show("<html><body><div class='noswitchable_tab_7'></div><div class='switchable_tab_8b'></div>"
         "<div class='big switchable_tab_9'></div></body></html>");
    EXPECT_EQ(ruleCount(), 1);
    EXPECT_FALSE(control.getRuleStyle("switchableStyles", ".switchable_tab_7").isValid());
    EXPECT_TRUE(control.getRuleStyle("switchableStyles", ".switchable_tab_9").isValid());
}

TEST_F(ControlPage, UpdateAndInsertRunTheSwitchableSetUp)
{
    show("<html><body><div id='box'></div></body></html>");
    // The missing element is tried first, while no rule sheet exists yet, so the next check can
    // tell that the failed call made none.
    EXPECT_EQ(control.updateElement("missing", "<div class='switchable_x_1'></div>"), 0);
    EXPECT_FALSE(control.getStyleSheet("switchableStyles").isValid()) << "a missing element touches no rule";

    EXPECT_EQ(control.updateElement("box", "<div class='switchable_x_1'></div>"), 1);
    EXPECT_EQ(ruleValue("switchable_x_1"), "");
    EXPECT_EQ(control.insertHtml("box", "<div class='switchable_x_2'></div>", "BeforeEnd"), 1);
    // The element inserted later joins the existing group as number 2 and is hidden, because
    // number 1 is already the shown one.
    EXPECT_EQ(ruleValue("switchable_x_2"), "none");
    EXPECT_EQ(control.before, "<div class='switchable_x_2'></div>");
    // The text after insertion contains the hook's addition, so the hook's parameter is the very
    // string that gets inserted.
    EXPECT_EQ(control.after, "<div class='switchable_x_2'></div><i id='hooked'></i>");
    EXPECT_TRUE(control.getElement("hooked").isValid()) << "the hook's change is what gets inserted";
    EXPECT_EQ(control.insertHtml("missing", "x", "BeforeEnd"), 0);
}

TEST_F(ControlPage, ScriptsGoToThePageWindow)
{
    show("<html><body></body></html>");
    // The host keeps the scripts it was given, so the test can check that exactly one arrived,
    // with its text unchanged.
    control.sendJS("tabSelect('mytab','ausgabe');");
    ASSERT_EQ(control.host->getScripts().size(), 1u);
    EXPECT_EQ(control.host->getScripts()[0], "tabSelect('mytab','ausgabe');");
}

TEST_F(ControlPage, ElementsByTagUnderTheBodyOrAnElement)
{
    show("<html><body><input id='a'><div id='d'><input id='b'><select id='s'></select></div></body></html>");
    long count = 0;
    // An empty id means the whole body. The upper-case name finds the lower-case tags of the page.
    control.getElementsByTagName("INPUT", "").get_length(&count);
    EXPECT_EQ(count, 2);
    control.getElementsByTagName("INPUT", "d").get_length(&count);
    EXPECT_EQ(count, 1);
    // An unknown id gives an invalid collection and does not fall back to the body.
    EXPECT_FALSE(control.getElementsByTagName("INPUT", "none").isValid());
}

TEST_F(ControlPage, ValuesOfFormFields)
{
    // The two radio buttons share one id on purpose: the group is read and set as a single field.
    show("<html><body><input id='t' value='text'>"
         "<input id='c' type='checkbox' checked><input id='v' type='checkbox' value='yes' noValue='no'>"
         "<input id='r' type='radio' name='g' value='1'><input id='r' type='radio' name='g' value='2' checked>"
         "<select id='s'><option value='a'>A</option><option value='b' selected>B</option></select>"
         "<textarea id='x'>area</textarea><p id='p'></p></body></html>");
    // A ticked checkbox without a value gives "1", and an unticked one gives its noValue text,
    // here "no". The radio group answers with the value of its checked button, and an element that
    // holds no value gives an empty string.
    struct Case {
        const char* id;
        const char* value;
    } reads[] = {{"t", "text"}, {"c", "1"}, {"v", "no"}, {"r", "2"}, {"s", "b"}, {"x", "area"}, {"p", ""}};
    for (const Case& c : reads)
        EXPECT_EQ(control.getValue(c.id, 0), c.value) << c.id;
    // Starts as true, so the check proves that the call itself reports the missing element.
    bool found = true;
    control.getValue("none", 0, &found);
    EXPECT_FALSE(found);

    control.setValue("v", "yes");
    // "0" unticks the box. It then reads back as empty and not as "0", because this box has no
    // noValue attribute.
    control.setValue("c", "0");
    // Moves the check mark from the button with value 2 to the one with value 1.
    control.setValue("r", "1");
    control.setValue("s", "a");
    control.setValue("t", "neu");
    struct Case after[] = {{"v", "yes"}, {"c", ""}, {"r", "1"}, {"s", "a"}, {"t", "neu"}};
    for (const Case& c : after)
        EXPECT_EQ(control.getValue(c.id, 0), c.value) << c.id;
}

TEST_F(ControlPage, ClassesAndVisibility)
{
    show("<html><body><div id='d' class='redish'></div></body></html>");
    // "redish" contains "red" but is another class, so the name must still be added. The second
    // call finds the whole name and adds nothing.
    control.addClass("d", "red");
    EXPECT_EQ(control.getClassName("d"), "redish red");
    control.addClass("d", "red");
    EXPECT_EQ(control.getClassName("d"), "redish red");
    control.removeClass("d", "red");
    EXPECT_EQ(control.getClassName("d"), "redish") << "only whole class names are removed";
    EXPECT_EQ(control.isVisible("d"), 1);
    control.hideElement("d");
    EXPECT_EQ(control.isVisible("d"), 0);
    control.showElement("d");
    EXPECT_EQ(control.isVisible("d"), 1);
    // A missing element answers 0, the same as a hidden one.
    EXPECT_EQ(control.isVisible("missing"), 0);
}

TEST_F(ControlPage, EntryListsFromATemplate)
{
    // Double braces mark the places that addEntry fills. The form with dashes is stored in the
    // template as [[x]].
    show("<html><body><ul id='list' styleClassSelected='on' styleClassUnSelected='off' noMultiselect='1'>"
         "<li class='off'><input type='checkbox' value='{{v}}'>{{t}} [-[-x-]-]</li></ul></body></html>");
    // Must come before addEntry: it turns the list's sample item into the template kept in the
    // entryTemplate attribute.
    EXPECT_EQ(control.initEntryTemplate("list"), 1);
    EXPECT_EQ(control.getElementAttribute("list", 0, "entryTemplate").find("[[x]]") >= 0, true);
    for (const char* v : {"a", "b"}) {
        SMapStringToString values;
        values.set("v", v);
        values.set("t", SString("Text ") + v);
        EXPECT_EQ(control.addEntry("list", values), 1);
    }
    // Entries are addressed by the value of their checkbox, which the template filled from v.
    EXPECT_EQ(control.selectEntry("list", "a", true), 1);
    // With noMultiselect set, selecting b takes the selection away from a.
    EXPECT_EQ(control.selectEntry("list", "b", true), 1);
    EXPECT_EQ(control.getCheckedValues("list"), "b") << "a list without multiselect keeps one";
    EXPECT_EQ(control.isEntryChecked("list", "b"), 1);
    EXPECT_EQ(control.isEntryChecked("list", "a"), 0);
    EXPECT_EQ(control.removeEntry("list", "a"), 1);
    // The second removal finds no such entry any more and returns 0.
    EXPECT_EQ(control.removeEntry("list", "a"), 0);
}

TEST(ControlWithoutBrowser, OperationsDoNothing)
{
    // The plain control gets no page host at all, unlike the one in the fixture. Each call must
    // come back with its failure value, -1 for the zoom and 0 for the update.
    SIEControl control;
    control.navigate("about:blank");
    control.sendJS("x();");
    EXPECT_EQ(control.updateElement("a", "b"), 0);
    EXPECT_EQ(control.getZoom(), -1);
    EXPECT_FALSE(control.getDocument().isValid());
}

} // namespace
