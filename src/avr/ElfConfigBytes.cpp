/*
 * Maps the bytes of an ELF fuse section to the configuration bytes of a part, and answers
 * questions on their names, offsets and lock size from the part database. The lookups by name or
 * offset go through forEachNamedByte(), whose callback returns false to go on and true to stop.
 * Nothing is cached here, so each call searches the database again.
 */
#include "ElfConfigBytes.h"

#include "AvrMcuXml.h"
#include "SStringList.h"
#include "SXmlTag.h"

#include <map>

namespace {

// The walk itself, over a part known to have its bytes by name: the entries of its FUSE
// list that have a key and an offset.
bool walkNamedBytes(const SString& mcu, const std::function<bool(const ElfConfigBytes::NamedByte& byte)>& each)
{
    SXmlTag* part = AvrMcuXml::instance().findPartByName(mcu);
    if (!part->isValid())
        return false;
    AvrMcuXml::forEachFuseEntry(part, [&](const AvrMcuXml::FuseEntry& entry) {
        // An entry without a key or an offset is passed over, and false lets the walk go on to the
        // next.
        if (entry.key.isEmpty() || entry.offset.isEmpty())
            return false;
        return each(ElfConfigBytes::NamedByte{entry.key, entry.name, entry.offset.toInt(), entry.place});
    });
    // True means the part was found, even if no entry qualified or the callback stopped early.
    return true;
}

} // namespace

bool ElfConfigBytes::forEachNamedByte(const SString& mcu, const std::function<bool(const NamedByte& byte)>& each)
{
    return isNamed(mcu) && walkNamedBytes(mcu, each);
}

bool ElfConfigBytes::forEachNamedByte(const PartFamily& part, const std::function<bool(const NamedByte& byte)>& each)
{
    return part.named && walkNamedBytes(part.mcu, each);
}

std::vector<ElfConfigBytes::NamedField> ElfConfigBytes::fieldsOf(const PartFamily& part)
{
    std::vector<NamedField> fields;
    forEachNamedByte(part, [&fields](const NamedByte& byte) {
        fields.push_back({byte.key, byte.shown, 1});
        return false;
    });
    if (part.lockIsKey())
        fields.push_back({"lock", "Lock", part.lockSize});
    return fields;
}

bool ElfConfigBytes::isNamed(const SString& mcu)
{
    return PartFamily::isNamedInterface(AvrMcuXml::instance().getInterface(mcu));
}

int ElfConfigBytes::fromFuseSection(const SMem& fuse, const SString& mcu, FuseSet& out)
{
    // The part's byte list is read once; the section's bytes beyond its last offset (a
    // section of any size) are passed over without a look.
    std::map<int, SString> names;
    forEachNamedByte(mcu, [&](const NamedByte& byte) {
        if (byte.offset >= 0)
            names.emplace(byte.offset, byte.key);
        return false;
    });
    int taken = 0;
    for (const auto& [offset, name] : names) {
        // Offsets rise, so the first one past the section ends the loop. With named offsets 0, 1,
        // 2, 4, 5 and 6, a section of 6 bytes yields five bytes: 3 has no name and 6 lies outside.
        if (offset >= fuse.getSize())
            break;
        out.add(name, fuse.getAt(offset));
        ++taken;
    }
    return taken;
}

SString ElfConfigBytes::nameAt(const SString& mcu, int offset)
{
    SString name;
    forEachNamedByte(mcu, [&](const NamedByte& byte) {
        if (byte.offset != offset)
            return false;
        name = byte.key;
        return true;
    });
    return name;
}

int ElfConfigBytes::offsetOf(const PartFamily& part, const SString& name)
{
    int offset = -1;
    forEachNamedByte(part, [&](const NamedByte& byte) {
        if (byte.key.compare(name, true) != 0)
            return false;
        offset = byte.offset;
        return true;
    });
    return offset;
}

int ElfConfigBytes::lockSize(const SString& mcu)
{
    // The chain counts on both lookups returning a tag object even when nothing matches; isValid()
    // tells the difference. Without a LOCKKEY, or with a SIZE below 2, the lock is one byte, so
    // the result is at least 1.
    SXmlTag* key = AvrMcuXml::instance().findPartByName(mcu)->getChild("LOCKKEY");
    const int size = key->isValid() ? key->getChild("SIZE")->getText().toInt() : 1;
    return size > 1 ? size : 1;
}
