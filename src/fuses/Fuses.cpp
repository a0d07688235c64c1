// The fuse model: building it from the controller database, its values and its maps.
#include "Fuses.h"

#include "AvrMcuXml.h"
#include "SDebug.h"
#include "SXmlData.h"
#include "SXmlTag.h"

namespace {

SMem oneByte(int value)
{
    SMem block(1u);
    block.setAt(0, uint8_t(value));
    return block;
}

} // namespace

bool parseFuseText(const SString& text, int& value)
{
    SString number = text;
    number.trim();
    if (!number.startsWith("0x"))
        number = SString("0x") + number;
    // "0x" + "" would convert to 0, which programs every bit.
    if (!number.isNumber('h')) {
        value = 0xFF;
        return false;
    }
    value = number.toInt();
    return true;
}

bool Fuses::init(SXmlTag* part)
{
    bytes.removeAll();
    calibrations.removeAll();
    namedBytes = false;
    if (!part || !part->isValid()) {
        SDebug::instance().printf("Fuses::init(..): fertig, ok=%d", 1);
        return true;
    }

    // A controller programmed over UPDI, TPI or PDI: its configuration bytes by their
    // data-sheet names, each with avrdude's memory name as its key, then the lock.
    if (part->getChild("ADMIN")->getChild("INTERFACE")->isValid()) {
        namedBytes = true;
        AvrMcuXml::forEachFuseEntry(part, [&](const AvrMcuXml::FuseEntry& entry) {
            int index = bytes.addNew();
            if (index < 0)
                return false;
            FuseByte& byte = bytes.getItem(index);
            byte.name = entry.name;
            byte.key = entry.key;
            byte.init(entry.element);
            keepReservedBits(byte, part->getChild("FUSEDEFAULT")->getChild(byte.name)->getText());
            // A count of blocks uses all its bits: none is unused.
            if (byte.isBlockCount())
                byte.configsMask = 0xFF;
            return false;
        });
        SXmlTag* lock = part->getChild("LOCKBIT");
        if (lock->isValid()) {
            int index = bytes.addNew();
            if (index >= 0) {
                FuseByte& byte = bytes.getItem(index);
                byte.name = "Lockbits";
                byte.key = "lock";
                byte.init(lock);
                byte.unlocked = lock->getChild("UNLOCKED")->getText();
                byte.unlocked.trim();
                byte.lockWarning = lock->getChild("LOCKWARNING")->getText();
                int warnMask = 0xFF;
                if (parseFuseText(lock->getChild("LOCKWARNMASK")->getText(), warnMask))
                    byte.lockWarnMask = uint8_t(warnMask);
            }
        }
        // The AVR Dx/Ex lock: a key of several bytes, unlocked at one value only.
        SXmlTag* key = part->getChild("LOCKKEY");
        if (!lock->isValid() && key->isValid()) {
            int index = bytes.addNew();
            if (index >= 0) {
                FuseByte& byte = bytes.getItem(index);
                byte.name = "Lockbits";
                byte.key = "lock";
                byte.initKey(key);
            }
        }
        SXmlTag* isp = part->getChild("PROGRAMMING")->getChild("ISPInterface");
        for (SXmlTag* child = isp->getFirstChild(); child->isValid(); child = child->getNext())
            if (child->getName() == "FuseWarning")
                bytes.addWarning(child->getText());
        addBytesWithoutMemory(part);
        return true;
    }

    struct ByteSource {
        SXmlTag* element;
        const char* name;
        const char* key;
    } sources[] = {
        {part->getChild("FUSE")->getChild("LOW"), "Low Fuse", AvrMcuXml::fuseEntryCount(part) == 1 ? "fuse" : "lfuse"},
        {part->getChild("FUSE")->getChild("HIGH"), "High Fuse", "hfuse"},
        {part->getChild("FUSE")->getChild("EXTENDED"), "Extended Fuse", "efuse"},
        {part->getChild("LOCKBIT"), "Lockbits", "lock"},
    };
    for (const ByteSource& source : sources) {
        if (!source.element->isValid())
            continue;
        int index = bytes.addNew();
        if (index < 0)
            continue;
        FuseByte& byte = bytes.getItem(index);
        byte.name = source.name;
        byte.key = source.key;
        byte.init(source.element);
        // The lock warns of every value with LB1 or LB2 programmed (the bits LOCKWARNMASK names).
        if (byte.key == "lock") {
            byte.unlocked = source.element->getChild("UNLOCKED")->getText();
            byte.unlocked.trim();
            byte.lockWarning = source.element->getChild("LOCKWARNING")->getText();
            int warnMask = 0xFF;
            if (parseFuseText(source.element->getChild("LOCKWARNMASK")->getText(), warnMask))
                byte.lockWarnMask = uint8_t(warnMask);
        }
    }

    SXmlTag* programming = part->getChild("PROGRAMMING");
    if (programming->isValid()) {
        SXmlTag* isp = programming->getChild("ISPInterface");
        for (SXmlTag* child = isp->getFirstChild(); child->isValid(); child = child->getNext()) {
            SString name = child->getName();
            if (name == "FuseWarning")
                bytes.addWarning(child->getText());
            else if (name.find("Mask") >= 0)
                bytes.setIspMasks(name, child->getText());
        }
        SXmlTag* oscCal = programming->getChild("OscCal");
        if (oscCal->getChildCount("OCEntry") > 0) {
            for (SXmlTag* child = oscCal->getFirstChild(); child->isValid(); child = child->getNext()) {
                if (child->getName() == "!--")
                    continue;
                SString text = child->getText();
                int comma = text.findChar(',');
                int index = calibrations.addNew();
                if (index >= 0)
                    calibrations.getItem(index).name = comma < 0 ? text : text.mid(comma + 1);
            }
        }
    }
    SDebug::instance().printf("Fuses::init(..): fertig, ok=%d", 1);
    return true;
}

void Fuses::keepReservedBits(FuseByte& byte, const SString& factoryText)
{
    int factory = 0xFF;
    parseFuseText(factoryText, factory);
    byte.reservedMask = byte.unnamedBits();
    byte.reservedBits = uint8_t(factory);
}

void Fuses::addBytesWithoutMemory(SXmlTag* part)
{
    // Bytes this avrdude has no memory for, each put before the first listed byte at a higher
    // offset: shown with the factory value, never read or written.
    SXmlTag* fuse = part->getChild("FUSE");
    SString text = fuse->getChild("NOMEMORY")->getText();
    text.trim();
    SStringList names;
    if (text.getLength() > 2)
        names.split(text.mid(1, text.getLength() - 2), ":", true);
    for (int i = 0; i < names.getCount(); ++i) {
        SXmlTag* element = fuse->getChild(names.getAt(i));
        if (!element->isValid())
            continue;
        const int offset = element->getChild("OFFSET")->getText().toInt();
        int at = 0;
        while (at < bytes.getCount() && bytes.getItem(at).key != "lock") {
            SXmlTag* listed = fuse->getChild(bytes.getItem(at).name);
            if (!bytes.getItem(at).noMemory && listed->getChild("OFFSET")->getText().toInt() > offset)
                break;
            ++at;
        }
        if (bytes.insertAt(at) < 0)
            continue;
        FuseByte& byte = bytes.getItem(at);
        byte.name = names.getAt(i);
        byte.noMemory = true;
        byte.readMask = 0;
        byte.progMask = 0;
        byte.init(element);
        int factory = 0xFF;
        parseFuseText(part->getChild("FUSEDEFAULT")->getChild(byte.name)->getText(), factory);
        byte.value = uint8_t(factory);
    }
}

bool Fuses::init(SXmlData* document)
{
    if (!document)
        return true;
    bytes.removeAll();
    calibrations.removeAll();
    if (!document->hasRoot()) {
        SDebug::instance().print("Fuses::init() - Fehler: xml-Daten inkorrekt");
        errorText = "~~fuseNoXmlRoot~~XML-Rootobjekt nicht gefunden~~The XML root element was not found";
        return false;
    }
    return init(document->getRoot());
}

void Fuses::setOrgValue(const SString& key, const SString& text, const SString& checkedText)
{
    const int at = bytes.findKey(key);
    if (at >= 0 && bytes.getItem(at).isKey()) {
        // a text that is no whole key (a lock byte's "C5") leaves the chip unlocked
        FuseByte& byte = bytes.getItem(at);
        if (!byte.setKeyText(text))
            byte.setKeyText(byte.unlocked);
        byte.checked = checkedText;
        return;
    }
    int value = 0xFF;
    parseFuseText(text, value);
    bytes.setOrgData(key, value, checkedText);
}

void Fuses::setValue(const SString& key, const SString& text)
{
    const int at = bytes.findKey(key);
    if (at >= 0 && bytes.getItem(at).isKey()) {
        bytes.getItem(at).setKeyText(text);
        return;
    }
    int value = 0xFF;
    parseFuseText(text, value);
    int index = bytes.findKey(key);
    if (index >= 0)
        bytes.getItem(index).value = bytes.getItem(index).withReserved(uint8_t(value));
}

SString Fuses::setBlocks(const SString& name, const SString& count)
{
    const int at = bytes.findName(name);
    SString digits = count;
    digits.trim();
    if (at < 0 || !bytes.getItem(at).isBlockCount() || digits.isEmpty() || digits.getLength() > 3 ||
        !digits.isNumber('d') || digits.charAt(0) == '-' || digits.charAt(0) == '+' || digits.toInt() > 255)
        return SString();
    FuseByte& byte = bytes.getItem(at);
    byte.value = byte.withReserved(uint8_t(digits.toInt()));
    return byte.getTableHtml();
}

SString Fuses::getByteName(const SString& key)
{
    int index = bytes.findKey(key);
    return index < 0 ? SString() : bytes.getItem(index).name;
}

SString Fuses::applyConfig(const SString& name, int index, bool toggle)
{
    int at = bytes.findName(name);
    if (at < 0)
        return SString();
    FuseByte& byte = bytes.getItem(at);
    if (!byte.applyConfig(index, toggle))
        return SString();
    return byte.getTableHtml();
}

SString Fuses::applyConfig(const SString& name, const SString& index, bool toggle)
{
    SString digits = index;
    digits.trim();
    if (digits.getLength() > 9 || !digits.isNumber('d') || digits.charAt(0) == '-' || digits.charAt(0) == '+')
        return SString();
    return applyConfig(name, digits.toInt(), toggle);
}

bool Fuses::getJobMap(SMapStringToMem& map)
{
    for (int i = 0; i < bytes.getCount(); ++i)
        if (!bytes.getItem(i).noMemory)
            map.set(bytes.getItem(i).key, SMem(uint32_t(bytes.getItem(i).size)));
    if (calibrations.getCount() > 0)
        map.set("calibration", SMem(uint32_t(calibrations.getCount())));
    return true;
}

bool Fuses::setFuses(SMapStringToMem& map)
{
    SString key;
    SMem block;
    for (int i = 0; i < map.getCount(); ++i) {
        if (!map.getAt(i, key, block))
            continue;
        SDebug::instance().print(SString("Fuses::setFuses(..) name=") + key);
        if (key == "calibration") {
            for (int j = 0; j < calibrations.getCount(); ++j) {
                CalibrationByte& entry = calibrations.getItem(j);
                entry.orgValue = block.getAt(j);
                entry.value = entry.orgValue;
            }
        } else if (bytes.findKey(key) >= 0 && bytes.getItem(bytes.findKey(key)).isKey()) {
            FuseByte& byte = bytes.getItem(bytes.findKey(key));
            byte.setKeyBlock(block);
            byte.checked = SString();
        } else {
            bytes.setOrgData(key, block.getAt(0), SString(), true);
        }
    }
    return true;
}

bool Fuses::getValueMap(SMapStringToMem& map)
{
    for (int i = 0; i < bytes.getCount(); ++i) {
        const FuseByte& byte = bytes.getItem(i);
        if (byte.noMemory)
            continue;
        int used = byte.configsMask | byte.readMask | byte.progMask;
        map.set(byte.key, byte.isKey() ? byte.keyBlock() : oneByte((byte.value | ~used) & 0xFF));
    }
    return true;
}

bool Fuses::getRawValueMap(SMapStringToMem& map)
{
    for (int i = 0; i < bytes.getCount(); ++i) {
        const FuseByte& byte = bytes.getItem(i);
        if (byte.noMemory)
            continue;
        map.set(byte.key, byte.isKey() ? byte.keyBlock() : oneByte(byte.value));
    }
    return true;
}
