// SHtmlElement: One element of the page: id, content, class, style, attributes, click.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLElementImpl, SHtmlHolder<IHTMLElement>, IHTMLElement, SHTML_METHODS_Element)

class SHtmlElement : public SHTMLElementImpl {
    SHTML_WRAPPER_MEMBERS(SHtmlElement, SHTMLElementImpl, IHTMLElement)
};
