// SHtmlStyleSheetRulesCollection: The rules of a style sheet.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLStyleSheetRulesCollectionImpl, SHtmlHolder<IHTMLStyleSheetRulesCollection>, IHTMLStyleSheetRulesCollection, SHTML_METHODS_StyleSheetRulesCollection)

class SHtmlStyleSheetRulesCollection : public SHTMLStyleSheetRulesCollectionImpl {
    // getInterface lends the held pointer without adding a reference, so a caller who keeps it
    // longer than the wrapper must call AddRef.
    SHTML_WRAPPER_MEMBERS(SHtmlStyleSheetRulesCollection, SHTMLStyleSheetRulesCollectionImpl, IHTMLStyleSheetRulesCollection)
};
