// SHtmlStyleSheetRule: One rule: selector and declaration block.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLStyleSheetRuleImpl, SHtmlHolder<IHTMLStyleSheetRule>, IHTMLStyleSheetRule, SHTML_METHODS_StyleSheetRule)

class SHtmlStyleSheetRule : public SHTMLStyleSheetRuleImpl {
    // After queryFrom, test isValid: an object without IHTMLStyleSheetRule leaves the wrapper
    // empty, and its methods then answer false.
    SHTML_WRAPPER_MEMBERS(SHtmlStyleSheetRule, SHTMLStyleSheetRuleImpl, IHTMLStyleSheetRule)
};
