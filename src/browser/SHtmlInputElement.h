// SHtmlInputElement: An INPUT field: type, value, name, checked state.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLInputElementImpl, SHtmlHolder<IHTMLInputElement>, IHTMLInputElement, SHTML_METHODS_InputElement)

class SHtmlInputElement : public SHTMLInputElementImpl {
    SHTML_WRAPPER_MEMBERS(SHtmlInputElement, SHTMLInputElementImpl, IHTMLInputElement)
};
