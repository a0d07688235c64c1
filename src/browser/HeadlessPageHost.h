// HeadlessPageHost: the page host without a display. Pages are parsed with libxml2's
// HTML parser into our own element model (HtmlPageModel.h) and offered through the DOM
// seam (HtmlDom.h), so the SHtml wrappers work on them as on a real browser's document.
//
// What it does: element look-up by id or name (the all-collection's item(id, index)),
// tag queries, the form state of inputs, selects and options, innerHTML / innerText /
// outerHTML, insertAdjacentHTML, inline styles, style sheets with their rules, document
// write, and click: a check box or radio button changes its state, a link's href or an
// onclick of the form location.href="..." goes to navigation (the listener may cancel).
// It runs no script: every script sent with execScript is recorded, in order.
#pragma once

#include "HtmlDom.h"
#include "PageHost.h"

#include <memory>
#include <vector>

class HeadlessDom;

class HeadlessPageHost : public PageHost {
public:
    HeadlessPageHost();
    ~HeadlessPageHost() override;
    bool isDrawn() const override { return false; }
    HeadlessPageHost(const HeadlessPageHost&) = delete;
    HeadlessPageHost& operator=(const HeadlessPageHost&) = delete;

    IDispatch* getDocument() override;
    bool navigate(const SString& url) override;
    SString getUrl() override;
    void setListener(PageHostListener* listener) override;

    // Scripts sent to the page's window (execScript), oldest first.
    std::vector<SString> getScripts() const;
    void clearScripts();
    // A new event object of that type ("contextmenu" ...) with its source element (may be
    // null); it is the window's current event until the next one. The caller owns the
    // reference.
    IDispatch* createEvent(const SString& type, IUnknown* srcElement);
    // The whole document as HTML.
    SString getHtml();
    // Number of objects the host keeps for handed-out handles (for leak tests).
    size_t getHandleCount() const;

    const std::shared_ptr<HeadlessDom>& getBackend() const { return dom; }

    // A navigation the page itself asks for, as a script does: started by the user's click
    // or key (userGesture, as an element's click here), or by a script on its own.
    bool navigateFromPage(const SString& url, bool userGesture);

private:
    friend class HeadlessDom;
    bool load(const SString& url, bool userGesture);

    std::shared_ptr<HeadlessDom> dom;
    PageHostListener* listener = nullptr;
    SString url;
};
