// The fuse model's bytes, settings, warnings and byte list, read from the controller
// database.
#include "FuseByte.h"
#include "Fuses.h"

#include "SDebug.h"
#include "SRegExp.h"
#include "SXmlTag.h"

namespace {

SString childText(SXmlTag* element, const char* name)
{
    return element->getChild(name)->getText();
}

} // namespace

// ---- FuseConfig ---------------------------------------------------------------------------

SString FuseConfig::cleanText(const SString& text)
{
    // Each bracketed part on its own, so the words between two of them stay.
    SRegExp brackets(SString("/\\[[^\\]]*\\]\\s?;?/"));
    SString result = brackets.replace(text, SString());
    result.trim();
    SRegExp trailing(SString("/;$/"));
    return trailing.replace(result, SString());
}

bool FuseConfig::init(SXmlTag* element)
{
    if (!element || !element->isValid())
        return false;
    mask = uint8_t(childText(element, "MASK").toInt());
    value = uint8_t(childText(element, "VALUE").toInt());
    text = cleanText(childText(element, "TEXT"));
    return true;
}

// ---- FuseWarning --------------------------------------------------------------------------

FuseWarning::FuseWarning(const SString& warning)
{
    init(warning);
}

bool FuseWarning::init(const SString& warning)
{
    int first = warning.findChar(',');
    int second = first < 0 ? -1 : warning.findChar(',', first + 1);
    int third = second < 0 ? -1 : warning.findChar(',', second + 1);
    if (first < 0 || second < 0)
        return false;
    SString maskText = warning.mid(first + 1, second - first - 1);
    SString valueText = third < 0 ? warning.mid(second + 1) : warning.mid(second + 1, third - second - 1);
    maskText.trim();
    valueText.trim();
    mask = uint8_t(maskText.toInt());
    value = uint8_t(valueText.toInt());
    text = third < 0 ? SString() : warning.mid(third + 1);
    return true;
}

// ---- FuseByte -----------------------------------------------------------------------------

bool FuseByte::init(SXmlTag* element)
{
    if (!element || !element->isValid()) {
        SDebug::instance().print("FuseByte::init(..) Fehler: ein FuseBit existiert nicht");
        return false;
    }
    initConfigs(element);
    SString prefix = "FUSE";
    SString countName = "NMB_FUSE_BITS";
    if (element->getName() == "LOCKBIT") {
        prefix = "LOCKBIT";
        countName = "NMB_LOCK_BITS";
    }
    int n = element->getChild(countName)->getText().toInt();
    for (int i = 0; i < n && i <= 7; ++i) {
        SString childName = prefix;
        childName += i;
        SXmlTag* bit = element->getChild(childName);
        SString entry;
        SString description;
        if (bit->isValid()) {
            entry = childText(bit, "NAME");
            // Assigned, a ~~key~~German~~English text of the database takes the user's language.
            description = childText(bit, "TEXT");
        }
        entry += ":";
        entry += description;
        bitNames.add(entry);
    }
    return true;
}

bool FuseByte::initConfigs(SXmlTag* element)
{
    if (!element || !element->isValid()) {
        SDebug::instance().print("FuseByte::initConfigs(..) Fehler: kann keine Konfiguration f\xFCr einlesen");
        return false;
    }
    configsMask = 0;
    int n = element->getChild("NMB_TEXT")->getText().toInt();
    for (int i = 1; i <= n; ++i) {
        SString childName = "TEXT";
        childName += i;
        SXmlTag* setting = element->getChild(childName);
        if (!setting->isValid())
            continue;
        int index = configs.addNew();
        if (index < 0)
            continue;
        FuseConfig& config = configs.getItem(index);
        config.init(setting);
        configsMask |= config.mask;
    }
    SDebug::instance().printf("FuseByte::initConfigs(..) configsMask: 0x%X %d", configsMask, configsMask);
    return true;
}

SStringList FuseByte::warningsFor(uint8_t chosen) const
{
    SStringList out;
    for (int i = 0; i < warnings.getCount(); ++i) {
        const FuseWarning& warning = *warnings.getData()[i];
        if (warning.mask != 0 && (chosen & warning.mask) == warning.value)
            out.add(warning.text);
    }
    int open = 0;
    if (!unlocked.isEmpty() && !lockWarning.isEmpty() && parseFuseText(unlocked, open)
        && (chosen & lockWarnMask) != (open & lockWarnMask))
        out.add(lockWarning);
    return out;
}

uint8_t FuseByte::unnamedBits() const
{
    uint8_t bits = 0;
    for (int bit = 0; bit < 8; ++bit) {
        SString entry = bit < bitNames.getCount() ? *bitNames.getData()[bit] : SString();
        int colon = entry.findChar(':');
        SString bitName = colon < 0 ? entry : entry.left(colon);
        bitName.trim();
        if (bitName.isEmpty())
            bits = uint8_t(bits | (1 << bit));
    }
    return bits;
}

SStringList FuseByte::warningsFor(const SMem& chosen) const
{
    if (!isKey())
        return warningsFor(chosen.getAt(0));
    SStringList out;
    uint32_t number = 0;
    for (int i = 0; i < size; ++i)
        number |= uint32_t(chosen.getAt(i)) << (8 * i);
    FuseByte open;
    open.size = size;
    if (!lockWarning.isEmpty() && (!open.setKeyText(unlocked) || number != open.wide))
        out.add(lockWarning);
    return out;
}

bool FuseByte::initKey(SXmlTag* element)
{
    if (!element || !element->isValid())
        return false;
    size = childText(element, "SIZE").toInt();
    if (size < 2 || size > 4)
        size = 4;
    unlocked = childText(element, "UNLOCKED");
    unlocked.trim();
    lockWarning = childText(element, "LOCKWARNING");
    configsMask = 0;
    for (SXmlTag* child = element->getFirstChild(); child->isValid(); child = child->getNext()) {
        if (!(child->getName() == "KEYVALUE"))
            continue;
        FuseByte probe;
        probe.size = size;
        if (!probe.setKeyText(childText(child, "VALUE")))
            continue;
        keyValues.push_back(probe.wide);
        keyTexts.add(FuseConfig::cleanText(childText(child, "TEXT")));
    }
    setKeyText(unlocked);
    return true;
}

SMem FuseByte::keyBlock() const
{
    SMem block(static_cast<uint32_t>(size));
    for (int i = 0; i < size; ++i)
        block.setAt(i, uint8_t(wide >> (8 * i)));
    return block;
}

void FuseByte::setKeyBlock(const SMem& block)
{
    uint32_t number = 0;
    for (int i = 0; i < size; ++i)
        number |= uint32_t(block.getAt(i)) << (8 * i);
    wide = number;
}

bool FuseByte::setKeyText(const SString& text)
{
    SString digits = text;
    digits.trim();
    if (digits.startsWith("0x") || digits.startsWith("0X"))
        digits = digits.mid(2);
    // every digit of the key: a shorter text (a lock byte's "C5") is no key
    if (digits.getLength() != 2 * size)
        return false;
    uint32_t number = 0;
    for (int i = 0; i < digits.getLength(); ++i) {
        const char c = char(digits.charAt(i) | 0x20);
        int nibble = -1;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        if (nibble < 0)
            return false;
        number = (number << 4) | uint32_t(nibble);
    }
    wide = number;
    return true;
}

SString FuseByte::keyText() const
{
    SString text;
    text.format("0x%0*X", 2 * size, unsigned(wide));
    return text;
}

bool FuseByte::applyConfig(int index, bool toggle)
{
    if (isKey()) {
        if (index < 0 || index >= int(keyValues.size()))
            return false;
        wide = keyValues[size_t(index)];
        return true;
    }
    // A link that names no setting must not reach the list's default element (mask and
    // value 0xFF), which would set or invert every bit of the byte.
    if (!configs.isIndex(index))
        return false;
    const FuseConfig& config = configs.getItem(index);
    if (toggle)
        value = uint8_t(value ^ config.mask);
    else
        value = uint8_t((value & ~config.mask) | (config.value & config.mask));
    return true;
}

SString FuseByte::getCheckboxId() const
{
    SString id = name;
    id.toLower();
    id.replace(" ", "_");
    id += "_chk_id";
    return id;
}

// ---- FuseList -----------------------------------------------------------------------------

int FuseList::findKey(const SString& key) const
{
    // a byte without a memory has no key and is found by none
    if (key.isEmpty())
        return -1;
    for (int i = 0; i < getCount(); ++i)
        if (getData()[i]->key == key)
            return i;
    return -1;
}

int FuseList::findName(const SString& name) const
{
    for (int i = 0; i < getCount(); ++i)
        if (getData()[i]->name == name)
            return i;
    return -1;
}

void FuseList::setOrgData(const SString& key, int value, const SString& checked, bool fromChip)
{
    SDebug::instance().print(SString("FuseList::setOrgData(..) set ") + key
                             + SString().format(" to 0x%X %d (checked=", value, value) + checked + ")");
    int index = findKey(key);
    if (index < 0)
        return;
    FuseByte& byte = getItem(index);
    byte.value = byte.readMask == 0 ? uint8_t(0xFF) : uint8_t(value);
    if (fromChip)
        byte.reservedBits = byte.value;
    byte.value = byte.withReserved(byte.value);
    byte.checked = checked;
}

int FuseList::getValue(const SString& key)
{
    int index = findKey(key);
    return index < 0 ? 0 : getItem(index).value;
}

void FuseList::setIspMasks(const SString& name, const SString& text)
{
    SStringList values;
    values.split(text + ",0xff,0xff,0xff,0xff", ",");
    auto number = [&values](int i) {
        SString item = values.getAt(i);
        item.trim();
        return item.toInt();
    };
    bool fuse = name.find("Fuse") >= 0;
    bool prog = name.find("Prog") >= 0;
    SDebug::instance().printf("fuse=%d; prog=%d mask[0]=%d", fuse ? 1 : 0, prog ? 1 : 0, number(0));
    for (int i = 0; i < getCount(); ++i) {
        FuseByte& byte = getItem(i);
        SDebug::instance().print(byte.name);
        int which = -1;
        if (fuse) {
            if (byte.name == "Low Fuse")
                which = 0;
            else if (byte.name == "High Fuse")
                which = 1;
            else if (byte.name == "Extended Fuse")
                which = 2;
        } else if (byte.name == "Lockbits") {
            which = 0;
        }
        if (which < 0)
            continue;
        uint8_t mask = uint8_t(number(which));
        if (prog)
            byte.progMask = mask;
        else
            byte.readMask = mask;
    }
}

void FuseList::addWarning(const SString& text)
{
    static const char* const names[] = {"Low Fuse", "High Fuse", "Extended Fuse"};
    SString indexText = text;
    int comma = indexText.findChar(',');
    if (comma >= 0)
        indexText = text.left(comma);
    indexText.trim();
    if (!indexText.isNumber('d'))
        return;
    int index = indexText.toInt();
    if (index < 0)
        return;
    int at = index <= 2 ? findName(names[index]) : -1;
    // named configuration bytes: the n-th byte of the list
    if (at < 0 && findName(names[0]) < 0 && index < getCount() && getItem(index).key != "lock")
        at = index;
    if (at < 0)
        return;
    getItem(at).warnings.add(FuseWarning(text));
}
