// SHtmlElementCollection: A list of elements: a tag query, the document's list of all elements, children.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLElementCollectionImpl, SHtmlHolder<IHTMLElementCollection>, IHTMLElementCollection, SHTML_METHODS_ElementCollection)

class SHtmlElementCollection : public SHTMLElementCollectionImpl {
    SHTML_WRAPPER_MEMBERS(SHtmlElementCollection, SHTMLElementCollectionImpl, IHTMLElementCollection)

    // The element at a position (clamped into the list); the caller owns the reference.
    // Null when nothing was found or the wrapper is empty.
    IDispatch* itemAt(int index);
};
