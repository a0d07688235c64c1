#include "ElfConfigBytes.h"

#include "AvrMcuXml.h"
#include "SStringList.h"
#include "SXmlTag.h"

#include <map>

bool ElfConfigBytes::forEachNamedByte(const SString& mcu, const std::function<bool(const NamedByte& byte)>& each)
{
    if (!ElfConfigBytes::isNamed(mcu))
        return false;
    SStringList entries;
    SXmlTag* fuse = ElfConfigBytes::fuseEntries(mcu, entries);
    if (!fuse)
        return false;
    for (int i = 0; i < entries.getCount(); ++i) {
        SXmlTag* byte = fuse->getChild(entries.getAt(i));
        SString key = byte->getChild("KEY")->getText();
        SString offset = byte->getChild("OFFSET")->getText();
        key.trim();
        offset.trim();
        if (key.isEmpty() || offset.isEmpty())
            continue;
        if (each(NamedByte{key, entries.getAt(i), offset.toInt(), i}))
            break;
    }
    return true;
}

bool ElfConfigBytes::isNamed(const SString& mcu)
{
    const SString interface = AvrMcuXml::instance().getInterface(mcu);
    return interface == "UPDI" || interface == "TPI" || interface == "PDI";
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

int ElfConfigBytes::offsetOf(const SString& mcu, const SString& name)
{
    int offset = -1;
    forEachNamedByte(mcu, [&](const NamedByte& byte) {
        if (byte.key.compare(name, true) != 0)
            return false;
        offset = byte.offset;
        return true;
    });
    return offset;
}

SXmlTag* ElfConfigBytes::fuseEntries(const SString& mcu, SStringList& entries)
{
    entries.removeAll();
    SXmlTag* part = AvrMcuXml::instance().findPartByName(mcu);
    if (!part->isValid())
        return nullptr;
    SXmlTag* fuse = part->getChild("FUSE");
    SString list = fuse->getChild("LIST")->getText();
    list.trim();
    if (list.startsWith("["))
        list = list.mid(1);
    if (list.endsWith("]"))
        list = list.left(list.getLength() - 1);
    if (!list.isEmpty())
        entries.split(list, ":", true);
    return fuse;
}

bool ElfConfigBytes::isNamedByteOf(const SString& mcu, const SString& name)
{
    if (name == "lock")
        return isNamed(mcu) && lockSize(mcu) > 1;
    bool found = false;
    forEachNamedByte(mcu, [&](const NamedByte& byte) { return found = byte.key == name; });
    return found;
}

int ElfConfigBytes::lockSize(const SString& mcu)
{
    SXmlTag* key = AvrMcuXml::instance().findPartByName(mcu)->getChild("LOCKKEY");
    const int size = key->isValid() ? key->getChild("SIZE")->getText().toInt() : 1;
    return size > 1 ? size : 1;
}
