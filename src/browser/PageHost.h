// PageHost: the browser behind a browser control. Two hosts keep this contract: the
// headless page host (our own element model, HeadlessPageHost.h) and the WebKit host.
//
// The host shows one document at a time. Its document object stays the same across
// navigations and writes, so a control may hold it once and keep using it. Navigation
// is synchronous: navigate returns when the new document has completed, after the
// listener was asked (it may cancel) and told.
#pragma once

#include "SString.h"
#include "Variant.h"
#include "WinTypes.h"

#include <functional>
#include <string>

// A file path (UTF-8) as a file:// URL: every byte but the unreserved ones and "/" as %XX.
inline std::string fileUrl(const std::string& utf8Path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : utf8Path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

class PageHostListener {
public:
    virtual ~PageHostListener() = default;
    // Before the host leaves its document for url (a link, a script's location.href,
    // navigate); true cancels. userGesture: a click or key of the user started it (for
    // WebKit: what WebKit says; a script the program runs in the page counts as one there).
    virtual bool onBeforeNavigate(const SString& url, bool userGesture) { return false; }
    // The document has completed loading url.
    virtual void onDocumentComplete(const SString& url) {}
    // The host has begun showing url (its document is committed, before it completed).
    virtual void onNavigateComplete(const SString& url) {}
    // Loading url failed with a status code; true: handled, no error page.
    virtual bool onNavigateError(const SString& url, long status) { return false; }
    virtual void onTitleChange(const SString& title) {}
    // Load progress as progress of maximum.
    virtual void onProgressChange(long progress, long maximum) {}
    // The user asks for the context menu; event: the event object (its srcElement is where
    // the user clicked), valid for the call. True lets the menu show.
    virtual bool onContextMenu(IDispatch* event) { return true; }
};

class PageHost {
public:
    virtual ~PageHost() = default;

    // The document as an IDispatch with a reference for the caller; null when the host
    // has none (it failed).
    virtual IDispatch* getDocument() = 0;
    // Shows url: "about:blank", a file path or a file:// URL. False when the listener
    // cancelled or the page could not be loaded (the old document then stays).
    virtual bool navigate(const SString& url) = 0;
    // The URL of the document shown.
    virtual SString getUrl() = 0;
    // Null: nobody is told.
    virtual void setListener(PageHostListener* listener) = 0;

    // History and zoom; a host without them ignores the calls.
    virtual void goBack() {}
    virtual void goForward() {}
    virtual void goHome() {}
    virtual void goSearch() {}
    virtual void refresh() {}
    virtual void stop() {}
    virtual void setZoom(int percent) { zoom = percent; }
    virtual int getZoom() { return zoom; }
    // False for a page that no screen shows (no display): waits for it to be drawn are moot.
    virtual bool isDrawn() const { return true; }

    // The view on a display. A host that shows no view takes these as done.
    // Places the view at the child window's rectangle; false when it cannot be shown there.
    virtual bool attach(HWND child) { return true; }
    virtual void focus() {}
    // Keys for the view while it has the keyboard: (WM_KEYDOWN / WM_KEYUP, virtual key,
    // lParam) -> true keeps the key from the page. Null: the page gets every key.
    virtual void setKeyFilter(std::function<bool(UINT, WPARAM, LPARAM)> filter) {}
    // False once the page can no longer answer (its browser process has gone).
    virtual bool isAlive() const { return true; }
    // Runs code in the page's own script world and gives its value as text; false where
    // there is no script engine (the headless host) or the script failed.
    virtual bool evaluate(const SString& code, SString& result) { return false; }

private:
    int zoom = 100;
};
