#include "PartFamily.h"

#include "AvrMcuXml.h"
#include "ElfConfigBytes.h"

PartFamily PartFamily::of(const SString& mcu)
{
    PartFamily family;
    family.mcu = mcu;
    family.interface = AvrMcuXml::instance().getInterface(mcu);
    family.named = isNamedInterface(family.interface);
    family.lockSize = ElfConfigBytes::lockSize(mcu);
    return family;
}

bool PartFamily::hasNamedByte(const SString& name) const
{
    for (const ElfConfigBytes::NamedField& field : ElfConfigBytes::fieldsOf(*this))
        if (field.key == name)
            return true;
    return false;
}
