// The document object model seam under the SHtml wrappers.
//
// A page host (headless or WebKit) offers its document as objects behind handles. The
// backend answers three kinds of request on a handle: read a property, write a property,
// call a method, each by the interface and the published name, each with our HRESULTs
// (E_NOTIMPL for what it does not offer). Values travel as VARIANTs: texts as BSTRs,
// flags as VT_BOOL, numbers as VT_I4 / VT_R4 / VT_I2, objects as VT_DISPATCH.
//
// DomObject turns a handle into an interface pointer: IHTMLElement, IHTMLStyle and the
// others are DomObjects with the handle and the interface they stand for. QueryInterface
// asks the backend whether the object offers the interface and hands out a new DomObject
// for it; every DomObject keeps one reference on its handle.
#pragma once

#include "Variant.h"
#include "WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>

// Every interface the wrappers and their methods name: X(enum name, interface type, id).
// The ids are those of our DOM seam (nothing outside the program asks for them).
#define HTML_DOM_INTERFACES(X)                          \
    X(ElementCollection, IHTMLElementCollection, 0x01)  \
    X(Element, IHTMLElement, 0x02)                      \
    X(InputElement, IHTMLInputElement, 0x03)            \
    X(SelectElement, IHTMLSelectElement, 0x04)          \
    X(ButtonElement, IHTMLButtonElement, 0x05)          \
    X(Window2, IHTMLWindow2, 0x06)                      \
    X(EventObj, IHTMLEventObj, 0x07)                    \
    X(Style, IHTMLStyle, 0x08)                          \
    X(Document2, IHTMLDocument2, 0x09)                  \
    X(Element2, IHTMLElement2, 0x0A)                    \
    X(StyleSheetsCollection, IHTMLStyleSheetsCollection, 0x0B) \
    X(StyleSheet, IHTMLStyleSheet, 0x0C)                \
    X(StyleSheetRulesCollection, IHTMLStyleSheetRulesCollection, 0x0D) \
    X(StyleSheetRule, IHTMLStyleSheetRule, 0x0E)        \
    X(RuleStyle, IHTMLRuleStyle, 0x0F)                  \
    X(DOMNode, IHTMLDOMNode, 0x10)                      \
    X(OptionElement, IHTMLOptionElement, 0x11)          \
    X(FormElement, IHTMLFormElement, 0x20)              \
    X(TxtRange, IHTMLTxtRange, 0x21)                    \
    X(FiltersCollection, IHTMLFiltersCollection, 0x22)  \
    X(FramesCollection2, IHTMLFramesCollection2, 0x23)  \
    X(ImageElementFactory, IHTMLImageElementFactory, 0x24) \
    X(Location, IHTMLLocation, 0x25)                    \
    X(OmHistory, IOmHistory, 0x26)                      \
    X(OmNavigator, IOmNavigator, 0x27)                  \
    X(Screen, IHTMLScreen, 0x28)                        \
    X(OptionElementFactory, IHTMLOptionElementFactory, 0x29) \
    X(SelectionObject, IHTMLSelectionObject, 0x2A)      \
    X(CurrentStyle, IHTMLCurrentStyle, 0x2B)            \
    X(RectCollection, IHTMLRectCollection, 0x2C)        \
    X(Rect, IHTMLRect, 0x2D)

enum class HtmlIface : int {
    Unknown = 0,
    Dispatch,
#define HTML_DOM_ENUM(e, type, id) e,
    HTML_DOM_INTERFACES(HTML_DOM_ENUM)
#undef HTML_DOM_ENUM
};

// Whether an element with this (lower-case) tag offers the interface: every element is a
// node and an element; the form interfaces belong to their own tags.
inline bool elementHasInterface(const std::string& tag, HtmlIface iface)
{
    switch (iface) {
    case HtmlIface::Element:
    case HtmlIface::Element2:
    case HtmlIface::DOMNode:
        return true;
    case HtmlIface::InputElement:
        return tag == "input";
    case HtmlIface::SelectElement:
        return tag == "select";
    case HtmlIface::ButtonElement:
        return tag == "button";
    case HtmlIface::OptionElement:
        return tag == "option";
    default:
        return false;
    }
}

// "IHTMLElement" and so on; "IUnknown", "IDispatch".
const char* htmlIfaceName(HtmlIface iface);
// The interface of an identifier; false for one the seam does not know.
bool htmlIfaceFromIid(REFIID iid, HtmlIface& iface);
const IID& htmlIfaceIid(HtmlIface iface);

using DomHandle = std::uint64_t;

class HtmlDomBackend;

class DomObject : public IDispatch {
public:
    // A new object with one reference for the caller; retains the handle.
    static DomObject* create(const std::shared_ptr<HtmlDomBackend>& backend, DomHandle handle, HtmlIface iface);
    // Our object behind an interface pointer; null for anything else.
    static DomObject* from(IUnknown* p);

    // IUnknown and IDispatch; type information and late binding are not offered.
    IDISPATCH_METHODS

    HtmlIface getIface() const { return iface; }
    DomHandle getHandle() const { return handle; }
    HtmlDomBackend& getBackend() const { return *backend; }
    const std::shared_ptr<HtmlDomBackend>& getBackendPtr() const { return backend; }
    ULONG getRefCount() const { return refs; }

    // Requests on the backend for this object's interface.
    HRESULT get(const char* property, VARIANT* out);
    HRESULT put(const char* property, const VARIANT& value);
    HRESULT call(const char* method, const VARIANT* args, int count, VARIANT* result);

protected:
    DomObject(const std::shared_ptr<HtmlDomBackend>& backend, DomHandle handle, HtmlIface iface);
    virtual ~DomObject();

private:
    std::shared_ptr<HtmlDomBackend> backend;
    DomHandle handle;
    HtmlIface iface;
    ULONG refs = 1;
};

// The interface types: DomObjects that stand for one interface each.
#define HTML_DOM_STRUCT(e, type, id)                                       \
    struct type : DomObject {                                              \
    protected:                                                             \
        using DomObject::DomObject;                                        \
        friend class DomObject;                                            \
    };
HTML_DOM_INTERFACES(HTML_DOM_STRUCT)
#undef HTML_DOM_STRUCT

// Interface of a type, for the templates of the wrappers.
template <class I>
struct HtmlIfaceOf;
template <>
struct HtmlIfaceOf<IUnknown> {
    static constexpr HtmlIface value = HtmlIface::Unknown;
};
template <>
struct HtmlIfaceOf<IDispatch> {
    static constexpr HtmlIface value = HtmlIface::Dispatch;
};
#define HTML_DOM_TRAITS(e, type, id)                        \
    template <>                                             \
    struct HtmlIfaceOf<type> {                              \
        static constexpr HtmlIface value = HtmlIface::e;    \
    };
HTML_DOM_INTERFACES(HTML_DOM_TRAITS)
#undef HTML_DOM_TRAITS

// Identifiers: IID_IHTMLElement and so on.
#define HTML_DOM_IID(e, type, id) \
    inline constexpr IID IID_##type = {0x5A450000u + (id), 0x4854, 0x4D4C, {0x9A, 0x3C, 0x51, 0x74, 0x6D, 0x6C, 0x00, (id)}};
HTML_DOM_INTERFACES(HTML_DOM_IID)
#undef HTML_DOM_IID

// What a page host implements. Handles are the host's own numbers; every DomObject holds
// one reference (retain on creation, release on destruction), so the host may drop an
// object when its count falls to 0. Property names are the published ones without the
// get_/put_ prefix ("innerHTML", "_newEnum"); a method's one out-value comes back in
// result (nothing else is written there). On failure result stays VT_EMPTY.
class HtmlDomBackend : public std::enable_shared_from_this<HtmlDomBackend> {
public:
    virtual ~HtmlDomBackend() = default;

    // The document is always handle 1 and its window handle 2.
    static constexpr DomHandle DOCUMENT = 1;
    static constexpr DomHandle WINDOW = 2;

    virtual bool supports(DomHandle handle, HtmlIface iface) = 0;
    virtual void retain(DomHandle handle) = 0;
    virtual void release(DomHandle handle) = 0;

    virtual HRESULT get(DomHandle handle, HtmlIface iface, const char* property, VARIANT* out) = 0;
    virtual HRESULT put(DomHandle handle, HtmlIface iface, const char* property, const VARIANT& value) = 0;
    virtual HRESULT call(DomHandle handle, HtmlIface iface, const char* method, const VARIANT* args, int count,
                         VARIANT* result) = 0;

    // The handle as an IDispatch with one reference for the caller.
    IDispatch* wrap(DomHandle handle);
    // The handle behind a pointer that came from this backend; false for any other pointer.
    bool unwrap(IUnknown* p, DomHandle& handle);
};

// The requests, declared in a class that implements HtmlDomBackend.
#define HTML_DOM_BACKEND_REQUESTS                                                                       \
    bool supports(DomHandle handle, HtmlIface iface) override;                                          \
    void retain(DomHandle handle) override;                                                             \
    void release(DomHandle handle) override;                                                            \
    HRESULT get(DomHandle handle, HtmlIface iface, const char* property, VARIANT* out) override;        \
    HRESULT put(DomHandle handle, HtmlIface iface, const char* property, const VARIANT& value) override; \
    HRESULT call(DomHandle handle, HtmlIface iface, const char* method, const VARIANT* args, int count,  \
                 VARIANT* result) override;
