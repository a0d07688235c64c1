#pragma once
// Regular expressions on PCRE2 (8-bit). A pattern is written between delimiters with
// modifier letters after the closing one, as in "/signature = 0x1[eE]([0-9a-f]{4})/i":
//   A anchored, D dollar matches only at the end, U ungreedy, X strict escapes (always on
//   in PCRE2), u UTF-8, i caseless, m multiline, s dot matches newline, x extended.
// findAll collects every match with its groups, findOne gives the first match's offset,
// replace fills a template in which "{{1}}", "{{2}}" name the groups, "{{0}}" the whole
// match and "{{nr}}" the running match number.

#include "SString.h"

class SStringList;
class SNumList;

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

class SRegExp {
public:
    // Execution options for match(), with the classic PCRE values.
    static constexpr int ANCHORED = 0x10;
    static constexpr int NOTBOL = 0x80;
    static constexpr int NOTEOL = 0x100;
    static constexpr int NOTEMPTY = 0x400;
    static constexpr int NO_UTF8_CHECK = 0x2000;
    static constexpr int NOTEMPTY_ATSTART = 0x10000000;

    // Size of the output vector in integers; a third of it is PCRE's own work space, so a
    // match can report at most OFFSET_PAIRS pairs (whole match and groups).
    static constexpr int OFFSET_INTS = 5000;
    static constexpr int OFFSET_PAIRS = OFFSET_INTS / 3;

    SRegExp();
    explicit SRegExp(const SString& pattern);
    SRegExp(const SRegExp&) = delete;
    SRegExp& operator=(const SRegExp&) = delete;

    virtual const char* getClassName() const { return "SRegExp"; }
    static const char* getClassNameStatic() { return "SRegExp"; }
    virtual ~SRegExp();

    // Parses delimiters and modifiers and compiles; a syntax error shows a box and leaves
    // no pattern.
    bool compile(const SString& pattern);
    bool isCompiled() const { return pCode != nullptr; }

    // One execution over subject from byte offset start with the given options.
    bool match(const SString& subject, int start = 0, int options = 0);
    // The same over length bytes that stay the caller's: nothing is copied, and only the
    // offsets (getOffset) tell of the match.
    bool matchIn(const char* bytes, int length, int start = 0, int options = 0);

    // Appends the whole match and each group of every match to matches (and their start
    // offsets to positions); returns the number of matches.
    int findAll(const SString& subject, SStringList& matches, SNumList* positions = nullptr);
    int findAll(const SString& subject, const SString& pattern, SStringList& matches,
                SNumList* positions = nullptr);
    // Start offset of the first match at or after start; -1 when none.
    int findOne(const SString& subject, int start = 0);
    int findOne(const SString& subject, const SString& pattern, int start = 0);
    // subject with every match replaced by the filled template.
    SString replace(const SString& subject, const SString& templ);
    SString replace(const SString& subject, const SString& pattern, const SString& templ);
    // Appends the text of every pair of the last match; returns how many.
    int getGroups(SStringList& list);

    bool isMatched() const { return bMatched; }
    // Result of the last execution: pairs found, -1 no match, other negatives errors.
    int getResultCount() const { return nResults; }
    // Offset i of the last match's output vector (2k start and 2k+1 end of pair k);
    // -1 for a group that did not take part or an index out of range.
    int getOffset(int i) const;
    // PCRE2 compile options that the modifier letters give.
    static unsigned optionsFromModifiers(const SString& modifiers);

private:
    void freeCode();
    bool execute(const char* bytes, int length, int start, int options);
    void appendPairs(SStringList& matches, SNumList* positions);
    void pairText(int pair, SString& out) const;

    bool bMatched = false;
    pcre2_real_code_8* pCode = nullptr;
    bool ownsCode = false;   // code of its own, not the process-wide cache's
    SString subject;
    int nResults = -1;
    int offsets[OFFSET_INTS];   // valid up to 2 * nResults after a match
    pcre2_real_match_data_8* pMatchData = nullptr;
    bool bUtf = false;
};
