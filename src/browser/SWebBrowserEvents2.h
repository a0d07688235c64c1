// SWebBrowserEvents2: the sink of the browser's events. Invoke checks the argument count
// of each event it knows (E_INVALIDARG, handler not called, when it differs), reads the
// arguments (texts as SString, post data as SVariant, objects as the raw IDispatch,
// anything else as its plain value) and calls the handler; for an event with a Cancel
// argument it writes the handler's answer there (VARIANT_TRUE for non-zero). Every
// handler does nothing here (those with an answer return 0); derived classes override
// what they need. Events of DISPIDs it does not know go to SIDispatch::Invoke.
#pragma once

#include "SIDispatch.h"
#include "SString.h"
#include "SVariant.h"

class SWebBrowserEvents2 : public SIDispatch {
public:
    // The DISPIDs of the events.
    enum : DISPID {
        DISPID_STATUSTEXTCHANGE = 102,
        DISPID_DOWNLOADCOMPLETE = 104,
        DISPID_COMMANDSTATECHANGE = 105,
        DISPID_DOWNLOADBEGIN = 106,
        DISPID_PROGRESSCHANGE = 108,
        DISPID_PROPERTYCHANGE = 112,
        DISPID_TITLECHANGE = 113,
        DISPID_BEFORENAVIGATE2 = 250,
        DISPID_NEWWINDOW2 = 251,
        DISPID_NAVIGATECOMPLETE2 = 252,
        DISPID_ONQUIT = 253,
        DISPID_ONVISIBLE = 254,
        DISPID_ONTOOLBAR = 255,
        DISPID_ONMENUBAR = 256,
        DISPID_ONSTATUSBAR = 257,
        DISPID_ONFULLSCREEN = 258,
        DISPID_DOCUMENTCOMPLETE = 259,
        DISPID_ONTHEATERMODE = 260,
        DISPID_WINDOWSETRESIZABLE = 262,
        DISPID_WINDOWCLOSING = 263,
        DISPID_WINDOWSETLEFT = 264,
        DISPID_WINDOWSETTOP = 265,
        DISPID_WINDOWSETWIDTH = 266,
        DISPID_WINDOWSETHEIGHT = 267,
        DISPID_CLIENTTOHOSTWINDOW = 268,
        DISPID_SETSECURELOCKICON = 269,
        DISPID_FILEDOWNLOAD = 270,
        DISPID_NAVIGATEERROR = 271,
        DISPID_PRIVACYIMPACTEDSTATECHANGE = 272,
        DISPID_NEWWINDOW3 = 273,
    };

    // The flags of BeforeNavigate2: a click or key of the user started the navigation.
    static constexpr long NAVIGATION_BY_USER = 1;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // Whether the navigation BeforeNavigate2 is handling now was started by the user's click
    // or key (its flags say so); false outside that handler. Commands that burn, read, write
    // a file or talk to a programmer ask it.
    bool isNavigationByUser() const { return navigationByUser; }
    // For a handler called directly (tests that model the user's click).
    bool navigationByUser = false;

    // One handler per event, in the alphabetical order of the events.
    virtual int onBeforeNavigate2(IDispatch* browser, const SString& url, const SString& targetFrameName,
                                  const SVariant& postData, const SString& headers);
    virtual void onClientToHostWindow(long cx, long cy) {}
    virtual void onCommandStateChange(long command, VARIANT_BOOL enable) {}
    virtual void onDocumentComplete(IDispatch* browser, const SString& url) {}
    virtual void onDownloadBegin() {}
    virtual void onDownloadComplete() {}
    virtual int onFileDownload(VARIANT_BOOL activeDocument) { return 0; }
    virtual void onFullScreen(VARIANT_BOOL fullScreen) {}
    virtual void onMenuBar(VARIANT_BOOL menuBar) {}
    virtual void onNavigateComplete2(IDispatch* browser, const SString& url) {}
    virtual int onNavigateError(IDispatch* browser, const SString& url, const SString& frame, long statusCode)
    {
        return 0;
    }
    virtual int onNewWindow2(IDispatch** newWindow) { return 0; }
    virtual int onNewWindow3(IDispatch** newWindow, DWORD flags, const SString& urlContext, const SString& url)
    {
        return 0;
    }
    virtual void onPrintTemplateInstantiation(IDispatch* browser) {}
    virtual void onPrintTemplateTeardown(IDispatch* browser) {}
    virtual void onPrivacyImpactedStateChange(VARIANT_BOOL impacted) {}
    virtual void onProgressChange(long progress, long progressMax) {}
    virtual void onPropertyChange(const SString& property) {}
    virtual void onQuit() {}
    virtual void onSetSecureLockIcon(long secureLockIcon) {}
    virtual void onStatusBar(VARIANT_BOOL statusBar) {}
    virtual void onStatusTextChange(const SString& text) {}
    virtual void onTheaterMode(VARIANT_BOOL theaterMode) {}
    virtual void onTitleChange(const SString& title) {}
    virtual void onToolBar(VARIANT_BOOL toolBar) {}
    virtual void onVisible(VARIANT_BOOL visible) {}
    virtual int onWindowClosing(VARIANT_BOOL isChildWindow) { return 0; }
    virtual void onWindowSetHeight(long height) {}
    virtual void onWindowSetLeft(long left) {}
    virtual void onWindowSetResizable(VARIANT_BOOL resizable) {}
    virtual void onWindowSetTop(long top) {}
    virtual void onWindowSetWidth(long width) {}

    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SWebBrowserEvents2"; }
    ~SWebBrowserEvents2() override = default;

private:
    // One row per event it knows: the DISPID, the number of arguments the event comes with
    // (kUnchecked: none are read) and the call of its handler.
    static constexpr int kUnchecked = -1;
    struct Event {
        DISPID id;
        int args;
        HRESULT (*call)(SWebBrowserEvents2& sink, DISPPARAMS* params);
    };
    static const Event kEvents[];
};
