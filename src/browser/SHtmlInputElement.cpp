/*
 * Expands the IHTMLInputElement method list into the definitions of SHTMLInputElementImpl and adds
 * the name entries for that layer and for SHtmlInputElement; it holds no hand-written calls.
 */
#include "SHtmlInputElement.h"

#define SHTML_CLASS SHTMLInputElementImpl
// Must be the same list that the header's SHTML_LAYER line uses for this class, so that each
// declared method gets its definition.
SHTML_APPLY(SHTML_METHODS_InputElement, SHTML_DEFINE_ALL)
#undef SHTML_CLASS
SHTML_NAMES(SHTMLInputElementImpl)

SHTML_NAMES(SHtmlInputElement)
