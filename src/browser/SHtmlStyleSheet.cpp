/*
 * Generates the style sheet wrapper's method bodies and names from the table.
 */
#include "SHtmlStyleSheet.h"

#define SHTML_CLASS SHTMLStyleSheetImpl
SHTML_APPLY(SHTML_METHODS_StyleSheet, SHTML_DEFINE_ALL)
#undef SHTML_CLASS
SHTML_NAMES(SHTMLStyleSheetImpl)

SHTML_NAMES(SHtmlStyleSheet)
