// SHtmlWindow2: The window of a shown page: script calls, focus.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLWindow2Impl, SHtmlHolder<IHTMLWindow2>, IHTMLWindow2, SHTML_METHODS_Window2)

class SHtmlWindow2 : public SHTMLWindow2Impl {
    SHTML_WRAPPER_MEMBERS(SHtmlWindow2, SHTMLWindow2Impl, IHTMLWindow2)
};
