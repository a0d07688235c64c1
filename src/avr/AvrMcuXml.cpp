#include "AvrMcuXml.h"

#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SResources.h"
#include "SStringList.h"
#include "STime.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string.h>
#include <utility>
#include <vector>

namespace {

std::atomic<AvrMcuXml*> currentDatabase {nullptr};
std::atomic<XmlMcus*> currentReader {nullptr};

// The byte names of FUSE/LIST ("[LOW:HIGH]", "LOW:HIGH" or "[FUSE]"): brackets dropped.
int fuseListEntries(const SString& listText, SStringList& entries)
{
    SString list(listText);
    list.trim();
    if (list.startsWith("["))
        list.removeAt(0, 1);
    if (list.endsWith("]"))
        list.removeAt(list.getLength() - 1, 1);
    entries.removeAll();
    if (list.isEmpty())
        return 0;
    return entries.split(list, ":");
}

const char* const kDatabase = "avr.cxf";

// The content of a controller, read from the resources when it is first used.
class DatabaseRange : public SXmlSource {
public:
    SString read(int start, int end) const override
    {
        SString content;
        if (end > start && !SResources::instance().getContent(kDatabase, start, end - start, content))
            SDebug::instance().print("AvrMcuXml: FEHLER beim Lesen eines Controllers aus avr.cxf");
        return content;
    }
};

// Reads the database from front to back through a window of 64 KB: one buffer, read into
// again and again, so that the scan touches little fresh memory.
class Scanner {
public:
    explicit Scanner(long long size) : size(size) {}

    // Position of the first needle at or after from; -1 when there is none. With a second
    // needle, of the first of the two (which tells found).
    long long find(long long from, const char* needle, const char* other = nullptr, bool* otherFound = nullptr)
    {
        const int length = int(std::strlen(needle));
        const int otherLength = other ? int(std::strlen(other)) : 0;
        const int shortest = other ? std::min(length, otherLength) : length;
        const int longest = std::max(length, otherLength);
        while (from + shortest <= size) {
            if (!cover(from, std::min(longest, int(size - from))))
                return -1;
            const char* begin = window.getBuffer() + (from - base);
            const size_t rest = size_t(window.getLength() - (from - base));
            const char* hit = static_cast<const char*>(memmem(begin, rest, needle, size_t(length)));
            const char* otherHit = other ? static_cast<const char*>(memmem(begin, rest, other, size_t(otherLength))) : nullptr;
            if (otherHit && (!hit || otherHit < hit)) {
                if (otherFound)
                    *otherFound = true;
                return base + (otherHit - window.getBuffer());
            }
            if (hit) {
                if (otherFound)
                    *otherFound = false;
                return base + (hit - window.getBuffer());
            }
            if (base + window.getLength() >= size)
                return -1;
            // On, with the last bytes again: a needle may cross the window's end.
            from = base + window.getLength() - longest + 1;
        }
        return -1;
    }

    // The bytes from first to last (inclusive); "" when they cannot be read.
    SString bytes(long long first, long long last)
    {
        const int length = int(last - first + 1);
        if (length <= 0 || !cover(first, length))
            return SString();
        return window.mid(int(first - base), length);
    }

    // True when the bytes at position are text.
    bool startsWith(long long position, const char* text)
    {
        const int length = int(std::strlen(text));
        return cover(position, length) && std::memcmp(window.getBuffer() + (position - base), text, size_t(length)) == 0;
    }

    // Position of the first byte at or after from that is no blank; -1 at the end.
    long long skipBlanks(long long from)
    {
        for (; from < size; ++from) {
            if (!cover(from, 1))
                return -1;
            const char c = window.getAt(int(from - base));
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                return from;
        }
        return -1;
    }

private:
    // The window holds [from, from + length) when the file does.
    bool cover(long long from, int length)
    {
        if (from >= base && from + length <= base + window.getLength())
            return true;
        if (from + length > size)
            return false;
        base = from;
        return SResources::instance().getContent(kDatabase, from, std::max(kWindow, length), window)
            && window.getLength() >= length;
    }

    static constexpr int kWindow = 64 * 1024;
    long long size;
    long long base = 0;
    SString window;
};

} // namespace

bool AvrMcuXml::loadParts()
{
    // The database as it is written: <AVR>, then one AVRPART element after the other, each
    // marked to be read on use. Only the controllers' heads are read now; each one's content
    // is read from the resources when it is first used. Anything else: false.
    const long long size = SResources::instance().getContentSize(kDatabase);
    if (size <= 0 || size > 0x7FFFFFFF)
        return false;
    Scanner scanner(size);
    long long position = scanner.skipBlanks(0);
    if (position < 0 || !scanner.startsWith(position, "<AVR>"))
        return false;
    position += 5;

    struct Part {
        SString element;   // the head with an end tag, so that it reads as the element
        long long start;
        long long end;
    };
    std::vector<Part> parts;
    for (;;) {
        const long long tag = scanner.find(position, "<");
        if (tag < 0)
            return false;
        if (scanner.startsWith(tag, "</AVR>")) {
            if (scanner.skipBlanks(tag + 6) >= 0)
                return false;
            break;
        }
        if (!scanner.startsWith(tag, "<AVRPART "))
            return false;
        const long long headEnd = scanner.find(tag, ">");
        if (headEnd < 0)
            return false;
        SString head = scanner.bytes(tag, headEnd);
        // A nested element of the same name, or one not marked, is left to the XML reader.
        bool nested = false;
        const long long end = scanner.find(headEnd + 1, "</AVRPART>", "<AVRPART", &nested);
        if (end < 0 || nested || head.find("parseOnlyWhenUse=\"1\"") < 0 || head.endsWith("/>"))
            return false;
        head += "</AVRPART>";
        parts.push_back({head, headEnd + 1, end});
        position = end + 10;
    }

    if (document.parse(SString("<AVR></AVR>")) <= 0)
        return false;
    SXmlTag* root = document.getRoot();
    auto source = std::make_shared<const DatabaseRange>();
    SXmlTag* last = nullptr;
    for (const Part& part : parts) {
        SXmlTag* element = root->appendChild(last);
        if (element->parse(part.element, 0) < 0 || element->getName() != "AVRPART")
            return false;
        element->setLazyContent(source, int(part.start), int(part.end));
        last = element;
    }
    return true;
}

AvrMcuXml::AvrMcuXml()
{
    previous = currentDatabase.exchange(this);
}

AvrMcuXml::~AvrMcuXml()
{
    AvrMcuXml* expected = this;
    currentDatabase.compare_exchange_strong(expected, previous);
}

AvrMcuXml& AvrMcuXml::instance()
{
    if (AvrMcuXml* current = currentDatabase.load())
        return *current;
    static AvrMcuXml fallback;
    return fallback;
}

bool AvrMcuXml::init()
{
    while (loadState == LOADING)
        SApplicationBasic::instance().wait(20);
    if (loadState == LOADED)
        return true;

    loadState = LOADING;
    const DWORD start = STime::getTickCount();
    document.clear();
    currentPart = nullptr;
    bool loaded = loadParts();
    if (!loaded) {
        // Not the form the database is written in: the whole file is read as XML.
        SString content;
        document.clear();
        loaded = SResources::instance().getContent(kDatabase, content)
            && document.loadText(std::move(content), kDatabase) > 0;
    }
    loadState = loaded ? LOADED : NOT_LOADED;
    SDebug::instance().printf("AvrMcuXml::init(..) dauer: %d ms", int(STime::getTickCount() - start));
    return loaded;
}

SXmlTag* AvrMcuXml::nullElement()
{
    // The root has no siblings: its "next" is the tree's null element.
    return document.getRoot()->getNext();
}

SXmlTag* AvrMcuXml::findPart(const char* attribute, const SString& value)
{
    if (loadState != LOADED)
        return nullElement();
    SXmlTag* root = document.getTag("AVR");
    for (SXmlTag* part = root->getChild("AVRPART"); part->isValid(); part = part->getNext())
        if (part->getAttribute(attribute).compare(value, true) == 0)
            return part;
    return nullElement();
}

SXmlTag* AvrMcuXml::findPartByName(const SString& name)
{
    return findPart("mcu", name);
}

SXmlTag* AvrMcuXml::findPartBySignature(const SString& signature)
{
    return findPart("sig", signature);
}

SXmlTag* AvrMcuXml::partOf(const SString& name)
{
    if (name.isEmpty())
        return currentPart ? currentPart : nullElement();
    if (!init())
        return nullElement();
    return findPartByName(name);
}

bool AvrMcuXml::selectMcu(const SString& name)
{
    if (!init())
        return false;
    SXmlTag* part = findPartByName(name);
    if (!part->isValid())
        return false;
    currentPart = part;
    return true;
}

SXmlTag* AvrMcuXml::getPart(const SString& name)
{
    return partOf(name);
}

bool AvrMcuXml::getMcuList(SMapStringToString& list)
{
    list.removeAll();
    if (!init())
        return false;
    SXmlTag* root = document.getTag("AVR");
    for (SXmlTag* part = root->getChild("AVRPART"); part->isValid(); part = part->getNext()) {
        if (!(part->getName() == "AVRPART"))
            continue;
        SString mcu = part->getAttribute("mcu");
        list.set(mcu, mcu);
    }
    return list.getCount() > 0;
}

int AvrMcuXml::getFlashSize(const SString& name)
{
    SXmlTag* part = partOf(name);
    return part->isValid() ? part->getChild("PROG_FLASH")->getText().toInt() : -1;
}

int AvrMcuXml::getEepromSize(const SString& name)
{
    SXmlTag* part = partOf(name);
    return part->isValid() ? part->getChild("EEPROM")->getText().toInt() : -1;
}

int AvrMcuXml::getFlashPageSize(const SString& name)
{
    SXmlTag* part = partOf(name);
    if (!part->isValid())
        return -1;
    const int size = part->getChild("PROG_FLASH_PAGE")->getText().toInt();
    return size > 0 ? size : 0;
}

int AvrMcuXml::getOscCalCount(const SString& name)
{
    SXmlTag* part = partOf(name);
    if (!part->isValid())
        return 0;
    return part->getChild("PROGRAMMING")->getChild("OscCal")->getChildCount("");
}

int AvrMcuXml::getFuseCount(const SString& name)
{
    SXmlTag* part = partOf(name);
    if (!part->isValid())
        return -1;
    SStringList entries;
    return fuseListEntries(part->getChild("FUSE")->getChild("LIST")->getText(), entries);
}

SString AvrMcuXml::normaliseSignature(const SString& signature)
{
    SString s(signature);
    if (s.getLength() > 4) {
        if (s.startsWith("0x"))
            s.removeAt(0, 2);
        s.toUpper();
        if (s.startsWith("1E"))
            s.removeAt(0, 2);
        if (s.endsWith("1E"))
            s = s.mid(2, 2) + s.mid(0, 2);
    }
    return s;
}

SString AvrMcuXml::getMcuNameBySignature(const SString& signature)
{
    if (!init())
        return SString();
    const SString s = normaliseSignature(signature);
    SXmlTag* part = s.isEmpty() ? partOf("") : findPartBySignature(s);
    if (!part->isValid())
        return SString();
    return part->getChild("ADMIN")->getChild("PART_NAME")->getText();
}

SString AvrMcuXml::getFuseDefault(const SString& fuse, const SString& name)
{
    if (!init())
        return SString();
    SDebug::instance().print(SString("AvrMcuXml::getFuseDefault(..) name=") + fuse + ", mcu=" + name);
    SXmlTag* part = partOf(name);
    if (!part->isValid())
        return SString();

    SString result;
    if (fuse == "lock") {
        int n = part->getChild("LOCKBIT")->getChild("NMB_LOCK_BITS")->getText().toInt();
        if (n < 0)
            n = 0;
        if (n > 8)
            n = 8;
        result.format("0x%02X", (1u << n) - 1u);
        return result;
    }

    SString section;
    if (fuse == "lfuse")
        section = "LOW";
    else if (fuse == "fuse")
        section = "FUSE";
    else if (fuse == "hfuse")
        section = "HIGH";
    else if (fuse == "efuse")
        section = "EXTENDED";
    else
        return SString();

    SXmlTag* fuseElement = part->getChild("FUSE");
    SXmlTag* defaults = part->getChild("FUSEDEFAULT");
    const SString list = fuseElement->getChild("LIST")->getText();
    SStringList entries;
    const int count = fuseListEntries(list, entries);
    if (section == "FUSE" && count == 1) {
        // One fuse byte: it is kept under LOW (where the fuse editor reads it), unless the
        // file keeps it under FUSE.
        if (fuseElement->getChild("LOW")->isValid() || defaults->getChild("LOW")->isValid())
            section = "LOW";
    } else if (list.find(section, 0, true) < 0) {
        return SString();
    }

    SString value("0");
    SXmlTag* stored = defaults->getChild(section);
    if (stored->isValid())
        value = stored->getText();
    SDebug::instance().print(SString("AvrMcuXml::getFuseDefault(..) def=") + value + "; f1=" + list + "; f2=" + section);
    value.trim();
    if (!value.isEmpty() && !(value == "0"))
        return value;

    SXmlTag* byteElement = fuseElement->getChild(section);
    const int n = byteElement->getChild("NMB_FUSE_BITS")->getText().toInt();
    unsigned byte = 0;
    for (int bit = 0; bit < 8 && bit < n; ++bit) {
        SString tag;
        tag.format("FUSE%d", bit);
        SString bitDefault = byteElement->getChild(tag)->getChild("DEFAULT")->getText();
        bitDefault.trim();
        if (bitDefault == "1")
            byte |= 1u << bit;
    }
    result.format("0x%02X", byte);
    return result;
}

bool AvrMcuXml::isSameMcu(const SString& a, const SString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a.compare(b, true) == 0)
        return true;
    SXmlTag* partA = partOf(a);
    SXmlTag* partB = partOf(b);
    if (!partA->isValid() || !partB->isValid())
        return false;
    return partA->getAttribute("sig").compare(partB->getAttribute("sig"), true) == 0;
}

// ---- XmlMcus -----------------------------------------------------------------------------------

XmlMcus::XmlMcus()
{
    previous = currentReader.exchange(this);
}

XmlMcus::~XmlMcus()
{
    XmlMcus* expected = this;
    currentReader.compare_exchange_strong(expected, previous);
}

XmlMcus& XmlMcus::instance()
{
    if (XmlMcus* current = currentReader.load())
        return *current;
    static XmlMcus fallback;
    return fallback;
}

bool XmlMcus::loadFile(const SString& path)
{
    if (!SFileFind::exists(path))
        return false;
    return load(path) > 0;
}

SXmlTag* XmlMcus::findPart(const char* attribute, const SString& value)
{
    SXmlTag* root = getTag("AVR");
    for (SXmlTag* part = root->getChild("AVRPART"); part->isValid(); part = part->getNext())
        if (part->getAttribute(attribute).compare(value, true) == 0)
            return part;
    return getRoot()->getNext();
}

SXmlTag* XmlMcus::findPartByName(const SString& name)
{
    return findPart("mcu", name);
}

SXmlTag* XmlMcus::findPartBySignature(const SString& signature)
{
    return findPart("sig", signature);
}

SString XmlMcus::getMcuNameBySignature(const SString& signature)
{
    const SString s = AvrMcuXml::normaliseSignature(signature);
    if (s.isEmpty())
        return SString();
    SXmlTag* part = findPartBySignature(s);
    if (!part->isValid())
        return SString();
    return part->getChild("ADMIN")->getChild("PART_NAME")->getText();
}
