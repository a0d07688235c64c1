// The browser's and the document's event sinks: argument checks before anything is read,
// the arguments a handler gets, the Cancel flag and the result variant it writes, and the
// plain IDispatch answers of their base.
#include "Presenter.h"
#include "SDocumentEvents2.h"
#include "SError.h"
#include "SWebBrowserEvents2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Plays the part of the COM event source: Args turns a list of VARIANTs into DISPPARAMS, invoke()
// hands them to the sink under an event's DISPID, and the sink checks them before it calls a
// virtual handler. The two derived sinks record what reaches their handlers and return a preset
// answer, so a test can follow that answer back into the Cancel flag or the result variant. The
// last test covers the plain COM methods and catches their message boxes with a scripted
// presenter.
class BrowserSink : public SWebBrowserEvents2 {
public:
    int onBeforeNavigate2(IDispatch* browser, const SString& url, const SString& frame, const SVariant& postData,
                          const SString& headers) override
    {
        calls.push_back("before " + std::string(url.c_str()) + " " + frame.c_str() + " " + headers.c_str());
        lastBrowser = browser;
        return answer;
    }
    void onDocumentComplete(IDispatch* browser, const SString& url) override
    {
        calls.push_back("complete " + std::string(url.c_str()));
        lastBrowser = browser;
    }
    int onNavigateError(IDispatch*, const SString& url, const SString&, long status) override
    {
        calls.push_back("error " + std::string(url.c_str()) + " " + std::to_string(status));
        return answer;
    }
    void onProgressChange(long progress, long maximum) override
    {
        calls.push_back("progress " + std::to_string(progress) + "/" + std::to_string(maximum));
    }
    void onTitleChange(const SString& title) override { calls.push_back("title " + std::string(title.c_str())); }
    int onNewWindow3(IDispatch**, DWORD, const SString&, const SString&) override
    {
        calls.push_back("newwindow3");
        return 1;
    }

    std::vector<std::string> calls;
    IDispatch* lastBrowser = nullptr;
    int answer = 0;
};

// Notes whether the event wrapper was valid during the call, and keeps no reference to the event
// itself.
class DocumentSink : public SDocumentEvents2 {
public:
    int onContextMenu(SHtmlEventObj& event) override
    {
        calls++;
        hadEvent = event.isValid();
        return answer;
    }
    int calls = 0;
    bool hadEvent = false;
    int answer = 0;
};

// The BSTR is newly allocated and belongs to whoever holds the VARIANT. In these tests an Args
// takes it over and frees it.
VARIANT text(const char16_t* value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(value);
    return v;
}

VARIANT number(long value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(value);
    return v;
}

// The VARIANT carries only the address, so the sink writes straight into the caller's variable,
// which must live until the call is over.
VARIANT cancelFlag(VARIANT_BOOL* flag)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_BOOL;
    v.pboolVal = flag;
    return v;
}

// Arguments in their published order, handed over last first as DISPPARAMS hold them.
struct Args {
    // The reverse iterators put the last published argument at rgvarg[0]. params points into
    // values, so the vector must not be resized, nor the object copied, while the arguments are in
    // use.
    explicit Args(std::vector<VARIANT> published) : values(published.rbegin(), published.rend())
    {
        params.rgvarg = values.empty() ? nullptr : values.data();
        params.cArgs = static_cast<UINT>(values.size());
    }
    ~Args()
    {
        // Only BSTRs are cleared. The interface pointers in these tests are stored without AddRef,
        // and clearing them would release a reference nobody took.
        for (VARIANT& v : values)
            if (v.vt == VT_BSTR)
                VariantClear(&v);
    }
    std::vector<VARIANT> values;
    DISPPARAMS params {};
};

// The result is optional, as for a caller that wants no return value. A null params is passed on
// as it is, to test the sink's own check.
HRESULT invoke(IDispatch& sink, DISPID id, DISPPARAMS* params, VARIANT* result = nullptr)
{
    return sink.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, params, result, nullptr, nullptr);
}

TEST(BrowserEventSink, BeforeNavigateChecksItsArgumentsAndSetsCancel)
{
    BrowserSink sink;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    IDispatch* browser = &sink;
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_DISPATCH;
    object.pdispVal = browser;
    VARIANT empty;
    VariantInit(&empty);

    // Only six of the seven arguments: the Cancel flag is missing.
    Args six({object, text(u"qox:cmd:burn"), number(0), text(u"_self"), empty, text(u"")});
    EXPECT_EQ(invoke(sink, 250, &six.params), E_INVALIDARG);
    // The number of arguments is right here, but the last one is a plain integer where a reference
    // to a boolean is needed.
    Args wrongCancel({object, text(u"qox:cmd:burn"), number(0), text(u"_self"), empty, text(u""), number(0)});
    EXPECT_EQ(invoke(sink, 250, &wrongCancel.params), E_INVALIDARG);
    EXPECT_EQ(invoke(sink, 250, nullptr), E_INVALIDARG);
    EXPECT_TRUE(sink.calls.empty()) << "no handler runs for a refused call";

    sink.answer = 1;
    Args seven({object, text(u"qox:cmd:burn"), number(0), text(u"_self"), empty, text(u"X-Test: 1"),
                cancelFlag(&cancel)});
    EXPECT_EQ(invoke(sink, 250, &seven.params), S_OK);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], "before qox:cmd:burn _self X-Test: 1");
    EXPECT_EQ(sink.lastBrowser, browser);
    EXPECT_EQ(cancel, VARIANT_TRUE);

    // cancel is still true from the call before, so the false expected below shows that the flag
    // is also written when the handler allows the navigation.
    sink.answer = 0;
    Args again({object, text(u"file:///seite.htm"), number(0), text(u""), empty, text(u""), cancelFlag(&cancel)});
    EXPECT_EQ(invoke(sink, 250, &again.params), S_OK);
    EXPECT_EQ(cancel, VARIANT_FALSE);
}

TEST(BrowserEventSink, EachEventIsCheckedForItsArgumentCount)
{
    // Each pair is an event's DISPID and the exact number of arguments it takes. One fewer and one
    // more must both be refused.
    struct Case {
        DISPID id;
        UINT count;
    } cases[] = {{268, 2}, {105, 2}, {259, 2}, {270, 2}, {258, 1}, {256, 1}, {252, 2}, {271, 5}, {251, 2},
                 {272, 1}, {108, 2}, {112, 1}, {269, 1}, {257, 1}, {102, 1}, {260, 1}, {113, 1}, {255, 1},
                 {254, 1}, {263, 2}, {267, 1}, {264, 1}, {262, 1}, {265, 1}, {266, 1}};
    for (const Case& c : cases) {
        BrowserSink sink;
        VARIANT_BOOL cancel = VARIANT_FALSE;
        std::vector<VARIANT> fewer(c.count - 1), right(c.count), more(c.count + 1);
        for (auto* list : {&fewer, &right, &more})
            for (VARIANT& v : *list)
                VariantInit(&v);
        // The flag goes last in published order, the place of Cancel in the events that have one.
        // It must be set before Args copies the list. The other arguments stay empty, and the call
        // must still succeed.
        right.back() = cancelFlag(&cancel);
        Args tooFew(fewer), exact(right), tooMany(more);
        EXPECT_EQ(invoke(sink, c.id, &tooFew.params), E_INVALIDARG) << c.id;
        EXPECT_EQ(invoke(sink, c.id, &tooMany.params), E_INVALIDARG) << c.id;
        EXPECT_EQ(invoke(sink, c.id, &exact.params), S_OK) << c.id;
        EXPECT_EQ(cancel, VARIANT_FALSE) << c.id << ": the default handlers cancel nothing";
    }
}

TEST(BrowserEventSink, HandlersGetTypedValues)
{
    BrowserSink sink;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT none;
    VariantInit(&none);
    Args complete({none, text(u"about:blank")});
    Args progress({number(30), number(100)});
    // The UTF-16 character arrives at the handler as the single byte 0xE4.
    Args title({text(u"Zentrim \u00e4")});
    Args error({none, text(u"file:///fehlt.htm"), text(u""), number(404), cancelFlag(&cancel)});
    EXPECT_EQ(invoke(sink, 259, &complete.params), S_OK);
    EXPECT_EQ(invoke(sink, 108, &progress.params), S_OK);
    EXPECT_EQ(invoke(sink, 113, &title.params), S_OK);
    sink.answer = 1;
    EXPECT_EQ(invoke(sink, 271, &error.params), S_OK);
    EXPECT_EQ(cancel, VARIANT_TRUE);
    std::vector<std::string> expected = {"complete about:blank", "progress 30/100", "title Zentrim \xE4",
                                         "error file:///fehlt.htm 404"};
    // Comparing the whole list also proves the order and that no other recorded handler ran.
    EXPECT_EQ(sink.calls, expected);
}

TEST(BrowserEventSink, EventsItDoesNotDispatchAnswerOk)
{
    BrowserSink sink;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT none;
    VariantInit(&none);
    // The list has five arguments with a Cancel flag at the end. If 273 reached onNewWindow3,
    // which records the call and answers 1, both checks after the loop would fail.
    Args newWindow3({none, number(0), text(u""), text(u"http://x"), cancelFlag(&cancel)});
    for (DISPID id : {273, 300, 0, -600}) {
        EXPECT_EQ(invoke(sink, id, &newWindow3.params), S_OK) << id;
        // Even missing parameters are accepted, because an event that is not dispatched has no
        // arguments to check.
        EXPECT_EQ(invoke(sink, id, nullptr), S_OK) << id;
    }
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_EQ(cancel, VARIANT_FALSE);
    // The events without arguments need none.
    for (DISPID id : {106, 104, 253})
        EXPECT_EQ(invoke(sink, id, nullptr), S_OK) << id;
}

TEST(DocumentEventSink, ContextMenuGetsTheEventAndATypedResult)
{
    DocumentSink sink;
    Args none(std::vector<VARIANT> {});
    EXPECT_EQ(invoke(sink, 1023, &none.params), E_INVALIDARG);
    EXPECT_EQ(invoke(sink, 1023, nullptr), E_INVALIDARG);
    EXPECT_EQ(sink.calls, 0) << "nothing is read from a call without its event";

    VARIANT event;
    VariantInit(&event);
    Args one({event});
    VARIANT result;
    VariantInit(&result);
    sink.answer = 1;
    EXPECT_EQ(invoke(sink, 1023, &one.params, &result), S_OK);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_FALSE(sink.hadEvent) << "an empty argument gives an empty event wrapper";
    EXPECT_EQ(result.vt, VT_BOOL);
    // The handler's 1 must arrive as VARIANT_TRUE, which is -1, and not as a plain 1.
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);

    // A handler without an answer leaves the result alone; an unknown DISPID does nothing.
    VARIANT untouched;
    // The same variant goes through three calls. It stays empty through the first two, so the
    // boolean found at the end can only come from the click.
    VariantInit(&untouched);
    EXPECT_EQ(invoke(sink, -602, &one.params, &untouched), S_OK);   // onkeydown
    EXPECT_EQ(untouched.vt, VT_EMPTY);
    EXPECT_EQ(invoke(sink, 999999, &one.params, &untouched), S_OK);
    EXPECT_EQ(untouched.vt, VT_EMPTY);
    // The default click handler answers false with its type set.
    EXPECT_EQ(invoke(sink, -600, &one.params, &untouched), S_OK);
    EXPECT_EQ(untouched.vt, VT_BOOL);
    EXPECT_EQ(untouched.boolVal, VARIANT_FALSE);
}

TEST(SinkIdentity, InterfacesReferencesAndTypeInformation)
{
    ScriptedPresenter presenter;
    // Puts the presenter in place for this scope, so that message boxes are recorded instead of
    // shown.
    ScopedPresenter scoped(presenter);
    SError error;
    BrowserSink browserSink;
    DocumentSink documentSink;
    struct Case {
        IDispatch* sink;
        IID iid;
        bool answered;
    } cases[] = {
        {&browserSink, DIID_DWebBrowserEvents2, true}, {&browserSink, IID_IDispatch, true},
        {&browserSink, IID_IUnknown, true},            {&browserSink, DIID_HTMLDocumentEvents2, false},
        {&documentSink, DIID_HTMLDocumentEvents2, true}, {&documentSink, IID_IUnknown, true},
        {&documentSink, DIID_DWebBrowserEvents2, false}, {&documentSink, IID_IOleObject, false},
    };
    for (const Case& c : cases) {
        // A pointer that is not null at the start shows that a refused query really sets it to
        // null.
        void* out = reinterpret_cast<void*>(1);
        HRESULT hr = c.sink->QueryInterface(c.iid, &out);
        EXPECT_EQ(hr, c.answered ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(out, c.answered ? static_cast<void*>(c.sink) : nullptr);
        // A successful query adds a reference that has to be given back. The count of 1 from the
        // AddRef after the loop relies on this balance.
        if (c.answered)
            c.sink->Release();
    }
    EXPECT_EQ(browserSink.AddRef(), 1u);
    EXPECT_EQ(browserSink.Release(), 0u);
    EXPECT_EQ(browserSink.Release(), 0u) << "the count never wraps and the object is never freed";

    UINT count = 7;
    EXPECT_EQ(browserSink.GetTypeInfoCount(&count), E_NOTIMPL);
    EXPECT_EQ(browserSink.GetTypeInfo(0, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(documentSink.GetIDsOfNames(IID_NULL, nullptr, 0, 0, nullptr), E_NOTIMPL);
    auto boxes = presenter.calls();
    // Exactly three boxes: the unsupported methods report themselves by name, while the refused
    // interface queries above stay silent.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "GetTypeInfoCount");
    EXPECT_EQ(boxes[1].text, "GetTypeInfo");
    EXPECT_EQ(boxes[2].text, "GetIDsOfNames");
    EXPECT_EQ(boxes[0].caption, "Fehler !");
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_ICONERROR));
}

} // namespace
