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

[[noreturn]] void fatalAllocation(const char* what)
{
    std::fprintf(stderr, "Assertion failed: %s (out of memory)\n", what);
    std::abort();
}

// Finds "~~" in text[from, length); -1 when none.
int findTildes(const char* text, int from, int length)
{
    for (int i = from; i + 1 < length; i++)
        if (text[i] == '~' && text[i + 1] == '~')
            return i;
    return -1;
}

bool skipped(unsigned char c) { return c >= 128 || c == '?'; }

// A key as it is compared: without the bytes skipped() leaves out.
std::string comparedKey(const char* key, int length)
{
    if (length > 0 && std::none_of(key, key + length, [](char c) { return skipped(static_cast<unsigned char>(c)); }))
        return std::string(key, size_t(length));
    std::string out;
    out.reserve(size_t(length > 0 ? length : 0));
    for (int i = 0; i < length; ++i)
        if (!skipped(static_cast<unsigned char>(key[i])))
            out += key[i];
    return out;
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
    std::free(pKeys);
    std::free(pPairs);
    std::free(pTexts);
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
    if (!tablesAllocated)
        return;
    std::free(pKeys);
    std::free(pPairs);
    std::free(pTexts);
    pKeys = nullptr;
    pPairs = nullptr;
    pTexts = nullptr;
    nKeysSize = nKeysUsed = 0;
    nPairsSize = nPairsUsed = 0;
    nTextsSize = nTextsUsed = 0;
    keyIndex.clear();
    comparedKeys.clear();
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
    // The keys as they compare, pointing into the key table (which does not move until the
    // next load); only a key with skipped bytes needs a compared copy of its own. The first
    // entry of a key wins; a key that ends in a skipped byte is never found (as the
    // comparison always had it).
    keyIndex.clear();
    comparedKeys.clear();
    const unsigned entries = nPairsUsed / 8;
    keyIndex.reserve(entries);
    for (unsigned e = 0; e < entries; ++e) {
        const char* k = pKeys + pPairs[2 * e];
        const size_t n = std::strlen(k);
        if (n == 0 || skipped(static_cast<unsigned char>(k[n - 1])))
            continue;
        std::string_view view(k, n);
        if (std::any_of(view.begin(), view.end(), [](char c) { return skipped(static_cast<unsigned char>(c)); })) {
            comparedKeys.push_back(comparedKey(k, int(n)));
            view = comparedKeys.back();
        }
        keyIndex.emplace(view, e);
    }
}

bool SLanguage::findKey(const char** key, int* length)
{
    // Keys compare without the bytes skipped() leaves out; the first entry of a key wins.
    const char* k = *key;
    std::string compared;
    std::string_view wanted(k, size_t(*length > 0 ? *length : 0));
    if (std::any_of(wanted.begin(), wanted.end(), [](char c) { return skipped(static_cast<unsigned char>(c)); })) {
        compared = comparedKey(k, *length);
        wanted = compared;
    }
    const auto found = keyIndex.find(wanted);
    if (found != keyIndex.end()) {
        *key = pTexts + pPairs[2 * found->second + 1];
        *length = static_cast<int>(std::strlen(*key));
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
    if (form > 0)
        formKey += "." + std::to_string(form);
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

bool SLanguage::growTable(char** table, unsigned* size, unsigned wanted)
{
    char* p = static_cast<char*>(std::realloc(*table, wanted));
    if (!p && wanted)
        fatalAllocation(table == &pKeys ? "hHeap" : "pBuffer");
    if (wanted > *size)
        std::memset(p + *size, 0, wanted - *size);
    *table = p;
    *size = wanted;
    tablesAllocated = true;
    return true;
}

void SLanguage::growPairs(unsigned wanted)
{
    auto* p = static_cast<unsigned*>(std::realloc(pPairs, wanted));
    if (!p)
        fatalAllocation("hHeap");
    if (wanted > nPairsSize)
        std::memset(reinterpret_cast<char*>(p) + nPairsSize, 0, wanted - nPairsSize);
    pPairs = p;
    nPairsSize = wanted;
    tablesAllocated = true;
}

int SLanguage::load(SString& text)
{
    active = 0;
    std::string all(text.getBuffer(), static_cast<size_t>(text.getLength()));
    text.clear();
    const char* p = all.data();
    const char* end = p + all.size();
    int entry = 0;
    while (p < end) {
        entry++;
        while (p < end && isBlank(*p))
            p++;
        if (p >= end)
            break;   // only blanks were left
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lineEnd)
            lineEnd = end;
        const char* line = p;
        p = lineEnd < end ? lineEnd + 1 : end;
        if (*line == ';' || *line == '#' || *line == '[')
            continue;
        const char* eq = static_cast<const char*>(std::memchr(line, '=', static_cast<size_t>(lineEnd - line)));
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
        // Only a text with a backslash has escapes to read.
        SString value;
        const bool escaped = std::memchr(tb, '\\', static_cast<size_t>(te - tb)) != nullptr;
        if (escaped) {
            value.append(tb, static_cast<int>(te - tb));
            value.unescape();
        }
        const char* textStart = escaped ? value.getBuffer() : tb;
        unsigned keyLength = static_cast<unsigned>(ke - kb);
        unsigned textLength = escaped ? static_cast<unsigned>(value.getLength()) : static_cast<unsigned>(te - tb);

        if (nPairsSize - nPairsUsed < 8)
            growPairs(nPairsUsed + 1008);
        if (nKeysSize - nKeysUsed < keyLength + 10)
            growTable(&pKeys, &nKeysSize, nKeysUsed + keyLength + 1000);
        if (nTextsSize - nTextsUsed < textLength + 10)
            growTable(&pTexts, &nTextsSize, nTextsUsed + textLength + 1000);
        pPairs[nPairsUsed / 4] = nKeysUsed;
        pPairs[nPairsUsed / 4 + 1] = nTextsUsed;
        nPairsUsed += 8;
        std::memcpy(pKeys + nKeysUsed, kb, keyLength);
        nKeysUsed += keyLength;
        pKeys[nKeysUsed++] = 0;
        std::memcpy(pTexts + nTextsUsed, textStart, textLength);
        nTextsUsed += textLength;
        pTexts[nTextsUsed++] = 0;
    }
    if (tablesAllocated) {
        growTable(&pKeys, &nKeysSize, nKeysUsed + 1);
        pKeys[nKeysUsed] = 0;
        growTable(&pTexts, &nTextsSize, nTextsUsed + 1);
        pTexts[nTextsUsed] = 0;
        if (nPairsUsed)
            growPairs(nPairsUsed);
    }
    rebuildIndex();
    active = 1;
    return 1;
}
