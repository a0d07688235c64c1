#include "DudeConf.h"

#include "Cp1252.h"
#include "SDebug.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DUDECONF_WIDE_SCAN 1
#endif

namespace {

// The kinds of bytes the words of the file are made of.
enum : unsigned char { kWordByte = 0, kBlank = 1, kSign = 2 };

struct ByteKinds {
    unsigned char kind[256] = {};
    bool statementBreak[256] = {};   // what a skip to the end of a statement stops at
    constexpr ByteKinds()
    {
        for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'})
            kind[c] = kBlank;
        for (unsigned char c : {';', '=', ',', '"', '#'})
            kind[c] = kSign;
        for (unsigned char c : {';', '"', '#'})
            statementBreak[c] = true;
    }
};
constexpr ByteKinds kBytes;

// The words of the file: quoted strings (kind '"', without their quotes), the signs
// ';', '=' and ',', and every other run of characters (kind 'w'). Comments run from '#'
// to the end of the line.
struct Token {
    char kind = 0;   // 0 at the end of the text
    std::string_view text;
};

class Tokens {
public:
    explicit Tokens(std::string_view text) : text(text) {}

    Token next()
    {
        for (;;) {
            while (at < text.size() && kBytes.kind[static_cast<unsigned char>(text[at])] == kBlank)
                ++at;
            if (at < text.size() && text[at] == '#') {
                const size_t end = text.find('\n', at);
                at = end == std::string_view::npos ? text.size() : end;
                continue;
            }
            break;
        }
        if (at >= text.size())
            return Token{};
        const char c = text[at];
        if (c == ';' || c == '=' || c == ',')
            return Token{c, text.substr(at++, 1)};
        if (c == '"') {
            const size_t start = ++at;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\\' && at + 1 < text.size())
                    ++at;
                ++at;
            }
            Token token{'"', text.substr(start, at - start)};
            if (at < text.size())
                ++at;
            return token;
        }
        const size_t start = at;
        while (at < text.size() && kBytes.kind[static_cast<unsigned char>(text[at])] == kWordByte)
            ++at;
        return Token{'w', text.substr(start, at - start)};
    }

    size_t position() const { return at; }

    // Passes over the rest of a statement up to and with its ';' (not one inside a quoted
    // string or a comment), byte by byte: the words in between are not needed.
    void skipStatement()
    {
        while (at < text.size()) {
            while (at < text.size() && !kBytes.statementBreak[static_cast<unsigned char>(text[at])])
                ++at;
            if (at >= text.size())
                return;
            const char c = text[at++];
            if (c == ';')
                return;
            if (c == '#') {
                const size_t end = text.find('\n', at);
                at = end == std::string_view::npos ? text.size() : end;
                continue;
            }
            // A quoted string.
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\\' && at + 1 < text.size())
                    ++at;
                ++at;
            }
            if (at < text.size())
                ++at;
        }
    }

private:
    std::string_view text;
    size_t at = 0;
};

// What an entry's statements say of its memories and modes.
struct Part {
    std::string id;
    std::vector<std::string> ids;       // a programmer may have several
    std::string desc;
    std::vector<std::string> modes;     // prog_modes without "PM_"; empty when not given
    bool hasModes = false;
    std::vector<std::string> added;     // memories and their aliases, in file order
    std::vector<std::string> removed;   // memory "x" = NULL;
    bool untilModes = false;            // only the modes are wanted: reading stops at them
    bool cut = false;                   // the text ends inside its block (no closing ';')
};

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool sameNoCase(std::string_view text, const std::string& lowerText)
{
    if (text.size() != lowerText.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lowerText[i])
            return false;
    }
    return true;
}

std::string lowerOf(const SString& text)
{
    return lower(std::string_view(text.getBuffer(), size_t(text.getLength())));
}

// Skips the rest of a statement up to and with its ';'.
void skipStatement(Tokens& tokens)
{
    tokens.skipStatement();
}

// The statements of a block up to the ';' that closes it. In a part, "memory" blocks are
// read into the part (only with details; the index passes over them); every other
// statement (name = values ;) is passed over, apart from an entry's id, desc and
// prog_modes and a memory's aliases.
void readBlock(Tokens& tokens, Part* part, std::vector<std::string>* aliases, bool details)
{
    for (Token t = tokens.next(); t.kind != 0; t = tokens.next()) {
        if (t.kind == ';')
            return;
        if (t.kind != 'w') {
            skipStatement(tokens);
            continue;
        }
        if (t.text == "memory" && part) {
            Token name = tokens.next();
            if (name.kind != '"')
                return;
            // A memory may also be removed where it is named: memory "efuse" = NULL;
            Token after = tokens.next();
            if (after.kind == '=') {
                skipStatement(tokens);
                if (details) {
                    const std::string memory(name.text);
                    part->removed.push_back(memory);
                    part->added.erase(std::remove(part->added.begin(), part->added.end(), memory), part->added.end());
                }
                continue;
            }
            if (details)
                part->added.push_back(std::string(name.text));
            // The token after the name opens the block: put it back by reading the block
            // from it on.
            if (after.kind == ';')
                continue;
            std::vector<std::string> names;
            if (after.kind == 'w' && after.text == "alias") {
                Token alias = tokens.next();
                if (details && alias.kind == '"')
                    names.push_back(std::string(alias.text));
                skipStatement(tokens);
            } else if (after.kind != 0) {
                skipStatement(tokens);
            }
            readBlock(tokens, nullptr, details ? &names : nullptr, details);
            part->added.insert(part->added.end(), names.begin(), names.end());
            continue;
        }
        if (t.text == "alias" && aliases) {
            Token alias = tokens.next();
            if (alias.kind == '"')
                aliases->push_back(std::string(alias.text));
            skipStatement(tokens);
            continue;
        }
        Token sign = tokens.next();
        if (part && details && sign.kind == '=' && t.text == "prog_modes") {
            // PM_SPM | PM_UPDI ;
            part->modes.clear();
            part->hasModes = true;
            for (Token value = tokens.next(); value.kind != 0 && value.kind != ';'; value = tokens.next())
                if (value.kind == 'w' && value.text.substr(0, 3) == "PM_")
                    part->modes.push_back(std::string(value.text.substr(3)));
            if (part->untilModes)
                return;
            continue;
        }
        if (part && sign.kind == '=' && t.text == "id") {
            // id = "a", "b" ; (a programmer goes by every one of them)
            for (Token value = tokens.next(); value.kind != 0 && value.kind != ';'; value = tokens.next()) {
                if (value.kind != '"')
                    continue;
                if (part->id.empty())
                    part->id = std::string(value.text);
                part->ids.push_back(std::string(value.text));
            }
            continue;
        }
        if (part && sign.kind == '=' && t.text == "desc") {
            Token value = tokens.next();
            if (value.kind == '"')
                part->desc = std::string(value.text);
            if (value.kind == ';')
                continue;
        }
        if (sign.kind != ';')
            skipStatement(tokens);
    }
    // The text ended before the block's ';': the file is cut inside it.
    if (part)
        part->cut = true;
}

// An entry after its kind word ("part", "programmer"): its parent, where its statements begin
// (offset: where the tokens' text begins in the file), its ids and desc; the tokens stand after
// its block then.
DudeConf::Entry readEntry(Tokens& tokens, bool programmer, size_t offset)
{
    DudeConf::Entry entry;
    entry.programmer = programmer;
    Tokens mark = tokens;
    Token next = tokens.next();
    if (next.kind == 'w' && next.text == "parent") {
        Token parent = tokens.next();
        if (parent.kind == '"')
            entry.parent = lower(parent.text);
    } else {
        tokens = mark;
    }
    entry.body = offset + tokens.position();
    Part part;
    readBlock(tokens, &part, nullptr, false);
    entry.id = std::move(part.id);
    entry.desc = std::move(part.desc);
    entry.cut = part.cut;
    for (const std::string& id : part.ids)
        entry.ids.push_back(lower(id));
    return entry;
}

// The index of a text: each entry's ids, desc, parent and where its statements begin.
std::vector<DudeConf::Entry> indexEntries(std::string_view text)
{
    std::vector<DudeConf::Entry> entries;
    Tokens tokens(text);
    for (Token t = tokens.next(); t.kind != 0; t = tokens.next()) {
        if (t.kind != 'w') {
            if (t.kind != ';')
                skipStatement(tokens);
            continue;
        }
        const bool isPart = t.text == "part";
        if (!isPart && t.text != "programmer") {
            skipStatement(tokens);
            continue;
        }
        entries.push_back(readEntry(tokens, !isPart, 0));
    }
    // An entry is replaced where the next one of its kind with one of its ids is read.
    std::map<std::pair<bool, std::string>, size_t> latest;
    for (size_t i = entries.size(); i-- > 0;) {
        DudeConf::Entry& entry = entries[i];
        for (const std::string& id : entry.ids) {
            auto [at, isNew] = latest.try_emplace(std::make_pair(entry.programmer, id), i);
            if (!isNew) {
                entry.replacedAt = std::min(entry.replacedAt, entries[at->second].body);
                at->second = i;
            }
        }
    }
    return entries;
}

// What the statements of an entry say.
Part details(std::string_view text, const DudeConf::Entry& entry, bool untilModes = false)
{
    Tokens tokens(text.substr(entry.body));
    Part part;
    part.untilModes = untilModes;
    readBlock(tokens, &part, nullptr, true);
    return part;
}

bool named(const DudeConf::Entry& entry, const std::string& wanted)
{
    for (const std::string& id : entry.ids)
        if (id == wanted)
            return true;
    return !entry.programmer && sameNoCase(entry.desc, wanted);
}

void addAll(const std::vector<std::string>& names, SStringList& out)
{
    for (const std::string& name : names) {
        SString item;
        item.append(name.data(), int(name.size()));
        out.add(item);
    }
}

// What an entry's own statements say of one statement: nothing, a value, or (for a memory)
// that the entry removes the memory.
struct Said {
    enum { nothing, found, removed } what = nothing;
    std::string text;
};

// The words of a value up to its ';', joined by blanks (a quoted string without its quotes).
std::string valueUpToEnd(Tokens& tokens)
{
    std::string out;
    for (Token value = tokens.next(); value.kind != 0 && value.kind != ';'; value = tokens.next()) {
        if (!out.empty())
            out += ' ';
        out += value.text;
    }
    return out;
}

// The statement key (key = value ;) of the entry: at its top when memory is empty, else in its
// block of that memory; the last one written counts.
Said saidIn(std::string_view text, const DudeConf::Entry& entry, const std::string& memory, std::string_view key)
{
    Said said;
    Tokens tokens(text.substr(entry.body));
    for (Token t = tokens.next(); t.kind != 0 && t.kind != ';'; t = tokens.next()) {
        if (t.kind != 'w') {
            skipStatement(tokens);
            continue;
        }
        if (t.text == "memory") {
            const Token name = tokens.next();
            if (name.kind != '"')
                return said;
            const bool wanted = !memory.empty() && name.text == memory;
            Token s = tokens.next();
            if (s.kind == '=') {
                skipStatement(tokens);
                if (wanted)
                    said = Said{Said::removed, {}};
                continue;
            }
            // The memory's block: its statements up to the lone ';' that closes it.
            for (; s.kind != 0 && s.kind != ';'; s = tokens.next()) {
                if (s.kind != 'w') {
                    skipStatement(tokens);
                    continue;
                }
                const Token sign = tokens.next();
                if (wanted && sign.kind == '=' && s.text == key)
                    said = Said{Said::found, valueUpToEnd(tokens)};
                else if (sign.kind != ';')
                    skipStatement(tokens);
            }
            continue;
        }
        const Token sign = tokens.next();
        if (memory.empty() && sign.kind == '=' && t.text == key)
            said = Said{Said::found, valueUpToEnd(tokens)};
        else if (sign.kind != ';')
            skipStatement(tokens);
    }
    return said;
}

} // namespace

DudeConf::DudeConf(std::string configText) : owned(std::move(configText)), text(owned) {}

DudeConf::DudeConf(std::unique_ptr<SFileView> mapped) : file(std::move(mapped))
{
    if (file && file->size() > 0)
        text = std::string_view(file->data(), size_t(file->size()));
}

namespace {

// A mapped file's pages leave the process's memory when a question about it is answered: a
// burn asks a few, and runs avrdude meanwhile.
struct ReleaseAfter {
    explicit ReleaseAfter(const SFileView* file) : file(file) {}
    ~ReleaseAfter()
    {
        if (file)
            file->release();
    }
    const SFileView* file;
};

} // namespace

const std::vector<DudeConf::Entry>& DudeConf::index() const
{
    std::lock_guard<std::mutex> guard(lock);
    if (!indexed) {
        entries = indexEntries(text);
        indexed = true;
    }
    return entries;
}

namespace {

// Where the quotes of a scan go, held in locals while it runs (stores to them cannot then
// change the count).
struct QuoteCursor {
    size_t* places;
    size_t count;
    size_t room;

    explicit QuoteCursor(const DudeConf::Quotes& quotes)
        : places(quotes.placeRoom.get()), count(quotes.count), room(quotes.room)
    {
    }
    // The quotes of a block (a bit each, from base on), with room for them made.
    void add(uint64_t mask, size_t base)
    {
        for (; mask; mask &= mask - 1)
            places[count++] = base + size_t(__builtin_ctzll(mask));
    }
};

// How far each quote is from the one before (the first from the start), a byte each, for
// the quotes from index from up to index to.
void measureGapsOf(DudeConf::Quotes& quotes, size_t from, size_t to)
{
    const size_t* places = quotes.placeRoom.get();
    unsigned char* gaps = quotes.gapRoom.get();
    for (size_t i = from; i < to; ++i)
        gaps[i] = (unsigned char)std::min<size_t>(places[i] - (i > 0 ? places[i - 1] : 0), DudeConf::Quotes::kFar);
}

#if defined(DUDECONF_WIDE_SCAN)
// The same from the second quote on, four at a time in the processor's 32-byte registers;
// where it stopped.
__attribute__((target("avx2"))) size_t measureGapsWide(DudeConf::Quotes& quotes)
{
    const size_t* places = quotes.placeRoom.get();
    unsigned char* gaps = quotes.gapRoom.get();
    const __m256i far = _mm256_set1_epi64x(DudeConf::Quotes::kFar);
    // The low byte of each of the four 64-bit lanes, gathered into the lowest four bytes.
    const __m256i lowBytes = _mm256_setr_epi8(0, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                              0, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    size_t i = 1;
    for (; i + 4 <= quotes.count; i += 4) {
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places + i));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(places + i - 1));
        // Places stand far below 2^63: a signed comparison holds.
        const __m256i gap = _mm256_sub_epi64(now, before);
        const __m256i capped = _mm256_blendv_epi8(gap, far, _mm256_cmpgt_epi64(gap, far));
        const __m256i packed = _mm256_shuffle_epi8(capped, lowBytes);
        const uint32_t four =
            uint32_t(_mm256_extract_epi16(packed, 0)) | uint32_t(_mm256_extract_epi16(packed, 8)) << 16;
        std::memcpy(gaps + i, &four, sizeof four);
    }
    return i;
}
#endif

// How far each quote is from the one before (the first from the start), a byte each: once
// all are found, many at a time.
void measureGaps(DudeConf::Quotes& quotes)
{
    size_t from = 0;
#if defined(DUDECONF_WIDE_SCAN)
    if (quotes.count > 0 && __builtin_cpu_supports("avx2")) {
        measureGapsOf(quotes, 0, 1);
        from = measureGapsWide(quotes);
    }
#endif
    measureGapsOf(quotes, from, quotes.count);
}

// Room for more quotes after those the cursor holds; the cursor then points into it.
void growRoom(DudeConf::Quotes& quotes, QuoteCursor& cursor, size_t more)
{
    const size_t room = std::max(quotes.room * 2, cursor.count + more);
    auto places = std::make_unique_for_overwrite<size_t[]>(room);
    if (cursor.count > 0)
        std::memcpy(places.get(), quotes.placeRoom.get(), cursor.count * sizeof(size_t));
    quotes.placeRoom = std::move(places);
    quotes.room = room;
    cursor.places = quotes.placeRoom.get();
    cursor.room = room;
}

inline void makeRoom(DudeConf::Quotes& quotes, QuoteCursor& cursor, size_t more)
{
    if (cursor.count + more > cursor.room)
        growRoom(quotes, cursor, more);
}

#if defined(DUDECONF_WIDE_SCAN)
// The quotes of the first bytes of all, 128 bytes at a time in the processor's 32-byte
// registers (most blocks of the file hold none, and one test passes over such a block); how
// many bytes it looked at (a multiple of 128).
__attribute__((target("avx2"))) size_t quotesWide(const char* all, size_t size, DudeConf::Quotes& quotes)
{
    const __m256i quote = _mm256_set1_epi8('"');
    QuoteCursor cursor(quotes);
    size_t i = 0;
    for (; i + 128 <= size; i += 128) {
        const auto* block = reinterpret_cast<const __m256i*>(all + i);
        const __m256i a = _mm256_cmpeq_epi8(_mm256_loadu_si256(block), quote);
        const __m256i b = _mm256_cmpeq_epi8(_mm256_loadu_si256(block + 1), quote);
        const __m256i c = _mm256_cmpeq_epi8(_mm256_loadu_si256(block + 2), quote);
        const __m256i d = _mm256_cmpeq_epi8(_mm256_loadu_si256(block + 3), quote);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (_mm256_testz_si256(any, any))
            continue;
        makeRoom(quotes, cursor, 128);
        cursor.add(uint64_t(uint32_t(_mm256_movemask_epi8(a))) | uint64_t(uint32_t(_mm256_movemask_epi8(b))) << 32, i);
        cursor.add(uint64_t(uint32_t(_mm256_movemask_epi8(c))) | uint64_t(uint32_t(_mm256_movemask_epi8(d))) << 32,
                   i + 64);
    }
    quotes.count = cursor.count;
    return i;
}
#endif

} // namespace

const DudeConf::Quotes& DudeConf::quotes() const
{
    // A name is looked for at every quote, and a burn looks for a few names: the quotes are
    // found once, as many bytes at a time as the processor compares at once (the whole file
    // is looked at, and it is large). How far each is from the one before is kept with it, a
    // byte each: a name is then looked for only where it fits, the quotes that far apart
    // found many at a time.
    std::call_once(quotesFound, [this] {
        const char* const all = text.data();
        const size_t size = text.size();
        Quotes& found = quotePlaces;
        QuoteCursor start(found);
        makeRoom(found, start, size / 64 + 64);
        size_t i = 0;
#if defined(DUDECONF_WIDE_SCAN)
        if (__builtin_cpu_supports("avx2"))
            i = quotesWide(all, size, found);
#endif
        QuoteCursor cursor(found);
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        for (; i + 32 <= size; i += 32) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(all + i));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(all + i + 16));
            const auto mask = uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(low, quote))) |
                                       (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(high, quote))) << 16));
            if (!mask)
                continue;
            makeRoom(found, cursor, 32);
            cursor.add(mask, i);
        }
#endif
        for (; i < size; ++i) {
            if (all[i] == '"') {
                makeRoom(found, cursor, 1);
                cursor.add(1, i);
            }
        }
        found.count = cursor.count;
        found.gapRoom = std::make_unique_for_overwrite<unsigned char[]>(std::max<size_t>(found.count, 1));
        measureGaps(found);
    });
    return quotePlaces;
}

std::string DudeConf::userFile()
{
    auto regular = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder = config && *config ? std::string(config) : std::string();
    if (folder.empty() && home && *home)
        folder = std::string(home) + "/.config";
    if (!folder.empty() && regular(folder + "/avrdude/avrdude.rc"))
        return folder + "/avrdude/avrdude.rc";
    if (home && *home && regular(std::string(home) + "/.avrduderc"))
        return std::string(home) + "/.avrduderc";
    return {};
}

std::shared_ptr<const DudeConf> DudeConf::ofFile(const SString& path)
{
    // A file as it was when read: a change makes it read again.
    struct Stamp {
        std::string path;
        long long size = -1;
        long long seconds = 0;
        long nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    auto stampOf = [](const std::string& name, Stamp& stamp) {
        struct stat st {};
        if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        stamp = Stamp{name, static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                      st.st_mtim.tv_nsec};
        return true;
    };
    struct Cached {
        Stamp system;
        Stamp user;
        std::shared_ptr<const DudeConf> conf;
    };
    static std::mutex lock;
    static Cached cached;
    Stamp system;
    if (!stampOf(path.toOs(), system))
        return nullptr;
    Stamp user;
    const std::string userPath = userFile();
    const bool hasUser = stampOf(userPath, user);
    std::lock_guard<std::mutex> guard(lock);
    if (cached.conf && cached.system == system && cached.user == user)
        return cached.conf;
    // Mapped, not copied: a burn reads a few entries of it.
    auto file = std::make_unique<SFileView>(path);
    if (file->size() <= 0 && system.size > 0)
        return nullptr;
    std::shared_ptr<DudeConf> conf;
    if (hasUser) {
        // The user's entries follow the system's, as avrdude reads them.
        SString userName;
        const std::string held = cp1252::fromOs(userPath);
        userName.append(held.data(), int(held.size()));
        const SFileView userView(userName);
        std::string both(file->data(), size_t(file->size()));
        both += "\n";
        both.append(userView.data(), size_t(userView.size()));
        conf = std::make_shared<DudeConf>(std::move(both));
    } else {
        conf = std::make_shared<DudeConf>(std::move(file));
    }
    // Where the text ends, the user's file when it follows the system's.
    const std::string ends = cp1252::fromOs(hasUser ? userPath : path.toOs());
    conf->source.append(ends.data(), int(ends.size()));
    cached.conf = conf;
    cached.system = system;
    cached.user = user;
    SDebug::instance().printf("DudeConf::ofFile(..) %s: %d Bytes", path.c_str(), int(cached.conf->text.size()));
    return cached.conf;
}

const DudeConf::Entry* DudeConf::find(const std::string& wanted, bool programmer, size_t before) const
{
    const Entry* found = nullptr;
    if (findWhereNamed(wanted, programmer, before, found))
        return found;
    for (const Entry& entry : index()) {
        if (entry.body >= before)
            break;
        if (entry.programmer == programmer && entry.replacedAt >= before && named(entry, wanted))
            return &entry;
    }
    return nullptr;
}

namespace {

// The places a quoted name (in lower case) stands in the text, in order, and the entry each
// stands in.
class NamedPlaces {
public:
    NamedPlaces(std::string_view all, const DudeConf::Quotes& found, const std::string& name, DudeConf::Heads& heads)
        : all(all), quotes(found.places()), gaps(found.gaps()), name(name), heads(heads)
    {
    }

    // The next place: false at the end of the text, or (sure false) where it does not stand
    // in an entry's head or block, so that the entries around it cannot be told without
    // the index.
    bool next(DudeConf::Entry& entry, bool& sure)
    {
        sure = true;
        const size_t n = name.size();
        // The name stands between a quote and the next one (it holds none itself).
        if (n + 1 < DudeConf::Quotes::kFar) {
            const auto gap = (unsigned char)(n + 1);
            for (; following < gaps.size(); ++following) {
                const void* at = std::memchr(gaps.data() + following, gap, gaps.size() - following);
                if (!at) {
                    following = gaps.size();
                    break;
                }
                following = size_t(static_cast<const unsigned char*>(at) - gaps.data());
                if (sameNoCase(all.substr(quotes[following] + 1, n), name))
                    break;
            }
        } else {
            for (; following + 1 < quotes.size(); ++following)
                if (quotes[following + 1] - quotes[following] == n + 1 &&
                    sameNoCase(all.substr(quotes[following] + 1, n), name))
                    break;
        }
        if (following + 1 >= quotes.size())
            return false;
        const size_t quote = quotes[following++];
        // The entry around it: the nearest line before it that begins with its kind word.
        size_t start = std::string_view::npos;
        bool isProgrammer = false;
        for (size_t line = all.rfind('\n', quote); line != std::string_view::npos && start == std::string_view::npos;
             line = line == 0 ? std::string_view::npos : all.rfind('\n', line - 1)) {
            const std::string_view rest = all.substr(line + 1);
            for (const char* word : {"part", "programmer"}) {
                const size_t length = std::char_traits<char>::length(word);
                if (rest.substr(0, length) == word && rest.size() > length &&
                    kBytes.kind[static_cast<unsigned char>(rest[length])] == kBlank) {
                    start = line + 1;
                    isProgrammer = length > 4;
                }
            }
        }
        if (start == std::string_view::npos)
            return sure = false;
        // Read as the index reads it: its head, then its block, which must hold the name. An
        // entry is read once: its ids name it again where they stand.
        size_t end = 0;
        if (!heads.take(start, entry, end)) {
            Tokens tokens(all.substr(start));
            tokens.next();
            entry = readEntry(tokens, isProgrammer, start);
            end = start + tokens.position();
            heads.keep(start, entry, end);
        }
        if (end <= quote)
            return sure = false;
        return true;
    }

private:
    std::string_view all;
    std::span<const size_t> quotes;
    std::span<const unsigned char> gaps;
    const std::string& name;
    DudeConf::Heads& heads;
    size_t following = 0;   // the index in quotes of the next quote to look at
};

} // namespace

bool DudeConf::Heads::take(size_t start, Entry& entry, size_t& end) const
{
    std::lock_guard<std::mutex> guard(lock);
    const auto known = read.find(start);
    if (known == read.end())
        return false;
    entry = known->second.first;
    end = known->second.second;
    return true;
}

void DudeConf::Heads::keep(size_t start, const Entry& entry, size_t end)
{
    std::lock_guard<std::mutex> guard(lock);
    read.emplace(start, std::make_pair(entry, end));
}

int DudeConf::namedAgain(const std::string& id, bool programmer, size_t from, size_t before) const
{
    NamedPlaces places(text, quotes(), id, heads);
    Entry entry;
    bool sure = true;
    while (places.next(entry, sure)) {
        if (entry.body >= before)
            return 0;
        if (entry.body > from && entry.programmer == programmer &&
            std::find(entry.ids.begin(), entry.ids.end(), id) != entry.ids.end())
            return 1;
    }
    return sure ? 0 : -1;
}

bool DudeConf::findWhereNamed(const std::string& wanted, bool programmer, size_t before, const Entry*& found) const
{
    found = nullptr;
    auto unusable = [](const std::string& name) {
        return name.empty() || name.find('"') != std::string::npos || name.find('\\') != std::string::npos;
    };
    if (unusable(wanted))
        return false;
    const std::string key = (programmer ? "programmer " : "part ") + wanted + " " + std::to_string(before);
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& [name, entry] : looked)
            if (name == key)
                return found = &entry, true;
    }
    // Every place the name stands quoted, in the order of the file: the first entry of the
    // kind whose id or description it is and that no later entry of its kind with one of its
    // ids replaces (before before), is the entry. Each entry begins at the start of a line
    // with "part" or "programmer"; anything else found in between makes the index answer.
    NamedPlaces places(text, quotes(), wanted, heads);
    Entry entry;
    bool sure = true;
    while (places.next(entry, sure)) {
        if (entry.body >= before)
            return true;
        if (entry.programmer != programmer || !named(entry, wanted))
            continue;
        bool replaced = false;
        for (const std::string& id : entry.ids) {
            if (unusable(id))
                return false;
            const int again = namedAgain(id, programmer, entry.body, before);
            if (again < 0)
                return false;
            replaced = replaced || again > 0;
        }
        if (replaced)
            continue;
        std::lock_guard<std::mutex> guard(lock);
        looked.emplace_back(key, std::move(entry));
        found = &looked.back().second;
        return true;
    }
    return sure;
}

SString DudeConf::description(const SString& id) const
{
    const ReleaseAfter released(file.get());
    const std::string wanted = lowerOf(id);
    SString out;
    for (const Entry& entry : index()) {
        if (!entry.programmer && entry.replacedAt == std::string::npos && sameNoCase(entry.id, wanted) &&
            !entry.desc.empty()) {
            out.append(entry.desc.data(), int(entry.desc.size()));
            break;
        }
    }
    return out;
}

bool DudeConf::memories(const SString& part, SStringList& out) const
{
    const ReleaseAfter released(file.get());
    const Entry* entry = find(lowerOf(part), false);
    if (!entry)
        return false;
    // The parents' memories first (found by id), then each one's own changes.
    std::vector<const Entry*> chain = {entry};
    while (!chain.back()->parent.empty() && chain.size() <= 16) {
        const Entry* parent = find(chain.back()->parent, false, chain.back()->body);
        if (!parent)
            break;
        chain.push_back(parent);
    }
    std::vector<std::string> names;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Part part = details(text, **it);
        for (const std::string& removed : part.removed)
            names.erase(std::remove(names.begin(), names.end(), removed), names.end());
        for (const std::string& added : part.added)
            if (std::find(names.begin(), names.end(), added) == names.end())
                names.push_back(added);
    }
    addAll(names, out);
    return true;
}

SString DudeConf::cutProblem(const SString& part, const SString& partName) const
{
    const ReleaseAfter released(file.get());
    const Entry* entry = find(lowerOf(part), false);
    // A file cut shorter while it was read answers nothing for sure; an entry of the part (or
    // of a parent it takes its memories from) without its end was cut where the file ends.
    bool cut = file && file->wasCut();
    for (int depth = 0; entry && !cut && depth < 16; ++depth) {
        cut = entry->cut;
        entry = entry->parent.empty() ? nullptr : find(entry->parent, false, entry->body);
    }
    if (!cut)
        return SString();
    SString line;
    line.format("~~errorDudeConfCut~~Fehler: Die avrdude-Konfiguration '%1$s' endet mitten im Eintrag des %2$s: Die "
                "Datei ist abgeschnitten. Es wurde nichts gebrannt.~~Error: the avrdude configuration '%1$s' ends "
                "inside the entry of the %2$s: the file is cut short. Nothing was burnt.",
                source.c_str(), partName.c_str());
    return line;
}

bool DudeConf::modes(const SString& id, bool programmer, SStringList& out) const
{
    const ReleaseAfter released(file.get());
    // Asked again for the same entry (the interface check, then the UPDI line): the answer
    // found the first time.
    const std::string key = (programmer ? "programmer " : "part ") + lowerOf(id);
    {
        std::lock_guard<std::mutex> guard(lock);
        auto known = modesFound.find(key);
        if (known != modesFound.end()) {
            addAll(known->second.second, out);
            return known->second.first;
        }
    }
    SStringList found;
    const bool answer = readModes(id, programmer, found);
    std::vector<std::string> names;
    for (int i = 0; i < found.getCount(); ++i)
        names.emplace_back(found.getAt(i).c_str(), size_t(found.getAt(i).getLength()));
    addAll(names, out);
    std::lock_guard<std::mutex> guard(lock);
    modesFound.emplace(key, std::make_pair(answer, std::move(names)));
    return answer;
}

bool DudeConf::readModes(const SString& id, bool programmer, SStringList& out) const
{
    // The modes of the entry, or of its nearest parent that names them.
    std::string wanted = lowerOf(id);
    size_t before = std::string::npos;
    for (int depth = 0; depth < 16 && !wanted.empty(); ++depth) {
        const Entry* found = find(wanted, programmer, before);
        if (!found)
            return depth > 0;
        const Part part = details(text, *found, true);
        if (part.hasModes) {
            addAll(part.modes, out);
            return true;
        }
        wanted = found->parent;
        before = found->body;
    }
    return false;
}

SString DudeConf::saidByEntry(const SString& id, bool programmer, const std::string& memory, std::string_view key) const
{
    const ReleaseAfter released(file.get());
    // The entry in place, else (where it says nothing) the parent in place where it is read.
    std::string wanted = lowerOf(id);
    size_t before = std::string::npos;
    for (int depth = 0; depth < 16 && !wanted.empty(); ++depth) {
        const Entry* found = find(wanted, programmer, before);
        if (!found)
            break;
        const Said said = saidIn(text, *found, memory, key);
        if (said.what == Said::removed)
            break;
        if (said.what == Said::found) {
            SString out;
            out.append(said.text.data(), int(said.text.size()));
            return out;
        }
        wanted = found->parent;
        before = found->body;
    }
    return SString();
}

SString DudeConf::connection(const SString& programmer) const
{
    return saidByEntry(programmer, true, std::string(), "connection_type");
}

SString DudeConf::memoryRead(const SString& part, const SString& memory) const
{
    return saidByEntry(part, false, lowerOf(memory), "read");
}

bool DudeConf::updiLine(const SString& programmer, const SString& part) const
{
    SStringList programmerModes, partModes;
    if (!modes(programmer, true, programmerModes) || !modes(part, false, partModes))
        return false;
    return programmerModes.find("UPDI") >= 0 && partModes.find("UPDI") >= 0;
}

bool DudeConf::memoriesOf(const SString& text, const SString& part, SStringList& memories)
{
    return DudeConf(std::string(text.getBuffer(), size_t(text.getLength()))).memories(part, memories);
}

SString DudeConf::descriptionOf(const SString& text, const SString& id)
{
    return DudeConf(std::string(text.getBuffer(), size_t(text.getLength()))).description(id);
}

bool DudeConf::progModesOf(const SString& text, const SString& id, bool programmer, SStringList& modes)
{
    return DudeConf(std::string(text.getBuffer(), size_t(text.getLength()))).modes(id, programmer, modes);
}

bool DudeConf::isUpdiLine(const SString& text, const SString& programmer, const SString& part)
{
    return DudeConf(std::string(text.getBuffer(), size_t(text.getLength()))).updiLine(programmer, part);
}

SString DudeConf::interfaceError(const SString& text, const SString& programmer, const SString& part,
                                 const SString& programmerName, const SString& partName)
{
    return DudeConf(std::string(text.getBuffer(), size_t(text.getLength())))
        .interfaceProblem(programmer, part, programmerName, partName);
}

namespace {

// The interface a part is programmed over, by the first of its modes that a programmer
// uses from outside; "" when it names none of them.
std::string mainInterface(SStringList& modes)
{
    for (const char* mode : {"UPDI", "PDI", "TPI", "ISP", "HVPP", "HVSP", "JTAG"})
        if (modes.find(mode) >= 0)
            return mode;
    return {};
}

} // namespace

SString DudeConf::interfaceProblem(const SString& programmer, const SString& part, const SString& programmerName,
                                   const SString& partName) const
{
    SStringList programmerModes, partModes;
    if (!modes(programmer, true, programmerModes) || !modes(part, false, partModes))
        return SString();
    if (programmerModes.getCount() == 0 || partModes.getCount() == 0)
        return SString();
    for (int i = 0; i < programmerModes.getCount(); ++i)
        if (partModes.find(programmerModes.getAt(i)) >= 0)
            return SString();
    const std::string needed = mainInterface(partModes);
    if (needed.empty())
        return SString();
    // What the programmer speaks; TPI goes over the ISP header of the same programmers and
    // is not named beside ISP.
    SString speaks;
    const bool isp = programmerModes.find("ISP") >= 0;
    for (int i = 0; i < programmerModes.getCount(); ++i) {
        const SString& mode = programmerModes.getAt(i);
        if (isp && mode == "TPI")
            continue;
        if (!speaks.isEmpty())
            speaks += i + 1 == programmerModes.getCount() ? " & " : ", ";
        speaks += mode;
    }
    return interfaceLine(partName, SString(needed.c_str()), programmerName, speaks);
}

SString DudeConf::interfaceLine(const SString& partName, const SString& needed, const SString& programmerName,
                                const SString& speaks)
{
    SString use;
    if (needed == "UPDI")
        use = "~~dudeUseUpdi~~einen UPDI-Programmer wie SerialUPDI~~a UPDI programmer such as SerialUPDI";
    else if (needed == "PDI")
        use = "~~dudeUsePdi~~einen PDI-Programmer wie den AVR ISP mkII~~a PDI programmer such as the AVR ISP mkII";
    else if (needed == "TPI")
        use = "~~dudeUseTpi~~einen TPI-Programmer wie den STK500 v2 oder usbasp~~a TPI programmer such as the STK500 "
              "v2 or usbasp";
    else if (needed == "ISP")
        use = "~~dudeUseIsp~~einen ISP-Programmer wie den STK500 v2~~an ISP programmer such as the STK500 v2";
    else
        use.format("~~dudeUseOther~~einen Programmer f\xFCr %1$s~~a programmer for %1$s", needed.c_str());
    SString line;
    line.format("~~errorDudeInterface~~Fehler: Der %1$s wird \xFC" "ber %2$s programmiert; der %3$s spricht %4$s; "
                "nehmen Sie %5$s.~~Error: the %1$s is programmed over %2$s; the %3$s speaks %4$s; use %5$s.",
                partName.c_str(), needed.c_str(), programmerName.c_str(), speaks.c_str(), use.c_str());
    return line;
}
