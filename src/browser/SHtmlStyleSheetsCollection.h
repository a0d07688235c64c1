// SHtmlStyleSheetsCollection: The document's list of style sheets.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLStyleSheetsCollectionImpl, SHtmlHolder<IHTMLStyleSheetsCollection>, IHTMLStyleSheetsCollection, SHTML_METHODS_StyleSheetsCollection)

class SHtmlStyleSheetsCollection : public SHTMLStyleSheetsCollectionImpl {
    // Both the constructor and queryFrom take a reference of their own; the caller still has to
    // release the pointer it passed in.
    SHTML_WRAPPER_MEMBERS(SHtmlStyleSheetsCollection, SHTMLStyleSheetsCollectionImpl, IHTMLStyleSheetsCollection)
};
