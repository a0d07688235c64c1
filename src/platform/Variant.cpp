/*
 * Builds and frees length-prefixed strings, and clears, copies and converts tagged values that may
 * own such a string or an interface reference. A conversion runs in two stages: the source is
 * first read into a neutral local value, following references and default properties, and the
 * requested type is then built from that. The result is assembled in a local variant and moved to
 * the destination last, so a failure leaves the destination as it was and source and destination
 * may be the same object. A variant must be initialised before it is cleared or used as a
 * destination, because clearing acts on the tag it finds.
 */
#include "Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

// ---- BSTR ----------------------------------------------------------------------------------
// Layout: [uint32 byte length][characters][zero character]; the BSTR points at the characters.

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // Three characters of two bytes each give 6 bytes of text, in a block of 4 + 6 + 2 = 12 bytes.
    // The prefix will hold 6, as the closing zero isn't counted.
    size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    // The byte count has to fit the 32-bit prefix; longer texts fail with null, just as a failed
    // allocation does.
    if (bytes > 0xFFFFFFF0u)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    uint32_t len32 = static_cast<uint32_t>(bytes);
    std::memcpy(block, &len32, sizeof len32);
    // Callers get the address past the prefix, not the one malloc returned, so the string must go
    // back through SysFreeString and never straight to free.
    BSTR s = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(s, text, bytes);
    else
        std::memset(s, 0, bytes);
    s[length] = 0;
    return s;
}

BSTR SysAllocString(const OLECHAR* text)
{
    // Null in gives null out, so a null result alone doesn't prove that memory ran out.
    if (!text)
        return nullptr;
    UINT n = 0;
    // Measures up to the first zero character; a text with embedded zeros needs SysAllocStringLen
    // and an explicit length.
    while (text[n])
        n++;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text)
{
    // Steps back over the prefix to the start of the malloc block. A pointer into the middle of a
    // string, or to a plain character array, would free a wrong address.
    if (text)
        std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

UINT SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t len32;
    // Reads the stored length instead of scanning, so embedded zero characters count as text.
    std::memcpy(&len32, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof len32);
    return len32;
}

UINT SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

// ---- VARIANT -------------------------------------------------------------------------------

void VariantInit(VARIANT* v)
{
    if (!v)
        return;
    // Overwrites whatever is there without releasing it, so this suits fresh storage; a variant
    // that owns something goes through VariantClear. The zeroed union also makes a later clear
    // find null pointers when a tag is set but no value was stored.
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_INVALIDARG;
    // A by-reference variant only borrows what it points at, so the string or interface stays with
    // its owner.
    if (!(v->vt & VT_BYREF)) {
        switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_DISPATCH:
            if (v->pdispVal)
                v->pdispVal->Release();
            break;
        case VT_UNKNOWN:
            if (v->punkVal)
                v->punkVal->Release();
            break;
        default:
            break;
        }
    }
    // Resetting the tag drops the stale pointer, so clearing the same variant twice doesn't free
    // its value twice.
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    if (dest == src)
        return S_OK;
    // The bitwise copy is complete for numbers and by-reference pointers; the branches below give
    // the copy its own string or its own reference.
    VARIANT copy = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt == VT_BSTR && src->bstrVal) {
            // Copies by stored length, which keeps embedded zeros.
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        } else if (src->vt == VT_DISPATCH && src->pdispVal) {
            src->pdispVal->AddRef();
        } else if (src->vt == VT_UNKNOWN && src->punkVal) {
            src->punkVal->AddRef();
        }
    }
    // The old value of dest goes only after the copy has succeeded, so running out of memory
    // leaves dest intact.
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

namespace {

// A value read out of a VARIANT, in one of a few plain forms.
struct Plain {
    // Tells which field below holds the value; the others may be stale. A parsed text, for
    // example, turns into Signed with its number in i while text still has the characters.
    enum Kind { Empty, Signed, Unsigned, Real, Bool, Text, Object } kind = Empty;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    bool b = false;
    std::u16string text;
    bool textIsNull = false;
};

// Declared ahead because it and readValueProperty call each other; depth counts the steps taken
// through nested variants and objects.
HRESULT readPlain(const VARIANT* src, USHORT flags, Plain& out, int depth = 0);

HRESULT readValueProperty(IDispatch* disp, USHORT flags, Plain& out, int depth)
{
    // The depth limit ends chains such as an object whose default property is the object itself:
    // steps are taken at depths 0 to 4 and the next one is refused.
    if (!disp || (flags & VARIANT_NOVALUEPROP) || depth > 4)
        return DISP_E_TYPEMISMATCH;
    static const IID nullIid{};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = disp->Invoke(DISPID_VALUE, nullIid, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    // Whatever error the object reports, the caller sees a type mismatch. The result is cleared
    // here too, in case the call stored something before failing.
    if (FAILED(hr)) {
        VariantClear(&result);
        return DISP_E_TYPEMISMATCH;
    }
    hr = readPlain(&result, flags, out, depth + 1);
    // The result belongs to this function; out has its own copy of any text, so clearing now
    // doesn't affect it.
    VariantClear(&result);
    return hr;
}

HRESULT readPlain(const VARIANT* src, USHORT flags, Plain& out, int depth)
{
    bool byRef = (src->vt & VT_BYREF) != 0;
    VARTYPE t = src->vt & VT_TYPEMASK;
    // Must come before the switch: the mask has already stripped these flags from t, so an array
    // of VT_I4 would otherwise be read as a single number.
    if (src->vt & (VT_ARRAY | VT_VECTOR))
        return DISP_E_TYPEMISMATCH;
    // All pointer members share the union's storage with byref, so this one test covers each
    // dereference below.
    if (byRef && !src->byref)
        return E_INVALIDARG;
    switch (t) {
    case VT_EMPTY: out.kind = Plain::Empty; return S_OK;
    case VT_NULL: return DISP_E_TYPEMISMATCH;
    case VT_I1: out.kind = Plain::Signed; out.i = byRef ? *src->pcVal : src->cVal; return S_OK;
    case VT_I2: out.kind = Plain::Signed; out.i = byRef ? *src->piVal : src->iVal; return S_OK;
    case VT_I4: out.kind = Plain::Signed; out.i = byRef ? *src->plVal : src->lVal; return S_OK;
    case VT_INT: out.kind = Plain::Signed; out.i = byRef ? *src->pintVal : src->intVal; return S_OK;
    case VT_I8: out.kind = Plain::Signed; out.i = byRef ? *src->pllVal : src->llVal; return S_OK;
    case VT_ERROR: out.kind = Plain::Signed; out.i = byRef ? *src->pscode : src->scode; return S_OK;
    case VT_UI1: out.kind = Plain::Unsigned; out.u = byRef ? *src->pbVal : src->bVal; return S_OK;
    case VT_UI2: out.kind = Plain::Unsigned; out.u = byRef ? *src->puiVal : src->uiVal; return S_OK;
    case VT_UI4: out.kind = Plain::Unsigned; out.u = byRef ? *src->pulVal : src->ulVal; return S_OK;
    case VT_UINT: out.kind = Plain::Unsigned; out.u = byRef ? *src->puintVal : src->uintVal; return S_OK;
    case VT_UI8: out.kind = Plain::Unsigned; out.u = byRef ? *src->pullVal : src->ullVal; return S_OK;
    case VT_R4: out.kind = Plain::Real; out.d = byRef ? *src->pfltVal : src->fltVal; return S_OK;
    case VT_R8: out.kind = Plain::Real; out.d = byRef ? *src->pdblVal : src->dblVal; return S_OK;
    case VT_DATE: out.kind = Plain::Real; out.d = byRef ? *src->pdate : src->date; return S_OK;
    case VT_BOOL: out.kind = Plain::Bool; out.b = (byRef ? *src->pboolVal : src->boolVal) != 0; return S_OK;
    case VT_BSTR: {
        BSTR s = byRef ? *src->pbstrVal : src->bstrVal;
        out.kind = Plain::Text;
        // A null string reads as empty text: its length is 0, and the literal merely supplies a
        // valid pointer.
        out.text.assign(s ? s : u"", SysStringLen(s));
        return S_OK;
    }
    case VT_VARIANT:
        // A nested variant is accepted only by reference, and the depth limit stops one that
        // points back to itself.
        if (!byRef || depth > 4)
            return DISP_E_BADVARTYPE;
        return readPlain(src->pvarVal, flags, out, depth + 1);
    case VT_DISPATCH:
        return readValueProperty(byRef ? *src->ppdispVal : src->pdispVal, flags, out, depth);
    default:
        return DISP_E_BADVARTYPE;
    }
}

bool equalsNoCase(const std::u16string& a, const char* b)
{
    size_t n = std::strlen(b);
    // Lengths must match exactly, so "true" with a blank beside it is not recognised. Only A to Z
    // are folded.
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++) {
        char16_t c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = c - 'A' + 'a';
        char d = b[i];
        if (d >= 'A' && d <= 'Z')
            d = d - 'A' + 'a';
        if (c != static_cast<char16_t>(d))
            return false;
    }
    return true;
}

// Parses a text as a number (C locale, blanks around allowed).
HRESULT parseNumber(const std::u16string& text, Plain& out)
{
    std::string ascii;
    for (char16_t c : text) {
        // from_chars works on narrow characters, so anything outside ASCII is refused before
        // narrowing could turn it into a different character.
        if (c > 0x7F)
            return DISP_E_TYPEMISMATCH;
        ascii += static_cast<char>(c);
    }
    size_t b = ascii.find_first_not_of(" \t\r\n");
    // Empty or blank text is a mismatch, unlike VT_EMPTY, which converts to 0.
    if (b == std::string::npos)
        return DISP_E_TYPEMISMATCH;
    size_t e = ascii.find_last_not_of(" \t\r\n");
    std::string body = ascii.substr(b, e - b + 1);
    const char* first = body.c_str();
    const char* last = first + body.size();
    // from_chars takes a leading minus but not a plus.
    if (*first == '+')
        first++;
    // Trying an integer first keeps large values exact, since a double can't hold every whole
    // number above 2^53. The parse must use up the whole text: "12.5" stops at the point and goes
    // on to the double parse, as does a whole number beyond the int64 range.
    int64_t iv;
    auto ri = std::from_chars(first, last, iv);
    if (ri.ec == std::errc() && ri.ptr == last) {
        out.kind = Plain::Signed;
        out.i = iv;
        return S_OK;
    }
    double dv;
    auto rd = std::from_chars(first, last, dv);
    if (rd.ec == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    if (rd.ec != std::errc() || rd.ptr != last)
        return DISP_E_TYPEMISMATCH;
    out.kind = Plain::Real;
    out.d = dv;
    return S_OK;
}

// Integer value of a plain number, rounded half to even; false when not a number.
HRESULT toInteger(const Plain& p, bool& isUnsigned, int64_t& i, uint64_t& u)
{
    // Tells the caller which output to read: u for Unsigned, i for the other kinds that succeed.
    isUnsigned = false;
    switch (p.kind) {
    case Plain::Empty: i = 0; return S_OK;
    case Plain::Signed: i = p.i; return S_OK;
    case Plain::Unsigned: isUnsigned = true; u = p.u; return S_OK;
    // True is -1, the same number as VARIANT_TRUE.
    case Plain::Bool: i = p.b ? -1 : 0; return S_OK;
    case Plain::Real: {
        if (!std::isfinite(p.d))
            return DISP_E_OVERFLOW;
        double r = std::nearbyint(p.d);   // default rounding mode: half to even
        // The bounds are 2^63 and -2^63, both exact as doubles. The upper one is excluded because
        // the largest int64 is one less; casting a value outside the range would be undefined.
        // Before this, 2.5 has been rounded to 2 and 3.5 to 4.
        if (r >= 9223372036854775808.0 || r < -9223372036854775808.0)
            return DISP_E_OVERFLOW;
        i = static_cast<int64_t>(r);
        return S_OK;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Narrows to T with a range check and leaves out untouched on failure. For an 8-bit unsigned
// target, 255.4 rounds to 255 and fits, while 255.5 rounds to 256 and overflows.
template <typename T>
HRESULT fitInteger(const Plain& p, T& out)
{
    bool isUnsigned;
    int64_t i = 0;
    uint64_t u = 0;
    HRESULT hr = toInteger(p, isUnsigned, i, u);
    if (FAILED(hr))
        return hr;
    if (isUnsigned) {
        if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(u);
        return S_OK;
    }
    // The sign is tested before the cast to unsigned, where -1 would become a huge value. Signed
    // targets compare as int64, which holds the limits of each signed type.
    if constexpr (std::is_unsigned_v<T>) {
        if (i < 0 || static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return DISP_E_OVERFLOW;
    } else {
        if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) || i > static_cast<int64_t>(std::numeric_limits<T>::max()))
            return DISP_E_OVERFLOW;
    }
    out = static_cast<T>(i);
    return S_OK;
}

std::u16string asciiToU16(const char* s)
{
    std::u16string r;
    while (*s)
        r += static_cast<char16_t>(static_cast<unsigned char>(*s++));
    return r;
}

} // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt)
{
    if (!dest || !src)
        return E_INVALIDARG;
    // Compares the full tag, flags included, so a by-reference VT_I4 asked for as VT_I4 isn't a
    // plain copy: it goes on and is read through its pointer.
    if (src->vt == vt)
        return dest == src ? S_OK : VariantCopy(dest, src);

    Plain p;
    HRESULT hr = readPlain(src, flags, p);
    if (FAILED(hr))
        return hr;
    // After this block Text remains only for a VT_BSTR target, so the numeric and boolean cases
    // below needn't handle it.
    if (p.kind == Plain::Text && vt != VT_BSTR) {
        if (vt == VT_BOOL && (equalsNoCase(p.text, "true") || equalsNoCase(p.text, "false"))) {
            p.kind = Plain::Bool;
            p.b = equalsNoCase(p.text, "true");
        } else {
            // Source text and output are the same object, which works because parseNumber writes
            // only kind, i and d.
            hr = parseNumber(p.text, p);
            if (FAILED(hr))
                return hr;
        }
    }

    VARIANT out;
    VariantInit(&out);
    out.vt = vt;
    switch (vt) {
    case VT_EMPTY: break;
    case VT_I1: hr = fitInteger(p, out.cVal); break;
    case VT_I2: hr = fitInteger(p, out.iVal); break;
    case VT_I4: hr = fitInteger(p, out.lVal); break;
    case VT_INT: hr = fitInteger(p, out.intVal); break;
    case VT_I8: hr = fitInteger(p, out.llVal); break;
    case VT_UI1: hr = fitInteger(p, out.bVal); break;
    case VT_UI2: hr = fitInteger(p, out.uiVal); break;
    case VT_UI4: hr = fitInteger(p, out.ulVal); break;
    case VT_UINT: hr = fitInteger(p, out.uintVal); break;
    case VT_UI8: hr = fitInteger(p, out.ullVal); break;
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
        // An empty source matches no case and keeps this 0.
        double d = 0;
        switch (p.kind) {
        case Plain::Signed: d = static_cast<double>(p.i); break;
        case Plain::Unsigned: d = static_cast<double>(p.u); break;
        case Plain::Real: d = p.d; break;
        case Plain::Bool: d = p.b ? -1 : 0; break;
        default: break;
        }
        if (vt == VT_R4) {
            // Only finite values can overflow here; infinity and NaN pass through as floats.
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                hr = DISP_E_OVERFLOW;
            out.fltVal = static_cast<float>(d);
        } else if (vt == VT_R8) {
            out.dblVal = d;
        } else {
            out.date = d;
        }
        break;
    }
    case VT_BOOL: {
        bool b = false;
        switch (p.kind) {
        case Plain::Signed: b = p.i != 0; break;
        case Plain::Unsigned: b = p.u != 0; break;
        case Plain::Real: b = p.d != 0; break;
        case Plain::Bool: b = p.b; break;
        default: break;
        }
        out.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    }
    case VT_BSTR: {
        std::u16string text;
        char buf[64];
        switch (p.kind) {
        case Plain::Empty: break;
        case Plain::Text: text = p.text; break;
        case Plain::Signed:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(p.i));
            text = asciiToU16(buf);
            break;
        case Plain::Unsigned:
            std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(p.u));
            text = asciiToU16(buf);
            break;
        case Plain::Real:
            // Fifteen significant digits hide binary rounding noise and drop trailing zeros: 0.1
            // gives "0.1", 2.0 gives "2" and 1e20 gives "1E+20".
            std::snprintf(buf, sizeof buf, "%.15G", p.d);
            text = asciiToU16(buf);
            break;
        case Plain::Bool: {
            // Views with their lengths: the words are copied as they are, not measured again.
            const bool words = flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL);
            const std::u16string_view shown = words ? (p.b ? std::u16string_view(u"True") : std::u16string_view(u"False"))
                                                    : (p.b ? std::u16string_view(u"-1") : std::u16string_view(u"0"));
            text.assign(shown.data(), shown.size());
            break;
        }
        default: hr = DISP_E_TYPEMISMATCH; break;
        }
        if (SUCCEEDED(hr)) {
            // Empty text still yields an allocated string of length 0, so null here means the
            // allocation failed.
            out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!out.bstrVal)
                hr = E_OUTOFMEMORY;
        }
        break;
    }
    default:
        hr = DISP_E_TYPEMISMATCH;
        break;
    }
    if (FAILED(hr)) {
        // The tag may already name a string or interface with no value stored; the zeroed union
        // makes that a null pointer, which the clear skips.
        VariantClear(&out);
        return hr;
    }
    // From here src may no longer be read, as it can be dest. The assignment hands over ownership
    // of any string, so out must not be cleared afterwards.
    VariantClear(dest);
    *dest = out;
    return S_OK;
}
