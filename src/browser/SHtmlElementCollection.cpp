/*
 * Defines the collection calls from their method list and adds itemAt, which fetches an element by
 * number. It first asks for the length, moves the number into the list and then calls item with
 * it.
 */
#include "SHtmlElementCollection.h"

// Has to be in force while the list below is expanded; it is removed right after, so the name is
// free for another use.
#define SHTML_CLASS SHTMLElementCollectionImpl
SHTML_APPLY(SHTML_METHODS_ElementCollection, SHTML_DEFINE_ALL)
#undef SHTML_CLASS
SHTML_NAMES(SHTMLElementCollectionImpl)

SHTML_NAMES(SHtmlElementCollection)

IDispatch* SHtmlElementCollection::itemAt(int index)
{
    // A failed length query counts as an empty list, whatever the call may have left in the
    // variable.
    long length = 0;
    if (!get_length(&length))
        length = 0;
    // Too large a number becomes the last position: with 3 elements, 7 turns into 2.
    if (index >= length)
        index = static_cast<int>(length) - 1;
    // Has to come after the upper limit, because an empty list gives -1 there: with length 0,
    // index 5 becomes -1 and then 0. Negative input such as -4 ends at 0 as well.
    if (index < 0)
        index = 0;
    SVariant position(index);
    // Second argument of item. The first one already selects the element by number, so this one is
    // just filled with 0.
    SVariant zero(0);
    IDispatch* result = nullptr;
    // Also runs for an empty list, with position 0; the result then stays null unless item stores
    // something.
    if (pInterface)
        item(position, zero, &result);
    return result;
}
