#include "SArrayList.h"

#include "SError.h"
#include "WinTypes.h"

#include <cstdio>

namespace SArrayListSupport {

SString rangeText(Op op, const char* className, int index, int highest)
{
    const char* name = "insertAt";
    if (op == Op::GetAt)
        name = "getAt";
    else if (op == Op::RemoveAt)
        name = "removeAt";
    // cp1252 text: "au\xDF" is "auß", "m\xF6glich" is "möglich".
    SString text;
    text.format("Fehler in der Liste: %s.%s(..)\r\n"
                "Es wurde ein Element au\xDF" "erhalb des Bereiches angefordert.\r\n"
                "Angefordert wurde: %d\r\n"
                "m\xF6glich ist: 0...%d",
                className, name, index, highest);
    return text;
}

void reportRange(Op op, const char* className, int index, int highest, bool toProtocol)
{
    SString text = rangeText(op, className, index, highest);
    if (toProtocol)
        SError::instance().log(text, 0);
    else
        SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
}

void checkAlloc(const void* p, const char* what, const char* className)
{
    if (p)
        return;
    std::fprintf(stderr, "%s: Assertion failed: %s\n", className, what);
    std::abort();
}

} // namespace SArrayListSupport
