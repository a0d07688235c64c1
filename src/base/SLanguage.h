// SLanguage: the process-wide language table. Resolves "~~key~~German~~English" literals
// through the loaded language files (key=text lines), falling back to the literal itself.
#pragma once

#include "SString.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class SLanguage {
public:
    SLanguage();
    virtual ~SLanguage();
    SLanguage(const SLanguage&) = delete;
    SLanguage& operator=(const SLanguage&) = delete;

    // The object main() constructed, or (no such object, as in tests) a default one.
    // The newest constructed object wins; its destruction brings back the one before.
    static SLanguage& instance();

    virtual const char* getClassName() const { return "SLanguage"; }
    static const char* getClassNameStatic() { return "SLanguage"; }

    void clear();
    int load(SString& text);
    // Puts length bytes of a file from offset into bytes; false when it cannot (or the file
    // has fewer).
    using Reader = std::function<bool(uint32_t offset, uint32_t length, std::string& bytes)>;
    // Takes a language file of fileSize bytes through the index the build made of it
    // (LanguageIndex.h), in the place of load: a text is read, by file, only when a run says
    // it. False, and nothing taken, when index is no index of such a file.
    bool loadIndexed(uint32_t fileSize, Reader file, Reader index);
    const char* translate(const char* text, int* length);
    bool findKey(const char** key, int* length);
    const char* getText(const char** key);
    // translate for a printf format: a table text that reads other arguments, or the same
    // ones as other types, than the literal's own text (compared by position, so that a
    // text may order numbered arguments "%2$s ... %1$d" its own way) would misread them, so
    // the literal's text is used then.
    const char* translateFormat(const char* format, int* length);
    // translateFormat for a text that counts: "~~key~~German one~~German other~~English
    // one~~English other", the form for the count n by the rule of the table's language (its
    // "Plural-Forms" entry, German's and English's rule without one); the table holds the
    // forms as key, key.1, key.2 ... A language whose table lacks the text shows the English
    // form (German the German one).
    const char* translatePlural(const char* format, unsigned long long n, int* length);

    // Keys resolved by a fallback, each followed by CR LF (written from any thread).
    SString getMissingKeys() const;
    void clearMissingKeys();

    SString language;        // "de" or "en"; only the first two characters count
    SString loadMessages;    // messages of load (empty keys)
    std::atomic<int> active; // translation happens only while set

private:
    // One entry of the table: its key and its text, both in a loaded file's own bytes (the
    // text ended by a zero; one with escapes is unescaped in place when first looked up).
    struct Entry {
        const char* key;
        unsigned keyLength;
        unsigned hash;
        char* text;
        unsigned textLength;
        bool hasEscapes;   // as loaded, never changed
        bool escaped;      // still to be unescaped; with textLength, read only under escapeMutex
        unsigned source;   // the file's place among those loaded
    };
    // A file taken through its index.
    struct Indexed {
        Reader file;
        Reader index;
        uint32_t fileSize;
        uint32_t slotCount;
        unsigned source;
    };
    // A slot of an index read once: its key, and its text (unescaped) in files.
    struct Said {
        std::string key;
        const char* text;
        unsigned textLength;
    };

    void noteMissing(const char* key, int length);
    const char* resolve(const char* text, int* length, bool useTable, bool* fromTable);
    // The entry of a key as keys compare (without the bytes they skip); null when none.
    const Entry* lookup(const char* key, int length) const;
    // slots anew from the entries (after every load): the first entry of a key wins.
    void rebuildIndex();
    // The text of a key in the file indexed[layer]; false when it has none.
    bool findIndexed(size_t layer, const char* key, size_t length, unsigned hash, const char** text,
                     unsigned* textLength);

    mutable std::mutex missingMutex;
    std::mutex escapeMutex;
    SString missingKeys;
    // The loaded files' bytes, in the order they were loaded; entries point into them.
    std::deque<std::string> files;
    std::vector<Entry> entries;
    // Open addressing over entries: entry index + 1, 0 for a free slot; a power of two long.
    std::vector<unsigned> slots;
    std::vector<Indexed> indexed;
    // The slots of indexed files read so far, by layer (high half) and slot.
    std::unordered_map<uint64_t, Said> said;
    std::mutex indexedMutex;
    unsigned sources = 0;   // files taken since the table was last cleared
    SLanguage* previous = nullptr;
};
