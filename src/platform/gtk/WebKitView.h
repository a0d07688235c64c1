#pragma once
// WebKitView: one WebKitGTK browser view, the WebKit half of the browser control.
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
    // The page or the program wants to go to uri (newWindow: a link to another window);
    // false refuses it.
    virtual bool onNavigationRequest(const std::string& uri, bool newWindow) { return true; }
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
    // worldScript: installed into worldName at the start of every document.
    WebKitView(WebKitViewListener* listener, const std::string& worldName, const std::string& worldScript);
    ~WebKitView();
    WebKitView(const WebKitView&) = delete;
    WebKitView& operator=(const WebKitView&) = delete;

    // True when the GTK host runs (a display is open), so a view can be made.
    static bool available();
    // The WebKitGTK library's version, "2.50.6".
    static std::string runtimeVersion();

    // Makes the view; false without a display or when WebKit refuses.
    bool create();
    bool isCreated() const;
    // Places the view at the child window's rectangle in its top-level window.
    bool embed(HWND child);
    // Keyboard focus to the view.
    void focus();
    // False once the web process has gone.
    bool isAlive() const;

    // Starts loading uri; the events tell how it goes.
    bool loadUri(const std::string& uri);
    // Iterates the loop until no load is under way; false on time-out or a gone process.
    bool waitLoaded(int timeoutMs);
    // Iterates the loop (sleeping between events) until done() or the time-out; false on
    // time-out.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs);
    bool isLoading() const;
    std::string getUri() const;
    std::string getTitle() const;

    // Runs `body` as the body of an async function with one argument `q` (a text) in our
    // world (inWorld) or the page's, awaits a promise it returns and hands back its result
    // as text. False on a script error (error set), time-out or a gone process.
    bool call(const std::string& body, const std::string& q, bool inWorld, std::string& result,
              std::string* error = nullptr);
    // Milliseconds one call may take (default 10000).
    void setTimeout(int milliseconds);
    int getTimeout() const;

    void goBack();
    void goForward();
    void reload();
    void stop();
    void setZoom(double level);
    double getZoom() const;

    // Ends the web process (tests of the gone-process path).
    void terminateWebProcess();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
