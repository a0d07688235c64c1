// Language files (key=text lines) and the look-ups that use them.
#include "FuzzSupport.h"
#include "SLanguage.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SLanguage language;
    language.language = "en";
    SString text = fuzz::text(data, size);
    language.load(text);
    language.active = 1;
    static const char* const literals[] = {
        "~~Fehler~~Fehler~~Error", "~~burn~~Brennen~~Burn", "~~x~~%d von %s~~%d of %s", "plain", "~~", "~~a~~",
    };
    int length = 0;
    for (const char* literal : literals) {
        length = static_cast<int>(std::strlen(literal));
        language.translate(literal, &length);
        length = static_cast<int>(std::strlen(literal));
        language.translateFormat(literal, &length);
    }
    // The input itself as a literal, zero-terminated.
    std::string literal(reinterpret_cast<const char*>(data), size);
    length = static_cast<int>(std::strlen(literal.c_str()));
    language.translate(literal.c_str(), &length);
    return 0;
}
