// BSTR and VARIANT: allocation, clearing, copying and type changes.
#include "Variant.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts references so tests can see AddRef and Release.
struct CountedObject : IDispatch {
    // Starts with the test's own reference. Release just counts down and never deletes, so the
    // object can live on the stack and its count can still be read afterwards.
    ULONG refs = 1;
    HRESULT value = S_OK;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCWSTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Answers the default property alone, with the number 77, which lets a test see that a
    // conversion went through the object.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        if (id != DISPID_VALUE || !result)
            return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_I4;
        result->lVal = 77;
        return value;
    }
};

// Takes the length from the BSTR, so embedded zeros are kept; a null BSTR has length 0 and gives
// an empty string.
std::u16string text(BSTR b) { return std::u16string(b ? b : u"", SysStringLen(b)); }

// Sets the type but no value: the caller has to fill the matching member before the variant is
// used.
VARIANT make(VARTYPE vt)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

// The variant owns the new BSTR, so the caller has to release it with VariantClear.
VARIANT makeText(const char16_t* s)
{
    VARIANT v = make(VT_BSTR);
    v.bstrVal = SysAllocString(s);
    return v;
}

} // namespace

TEST(Variant, BstrBasics)
{
    BSTR b = SysAllocString(u"abc");
    EXPECT_EQ(SysStringLen(b), 3u);
    // Counted in bytes: 3 UTF-16 units of 2 bytes make 6. The terminating zero is not part of
    // either length.
    EXPECT_EQ(SysStringByteLen(b), 6u);
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    BSTR z = SysAllocStringLen(u"a\0b", 3);   // embedded zero kept by length
    EXPECT_EQ(SysStringLen(z), 3u);
    SysFreeString(z);
    // Without a source text the length alone decides: two units, both zero here.
    BSTR blank = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(text(blank), std::u16string(2, u'\0'));
    SysFreeString(blank);
}

TEST(Variant, ClearAndCopyManageOwnership)
{
    CountedObject obj;
    VARIANT d = make(VT_DISPATCH);
    d.pdispVal = &obj;
    // The reference that d holds. The count goes from 1 to 2 here, to 3 with the copy, and back to
    // 1 after both clears.
    obj.AddRef();
    VARIANT copy;
    VariantInit(&copy);
    EXPECT_EQ(VariantCopy(&copy, &d), S_OK);
    EXPECT_EQ(obj.refs, 3u);
    VariantClear(&copy);
    VariantClear(&d);
    EXPECT_EQ(obj.refs, 1u);
    EXPECT_EQ(d.vt, VT_EMPTY);

    VARIANT s = makeText(u"text");
    VARIANT t;
    VariantInit(&t);
    VariantCopy(&t, &s);
    EXPECT_NE(t.bstrVal, s.bstrVal);   // a copy owns its own BSTR
    EXPECT_EQ(text(t.bstrVal), u"text");
    VariantClear(&s);
    VariantClear(&t);

    VARIANT_BOOL flag = VARIANT_TRUE;
    VARIANT ref = make(VT_BOOL | VT_BYREF);
    ref.pboolVal = &flag;
    VariantClear(&ref);   // by reference: nothing to free
    EXPECT_EQ(flag, VARIANT_TRUE);
}

TEST(Variant, ChangeTypeToText)
{
    struct Case {
        VARIANT v;
        USHORT flags;
        const char16_t* expected;
    };
    VARIANT i4 = make(VT_I4);
    i4.lVal = -42;
    VARIANT t = make(VT_BOOL);
    t.boolVal = VARIANT_TRUE;
    VARIANT f = make(VT_BOOL);
    f.boolVal = VARIANT_FALSE;
    VARIANT r8 = make(VT_R8);
    r8.dblVal = 0.1;
    VARIANT big = make(VT_R8);
    big.dblVal = 1e20;
    VARIANT ui1 = make(VT_UI1);
    ui1.bVal = 200;
    // True becomes "-1" because VARIANT_TRUE is -1; VARIANT_ALPHABOOL asks for the word instead.
    // These variants hold plain values without ownership, so copying them into the table is
    // harmless.
    Case cases[] = {
        {i4, 0, u"-42"},     {t, 0, u"-1"},   {f, 0, u"0"},     {t, VARIANT_ALPHABOOL, u"True"},
        {f, VARIANT_ALPHABOOL, u"False"}, {r8, 0, u"0.1"}, {big, 0, u"1E+20"}, {ui1, 0, u"200"},
        {make(VT_EMPTY), 0, u""},
    };
    for (Case& c : cases) {
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(VariantChangeType(&out, &c.v, c.flags, VT_BSTR), S_OK);
        EXPECT_EQ(out.vt, VT_BSTR);
        EXPECT_EQ(text(out.bstrVal), c.expected);
        VariantClear(&out);
    }
    // Null has no text form, unlike VT_EMPTY, which gives an empty string. The failed change
    // leaves the target empty.
    VARIANT null = make(VT_NULL);
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(out.vt, VT_EMPTY);
}

TEST(Variant, ChangeTypeToNumbersAndBool)
{
    // Overflow and mismatch are kept apart: "3000000000" is a number but exceeds 2147483647, "300"
    // exceeds 255 and "-1" lies below an unsigned range, while "abc" and "" are no numbers at all.
    struct Case {
        const char16_t* text;
        VARTYPE vt;
        HRESULT hr;
        long long value;
    } cases[] = {
        {u"42", VT_I4, S_OK, 42},
        {u" -7 ", VT_I4, S_OK, -7},
        {u"2.5", VT_I4, S_OK, 2},    // half to even
        {u"3.5", VT_I4, S_OK, 4},
        {u"abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"3000000000", VT_I4, DISP_E_OVERFLOW, 0},
        {u"300", VT_UI1, DISP_E_OVERFLOW, 0},
        {u"-1", VT_UI4, DISP_E_OVERFLOW, 0},
        {u"255", VT_UI1, S_OK, 255},
        {u"True", VT_BOOL, S_OK, -1},
        {u"false", VT_BOOL, S_OK, 0},
        {u"5", VT_BOOL, S_OK, -1},
        {u"0", VT_BOOL, S_OK, 0},
        {u"12", VT_INT, S_OK, 12},
    };
    for (const Case& c : cases) {
        VARIANT src = makeText(c.text);
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &src, VARIANT_ALPHABOOL, c.vt), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(out.vt, c.vt);
            // The value is read from the member that belongs to the type; boolVal is signed, so
            // true widens to -1.
            long long got = c.vt == VT_I4 ? out.lVal : c.vt == VT_UI1 ? out.bVal : c.vt == VT_BOOL ? out.boolVal : out.intVal;
            EXPECT_EQ(got, c.value);
        } else {
            EXPECT_EQ(out.vt, VT_EMPTY);
        }
        VariantClear(&out);
        VariantClear(&src);
    }
}

TEST(Variant, ChangeTypeInPlaceByReferenceAndThroughValueProperty)
{
    VARIANT v = makeText(u"42");
    // Source and target are the same variant, so the text must be converted before it is freed.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);   // the BSTR is freed, the value kept
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 42);

    LONG n = 9;
    VARIANT ref = make(VT_I4 | VT_BYREF);
    ref.plVal = &n;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), S_OK);
    EXPECT_DOUBLE_EQ(out.dblVal, 9.0);

    CountedObject obj;
    VARIANT d = make(VT_DISPATCH);
    // Borrowed without AddRef, so d must not be cleared: that would release the test's own
    // reference.
    d.pdispVal = &obj;
    ASSERT_EQ(VariantChangeType(&out, &d, 0, VT_I4), S_OK);
    EXPECT_EQ(out.lVal, 77);
    // With this flag the object's default property may not be asked for, which leaves nothing to
    // convert.
    EXPECT_EQ(VariantChangeType(&out, &d, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    // Both conversions, the successful and the refused one, must leave the reference count
    // balanced.
    EXPECT_EQ(obj.refs, 1u);
}
