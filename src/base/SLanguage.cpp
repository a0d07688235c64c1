/*
 * Turns literals of the form "~~key~~German~~English" into the text to show: a loaded table's text
 * for the key first, then the literal's own part for the language. load() keeps a whole file in
 * memory and hashes its entries; loadIndexed() takes a file with a ready-made hash index and reads
 * single slots and lines when a key is asked for. The translate functions reach both through
 * findKey(), and formats are checked against the literal before a table text is used. Results are
 * pointers into the caller's literal or into the strings held in files, so they must not be used
 * after clear(), and files must not move its strings when it grows.
 */
#include "SLanguage.h"

#include "FormatArguments.h"
#include "LanguageIndex.h"
#include "PluralRule.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<SLanguage*> g_current{nullptr};

using languageindex::keyHash;
using languageindex::sameKey;
using languageindex::skipped;

// Finds "~~" in text[from, length); -1 when none.
int findTildes(const char* text, int from, int length)
{
    // The bound is i + 1 because two bytes are compared; a single "~" at the end is no mark.
    for (int i = from; i + 1 < length; i++)
        if (text[i] == '~' && text[i + 1] == '~')
            return i;
    return -1;
}

} // namespace

SLanguage::SLanguage() : language("de"), active(1)
{
    previous = g_current.exchange(this);
}

SLanguage::~SLanguage()
{
    SLanguage* self = this;
    // Puts the predecessor back only while this object is still the current one.
    g_current.compare_exchange_strong(self, previous);
}

SLanguage& SLanguage::instance()
{
    SLanguage* current = g_current.load();
    if (current)
        return *current;
    // The constructor enters the fallback as the current object, so it is found above from the
    // second call on.
    static SLanguage fallback;
    return fallback;
}

void SLanguage::clear()
{
    // As before any entry was loaded, nothing else is reset then.
    if (entries.empty() && indexed.empty()) {
        files.clear();
        sources = 0;
        return;
    }
    // These go together: entries and said point into files, slots holds positions in entries, and
    // the ids in said contain layer numbers that a new indexed file would use again.
    files.clear();
    entries.clear();
    slots.clear();
    indexed.clear();
    said.clear();
    sources = 0;
    loadMessages = "";
    clearMissingKeys();
    // Back to the constructor's language; a caller that wants another one has to set it again
    // after clearing.
    language = "de";
}

SString SLanguage::getMissingKeys() const
{
    std::lock_guard<std::mutex> lock(missingMutex);
    return missingKeys;
}

void SLanguage::clearMissingKeys()
{
    std::lock_guard<std::mutex> lock(missingMutex);
    missingKeys.clear();
}

void SLanguage::noteMissing(const char* key, int length)
{
    std::lock_guard<std::mutex> lock(missingMutex);
    // The key usually lies inside a longer literal without a zero behind it, so its length is
    // needed. Repeats are not filtered: a key missed twice is listed twice.
    missingKeys.append(key, length);
    missingKeys.append("\r\n", 2);
}

void SLanguage::rebuildIndex()
{
    // A key that ends in a skipped byte is never found (as the comparison always had it).
    size_t size = 16;
    // The size is a power of two, so that a mask can replace the modulo, and at least twice the
    // number of entries: 8 entries give 16 slots, 9 give 32. At least half the slots thus stay
    // empty, which is what ends the probing here and in lookup().
    while (size < entries.size() * 2)
        size *= 2;
    slots.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t e = 0; e < entries.size(); ++e) {
        const Entry& entry = entries[e];
        if (entry.keyLength == 0 || skipped(static_cast<unsigned char>(entry.key[entry.keyLength - 1])))
            continue;
        for (size_t at = entry.hash & mask;; at = (at + 1) & mask) {
            if (slots[at] == 0) {
                // Slots hold the position plus one, because 0 marks an empty slot.
                slots[at] = unsigned(e + 1);
                break;
            }
            const Entry& other = entries[slots[at] - 1];
            if (other.hash == entry.hash && sameKey(other.key, other.keyLength, entry.key, entry.keyLength))
                break;   // the first entry of a key wins
        }
    }
}

const SLanguage::Entry* SLanguage::lookup(const char* key, int length) const
{
    // Before the first load there is no slot, and the mask below would be computed from size 0.
    if (slots.empty())
        return nullptr;
    const size_t n = size_t(length > 0 ? length : 0);
    const unsigned hash = keyHash(key, n);
    const size_t mask = slots.size() - 1;
    // Walks the same chain that rebuildIndex() filled, until an empty slot shows that the key is
    // absent. The result points into entries and is valid only until the next load.
    for (size_t at = hash & mask; slots[at] != 0; at = (at + 1) & mask) {
        const Entry& entry = entries[slots[at] - 1];
        if (entry.hash == hash && sameKey(entry.key, entry.keyLength, key, n))
            return &entry;
    }
    return nullptr;
}

// On success key and length are replaced by the text found; on failure both stay as they were,
// which getText() relies on.
bool SLanguage::findKey(const char** key, int* length)
{
    // Keys compare without the bytes skipped() leaves out; the first entry of a key wins.
    const char* k = *key;
    const Entry* found = lookup(k, *length);
    if (!indexed.empty()) {
        // A file taken through its index, loaded before the file of the entry found, wins.
        const size_t n = size_t(*length > 0 ? *length : 0);
        const unsigned hash = keyHash(k, n);
        // Source numbers are given in load order across both kinds of file. If an indexed file is
        // 0, a plain one 1 and another indexed one 2, an entry found in file 1 can be overruled
        // only by file 0. Without a find the limit is the largest number, so all layers are asked.
        // The layers are in ascending order, so the loop may stop at the first one past the limit.
        const unsigned limit = found ? found->source : ~0u;
        for (size_t layer = 0; layer < indexed.size() && indexed[layer].source < limit; ++layer) {
            const char* text = nullptr;
            unsigned textLength = 0;
            if (findIndexed(layer, k, n, hash, &text, &textLength)) {
                *key = text;
                *length = static_cast<int>(textLength);
                return true;
            }
        }
    }
    if (found) {
        // A text is read only when a run says it: its escapes then, once.
        Entry& entry = entries[size_t(found - entries.data())];
        *key = entry.text;
        // hasEscapes is not changed after loading and can be read without the lock; escaped and
        // the length do change below, so such entries are always read under it.
        if (!entry.hasEscapes) {
            *length = static_cast<int>(entry.textLength);
            return true;
        }
        std::lock_guard<std::mutex> guard(escapeMutex);
        if (entry.escaped) {
            SString value;
            value.append(entry.text, static_cast<int>(entry.textLength));
            value.unescape();
            entry.textLength = static_cast<unsigned>(value.getLength());
            std::memcpy(entry.text, value.getBuffer(), entry.textLength);
            entry.text[entry.textLength] = 0;
            entry.escaped = false;
        }
        *length = static_cast<int>(entry.textLength);
        return true;
    }
    const int n = *length;
    // A key starting with "obj" that no table has stands for its own rest: "objHouse" of length 8
    // gives "House" of length 5. Callers see this as a find.
    if (n >= 3 && std::strncmp(k, "obj", 3) == 0) {
        *key = k + 3;
        *length = n - 3;
        return true;
    }
    return false;
}

bool SLanguage::findIndexed(size_t layer, const char* key, size_t length, unsigned hash, const char** text,
                            unsigned* textLength)
{
    using languageindex::readU32;
    // Covers the readers as well as files and said, which this lookup may extend.
    std::lock_guard<std::mutex> guard(indexedMutex);
    const Indexed& file = indexed[layer];
    // loadIndexed() has made sure that the slot count is a power of two.
    const uint32_t mask = file.slotCount - 1;
    std::string bytes;
    uint32_t at = hash & mask;
    // The probe count ends the search after one full round, even if the index has no empty slot.
    for (uint32_t probes = 0; probes <= mask; ++probes, at = (at + 1) & mask) {
        if (!file.index(languageindex::kHeaderSize + at * languageindex::kSlotSize, languageindex::kSlotSize, bytes)
            || bytes.size() != languageindex::kSlotSize)
            return false;
        const auto* slot = reinterpret_cast<const unsigned char*>(bytes.data());
        const uint32_t keyPlace = readU32(slot + 4);
        // The key's offset is stored plus one, so that a key at offset 0 differs from an empty
        // slot.
        if (keyPlace == 0)
            return false;
        if (readU32(slot) != hash)
            continue;
        // One number for layer and slot: layer 1, slot 5 gives 0x100000005.
        const uint64_t id = uint64_t(layer) << 32 | at;
        auto known = said.find(id);
        if (known == said.end()) {
            // The key and the text lie on one line, the text after the key.
            const uint64_t keyOffset = keyPlace - 1;
            const uint64_t keyLength = readU32(slot + 8);
            const uint64_t textOffset = readU32(slot + 12);
            const uint64_t textEnd = textOffset + readU32(slot + 16);
            // The sums are in 64 bits and cannot wrap. A key at 100 of length 5 with a text at 108
            // of length 4 passes, and 12 bytes are read from 100: the key is the first 5, the text
            // starts at 8. An end within the file size also means that the casts to 32 bits below
            // lose nothing.
            if (textOffset < keyOffset + keyLength || textEnd > file.fileSize)
                return false;
            std::string line;
            if (!file.file(uint32_t(keyOffset), uint32_t(textEnd - keyOffset), line) || line.size() != textEnd - keyOffset)
                return false;
            Said entry;
            entry.key = line.substr(0, size_t(keyLength));
            std::string value = line.substr(size_t(textOffset - keyOffset));
            if (value.find('\\') != std::string::npos) {
                SString unescaped;
                unescaped.append(value.data(), static_cast<int>(value.size()));
                unescaped.unescape();
                value.assign(unescaped.getBuffer(), size_t(unescaped.getLength()));
            }
            files.push_back(std::move(value));
            // Taken after the move into files, since a short string keeps its bytes inside the
            // object and they change place with it.
            entry.text = files.back().c_str();
            entry.textLength = unsigned(files.back().size());
            known = said.emplace(id, std::move(entry)).first;
        }
        const Said& entry = known->second;
        // Equal hashes do not prove equal keys. A slot read for another key stays in said, and the
        // search goes on with the next slot.
        if (sameKey(entry.key.data(), entry.key.size(), key, length)) {
            *text = entry.text;
            *textLength = entry.textLength;
            return true;
        }
    }
    return false;
}

const char* SLanguage::getText(const char** key)
{
    // The length is not handed back, so the result has to end in a zero: table texts are stored
    // with one, and otherwise it is the caller's own string or its tail.
    int length = static_cast<int>(std::strlen(*key));
    findKey(key, &length);
    return *key;
}

const char* SLanguage::resolve(const char* text, int* length, bool useTable, bool* fromTable)
{
    if (fromTable)
        *fromTable = false;
    // The text comes back with its length untouched, so a length of -1 stays -1; translateFormat()
    // allows for that.
    if (!text || !active)
        return text;
    int len = *length < 0 ? static_cast<int>(std::strlen(text)) : *length;
    if (len < 2 || text[0] != '~' || text[1] != '~')
        return text;

    const char* key = text + 2;
    int keyLength;
    const char* german = nullptr;
    int germanLength = 0;
    const char* english = nullptr;
    int englishLength = 0;
    // In "~~k~~Ja~~Yes", 12 bytes long, second is 3 and third is 7: the key has 1 byte, the German
    // text 2 from position 5, the English one 3 from position 9.
    int second = findTildes(text, 2, len);
    if (second >= 0) {
        keyLength = second - 2;
        int third = findTildes(text, second + 2, len);
        german = text + second + 2;
        if (third >= 0) {
            germanLength = third - (second + 2);
            english = text + third + 2;
            englishLength = len - (third + 2);
        } else {
            // A single text after the key counts as the German one.
            germanLength = len - (second + 2);
        }
    } else {
        keyLength = len - 2;
    }

    if (useTable) {
        const char* found = key;
        int foundLength = keyLength;
        if (findKey(&found, &foundLength)) {
            if (fromTable)
                *fromTable = true;
            *length = foundLength;
            return found;
        }
    }
    const char* lang = language.getBuffer();
    // Only the first two letters count, so "de_AT" is German too.
    if (german && std::strncmp(lang, "de", 2) == 0) {
        *length = germanLength;
        return german;
    }
    if (english && std::strncmp(lang, "en", 2) == 0) {
        *length = englishLength;
        return english;
    }
    // Reached when neither a table nor the literal has a text in the current language. A pass
    // without the table notes nothing, so translateFormat() does not list a key twice.
    if (useTable)
        noteMissing(key, keyLength);
    // For any other language English comes before German, and the bare key is the last resort.
    if (english) {
        *length = englishLength;
        return english;
    }
    if (german) {
        *length = germanLength;
        return german;
    }
    *length = keyLength;
    return key;
}

const char* SLanguage::translate(const char* text, int* length)
{
    return resolve(text, length, true, nullptr);
}

const char* SLanguage::translateFormat(const char* format, int* length)
{
    int original = *length < 0 ? static_cast<int>(std::strlen(format)) : *length;
    bool fromTable = false;
    int translatedLength = *length;
    const char* translated = resolve(format, &translatedLength, true, &fromTable);
    if (!fromTable) {
        *length = translated == format ? original : translatedLength;
        return translated;
    }
    int ownLength = original;
    // The second pass leaves out the table and gives the literal's own text to compare with.
    const char* own = resolve(format, &ownLength, false, nullptr);
    // Compared by position: a table text may order the arguments otherwise ("%2$s ... %1$d")
    // as long as it reads each as the literal's own text does.
    std::vector<std::string> a, b;
    bool ownOk = formatargs::read(std::string_view(own, size_t(ownLength)), a);
    bool tableOk = formatargs::read(std::string_view(translated, size_t(translatedLength)), b);
    // The caller's arguments match the literal, so a table text that reads others, say a string
    // where a number is passed, would misread them. If the literal's own text cannot be read,
    // there is nothing to compare and a readable table text is taken.
    if (tableOk && (!ownOk || a == b)) {
        *length = translatedLength;
        return translated;
    }
    *length = ownLength;
    return own;
}

const char* SLanguage::translatePlural(const char* format, unsigned long long n, int* length)
{
    const int len = *length < 0 ? static_cast<int>(std::strlen(format)) : *length;
    // The key and the four texts; anything else is an ordinary literal.
    int marks[5];
    int count = 0;
    // Stops at five marks, so a further "~~" would belong to the fifth text.
    for (int at = findTildes(format, 0, len); at >= 0 && count < 5; at = findTildes(format, at + 2, len))
        marks[count++] = at;
    if (!active || count != 5 || marks[0] != 0) {
        *length = len;
        return translateFormat(format, length);
    }
    auto part = [&](int i, int* partLength) {
        const int begin = marks[i] + 2;
        *partLength = (i + 1 < count ? marks[i + 1] : len) - begin;
        return format + begin;
    };
    int keyLength = 0;
    const char* key = part(0, &keyLength);
    const bool one = n == 1;
    int ownLength = 0;
    const bool german = std::strncmp(language.getBuffer(), "de", 2) == 0;
    // The parts are key, German singular, German plural, English singular, English plural. With n
    // = 0 the plural is taken, and languages other than German get the English parts.
    const char* own = part(german ? (one ? 1 : 2) : (one ? 3 : 4), &ownLength);

    // The table's rule; German's and English's when it gives none it can read.
    const char* rule = "Plural-Forms";
    int ruleLength = 12;
    unsigned form = 0;
    // The rule is stored in the table like any text, under this key of 12 letters.
    const bool ruled = findKey(&rule, &ruleLength) && pluralrule::formOf(std::string_view(rule, size_t(ruleLength)), n, &form);
    if (!ruled && !pluralrule::formOf(pluralrule::kGermanic, n, &form))
        form = one ? 0 : 1;
    // Form 0 is stored under the key itself, the others with a suffix: "files", "files.1",
    // "files.2".
    std::string formKey(key, size_t(keyLength));
    if (form > 0) {
        formKey += '.';
        formKey += std::to_string(form);
    }
    const char* found = formKey.c_str();
    int foundLength = static_cast<int>(formKey.size());
    // The second test recognises the "obj" rule by its pointer, three bytes into formKey. That
    // string ends with this function, so such a result must not be returned.
    if (!findKey(&found, &foundLength) || found == formKey.c_str() + 3) {
        // Not in the table (the "obj" rule finds every key so named: no entry).
        if (std::strncmp(language.getBuffer(), "en", 2) != 0 && !german)
            noteMissing(key, keyLength);
        *length = ownLength;
        return own;
    }
    // As translateFormat: a table text that reads other arguments than the literal's is not used.
    std::vector<std::string> a, b;
    const bool ownOk = formatargs::read(std::string_view(own, size_t(ownLength)), a);
    const bool tableOk = formatargs::read(std::string_view(found, size_t(foundLength)), b);
    if (tableOk && (!ownOk || a == b)) {
        *length = foundLength;
        return found;
    }
    *length = ownLength;
    return own;
}

bool SLanguage::loadIndexed(uint32_t fileSize, Reader file, Reader index)
{
    using languageindex::readU32;
    std::string head;
    // Nothing in the object changes until all checks have passed, so after a false the caller can
    // still load the file another way.
    if (!index(0, languageindex::kHeaderSize, head) || head.size() != languageindex::kHeaderSize
        || head.compare(0, 4, languageindex::kMagic, 4) != 0)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    const uint32_t slotCount = readU32(bytes + 8);
    // An index that names another file size does not belong to this text file. The slot count must
    // be a power of two for the mask in findIndexed(), and the upper limit keeps slot offsets
    // within 32 bits.
    if (readU32(bytes + 4) != fileSize || slotCount == 0 || (slotCount & (slotCount - 1)) != 0
        || slotCount > (0xFFFFFFFFu - languageindex::kHeaderSize) / languageindex::kSlotSize)
        return false;
    // Every slot is there.
    std::string last;
    // Reading the last slot shows that the index is not cut short.
    if (!index(languageindex::kHeaderSize + (slotCount - 1) * languageindex::kSlotSize, languageindex::kSlotSize, last)
        || last.size() != languageindex::kSlotSize)
        return false;
    // While active is 0, resolve() hands literals back as they are.
    active = 0;
    indexed.push_back({std::move(file), std::move(index), fileSize, slotCount, sources++});
    active = 1;
    return true;
}

int SLanguage::load(SString& text)
{
    // The file's bytes are kept as they are: each entry points into them, its text ended by a
    // zero and unescaped in place (never longer than it was) when a run first says it.
    // Nothing else is copied.
    active = 0;
    files.emplace_back(text.getBuffer(), static_cast<size_t>(text.getLength()));
    // The bytes now lie in files; the caller's string is emptied so that they are not held twice.
    text.clear();
    std::string& all = files.back();
    char* const base = all.data();
    const unsigned source = sources++;
    languageindex::forEachLine(base, all.size(), [&](const languageindex::Line& line) {
        if (line.keyBegin == line.keyEnd) {
            loadMessages.appendFormat("SLanguage::load(..) Eintrag Nr. %d hat einen leeren Schl\xFCssel.\r\n",
                                      line.number);
            return;
        }
        // The line's pointers are read-only; the same place is reached through base, which may be
        // written to.
        char* textStart = base + (line.textBegin - base);
        const auto textLength = static_cast<size_t>(line.textEnd - line.textBegin);
        // The zero goes where the text ends: a blank, the line's end or the file's. Only a
        // text with a backslash has escapes to read.
        textStart[textLength] = 0;
        const bool escaped = std::memchr(textStart, '\\', textLength) != nullptr;
        const auto keyLength = static_cast<size_t>(line.keyEnd - line.keyBegin);
        // The flag is stored twice: one tells for good that the text had escapes, the other is
        // cleared once findKey() has resolved them.
        entries.push_back({line.keyBegin, unsigned(keyLength), keyHash(line.keyBegin, keyLength), textStart,
                           unsigned(textLength), escaped, escaped, source});
    });
    // Built anew over the entries of all files in load order, which lets the earlier file win when
    // a key occurs in both.
    rebuildIndex();
    active = 1;
    return 1;
}
