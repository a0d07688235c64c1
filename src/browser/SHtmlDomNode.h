// SHtmlDomNode: The node view of the document tree.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLDOMNodeImpl, SHtmlHolder<IHTMLDOMNode>, IHTMLDOMNode, SHTML_METHODS_DOMNode)

class SHtmlDomNode : public SHTMLDOMNodeImpl {
    SHTML_WRAPPER_MEMBERS(SHtmlDomNode, SHTMLDOMNodeImpl, IHTMLDOMNode)
};
