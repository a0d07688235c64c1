#include "HtmlDom.h"

const char* htmlIfaceName(HtmlIface iface)
{
    switch (iface) {
    case HtmlIface::Unknown:
        return "IUnknown";
    case HtmlIface::Dispatch:
        return "IDispatch";
#define HTML_DOM_NAME(e, type, id) \
    case HtmlIface::e:             \
        return #type;
        HTML_DOM_INTERFACES(HTML_DOM_NAME)
#undef HTML_DOM_NAME
    }
    return "";
}

bool htmlIfaceFromIid(REFIID iid, HtmlIface& iface)
{
    if (iid == IID_IUnknown) {
        iface = HtmlIface::Unknown;
        return true;
    }
    if (iid == IID_IDispatch) {
        iface = HtmlIface::Dispatch;
        return true;
    }
#define HTML_DOM_FROM_IID(e, type, id) \
    if (iid == IID_##type) {           \
        iface = HtmlIface::e;          \
        return true;                   \
    }
    HTML_DOM_INTERFACES(HTML_DOM_FROM_IID)
#undef HTML_DOM_FROM_IID
    return false;
}

const IID& htmlIfaceIid(HtmlIface iface)
{
    switch (iface) {
    case HtmlIface::Unknown:
        return IID_IUnknown;
    case HtmlIface::Dispatch:
        return IID_IDispatch;
#define HTML_DOM_IID_OF(e, type, id) \
    case HtmlIface::e:               \
        return IID_##type;
        HTML_DOM_INTERFACES(HTML_DOM_IID_OF)
#undef HTML_DOM_IID_OF
    }
    return IID_IUnknown;
}

// ---- DomObject ----------------------------------------------------------------------------

namespace {

// The plain object for IUnknown and IDispatch.
struct DomDispatch : DomObject {
    DomDispatch(const std::shared_ptr<HtmlDomBackend>& backend, DomHandle handle, HtmlIface iface)
        : DomObject(backend, handle, iface)
    {
    }
};

} // namespace

DomObject::DomObject(const std::shared_ptr<HtmlDomBackend>& backend, DomHandle handle, HtmlIface iface)
    : backend(backend), handle(handle), iface(iface)
{
    this->backend->retain(handle);
}

DomObject::~DomObject()
{
    backend->release(handle);
}

DomObject* DomObject::create(const std::shared_ptr<HtmlDomBackend>& backend, DomHandle handle, HtmlIface iface)
{
    if (!backend)
        return nullptr;
    switch (iface) {
#define HTML_DOM_CREATE(e, type, id) \
    case HtmlIface::e:               \
        return new type(backend, handle, iface);
        HTML_DOM_INTERFACES(HTML_DOM_CREATE)
#undef HTML_DOM_CREATE
    case HtmlIface::Unknown:
    case HtmlIface::Dispatch:
        break;
    }
    return new DomDispatch(backend, handle, iface);
}

DomObject* DomObject::from(IUnknown* p)
{
    return dynamic_cast<DomObject*>(p);
}

HRESULT DomObject::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    HtmlIface wanted;
    if (!htmlIfaceFromIid(riid, wanted))
        return E_NOINTERFACE;
    if (wanted != HtmlIface::Unknown && wanted != HtmlIface::Dispatch && !backend->supports(handle, wanted))
        return E_NOINTERFACE;
    DomObject* object = create(backend, handle, wanted);
    // Hand out the pointer of the interface's own type (IUnknown and IDispatch are bases).
    *ppvObject = static_cast<IDispatch*>(object);
    return S_OK;
}

ULONG DomObject::AddRef()
{
    return ++refs;
}

ULONG DomObject::Release()
{
    ULONG left = --refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT DomObject::GetTypeInfoCount(UINT* pctinfo)
{
    if (pctinfo)
        *pctinfo = 0;
    return E_NOTIMPL;
}

HRESULT DomObject::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo)
        *ppTInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT DomObject::GetIDsOfNames(REFIID, LPCWSTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

HRESULT DomObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

HRESULT DomObject::get(const char* property, VARIANT* out)
{
    return backend->get(handle, iface, property, out);
}

HRESULT DomObject::put(const char* property, const VARIANT& value)
{
    return backend->put(handle, iface, property, value);
}

HRESULT DomObject::call(const char* method, const VARIANT* args, int count, VARIANT* result)
{
    return backend->call(handle, iface, method, args, count, result);
}

// ---- HtmlDomBackend -------------------------------------------------------------------------

IDispatch* HtmlDomBackend::wrap(DomHandle handle)
{
    return DomObject::create(shared_from_this(), handle, HtmlIface::Dispatch);
}

bool HtmlDomBackend::unwrap(IUnknown* p, DomHandle& handle)
{
    DomObject* object = DomObject::from(p);
    if (!object || &object->getBackend() != this)
        return false;
    handle = object->getHandle();
    return true;
}
