// The page operations of SIEControl: script, element content, form values, switchable
// elements and entry lists. Every operation works on the control's one document.
#include "SDebug.h"
#include "SHtmlDomNode.h"
#include "SHtmlElement2.h"
#include "SHtmlInputElement.h"
#include "SHtmlSelectElement.h"
#include "SHtmlStyle.h"
#include "SHtmlStyleSheetRulesCollection.h"
#include "SHtmlStyleSheetsCollection.h"
#include "SHtmlWindow2.h"
#include "SIEControl.h"
#include "SRegExp.h"
#include "SStringList.h"

#include <algorithm>

namespace {

// Carries out page operations by looking the element up again by id on each call and working on a
// fresh COM wrapper, so no element is held between calls. HTML that updateElement or insertHtml
// puts into the page is then scanned for switchable classes, and each new class gets a rule in one
// titled style sheet. Showing an element of a group rewrites those rules, not the elements, so the
// sheet itself holds the current state. Entry lists work from attributes of the list element and
// find an entry through the value of an input inside it. A list's template must be taken by
// initEntryTemplate before addEntry can fill it in.
const char* const kSwitchableSheet = "switchableStyles";

// An attribute as text; "" when the element has none.
SString attributeText(SHtmlElement& element, const SString& name)
{
    SVariant value;
    element.getAttribute(name, 0, value);
    // The variant type is tested before the conversion, so a missing attribute reads as "" and
    // callers can use isEmpty or a plain comparison.
    VARTYPE vt = value.getVariantPtr()->vt;
    if (vt == VT_EMPTY || vt == VT_NULL)
        return "";
    return value.toString();
}

SString tagOf(SHtmlElement& element)
{
    SString tag;
    element.get_tagName(tag);
    return tag;
}

// Two wrappers of the same element (each contains the other).
bool sameElement(SHtmlElement& a, SHtmlElement& b)
{
    // An element counts as containing itself, so containment both ways holds only for one and the
    // same element. Both calls must also succeed; a failed call counts as "not the same".
    int ab = 0, ba = 0;
    return a.contains(b.getInterface(), &ab) && b.contains(a.getInterface(), &ba) && ab && ba;
}

// The class names of a class text, one per entry.
SStringList classNames(const SString& text)
{
    SStringList names;
    SString rest = text;
    rest.replaceChars("\t\r\n", ' ');
    while (!rest.isEmpty()) {
        // Each pass cuts one name off the front of rest. Runs of white space give empty pieces,
        // which are dropped: "a \t b" yields just "a" and "b".
        SString name = rest.splitOff(" ");
        if (!name.isEmpty())
            names.add(name);
    }
    return names;
}

} // namespace

SHtmlElement SIEControl::getElement(const SString& id, int index)
{
    SHtmlElement element;
    // Without a host the result is an empty wrapper, the same as for an unknown id, so callers
    // need only one isValid test.
    if (!pageHost)
        return element;
    IDispatch* raw = getDocument().getElementById(id, index);
    if (raw) {
        // queryFrom holds a reference of its own; the one that came with raw is given back here,
        // or the element would leak.
        element.queryFrom(raw);
        raw->Release();
    }
    return element;
}

// ---- script and content -----------------------------------------------------------------------

void SIEControl::sendJS(const SString& code)
{
    SHtmlWindow2 window;
    getDocument().get_parentWindow(window.getInterfaceAddress2());
    SVariant result;
    if (!window.execScript(code, "javascript", &result))
        SDebug::instance().print(SString("FEHLER: SIEControl::sendJS(..) win.execScript('") + code + "')");
}

int SIEControl::updateElement(const SString& id, const SString& html)
{
    SHtmlElement element = getElement(id);
    if (!element.isValid()) {
        SDebug::instance().print(SString("SIEControl::updateElement(..) kann Element '") + id + "' nicht updaten");
        return 0;
    }
    if (!element.put_innerHTML(html))
        return 0;
    // Only the new text is scanned, not the whole page. The scan has no influence on the result:
    // once the HTML is in, the answer is 1.
    initSwitchableHtml(html);
    return 1;
}

// Inserts through the two virtual hooks, which can see and change the text. updateElement does not
// go through them.
int SIEControl::insertHtml(const SString& id, const SString& html, const SString& where)
{
    SHtmlElement element = getElement(id);
    if (!element.isValid())
        return 0;
    // The hook gets a string of its own to change, so the caller's html stays as it was passed.
    SString copy;
    copy.append(html.c_str(), html.getLength());
    onBeforeInsertHtml(copy);
    bool inserted = element.insertAdjacentHTML(where, copy);
    // This hook runs even when the insertion failed; an override must not take the call as proof
    // that the text is in the page.
    onAfterInsertHtml(copy);
    if (!inserted)
        return 0;
    initSwitchableHtml(html);
    return 1;
}

int SIEControl::appendHtml(const SString& id, const SString& html)
{
    return insertHtml(id, html, "BeforeEnd");
}

SHtmlElementCollection SIEControl::getElementsByTagName(const SString& tag, const SString& parentId)
{
    SHtmlElementCollection result;
    SHtmlElement2 parent;
    // An empty parent id means the whole body. Either way the search needs the IHTMLElement2
    // interface, hence the second wrapper.
    if (parentId.isEmpty()) {
        SHtmlElement body;
        getDocument().get_body(body.getInterfaceAddress2());
        parent.queryFrom(body.getInterface());
    } else {
        SHtmlElement element = getElement(parentId);
        parent.queryFrom(element.getInterface());
    }
    // An unknown parent leaves the collection empty, and a caller such as forEachInput then has
    // nothing to visit.
    if (parent.isValid())
        parent.getElementsByTagName(tag, result.getInterfaceAddress());
    return result;
}

// ---- switchable elements ------------------------------------------------------------------------

void SIEControl::initSwitchableHtml(const SString& text)
{
    SRegExp tags;
    SStringList found;
    // found is a flat list with three entries per match: the whole match, then the two groups. A
    // marker with "tab|color|red|blue|2" stores "color|red|blue|2" under "tab". This must come
    // before the class scan below, because creating a rule already reads the group's
    // specification.
    int count = tags.findAll(text, "%<!!qox_switchableStyle=([\\w]+)\\|([^>]+)%", found);
    for (int i = 0; i < count; i++)
        switchableStyles.set(found[i * 3 + 1], found[i * 3 + 2]);

    // Whole class names only: "xswitchable_tab_1" or "switchable_tab_1b" are other classes.
    SRegExp classes;
    found.removeAll();
    // The group part is greedy and the number is what follows the last underscore:
    // "switchable_a_b_12" gives group "a_b" and number 12.
    count = classes.findAll(text, "%(?<![\\w-])switchable_(\\w+)_(\\d+)(?![\\w-])%", found);
    for (int i = 0; i < count; i++) {
        const SString& group = found[i * 3 + 1];
        const SString& number = found[i * 3 + 2];
        if (!initSwitchableElem(found[i * 3], group, number.toInt())) {
            SDebug::instance().print(SString("SIEControl::initSwitchableHtml(..) could not add Elem ") + group + " with id " + number +
                       " to switchable");
            // initSwitchableElem fails only when the style sheet cannot be had, and the remaining
            // classes would fail for the same reason.
            break;
        }
    }
}

void SIEControl::groupStyleParts(const SString& group, SString& property, SString& shown, SString& hidden,
                                 SString* defaultIndex)
{
    // Takes the specification apart from the left. "color|red|blue|2" gives property "color",
    // shown "red", hidden "blue", default 2. A group without one uses "display||none": shown is
    // the empty text, hidden is "none" and the default is 1.
    SString style;
    if (!switchableStyles.lookup(group, style))
        style = "display||none";
    property = style.splitOff("|");
    shown = style.splitOff("|");
    hidden = style.splitOff("|");
    SString index = style.splitOff("|");
    // The fourth part may be left out; the group then starts with element 1.
    if (index.isEmpty())
        index = "1";
    if (defaultIndex)
        *defaultIndex = index;
}

// Returns the first sheet with exactly this title, or an empty wrapper. It does not create one;
// that is left to switchableSheet.
SHtmlStyleSheet SIEControl::getStyleSheet(const SString& title)
{
    SHtmlStyleSheetsCollection sheets;
    getDocument().get_styleSheets(sheets.getInterfaceAddress());
    if (!sheets.isValid())
        return SHtmlStyleSheet();
    long count = 0;
    sheets.get_length(&count);
    for (long i = 0; i < count; i++) {
        SVariant index;
        // The collection is asked by position, so the index variant has to be typed as an integer;
        // a string would be taken as a name.
        index.getVariantPtr()->vt = VT_I4;
        index.getVariantPtr()->lVal = static_cast<LONG>(i);
        SVariant result;
        sheets.item(index, result);
        if (result.getVariantPtr()->vt != VT_DISPATCH)
            continue;
        SHtmlStyleSheet sheet(result.getVariantPtr()->pdispVal);
        if (!sheet.isValid())
            continue;
        SString name;
        sheet.get_title(name);
        if (name == title)
            return sheet;
    }
    return SHtmlStyleSheet();
}

SHtmlStyleSheet SIEControl::switchableSheet(const char* caller)
{
    // The sheet is looked up in the document each time and not kept in a member, so after a
    // navigation the new document gets its own.
    SHtmlStyleSheet sheet = getStyleSheet(kSwitchableSheet);
    if (sheet.isValid())
        return sheet;
    SDebug::instance().print(SString("SIEControl::") + caller + "(..) create switchable Style Sheet");
    IHTMLStyleSheet* created = nullptr;
    getDocument().createStyleSheet("", -1, &created);
    sheet.queryFrom(created);
    if (created)
        created->Release();
    if (!sheet.isValid()) {
        SDebug::instance().print(SString("SIEControl::") + caller + "(..) could not create StyleSheet");
        return sheet;
    }
    // The title is what getStyleSheet finds the sheet by. Without it the next call would miss this
    // sheet and create another.
    sheet.put_title(kSwitchableSheet);
    return sheet;
}

void SIEControl::forEachRule(SHtmlStyleSheet& sheet,
                             const std::function<bool(SHtmlStyleSheetRule& rule, const SString& selector)>& visit)
{
    SHtmlStyleSheetRulesCollection rules;
    sheet.get_rules(rules.getInterfaceAddress());
    long count = 0;
    rules.get_length(&count);
    // The number of rules is read once, so visit may change a rule's style but must not add or
    // remove rules.
    for (long i = 0; i < count; i++) {
        IHTMLStyleSheetRule* raw = nullptr;
        rules.item(i, &raw);
        SHtmlStyleSheetRule rule(raw);
        if (raw)
            raw->Release();
        SString text;
        // A rule whose selector cannot be read is passed over without ending the walk; only a
        // false from visit ends it.
        if (rule.isValid() && rule.get_selectorText(text) && !visit(rule, text))
            return;
    }
}

SHtmlRuleStyle SIEControl::findRuleStyle(SHtmlStyleSheet& sheet, const SString& selector)
{
    SHtmlRuleStyle style;
    forEachRule(sheet, [&](SHtmlStyleSheetRule& rule, const SString& text) {
        // The selector is compared as a whole text, and the first rule that matches wins. An empty
        // style returned from here means "no such rule" to the callers.
        if (text != selector)
            return true;
        IHTMLRuleStyle* rawStyle = nullptr;
        rule.get_style(&rawStyle);
        style.queryFrom(rawStyle);
        if (rawStyle)
            rawStyle->Release();
        return false;
    });
    return style;
}

std::vector<SHtmlStyleSheetRule> SIEControl::collectRules(SHtmlStyleSheet& sheet, const SString& prefix)
{
    std::vector<SHtmlStyleSheetRule> found;
    forEachRule(sheet, [&](SHtmlStyleSheetRule& rule, const SString& text) {
        // The rules are gathered first and changed by the caller afterwards, so the walk is over
        // before any style is written.
        if (text.startsWith(prefix))
            found.push_back(rule);
        return true;
    });
    return found;
}

// Numbers (and "#" colours) go as integers when the hidden value is written that way.
bool SIEControl::setSwitchableValue(SHtmlRuleStyle& style, const SString& property, const SString& value,
                                    const SString& hidden)
{
    // The hidden value decides the type for both values, so a group is always written in one form.
    // With "zIndex|10|0" the hidden "0" begins with a digit, and the shown value goes out as the
    // integer 10.
    char first = hidden.charAt(0);
    if ((first >= '0' && first <= '9') || first == '#')
        return style.setAttribute(property, SVariant(value.toInt()), 1);
    return style.setAttribute(property, SVariant(value), 1);
}

int SIEControl::initSwitchableElem(const SString& className, const SString& group, int number)
{
    SHtmlStyleSheet sheet = switchableSheet("initSwitchableElem");
    if (!sheet.isValid())
        return 0;
    SString selector = SString(".") + className;
    // A class that already has a rule is left alone. Inserting the same HTML again therefore
    // neither doubles the rule nor changes which element is shown.
    if (findRuleStyle(sheet, selector).isValid())
        return 1;
    SString property, shown, hidden, defaultIndex;
    groupStyleParts(group, property, shown, hidden, &defaultIndex);
    long index = 0;
    // The rule is born in its right state: with default 1 and the standard specification, class
    // number 2 gets "display: none;".
    SString declaration = property + ": " + (number == defaultIndex.toInt() ? shown : hidden) + ";";
    sheet.addRule(selector, declaration, -1, &index);
    // Puts the whole group back to its default. A class that is new to the group therefore also
    // ends a choice made earlier with showSwitchableElem.
    showSwitchableElem(group, defaultIndex.toInt());
    return 1;
}

int SIEControl::showSwitchableElem(const SString& group, int number)
{
    SString property, shown, hidden;
    groupStyleParts(group, property, shown, hidden);
    SHtmlStyleSheet sheet = switchableSheet("showSwitchableElem");
    if (!sheet.isValid())
        return 0;

    struct Numbered {
        int number;
        SHtmlRuleStyle style;
    };
    std::vector<Numbered> rules;
    // The underscore at the end of the prefix keeps groups apart: ".switchable_tab_" does not
    // match ".switchable_table_1".
    for (SHtmlStyleSheetRule& rule : collectRules(sheet, SString(".switchable_") + group + "_")) {
        SString selector;
        rule.get_selectorText(selector);
        // The number stands after the last underscore, since the group name may contain
        // underscores itself.
        int underscore = selector.findLastChar('_');
        IHTMLRuleStyle* raw = nullptr;
        rule.get_style(&raw);
        SHtmlRuleStyle style(raw);
        if (raw)
            raw->Release();
        rules.push_back({selector.mid(underscore + 1).toInt(), style});
    }

    // Each rule is written, shown or hidden, whatever its state was. A number that no rule has
    // hides the whole group, and the result is still 1.
    if (number != -1) {
        for (Numbered& rule : rules)
            setSwitchableValue(rule.style, property, rule.number == number ? shown : hidden, hidden);
        return 1;
    }

    // Show the next one: the current element is the one whose property has the shown value.
    std::stable_sort(rules.begin(), rules.end(), [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
    // Same test as in setSwitchableValue: a value written as an integer must be compared as one,
    // because the browser may hand it back in another spelling. Other values are compared without
    // regard to case.
    char first = hidden.charAt(0);
    bool numeric = (first >= '0' && first <= '9') || first == '#';
    // If no rule has the shown value, current stays 0. The loop below then normally finds no rule
    // of that number and changes nothing.
    int current = 0;
    for (Numbered& rule : rules) {
        SVariant value;
        rule.style.getAttribute(property, 1, value);
        SString text = value.toString();
        bool isShown = numeric ? text.toInt() == shown.toInt() : text.compare(shown, true) == 0;
        if (isShown)
            current = rule.number;
    }
    for (size_t i = 0; i < rules.size(); i++) {
        if (rules[i].number != current)
            continue;
        setSwitchableValue(rules[i].style, property, hidden, hidden);
        // The next one is the next in sorted order, not number plus one, and the last wraps to the
        // first: with 1, 3, 4 and current 4, i is 2 and (2 + 1) % 3 is 0, so 1 is shown. Hiding
        // comes first, so that a group of a single element ends up shown.
        setSwitchableValue(rules[(i + 1) % rules.size()].style, property, shown, hidden);
        break;
    }
    return 1;
}

// ---- further element operations ------------------------------------------------------------------

int SIEControl::hideElement(const SString& id)
{
    SHtmlElement element = getElement(id);
    SHtmlStyle style;
    element.get_style(style.getInterfaceAddress2());
    // Writes the element's inline style; 1 means that it was written.
    return style.isValid() && style.put_display("none") ? 1 : 0;
}

int SIEControl::showElement(const SString& id)
{
    SHtmlElement element = getElement(id);
    SHtmlStyle style;
    element.get_style(style.getInterfaceAddress2());
    // An empty text takes the inline value away and lets the style sheets decide again. An element
    // hidden by a rule of a sheet thus stays hidden, although the result is 1.
    return style.isValid() && style.put_display("") ? 1 : 0;
}

int SIEControl::isVisible(const SString& id)
{
    SHtmlElement element = getElement(id);
    if (!element.isValid()) {
        SDebug::instance().print(SString("SIEControl::isVisible(..) kann Element '") + id + "' nicht anzeigen.");
        return 0;
    }
    SHtmlStyle style;
    element.get_style(style.getInterfaceAddress2());
    SString display;
    style.get_display(display);
    // Only the inline display value is looked at. An element hidden by a style sheet rule or by a
    // hidden ancestor still counts as visible.
    return display == "none" ? 0 : 1;
}

SString SIEControl::getClassName(const SString& id)
{
    SString name;
    getElement(id).get_className(name);
    return name;
}

void SIEControl::setClassName(const SString& id, const SString& className)
{
    getElement(id).put_className(className);
}

// Class names count whole: adding "red" to "redish" adds it, removing it leaves "redish".
void SIEControl::addClassTo(SHtmlElement& element, const SString& className)
{
    SString text;
    element.get_className(text);
    SStringList names = classNames(text);
    // A name that is already there ends the call without a write, so adding twice is harmless.
    for (int i = 0; i < names.getCount(); i++)
        if (names[i] == className)
            return;
    if (!text.isEmpty())
        text += " ";
    text += className;
    element.put_className(text);
}

void SIEControl::removeClassFrom(SHtmlElement& element, const SString& className)
{
    SString text;
    element.get_className(text);
    if (text.isEmpty())
        return;
    SStringList names = classNames(text);
    SStringList kept;
    for (int i = 0; i < names.getCount(); i++)
        if (names[i] != className)
            kept.add(names[i]);
    // Writes back the remaining names with single blanks between them. Each occurrence of the name
    // goes: removing "red" from "a red  b red" leaves "a b".
    element.put_className(kept.join(" "));
}

void SIEControl::addClass(const SString& id, const SString& className)
{
    SHtmlElement element = getElement(id);
    if (element.isValid())
        addClassTo(element, className);
}

void SIEControl::removeClass(const SString& id, const SString& className)
{
    SHtmlElement element = getElement(id);
    if (element.isValid())
        removeClassFrom(element, className);
}

void SIEControl::focusElement(const SString& id)
{
    SHtmlElement element = getElement(id);
    // focus belongs to IHTMLElement2, so the element is asked for that interface first.
    SHtmlElement2 second(element.getInterface());
    second.focus();
}

int SIEControl::scrollToElement(const SString& id)
{
    SHtmlElement element = getElement(id);
    if (!element.isValid())
        return 0;
    // The argument 1 stands for true: the element's top edge is aligned with the top of the view.
    element.scrollIntoView(SVariant(1));
    return 1;
}

int SIEControl::setElementAttribute(const SString& id, int index, const SString& name, const SString& value)
{
    SHtmlElement element = getElement(id, index);
    return element.setAttribute(name, SVariant(value), 0) ? 1 : 0;
}

SString SIEControl::getElementAttribute(const SString& id, int index, const SString& name)
{
    SHtmlElement element = getElement(id, index);
    return attributeText(element, name);
}

SString SIEControl::getValue(const SString& id, int index, bool* found)
{
    SHtmlElement element = getElement(id, index);
    // Tells a missing element from one whose value is empty; both return "".
    if (found)
        *found = element.isValid();
    if (!element.isValid())
        return "";
    SString tag = tagOf(element);
    SString value;
    // Tag names are compared without regard to case, since an HTML document reports them in
    // capitals.
    if (tag.compare("select", true) == 0) {
        SHtmlSelectElement select(element.getInterface());
        select.get_value(value);
        return value;
    }
    if (tag.compare("textarea", true) == 0) {
        element.get_innerText(value);
        return value;
    }
    if (tag.compare("input", true) != 0) {
        SDebug::instance().print(SString("SIEControl::getValue(..) ung\xFCltiger TagName=") + tag + ", id=" + id);
        return "";
    }
    SHtmlInputElement input(element.getInterface());
    SString type;
    input.get_type(type);
    if (type == "checkbox") {
        int checked = 0;
        input.get_checked(&checked);
        // An unchecked box answers with its own attribute "noValue", or "" when it has none, so a
        // page can name both states.
        if (!checked)
            return attributeText(element, "noValue");
        input.get_value(value);
        // A checkbox without a value attribute reports "on"; callers get "1" for it, which
        // setValue turns back into a checked box.
        return value == "on" ? SString("1") : value;
    }
    if (type == "radio") {
        // The buttons of a radio group share the id. They are asked from position 0 on, whatever
        // index was passed, and the walk ends at the first position without an element; "" then
        // means that none is checked.
        for (int i = 0;; i++) {
            SHtmlElement other = getElement(id, i);
            if (!other.isValid())
                return "";
            SHtmlInputElement radio(other.getInterface());
            int checked = 0;
            radio.get_checked(&checked);
            if (checked) {
                radio.get_value(value);
                return value;
            }
        }
    }
    input.get_value(value);
    return value;
}

void SIEControl::setValue(const SString& id, const SString& value, int index)
{
    SHtmlElement element = getElement(id, index);
    if (!element.isValid())
        return;
    SString tag = tagOf(element);
    if (tag.compare("select", true) == 0) {
        SHtmlSelectElement(element.getInterface()).put_value(value);
        return;
    }
    if (tag.compare("textarea", true) == 0) {
        element.put_innerText(value);
        return;
    }
    if (tag.compare("input", true) != 0) {
        SDebug::instance().print(SString("SIEControl::setValue(..) ung\xFCltiger TagName=") + tag + ", id=" + id);
        return;
    }
    SHtmlInputElement input(element.getInterface());
    SString type;
    input.get_type(type);
    if (type == "checkbox") {
        // The box's own texts come before the numeric reading. With value "J" and noValue "N", "J"
        // checks and "N" clears, while "1" checks and "0" clears as numbers. A box whose value is
        // "0" is checked by "0", because the first test wins.
        if (value == attributeText(element, "value"))
            input.put_checked(1);
        else if (value == attributeText(element, "noValue"))
            input.put_checked(0);
        else
            input.put_checked(value.toInt() != 0 ? 1 : 0);
        return;
    }
    if (type == "radio") {
        // Goes through the group as getValue does and checks the first button with this value. If
        // none has it, the group keeps its present choice.
        for (int i = 0;; i++) {
            SHtmlElement other = getElement(id, i);
            if (!other.isValid())
                return;
            SHtmlInputElement radio(other.getInterface());
            SString radioValue;
            radio.get_value(radioValue);
            if (radioValue == value) {
                radio.put_checked(1);
                return;
            }
        }
    }
    input.put_value(value);
}

SHtmlRuleStyle SIEControl::getRuleStyle(const SString& sheetTitle, const SString& selector)
{
    SHtmlStyleSheet sheet = getStyleSheet(sheetTitle);
    SHtmlRuleStyle style;
    if (sheet.isValid())
        style = findRuleStyle(sheet, selector);
    // Logged for success and failure alike. A missing sheet and a missing rule both give the empty
    // style, so the caller has to test isValid.
    SDebug::instance().print(SString().format("SIEControl::getRuleStyle(..) get result %d und QueryInterface for IDispatch",
                                style.isValid() ? 1 : 0));
    return style;
}

// ---- entry lists ------------------------------------------------------------------------------------

int SIEControl::initEntryTemplate(const SString& listId)
{
    SHtmlElement list = getElement(listId);
    if (!list.isValid())
        return 0;
    SString html;
    list.get_innerHTML(html);
    html.trim();
    // An already emptied list counts as success and keeps its earlier template. Once entries have
    // been added, though, another call would take them as the template and clear the list.
    if (html.isEmpty())
        return 1;
    list.put_innerText("");
    // The dashed brackets of the page text become plain double ones: "[-[-x-]-]" is stored as
    // "[[x]]".
    html.replace("[-[-", "[[");
    html.replace("-]-]", "]]");
    // The template is kept as an attribute of the list, where addEntry reads it. Replacing the
    // list's content later does not touch it.
    list.setAttribute("entryTemplate", SVariant(html), 0);
    return 1;
}

int SIEControl::addEntry(const SString& listId, const SMapStringToString& values)
{
    // Fills the names between double braces from values: "Box {{id}}" with id 7 becomes "Box 7".
    // Inserting through insertHtml also runs the hooks and makes rules for switchable classes in
    // the entry.
    SString entry = values.substitute(getElementAttribute(listId, 0, "entryTemplate"), "{{", "}}");
    return insertHtml(listId, entry, "BeforeEnd");
}

void SIEControl::forEachInput(const SString& listId,
                              const std::function<bool(SHtmlInputElement&, SHtmlElement&)>& visit)
{
    // Finds inputs at any depth below the list. The count is read once, so visit must not add or
    // remove inputs.
    SHtmlElementCollection inputs = getElementsByTagName("INPUT", listId);
    long count = 0;
    inputs.get_length(&count);
    for (long i = 0; i < count; i++) {
        IDispatch* raw = inputs.itemAt(static_cast<int>(i));
        // Both wrappers stand for the same element under different interfaces and hold their own
        // references, so raw can be released before visit runs.
        SHtmlInputElement input(raw);
        SHtmlElement element(raw);
        if (raw)
            raw->Release();
        if (!visit(input, element))
            return;
    }
}

SString SIEControl::getCheckedValues(const SString& listId)
{
    SString values;
    forEachInput(listId, [&values](SHtmlInputElement& input, SHtmlElement&) {
        int status = 0;
        input.get_status(&status);
        // Returning true goes on to the next input. The values come in document order, and the
        // result is empty when nothing is checked.
        if (!status)
            return true;
        SString value;
        input.get_value(value);
        values.appendItem(",", value, true, false);
        return true;
    });
    return values;
}

SHtmlElement SIEControl::findEntry(const SString& listId, const SString& value, SHtmlElement* inputOut)
{
    SHtmlElement list = getElement(listId);
    SHtmlElement entry;
    forEachInput(listId, [&](SHtmlInputElement& input, SHtmlElement& element) {
        SString inputValue;
        input.get_value(inputValue);
        if (inputValue != value)
            return true;
        // Set as soon as the value matches, even if the climb below fails. Callers must judge
        // success by the returned entry, not by this one.
        if (inputOut)
            *inputOut = element;
        // Walk up to the list's own child: that is the entry.
        SHtmlElement current = element;
        // With an input in a cell, in a row, in the list, current goes from input to cell to row;
        // the row's parent is the list, so the row is the entry. Running out of parents leaves the
        // entry empty. Both ways out return false, so only the first input with the value is
        // tried.
        for (;;) {
            SHtmlElement parent;
            current.get_parentElement(parent.getInterfaceAddress2());
            if (!parent.isValid())
                return false;
            if (sameElement(parent, list)) {
                entry = current;
                return false;
            }
            current = parent;
        }
    });
    return entry;
}

int SIEControl::isEntryChecked(const SString& listId, const SString& value)
{
    // Stays 0 when no input has the value, so "unchecked" and "not in the list" look alike to the
    // caller.
    int checked = 0;
    forEachInput(listId, [&](SHtmlInputElement& input, SHtmlElement&) {
        SString inputValue;
        input.get_value(inputValue);
        if (inputValue != value)
            return true;
        int status = 0;
        input.get_status(&status);
        checked = status ? 1 : 0;
        return false;
    });
    return checked;
}

int SIEControl::selectEntry(const SString& listId, const SString& value, bool select)
{
    SHtmlElement list = getElement(listId);
    SHtmlElement input;
    SHtmlElement entry = findEntry(listId, value, &input);
    if (!entry.isValid())
        return 0;
    SString selectedClass = attributeText(list, "styleClassSelected");
    SString unselectedClass = attributeText(list, "styleClassUnSelected");
    auto mark = [&](SHtmlElement& item, SHtmlElement& box, bool on) {
        // The opposite class goes before the new one is added, so an entry does not carry both,
        // and the input's status is set to agree with the class.
        removeClassFrom(item, on ? unselectedClass : selectedClass);
        addClassTo(item, on ? selectedClass : unselectedClass);
        SHtmlInputElement(box.getInterface()).put_status(on ? 1 : 0);
    };
    // Any text in the attribute, even "0", limits the list to one selection. Clearing an entry
    // never touches the others.
    if (select && !attributeText(list, "noMultiselect").isEmpty()) {
        forEachInput(listId, [&](SHtmlInputElement& other, SHtmlElement&) {
            SString otherValue;
            other.get_value(otherValue);
            SHtmlElement otherBox;
            // Each input leads to a fresh search by its value, so the work grows with the square
            // of the list's length.
            SHtmlElement otherEntry = findEntry(listId, otherValue, &otherBox);
            if (otherEntry.isValid())
                mark(otherEntry, otherBox, false);
            return true;
        });
    }
    // Must come after the loop, which has also cleared the wanted entry: selecting B while A is
    // selected turns A off, B off, and then B on.
    mark(entry, input, select);
    return 1;
}

int SIEControl::removeEntry(const SString& listId, const SString& value)
{
    SHtmlElement entry = findEntry(listId, value);
    if (!entry.isValid())
        return 0;
    SHtmlElement parent;
    // findEntry returns only direct children of the list, so this parent is the list itself.
    // Removing a child goes through the node interface, which both elements are asked for.
    entry.get_parentElement(parent.getInterfaceAddress2());
    SHtmlDomNode parentNode(parent.getInterface());
    SHtmlDomNode entryNode(entry.getInterface());
    IHTMLDOMNode* removed = nullptr;
    bool ok = parentNode.removeChild(entryNode.getInterface(), &removed);
    // removeChild hands the removed node back with a reference, which has to be released here.
    if (removed)
        removed->Release();
    return ok ? 1 : 0;
}
