#include "Cp1252.h"

#include <cstdio>

namespace cp1252 {

namespace {

// 0x80..0x9F; the undefined bytes map to the C1 control of the same value.
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (cp >> 10));
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

// Decodes one UTF-8 sequence at pos; returns false on an invalid one (pos then points at it).
bool nextUtf8(std::string_view s, size_t& pos, char32_t& cp)
{
    unsigned char b = static_cast<unsigned char>(s[pos]);
    int extra;
    char32_t min;
    if (b < 0x80) {
        cp = b;
        pos++;
        return true;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1;
        cp = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        cp = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    if (pos + extra >= s.size())
        return false;
    for (int i = 1; i <= extra; i++) {
        unsigned char c = static_cast<unsigned char>(s[pos + i]);
        if ((c & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    pos += extra + 1;
    return true;
}

// Decodes one UTF-16 character at pos; false on a lone surrogate.
bool nextUtf16(std::u16string_view s, size_t& pos, char32_t& cp)
{
    char16_t u = s[pos];
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (pos + 1 >= s.size())
            return false;
        char16_t l = s[pos + 1];
        if (l < 0xDC00 || l > 0xDFFF)
            return false;
        cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (l - 0xDC00);
        pos += 2;
        return true;
    }
    if (u >= 0xDC00 && u <= 0xDFFF)
        return false;
    cp = u;
    pos++;
    return true;
}

std::string describe(char32_t cp, size_t pos, const char* unit)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "U+%04X at %s %zu has no cp1252 form", static_cast<unsigned>(cp), unit, pos);
    return buf;
}

std::string describeInvalid(const char* what, size_t pos, const char* unit)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "invalid %s at %s %zu", what, unit, pos);
    return buf;
}

} // namespace

char32_t toUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return kHigh[byte - 0x80];
    return byte;
}

int fromUnicode(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    for (int i = 0; i < 32; i++)
        if (kHigh[i] == cp)
            return 0x80 + i;
    return -1;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// An escape at pos (text[pos] == kEscape): its length, and the code point (isByte false)
// or the raw byte (isByte true) it stands for; 0 when what follows is no escape.
size_t readEscape(std::string_view text, size_t pos, char32_t& value, bool& isByte)
{
    if (pos + 1 >= text.size())
        return 0;
    char open = text[pos + 1];
    char close = open == '{' ? '}' : (open == '<' ? '>' : 0);
    if (!close)
        return 0;
    size_t maxDigits = open == '{' ? 6 : 2;
    size_t at = pos + 2;
    char32_t v = 0;
    size_t digits = 0;
    while (at < text.size() && digits < maxDigits && hexValue(text[at]) >= 0) {
        v = v * 16 + char32_t(hexValue(text[at]));
        ++at;
        ++digits;
    }
    if (at >= text.size() || text[at] != close || digits == 0 || (open == '<' && digits != 2))
        return 0;
    if (open == '{' && (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)))
        return 0;
    value = v;
    isByte = open == '<';
    return at + 1 - pos;
}

// Walks cp1252 text, handing each character (or escaped byte) to emit.
template <typename Emit>
void decodeEscaped(std::string_view text, Emit emit)
{
    for (size_t pos = 0; pos < text.size();) {
        if (text[pos] == kEscape) {
            char32_t value;
            bool isByte;
            size_t length = readEscape(text, pos, value, isByte);
            if (length) {
                emit(value, isByte);
                pos += length;
                continue;
            }
        }
        emit(toUnicode(static_cast<unsigned char>(text[pos])), false);
        ++pos;
    }
}

void appendEscape(std::string& out, char32_t value, bool isByte)
{
    char buf[16];
    if (isByte)
        std::snprintf(buf, sizeof buf, "%c<%02X>", kEscape, static_cast<unsigned>(value));
    else
        std::snprintf(buf, sizeof buf, "%c{%X}", kEscape, static_cast<unsigned>(value));
    out += buf;
}

void appendOsChar(std::string& out, char32_t cp)
{
    int b = cp == 0x81 ? -1 : fromUnicode(cp);
    if (b < 0)
        appendEscape(out, cp, false);
    else
        out += static_cast<char>(b);
}

} // namespace

std::string toUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    decodeEscaped(text, [&](char32_t v, bool isByte) { appendUtf8(out, isByte ? 0xFFFD : v); });
    return out;
}

std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    decodeEscaped(text, [&](char32_t v, bool isByte) { appendUtf16(out, isByte ? 0xFFFD : v); });
    return out;
}

void forEachCharacter(std::string_view text, const std::function<void(char32_t)>& emit)
{
    decodeEscaped(text, [&](char32_t v, bool isByte) { emit(isByte ? 0xFFFD : v); });
}

std::string fromCharacter(char32_t cp)
{
    std::string out;
    appendOsChar(out, cp);
    return out;
}

std::string toOs(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    decodeEscaped(text, [&](char32_t v, bool isByte) {
        if (isByte)
            out += static_cast<char>(v);
        else
            appendUtf8(out, v);
    });
    return out;
}

namespace {

// cp1252 bytes of UTF-8 or UTF-16 text: strict stops at the first character that is not
// valid or has no cp1252 form, with the reason; otherwise it becomes the replacement.
template <typename View, typename Next>
bool toCp1252(View text, Next next, const char* what, const char* unit, std::string& result, std::string* error,
              const char* replacement)
{
    result.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t at = pos;
        char32_t cp;
        if (!next(text, pos, cp)) {
            if (!replacement) {
                if (error)
                    *error = describeInvalid(what, at, unit);
                return false;
            }
            result += *replacement;
            pos++;
            continue;
        }
        if (cp == 0x81) {
            result += "\x81{81}";
            continue;
        }
        int b = fromUnicode(cp);
        if (b < 0 && !replacement) {
            if (error)
                *error = describe(cp, at, unit);
            return false;
        }
        result += b < 0 ? *replacement : static_cast<char>(b);
    }
    return true;
}

} // namespace

bool fromUtf8(std::string_view text, std::string& out, std::string* error)
{
    std::string result;
    if (!toCp1252(text, nextUtf8, "UTF-8", "byte", result, error, nullptr))
        return false;
    out = std::move(result);
    return true;
}

bool fromUtf16(std::u16string_view text, std::string& out, std::string* error)
{
    std::string result;
    if (!toCp1252(text, nextUtf16, "UTF-16", "character", result, error, nullptr))
        return false;
    out = std::move(result);
    return true;
}

std::string fromUtf8Lossy(std::string_view text, char replacement)
{
    std::string result;
    toCp1252(text, nextUtf8, "UTF-8", "byte", result, nullptr, &replacement);
    return result;
}

std::string fromUtf16Lossy(std::u16string_view text, char replacement)
{
    std::string result;
    toCp1252(text, nextUtf16, "UTF-16", "character", result, nullptr, &replacement);
    return result;
}

std::string fromOs(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t cp;
        size_t at = pos;
        if (!nextUtf8(bytes, pos, cp)) {
            appendEscape(out, static_cast<unsigned char>(bytes[at]), true);
            pos = at + 1;
            continue;
        }
        appendOsChar(out, cp);
    }
    return out;
}

std::string fromUtf16Os(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        if (!nextUtf16(text, pos, cp)) {
            cp = 0xFFFD;
            pos++;
        }
        appendOsChar(out, cp);
    }
    return out;
}

bool isUtf8(std::string_view bytes)
{
    size_t pos = 0;
    char32_t cp;
    while (pos < bytes.size())
        if (!nextUtf8(bytes, pos, cp))
            return false;
    return true;
}

bool utf8ToUtf16(std::string_view text, std::u16string& out)
{
    std::u16string result;
    result.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        if (!nextUtf8(text, pos, cp))
            return false;
        appendUtf16(result, cp);
    }
    out = std::move(result);
    return true;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string result;
    result.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        if (!nextUtf16(text, pos, cp)) {
            cp = 0xFFFD;   // a lone surrogate has no UTF-8 form
            pos++;
        }
        appendUtf8(result, cp);
    }
    return result;
}

} // namespace cp1252
