#pragma once
// WebKitView: one WebKitGTK browser view, the WebKit half of the browser control. The view
// itself is made by the browser module (DisplayModule.h).
//
// The view lives in the GTK host's top-level window as a native child placed at a child
// window's rectangle (embed). It reports what WebKit tells (navigation requests, commit,
// finish, failure, title, progress, the context menu, messages posted by our own script
// world, the end of its web process) to a listener, and runs script synchronously: the
// script is started, then the GLib context is iterated (sleeping in poll between events)
// until its answer arrives or the time-out passes. After the web process has gone, every
// call fails at once.
//
// Our own script runs in an isolated script world (worldName): the page's scripts cannot
// see it or break it, and it sees the same document. Page script (execScript) runs in the
// page's own world.
//
// Texts are UTF-8. GUI thread only.
#include "WinTypes.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

class WebKitViewListener {
public:
    virtual ~WebKitViewListener() = default;
    // The page or the program wants to go to uri (newWindow: a link to another window;
    // userGesture: WebKit says a click or key of the user started it); false refuses it.
    virtual bool onNavigationRequest(const std::string& uri, bool newWindow, bool userGesture) { return true; }
    // The new document is committed / has loaded / the load failed.
    virtual void onLoadCommitted(const std::string& uri) {}
    virtual void onLoadFinished(const std::string& uri) {}
    // True: the failure is handled (no error page).
    virtual bool onLoadFailed(const std::string& uri, int code, const std::string& message) { return false; }
    virtual void onTitleChanged(const std::string& title) {}
    // Estimated progress of the load, 0 to 1.
    virtual void onProgress(double fraction) {}
    // A message our script world posted with window.webkit.messageHandlers.<world>.
    virtual void onScriptMessage(const std::string& text) {}
    // WebKit is about to show its context menu; false suppresses it.
    virtual bool onContextMenu() { return true; }
    // The web process ended (crash, killed, out of memory).
    virtual void onWebProcessGone() {}
    // A key for the view while it has the keyboard (WM_KEYDOWN / WM_KEYUP with the
    // virtual key and the key's lParam); true keeps it from the view.
    virtual bool onKey(UINT msg, WPARAM virtualKey, LPARAM lParam) { return false; }
};

class WebKitView {
public:
    // A view from the browser module (DisplayModule.h); without the module one that is
    // never made (create() fails). worldScript: installed into worldName at the start
    // of every document.
    static std::unique_ptr<WebKitView> make(WebKitViewListener* listener, const std::string& worldName,
                                            const std::string& worldScript);
    virtual ~WebKitView() = default;

    // True when the GTK host runs (a display is open) with the browser module, so a view
    // can be made.
    static bool available();
    // The WebKitGTK library's version, "2.50.6" (empty without the browser module).
    static std::string runtimeVersion();
    // Iterates the loop (sleeping between events) until done() or the time-out; false on
    // time-out.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs);

    // Makes the view; false without a display or when WebKit refuses.
    virtual bool create() = 0;
    virtual bool isCreated() const = 0;
    // Places the view at the child window's rectangle in its top-level window.
    virtual bool embed(HWND child) = 0;
    // Keyboard focus to the view.
    virtual void focus() = 0;
    // False once the web process has gone.
    virtual bool isAlive() const = 0;

    // Starts loading uri; the events tell how it goes.
    virtual bool loadUri(const std::string& uri) = 0;
    // Iterates the loop until no load is under way; false on time-out or a gone process.
    virtual bool waitLoaded(int timeoutMs) = 0;
    virtual bool isLoading() const = 0;
    virtual std::string getUri() const = 0;
    virtual std::string getTitle() const = 0;

    // Runs `body` as the body of an async function with one argument `q` (a text) in our
    // world (inWorld) or the page's, awaits a promise it returns and hands back its result
    // as text. False on a script error (error set), time-out or a gone process.
    virtual bool call(const std::string& body, const std::string& q, bool inWorld, std::string& result,
                      std::string* error = nullptr) = 0;
    // Runs code as a script of its own (not through eval, which the pages' security policy
    // forbids) in our world or the page's and hands back its completion value as text
    // ("undefined" for none). False on a script error, time-out or a gone process.
    virtual bool evaluate(const std::string& code, bool inWorld, std::string& result,
                          std::string* error = nullptr) = 0;
    // Milliseconds one call may take (default 10000).
    virtual void setTimeout(int milliseconds) = 0;
    virtual int getTimeout() const = 0;

    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    virtual void setZoom(double level) = 0;
    virtual double getZoom() const = 0;

    // Ends the web process (tests of the gone-process path).
    virtual void terminateWebProcess() = 0;

protected:
    WebKitView() = default;
    WebKitView(const WebKitView&) = delete;
    WebKitView& operator=(const WebKitView&) = delete;
};

} // namespace platform
