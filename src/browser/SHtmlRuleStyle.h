// SHtmlRuleStyle: The declaration block of a style-sheet rule.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

// The methods are split over two chained layers; both call through the one IHTMLRuleStyle pointer
// that SHtmlHolder keeps at the bottom.
SHTML_LAYER(SHTMLRuleStyleImpl, SHtmlHolder<IHTMLRuleStyle>, IHTMLRuleStyle, SHTML_METHODS_RuleStyle_1)
SHTML_LAYER(SHTMLRuleStyleImpl2, SHTMLRuleStyleImpl, IHTMLRuleStyle, SHTML_METHODS_RuleStyle_2)

class SHtmlRuleStyle : public SHTMLRuleStyleImpl2 {
    SHTML_WRAPPER_MEMBERS(SHtmlRuleStyle, SHTMLRuleStyleImpl2, IHTMLRuleStyle)
};
