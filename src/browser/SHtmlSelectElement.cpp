/*
 * Generates the SELECT wrapper from the method table and adds one composed operation, which
 * creates an OPTION through the list's own document, inserts it and then fills it in. Each step
 * works on a wrapper that owns its reference, so the early returns leave nothing held.
 */
#include "SHtmlSelectElement.h"

#define SHTML_CLASS SHTMLSelectElementImpl
SHTML_APPLY(SHTML_METHODS_SelectElement, SHTML_DEFINE_ALL)
#undef SHTML_CLASS
SHTML_NAMES(SHTMLSelectElementImpl)

SHTML_NAMES(SHtmlSelectElement)

#include "SDebug.h"
#include "SHtmlDocument2.h"
#include "SHtmlOptionElement.h"

SHtmlElement SHtmlSelectElement::addOption(const SString& text, const SString& value, int index, short defaultSelected,
                                           short selected)
{
    SHtmlElement result;
    SHtmlElement element(pInterface);
    IDispatch* document = nullptr;
    element.get_document(&document);
    if (!document) {
        SDebug::instance().print("get_document gescheitert");
        return result;
    }
    SHtmlDocument2 doc;
    void* found = nullptr;
    HRESULT hr = document->QueryInterface(IID_IHTMLDocument2, &found);
    // The query added a reference of its own, so this one is given back before the result is
    // tested.
    document->Release();
    if (hr != S_OK || !found) {
        SDebug::instance().print("QueryInterface2 gescheitert");
        return result;
    }
    *doc.getInterfaceAddress() = static_cast<IHTMLDocument2*>(DomObject::from(static_cast<IDispatch*>(found)));

    doc.createElement("OPTION", result.getInterfaceAddress2());
    add(result.getInterface(), SVariant(index));

    // A second wrapper on the same element, with its own reference, gives access to the option's
    // properties.
    SHtmlOptionElement option(result.getInterface());
    option.put_text(text);
    option.put_value(value);
    option.put_selected(selected);
    option.put_defaultSelected(defaultSelected);
    return result;
}
