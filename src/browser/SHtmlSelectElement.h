// SHtmlSelectElement: A SELECT list: value, options.
#pragma once

#include "SHtmlMethods.h"
#include "SHtmlWrapper.h"
#include "SHtmlElement.h"

SHTML_LAYER(SHTMLSelectElementImpl, SHtmlHolder<IHTMLSelectElement>, IHTMLSelectElement, SHTML_METHODS_SelectElement)

class SHtmlSelectElement : public SHTMLSelectElementImpl {
    SHTML_WRAPPER_MEMBERS(SHtmlSelectElement, SHTMLSelectElementImpl, IHTMLSelectElement)

    // Adds a new OPTION before position index; the returned wrapper is empty when no
    // option could be made.
    SHtmlElement addOption(const SString& text, const SString& value, int index, short defaultSelected, short selected);
};
