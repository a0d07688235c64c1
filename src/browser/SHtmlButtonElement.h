// SHtmlButtonElement: A BUTTON element.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

// Declares the wrapper layer for IHTMLButtonElement from the SHTML_METHODS_ButtonElement list, on
// top of a holder for the interface pointer; the class below it adds the wrapper members and no
// calls of its own.
SHTML_LAYER(SHTMLButtonElementImpl, SHtmlHolder<IHTMLButtonElement>, IHTMLButtonElement, SHTML_METHODS_ButtonElement)

class SHtmlButtonElement : public SHTMLButtonElementImpl {
    SHTML_WRAPPER_MEMBERS(SHtmlButtonElement, SHTMLButtonElementImpl, IHTMLButtonElement)
};
