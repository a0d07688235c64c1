// SIEControl: the control that shows HTML in a browser and through which the program
// drives its pages: navigation, page script, content of elements found by id, form
// values, and groups of "switchable" elements shown one at a time through a style sheet
// of the control's own.
//
// The browser behind the control is a page host (PageHost.h) that the control owns: the
// WebKit host with a display, the headless host without. Every page operation works on
// the host's one document and quietly does nothing while there is no host.
#pragma once

#include "PageHost.h"
#include "SHtmlDocument2.h"
#include "SHtmlElement.h"
#include "SHtmlElementCollection.h"
#include "SHtmlRuleStyle.h"
#include "SHtmlStyleSheet.h"
#include "SHtmlStyleSheetRule.h"
#include "SMapStringToString.h"
#include "SString.h"

#include <memory>
#include <vector>

class SIEControl {
public:
    SIEControl();
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SIEControl"; }
    virtual ~SIEControl();
    SIEControl(const SIEControl&) = delete;
    SIEControl& operator=(const SIEControl&) = delete;

    // ---- the browser ---------------------------------------------------------------------
    // Takes the host over (null: no browser); the document wrapper starts empty again.
    void setPageHost(std::unique_ptr<PageHost> host);
    PageHost* getPageHost() const { return pageHost.get(); }
    // The document; filled from the host on first demand. Empty without a host.
    SHtmlDocument2& getDocument();
    // A box owned by the control: (text, caption, MB_* flags) -> the button pressed.
    virtual int messageBox(const SString& text, const SString& caption, UINT flags);

    // ---- navigation --------------------------------------------------------------------------
    void navigate(const SString& url);
    void goBack();
    void goForward();
    void goHome();
    void goSearch();
    void refresh();
    void stop();
    void setZoom(int percent);
    int getZoom();   // -1 without a browser

    // ---- script and content -------------------------------------------------------------------
    // Runs the code in the page's window; a failure is logged.
    void sendJS(const SString& code);
    // The element's inner HTML; 0 (and a log line) when there is no such element.
    int updateElement(const SString& id, const SString& html);
    // insertAdjacentHTML at where ("BeforeEnd" ...); 1 when inserted.
    int insertHtml(const SString& id, const SString& html, const SString& where);
    int appendHtml(const SString& id, const SString& html);
    // Descendants of the element with that id (of the body for an empty id) by tag name.
    SHtmlElementCollection getElementsByTagName(const SString& tag, const SString& parentId);

    // ---- switchable elements -------------------------------------------------------------------
    // Reads the group specifications and makes a rule for every switchable class of text.
    void initSwitchableHtml(const SString& text);
    int initSwitchableElem(const SString& className, const SString& group, int number);
    // Shows element number of the group and hides the others; -1 shows the next one.
    int showSwitchableElem(const SString& group, int number);

    // ---- further element operations ---------------------------------------------------------
    int hideElement(const SString& id);
    int showElement(const SString& id);
    int isVisible(const SString& id);
    SString getClassName(const SString& id);
    void setClassName(const SString& id, const SString& className);
    void addClass(const SString& id, const SString& className);
    void removeClass(const SString& id, const SString& className);
    void focusElement(const SString& id);
    int scrollToElement(const SString& id);
    int setElementAttribute(const SString& id, int index, const SString& name, const SString& value);
    SString getElementAttribute(const SString& id, int index, const SString& name);
    SString getValue(const SString& id, int index, bool* found = nullptr);
    void setValue(const SString& id, const SString& value, int index = 0);
    SHtmlRuleStyle getRuleStyle(const SString& sheetTitle, const SString& selector);
    // Lists built from a template held by the list element.
    int initEntryTemplate(const SString& listId);
    int addEntry(const SString& listId, const SMapStringToString& values);
    SString getCheckedValues(const SString& listId);
    int isEntryChecked(const SString& listId, const SString& value);
    // Marks the entry of that value selected or not (the list's class names and check state).
    int selectEntry(const SString& listId, const SString& value, bool select);
    int removeEntry(const SString& listId, const SString& value);

    // The element of that id at a position, empty when there is none.
    SHtmlElement getElement(const SString& id, int index = 0);

protected:
    // Hooks around insertHtml: the text may be changed before it is inserted.
    virtual void onBeforeInsertHtml(SString& html) {}
    virtual void onAfterInsertHtml(const SString& html) {}

    SHtmlStyleSheet getStyleSheet(const SString& title);
    // Finds the sheet "switchableStyles" or makes it; empty when it cannot be made.
    SHtmlStyleSheet switchableSheet(const char* caller);
    SHtmlRuleStyle findRuleStyle(SHtmlStyleSheet& sheet, const SString& selector);
    std::vector<SHtmlStyleSheetRule> collectRules(SHtmlStyleSheet& sheet, const SString& prefix);
    // The group's property, shown and hidden value and default index.
    void switchableSpec(const SString& group, SString& property, SString& shown, SString& hidden,
                        SString* defaultIndex = nullptr);
    static bool setSwitchableValue(SHtmlRuleStyle& style, const SString& property, const SString& value,
                                   const SString& hidden);
    static void addClassTo(SHtmlElement& element, const SString& className);
    static void removeClassFrom(SHtmlElement& element, const SString& className);
    // The child of the list element that holds the input of that value; empty when none.
    SHtmlElement findEntry(const SString& listId, const SString& value, SHtmlElement* input = nullptr);

    std::unique_ptr<PageHost> pageHost;
    SHtmlDocument2 document;
    SMapStringToString switchableStyles;   // group -> "property|shown|hidden|default"
};
