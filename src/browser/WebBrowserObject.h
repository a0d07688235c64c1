// WebBrowserObject: the browser object that OleCreate makes for CLSID_WebBrowser. It
// stands between the control's OLE plumbing and a page host: the WebKit host when a
// display is open, the headless host without one.
//
// On DoVerb it asks the in-place site for the rectangle and makes its window there (a
// child of the given parent; the WebKit view is placed over it). It offers the browser
// (IWebBrowser2: navigation, the document, zoom), its window (IOleWindow), key handling
// (IOleInPlaceActiveObject) and two connection points, one for the browser's events and
// one for the document's. What the page host tells becomes Invoke calls on the advised
// sinks with the events' DISPIDs and arguments.
//
// A qox: link is refused at once and its BeforeNavigate2 is sent from an idle task of the
// run loop, so that the command it starts never runs inside a browser callback.
#pragma once

#include "Ole.h"
#include "PageHost.h"

#include <functional>
#include <memory>
#include <vector>

class WebBrowserObject : public IOleObject,
                         public IOleInPlaceActiveObject,
                         public IConnectionPointContainer,
                         public IWebBrowser2,
                         private PageHostListener {
public:
    // Registers the class with OleCreate (once; later calls do nothing).
    static void registerClass();
    // The page host the next objects use; an empty maker restores the default (WebKit
    // with a display, headless without).
    static void setHostMaker(std::function<std::unique_ptr<PageHost>()> maker);
    // False when the default host is our own element model, which reads a page's text
    // through the resources; a browser loads a page and what it names from files.
    static bool hostLoadsFiles();
    // Our object behind an interface pointer of it; null for anything else.
    static WebBrowserObject* from(IUnknown* p);

    // IUnknown (one identity for every face)
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IOleObject
    HRESULT SetClientSite(IOleClientSite* pClientSite) override;
    HRESULT GetClientSite(IOleClientSite** ppClientSite) override;
    HRESULT SetHostNames(const OLECHAR* szContainerApp, const OLECHAR* szContainerObj) override;
    HRESULT Close(DWORD dwSaveOption) override;
    HRESULT DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                   LPCRECT lprcPosRect) override;

    // IOleWindow / IOleInPlaceActiveObject
    HRESULT GetWindow(HWND* phwnd) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // The browser takes the key (S_OK) while it has a live page; S_FALSE otherwise.
    HRESULT TranslateAccelerator(LPMSG lpmsg) override;
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

    // IDispatch of IWebBrowser2: no late binding.
    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID, LPCWSTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    // IWebBrowser2
    HRESULT Navigate2(VARIANT* url, VARIANT* flags, VARIANT* targetFrameName, VARIANT* postData,
                      VARIANT* headers) override;
    HRESULT GoBack() override;
    HRESULT GoForward() override;
    HRESULT GoHome() override;
    HRESULT GoSearch() override;
    HRESULT Refresh() override;
    HRESULT Stop() override;
    HRESULT get_Document(IDispatch** ppDisp) override;
    HRESULT ExecWB(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT* pvaIn, VARIANT* pvaOut) override;

    // The page host behind the browser, handed over to its control after DoVerb (the
    // object keeps using it until Close). Null before DoVerb or when it failed.
    std::unique_ptr<PageHost> takeHost();
    PageHost* getHost() const { return host; }
    const SString& getContainerName() const { return containerName; }
    // Keys handed to the browser so far (TranslateAccelerator calls).
    int getAcceleratorCount() const { return acceleratorCount; }
    // Whether the browser was handed the last key offered to the application.
    bool keyWentToBrowser() const { return keyForBrowser; }

private:
    class Point;
    WebBrowserObject(IOleClientSite* site, IStorage* storage);
    ~WebBrowserObject();

    // PageHostListener: the host's events as sink calls.
    bool onBeforeNavigate(const SString& url, bool userGesture) override;
    void onDocumentComplete(const SString& url) override;
    void onNavigateComplete(const SString& url) override;
    bool onNavigateError(const SString& url, long status) override;
    void onTitleChange(const SString& title) override;
    void onProgressChange(long progress, long maximum) override;
    bool onContextMenu(IDispatch* event) override;

    // Sends BeforeNavigate2 to the browser sinks; true when one cancelled.
    bool fireBeforeNavigate(const SString& url, bool userGesture);
    // Invoke on every advised sink of the point with the arguments in their published order.
    void fire(Point& point, DISPID id, std::vector<VARIANT>& args, VARIANT* result = nullptr);
    bool makeWindow(HWND parent, const RECT& area);
    // A key for the view while it has the keyboard: offered to the application first.
    bool keyFilter(UINT msg, WPARAM vk, LPARAM lParam);

    ULONG refs = 1;
    IOleClientSite* clientSite = nullptr;   // our reference
    SString containerName;
    std::unique_ptr<PageHost> ownedHost;
    PageHost* host = nullptr;
    HWND window = nullptr;
    std::unique_ptr<Point> browserEvents;
    std::unique_ptr<Point> documentEvents;
    std::shared_ptr<bool> alive;   // idle tasks test it before they touch the object
    int acceleratorCount = 0;
    bool keyForBrowser = false;
};
