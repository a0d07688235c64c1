// SHtmlOptionElement: One entry of a drop-down list.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLOptionElementImpl, SHtmlHolder<IHTMLOptionElement>, IHTMLOptionElement, SHTML_METHODS_OptionElement)

class SHtmlOptionElement : public SHTMLOptionElementImpl {
    SHTML_WRAPPER_MEMBERS(SHtmlOptionElement, SHTMLOptionElementImpl, IHTMLOptionElement)
};
