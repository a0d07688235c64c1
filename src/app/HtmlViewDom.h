#pragma once
// Small helpers of the page controller for walking the page's elements.
#include "SHtmlElementCollection.h"
#include "SString.h"

// Calls f with each element of the collection (the reference is released after the call).
// The length is asked once: each item is fetched by its position alone, as a question of
// the length walks the whole page (the headless host) or is a call into the page (WebKit).
template <class F>
void forEachElement(SHtmlElementCollection& collection, F f)
{
    long count = 0;
    collection.get_length(&count);
    for (long i = 0; i < count; ++i) {
        SVariant position(static_cast<int>(i));
        SVariant zero(0);
        IDispatch* raw = nullptr;
        if (!collection.item(position, zero, &raw) || !raw)
            continue;
        f(raw);
        raw->Release();
    }
}
