// The pattern every SHtml wrapper is built to.
//
// A wrapper holds at most one interface pointer with a reference of its own and the
// result of its last call. Each wrapped method of the interface becomes one operation:
// an empty wrapper answers false and calls nothing; otherwise the arguments are turned
// into VARIANTs (texts as BSTRs made from the text's wide form), the call goes to the DOM
// backend, its HRESULT is kept, the out-value is handed back into the caller's variable,
// and the answer is true only for S_OK.
//
// The methods come from one table (SHtmlMethods.h): per interface and method layer one
// list of W0(name) ... W5(name, kind, ...) entries in the published order. The kinds
// (namespace htmlkind below) say how a parameter looks to the caller and how it travels.
#pragma once

#include "HtmlDom.h"
#include "SString.h"
#include "SVariant.h"
#include "SafeArray.h"

namespace htmlkind {

// Arguments and the one out-value of a call under way.
struct Frame {
    static constexpr int MAX_ARGS = 5;
    VARIANT args[MAX_ARGS];
    bool owned[MAX_ARGS] = {};
    int count = 0;
    VARIANT out;

    Frame();
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    VARIANT& push(bool owns);
};

// Sends the frame: get_X with only an out-value reads property X, put_X with one argument
// writes it, everything else is a method call.
HRESULT invoke(DomObject* object, const char* name, Frame& frame);

// Out-value helpers.
void takeText(Frame& frame, SString& text);
void takeVariant(Frame& frame, VARIANT* target);
bool takeObject(Frame& frame, HtmlIface iface, void** target);

// ---- parameter kinds ----------------------------------------------------------------------
// T: the wrapper's parameter type; in(): before the call; out(): after it.

struct StrIn {   // BSTR in
    using T = const SString&;
    static void in(Frame& f, T text);
    static void out(Frame&, T) {}
};
struct StrOut {   // BSTR* out: assigned after every call (empty when nothing came back)
    using T = SString&;
    static void in(Frame&, T) {}
    static void out(Frame& f, T text) { takeText(f, text); }
};
struct VarIn {   // VARIANT in: a plain copy; the SVariant keeps its content
    using T = const SVariant&;
    static void in(Frame& f, T value) { f.push(false) = value.getVariant(); }
    static void out(Frame&, T) {}
};
struct VarRef {   // VARIANT* in: read through the caller's variant
    using T = SVariant&;
    static void in(Frame& f, T value) { f.push(false) = value.getVariant(); }
    static void out(Frame&, T) {}
};
struct VarOut {   // VARIANT* out: filled into the caller's variant
    using T = SVariant&;
    static void in(Frame&, T) {}
    static void out(Frame& f, T value) { takeVariant(f, value.getVariantPtr()); }
};
struct VarPtrOut {   // VARIANT* out given as a pointer, which may be null
    using T = SVariant*;
    static void in(Frame&, T) {}
    static void out(Frame& f, T value) { takeVariant(f, value ? value->getVariantPtr() : nullptr); }
};
struct BoolIn {   // VARIANT_BOOL in: passed unchanged
    using T = short;
    static void in(Frame& f, T value);
    static void out(Frame&, T) {}
};
struct BoolOut {   // VARIANT_BOOL* out: starts as 0, widened with its sign (true reads -1)
    using T = int*;
    static void in(Frame&, T) {}
    static void out(Frame& f, T value);
};
struct ShortIn {
    using T = short;
    static void in(Frame& f, T value);
    static void out(Frame&, T) {}
};
struct ShortOut {
    using T = short*;
    static void in(Frame&, T) {}
    static void out(Frame& f, T value);
};
struct LongIn {
    using T = long;
    static void in(Frame& f, T value);
    static void out(Frame&, T) {}
};
struct LongOut {
    using T = long*;
    static void in(Frame&, T) {}
    static void out(Frame& f, T value);
};
struct FloatIn {
    using T = float;
    static void in(Frame& f, T value);
    static void out(Frame&, T) {}
};
struct FloatOut {
    using T = float*;
    static void in(Frame&, T) {}
    static void out(Frame& f, T value);
};
struct ArrIn {   // SAFEARRAY* in, passed unchanged
    using T = SAFEARRAY*;
    static void in(Frame& f, T value);
    static void out(Frame&, T) {}
};
template <class I>
struct PtrIn {   // interface pointer in, passed unchanged
    using T = I*;
    static void in(Frame& f, T p)
    {
        VARIANT& v = f.push(false);
        v.vt = VT_DISPATCH;
        v.pdispVal = p ? static_cast<IDispatch*>(DomObject::from(p)) : nullptr;
    }
    static void out(Frame&, T) {}
};
template <class I>
struct PtrOut {   // interface pointer out: the caller owns the reference that comes back
    using T = I**;
    static void in(Frame&, T) {}
    static void out(Frame& f, T p)
    {
        if (p)
            takeObject(f, HtmlIfaceOf<I>::value, reinterpret_cast<void**>(p));
    }
};

} // namespace htmlkind

// ---- the holder: pointer, reference, last result -----------------------------------------------

template <class I>
class SHtmlHolder {
public:
    SHtmlHolder() = default;
    explicit SHtmlHolder(I* p) : pInterface(p)
    {
        if (pInterface)
            pInterface->AddRef();
    }
    SHtmlHolder(const SHtmlHolder& other) : pInterface(other.pInterface), lastResult(other.lastResult)
    {
        if (pInterface)
            pInterface->AddRef();
    }
    SHtmlHolder& operator=(const SHtmlHolder& other)
    {
        if (other.pInterface)
            other.pInterface->AddRef();
        if (pInterface)
            pInterface->Release();
        pInterface = other.pInterface;
        lastResult = other.lastResult;
        return *this;
    }
    virtual ~SHtmlHolder()
    {
        if (pInterface)
            pInterface->Release();
    }

    // Releases what was held and holds p with a reference of its own.
    virtual SHtmlHolder& attach(I* p)
    {
        if (p)
            p->AddRef();
        if (pInterface)
            pInterface->Release();
        pInterface = p;
        return *this;
    }
    // The address of the held pointer, for an out-parameter on an empty wrapper; the
    // wrapper then owns the reference the call added.
    virtual I** getInterfaceAddress() { return &pInterface; }
    virtual I** getInterfaceAddress2() { return &pInterface; }

    HRESULT getLastResult() const { return lastResult; }

protected:
    // Releases what was held and asks p for this interface; empty when p is null or has none.
    void queryInterfaceFrom(IUnknown* p)
    {
        if (pInterface)
            pInterface->Release();
        pInterface = nullptr;
        if (!p)
            return;
        void* found = nullptr;
        if (p->QueryInterface(htmlIfaceIid(HtmlIfaceOf<I>::value), &found) != S_OK || !found)
            return;
        DomObject* object = DomObject::from(static_cast<IDispatch*>(found));
        if (object)
            pInterface = static_cast<I*>(object);
        else
            static_cast<IUnknown*>(found)->Release();
    }

    I* pInterface = nullptr;
    HRESULT lastResult = S_OK;
};

// ---- generating the layers from the table ------------------------------------------------------

// Expands a method list with the six entry macros given as one argument.
#define SHTML_APPLY(LIST, ...) LIST(__VA_ARGS__)

#define SHTML_DECLARE0(N) virtual bool N();
#define SHTML_DECLARE1(N, K1) virtual bool N(htmlkind::K1::T a1);
#define SHTML_DECLARE2(N, K1, K2) virtual bool N(htmlkind::K1::T a1, htmlkind::K2::T a2);
#define SHTML_DECLARE3(N, K1, K2, K3) virtual bool N(htmlkind::K1::T a1, htmlkind::K2::T a2, htmlkind::K3::T a3);
#define SHTML_DECLARE4(N, K1, K2, K3, K4) \
    virtual bool N(htmlkind::K1::T a1, htmlkind::K2::T a2, htmlkind::K3::T a3, htmlkind::K4::T a4);
#define SHTML_DECLARE5(N, K1, K2, K3, K4, K5)                                                          \
    virtual bool N(htmlkind::K1::T a1, htmlkind::K2::T a2, htmlkind::K3::T a3, htmlkind::K4::T a4, \
                   htmlkind::K5::T a5);
#define SHTML_DECLARE_ALL SHTML_DECLARE0, SHTML_DECLARE1, SHTML_DECLARE2, SHTML_DECLARE3, SHTML_DECLARE4, SHTML_DECLARE5

// One method layer: the methods of one list of the table and the two name operations.
#define SHTML_LAYER(Cls, Base, Iface, METHODS)              \
    class Cls : public Base {                               \
    public:                                                 \
        Cls() = default;                                    \
        explicit Cls(Iface* p) : Base(p) {}                 \
        ~Cls() override;                                    \
        SHTML_APPLY(METHODS, SHTML_DECLARE_ALL)             \
        virtual const char* getClassName() const;           \
        virtual const char* getClassNameStatic() const;     \
    };

// The members every SHtml<X> adds over its layers; used inside the class body.
#define SHTML_WRAPPER_MEMBERS(Cls, Base, Iface)                                       \
public:                                                                               \
    Cls() = default;                                                                  \
    explicit Cls(IUnknown* p) { queryInterfaceFrom(p); }                              \
    ~Cls() override;                                                                  \
    /* Releases what was held, then queries p; empty when p is null or lacks it. */   \
    Cls& queryFrom(IUnknown* p)                                                       \
    {                                                                                 \
        queryInterfaceFrom(p);                                                        \
        return *this;                                                                 \
    }                                                                                 \
    bool isValid() const { return pInterface != nullptr; }                            \
    Iface* getInterface() const { return pInterface; }                                \
    const char* getClassName() const override;                                        \
    const char* getClassNameStatic() const override;

// Definitions, for the .cpp files. SHTML_CLASS names the class being defined.
#define SHTML_BODY(N, IN, OUT)                                    \
    {                                                             \
        if (!pInterface)                                          \
            return false;                                         \
        htmlkind::Frame f;                                        \
        IN;                                                       \
        lastResult = htmlkind::invoke(pInterface, #N, f);         \
        OUT;                                                      \
        return lastResult == S_OK;                                \
    }
#define SHTML_DEFINE0(N) bool SHTML_CLASS::N() SHTML_BODY(N, (void)0, (void)0)
#define SHTML_DEFINE1(N, K1) \
    bool SHTML_CLASS::N(htmlkind::K1::T a1) SHTML_BODY(N, htmlkind::K1::in(f, a1), htmlkind::K1::out(f, a1))
#define SHTML_DEFINE2(N, K1, K2)                                                       \
    bool SHTML_CLASS::N(htmlkind::K1::T a1, htmlkind::K2::T a2)                        \
        SHTML_BODY(N, (htmlkind::K1::in(f, a1), htmlkind::K2::in(f, a2)),             \
                   (htmlkind::K1::out(f, a1), htmlkind::K2::out(f, a2)))
#define SHTML_DEFINE3(N, K1, K2, K3)                                                                \
    bool SHTML_CLASS::N(htmlkind::K1::T a1, htmlkind::K2::T a2, htmlkind::K3::T a3)                 \
        SHTML_BODY(N, (htmlkind::K1::in(f, a1), htmlkind::K2::in(f, a2), htmlkind::K3::in(f, a3)), \
                   (htmlkind::K1::out(f, a1), htmlkind::K2::out(f, a2), htmlkind::K3::out(f, a3)))
#define SHTML_DEFINE4(N, K1, K2, K3, K4)                                                                       \
    bool SHTML_CLASS::N(htmlkind::K1::T a1, htmlkind::K2::T a2, htmlkind::K3::T a3, htmlkind::K4::T a4)        \
        SHTML_BODY(N,                                                                                          \
                   (htmlkind::K1::in(f, a1), htmlkind::K2::in(f, a2), htmlkind::K3::in(f, a3),                \
                    htmlkind::K4::in(f, a4)),                                                                  \
                   (htmlkind::K1::out(f, a1), htmlkind::K2::out(f, a2), htmlkind::K3::out(f, a3),             \
                    htmlkind::K4::out(f, a4)))
#define SHTML_DEFINE5(N, K1, K2, K3, K4, K5)                                                                   \
    bool SHTML_CLASS::N(htmlkind::K1::T a1, htmlkind::K2::T a2, htmlkind::K3::T a3, htmlkind::K4::T a4,        \
                        htmlkind::K5::T a5)                                                                    \
        SHTML_BODY(N,                                                                                          \
                   (htmlkind::K1::in(f, a1), htmlkind::K2::in(f, a2), htmlkind::K3::in(f, a3),                \
                    htmlkind::K4::in(f, a4), htmlkind::K5::in(f, a5)),                                         \
                   (htmlkind::K1::out(f, a1), htmlkind::K2::out(f, a2), htmlkind::K3::out(f, a3),             \
                    htmlkind::K4::out(f, a4), htmlkind::K5::out(f, a5)))
#define SHTML_DEFINE_ALL SHTML_DEFINE0, SHTML_DEFINE1, SHTML_DEFINE2, SHTML_DEFINE3, SHTML_DEFINE4, SHTML_DEFINE5

// The destructor and the name pair of a class, which names itself.
#define SHTML_NAMES(Cls)                                                   \
    Cls::~Cls() = default;                                                 \
    const char* Cls::getClassName() const { return getClassNameStatic(); } \
    const char* Cls::getClassNameStatic() const { return #Cls; }
