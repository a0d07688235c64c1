/*
 * Turns the two document method lists into definitions for the two layers of the wrapper and adds
 * the hand-written calls of SHtmlDocument2. The lookups by id and by tag both start at get_all and
 * search the collection it delivers. Both text calls end in writeText, which packs the string into
 * an array and invokes the document by method name. The event is reached through the parent
 * window. Failures of the inner calls mostly show only as a null pointer or an empty collection,
 * so callers have to test what they get back.
 */
#include "SHtmlDocument2.h"

// Names the class for the expansion that follows. It has to be undefined before the second block,
// because a macro may not be redefined with different text.
#define SHTML_CLASS SHTMLDocument2Impl
// The first list belongs to SHTMLDocument2Impl and the second to SHTMLDocument2Impl2, the same
// pairing as in the SHTML_LAYER lines of the header. Change both places together, or declarations
// and definitions no longer match.
SHTML_APPLY(SHTML_METHODS_Document2_1, SHTML_DEFINE_ALL)
#undef SHTML_CLASS
SHTML_NAMES(SHTMLDocument2Impl)

#define SHTML_CLASS SHTMLDocument2Impl2
SHTML_APPLY(SHTML_METHODS_Document2_2, SHTML_DEFINE_ALL)
#undef SHTML_CLASS
SHTML_NAMES(SHTMLDocument2Impl2)

SHTML_NAMES(SHtmlDocument2)

#include "SDebug.h"
#include "SHtmlWindow2.h"

IDispatch* SHtmlDocument2::getElementById(const SString& id, int index)
{
    SHtmlElementCollection all;
    // A failed get_all is only logged, with a message that the document has no content; the method
    // goes on, and the isValid test below decides whether the search runs.
    if (!get_all(all.getInterfaceAddress2()))
        SDebug::instance().print("SHtmlDocument2::getElementById(..) Dokument hat keinen Inhalt.");
    // Stays null when there is no collection or item stores nothing. The return value of item is
    // not examined, so null is the only sign of a failed search.
    IDispatch* result = nullptr;
    if (all.isValid()) {
        SVariant name(id);
        // Chooses among several elements that share the id or name: with index 1 the second match
        // is asked for.
        SVariant position(index);
        all.item(name, position, &result);
    }
    return result;
}

// The flag passed on selects only the method name; the array with the text is built the same way
// for both calls.
bool SHtmlDocument2::write(const SString& text)
{
    return writeText(text, false);
}

// The text is passed on unchanged; the line break comes from the document's own writeln, not from
// this class.
bool SHtmlDocument2::writeln(const SString& text)
{
    return writeText(text, true);
}

// The text as the one element of a VARIANT array; the call's result is not kept.
bool SHtmlDocument2::writeText(const SString& text, bool newLine)
{
    // One element of type VARIANT with lower bound 0, the array form that write and writeln of the
    // document take. The result is null when the allocation fails.
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    // Preset to a failure, so that a missing array or an empty wrapper returns false without any
    // call.
    HRESULT hr = E_FAIL;
    if (array && pInterface) {
        // The conversion to wide text works on a local copy; the caller's string is only read.
        SString copy;
        copy.append(text.c_str(), text.getLength());
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        // The VARIANT owns this BSTR from here on; VariantClear below frees it.
        value.bstrVal = SysAllocString(copy.toWide());
        LONG first = 0;
        // Copies the VARIANT together with its string into the array, so the array and the local
        // value each own a BSTR and the local one can be cleared straight away.
        SafeArrayPutElement(array, &first, &value);
        VariantClear(&value);
        htmlkind::Frame f;
        // The array travels as the single ArrIn argument, the kind that the method table gives for
        // write and writeln.
        htmlkind::ArrIn::in(f, array);
        hr = htmlkind::invoke(pInterface, newLine ? "writeln" : "write", f);
    }
    // Only after the call, which still needs the array. Destroying it also frees the string copy
    // inside; the test covers a failed allocation.
    if (array)
        SafeArrayDestroy(array);
    // Only S_OK counts as success; another success code such as S_FALSE is reported as false.
    return hr == S_OK;
}

// Asks the collection of all elements for those of the tag, then exchanges the plain IDispatch it
// gets for the collection interface that the returned wrapper holds.
SHtmlElementCollection SHtmlDocument2::getElementsByTagName(const SString& tag)
{
    SHtmlElementCollection result;
    SHtmlElementCollection all;
    // Both the call and the resulting pointer have to be good; otherwise the empty result is
    // returned, without the log message that getElementById prints.
    if (get_all(all.getInterfaceAddress2()) && all.isValid()) {
        // The return value of tags is not examined, so this pointer must start as null for the
        // test below to mean anything.
        IDispatch* found = nullptr;
        all.tags(SVariant(tag), &found);
        if (found) {
            void* typed = nullptr;
            // A successful QueryInterface adds a reference of its own. The pointer is then written
            // straight into the wrapper with no further AddRef, so that reference passes to the
            // result and must not be released here.
            if (found->QueryInterface(IID_IHTMLElementCollection, &typed) == S_OK && typed)
                *result.getInterfaceAddress() =
                    static_cast<IHTMLElementCollection*>(DomObject::from(static_cast<IDispatch*>(typed)));
            else
                result.queryFrom(nullptr);
            // Gives back the reference that came from tags. It is separate from the one
            // QueryInterface added, and is released whether or not the conversion succeeded.
            found->Release();
        }
    }
    return result;
}

IHTMLWindow2* SHtmlDocument2::getParentWindow()
{
    // Stays null when get_parentWindow stores nothing; its return value is dropped, so null is all
    // the caller sees of a failure.
    IHTMLWindow2* window = nullptr;
    get_parentWindow(&window);
    return window;
}

// Goes from the document to its window and from there to the event, since the event is a property
// of the window and not of the document.
IHTMLEventObj* SHtmlDocument2::getEvent()
{
    IHTMLWindow2* raw = getParentWindow();
    // Must be built before the Release below: it takes its own reference while the one from
    // getParentWindow still keeps the window alive.
    SHtmlWindow2 window(raw);
    if (raw)
        raw->Release();   // the wrapper holds its own reference
    // Returned as it is when get_event delivers nothing, so null means that there is no current
    // event or that the window could not be asked.
    IHTMLEventObj* event = nullptr;
    window.get_event(&event);
    return event;
}
