/*
 * Judges one fuse or lock byte against the controller's database entry and gives names and values
 * the form shown to the user. The warning lookup takes one of two paths: a lock is compared under
 * a mask with its unlocked value, while any other byte is first turned into a place number, then
 * tested against the FuseWarning entries of that place. Nothing is kept between calls; the
 * database comes from the shared AvrMcuXml instance.
 */
#include "ConfigWarnings.h"

#include "AvrMcuXml.h"
#include "ElfConfigBytes.h"
#include "SXmlTag.h"

#include <cstdlib>

namespace {

// A number of the database ("0x0C", "12"); false for anything else.
bool numberOf(SString text, uint32_t& value)
{
    text.trim();
    if (text.isEmpty())
        return false;
    char* end = nullptr;
    // Base 0 lets the prefix decide: "0x0C" and "12" both give 12, "010" gives 8. The value is
    // written even when trailing text makes the result false.
    value = uint32_t(std::strtoul(text.c_str(), &end, 0));
    return end && *end == '\0';
}

// The byte's value as one number, its lowest byte first.
uint32_t wideValue(const FuseSet::Byte& byte)
{
    if (byte.wide.empty())
        return byte.value;
    uint32_t number = 0;
    // Runs from the last byte down, so wide = {0x5C, 0xC5} gives 0xC55C.
    for (size_t i = byte.wide.size(); i-- > 0;)
        number = (number << 8) | byte.wide[i];
    return number;
}

} // namespace

SStringList ConfigWarnings::of(const SString& mcu, const FuseSet::Byte& byte)
{
    SStringList out;
    SXmlTag* part = AvrMcuXml::instance().findPartByName(mcu);
    if (!part->isValid())
        return out;
    if (byte.name == "lock") {
        SXmlTag* lock = part->getChild("LOCKBIT");
        if (!lock->isValid())
            lock = part->getChild("LOCKKEY");
        uint32_t unlocked = 0;
        // As the fuse editor judges it: only the bits that lock count (all of a key).
        uint32_t mask = 0xFFFFFFFF;
        // Set again because a failed parse may have left a partial number in mask.
        if (!numberOf(lock->getChild("LOCKWARNMASK")->getText(), mask))
            mask = 0xFFFFFFFF;
        SString warning = lock->getChild("LOCKWARNING")->getText();
        // With mask 0x03 and unlocked 0xFF, 0xFC warns (0 against 3) and 0x3F does not.
        if (!warning.isEmpty() && numberOf(lock->getChild("UNLOCKED")->getText(), unlocked) &&
            (wideValue(byte) & mask) != (unlocked & mask))
            out.add(warning);
        return out;
    }
    // The FuseWarning entries name the byte by its place: in the FUSE list of a UPDI, TPI or
    // PDI part, as low (0), high (1) or extended (2) byte of a classic one.
    int index = -1;
    // The callback returns false even on a match, so the place travels through index alone.
    const bool named = ElfConfigBytes::forEachNamedByte(mcu, [&](const ElfConfigBytes::NamedByte& entry) {
        if (entry.key.compare(byte.name, true) == 0)
            index = entry.place;
        return false;
    });
    if (!named && (byte.name == "lfuse" || byte.name == "fuse"))
        index = 0;
    else if (!named && byte.name == "hfuse")
        index = 1;
    else if (!named && byte.name == "efuse")
        index = 2;
    if (index < 0)
        return out;
    SXmlTag* isp = part->getChild("PROGRAMMING")->getChild("ISPInterface");
    for (SXmlTag* child = isp->getFirstChild(); child->isValid(); child = child->getNext()) {
        if (!(child->getName() == "FuseWarning"))
            continue;
        const SString text = child->getText();
        const int first = text.findChar(',');
        const int second = first < 0 ? -1 : text.findChar(',', first + 1);
        const int third = second < 0 ? -1 : text.findChar(',', second + 1);
        uint32_t at = 0, mask = 0, value = 0;
        // Only the first three commas split the entry; the warning text may hold more.
        if (third < 0 || !numberOf(text.left(first), at) || !numberOf(text.mid(first + 1, second - first - 1), mask) ||
            !numberOf(text.mid(second + 1, third - second - 1), value))
            continue;
        // A zero mask with value 0 would match every byte. With mask 0x20 and value 0, 0xDF warns
        // and 0xFF does not.
        if (int(at) == index && mask != 0 && (byte.value & mask) == value)
            out.add(text.mid(third + 1));
    }
    return out;
}

SString ConfigWarnings::shownName(const SString& mcu, const SString& name)
{
    if (name == "lock")
        return "Lockbits";
    // A name that matches no entry comes back as given.
    SString shown = name;
    ElfConfigBytes::forEachNamedByte(mcu, [&](const ElfConfigBytes::NamedByte& byte) {
        if (byte.key.compare(name, true) != 0)
            return false;
        shown = byte.shown;
        return true;
    });
    return shown;
}

SString ConfigWarnings::valueText(const FuseSet::Byte& byte)
{
    SString text;
    text.format("0x%02X", byte.value);
    // Starts at 1 because byte.value already stands for the lowest byte.
    for (size_t i = 1; i < byte.wide.size(); ++i)
        text.appendFormat(",0x%02X", byte.wide[i]);
    return text;
}
