#include "FuseSet.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// "0x" and one or two hexadecimal digits, or a decimal number up to 255.
bool parseByteValue(const SString& text, uint8_t& value)
{
    const bool hex = text.startsWith("0x", true);
    const char* digits = text.c_str() + (hex ? 2 : 0);
    const size_t count = std::strlen(digits);
    if (count < 1 || count > (hex ? 2u : 3u))
        return false;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(digits[i]);
        if (!(hex ? std::isxdigit(c) : std::isdigit(c)))
            return false;
    }
    const long number = std::strtol(digits, nullptr, hex ? 16 : 10);
    if (number > 255)
        return false;
    value = static_cast<uint8_t>(number);
    return true;
}

} // namespace

bool FuseSet::parse(const SString& text, FuseSet& fuses, SString& error)
{
    fuses.bytes.clear();
    SString rest(text);
    while (!rest.isEmpty()) {
        SString value = rest.splitOff(";");
        const SString entry = value;
        const SString name = value.splitOff("=");
        if (name.isEmpty() && value.isEmpty())
            continue;
        // A value of several bytes ("0x5C,0xC5,0xC5,0x5C", the lock key of an AVR Dx/Ex) is
        // taken whole, byte by byte; one that is no byte makes the whole text no fuse set.
        std::vector<uint8_t> wide;
        bool valid = !name.isEmpty() && entry.find("=") >= 0;
        SString bytes(value);
        while (valid && !bytes.isEmpty()) {
            uint8_t byte = 0;
            valid = parseByteValue(bytes.splitOff(","), byte);
            wide.push_back(byte);
        }
        if (!valid || wide.empty() || value.endsWith(",")) {
            fuses.bytes.clear();
            error.format("~~errorFuseValue~~Fehler: ung\xFCltiger Wert f\xFCr %1$s: '%2$s'~~Error: invalid value for "
                         "%1$s: '%2$s'",
                         name.c_str(), value.c_str());
            return false;
        }
        fuses.add(name, wide);
    }
    return true;
}

bool FuseSet::parseFileValue(const SString& text, uint8_t& value)
{
    const int skip = text.startsWith("0x", true) ? 2 : 0;
    if (text.getLength() != skip + 2)
        return false;
    for (int i = skip; i < text.getLength(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text.getAt(i))))
            return false;
    value = static_cast<uint8_t>(std::strtoul(text.c_str() + skip, nullptr, 16));
    return true;
}

bool FuseSet::isByteName(const SString& name)
{
    if (name.isEmpty())
        return false;
    for (int i = 0; i < name.getLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name.getAt(i));
        if (c >= 0x80 || !(std::isalnum(c) || c == '_'))
            return false;
    }
    return true;
}

SString FuseSet::text() const
{
    SString text;
    for (const Byte& byte : bytes) {
        if (!text.isEmpty())
            text += ";";
        SString entry;
        entry.format("%s=0x%02X", byte.name.c_str(), byte.value);
        for (size_t i = 1; i < byte.wide.size(); ++i)
            entry.appendFormat(",0x%02X", byte.wide[i]);
        text += entry;
    }
    return text;
}

SString FuseSet::fieldText(const Byte& byte)
{
    SString text;
    if (byte.wide.empty()) {
        text.format("%02X", byte.value);
        return text;
    }
    for (size_t i = byte.wide.size(); i-- > 0;)
        text.appendFormat("%02X", byte.wide[i]);
    return text;
}

SString FuseSet::fieldValue(const SString& typed, int size)
{
    SString digits = typed;
    digits.trim();
    if (digits.startsWith("0x") || digits.startsWith("0X"))
        digits = digits.mid(2);
    if (digits.getLength() != 2 * size || !(SString("0x") + digits).isNumber('h'))
        return SString("0x") + digits;
    SString value;
    for (int i = size - 1; i >= 0; --i) {
        if (!value.isEmpty())
            value += ",";
        value += "0x";
        value += digits.mid(2 * i, 2);
    }
    value.toUpper();
    value.replace("0X", "0x");
    return value;
}
