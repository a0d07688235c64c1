// SHtmlDocument2: The document shown by a browser control.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"
#include "SHtmlElementCollection.h"

SHTML_LAYER(SHTMLDocument2Impl, SHtmlHolder<IHTMLDocument2>, IHTMLDocument2, SHTML_METHODS_Document2_1)
SHTML_LAYER(SHTMLDocument2Impl2, SHTMLDocument2Impl, IHTMLDocument2, SHTML_METHODS_Document2_2)

class SHtmlDocument2 : public SHTMLDocument2Impl2 {
    SHTML_WRAPPER_MEMBERS(SHtmlDocument2, SHTMLDocument2Impl2, IHTMLDocument2)

    using SHTMLDocument2Impl::write;
    using SHTMLDocument2Impl::writeln;

    // The element of that id or name at a position (0 the first); the caller owns the
    // reference. Null when there is none.
    IDispatch* getElementById(const SString& id, int index = 0);
    // The text as the only element of the document's write / writeln; true on S_OK.
    bool write(const SString& text);
    bool writeln(const SString& text);
    // The document's elements of a tag; empty when none were found.
    SHtmlElementCollection getElementsByTagName(const SString& tag);
    // The document's window / current event; the caller owns the reference; null when none.
    IHTMLWindow2* getParentWindow();
    IHTMLEventObj* getEvent();

private:
    bool writeText(const SString& text, bool newLine);
};
