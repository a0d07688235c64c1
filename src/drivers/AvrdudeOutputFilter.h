#pragma once
// AvrdudeOutputFilter: rewrites avrdude's console output before it reaches the output
// page: drops noise lines, replaces a few messages by hints in the program's language
// and turns findings (a USB programmer, a measured ISP or parallel speed) into command
// links.
//
// The rules were written for avrdude's "avrdude.exe: ..." wording; each also accepts how
// avrdude 7 words the same message ("avrdude: ...", "avrdude error: ...",
// "avrdude main() error: ...", lower-case "found" ...).
//
// It remembers two values between calls (whether the last call reported a USB programmer,
// and the last output); callers on several threads share them under one lock.

#include "SRegExp.h"
#include "SString.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

class AvrdudeOutputFilter {
public:
    AvrdudeOutputFilter();
    AvrdudeOutputFilter(const AvrdudeOutputFilter&) = delete;
    AvrdudeOutputFilter& operator=(const AvrdudeOutputFilter&) = delete;

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "AvrdudeOutputFilter"; }
    virtual ~AvrdudeOutputFilter();

    // The filtered text, possibly empty. A text that a finding turned into a link comes
    // back as markup (markup set): the rest of it made page text, avrdude's words in the
    // link too. Otherwise it is text, and markup is cleared.
    SString filter(const SString& text, bool* markup = nullptr);

    bool isUsbFound();
    SString getLastOutput();
    // Forgets what earlier calls left (a new run begins).
    void reset();

    // The rules matched by hand (see Finder) that give another result for the text than their
    // pattern does, by their place in the filter (1 for the first; the two blank-line rules
    // follow the last): none when the hand and the pattern agree.
    static std::vector<int> handRulesDisagreeingOn(const SString& text);

    // avrdude's progress bar ("Writing | #####", still open, or closed with " | 100% 0.53s"):
    // its action ("Writing", "Reading") and the percent its marks stand for (a mark is 2 %).
    // False for any other text.
    static bool progressBar(const SString& text, SString& action, int& percent);

    // A rule whose pattern is plain enough to be matched by hand, without compiling it: the
    // first match in the text as the pattern finds it, [begin, end). 0: no match, 1: a match,
    // -1: the hand cannot tell (a character whose meaning depends on how the pattern library
    // was built); the pattern decides then.
    using Finder = int (*)(std::string_view text, size_t& begin, size_t& end);

private:
    // The bytes a text holds, a bit each.
    struct Bytes {
        uint64_t bits[4] = {};
        void add(std::string_view text);
        bool holds(const Bytes& other) const;
    };
    // A word a match holds, and its bytes: a text that lacks one of them lacks the word.
    struct Hint {
        std::string_view word;
        Bytes bytes;
    };
    struct Rule {
        const char* pattern = "";
        const char* hints = "";         // see RuleText: words one of which a match holds
        std::vector<Hint> words;        // hints split
        std::unique_ptr<SRegExp> expression;   // compiled at its first use
        const char* replacement = "";   // translated when applied
        bool markup = false;            // the replacement is markup
        Finder finder = nullptr;        // matched by hand; its replacement is empty
    };
    static SString apply(Rule& rule, const SString& text);
    // The text with every match of the rule's finder removed, each looked for in the rest after
    // the one before, as the pattern's replace does; false when the hand cannot tell.
    static bool applyByHand(const Rule& rule, const SString& text, SString& out);
    // False when the text (with its ASCII capitals in lower case) holds none of the rule's
    // words: the rule cannot match it.
    static bool mayMatch(const Rule& rule, std::string_view lowered);
    static bool mayMatch(const Rule& rule, std::string_view lowered, const Bytes& present);
    static SRegExp& expressionOf(Rule& rule);
    void compileRules();

    std::mutex mutex;
    bool usbFound = false;
    SString lastOutput;
    std::vector<Rule> rules;        // rules 1 to 26 and avrdude 7's chatter, in their order
    Rule blankLines;                // rule 27
    Rule whiteOnly;                 // rule 28
};
