/*
 * Generates the OPTION wrapper's method bodies and class names from the table.
 */
#include "SHtmlOptionElement.h"

#define SHTML_CLASS SHTMLOptionElementImpl
SHTML_APPLY(SHTML_METHODS_OptionElement, SHTML_DEFINE_ALL)
#undef SHTML_CLASS
SHTML_NAMES(SHTMLOptionElementImpl)

SHTML_NAMES(SHtmlOptionElement)
