#include "PageText.h"

#include "Cp1252.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace pagetext {

namespace {

std::string_view viewOf(const SString& text)
{
    return std::string_view(text.getBuffer(), static_cast<size_t>(text.getLength()));
}

SString fromBytes(const std::string& bytes)
{
    SString out;
    out.append(bytes.data(), static_cast<int>(bytes.size()));
    return out;
}

// The cp1252 byte a character is written as, or -1 when it must be written as a reference:
// cp1252 lacks it, or it is U+0081 (which would start an escape).
int plainByte(char32_t cp)
{
    if (cp == 0 || cp == 0x81)
        return -1;
    return cp1252::fromUnicode(cp);
}

void appendHex(std::string& out, const char* format, unsigned value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

// The named entities the program's own markup uses, with their characters.
const struct {
    const char* name;
    char32_t cp;
} kNamed[] = {
    {"nbsp", 0xA0},  {"lt", '<'},     {"gt", '>'},     {"amp", '&'},     {"quot", '"'},    {"apos", '\''},
    {"auml", 0xE4},  {"ouml", 0xF6},  {"uuml", 0xFC},  {"Auml", 0xC4},   {"Ouml", 0xD6},   {"Uuml", 0xDC},
    {"szlig", 0xDF}, {"hellip", 0x2026}, {"middot", 0xB7}, {"times", 0xD7}, {"euro", 0x20AC},
};

// The character of the entity or reference that begins at text[at] ("&...;"), and its
// length; 0 when none begins there.
size_t readEntity(std::string_view text, size_t at, char32_t& cp)
{
    size_t end = text.find(';', at);
    if (end == std::string_view::npos || end - at > 10 || end == at + 1)
        return 0;
    const std::string name(text.substr(at + 1, end - at - 1));
    if (name[0] == '#') {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const std::string digits = name.substr(hex ? 2 : 1);
        if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                                  std::string::npos)
            return 0;
        const unsigned long value = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return 0;
        cp = static_cast<char32_t>(value);
        return end + 1 - at;
    }
    for (const auto& entry : kNamed) {
        if (name == entry.name) {
            cp = entry.cp;
            return end + 1 - at;
        }
    }
    return 0;
}

} // namespace

SString html(const SString& text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.getLength()) + 16);
    cp1252::forEachCharacter(viewOf(text), [&out](char32_t cp) {
        switch (cp) {
        case '<': out += "&lt;"; return;
        case '>': out += "&gt;"; return;
        case '&': out += "&amp;"; return;
        case '"': out += "&quot;"; return;
        case '\'': out += "&#39;"; return;
        default: break;
        }
        const int byte = plainByte(cp);
        if (byte >= 0)
            out += static_cast<char>(byte);
        else
            appendHex(out, "&#x%X;", static_cast<unsigned>(cp == 0 ? 0xFFFD : cp));
    });
    return fromBytes(out);
}

SString script(const SString& text)
{
    std::string out = "'";
    out.reserve(static_cast<size_t>(text.getLength()) + 16);
    cp1252::forEachCharacter(viewOf(text), [&out](char32_t cp) {
        switch (cp) {
        case '\\': out += "\\\\"; return;
        case '\'': out += "\\'"; return;
        case '"': out += "\\\""; return;
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case '<': out += "\\x3C"; return;   // no "</script>" inside a script
        default: break;
        }
        const int byte = plainByte(cp);
        if (cp < 0x20 || cp == 0x7F) {
            appendHex(out, "\\x%02X", static_cast<unsigned>(cp));
        } else if (byte >= 0 && !(byte >= 0x80 && byte <= 0x9F && cp == static_cast<char32_t>(byte))) {
            out += static_cast<char>(byte);
        } else if (cp <= 0xFFFF) {
            appendHex(out, "\\u%04X", static_cast<unsigned>(cp));
        } else {
            const char32_t rest = cp - 0x10000;
            appendHex(out, "\\u%04X", static_cast<unsigned>(0xD800 | (rest >> 10)));
            appendHex(out, "\\u%04X", static_cast<unsigned>(0xDC00 | (rest & 0x3FF)));
        }
    });
    out += "'";
    return fromBytes(out);
}

SString plain(const SString& markup)
{
    const std::string_view text = viewOf(markup);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '<') {
            const size_t close = text.find('>', i);
            if (close == std::string_view::npos)
                break;
            i = close + 1;
            continue;
        }
        char32_t cp = 0;
        const size_t length = c == '&' ? readEntity(text, i, cp) : 0;
        if (length) {
            out += cp1252::fromCharacter(cp == 0xA0 ? ' ' : cp);
            i += length;
            continue;
        }
        out += c;
        ++i;
    }
    return fromBytes(out);
}

} // namespace pagetext
