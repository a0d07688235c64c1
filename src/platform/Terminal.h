// Text for the terminal. The program's texts are UTF-8; a terminal shows the character set
// of the user's locale (LC_CTYPE), which may be another one (de_DE: ISO-8859-1). Files are
// not terminal text: they stay UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// The UTF-8 text in the locale's character set: unchanged when that is UTF-8 or when the
// locale names none (the C locale); otherwise converted, a character the set lacks
// written in its nearest form ("EUR" for the euro sign) or as '?'.
std::string terminalText(std::string_view utf8);

// Writes terminalText(utf8) to the stream and flushes it.
void writeTerminal(std::FILE* stream, std::string_view utf8);

} // namespace platform
