/*
 * Hosts a web browser object as a control of the program and connects it to the page's events.
 * Creation checks the runtime version, builds and shows the OLE object, takes over its page host,
 * subscribes to browser and document events and opens a blank page; releaseBrowser undoes this,
 * also after a partial creation. Navigation and zoom go straight to the page host and do nothing
 * without one. The document wrapper is a cache: it is emptied on each completed navigation or
 * change of host, and getDocument refills it on demand.
 */
#include "SIEControl.h"

#include "Presenter.h"
#include "SApplication.h"
#include "SDebug.h"
#include "SError.h"
#include "SHtmlElement.h"
#include "SHtmlInputElement.h"
#include "SHtmlWindow2.h"
#include "WebBrowserObject.h"
#include "WebKitView.h"
#include "WindowCore.h"

#include <cstdlib>

SIEControl::SIEControl()
{
    style |= WS_TABSTOP;
}

SIEControl::~SIEControl()
{
    // Set at the start of createBrowser, so a creation that failed half-way is cleaned up here as
    // well.
    if (browserCreated)
        releaseBrowser();
    document.queryFrom(nullptr);   // before the host goes
}

// ---- creation -------------------------------------------------------------------------------------

bool SIEControl::browserVersionAcceptable(const SString& version)
{
    const char* text = version.c_str();
    // strtol would accept leading blanks and signs, so the first character must be a digit; the
    // same holds after the dot.
    if (!text || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    long major = std::strtol(text, &end, 10);
    if (!end || *end != '.' || end[1] < '0' || end[1] > '9')
        return false;
    long minor = std::strtol(end + 1, nullptr, 10);
    // "2.38.1" gives 2 and 38 and is refused, "2.40.0" passes, and "3.0" passes on its major
    // number alone. A bare "2" has already failed for want of a dot.
    return major > 2 || (major == 2 && minor >= 40);
}

bool SIEControl::checkBrowserVersion()
{
    if (!platform::WebKitView::available())
        return true;   // the headless host is part of the program
    SString version;
    std::string runtime = platform::WebKitView::runtimeVersion();
    version.append(runtime.c_str(), static_cast<int>(runtime.size()));
    return browserVersionAcceptable(version);
}

int SIEControl::createWindow(SWindow* parentWindow)
{
    if (!checkBrowserVersion()) {
        SError::instance().messageBox("~~browserTooOld~~Ihr System erf\xFCllt leider nicht die Voraussetzungen dieses "
                                      "Programms.\r\nSie ben\xF6tigen WebKitGTK 2.40 oder h\xF6her.~~Your system does "
                                      "not meet what this program needs.\r\nIt needs WebKitGTK 2.40 or newer.",
                                      0, SError::kCaption, MB_ICONERROR);
        // Without a usable browser the program ends: the main window is closed and 0 reports the
        // failure.
        if (SWindow* main = SApplication::instance().getMainWindow())
            main->close();
        return 0;
    }
    return createBrowser(parentWindow) ? 1 : 0;
}

bool SIEControl::createBrowser(SWindow* parentWindow)
{
    parent = parentWindow;
    browserCreated = 1;
    // Every failing step returns through here: it logs the step with its HRESULT, releases what
    // exists so far and yields false.
    auto failed = [this](const char* step, HRESULT hr) {
        SDebug::instance().printf("SIEControl::createBrowser(..) %s fehlgeschlagen: 0x%08X", step,
                                  static_cast<unsigned>(hr));
        releaseBrowser();
        return false;
    };
    SApplication::instance().registerWindow(this, nullptr);

    WebBrowserObject::registerClass();
    void* made = nullptr;
    // The site serves as the client side of the embedding; both it and the storage are members and
    // so outlast this call.
    HRESULT hr = OleCreate(CLSID_WebBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr, site.clientFace(), &storage,
                           &made);
    oleObject = static_cast<IOleObject*>(made);
    if (hr != S_OK || !oleObject)
        return failed("OleCreate", hr);

    SString appName = parentWindow ? parentWindow->getWindowText() : SString();
    hr = oleObject->SetHostNames(appName.toWide(), nullptr);
    if (hr != S_OK)
        return failed("SetHostNames", hr);
    hr = OleSetContainedObject(oleObject, TRUE);
    if (hr != S_OK)
        return failed("OleSetContainedObject", hr);
    // A RECT takes right and bottom edges, not width and height.
    RECT area{rect.x, rect.y, rect.getRight(), rect.getBottom()};
    // The object has to be shown before its window is asked for below.
    hr = oleObject->DoVerb(OLEIVERB_SHOW, nullptr, site.clientFace(), -1,
                           parentWindow ? parentWindow->getHandle() : nullptr, &area);
    if (hr != S_OK)
        return failed("DoVerb", hr);

    void* raw = nullptr;
    hr = oleObject->QueryInterface(IID_IOleWindow, &raw);
    if (hr != S_OK || !raw)
        return failed("IOleWindow", hr);
    auto* window = static_cast<IOleWindow*>(raw);
    HWND browserWindow = nullptr;
    hr = window->GetWindow(&browserWindow);
    window->Release();
    if (hr != S_OK || !browserWindow)
        return failed("GetWindow", hr);
    handle = browserWindow;
    // Ownership of the page host moves to this control. It must happen before navigate and
    // getDocument below, which do nothing without a host.
    if (WebBrowserObject* object = WebBrowserObject::from(oleObject))
        setPageHost(object->takeHost());
    SApplication::instance().regAccelerator(handle);

    raw = nullptr;
    hr = oleObject->QueryInterface(IID_IConnectionPointContainer, &raw);
    if (hr != S_OK || !raw)
        return failed("IConnectionPointContainer", hr);
    auto* container = static_cast<IConnectionPointContainer*>(raw);
    hr = container->FindConnectionPoint(DIID_DWebBrowserEvents2, &browserPoint);
    // The cookie identifies this subscription; releaseBrowser needs it to unsubscribe.
    if (hr == S_OK && browserPoint)
        hr = browserPoint->Advise(static_cast<SWebBrowserEvents2*>(this), &browserCookie);
    if (hr != S_OK) {
        // The container is still needed for the second connection point, so each exit up to there
        // releases it itself.
        container->Release();
        return failed("Advise DWebBrowserEvents2", hr);
    }

    raw = nullptr;
    hr = oleObject->QueryInterface(IID_IWebBrowser2, &raw);
    browser = static_cast<IWebBrowser2*>(raw);
    if (hr != S_OK || !browser) {
        container->Release();
        return failed("IWebBrowser2", hr);
    }

    // The document's events come through the browser's second point, for every document
    // it shows.
    hr = container->FindConnectionPoint(DIID_HTMLDocumentEvents2, &documentPoint);
    if (hr == S_OK && documentPoint)
        hr = documentPoint->Advise(static_cast<SDocumentEvents2*>(this), &documentCookie);
    container->Release();
    if (hr != S_OK)
        return failed("Advise HTMLDocumentEvents2", hr);

    navigate("about:blank");
    // Fills the document cache at once, or reports by message box that there is no document.
    getDocument();
    return true;
}

// Events are disconnected first, so that closing the object can no longer call back into this
// control. Each pointer is set to null once released, which lets the function run again from the
// destructor after a failed creation.
void SIEControl::releaseBrowser()
{
    if (browserPoint) {
        if (browserCookie)
            browserPoint->Unadvise(browserCookie);
        browserPoint->Release();
        browserPoint = nullptr;
        browserCookie = 0;
    }
    if (documentPoint) {
        if (documentCookie)
            documentPoint->Unadvise(documentCookie);
        documentPoint->Release();
        documentPoint = nullptr;
        documentCookie = 0;
    }
    if (browser) {
        browser->Release();
        browser = nullptr;
    }
    if (oleObject) {
        // Close ends the running object without saving; releasing the reference alone would not
        // ask it to shut down.
        oleObject->Close(OLECLOSE_NOSAVE);
        oleObject->Release();
        oleObject = nullptr;
    }
    document.queryFrom(nullptr);
    if (browserCreated)
        setPageHost(nullptr);
}

void SIEControl::focusPage()
{
    // The host's view gets the focus first, then the page's own window inside it.
    if (pageHost)
        pageHost->focus();
    IHTMLWindow2* raw = getDocument().getParentWindow();
    SHtmlWindow2 window(raw);
    // The wrapper has queried a reference of its own, so the one returned by getParentWindow is
    // given back.
    if (raw)
        raw->Release();
    if (window.isValid())
        window.focus();
}

void SIEControl::onNavigateComplete2(IDispatch*, const SString&)
{
    // The cached wrapper may still refer to the previous page; the next getDocument asks the host
    // again.
    document.queryFrom(nullptr);
}

// ---- keys and context menu ---------------------------------------------------------------------

bool SIEControl::keyGoesToBrowser(UINT msg, WPARAM key)
{
    // Only key presses are filtered; other messages, such as the release of F5, are still offered
    // to the browser.
    if (msg != WM_KEYDOWN)
        return true;
    switch (key) {
    case VK_BACK:
    case VK_RETURN:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_F5:
        // For these keys handleAccelerator returns 0 without calling the browser's
        // TranslateAccelerator.
        return false;
    default:
        return true;
    }
}

int SIEControl::handleAccelerator(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!keyGoesToBrowser(msg, wParam) || !browser)
        return 0;
    void* raw = nullptr;
    if (browser->QueryInterface(IID_IOleInPlaceActiveObject, &raw) != S_OK || !raw) {
        SDebug::instance().print("kein IOleInPlaceActiveObject verf\xFCgbar");
        return 0;
    }
    auto* active = static_cast<IOleInPlaceActiveObject*>(raw);
    MSG message{};
    message.hwnd = hwnd;
    message.message = msg;
    message.wParam = wParam;
    message.lParam = lParam;
    HRESULT hr = active->TranslateAccelerator(&message);
    active->Release();
    // 1 means the browser used the key; any other result leaves the message to the caller.
    return hr == S_OK ? 1 : 0;
}

bool SIEControl::contextMenuAllowed(const SString& tagName, const SString& inputType)
{
    // Only fields that take text or a file name keep the menu: INPUT with "password" is allowed,
    // INPUT with "checkbox" is not.
    if (tagName == "TEXTAREA")
        return true;
    return tagName == "INPUT" && (inputType == "text" || inputType == "password" || inputType == "file");
}

int SIEControl::onContextMenu(SHtmlEventObj& event)
{
    SDebug::instance().print("SIEControl::onContextMenu(..)");
    SHtmlElement source;
    event.get_srcElement(source.getInterfaceAddress2());
    // Without a source element both texts stay empty, and the menu is refused.
    SString tag, type;
    source.get_tagName(tag);
    if (tag == "INPUT")
        SHtmlInputElement(source.getInterface()).get_type(type);
    // A returnValue of 0 cancels the event, which suppresses the browser's own menu.
    event.put_returnValue(SVariant(contextMenuAllowed(tag, type) ? 1 : 0));
    return 0;
}

void SIEControl::setPageHost(std::unique_ptr<PageHost> host)
{
    // The document is let go before the assignment below destroys the old host it came from.
    document.queryFrom(nullptr);
    pageHost = std::move(host);
}

SHtmlDocument2& SIEControl::getDocument()
{
    // The host is asked only while the cache is empty. Without a host the caller gets an empty
    // wrapper and no message box.
    if (pageHost && !document.isValid()) {
        IDispatch* raw = pageHost->getDocument();
        if (raw) {
            document.queryFrom(raw);
            // queryFrom took its own reference, so the one from the host is released.
            raw->Release();
        }
        if (!document.isValid())
            messageBox("~~noDocument~~Das Dokument-Objekt konnte nicht ermittelt werden~~The document object could not "
                       "be found",
                       SError::kCaption, MB_ICONERROR);
    }
    // This is the member itself, not a copy: its content changes with the next navigation, so
    // callers should fetch it anew.
    return document;
}

int SIEControl::messageBox(const SString& text, const SString& caption, UINT flags)
{
    // The box has no owner window, so it does not disable the program's windows.
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
}

void SIEControl::navigate(const SString& url)
{
    if (pageHost)
        pageHost->navigate(url);
}

void SIEControl::goBack()
{
    if (pageHost)
        pageHost->goBack();
}

void SIEControl::goForward()
{
    if (pageHost)
        pageHost->goForward();
}

void SIEControl::goHome()
{
    if (pageHost)
        pageHost->goHome();
}

void SIEControl::goSearch()
{
    if (pageHost)
        pageHost->goSearch();
}

void SIEControl::refresh()
{
    if (pageHost)
        pageHost->refresh();
}

void SIEControl::stop()
{
    if (pageHost)
        pageHost->stop();
}

void SIEControl::setZoom(int percent)
{
    if (pageHost)
        pageHost->setZoom(percent);
}

int SIEControl::getZoom()
{
    // -1 tells the caller that there is no page host to ask.
    return pageHost ? pageHost->getZoom() : -1;
}
