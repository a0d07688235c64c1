// SHtmlEventObj: The object that describes a page event.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"

SHTML_LAYER(SHTMLEventObjImpl, SHtmlHolder<IHTMLEventObj>, IHTMLEventObj, SHTML_METHODS_EventObj)

class SHtmlEventObj : public SHTMLEventObjImpl {
    SHTML_WRAPPER_MEMBERS(SHtmlEventObj, SHTMLEventObjImpl, IHTMLEventObj)
};
