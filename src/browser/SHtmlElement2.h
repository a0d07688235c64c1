// SHtmlElement2: The second interface of every element: descendants by tag name, focus, scrolling.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLElement2Impl, SHtmlHolder<IHTMLElement2>, IHTMLElement2, SHTML_METHODS_Element2_1)
SHTML_LAYER(SHTMLElement2Impl2, SHTMLElement2Impl, IHTMLElement2, SHTML_METHODS_Element2_2)

class SHtmlElement2 : public SHTMLElement2Impl2 {
    SHTML_WRAPPER_MEMBERS(SHtmlElement2, SHTMLElement2Impl2, IHTMLElement2)
};
