/*
 * Carries one wrapped call from C++ parameters to the DOM backend and back. The in() functions
 * push arguments into a Frame in parameter order, invoke sends it, and the out() functions move or
 * copy the result to the caller. The Frame's destructor then frees whatever it still owns, so a
 * value that is handed on must first be taken out of it.
 */
#include "SHtmlWrapper.h"

#include <cstring>

namespace htmlkind {

Frame::Frame()
{
    for (VARIANT& v : args)
        VariantInit(&v);
    VariantInit(&out);
}

Frame::~Frame()
{
    // Arguments not owned are plain copies whose content belongs to the caller; clearing them
    // would free it twice.
    for (int i = 0; i < count; i++)
        if (owned[i])
            VariantClear(&args[i]);
    VariantClear(&out);
}

VARIANT& Frame::push(bool owns)
{
    // The table has no method with more than MAX_ARGS parameters.
    owned[count] = owns;
    return args[count++];
}

HRESULT invoke(DomObject* object, const char* name, Frame& frame)
{
    // With no arguments "get_title" reads property "title"; a get_ method that takes an argument
    // falls through to a call under its full name.
    if (std::strncmp(name, "get_", 4) == 0 && frame.count == 0)
        return object->get(name + 4, &frame.out);
    if (std::strncmp(name, "put_", 4) == 0 && frame.count == 1)
        return object->put(name + 4, frame.args[0]);
    return object->call(name, frame.args, frame.count, &frame.out);
}

void takeText(Frame& frame, SString& text)
{
    if (frame.out.vt == VT_BSTR) {
        text = frame.out.bstrVal;
        return;
    }
    if (frame.out.vt == VT_EMPTY || frame.out.vt == VT_NULL) {
        text = nullptr;
        return;
    }
    SString converted(frame.out);
    text.clear();
    text.append(converted.c_str(), converted.getLength());
}

void takeVariant(Frame& frame, VARIANT* target)
{
    // With no target the value stays in the frame, whose destructor frees it.
    if (!target)
        return;
    // The value moves over; what the caller's variant held before is freed, not leaked.
    VariantClear(target);
    *target = frame.out;
    VariantInit(&frame.out);
}

bool takeObject(Frame& frame, HtmlIface iface, void** target)
{
    *target = nullptr;
    if ((frame.out.vt != VT_DISPATCH && frame.out.vt != VT_UNKNOWN) || !frame.out.punkVal)
        return false;
    DomObject* object = DomObject::from(frame.out.punkVal);
    if (!object)
        return false;
    if (iface == HtmlIface::Unknown || iface == HtmlIface::Dispatch || object->getIface() == iface) {
        *target = static_cast<IDispatch*>(object);   // the frame's reference goes to the caller
        VariantInit(&frame.out);
        return true;
    }
    // Another interface is wanted: the query adds a reference for the caller, and the frame
    // releases its own.
    void* typed = nullptr;
    if (object->QueryInterface(htmlIfaceIid(iface), &typed) != S_OK)
        return false;
    *target = typed;
    return true;
}

void StrIn::in(Frame& f, T text)
{
    SString copy;   // toWide needs a string of its own; raw copy, no translation
    copy.append(text.c_str(), text.getLength());
    // Owned, because the BSTR allocated below has to be freed with the frame.
    VARIANT& v = f.push(true);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(copy.toWide());
}

void BoolIn::in(Frame& f, T value)
{
    VARIANT& v = f.push(false);
    v.vt = VT_BOOL;
    v.boolVal = value;
}

void BoolOut::out(Frame& f, T value)
{
    if (!value)
        return;
    // Anything but a VT_BOOL result writes 0, whereas the number kinds below leave the caller's
    // variable untouched.
    short result = VARIANT_FALSE;
    if (f.out.vt == VT_BOOL)
        result = f.out.boolVal;
    *value = result;
}

void ShortIn::in(Frame& f, T value)
{
    VARIANT& v = f.push(false);
    v.vt = VT_I2;
    v.iVal = value;
}

void ShortOut::out(Frame& f, T value)
{
    if (value && f.out.vt == VT_I2)
        *value = f.out.iVal;
}

void LongIn::in(Frame& f, T value)
{
    VARIANT& v = f.push(false);
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(value);
}

void LongOut::out(Frame& f, T value)
{
    if (value && f.out.vt == VT_I4)
        *value = f.out.lVal;
}

void FloatIn::in(Frame& f, T value)
{
    VARIANT& v = f.push(false);
    v.vt = VT_R4;
    v.fltVal = value;
}

void FloatOut::out(Frame& f, T value)
{
    if (value && f.out.vt == VT_R4)
        *value = f.out.fltVal;
}

void ArrIn::in(Frame& f, T value)
{
    // Borrowed: the caller still destroys the array after the call.
    VARIANT& v = f.push(false);
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = value;
}

} // namespace htmlkind
