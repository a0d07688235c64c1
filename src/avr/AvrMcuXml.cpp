/*
 * Answers questions about AVR controllers (memory sizes, fuse and lock values, signatures) from
 * the database in the resources. To start quickly, a controller asked for by name is first read
 * alone through the index; if that gives nothing, init() loads the heads of all controllers, and
 * their contents follow when used. The getters reach their controller through partOf(), where an
 * empty name means the one chosen with selectMcu(). A missing element is an invalid object, not a
 * null pointer, so chains of getChild() need no checks in between. The reader at the end offers
 * the look-ups by name and signature for a database file given by its path.
 */
#include "AvrMcuXml.h"

#include "PartIndex.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SResources.h"
#include "SStringList.h"
#include "STime.h"

#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The objects that the two instance() functions return; null until one is constructed.
std::atomic<AvrMcuXml*> currentDatabase {nullptr};
std::atomic<XmlMcus*> currentReader {nullptr};

// A database number "0xC5" (or "C5"); false for any other text.
bool parseHexText(const SString& text, int& value)
{
    // The prefix is added where it is missing, so that both spellings pass the same test: "C5"
    // becomes "0xC5".
    SString number = text;
    number.trim();
    if (!number.startsWith("0x"))
        number = SString("0x") + number;
    // Three to ten characters are "0x" and one to eight digits. On false, value is left untouched.
    if (number.getLength() < 3 || number.getLength() > 10 || !number.isNumber('h'))
        return false;
    value = number.toInt();
    return true;
}

// The byte names of FUSE/LIST ("[LOW:HIGH]", "LOW:HIGH" or "[FUSE]"): brackets dropped.
int fuseListEntries(const SString& listText, SStringList& entries)
{
    // Works on a copy and drops one bracket at each end: "[LOW:HIGH]" gives LOW and HIGH and
    // returns 2. Empty text gives no entries.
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

const char* const kDatabase = partindex::kDatabaseName;

// The content of a controller, read from the resources when it is first used.
class DatabaseRange : public SXmlSource {
public:
    // start and end are offsets in the database, end not included. A failed read is logged and
    // gives empty text, so the controller then appears without content.
    SString read(int start, int end) const override
    {
        SString content;
        if (end > start && !SResources::instance().getContent(kDatabase, start, end - start, content))
            SDebug::instance().print("AvrMcuXml: FEHLER beim Lesen eines Controllers aus avr.cxf");
        return content;
    }
};

} // namespace

namespace {

// The value of the attribute in a controller's head as written ("" when it has none).
std::string_view headAttribute(std::string_view head, std::string_view attribute)
{
    // A hit counts only with a space before it and =" behind it, so the end of a longer attribute
    // name is passed over. In <AVRPART mcu="ATmega8"> the name is found at 9, the value starts at
    // 14 and its closing quote is at 21: seven characters. The result is a view into head and must
    // not outlive it.
    for (size_t at = head.find(attribute); at != std::string_view::npos; at = head.find(attribute, at + 1)) {
        const size_t quote = at + attribute.size();
        if (at == 0 || head[at - 1] != ' ' || head.substr(quote, 2) != "=\"")
            continue;
        const size_t end = head.find('"', quote + 2);
        return end == std::string_view::npos ? std::string_view() : head.substr(quote + 2, end - quote - 2);
    }
    return {};
}

// Compares names without regard to the case of A to Z; other bytes must be equal. The length is
// tested first, which also keeps the loop within both texts.
bool sameName(std::string_view a, const SString& b)
{
    if (a.size() != size_t(b.getLength()))
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b.getBuffer()[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The controllers' heads: from the index the pack holds beside the database, else from the
// database itself. False when the database is in another form.
bool readHeads(std::vector<partindex::Part>& parts)
{
    SResources& resources = SResources::instance();
    const long long size = resources.getContentSize(kDatabase);
    // The offsets of the controllers are later passed on as int, so a database of 2 GB or more is
    // refused here.
    if (size <= 0 || size >= 0x7FFFFFFF)
        return false;
    SString text;
    // The size goes along so that the index can be checked against this database. If one of the
    // steps fails, the whole database is read below and its heads are collected from it.
    const bool indexed = resources.getContentSize(partindex::kIndexName) > 0
        && resources.getContent(partindex::kIndexName, text)
        && partindex::readIndex(std::string_view(text.c_str(), size_t(text.getLength())), uint32_t(size), parts);
    if (indexed)
        return true;
    return resources.getContent(kDatabase, text)
        && partindex::indexDatabase(std::string_view(text.c_str(), size_t(text.getLength())), parts);
}

// The index's line of the controller of that name, read on its own into found (which holds
// it); null when the pack has no index of the database (found empty) or the index names no
// such controller (found holds one empty part, so that the heads are not read again).
const partindex::Part* indexLineOf(const SString& name, std::vector<partindex::Part>& found)
{
    // On null the caller reads the answer from found: empty means that the index could not be
    // used, not empty that it was read to its end without this name.
    found.clear();
    SResources& resources = SResources::instance();
    const long long size = resources.getContentSize(kDatabase);
    const long long indexSize = resources.getContentSize(partindex::kIndexName);
    if (size <= 0 || size >= 0x7FFFFFFF || indexSize <= 0 || indexSize >= 0x7FFFFFFF)
        return nullptr;
    // The first line names the database and its size: an index of another one is not used.
    const std::string first = std::string(partindex::kDatabaseName) + " " + std::to_string(size) + "\n";
    const std::string wanted = "mcu=\"";
    // Read piece by piece, and only up to the controller's line.
    constexpr int kPiece = 4096;
    std::string index;
    SString piece;
    size_t searched = 0;   // the lines before it are looked at
    for (long long offset = 0;;) {
        if (offset < indexSize) {
            // A failed or empty read ends the search, as the offset would no longer advance.
            if (!resources.getContent(partindex::kIndexName, offset, kPiece, piece) || piece.isEmpty())
                return nullptr;
            index.append(piece.getBuffer(), size_t(piece.getLength()));
            offset += piece.getLength();
        }
        const bool whole = offset >= indexSize;
        if (searched == 0) {
            // The first line can be compared only when as many bytes are there; until then further
            // pieces are fetched. An index that ends earlier fails the comparison.
            if (index.size() < first.size() && !whole)
                continue;
            if (index.compare(0, first.size(), first) != 0)
                return nullptr;
            searched = first.size();
        }
        // The complete lines read so far; with the whole index, a last line without its end too.
        const size_t lastEnd = index.rfind('\n');
        // A piece can end in the middle of a line. The search stops behind the last complete line,
        // and the rest waits for the next piece.
        const size_t complete = lastEnd == std::string::npos || lastEnd < searched ? searched : lastEnd + 1;
        // Made anew in each round, because appending a piece can move the text of index.
        const std::string_view lines(index.data(), whole ? index.size() : complete);
        for (size_t at = lines.find(wanted, searched); at != std::string_view::npos; at = lines.find(wanted, at + 1)) {
            const size_t begin = lines.rfind('\n', at) + 1;
            const size_t end = lines.find('\n', at);
            // Only the last line of the index can lack its end. found is still empty here, so the
            // caller goes on to the heads.
            if (end == std::string_view::npos)
                return nullptr;
            // Only the line that names the controller is read as a part.
            const std::string_view written = lines.substr(begin, end - begin);
            // A line with "&" holds escaped characters, and its raw text cannot be compared with a
            // plain name. It is passed over; loading the whole database settles such names.
            if (written.find('&') == std::string_view::npos && sameName(headAttribute(written, "mcu"), name)) {
                std::vector<partindex::Part> one;
                // The first line and this one together form a small index of their own, which
                // readIndex() accepts and which must yield exactly one part.
                const std::string line = first + std::string(lines.substr(begin, end + 1 - begin));
                if (!partindex::readIndex(line, uint32_t(size), one) || one.size() != 1)
                    return nullptr;
                const std::string_view head(one.front().head);
                // The head that was read is tested once more, since it is the head that the
                // element will get its attributes from.
                if (head.find('&') == std::string_view::npos && sameName(headAttribute(head, "mcu"), name)) {
                    // The pointer returned points into found, so the caller has to keep found as
                    // long as it uses the part.
                    found = std::move(one);
                    return &found.front();
                }
            }
            // Goes on behind this line, so each line is looked at once, however often the pattern
            // occurs in it.
            at = end;
        }
        if (whole)
            break;
        // The next round starts with the line that was still incomplete.
        searched = complete;
    }
    found.emplace_back();
    return nullptr;
}

// A document "<AVR>...</AVR>" holding the controllers: each element is made empty and given
// its head's attributes (the heads are all of the same form, "<AVRPART" and attributes);
// its content is read from the resources when it is first used.
bool holdParts(SXmlFile& document, const std::vector<const partindex::Part*>& parts)
{
    if (document.parse(SString("<AVR></AVR>")) <= 0)
        return false;
    SXmlTag* root = document.getRoot();
    // One source serves all elements of the document; each element keeps its own range.
    auto source = std::make_shared<const DatabaseRange>();
    const SString empty("<AVRPART/>");
    SXmlTag* last = nullptr;
    for (const partindex::Part* part : parts) {
        // Both accepted forms begin with the eight characters of "<AVRPART", which is what the
        // offset of 8 below relies on. Any other head makes the document unusable, and the caller
        // must not go on with it.
        if (part->head.compare(0, 9, "<AVRPART ") != 0 && part->head != "<AVRPART>")
            return false;
        SXmlTag* element = root->appendChild(last);
        if (element->parse(empty, 0) < 0)
            return false;
        SString head;
        head.append(part->head.data() + 8, int(part->head.size()) - 8);
        element->readAttributes(head);
        // The conversions to int hold because readHeads() and indexLineOf() refuse databases of
        // 0x7FFFFFFF bytes or more.
        element->setLazyContent(source, int(part->start), int(part->end));
        last = element;
    }
    return true;
}

} // namespace

bool AvrMcuXml::loadParts()
{
    // The database as it is written: only the controllers' heads are read now. A database
    // in another form: false.
    std::vector<partindex::Part> parts;
    if (!readHeads(parts))
        return false;
    // holdParts() takes pointers so that it can serve one controller as well as all of them; parts
    // must not change while they are in use.
    std::vector<const partindex::Part*> all;
    for (const partindex::Part& part : parts)
        all.push_back(&part);
    return holdParts(document, all);
}

SXmlTag* AvrMcuXml::singlePart(const SString& name)
{
    // A run that asks for one controller by its name reads that controller's head alone,
    // without making an element of every controller. Once the whole database is loaded, it
    // answers.
    if (loadState == LOADED)
        return nullptr;
    // The key is lower case, so that "ATmega8" and "atmega8" share one entry and one element.
    std::string key(name.c_str(), size_t(name.getLength()));
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // Held to the end, so that two threads asking for the same name do not both build its
    // document.
    std::lock_guard<std::mutex> guard(singlesLock);
    auto known = singles.find(key);
    if (known != singles.end())
        return known->second->getRoot()->getChild("AVRPART");
    // The controller's line of the index: its head names it (mcu="..."). Without an index
    // whose line can be read, the heads are read as the whole database's are.
    std::vector<partindex::Part> parts;
    if (const partindex::Part* line = indexLineOf(name, parts)) {
        // A document of its own, not the member of the same name. The map keeps it through a
        // pointer, so elements handed out stay where they are when the map grows.
        auto document = std::make_unique<SXmlFile>();
        if (!holdParts(*document, {line}))
            return nullptr;
        SXmlTag* element = document->getRoot()->getChild("AVRPART");
        singles.emplace(key, std::move(document));
        return element;
    }
    // A part in the list means that the index was read and does not have the name; reading all
    // heads would not be worth it then.
    if (!parts.empty() || !readHeads(parts))
        return nullptr;
    for (const partindex::Part& part : parts) {
        const std::string_view head(part.head);
        // Heads with escaped characters are left to the whole database here as well.
        if (head.find('&') != std::string_view::npos || !sameName(headAttribute(head, "mcu"), name))
            continue;
        auto document = std::make_unique<SXmlFile>();
        if (!holdParts(*document, {&part}))
            return nullptr;
        SXmlTag* element = document->getRoot()->getChild("AVRPART");
        singles.emplace(key, std::move(document));
        return element;
    }
    return nullptr;
}

AvrMcuXml::AvrMcuXml()
{
    previous = currentDatabase.exchange(this);
}

AvrMcuXml::~AvrMcuXml()
{
    // A local copy, because a failed exchange overwrites it. The former object is put back only
    // while this one is registered.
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
    // Another call is loading: wait for its result. If that load failed, the state is NOT_LOADED
    // and this call tries again itself.
    while (loadState == LOADING)
        SApplicationBasic::instance().wait(20);
    if (loadState == LOADED)
        return true;

    loadState = LOADING;
    const DWORD start = STime::getTickCount();
    document.clear();
    // A controller read alone stays where it is; one of the document goes with it.
    if (!currentIsSingle)
        currentPart = nullptr;
    bool loaded = loadParts();
    if (!loaded) {
        // Not the form the database is written in: the whole file is read as XML.
        SString content;
        // loadParts() can give up after some elements were made; they have to go before the file
        // is parsed as a whole.
        document.clear();
        loaded = SResources::instance().getContent(kDatabase, content)
            && document.loadText(std::move(content), kDatabase) > 0;
    }
    // Set last: findPart() does not touch the document before the state is LOADED.
    loadState = loaded ? LOADED : NOT_LOADED;
    // The difference is unsigned and stays right when the tick counter wraps in between.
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
    // Does not load anything itself. A caller that needs an answer has to call init() first, as
    // the look-ups by name and by signature do.
    if (loadState != LOADED)
        return nullElement();
    SXmlTag* root = document.getTag("AVR");
    // The first match in file order wins, which matters for signatures that several controllers
    // share.
    for (SXmlTag* part = root->getChild("AVRPART"); part->isValid(); part = part->getNext())
        if (part->getAttribute(attribute).compare(value, true) == 0)
            return part;
    return nullElement();
}

SXmlTag* AvrMcuXml::findPartByName(const SString& name)
{
    // An empty name cannot be looked up alone. A name that singlePart() does not find costs a load
    // of the whole database before the answer is final.
    if (SXmlTag* single = name.isEmpty() ? nullptr : singlePart(name))
        return single;
    if (!init())
        return nullElement();
    return findPart("mcu", name);
}

SXmlTag* AvrMcuXml::findPartBySignature(const SString& signature)
{
    return findPart("sig", signature);
}

SXmlTag* AvrMcuXml::partOf(const SString& name)
{
    // The result is never a null pointer: with nothing chosen it is the invalid element, so
    // callers test isValid().
    if (name.isEmpty())
        return currentPart ? currentPart : nullElement();
    return findPartByName(name);
}

bool AvrMcuXml::selectMcu(const SString& name)
{
    SXmlTag* part = findPartByName(name);
    // An unknown name leaves the earlier choice in place.
    if (!part->isValid())
        return false;
    currentPart = part;
    // As long as the database is not loaded, the element can only come from a document of its own.
    // init() reads this flag: such a choice survives the load, while one inside the document is
    // dropped with it.
    currentIsSingle = loadState != LOADED;
    return true;
}

SXmlTag* AvrMcuXml::getPart(const SString& name)
{
    return partOf(name);
}

bool AvrMcuXml::getMcuList(SMapStringToString& list)
{
    // Emptied before loading, so that a failure does not leave old names behind. A database
    // without controllers gives false as well.
    list.removeAll();
    if (!init())
        return false;
    SXmlTag* root = document.getTag("AVR");
    for (SXmlTag* part = root->getChild("AVRPART"); part->isValid(); part = part->getNext()) {
        // The walk over the siblings can meet elements of other names, which are no controllers.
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
    // -1 is kept for an unknown controller, so that callers can tell it from a size of 0.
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
    // Negative numbers become 0, since -1 already means that the controller is unknown.
    return size > 0 ? size : 0;
}

int AvrMcuXml::getOscCalCount(const SString& name)
{
    SXmlTag* part = partOf(name);
    // Here an unknown controller gives 0, not -1 as in the size getters.
    if (!part->isValid())
        return 0;
    return part->getChild("PROGRAMMING")->getChild("OscCal")->getChildCount("");
}

int AvrMcuXml::getFuseCount(const SString& name)
{
    SXmlTag* part = partOf(name);
    return part->isValid() ? fuseEntryCount(part) : -1;
}

int AvrMcuXml::fuseEntryCount(SXmlTag* part)
{
    SStringList entries;
    // Counts the names in LIST, including those without an element of their own;
    // forEachFuseEntry() skips these, so it can visit fewer.
    return fuseListEntries(part->getChild("FUSE")->getChild("LIST")->getText(), entries);
}

// Visits the entries in the order of LIST until the callback returns true. A null or invalid part
// is no error, there is simply nothing to visit.
void AvrMcuXml::forEachFuseEntry(SXmlTag* part, const std::function<bool(const FuseEntry& entry)>& each)
{
    if (!part || !part->isValid())
        return;
    SXmlTag* fuse = part->getChild("FUSE");
    SStringList names;
    fuseListEntries(fuse->getChild("LIST")->getText(), names);
    for (int i = 0; i < names.getCount(); ++i) {
        FuseEntry entry;
        entry.element = fuse->getChild(names.getAt(i));
        if (!entry.element->isValid())
            continue;
        // The position in LIST, not a running number: with "[LOW:HIGH:EXTENDED]" and no HIGH
        // element, EXTENDED still has place 2.
        entry.place = i;
        entry.name = names.getAt(i);
        entry.key = entry.element->getChild("KEY")->getText();
        entry.memory = entry.element->getChild("MEMORY")->getText();
        entry.offset = entry.element->getChild("OFFSET")->getText();
        entry.key.trim();
        entry.memory.trim();
        entry.offset.trim();
        if (each(entry))
            return;
    }
}

SString AvrMcuXml::normaliseSignature(const SString& signature)
{
    SString s(signature);
    // Brings the spellings of a signature to the four digits that the look-up compares. "0x1E9307"
    // loses "0x" and the leading "1E" and gives "9307"; "0x07931E", with its bytes in reverse,
    // ends in "1E", so its two other bytes are swapped and give "9307" too. Texts of up to four
    // characters are returned as they are.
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
    // A signature can belong to any controller, so the whole database is needed here, unlike for a
    // name.
    if (!init())
        return SString();
    const SString s = normaliseSignature(signature);
    // An empty signature asks for the chosen controller.
    SXmlTag* part = s.isEmpty() ? partOf("") : findPartBySignature(s);
    if (!part->isValid())
        return SString();
    return part->getChild("ADMIN")->getChild("PART_NAME")->getText();
}

SString AvrMcuXml::getInterface(const SString& name)
{
    SXmlTag* part = partOf(name);
    if (!part->isValid())
        return SString();
    SString text = part->getChild("ADMIN")->getChild("INTERFACE")->getText();
    text.trim();
    // A controller without an INTERFACE entry counts as "ISP"; the empty text is left to unknown
    // controllers.
    return text.isEmpty() ? SString("ISP") : text;
}

SString AvrMcuXml::getDudePart(const SString& name)
{
    SXmlTag* part = partOf(name);
    // An unknown name is handed back unchanged, so the caller still has something to pass on.
    if (!part->isValid())
        return name;
    SString text = part->getChild("ADMIN")->getChild("DUDE_PART")->getText();
    text.trim();
    if (!text.isEmpty())
        return text;
    // Without a DUDE_PART the database's own spelling of the name is used, which also answers an
    // empty name with the chosen controller.
    return part->getAttribute("mcu");
}

int AvrMcuXml::getUserRowSize(const SString& name)
{
    SXmlTag* part = partOf(name);
    if (!part->isValid())
        return -1;
    SXmlTag* size = part->getChild("USERROW");
    // 0 means that the controller has no such row, -1 that the controller is unknown.
    return size->isValid() ? size->getText().toInt() : 0;
}

int AvrMcuXml::getEepromPageSize(const SString& name)
{
    SXmlTag* part = partOf(name);
    if (!part->isValid())
        return -1;
    SXmlTag* size = part->getChild("EEPROM_PAGE");
    return size->isValid() ? size->getText().toInt() : 0;
}

int AvrMcuXml::getConfigBytes(SStringList& keys, SStringList* memories, const SString& name)
{
    keys.removeAll();
    if (memories)
        memories->removeAll();
    SXmlTag* part = partOf(name);
    // The presence of INTERFACE separates the controllers whose bytes are named by keys from the
    // older ones; withReservedBits() and getFuseDefault() use the same test.
    if (!part->isValid() || !part->getChild("ADMIN")->getChild("INTERFACE")->isValid())
        return 0;
    forEachFuseEntry(part, [&](const FuseEntry& entry) {
        // An entry without a key goes into neither list, so keys and memories stay in step.
        if (entry.key.isEmpty())
            return false;
        keys.add(entry.key);
        if (memories)
            memories->add(entry.memory);
        return false;
    });
    return keys.getCount();
}

SString AvrMcuXml::getUnlockedLock(const SString& name)
{
    SXmlTag* part = partOf(name);
    if (!part->isValid())
        return SString();
    // LOCKBIT is asked first; LOCKKEY answers for controllers that have a key in place of a lock
    // byte.
    SString value = part->getChild("LOCKBIT")->getChild("UNLOCKED")->getText();
    if (value.isEmpty())
        value = part->getChild("LOCKKEY")->getChild("UNLOCKED")->getText();
    value.trim();
    return value;
}

SString AvrMcuXml::getDudeMemory(const SString& key, const SString& name)
{
    if (!(key == "lock"))
        return key;
    SXmlTag* part = partOf(name);
    // Needs no test of the part: an unknown controller gives an empty memory, and so the key
    // itself.
    SString memory = part->getChild("LOCKBIT")->getChild("MEMORY")->getText();
    memory.trim();
    return memory.isEmpty() ? key : memory;
}

bool AvrMcuXml::hasLockByte(const SString& name)
{
    SXmlTag* part = partOf(name);
    // False only for a known controller that has LOCKKEY and no LOCKBIT. An unknown one counts as
    // having the byte.
    return !part->isValid() || part->getChild("LOCKBIT")->isValid() || !part->getChild("LOCKKEY")->isValid();
}

uint8_t AvrMcuXml::withReservedBits(const SString& key, uint8_t value, const SString& name)
{
    SXmlTag* part = partOf(name);
    if (key == "lock" || !part->isValid() || !part->getChild("ADMIN")->getChild("INTERFACE")->isValid())
        return value;
    // the byte's element and its factory value
    SXmlTag* element = nullptr;
    SString factoryText;
    forEachFuseEntry(part, [&](const FuseEntry& entry) {
        // The caller may name the byte by its key or by its memory. The factory value is stored
        // under the name from LIST, hence the way through the entry.
        if (key.compare(entry.key, true) != 0 && key.compare(entry.memory, true) != 0)
            return false;
        element = entry.element;
        factoryText = part->getChild("FUSEDEFAULT")->getChild(entry.name)->getText();
        return true;
    });
    int factory = 0;
    // Without a factory value that fits in one byte there is nothing to take the reserved bits
    // from, and the value stays as it is.
    if (!element || !element->isValid() || !parseHexText(factoryText, factory) || factory > 0xFF)
        return value;
    const int bits = element->getChild("NMB_FUSE_BITS")->getText().toInt();
    unsigned reserved = 0;
    for (int bit = 0; bit < 8; ++bit) {
        SString tag;
        tag.format("FUSE%d", bit);
        // A bit is reserved when it lies beyond NMB_FUSE_BITS or has no name.
        SString bitName = bit < bits ? element->getChild(tag)->getChild("NAME")->getText() : SString();
        bitName.trim();
        if (bitName.isEmpty())
            reserved |= 1u << bit;
    }
    // Named bits come from value, reserved ones from the factory value. With bits 4 to 7 reserved,
    // value 0x05 and factory value 0xE3 give 0x05 | 0xE0 = 0xE5.
    return uint8_t((value & ~reserved) | (unsigned(factory) & reserved));
}

// The FUSEDEFAULT of a configuration byte named by its key or avrdude memory ("bodcfg",
// "fuse1"); "" when the controller has no such byte.
static SString configByteDefault(SXmlTag* part, const SString& fuse)
{
    SString value;
    AvrMcuXml::forEachFuseEntry(part, [&](const AvrMcuXml::FuseEntry& entry) {
        if (fuse.compare(entry.key, true) != 0 && fuse.compare(entry.memory, true) != 0)
            return false;
        value = part->getChild("FUSEDEFAULT")->getChild(entry.name)->getText();
        value.trim();
        return true;
    });
    return value;
}

SString AvrMcuXml::getFuseDefault(const SString& fuse, const SString& name)
{
    SDebug::instance().print(SString("AvrMcuXml::getFuseDefault(..) name=") + fuse + ", mcu=" + name);
    SXmlTag* part = partOf(name);
    if (!part->isValid())
        return SString();

    SString result;
    const bool modern = part->getChild("ADMIN")->getChild("INTERFACE")->isValid();
    if (modern && fuse == "lock") {
        // UPDI's lock byte is unlocked at one value (0xC5), not at all bits 1; the AVR Dx/Ex
        // key at 0x5CC5C55C
        return getUnlockedLock(name);
    }
    // Keys and memories are resolved through LIST; the fixed names below are for controllers
    // without INTERFACE.
    if (modern)
        return configByteDefault(part, fuse);
    if (fuse == "lock") {
        int n = part->getChild("LOCKBIT")->getChild("NMB_LOCK_BITS")->getText().toInt();
        // Limited to 0 to 8, so that the shift stays defined and the result fits in one byte.
        if (n < 0)
            n = 0;
        if (n > 8)
            n = 8;
        // One set bit for each lock bit: 6 bits give 0x3F, 8 give 0xFF, none gives 0x00.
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
        // The controller does not have this byte: "hfuse" with the list "[LOW]" ends here.
        return SString();
    }

    // "0" stands for "nothing stored": with it, or with empty text, the value is built from the
    // single bits below. A stored "0x00" is a real value and is returned.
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
    // Bit number and tag number agree: if only FUSE1 and FUSE5 have the default "1", the result is
    // 0x22. Bits beyond NMB_FUSE_BITS stay 0.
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
    // Must come first, because partOf() would take an empty name for the chosen controller.
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Equal names are the same controller even when the database does not know them.
    if (a.compare(b, true) == 0)
        return true;
    SXmlTag* partA = partOf(a);
    SXmlTag* partB = partOf(b);
    if (!partA->isValid() || !partB->isValid())
        return false;
    // Different names count as the same controller when their signatures agree.
    return partA->getAttribute("sig").compare(partB->getAttribute("sig"), true) == 0;
}

// ---- XmlMcus -----------------------------------------------------------------------------------

XmlMcus::XmlMcus()
{
    // Kept so that the destructor can hand the place back, as for the database object above.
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
    // A path that does not exist is turned away before load(), so what was loaded earlier stays.
    if (!SFileFind::exists(path))
        return false;
    return load(path) > 0;
}

SXmlTag* XmlMcus::findPart(const char* attribute, const SString& value)
{
    SXmlTag* root = getTag("AVR");
    // Searches whatever is loaded at the moment; there is no load state here and nothing is
    // fetched on demand.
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
    // The same normalisation as for the built-in database, so both accept the same spellings.
    const SString s = AvrMcuXml::normaliseSignature(signature);
    // There is no chosen controller here, so an empty signature has no answer.
    if (s.isEmpty())
        return SString();
    SXmlTag* part = findPartBySignature(s);
    if (!part->isValid())
        return SString();
    return part->getChild("ADMIN")->getChild("PART_NAME")->getText();
}
