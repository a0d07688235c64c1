// SHtmlStyle: The inline style of an element.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLStyleImpl, SHtmlHolder<IHTMLStyle>, IHTMLStyle, SHTML_METHODS_Style_1)
SHTML_LAYER(SHTMLStyleImpl2, SHTMLStyleImpl, IHTMLStyle, SHTML_METHODS_Style_2)

class SHtmlStyle : public SHTMLStyleImpl2 {
    SHTML_WRAPPER_MEMBERS(SHtmlStyle, SHTMLStyleImpl2, IHTMLStyle)
};
