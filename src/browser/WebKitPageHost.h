// WebKitPageHost: the page host with a display. A WebKitGTK view (WebKitView.h) shows the
// document; the SHtml wrappers reach it through the DOM seam (HtmlDom.h), whose requests
// a script of ours answers inside the page (in a script world of its own, so the page's
// scripts cannot see or change it). Every request is synchronous: the script runs and
// the loop is iterated until its answer arrives, with a time-out; once the web process
// has gone every request fails (E_FAIL) and navigation returns false (the document object
// is still handed out, so callers see failing calls rather than a missing document).
//
// "about:blank" stands for an empty page of our own with a file origin (blank.htm from
// the resources, else a temporary copy), so that pages written into it can load file
// resources; the host reports that page as "about:blank".
//
// Texts cross as UTF-8 and become cp1252 in SString; a character cp1252 has no form for
// becomes "?".
#pragma once

#include "HtmlDom.h"
#include "PageHost.h"
#include "WinTypes.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {
class WebKitView;
}
class WebKitDom;

class WebKitPageHost : public PageHost {
public:
    WebKitPageHost();
    ~WebKitPageHost() override;
    WebKitPageHost(const WebKitPageHost&) = delete;
    WebKitPageHost& operator=(const WebKitPageHost&) = delete;

    // Makes the view and shows the empty page; false without a display or when WebKit
    // fails.
    bool create();
    bool isCreated() const;
    // Places the view at the child window's rectangle in its top-level window.
    bool attach(HWND child) override;
    void focus() override;
    // False once the web process has gone.
    bool isAlive() const override;
    // Time-out of one synchronous request in milliseconds.
    void setTimeout(int milliseconds);

    IDispatch* getDocument() override;
    bool navigate(const SString& url) override;
    SString getUrl() override;
    void setListener(PageHostListener* listener) override;
    void goBack() override;
    void goForward() override;
    void goHome() override;
    void refresh() override;
    void stop() override;
    void setZoom(int percent) override;
    int getZoom() override;

    void setKeyFilter(std::function<bool(UINT, WPARAM, LPARAM)> filter) override;

    // Runs code in the page's own world and gives back its value as text (String(value));
    // false on a script error, a time-out or a gone web process.
    bool evaluate(const SString& code, SString& result) override;
    // Every script call that waits for the web process's answer, counted since the start:
    // a window at rest makes none.
    static unsigned long roundTrips();
    static void countRoundTrip();
    // Ends the web process (tests of that path).
    void terminateWebProcess();
    // Decision of the last context-menu request: 1 shown, 0 suppressed, -1 none yet.
    int getLastContextMenuDecision() const;

    // The empty page's path ("" when none could be made).
    static std::string blankPagePath();

private:
    friend class WebKitDom;
    class Events;
    // The text of a URL as the program sees it: our empty page is "about:blank".
    SString programUrl(const std::string& uri) const;

    std::unique_ptr<Events> events;
    std::unique_ptr<platform::WebKitView> view;
    std::shared_ptr<WebKitDom> dom;
    PageHostListener* listener = nullptr;
    std::string blankUri;
    std::function<bool(UINT, WPARAM, LPARAM)> keyFilter;
};
