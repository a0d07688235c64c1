#include "WebBrowserObject.h"

#include "Cp1252.h"
#include "HeadlessPageHost.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SHtmlEventObj.h"
#include "SWebBrowserEvents2.h"
#include "SDocumentEvents2.h"
#include "WebKitPageHost.h"
#include "WebKitView.h"
#include "WindowCore.h"

#include <cstring>
#include <utility>

namespace {

const char* const kWindowClass = "ZentrimBrowser";

std::function<std::unique_ptr<PageHost>()>& hostMaker()
{
    static std::function<std::unique_ptr<PageHost>()> maker;
    return maker;
}

VARIANT textArg(const SString& text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    SString copy;
    copy.append(text.c_str(), text.getLength());
    v.bstrVal = SysAllocString(copy.toWide());
    return v;
}

VARIANT objectArg(IDispatch* object)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = object;   // borrowed for the call: the caller keeps its reference
    return v;
}

VARIANT longArg(long value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(value);
    return v;
}

VARIANT cancelArg(VARIANT_BOOL* flag)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_BOOL;
    v.pboolVal = flag;
    return v;
}

SString textOf(const VARIANT* value)
{
    SString text;
    if (!value)
        return text;
    if (value->vt == (VT_BYREF | VT_VARIANT))
        return textOf(value->pvarVal);
    if (value->vt == VT_BSTR)
        text = value->bstrVal;
    return text;
}

// The default page host: WebKit when the GTK host runs, our own element model otherwise.
std::unique_ptr<PageHost> makeHost()
{
    if (hostMaker())
        return hostMaker()();
    if (platform::WebKitView::available()) {
        auto webkit = std::make_unique<WebKitPageHost>();
        if (!webkit->create())
            return nullptr;
        return webkit;
    }
    return std::make_unique<HeadlessPageHost>();
}

} // namespace

bool WebBrowserObject::hostLoadsFiles()
{
    return hostMaker() || platform::WebKitView::available();
}

// ---- connection points ----------------------------------------------------------------------

class WebBrowserObject::Point : public IConnectionPoint {
public:
    Point(WebBrowserObject* owner, const IID& iid) : owner(owner), iid(iid) {}
    ~Point()
    {
        for (auto& [cookie, sink] : sinks)
            sink->Release();
    }

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
            *ppvObject = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    // The point lives as long as its browser object.
    ULONG AddRef() override { return owner->AddRef(); }
    ULONG Release() override { return owner->Release(); }

    HRESULT GetConnectionInterface(IID* pIID) override
    {
        if (!pIID)
            return E_POINTER;
        *pIID = iid;
        return S_OK;
    }
    HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override
    {
        if (!pUnkSink || !pdwCookie)
            return E_POINTER;
        *pdwCookie = 0;
        void* sink = nullptr;
        if (pUnkSink->QueryInterface(iid, &sink) != S_OK || !sink)
            return CONNECT_E_ADVISELIMIT;
        DWORD cookie = ++lastCookie;
        sinks.emplace_back(cookie, static_cast<IDispatch*>(sink));
        *pdwCookie = cookie;
        return S_OK;
    }
    HRESULT Unadvise(DWORD dwCookie) override
    {
        for (size_t i = 0; i < sinks.size(); i++) {
            if (sinks[i].first == dwCookie) {
                IDispatch* sink = sinks[i].second;
                sinks.erase(sinks.begin() + static_cast<long>(i));
                sink->Release();
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }

    // The advised sinks now, each with a reference for the caller.
    std::vector<IDispatch*> current()
    {
        std::vector<IDispatch*> list;
        for (auto& [cookie, sink] : sinks) {
            sink->AddRef();
            list.push_back(sink);
        }
        return list;
    }

private:
    WebBrowserObject* owner;
    IID iid;
    DWORD lastCookie = 0;
    std::vector<std::pair<DWORD, IDispatch*>> sinks;
};

// ---- the class ------------------------------------------------------------------------------

void WebBrowserObject::registerClass()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    platform::registerOleClass(CLSID_WebBrowser,
                               [](REFIID riid, IOleClientSite* site, IStorage* storage, void** out) -> HRESULT {
                                   auto* object = new WebBrowserObject(site, storage);
                                   HRESULT hr = object->QueryInterface(riid, out);
                                   object->Release();
                                   return hr;
                               });
}

void WebBrowserObject::setHostMaker(std::function<std::unique_ptr<PageHost>()> maker)
{
    hostMaker() = std::move(maker);
}

WebBrowserObject* WebBrowserObject::from(IUnknown* p)
{
    if (!p)
        return nullptr;
    void* object = nullptr;
    if (p->QueryInterface(IID_IOleObject, &object) != S_OK || !object)
        return nullptr;
    auto* ole = static_cast<IOleObject*>(object);
    auto* browser = dynamic_cast<WebBrowserObject*>(ole);
    ole->Release();
    return browser;
}

WebBrowserObject::WebBrowserObject(IOleClientSite* site, IStorage*)
    : clientSite(site), browserEvents(std::make_unique<Point>(this, DIID_DWebBrowserEvents2)),
      documentEvents(std::make_unique<Point>(this, DIID_HTMLDocumentEvents2)), alive(std::make_shared<bool>(true))
{
    if (clientSite)
        clientSite->AddRef();
}

WebBrowserObject::~WebBrowserObject()
{
    *alive = false;
    Close(OLECLOSE_NOSAVE);
}

HRESULT WebBrowserObject::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IOleObject)
        *ppvObject = static_cast<IOleObject*>(this);
    else if (riid == IID_IOleWindow)
        *ppvObject = static_cast<IOleWindow*>(static_cast<IOleInPlaceActiveObject*>(this));
    else if (riid == IID_IOleInPlaceActiveObject)
        *ppvObject = static_cast<IOleInPlaceActiveObject*>(this);
    else if (riid == IID_IConnectionPointContainer)
        *ppvObject = static_cast<IConnectionPointContainer*>(this);
    else if (riid == IID_IWebBrowser2 || riid == IID_IDispatch)
        *ppvObject = static_cast<IWebBrowser2*>(this);
    if (!*ppvObject)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG WebBrowserObject::AddRef()
{
    return ++refs;
}

ULONG WebBrowserObject::Release()
{
    ULONG left = --refs;
    if (left == 0)
        delete this;
    return left;
}

// ---- IOleObject -----------------------------------------------------------------------------

HRESULT WebBrowserObject::SetClientSite(IOleClientSite* pClientSite)
{
    if (pClientSite)
        pClientSite->AddRef();
    if (clientSite)
        clientSite->Release();
    clientSite = pClientSite;
    return S_OK;
}

HRESULT WebBrowserObject::GetClientSite(IOleClientSite** ppClientSite)
{
    if (!ppClientSite)
        return E_POINTER;
    *ppClientSite = clientSite;
    if (clientSite)
        clientSite->AddRef();
    return S_OK;
}

HRESULT WebBrowserObject::SetHostNames(const OLECHAR* szContainerApp, const OLECHAR*)
{
    containerName = SString();
    if (szContainerApp) {
        std::string text = cp1252::fromUtf16Lossy(std::u16string_view(szContainerApp));
        containerName.append(text.c_str(), static_cast<int>(text.size()));
    }
    return S_OK;
}

HRESULT WebBrowserObject::Close(DWORD)
{
    if (host) {
        host->setListener(nullptr);
        host->setKeyFilter(nullptr);
    }
    host = nullptr;
    ownedHost.reset();
    window = nullptr;   // the control owns and destroys it
    SetClientSite(nullptr);
    return S_OK;
}

bool WebBrowserObject::makeWindow(HWND parent, const RECT& area)
{
    static bool classMade = false;
    if (!classMade) {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = kWindowClass;
        windowClass.hCursor = LoadCursorById(IDC_ARROW);
        if (!RegisterClassExA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
        classMade = true;
    }
    window = CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, area.left, area.top,
                             area.right - area.left, area.bottom - area.top, parent, nullptr, nullptr, nullptr);
    return window != nullptr;
}

HRESULT WebBrowserObject::DoVerb(LONG, LPMSG, IOleClientSite* pActiveSite, LONG, HWND hwndParent, LPCRECT lprcPosRect)
{
    if (window)
        return S_OK;   // already active
    IOleClientSite* site = pActiveSite ? pActiveSite : clientSite;
    if (!site)
        return E_INVALIDARG;
    void* raw = nullptr;
    if (site->QueryInterface(IID_IOleInPlaceSite, &raw) != S_OK || !raw)
        return E_NOINTERFACE;
    auto* inPlace = static_cast<IOleInPlaceSite*>(raw);
    RECT area = lprcPosRect ? *lprcPosRect : RECT{0, 0, 0, 0};
    HRESULT hr = inPlace->CanInPlaceActivate();
    if (hr == S_OK)
        hr = inPlace->OnInPlaceActivate();
    if (hr == S_OK) {
        RECT clip{};
        OLEINPLACEFRAMEINFO frame{};
        frame.cb = sizeof frame;
        hr = inPlace->GetWindowContext(nullptr, nullptr, &area, &clip, &frame);
    }
    HWND parent = hwndParent;
    if (hr == S_OK && !parent)
        hr = inPlace->GetWindow(&parent);
    if (hr == S_OK && !makeWindow(parent, area))
        hr = E_FAIL;
    if (hr == S_OK) {
        ownedHost = makeHost();
        host = ownedHost.get();
        if (!host)
            hr = E_FAIL;
    }
    if (hr == S_OK) {
        if (!host->attach(window))
            hr = E_FAIL;
        else
            host->setKeyFilter([this](UINT msg, WPARAM vk, LPARAM lParam) { return keyFilter(msg, vk, lParam); });
    }
    if (hr == S_OK) {
        host->setListener(this);
        inPlace->OnUIActivate();
        site->ShowObject();
    } else {
        ownedHost.reset();
        host = nullptr;
        if (window)
            DestroyWindow(window);
        window = nullptr;
        inPlace->OnInPlaceDeactivate();
    }
    inPlace->Release();
    return hr;
}

std::unique_ptr<PageHost> WebBrowserObject::takeHost()
{
    return std::move(ownedHost);
}

// ---- window and keys ------------------------------------------------------------------------

HRESULT WebBrowserObject::GetWindow(HWND* phwnd)
{
    if (!phwnd)
        return E_POINTER;
    *phwnd = window;
    return window ? S_OK : E_FAIL;
}

HRESULT WebBrowserObject::TranslateAccelerator(LPMSG)
{
    acceleratorCount++;
    if (!host || !host->isAlive())
        return S_FALSE;
    keyForBrowser = true;
    return S_OK;
}

bool WebBrowserObject::keyFilter(UINT msg, WPARAM vk, LPARAM lParam)
{
    if (msg != WM_KEYDOWN && msg != WM_SYSKEYDOWN)
        return false;
    keyForBrowser = false;
    MSG message{};
    message.hwnd = window;
    message.message = msg;
    message.wParam = vk;
    message.lParam = lParam;
    int taken = SApplication::instance().translateAccelerator(message);
    // Kept from the page only when an application window consumed it.
    return taken != 0 && !keyForBrowser;
}

// ---- connection points ----------------------------------------------------------------------

HRESULT WebBrowserObject::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP)
{
    if (!ppCP)
        return E_POINTER;
    *ppCP = nullptr;
    Point* point = riid == DIID_DWebBrowserEvents2 ? browserEvents.get()
                   : riid == DIID_HTMLDocumentEvents2 ? documentEvents.get()
                                                        : nullptr;
    if (!point)
        return CONNECT_E_NOCONNECTION;
    point->AddRef();
    *ppCP = point;
    return S_OK;
}

void WebBrowserObject::fire(Point& point, DISPID id, std::vector<VARIANT>& args, VARIANT* result)
{
    // DISPPARAMS hold the arguments last first.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    AddRef();   // a handler may close the browser
    for (IDispatch* sink : point.current()) {
        sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
        sink->Release();
    }
    Release();
}

// ---- what the page host tells ---------------------------------------------------------------

bool WebBrowserObject::fireBeforeNavigate(const SString& url, bool userGesture)
{
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // The flags say whether the user's click or key started the navigation.
    std::vector<VARIANT> args = {objectArg(static_cast<IWebBrowser2*>(this)), textArg(url),
                                 longArg(userGesture ? SWebBrowserEvents2::NAVIGATION_BY_USER : 0),
                                 textArg(""), VARIANT{}, textArg(""), cancelArg(&cancel)};
    VariantInit(&args[4]);
    fire(*browserEvents, SWebBrowserEvents2::DISPID_BEFORENAVIGATE2, args);
    for (VARIANT& v : args)
        if (v.vt == VT_BSTR)
            VariantClear(&v);
    return cancel != VARIANT_FALSE;
}

bool WebBrowserObject::onBeforeNavigate(const SString& url, bool userGesture)
{
    SString scheme = SString(url).left(4);
    scheme.toLower();
    if (scheme == "qox:") {
        // Refused now; the command runs later, outside the browser's callback.
        SString copy;
        copy.append(url.c_str(), url.getLength());
        std::shared_ptr<bool> living = alive;
        AddRef();
        platform::RunLoop::postTask(platform::RunLoop::currentThreadId(), [this, living, copy, userGesture]() {
            if (*living)
                fireBeforeNavigate(copy, userGesture);
            Release();
        });
        return true;
    }
    return fireBeforeNavigate(url, userGesture);
}

void WebBrowserObject::onDocumentComplete(const SString& url)
{
    std::vector<VARIANT> args = {objectArg(static_cast<IWebBrowser2*>(this)), textArg(url)};
    fire(*browserEvents, SWebBrowserEvents2::DISPID_DOCUMENTCOMPLETE, args);
    VariantClear(&args[1]);
}

void WebBrowserObject::onNavigateComplete(const SString& url)
{
    std::vector<VARIANT> args = {objectArg(static_cast<IWebBrowser2*>(this)), textArg(url)};
    fire(*browserEvents, SWebBrowserEvents2::DISPID_NAVIGATECOMPLETE2, args);
    VariantClear(&args[1]);
}

bool WebBrowserObject::onNavigateError(const SString& url, long status)
{
    VARIANT_BOOL cancel = VARIANT_FALSE;
    std::vector<VARIANT> args = {objectArg(static_cast<IWebBrowser2*>(this)), textArg(url), textArg(""),
                                 longArg(status), cancelArg(&cancel)};
    fire(*browserEvents, SWebBrowserEvents2::DISPID_NAVIGATEERROR, args);
    VariantClear(&args[1]);
    VariantClear(&args[2]);
    return cancel != VARIANT_FALSE;
}

void WebBrowserObject::onTitleChange(const SString& title)
{
    std::vector<VARIANT> args = {textArg(title)};
    fire(*browserEvents, SWebBrowserEvents2::DISPID_TITLECHANGE, args);
    VariantClear(&args[0]);
}

void WebBrowserObject::onProgressChange(long progress, long maximum)
{
    std::vector<VARIANT> args = {longArg(progress), longArg(maximum)};
    fire(*browserEvents, SWebBrowserEvents2::DISPID_PROGRESSCHANGE, args);
}

bool WebBrowserObject::onContextMenu(IDispatch* event)
{
    std::vector<VARIANT> args = {objectArg(event)};
    VARIANT result;
    VariantInit(&result);
    fire(*documentEvents, SDocumentEvents2::DISPID_HTMLDOC_CONTEXT_MENU, args, &result);
    // The handlers decide through the event's return value: a false one keeps the menu away.
    SHtmlEventObj wrapped(event);
    SVariant decision;
    if (!wrapped.get_returnValue(decision))
        return true;
    VARIANT* value = decision.getVariantPtr();
    if (value->vt == VT_EMPTY || value->vt == VT_NULL)
        return true;
    return decision.toBool();
}

// ---- IWebBrowser2 -----------------------------------------------------------------------------

HRESULT WebBrowserObject::GetTypeInfoCount(UINT* pctinfo)
{
    if (pctinfo)
        *pctinfo = 0;
    return E_NOTIMPL;
}

HRESULT WebBrowserObject::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo)
        *ppTInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT WebBrowserObject::Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*)
{
    if (!host)
        return E_FAIL;
    if (!url)
        return E_POINTER;
    SString target = textOf(url);
    if (target.isEmpty())
        return E_INVALIDARG;
    host->navigate(target);
    return S_OK;
}

HRESULT WebBrowserObject::GoBack()
{
    if (!host)
        return E_FAIL;
    host->goBack();
    return S_OK;
}

HRESULT WebBrowserObject::GoForward()
{
    if (!host)
        return E_FAIL;
    host->goForward();
    return S_OK;
}

HRESULT WebBrowserObject::GoHome()
{
    if (!host)
        return E_FAIL;
    host->goHome();
    return S_OK;
}

HRESULT WebBrowserObject::GoSearch()
{
    if (!host)
        return E_FAIL;
    host->goSearch();
    return S_OK;
}

HRESULT WebBrowserObject::Refresh()
{
    if (!host)
        return E_FAIL;
    host->refresh();
    return S_OK;
}

HRESULT WebBrowserObject::Stop()
{
    if (!host)
        return E_FAIL;
    host->stop();
    return S_OK;
}

HRESULT WebBrowserObject::get_Document(IDispatch** ppDisp)
{
    if (!ppDisp)
        return E_POINTER;
    *ppDisp = host ? host->getDocument() : nullptr;
    return *ppDisp ? S_OK : E_FAIL;
}

HRESULT WebBrowserObject::ExecWB(OLECMDID cmdID, OLECMDEXECOPT, VARIANT* pvaIn, VARIANT* pvaOut)
{
    if (!host)
        return E_FAIL;
    if (cmdID != OLECMDID_OPTICAL_ZOOM)
        return E_NOTIMPL;
    if (pvaIn && pvaIn->vt == VT_I4)
        host->setZoom(pvaIn->lVal);
    if (pvaOut) {
        VariantClear(pvaOut);
        pvaOut->vt = VT_I4;
        pvaOut->lVal = host->getZoom();
    }
    return S_OK;
}
