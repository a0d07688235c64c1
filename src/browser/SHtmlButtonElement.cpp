#include "SHtmlButtonElement.h"

#define SHTML_CLASS SHTMLButtonElementImpl
SHTML_APPLY(SHTML_METHODS_ButtonElement, SHTML_DEFINE_ALL)
#undef SHTML_CLASS
SHTML_NAMES(SHTMLButtonElementImpl)

SHTML_NAMES(SHtmlButtonElement)
