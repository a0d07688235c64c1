#define PCRE2_CODE_UNIT_WIDTH 8
#include "SRegExp.h"

#include "SError.h"
#include "SNumList.h"
#include "SStringList.h"
#include "WinTypes.h"

#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Compiled patterns by their text, delimiters and modifiers included: most patterns of the
// program are fixed, and a line filter that matches each line against them compiles each
// once per process. The compiled code only serves matches (each with match data of its
// own), which any thread may run at once; it stays until the process ends.
class PatternCache {
public:
    static constexpr size_t kLimit = 512;

    pcre2_code* find(const std::string& pattern)
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = codes.find(pattern);
        return it == codes.end() ? nullptr : it->second;
    }
    // Keeps code for the pattern; false (the caller keeps it) once the cache is full.
    bool keep(const std::string& pattern, pcre2_code* code)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (codes.size() >= kLimit)
            return false;
        return codes.emplace(pattern, code).second;
    }

private:
    std::mutex lock;
    std::unordered_map<std::string, pcre2_code*> codes;
};

PatternCache& patternCache()
{
    // Never destroyed: code may still be matched while the process ends.
    static PatternCache* cache = new PatternCache;
    return *cache;
}

// cp1252 texts: "\xE4" is 'ä', "\xFC" is 'ü'.
const char* const kNoPattern =
    " wurde ohne regul\xE4" "ren Ausdruck aufgerufen und es lag keiner vor.";

void showError(const SString& text)
{
    SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
}

// Stores length bytes at p raw: matched text is data, never a ~~ literal to translate
// (SString copies and moves translate, so the bytes are appended in place).
void setRaw(SString& target, const char* p, int length)
{
    target.clear();
    if (length > 0)
        target.append(p, length);
}

} // namespace

// The output vector is read only after a match wrote it (nResults says how far), and the
// match data is made with the pattern: an expression made and dropped costs no clearing
// of tens of kilobytes.
SRegExp::SRegExp() = default;

SRegExp::SRegExp(const SString& pattern) : SRegExp()
{
    compile(pattern);
}

SRegExp::~SRegExp()
{
    freeCode();
}

void SRegExp::freeCode()
{
    pcre2_match_data_free(pMatchData);
    pMatchData = nullptr;
    if (ownsCode)
        pcre2_code_free(pCode);
    pCode = nullptr;
    ownsCode = false;
    bUtf = false;
}

unsigned SRegExp::optionsFromModifiers(const SString& modifiers)
{
    struct Letter {
        char letter;
        unsigned option;
    };
    // X (PCRE's EXTRA: unknown escapes are errors) is what PCRE2 always does.
    static const Letter table[] = {
        {'A', PCRE2_ANCHORED},
        {'D', PCRE2_DOLLAR_ENDONLY},
        {'U', PCRE2_UNGREEDY},
        {'X', 0},
        // Invalid UTF-8 in a subject (cp1252 text) must never be undefined behaviour.
        {'u', PCRE2_UTF | PCRE2_MATCH_INVALID_UTF},
        {'i', PCRE2_CASELESS},
        {'m', PCRE2_MULTILINE},
        {'s', PCRE2_DOTALL},
        {'x', PCRE2_EXTENDED},
    };
    unsigned options = 0;
    for (const Letter& l : table)
        if (modifiers.findChar(l.letter, 0) >= 0)
            options |= l.option;
    return options;
}

bool SRegExp::compile(const SString& pattern)
{
    freeCode();
    SString expression;
    SString modifiers;
    if (!pattern.isEmpty()) {
        int last = pattern.findLastChar(pattern.charAt(0));
        // Text between the first character and the last delimiter; when the delimiter
        // occurs only once, mid's negative count leaves out the last byte.
        expression = pattern.mid(1, last - 1);
        modifiers = pattern.mid(last + 1);
    }
    unsigned options = optionsFromModifiers(modifiers);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    const std::string key(pattern.c_str(), size_t(pattern.getLength()));
    pCode = patternCache().find(key);
    if (!pCode) {
        pCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.c_str()), PCRE2_SIZE(expression.getLength()),
                              options, &errorCode, &errorOffset, nullptr);
        ownsCode = pCode && !patternCache().keep(key, pCode);
    }
    if (!pCode) {
        PCRE2_UCHAR message[256];
        if (pcre2_get_error_message(errorCode, message, sizeof(message)) < 0)
            message[0] = 0;
        SString text("Fehlerhafte Syntax im regul\xE4" "ren Ausdruck:\r\n");
        text += expression;
        text += "\r\n Modifier: ";
        text += modifiers;
        text += "\r\n an Offset: ";
        text += static_cast<int>(errorOffset);
        text += "\r\nFehler: ";
        text.append(reinterpret_cast<const char*>(message), -1);
        showError(text);
        return false;
    }
    // Room for the whole match and every group, as far as the output vector reaches.
    uint32_t groups = 0;
    pcre2_pattern_info(pCode, PCRE2_INFO_CAPTURECOUNT, &groups);
    pMatchData = pcre2_match_data_create(std::min<uint32_t>(groups + 1, OFFSET_PAIRS), nullptr);
    if (!pMatchData) {
        freeCode();
        return false;
    }
    bUtf = (options & PCRE2_UTF) != 0;
    return true;
}

bool SRegExp::match(const SString& text, int start, int options)
{
    // The subject is copied only when it changed: a caller that matches one text again and
    // again would otherwise copy all of it at every step.
    const bool same = &text == &subject
        || (text.getLength() == subject.getLength()
            && std::memcmp(text.c_str(), subject.c_str(), size_t(text.getLength())) == 0);
    if (!same)
        setRaw(subject, text.c_str(), text.getLength());
    return execute(subject.c_str(), subject.getLength(), start, options);
}

bool SRegExp::matchIn(const char* bytes, int length, int start, int options)
{
    // Nothing of the bytes is kept: only the offsets tell of this match.
    subject.clear();
    return execute(bytes, length, start, options);
}

bool SRegExp::execute(const char* bytes, int length, int start, int options)
{
    bMatched = false;
    if (!pCode) {
        nResults = -1;
        return false;
    }
    // Classic option values to PCRE2's; NO_UTF8_CHECK is never passed on (see compile).
    uint32_t pcreOptions = 0;
    if (options & ANCHORED)
        pcreOptions |= PCRE2_ANCHORED;
    if (options & NOTBOL)
        pcreOptions |= PCRE2_NOTBOL;
    if (options & NOTEOL)
        pcreOptions |= PCRE2_NOTEOL;
    if (options & NOTEMPTY)
        pcreOptions |= PCRE2_NOTEMPTY;
    if (options & NOTEMPTY_ATSTART)
        pcreOptions |= PCRE2_NOTEMPTY_ATSTART;

    // A negative start is as far out of range as PCRE takes it.
    PCRE2_SIZE startOffset = start < 0 ? PCRE2_SIZE(~0) : PCRE2_SIZE(start);
    int rc = pcre2_match(pCode, reinterpret_cast<PCRE2_SPTR>(bytes), PCRE2_SIZE(length), startOffset,
                         pcreOptions, pMatchData, nullptr);
    if (rc == 0) {
        rc = int(pcre2_get_ovector_count(pMatchData));
        SString message;
        message.format("Fehler: Zuviel Ergebnisse, es ist nur Platz f\xFC" "r %d Elemente",
                       OFFSET_PAIRS - 1);
        showError(message);
    } else if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
        SString message;
        message.format("Fehler (%d)bei SString::match()", rc);
        showError(message);
    }
    nResults = rc < 0 ? (rc == PCRE2_ERROR_NOMATCH ? -1 : rc) : rc;
    if (rc > 0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(pMatchData);
        for (int i = 0; i < 2 * rc; ++i)
            offsets[i] = ov[i] == PCRE2_UNSET ? -1 : static_cast<int>(ov[i]);
    }
    bMatched = rc > 0;
    return bMatched;
}

int SRegExp::getOffset(int i) const
{
    if (nResults <= 0 || i < 0 || i >= 2 * nResults)
        return -1;
    return offsets[i];
}

void SRegExp::pairText(int pair, SString& out) const
{
    int from = offsets[2 * pair];
    int to = offsets[2 * pair + 1];
    // After matchIn the bytes are not held: no text.
    if (from < 0 || to < from || to > subject.getLength())
        out.clear();
    else
        setRaw(out, subject.c_str() + from, to - from);
}

void SRegExp::appendPairs(SStringList& matches, SNumList* positions)
{
    for (int i = 0; i < nResults; ++i) {
        int index = matches.addNew();
        if (index >= 0)
            pairText(i, matches.getAt(index));
        if (positions)
            positions->add(offsets[2 * i]);
    }
}

int SRegExp::findAll(const SString& text, SStringList& matches, SNumList* positions)
{
    if (!pCode) {
        showError(SString("Fehler: SRegExp::findAll()") + kNoPattern);
        bMatched = false;
        return 0;
    }
    setRaw(subject, text.c_str(), text.getLength());
    int length = subject.getLength();
    if (!match(subject, 0, 0))
        return 0;
    appendPairs(matches, positions);
    int count = 1;
    for (;;) {
        int start = offsets[1];
        int options = 0;
        if (offsets[0] == offsets[1]) {
            // After an empty match look for a non-empty one at the same place first.
            if (start >= length)
                break;
            options = NOTEMPTY_ATSTART | ANCHORED;
        }
        if (!match(subject, start, options)) {
            if (options == 0 || nResults != -1)
                break;
            // None there: go on one character and search as usual.
            ++start;
            if (bUtf)
                while (start < length &&
                       (static_cast<unsigned char>(subject.c_str()[start]) & 0xC0) == 0x80)
                    ++start;
            if (!match(subject, start, 0))
                break;
        }
        appendPairs(matches, positions);
        ++count;
    }
    bMatched = true;
    return count;
}

int SRegExp::findAll(const SString& text, const SString& pattern, SStringList& matches,
                     SNumList* positions)
{
    if (!compile(pattern))
        return 0;
    return findAll(text, matches, positions);
}

int SRegExp::findOne(const SString& text, int start)
{
    if (!pCode) {
        showError(SString("Fehler: SRegExp::findOne()") + kNoPattern);
        return -1;
    }
    if (!match(text, start, 0))
        return -1;
    return offsets[0];
}

int SRegExp::findOne(const SString& text, const SString& pattern, int start)
{
    if (!compile(pattern))
        return -1;
    return findOne(text, start);
}

SString SRegExp::replace(const SString& text, const SString& templ)
{
    // One result object on every path, so that it is returned in place (a copy of a text
    // that begins with "~~" would be translated).
    SString result;
    if (!pCode) {
        showError(SString("Fehler: SRegExp::replace()") + kNoPattern);
        setRaw(result, text.c_str(), text.getLength());
        return result;
    }
    SString rest;
    setRaw(rest, text.c_str(), text.getLength());
    SString part;
    SString next;
    int n = 1;
    bool any = false;
    while (match(rest, 0, NOTEMPTY)) {
        any = true;
        SString filled;
        setRaw(filled, templ.c_str(), templ.getLength());
        for (int i = 0; i < nResults; ++i) {
            SString placeholder;
            placeholder.format("{{%d}}", i);
            pairText(i, part);
            filled.replace(placeholder, part, false);
        }
        SString number;
        number += n;
        filled.replace("{{nr}}", number, false);
        result.append(rest.c_str(), offsets[0]);
        result += filled;
        setRaw(next, rest.c_str() + offsets[1], rest.getLength() - offsets[1]);
        setRaw(rest, next.c_str(), next.getLength());
        ++n;
    }
    result += rest;
    bMatched = any;
    return result;
}

SString SRegExp::replace(const SString& text, const SString& pattern, const SString& templ)
{
    if (!compile(pattern))
        return SString();
    return replace(text, templ);
}

int SRegExp::getGroups(SStringList& list)
{
    int n = 0;
    for (int i = 0; i < nResults; ++i) {
        int index = list.addNew();
        if (index >= 0)
            pairText(i, list.getAt(index));
        ++n;
    }
    return n;
}
