// SIEControl: the control that shows HTML in a browser and through which the program
// drives its pages: navigation, page script, content of elements found by id, form
// values, and groups of "switchable" elements shown one at a time through a style sheet
// of the control's own.
//
// createWindow makes the browser as an embedded OLE object (OleCreate of CLSID_WebBrowser,
// WebBrowserObject.h) in the parent window at the control's rectangle: the WebKit view
// with a display, the headless page host without one. The control's window is the
// browser's window; it receives the browser's events through its SWebBrowserEvents2 base
// and the document's through its SDocumentEvents2 base. A page host may also be given
// directly (setPageHost, as tests do); every page operation works on the host's one
// document and quietly does nothing while there is no host.
//
// A qox: link is refused at once; its BeforeNavigate2 arrives from an idle task of the
// run loop after the browser's callback has returned (pump the loop to see it).
#pragma once

#include "Ole.h"
#include "PageHost.h"
#include "SDocumentEvents2.h"
#include "SHtmlDocument2.h"
#include "SHtmlElement.h"
#include "SHtmlElementCollection.h"
#include "SHtmlInputElement.h"
#include "SHtmlRuleStyle.h"
#include "SHtmlStyleSheet.h"
#include "SHtmlStyleSheetRule.h"
#include "SMapStringToString.h"
#include "SNullStorage.h"
#include "SOleSite.h"
#include "SOleUse.h"
#include "SString.h"
#include "SControlPositioned.h"
#include "SWebBrowserEvents2.h"

#include <functional>
#include <memory>
#include <vector>

class SIEControl : public SControlPositioned, public SWebBrowserEvents2, public SDocumentEvents2 {
public:
    SIEControl();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SIEControl"; }
    ~SIEControl() override;
    SIEControl(const SIEControl&) = delete;
    SIEControl& operator=(const SIEControl&) = delete;

    // ---- creation --------------------------------------------------------------------------
    // Checks the browser's version and makes the browser in the parent. A browser that is
    // too old gets the refusal box and closes the main window. 1 when the browser runs;
    // 0 when it was refused or a creation step failed (the control then has no browser).
    int createWindow(SWindow* parentWindow) override;
    // Whether the browser is recent enough: always for our own headless host; for WebKit
    // its version must pass browserVersionAcceptable.
    bool checkBrowserVersion();
    // The rule: "major.minor..." at least 2.40 (the WebKitGTK we build on); anything that
    // does not begin with two numbers fails.
    static bool browserVersionAcceptable(const SString& version);
    // The creation steps; false (and no browser) when one fails.
    bool createBrowser(SWindow* parentWindow);
    // Undoes createBrowser; safe to call more than once.
    void releaseBrowser();
    void focusPage();
    bool hasBrowser() const { return browser != nullptr; }
    IWebBrowser2* getBrowser() const { return browser; }
    IOleObject* getOleObject() const { return oleObject; }
    SOleSite& getSite() { return site; }
    SNullStorage& getStorage() { return storage; }

    // ---- keys and context menu ---------------------------------------------------------------
    // Enter, Backspace, the arrows and F5 stay with the page and the application (0); every
    // other key and message goes to the browser, 1 when it took it.
    int handleAccelerator(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The key table: false for a key-down that is not handed to the browser.
    static bool keyGoesToBrowser(UINT msg, WPARAM key);
    // The document's context menu: allowed (event return value 1) on text areas and on
    // text, password and file inputs, suppressed (0) elsewhere. Returns 0.
    int onContextMenu(SHtmlEventObj& event) override;
    using SWindow::onContextMenu;
    // The filter of onContextMenu on the source element's tag name and input type.
    static bool contextMenuAllowed(const SString& tagName, const SString& inputType);
    // A committed navigation may have replaced the document: the wrapper is taken anew.
    void onNavigateComplete2(IDispatch* browser, const SString& url) override;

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
    // Visits the sheet's rules with their selectors in order until visit returns false.
    static void forEachRule(SHtmlStyleSheet& sheet,
                            const std::function<bool(SHtmlStyleSheetRule& rule, const SString& selector)>& visit);
    // The group's property, shown and hidden value and default index.
    void groupStyleParts(const SString& group, SString& property, SString& shown, SString& hidden,
                         SString* defaultIndex = nullptr);
    static bool setSwitchableValue(SHtmlRuleStyle& style, const SString& property, const SString& value,
                                   const SString& hidden);
    static void addClassTo(SHtmlElement& element, const SString& className);
    static void removeClassFrom(SHtmlElement& element, const SString& className);
    // The child of the list element that holds the input of that value; empty when none.
    SHtmlElement findEntry(const SString& listId, const SString& value, SHtmlElement* input = nullptr);
    // Visits the list's INPUT elements in order (each as input and as element) until visit
    // returns false.
    void forEachInput(const SString& listId, const std::function<bool(SHtmlInputElement&, SHtmlElement&)>& visit);

    int browserCreated = 0;                       // createBrowser ran
    DWORD browserCookie = 0;
    IConnectionPoint* browserPoint = nullptr;
    IWebBrowser2* browser = nullptr;
    IOleObject* oleObject = nullptr;
    SOleSite site{this};
    SNullStorage storage;
    std::unique_ptr<PageHost> pageHost;
    SHtmlDocument2 document;
    SOleUse oleUse;
    IConnectionPoint* documentPoint = nullptr;
    DWORD documentCookie = 0;
    SMapStringToString switchableStyles;   // group -> "property|shown|hidden|default"
};
