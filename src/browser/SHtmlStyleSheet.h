// SHtmlStyleSheet: One style sheet: title, rules.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLStyleSheetImpl, SHtmlHolder<IHTMLStyleSheet>, IHTMLStyleSheet, SHTML_METHODS_StyleSheet)

class SHtmlStyleSheet : public SHTMLStyleSheetImpl {
    // Construction from an IUnknown asks for IHTMLStyleSheet; an object that lacks it leaves the
    // wrapper empty.
    SHTML_WRAPPER_MEMBERS(SHtmlStyleSheet, SHTMLStyleSheetImpl, IHTMLStyleSheet)
};
