/*
 * Generates the rule wrapper's method bodies and names from the table.
 */
#include "SHtmlStyleSheetRule.h"

#define SHTML_CLASS SHTMLStyleSheetRuleImpl
SHTML_APPLY(SHTML_METHODS_StyleSheetRule, SHTML_DEFINE_ALL)
#undef SHTML_CLASS
SHTML_NAMES(SHTMLStyleSheetRuleImpl)

SHTML_NAMES(SHtmlStyleSheetRule)
