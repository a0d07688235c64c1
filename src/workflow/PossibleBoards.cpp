/*
 * Keeps programmers and boards in one map keyed by id and answers lookups by id, by typed input
 * and as a text listing. init empties the map and takes the board sections; avrdude's
 * configuration joins later, when a method finds that it needs it. That reading parses into a
 * separate map first and then merges, so entries already present keep their values. The flag
 * dudeLoaded, shared by these methods, holds the reading to one attempt per init.
 */
#include "PossibleBoards.h"

#include "BoardList.h"
#include "DudeLocator.h"
#include "SDebug.h"
#include "SFile.h"
#include "SFileIni.h"
#include "SMapStringToString.h"
#include "SRegExp.h"
#include "SResources.h"
#include "SStringList.h"

#include <algorithm>
#include <cstring>

namespace {

// Text of group k of the last match of expression in subject, "" when it took no part.
SString group(SRegExp& expression, const char* subject, int k, bool* present = nullptr)
{
    // Offsets come in pairs, so group 1 has its start at index 2 and its end at index 3; a
    // negative start marks a group that took no part.
    int start = expression.getOffset(2 * k);
    int end = expression.getOffset(2 * k + 1);
    // A group that matched nothing but took part has start equal to end and counts as present. So
    // an entry with desc = "" differs from one without a desc.
    bool there = start >= 0 && end >= start;
    if (present)
        *present = there;
    if (!there)
        return SString();
    return rawCopy(subject + start, end - start);
}

} // namespace

// Compares the shared prefix as bytes and lets the length decide a tie: "usb" against "usbasp" is
// equal over 3 bytes, then 3 - 6 is negative, so the shorter id comes first.
int PossibleBoards::compareAt(int index, const SString& key) const
{
    const SString& id = *entries.list[index].key;
    int common = id.getLength() < key.getLength() ? id.getLength() : key.getLength();
    int c = std::memcmp(id.c_str(), key.c_str(), size_t(common));
    if (c == 0)
        c = id.getLength() - key.getLength();
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int PossibleBoards::readDudeConfig(const SString& text)
{
    return readDudeConfig(text.c_str(), text.getLength());
}

int PossibleBoards::readDudeConfig(const char* begin, int size)
{
    // A programmer entry begins a line; its id follows at once, its desc directly after
    // the id. An entry derived with `programmer parent "..."` may leave its desc out and
    // then has its parent's.
    SRegExp expression(SString("%\\nprogrammer(?:[ \\t]+parent[ \\t]+\"([^\"\\n]*)\")?\\s*id\\s*=\\s*\"([\\w-]*)\";"
                               "(?:\\s*desc\\s*=\\s*\"(.*?)\";)?%"));
    if (!expression.isCompiled())
        return 0;
    // Holds the desc of each entry read so far. A parent is therefore found only when it stands
    // earlier in the text than the entry derived from it.
    SMapStringToString descriptions;
    int found = 0;
    // Every entry begins with "\nprogrammer": the expression is tried, anchored, only where
    // that stands, not at each of the file's lines.
    static const char kHead[] = "\nprogrammer";
    // A negative size counts as an empty text; as a size_t it would become a huge length.
    const size_t length = size > 0 ? size_t(size) : 0;
    for (size_t from = 0; from < length;) {
        const void* at = memmem(begin + from, length - from, kHead, sizeof kHead - 1);
        if (!at)
            break;
        const int position = int(static_cast<const char*>(at) - begin);
        if (!expression.matchIn(begin, size, position, SRegExp::ANCHORED)) {
            // Steps over this newline only, so the search goes on behind a head that turned out
            // not to begin a full entry.
            from = size_t(position) + 1;
            continue;
        }
        // Goes on at the end of the whole match. That is just behind a semicolon, so the newline
        // that begins the next entry is still ahead.
        from = size_t(expression.getOffset(1));
        bool derived = false;
        bool hasDesc = false;
        SString parent = group(expression, begin, 1, &derived);
        SString id = group(expression, begin, 2);
        SString desc = group(expression, begin, 3, &hasDesc);
        if (!hasDesc) {
            // Without a desc and without a parent there is no text to show, so the entry is
            // neither stored nor counted.
            if (!derived)
                continue;
            descriptions.lookup(parent, desc);
        }
        // An inherited desc is stored under the entry's own id as well, so a chain of derived
        // entries passes it on.
        descriptions.set(id, desc);

        PossibleBoard* entry = getOrCreate(id);
        entry->id = id;
        entry->progType = "dude";
        entry->progSubType = id;
        entry->text.clear();
        entry->text.append(id);
        entry->text.append(" - ");
        entry->text.append(desc);
        // The id "usbasp" gives /^\s*usbasp\s*$/i. The expression above lets only word characters
        // and hyphens into an id, so nothing in it needs escaping.
        entry->inputFilter = "/^\\s*";
        entry->inputFilter.append(id);
        entry->inputFilter.append("\\s*$/i");
        ++found;
    }
    return found;
}

bool PossibleBoards::readBoards(const SString& iniPath)
{
    SFileIni ini;
    if (iniPath.isEmpty() || !ini.open(iniPath, false, true))
        return false;
    return readBoards(ini);
}

bool PossibleBoards::readBoards(SFileIni& ini)
{
    takeBoards(BoardList::sectionsOf(ini));
    return true;
}

// Sets every field of the entry, so nothing of an earlier entry with the same id shows through; of
// two sections with one id the later wins.
void PossibleBoards::takeBoards(const std::vector<BoardList::Section>& sections)
{
    for (const BoardList::Section& section : sections) {
        SString id = section.value("id");
        PossibleBoard* entry = getOrCreate(id);
        entry->id = id;
        entry->progType = section.value("progType");
        entry->progSubType = section.value("progSubType");
        entry->text = section.value("text");
        entry->inputFilter = section.value("inputFilter");
        entry->portKey = section.value("portKey");
        entry->listed = true;
    }
}

int PossibleBoards::init()
{
    removeAll();
    // Must be cleared before the fallback below, which would otherwise return at once and leave
    // the list empty.
    dudeLoaded = false;
    bool read = false;
    if (processorIniPath.isEmpty()) {
        if (const auto sections = BoardList::processorSections()) {
            takeBoards(*sections);
            read = true;
        }
    } else {
        read = readBoards(processorIniPath);
    }
    if (!read) {
        SDebug::instance().print("PossibleBoards::init(..) FEHLER beim Lesen der processor.ini");
        loadDudeProgrammers();
        return 0;
    }
    return 1;
}

void PossibleBoards::loadDudeProgrammers()
{
    if (dudeLoaded)
        return;
    // Set before the path and the file are checked: a configuration that is absent or empty is not
    // looked for again until the next init.
    dudeLoaded = true;
    SString confPath = dudeConfigPath.isEmpty() ? DudeLocator::findConfigFor("") : dudeConfigPath;
    if (confPath.isEmpty())
        return;
    const SFileView conf(confPath);
    if (conf.size() == 0)
        return;
    // A separate map keeps readDudeConfig, which overwrites entries of the same id, away from the
    // boards already taken.
    PossibleBoards dude;
    int n = dude.readDudeConfig(conf.data(), conf.size());
    SDebug::instance().printf("PossibleBoards::loadDudeProgrammers(..) %d avrdude-Programmer aus %s", n,
                              confPath.c_str());
    // In a sorted map the key decides the place, so only the absent ids are added.
    if (isSorted()) {
        for (int i = 0; i < dude.getCount(); ++i)
            if (!hasKey(*dude.getKeyAt(i)))
                set(*dude.getKeyAt(i), *dude.getValueAt(i));
        return;
    }
    // The avrdude entries go first, in their order; an entry of processor.ini with the same
    // id moves to that place (its object stays), the others follow in their order.
    int place = 0;
    // Example: the list is A, usbasp and avrdude gives x, usbasp, y. Inserting x at 0 gives x, A,
    // usbasp; usbasp rotates from 2 to 1; y goes in at 2. The result is x, usbasp, y, A.
    for (int i = 0; i < dude.getCount(); ++i) {
        const SString& id = *dude.getKeyAt(i);
        const int at = find(id);
        if (at < 0) {
            insertEntry(place++, id, *dude.getValueAt(i));
        } else if (at >= place) {
            std::rotate(entries.list + place, entries.list + at, entries.list + at + 1);
            ++place;
        }
    }
}

PossibleBoard* PossibleBoards::getBoard(const SString& id)
{
    // An id already in the map is answered without touching avrdude's configuration.
    if (!dudeLoaded && !hasKey(id))
        loadDudeProgrammers();
    return getValue(id, false);
}

const PossibleBoard* PossibleBoards::findListed(const SString& id)
{
    for (int i = 0; i < getCount(); ++i) {
        const PossibleBoard* entry = getValueAt(i);
        if (entry->listed && entry->id.compare(id, true) == 0)
            return entry;
    }
    return nullptr;
}

PossibleBoard* PossibleBoards::findByInput(const SString& input)
{
    loadDudeProgrammers();
    SDebug::instance().print(SString("PossibleBoards::findByInput(..) input=") + input);
    // Runs backwards, so boards that the merge left behind the avrdude entries are tried before
    // them.
    for (int i = getCount() - 1; i >= 0; --i) {
        PossibleBoard* entry = getValueAt(i);
        SDebug::instance().print(SString("PossibleBoards::findByInput(..) inputFilter=") + entry->inputFilter);
        // An entry without a filter names nothing (an empty pattern would match any input).
        if (entry->inputFilter.isEmpty())
            continue;
        SRegExp expression;
        if (expression.findOne(input, entry->inputFilter, 0) == 0) {
            SDebug::instance().print("PossibleBoards::findByInput(..) GEFUNDEN !!!");
            return entry;
        }
    }
    return absent();
}

SString PossibleBoards::toText()
{
    loadDudeProgrammers();
    SString text;
    for (int i = 0; i < getCount(); ++i) {
        PossibleBoard* entry = getValueAt(i);
        text.append(*getKeyAt(i));
        text.append(": ");
        text.append(entry->progType);
        text.append(" - ");
        text.append(entry->progSubType);
        text.append(" # ");
        text.append(entry->text);
        text.append("\r\n");
    }
    return text;
}
