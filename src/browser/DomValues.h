// The values both page hosts hand across the DOM seam (HtmlDom.h), and the event object
// they share.
#pragma once

#include "SString.h"
#include "Variant.h"

#include <cstring>
#include <iterator>
#include <string>

namespace domvalue {

// The row of a table (an array of rows with a member name) for a published name; null
// when no row has it.
template <class Rows>
auto findRow(const Rows& rows, const char* name) -> decltype(&*std::begin(rows))
{
    for (const auto& row : rows)
        if (std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

// Text from the page (UTF-8) as the program's cp1252 text (raw: no translation of "~~"
// texts).
SString programText(const std::string& utf8);

// Out-values. Each answers S_OK, so that a handler can return what it put.
HRESULT putText(VARIANT* out, const std::string& utf8);
HRESULT putBool(VARIANT* out, bool value);
HRESULT putLong(VARIANT* out, long value);

} // namespace domvalue

// An event object the program makes (a context menu) and hands to its handlers, without
// its source element, which each host keeps in its own form.
struct DomEvent {
    DomEvent();
    ~DomEvent();
    DomEvent(const DomEvent&) = delete;
    DomEvent& operator=(const DomEvent&) = delete;

    // Reads a property other than srcElement; E_NOTIMPL for one the event does not have.
    HRESULT get(const char* property, VARIANT* out) const;

    std::string type;
    VARIANT returnValue;
    bool cancelBubble = false;
    long keyCode = 0;
};
