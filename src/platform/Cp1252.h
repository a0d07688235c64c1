// Conversion between the Windows-1252 code page (what SString holds) and Unicode.
//
// The five bytes cp1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control characters of the same value (U+0081 ...), and back, so every byte string
// survives a round trip through UTF-8 or UTF-16. A character cp1252 cannot hold is an
// error that names the character; invalid UTF-8 or UTF-16 is an error as well.
#pragma once

#include <string>
#include <string_view>

namespace cp1252 {

// Unicode code point of one cp1252 byte (never fails).
char32_t toUnicode(unsigned char byte);

// cp1252 byte of a code point, or -1 when cp1252 has no such character.
int fromUnicode(char32_t codePoint);

// cp1252 -> UTF-8 / UTF-16: always succeed.
std::string toUtf8(std::string_view cp1252Text);
std::u16string toUtf16(std::string_view cp1252Text);

// UTF-8 / UTF-16 -> cp1252. On failure returns false, leaves out unchanged and, when
// error is given, describes the problem ("U+4E2D at byte 3 has no cp1252 form" ...).
bool fromUtf8(std::string_view utf8Text, std::string& out, std::string* error = nullptr);
bool fromUtf16(std::u16string_view utf16Text, std::string& out, std::string* error = nullptr);

// Lossy forms for places that have no way to report an error (texts coming back from
// the browser): every character without a cp1252 form, and every invalid sequence,
// becomes the replacement byte.
std::string fromUtf8Lossy(std::string_view utf8Text, char replacement = '?');
std::string fromUtf16Lossy(std::u16string_view utf16Text, char replacement = '?');

// UTF-8 <-> UTF-16 helpers (no cp1252 involved). Invalid input gives false.
bool utf8ToUtf16(std::string_view utf8Text, std::u16string& out);
std::string utf16ToUtf8(std::u16string_view utf16Text);

} // namespace cp1252
