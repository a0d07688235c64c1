// Conversion between the Windows-1252 code page (what SString holds) and Unicode.
//
// The five bytes cp1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control characters of the same value (U+0081 ...), and back, so every byte string
// survives a round trip through UTF-8 or UTF-16 as the same characters: each byte comes
// back as itself, except 0x81, which comes back as its escape ("\x81{81}", U+0081 like the
// bare byte), so that text from outside never starts an escape. A character cp1252 cannot hold is an
// error that names the character; invalid UTF-8 or UTF-16 is an error as well.
//
// Names from the system (file names, the current folder, arguments) are the user's bytes,
// not text: fromOs never fails and keeps them in a reversible form. A character cp1252
// lacks becomes kEscape '{' + its code point in hex + '}', a byte that is not valid UTF-8
// becomes kEscape '<' + two hex digits + '>'; U+0081, the character of kEscape itself, is
// written in the first form. toOs gives back exactly the bytes fromOs was given; toUtf8
// and toUtf16 show an escaped character as itself and an escaped byte as U+FFFD.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cp1252 {

// Unicode code point of one cp1252 byte (never fails).
char32_t toUnicode(unsigned char byte);

// cp1252 byte of a code point, or -1 when cp1252 has no such character.
int fromUnicode(char32_t codePoint);

// The byte that starts an escaped character or byte (undefined in cp1252).
constexpr char kEscape = '\x81';

// System bytes (UTF-8, or not) -> cp1252 with escapes, and back, byte for byte.
std::string fromOs(std::string_view bytes);
std::string toOs(std::string_view cp1252Text);
// The same for UTF-16 text (the browser's): characters cp1252 lacks are escaped; a lone
// surrogate becomes the escaped U+FFFD.
std::string fromUtf16Os(std::u16string_view utf16Text);

// cp1252 -> UTF-8 / UTF-16: always succeed (escapes shown as described above).
std::string toUtf8(std::string_view cp1252Text);
std::u16string toUtf16(std::string_view cp1252Text);

// UTF-8 / UTF-16 -> cp1252. On failure returns false, leaves out unchanged and, when
// error is given, describes the problem ("U+4E2D at byte 3 has no cp1252 form" ...).
// U+0081, the character of kEscape, comes out in its escaped form, so that text from
// outside never holds an escape it did not mean.
bool fromUtf8(std::string_view utf8Text, std::string& out, std::string* error = nullptr);
bool fromUtf16(std::u16string_view utf16Text, std::string& out, std::string* error = nullptr);

// The characters cp1252 text stands for, in order: an escape as the character it names,
// an escaped byte as U+FFFD, every other byte as its character (as toUtf8 shows them).
void forEachCharacter(std::string_view cp1252Text, const std::function<void(char32_t)>& emit);
// One character in the program's own form: its cp1252 byte, or an escape (U+0081 too).
std::string fromCharacter(char32_t codePoint);

// Lossy forms for places that have no way to report an error (texts coming back from
// the browser): every character without a cp1252 form, and every invalid sequence,
// becomes the replacement byte.
std::string fromUtf8Lossy(std::string_view utf8Text, char replacement = '?');
std::string fromUtf16Lossy(std::u16string_view utf16Text, char replacement = '?');

// True when the bytes are valid UTF-8.
bool isUtf8(std::string_view bytes);

// UTF-8 <-> UTF-16 helpers (no cp1252 involved). Invalid input gives false.
bool utf8ToUtf16(std::string_view utf8Text, std::u16string& out);
std::string utf16ToUtf8(std::u16string_view utf16Text);

} // namespace cp1252
