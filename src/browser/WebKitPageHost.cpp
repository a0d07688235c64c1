/*
 * Runs a WebKit view as the program's page host and presents the loaded page as IDispatch objects.
 * A call on such an object reaches WebKitDom, which answers what it knows itself and otherwise
 * sends a JSON request to the page script and turns the "hr|kind|payload" answer into a VARIANT.
 * Numeric handles link the two sides: references are counted here, and handles given up travel
 * with the next request. In the other direction, Events passes what the view reports to the
 * PageHostListener and marks the navigation that navigate() is waiting for. create() comes first,
 * because it sets the file URI that stands in for about:blank.
 */
#include "WebKitPageHost.h"

#include "AsciiCase.h"
#include "Cp1252.h"
#include "DomValues.h"
#include "SDebug.h"
#include "SResources.h"
#include "SafeArray.h"
#include "TempFolderCleanup.h"
#include "WebKitView.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

extern const char kWebKitDomScript[];

using namespace domvalue;

namespace {

const char* const kWorld = "zentrim";
// Body of each request, with q as its JSON text. The word 'nobridge' is the sign for request() to
// install the page script and ask once more.
const char* const kRequest = "return window.__zentrim ? window.__zentrim.run(q) : 'nobridge';";
const char* const kBlankPage = "<html><head><meta charset=\"utf-8\"></head><body></body></html>\n";

// ---- texts and values -----------------------------------------------------------------------

std::string utf8Of(const SString& text)
{
    // SString holds Windows-1252 bytes; the explicit length keeps the conversion from depending on
    // a terminator.
    return cp1252::toUtf8(std::string_view(text.c_str(), static_cast<size_t>(text.getLength())));
}

void appendJsonString(std::string& json, const std::string& utf8)
{
    json += '"';
    // The bytes must be unsigned: as signed chars, those from 0x80 up would be negative, pass the
    // test for < 0x20 and be escaped as control characters.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                json += escape;
            } else {
                json += static_cast<char>(c);
            }
        }
    }
    json += '"';
}

// Tells appendArg which numbers to print without a fraction or exponent.
bool isInteger(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8:
    case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

// The interface an object of each class the page script names offers (besides IUnknown
// and IDispatch); an element ('E') offers those of its tag.
const struct {
    char kind;
    HtmlIface iface;
} kClassInterfaces[] = {
    {'D', HtmlIface::Document2},
    {'W', HtmlIface::Window2},
    {'T', HtmlIface::DOMNode},
    {'C', HtmlIface::ElementCollection},
    {'S', HtmlIface::Style},
    {'R', HtmlIface::RuleStyle},
    {'L', HtmlIface::StyleSheetsCollection},
    {'H', HtmlIface::StyleSheet},
    {'U', HtmlIface::StyleSheetRulesCollection},
    {'Q', HtmlIface::StyleSheetRule},
};

} // namespace

// ---- the backend ----------------------------------------------------------------------------

// The objects of the page behind handles; the page script keeps the objects, we keep
// their class (to answer QueryInterface without asking the page) and our references.
// Event objects live here alone (their handles are above kEventBase).
class WebKitDom : public HtmlDomBackend {
public:
    explicit WebKitDom(WebKitPageHost* host) : host(host)
    {
        // Both entries are pinned because they are made only here: if release() dropped them at
        // zero references, get, put and call would refuse the document and the window from then
        // on.
        handles[DOCUMENT] = {0, 'D', "", true};
        handles[WINDOW] = {0, 'W', "", true};
    }

    // Page handles have to stay below 2^48. The first event gets 2^48 + 1, since newEvent
    // increments before use, so one handle tells which of the two maps it belongs to.
    static constexpr DomHandle kEventBase = DomHandle(1) << 48;

    HTML_DOM_BACKEND_REQUESTS

    // "handle,class,tag" of the page script as an object with one reference for the caller.
    IDispatch* objectOf(const std::string& description);
    // A new event object of that type with its source (may be null); it is the window's
    // current event until the next one. One reference for the caller.
    IDispatch* newEvent(const std::string& type, IDispatch* source);
    void forgetEvent() { currentEvent = 0; }

    // Becomes null when the host is destroyed, while wrappers may still hold this object; test it
    // before each use.
    WebKitPageHost* host;

private:
    struct Entry {
        long refs = 0;
        char kind = 0;
        std::string tag;
        // A pinned entry stays in the map even at zero references.
        bool pinned = false;
    };
    struct EventObject : DomEvent {
        IDispatch* source = nullptr;   // our reference
        long refs = 0;
        ~EventObject()
        {
            if (source)
                source->Release();
        }
    };

    HRESULT request(DomHandle handle, HtmlIface iface, const char* kind, const char* name, const VARIANT* args,
                    int count, VARIANT* out);
    void appendArg(std::string& json, const VARIANT& value);
    HRESULT eventGet(EventObject& e, const char* p, VARIANT* out);
    HRESULT eventPut(EventObject& e, const char* p, const VARIANT& v);
    DomHandle registerObject(const std::string& description);

    std::unordered_map<DomHandle, Entry> handles;
    std::vector<DomHandle> released;   // handles the page may forget
    std::unordered_map<DomHandle, std::unique_ptr<EventObject>> events;
    DomHandle nextEvent = kEventBase;
    // 0 when there is no current event. The object behind it may have zero references and still be
    // in the events map.
    DomHandle currentEvent = 0;
};

// Answers from the local tables alone, so asking an object for an interface costs no round trip.
// An unknown handle supports nothing, not even Unknown.
bool WebKitDom::supports(DomHandle handle, HtmlIface iface)
{
    if (iface == HtmlIface::Unknown || iface == HtmlIface::Dispatch)
        return handles.count(handle) || events.count(handle);
    if (events.count(handle))
        return iface == HtmlIface::EventObj;
    auto it = handles.find(handle);
    if (it == handles.end())
        return false;
    const Entry& e = it->second;
    if (e.kind == 'E')
        return elementHasInterface(e.tag, iface);
    for (const auto& [kind, offered] : kClassInterfaces)
        if (kind == e.kind)
            return iface == offered;
    return false;
}

void WebKitDom::retain(DomHandle handle)
{
    if (auto e = events.find(handle); e != events.end()) {
        e->second->refs++;
        return;
    }
    auto it = handles.find(handle);
    if (it != handles.end())
        it->second.refs++;
}

// Gives up one reference. A page object without references leaves the map and its handle is
// queued, for request() to tell the page script.
void WebKitDom::release(DomHandle handle)
{
    if (auto e = events.find(handle); e != events.end()) {
        // The current event stays even at zero references, because window.event can still be asked
        // for it; newEvent removes it when the next one takes its place.
        if (--e->second->refs <= 0 && handle != currentEvent)
            events.erase(e);
        return;
    }
    auto it = handles.find(handle);
    if (it == handles.end())
        return;
    if (--it->second.refs <= 0 && !it->second.pinned) {
        handles.erase(it);
        released.push_back(handle);
    }
}

// Enters an object the page script described and returns its handle, or 0 if a comma is missing or
// the handle is 0. For "17,E,DIV" the commas are at 2 and 4, which gives handle 17, class 'E' and
// tag "DIV".
DomHandle WebKitDom::registerObject(const std::string& description)
{
    // "handle,class,tag"
    size_t first = description.find(',');
    size_t second = first == std::string::npos ? std::string::npos : description.find(',', first + 1);
    if (second == std::string::npos)
        return 0;
    DomHandle handle = std::strtoull(description.substr(0, first).c_str(), nullptr, 10);
    if (!handle)
        return 0;
    // An object may be described again while it is still held; overwriting its entry would reset
    // the reference count.
    if (!handles.count(handle)) {
        Entry e;
        e.kind = description[first + 1];
        e.tag = description.substr(second + 1);
        handles[handle] = e;
    }
    return handle;
}

IDispatch* WebKitDom::objectOf(const std::string& description)
{
    DomHandle handle = registerObject(description);
    if (!handle)
        return nullptr;
    IDispatch* object = wrap(handle);
    return object;
}

// Appends one argument as JSON. References are followed, arrays become JSON arrays element by
// element, and page objects become {"$h":handle}. What cannot be expressed turns into null, so the
// positions of the other arguments stay right.
void WebKitDom::appendArg(std::string& json, const VARIANT& v)
{
    if (v.vt == (VT_BYREF | VT_VARIANT)) {
        if (v.pvarVal)
            appendArg(json, *v.pvarVal);
        else
            json += "null";
        return;
    }
    if ((v.vt & VT_ARRAY) && v.parray) {
        json += '[';
        // With these starting values an array whose bounds cannot be read gives an empty list.
        LONG low = 0, high = -1;
        SafeArrayGetLBound(v.parray, 1, &low);
        SafeArrayGetUBound(v.parray, 1, &high);
        for (LONG i = low; i <= high; i++) {
            VARIANT element;
            VariantInit(&element);
            if (i > low)
                json += ',';
            if (SafeArrayGetElement(v.parray, &i, &element) == S_OK)
                appendArg(json, element);
            else
                json += "null";
            // SafeArrayGetElement hands out a copy, with its own string or object reference, which
            // has to be freed on each pass.
            VariantClear(&element);
        }
        json += ']';
        return;
    }
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
        json += "null";
        return;
    case VT_BSTR:
        appendJsonString(json, v.bstrVal ? cp1252::utf16ToUtf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)))
                                         : std::string());
        return;
    case VT_BOOL:
        json += v.boolVal ? "true" : "false";
        return;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        DomHandle handle;
        // Only objects of this backend have a handle the page script can look up. Events exist on
        // this side alone, so an event passed as an argument is sent as null.
        if (v.punkVal && unwrap(v.punkVal, handle) && !events.count(handle))
            json += "{\"$h\":" + std::to_string(handle) + "}";
        else
            json += "null";
        return;
    }
    default:
        break;
    }
    VARIANT number;
    VariantInit(&number);
    if (VariantChangeType(&number, &v, 0, VT_R8) == S_OK) {
        char text[40];
        // Integers went through a double for the conversion and are printed whole again: 5 gives
        // "5". For other numbers, 17 significant digits are enough to get the same double back.
        if (isInteger(v.vt))
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number.dblVal));
        else
            std::snprintf(text, sizeof text, "%.17g", number.dblVal);
        json += text;
        return;
    }
    // What has no numeric form is tried as text; the recursive call then ends in the VT_BSTR case,
    // which quotes it.
    VARIANT text;
    VariantInit(&text);
    if (VariantChangeType(&text, &v, 0, VT_BSTR) == S_OK) {
        appendArg(json, text);
        VariantClear(&text);
        return;
    }
    json += "null";
}

// Sends one get, put or call to the page script and waits for the answer. A failed transport or a
// malformed answer gives E_FAIL; otherwise the result is the HRESULT the script reported. The
// caller passes an empty out-value, since some answers leave it untouched.
HRESULT WebKitDom::request(DomHandle handle, HtmlIface iface, const char* kind, const char* name, const VARIANT* args,
                           int count, VARIANT* out)
{
    if (!host || !host->view || !host->view->isAlive())
        return E_FAIL;
    std::string q = "{\"h\":" + std::to_string(handle) + ",\"i\":";
    // The script gets interface names without their prefix: "IHTMLStyle" is sent as "Style", and a
    // name that does not begin with "IHTML" loses just its "I".
    appendJsonString(q, htmlIfaceName(iface) + (std::strncmp(htmlIfaceName(iface), "IHTML", 5) == 0 ? 5 : 1));
    q += ",\"m\":\"";
    q += kind;
    q += "\",\"n\":";
    appendJsonString(q, name);
    q += ",\"a\":[";
    for (int i = 0; i < count; i++) {
        if (i)
            q += ',';
        appendArg(q, args[i]);
    }
    q += "],\"r\":[";
    for (size_t i = 0; i < released.size(); i++) {
        if (i)
            q += ',';
        q += std::to_string(released[i]);
    }
    q += "]}";
    // The list is emptied before the call, so handles released while it runs collect for the next
    // request and are not mixed up with those already written into q.
    std::vector<DomHandle> told;
    told.swap(released);

    std::string answer;
    WebKitPageHost::countRoundTrip();
    bool ok = host->view->call(kRequest, q, true, answer);
    if (ok && answer == "nobridge") {
        // A document that came without our script (it runs at every document start).
        std::string install = std::string(kWebKitDomScript) + "\nreturn 'ok';";
        std::string ignored;
        // The same q goes out again, so the arguments and the released handles reach the script
        // that has just been installed.
        ok = host->view->call(install, "", true, ignored) && host->view->call(kRequest, q, true, answer);
    }
    if (!ok) {
        // The page did not hear of them: tell it with the next request.
        released.insert(released.end(), told.begin(), told.end());
        return E_FAIL;
    }
    // "hr|kind|payload"
    size_t bar = answer.find('|');
    // The shortest valid answer has one kind letter and a second bar after the first bar, with an
    // empty payload: "0|N|" has bar at 1 and a size of 4, exactly bar + 3.
    if (bar == std::string::npos || answer.size() < bar + 3)
        return E_FAIL;
    // The code comes as a decimal number: "-2147467259" becomes 0x80004005, which is E_FAIL.
    HRESULT hr = static_cast<HRESULT>(std::strtol(answer.substr(0, bar).c_str(), nullptr, 10));
    char type = answer[bar + 1];
    std::string payload = answer.substr(bar + 3);
    // Any code other than S_OK goes back without a value, even if the answer carries a payload.
    if (hr != S_OK || !out)
        return hr;
    // The letter fixes the VARIANT type the caller sees: 'i' gives a 32-bit and 'h' a 16-bit
    // integer, 'f' a float. 'N' is an explicit null, which differs from the empty value of the
    // default case.
    switch (type) {
    case 's':
        putText(out, payload);
        break;
    case 'b':
        out->vt = VT_BOOL;
        out->boolVal = payload == "1" ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case 'i':
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(std::strtol(payload.c_str(), nullptr, 10));
        break;
    case 'h':
        out->vt = VT_I2;
        out->iVal = static_cast<SHORT>(std::strtol(payload.c_str(), nullptr, 10));
        break;
    case 'f':
        out->vt = VT_R4;
        out->fltVal = static_cast<FLOAT>(std::strtod(payload.c_str(), nullptr));
        break;
    case 'N':
        out->vt = VT_NULL;
        break;
    case 'o':
        // A description that registerObject rejects leaves the out-value empty, and the call still
        // counts as successful.
        if (IDispatch* object = objectOf(payload)) {
            out->vt = VT_DISPATCH;
            out->pdispVal = object;
        }
        break;
    default:
        break;   // nothing: the out-value stays empty
    }
    return S_OK;
}

// Reads a property. Events, the document's URL and the window's event are answered here; the rest
// goes to the page script. A handle that is in neither map gives E_UNEXPECTED.
HRESULT WebKitDom::get(DomHandle handle, HtmlIface iface, const char* p, VARIANT* out)
{
    if (!out)
        return E_POINTER;
    if (auto e = events.find(handle); e != events.end())
        return eventGet(*e->second, p, out);
    if (!handles.count(handle))
        return E_UNEXPECTED;
    // The page itself would name the file behind the blank page; getUrl turns that back into
    // "about:blank".
    if (handle == DOCUMENT && std::strcmp(p, "URL") == 0) {
        putText(out, host ? utf8Of(host->getUrl()) : "about:blank");
        return S_OK;
    }
    // The page script knows nothing of our event objects. Without a current event the result is
    // S_OK with an empty value.
    if (handle == WINDOW && std::strcmp(p, "event") == 0) {
        if (currentEvent && events.count(currentEvent)) {
            out->vt = VT_DISPATCH;
            out->pdispVal = wrap(currentEvent);
        }
        return S_OK;
    }
    return request(handle, iface, "get", p, nullptr, 0, out);
}

// Sets a property. Event properties are stored locally by eventPut; for page objects the value
// travels as the single argument of a "put" request.
HRESULT WebKitDom::put(DomHandle handle, HtmlIface iface, const char* p, const VARIANT& v)
{
    if (auto e = events.find(handle); e != events.end())
        return eventPut(*e->second, p, v);
    if (!handles.count(handle))
        return E_UNEXPECTED;
    VARIANT ignored;
    VariantInit(&ignored);
    HRESULT hr = request(handle, iface, "put", p, &v, 1, &ignored);
    VariantClear(&ignored);
    return hr;
}

// Calls a method. Events only know toString; of the window's methods, execScript with two
// arguments and navigate with one are carried out by the host instead of the page script.
HRESULT WebKitDom::call(DomHandle handle, HtmlIface iface, const char* m, const VARIANT* a, int n, VARIANT* r)
{
    if (!r)
        return E_UNEXPECTED;
    if (events.count(handle))
        return std::strcmp(m, "toString") == 0 ? (putText(r, "[object]"), S_OK) : E_NOTIMPL;
    if (!handles.count(handle))
        return E_UNEXPECTED;
    // The second argument is not looked at. A first argument that is not a string gives
    // E_INVALIDARG even when there is no host any more.
    if (handle == WINDOW && std::strcmp(m, "execScript") == 0 && n == 2) {
        // Page script runs in the page's own world, at its top level.
        if (!host || !host->view || a[0].vt != VT_BSTR)
            return a[0].vt != VT_BSTR ? E_INVALIDARG : E_FAIL;
        std::string code = a[0].bstrVal ? cp1252::utf16ToUtf8(std::u16string_view(a[0].bstrVal, SysStringLen(a[0].bstrVal)))
                                        : std::string();
        std::string ignored;
        WebKitPageHost::countRoundTrip();
        return host->view->evaluate(code, false, ignored) ? S_OK : E_FAIL;
    }
    if (handle == WINDOW && std::strcmp(m, "navigate") == 0 && n == 1) {
        if (a[0].vt != VT_BSTR)
            return E_INVALIDARG;
        SString url = a[0].bstrVal;
        // This waits for the load like any other navigation, but the outcome is not passed on: the
        // caller gets S_OK either way.
        if (host)
            host->navigate(url);
        return S_OK;
    }
    return request(handle, iface, "call", m, a, n, r);
}

IDispatch* WebKitDom::newEvent(const std::string& type, IDispatch* source)
{
    auto event = std::make_unique<EventObject>();
    event->type = type;
    event->source = source;
    // The event keeps its own reference to the source, which ~EventObject gives back, so the
    // caller still has to release the one it holds.
    if (source)
        source->AddRef();
    DomHandle handle = ++nextEvent;
    events[handle] = std::move(event);
    // The previous current event goes once nobody holds it.
    if (currentEvent && events.count(currentEvent) && events[currentEvent]->refs <= 0)
        events.erase(currentEvent);
    currentEvent = handle;
    return wrap(handle);
}

// Only srcElement is handled here, because the source belongs to EventObject and not to DomEvent.
// The caller gets a reference of its own, or an empty value if the event has no source.
HRESULT WebKitDom::eventGet(EventObject& e, const char* p, VARIANT* out)
{
    if (std::strcmp(p, "srcElement") != 0)
        return e.get(p, out);
    if (e.source) {
        out->vt = VT_DISPATCH;
        out->pdispVal = e.source;
        e.source->AddRef();
    }
    return S_OK;
}

// Three properties can be written; the others give E_NOTIMPL. returnValue is copied with whatever
// type it has, while cancelBubble and keyCode are converted first and keep their old value if that
// fails.
HRESULT WebKitDom::eventPut(EventObject& e, const char* p, const VARIANT& v)
{
    if (std::strcmp(p, "returnValue") == 0)
        return VariantCopy(&e.returnValue, &v);
    if (std::strcmp(p, "cancelBubble") == 0) {
        VARIANT b;
        VariantInit(&b);
        if (VariantChangeType(&b, &v, 0, VT_BOOL) != S_OK)
            return DISP_E_TYPEMISMATCH;
        e.cancelBubble = b.boolVal != 0;
        return S_OK;
    }
    if (std::strcmp(p, "keyCode") == 0) {
        VARIANT n;
        VariantInit(&n);
        if (VariantChangeType(&n, &v, 0, VT_I4) != S_OK)
            return DISP_E_TYPEMISMATCH;
        e.keyCode = n.lVal;
        return S_OK;
    }
    return E_NOTIMPL;
}

// ---- what the view tells ------------------------------------------------------------------------

class WebKitPageHost::Events : public platform::WebKitViewListener {
public:
    explicit Events(WebKitPageHost* host) : host(host) {}

    // A navigation the program started and waits for.
    struct Navigation {
        bool done = false;
        bool ok = false;
    };
    // Points to a local variable of the innermost navigate() call still running, or is null when
    // none is.
    Navigation* current = nullptr;
    IDispatch* menuSource = nullptr;   // our reference
    // -1 until a context menu has been asked for, then 1 if the last one was shown and 0 if it was
    // suppressed.
    int lastMenuDecision = -1;

    bool onNavigationRequest(const std::string& uri, bool newWindow, bool userGesture) override
    {
        bool cancel = host->listener && host->listener->onBeforeNavigate(host->programUrl(uri), userGesture);
        // A refused page load reports no end of its own here, so the wait in navigate() is ended
        // as failed instead of running into its timeout. A refused new window does not concern
        // that wait.
        if (cancel && current && !newWindow) {
            current->done = true;
            current->ok = false;
        }
        return !cancel;
    }
    void onLoadCommitted(const std::string& uri) override
    {
        if (host->listener)
            host->listener->onNavigateComplete(host->programUrl(uri));
    }
    void onLoadFinished(const std::string& uri) override
    {
        // Marked before the listener is told, because the listener may navigate again from its
        // callback and so put another Navigation into current.
        if (current) {
            current->done = true;
            current->ok = true;
        }
        if (host->listener)
            host->listener->onDocumentComplete(host->programUrl(uri));
    }
    bool onLoadFailed(const std::string& uri, int code, const std::string&) override
    {
        if (current) {
            current->done = true;
            current->ok = false;
        }
        // The listener's answer goes back to the view; without a listener it is false.
        return host->listener && host->listener->onNavigateError(host->programUrl(uri), code);
    }
    void onTitleChanged(const std::string& title) override
    {
        if (host->listener)
            host->listener->onTitleChange(programText(title));
    }
    void onProgress(double fraction) override
    {
        // The share is scaled to a range of 10000 and rounded: 0.37 is reported as 3700 of 10000.
        if (host->listener)
            host->listener->onProgressChange(static_cast<long>(fraction * 10000 + 0.5), 10000);
    }
    void onScriptMessage(const std::string& text) override
    {
        // "contextmenu handle,class,tag": where the user asked for the menu.
        if (text.rfind("contextmenu ", 0) != 0)
            return;
        // An earlier message may not have been followed by a menu; its source would otherwise stay
        // referenced.
        if (menuSource)
            menuSource->Release();
        // The prefix with its space is 12 characters long, so "contextmenu 17,E,IMG" leaves
        // "17,E,IMG". A malformed description makes the source null.
        menuSource = host->dom->objectOf(text.substr(12));
    }
    // Uses up the source that onScriptMessage stored and lets the listener decide about the menu.
    // Without a listener the menu is shown.
    bool onContextMenu() override
    {
        IDispatch* source = menuSource;
        // The reference moves into the local variable, so a message that arrives while the
        // listener runs can store a new source without releasing this one.
        menuSource = nullptr;
        bool show = true;
        if (host->listener) {
            IDispatch* event = host->dom->newEvent("contextmenu", source);
            show = host->listener->onContextMenu(event);
            if (event)
                event->Release();
        }
        if (source)
            source->Release();
        lastMenuDecision = show ? 1 : 0;
        return show;
    }
    void onWebProcessGone() override
    {
        SDebug::instance().print("WebKitPageHost::onWebProcessGone(..) der Browser-Prozess ist beendet");
        // No load end will come from a process that is gone, so a waiting navigate() is released
        // here as failed.
        if (current) {
            current->done = true;
            current->ok = false;
        }
    }
    bool onKey(UINT msg, WPARAM vk, LPARAM lParam) override
    {
        return host->keyFilter && host->keyFilter(msg, vk, lParam);
    }

    WebKitPageHost* host;
};

// ---- the host -----------------------------------------------------------------------------------

WebKitPageHost::WebKitPageHost()
    : events(std::make_unique<Events>(this)), view(platform::WebKitView::make(events.get(), kWorld, kWebKitDomScript)),
      dom(std::make_shared<WebKitDom>(this))
{
}

// The order matters. The listener goes first, so callbacks during the teardown no longer reach it,
// and the menu source is released while the DOM still has its host. The view is destroyed here in
// the body, when the Events object it was given as a plain pointer still exists.
WebKitPageHost::~WebKitPageHost()
{
    listener = nullptr;
    if (events->menuSource) {
        events->menuSource->Release();
        events->menuSource = nullptr;
    }
    dom->host = nullptr;   // wrappers may outlive the host; their requests then fail
    view.reset();
}

// Returns the absolute path of the page that stands for about:blank, or "" if none can be
// provided. A relative resource path is completed with the working directory: "res/blank.htm" in
// "/opt/app" becomes "/opt/app/res/blank.htm".
std::string WebKitPageHost::blankPagePath()
{
    // Before the resources are set up (a host made on its own) the page of our own below
    // serves; asking the resources then would only show a box.
    SString resource;
    if (SResources::instance().isInitialised())
        resource = SResources::instance().getFile("blank.htm");
    if (!resource.isEmpty()) {
        std::string path = utf8Of(resource);
        if (!path.empty() && path[0] == '/')
            return path;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            return std::string(cwd) + "/" + path;
    }
    // In the run's temporary folder, which goes when the program ends however it ends;
    // written again when that folder was taken away meanwhile.
    const std::string folder = platform::runTempFolder();
    if (folder.empty())
        return "";
    const std::string path = folder + "/zentrim-blank.htm";
    if (access(path.c_str(), R_OK) == 0)
        return path;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return "";
    size_t length = std::strlen(kBlankPage);
    bool written = write(fd, kBlankPage, length) == static_cast<ssize_t>(length);
    close(fd);
    // A partly written file must not stay: the next call would find it readable and use it as it
    // is.
    if (!written) {
        unlink(path.c_str());
        return "";
    }
    return path;
}

// Creates the view and loads the blank page; a view that exists already is left as it is. The path
// is found first, so no view is made when there is nothing to show in it.
bool WebKitPageHost::create()
{
    if (view->isCreated())
        return true;
    std::string blank = blankPagePath();
    if (blank.empty() || !view->create())
        return false;
    // Has to be set before navigate(), which replaces "about:blank" by this URI.
    blankUri = fileUrl(blank);
    return navigate("about:blank");
}

bool WebKitPageHost::isCreated() const
{
    return view->isCreated();
}

bool WebKitPageHost::attach(HWND child)
{
    return view->embed(child);
}

void WebKitPageHost::focus()
{
    view->focus();
}

bool WebKitPageHost::isAlive() const
{
    return view->isAlive();
}

void WebKitPageHost::setTimeout(int milliseconds)
{
    view->setTimeout(milliseconds);
}

SString WebKitPageHost::programUrl(const std::string& uri) const
{
    // Undoes the replacement navigate() makes. Before create() blankUri is empty, and without the
    // first test an empty URI would be reported as about:blank.
    if (!blankUri.empty() && uri == blankUri)
        return "about:blank";
    return programText(uri);
}

IDispatch* WebKitPageHost::getDocument()
{
    // Also after the web process has gone: the document's calls then fail one by one,
    // instead of every page operation asking for a document that cannot come.
    if (!view->isCreated())
        return nullptr;
    return dom->wrap(WebKitDom::DOCUMENT);
}

// Loads an address and returns only when the load has ended, failed or timed out; true means it
// finished and the web process still runs. Callbacks arrive during the wait, so the listener can
// be called before this returns.
bool WebKitPageHost::navigate(const SString& url)
{
    if (!view->isAlive())
        return false;
    std::string target = utf8Of(url);
    std::string lower = target;
    // The lower-case copy serves the comparison only; paths and addresses keep their spelling.
    for (char& c : lower)
        c = platform::asciiLower(c);
    if (lower == "about:blank") {
        target = blankUri;
    } else {
        // A path (no scheme before a "/"): a file URL of its absolute form.
        size_t colon = target.find(':');
        size_t slash = target.find('/');
        bool hasScheme = colon != std::string::npos && colon > 1 && (slash == std::string::npos || colon < slash);
        if (!hasScheme) {
            std::string path = target;
            if (path.empty() || path[0] != '/') {
                char cwd[4096];
                if (getcwd(cwd, sizeof cwd))
                    path = std::string(cwd) + "/" + path;
            }
            target = fileUrl(path);
        }
    }
    Events::Navigation navigation;
    // Navigations can nest when a callback starts another one; the outer one is kept here and put
    // back afterwards.
    Events::Navigation* outer = events->current;
    events->current = &navigation;
    bool started = view->loadUri(target);
    if (started)
        platform::WebKitView::waitUntil([&navigation] { return navigation.done; }, view->getTimeout());
    // Must happen before this function returns, or Events would go on writing to a local variable
    // that no longer exists.
    if (events->current == &navigation)
        events->current = outer;
    // After a timeout done is still false, so the result is false although the view may go on
    // loading.
    return started && navigation.done && navigation.ok && view->isAlive();
}

SString WebKitPageHost::getUrl()
{
    return programUrl(view->getUri());
}

// The listener is not owned. It has to outlive the host or be replaced by null, which turns the
// notifications off.
void WebKitPageHost::setListener(PageHostListener* l)
{
    listener = l;
}

void WebKitPageHost::goBack()
{
    view->goBack();
}

void WebKitPageHost::goForward()
{
    view->goForward();
}

void WebKitPageHost::goHome()
{
    navigate("about:blank");
}

void WebKitPageHost::refresh()
{
    view->reload();
}

void WebKitPageHost::stop()
{
    view->stop();
}

void WebKitPageHost::setZoom(int percent)
{
    // Zero and negative values are ignored; 150 percent is passed on as a factor of 1.5.
    if (percent > 0)
        view->setZoom(percent / 100.0);
}

int WebKitPageHost::getZoom()
{
    // Rounded because the factor is a binary fraction: 0.29 * 100 comes out just below 29 and
    // would be cut to 28. Before the view is created the answer is -1.
    return view->isCreated() ? static_cast<int>(view->getZoom() * 100 + 0.5) : -1;
}

void WebKitPageHost::setKeyFilter(std::function<bool(UINT, WPARAM, LPARAM)> filter)
{
    // An empty function removes the filter; onKey then reports keys as not handled.
    keyFilter = std::move(filter);
}

namespace {
// One counter for the whole process, shared by the hosts. Relaxed order is enough, because no
// other data depends on its value.
std::atomic<unsigned long> g_roundTrips{0};
}

// Counts what is sent to the page from request(), execScript and evaluate(). A request that first
// has to install the page script still counts once.
void WebKitPageHost::countRoundTrip()
{
    g_roundTrips.fetch_add(1, std::memory_order_relaxed);
}

unsigned long WebKitPageHost::roundTrips()
{
    return g_roundTrips.load(std::memory_order_relaxed);
}

// Runs code in the page's own world, as execScript does, but hands back its value as text. After a
// failure the result is empty, not what it held before.
bool WebKitPageHost::evaluate(const SString& code, SString& result)
{
    std::string answer;
    countRoundTrip();
    bool ok = view->evaluate(utf8Of(code), false, answer);
    result = ok ? programText(answer) : SString();
    return ok;
}

void WebKitPageHost::terminateWebProcess()
{
    view->terminateWebProcess();
    // The end is reported through the loop.
    platform::WebKitView::waitUntil([this] { return !view->isAlive(); }, 5000);
}

int WebKitPageHost::getLastContextMenuDecision() const
{
    return events->lastMenuDecision;
}
