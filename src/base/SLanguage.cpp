#include "SLanguage.h"

#include "FormatArguments.h"
#include "PluralRule.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<SLanguage*> g_current{nullptr};

bool skipped(unsigned char c) { return c >= 128 || c == '?'; }

// FNV-1a over the bytes of a key that count (skipped() leaves the others out).
unsigned keyHash(const char* key, size_t length)
{
    unsigned hash = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (!skipped(c))
            hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

// Whether two keys are equal as they compare: without the bytes skipped() leaves out.
bool sameKey(const char* a, size_t aLength, const char* b, size_t bLength)
{
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        while (i < aLength && skipped(static_cast<unsigned char>(a[i])))
            ++i;
        while (j < bLength && skipped(static_cast<unsigned char>(b[j])))
            ++j;
        if (i == aLength || j == bLength)
            return i == aLength && j == bLength;
        if (a[i++] != b[j++])
            return false;
    }
}

// Finds "~~" in text[from, length); -1 when none.
int findTildes(const char* text, int from, int length)
{
    for (int i = from; i + 1 < length; i++)
        if (text[i] == '~' && text[i + 1] == '~')
            return i;
    return -1;
}

bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

void trimRange(const char*& b, const char*& e)
{
    while (b < e && isBlank(*b))
        b++;
    while (e > b && isBlank(e[-1]))
        e--;
}

} // namespace

SLanguage::SLanguage() : language("de"), active(1)
{
    previous = g_current.exchange(this);
}

SLanguage::~SLanguage()
{
    SLanguage* self = this;
    g_current.compare_exchange_strong(self, previous);
}

SLanguage& SLanguage::instance()
{
    SLanguage* current = g_current.load();
    if (current)
        return *current;
    static SLanguage fallback;
    return fallback;
}

void SLanguage::clear()
{
    // As before any entry was loaded, nothing else is reset then.
    if (entries.empty()) {
        files.clear();
        return;
    }
    files.clear();
    entries.clear();
    slots.clear();
    loadMessages = "";
    clearMissingKeys();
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
    missingKeys.append(key, length);
    missingKeys.append("\r\n", 2);
}

void SLanguage::rebuildIndex()
{
    // A key that ends in a skipped byte is never found (as the comparison always had it).
    size_t size = 16;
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
    if (slots.empty())
        return nullptr;
    const size_t n = size_t(length > 0 ? length : 0);
    const unsigned hash = keyHash(key, n);
    const size_t mask = slots.size() - 1;
    for (size_t at = hash & mask; slots[at] != 0; at = (at + 1) & mask) {
        const Entry& entry = entries[slots[at] - 1];
        if (entry.hash == hash && sameKey(entry.key, entry.keyLength, key, n))
            return &entry;
    }
    return nullptr;
}

bool SLanguage::findKey(const char** key, int* length)
{
    // Keys compare without the bytes skipped() leaves out; the first entry of a key wins.
    const char* k = *key;
    if (const Entry* found = lookup(k, *length)) {
        // A text is read only when a run says it: its escapes then, once.
        Entry& entry = entries[size_t(found - entries.data())];
        *key = entry.text;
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
    if (n >= 3 && std::strncmp(k, "obj", 3) == 0) {
        *key = k + 3;
        *length = n - 3;
        return true;
    }
    return false;
}

const char* SLanguage::getText(const char** key)
{
    int length = static_cast<int>(std::strlen(*key));
    findKey(key, &length);
    return *key;
}

const char* SLanguage::resolve(const char* text, int* length, bool useTable, bool* fromTable)
{
    if (fromTable)
        *fromTable = false;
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
    if (german && std::strncmp(lang, "de", 2) == 0) {
        *length = germanLength;
        return german;
    }
    if (english && std::strncmp(lang, "en", 2) == 0) {
        *length = englishLength;
        return english;
    }
    if (useTable)
        noteMissing(key, keyLength);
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
    const char* own = resolve(format, &ownLength, false, nullptr);
    // Compared by position: a table text may order the arguments otherwise ("%2$s ... %1$d")
    // as long as it reads each as the literal's own text does.
    std::vector<std::string> a, b;
    bool ownOk = formatargs::read(std::string_view(own, size_t(ownLength)), a);
    bool tableOk = formatargs::read(std::string_view(translated, size_t(translatedLength)), b);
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
    const char* own = part(german ? (one ? 1 : 2) : (one ? 3 : 4), &ownLength);

    // The table's rule; German's and English's when it gives none it can read.
    const char* rule = "Plural-Forms";
    int ruleLength = 12;
    unsigned form = 0;
    const bool ruled = findKey(&rule, &ruleLength) && pluralrule::formOf(std::string_view(rule, size_t(ruleLength)), n, &form);
    if (!ruled && !pluralrule::formOf(pluralrule::kGermanic, n, &form))
        form = one ? 0 : 1;
    std::string formKey(key, size_t(keyLength));
    if (form > 0) {
        formKey += '.';
        formKey += std::to_string(form);
    }
    const char* found = formKey.c_str();
    int foundLength = static_cast<int>(formKey.size());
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

int SLanguage::load(SString& text)
{
    // The file's bytes are kept as they are: each entry points into them, its text ended by a
    // zero and unescaped in place (never longer than it was) when a run first says it.
    // Nothing else is copied.
    active = 0;
    files.emplace_back(text.getBuffer(), static_cast<size_t>(text.getLength()));
    text.clear();
    std::string& all = files.back();
    char* p = all.data();
    char* const end = p + all.size();
    int entry = 0;
    while (p < end) {
        entry++;
        while (p < end && isBlank(*p))
            p++;
        if (p >= end)
            break;   // only blanks were left
        char* lineEnd = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lineEnd)
            lineEnd = end;
        char* line = p;
        p = lineEnd < end ? lineEnd + 1 : end;
        if (*line == ';' || *line == '#' || *line == '[')
            continue;
        char* eq = static_cast<char*>(std::memchr(line, '=', static_cast<size_t>(lineEnd - line)));
        const char* kb = line;
        const char* ke = eq ? eq : lineEnd;
        const char* tb = eq ? eq + 1 : lineEnd;
        const char* te = lineEnd;
        trimRange(kb, ke);
        trimRange(tb, te);
        if (kb == ke) {
            loadMessages.appendFormat("SLanguage::load(..) Eintrag Nr. %d hat einen leeren Schl\xFCssel.\r\n", entry);
            continue;
        }
        char* textStart = line + (tb - line);
        const auto textLength = static_cast<size_t>(te - tb);
        // The zero goes where the text ends: a blank, the line's end or the file's. Only a
        // text with a backslash has escapes to read.
        textStart[textLength] = 0;
        const bool escaped = std::memchr(textStart, '\\', textLength) != nullptr;
        const auto keyLength = static_cast<size_t>(ke - kb);
        entries.push_back({kb, unsigned(keyLength), keyHash(kb, keyLength), textStart, unsigned(textLength), escaped,
                           escaped});
    }
    rebuildIndex();
    active = 1;
    return 1;
}
