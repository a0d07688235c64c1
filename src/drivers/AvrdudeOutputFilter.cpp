#include "AvrdudeOutputFilter.h"

#include "PageText.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// avrdude's name in front of its messages: "avrdude.exe:" (the dot stands for any
// character), or avrdude 7's "avrdude:", "avrdude error:", "avrdude warning:",
// "avrdude OS error:", "avrdude main() error:".
#define DUDE_PREFIX R"~(avrdude(?:.exe:|(?: \w+\(\))?(?: OS)?(?: error| warning)?:))~"


// Rules matched by hand: the same first match as their pattern (caseless in ASCII letters, as
// the pattern library's own character tables are), found without compiling the pattern. The
// few characters whose meaning depends on how that library was built (what ends a line for
// '.') make a finder say it cannot tell.
using Finder = AvrdudeOutputFilter::Finder;
constexpr size_t kNone = std::string_view::npos;

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isWordOrSlash(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '/';
}

// What '.' takes whatever ends a line for the pattern library (LF, CR, CRLF or any of them).
bool isSureDot(char c)
{
    return c != '\n' && c != '\r' && c != '\v' && c != '\f' && c != '\x85';
}

// Whether word (in lower case) stands at at, the case of the text's ASCII letters ignored.
bool standsAt(std::string_view text, size_t at, std::string_view word)
{
    if (at > text.size() || text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

size_t findNoCase(std::string_view text, std::string_view word, size_t from)
{
    for (size_t at = from; at < text.size() && text.size() - at >= word.size(); ++at)
        if (standsAt(text, at, word))
            return at;
    return kNone;
}

// [^\n]*\n? from at.
size_t lineEnd(std::string_view text, size_t at)
{
    const size_t end = text.find('\n', at);
    return end == kNone ? text.size() : end + 1;
}

// \s* from at.
size_t skipSpaces(std::string_view text, size_t at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// \d+ from at: where it ends, kNone when no digit stands there.
size_t digitsFrom(std::string_view text, size_t at)
{
    const size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return at == start ? kNone : at;
}

// [\w/]+ from at, as digitsFrom.
size_t wordsFrom(std::string_view text, size_t at)
{
    const size_t start = at;
    while (at < text.size() && isWordOrSlash(text[at]))
        ++at;
    return at == start ? kNone : at;
}

// word, then an 's' or none (caseless "bytes?").
size_t pluralFrom(std::string_view text, size_t at, std::string_view word)
{
    if (at == kNone || !standsAt(text, at, word))
        return kNone;
    at += word.size();
    return standsAt(text, at, "s") ? at + 1 : at;
}

size_t wordFrom(std::string_view text, size_t at, std::string_view word)
{
    return at != kNone && standsAt(text, at, word) ? at + word.size() : kNone;
}

// WORD[^\n]*\n? anywhere.
template <const char* kWord>
int wordToLineEnd(std::string_view text, size_t& begin, size_t& end)
{
    const std::string_view word(kWord);
    begin = findNoCase(text, word, 0);
    if (begin == kNone)
        return 0;
    end = lineEnd(text, begin + word.size());
    return 1;
}

// ^\s*WORD[^\n]*\n?
template <const char* kWord>
int leadingWordToLineEnd(std::string_view text, size_t& begin, size_t& end)
{
    const std::string_view word(kWord);
    const size_t at = skipSpaces(text, 0);
    if (!standsAt(text, at, word))
        return 0;
    begin = 0;
    end = lineEnd(text, at + word.size());
    return 1;
}

constexpr char kInitialized[] = "avr device initialized and ready to accept instructions";
constexpr char kSignature[] = "device signature =";
constexpr char kConfigFile[] = "system wide configuration file";
constexpr char kDeviceCode[] = "device code:";
constexpr char kSupports[] = "programmer supports the following devices:";
constexpr char kEraseNote[] = "note: flash memory has been specified, an erase cycle will be performed";
constexpr char kDisableNote[] = "to disable this feature, specify the -d option";

// ^\s*using
int leadingUsing(std::string_view text, size_t& begin, size_t& end)
{
    const size_t at = skipSpaces(text, 0);
    if (!standsAt(text, at, "using "))
        return 0;
    begin = 0;
    end = at + 6;
    return 1;
}

// avrdude(?:.exe:|(?: \w+\(\))?(?: OS)?(?: error| warning)?:) — each optional piece, once
// taken, is never given back: what follows could not stand where it begins.
int dudePrefix(std::string_view text, size_t& begin, size_t& end)
{
    for (size_t at = findNoCase(text, "avrdude", 0); at != kNone; at = findNoCase(text, "avrdude", at + 1)) {
        const size_t after = at + 7;
        if (after < text.size() && standsAt(text, after + 1, "exe:")) {
            if (!isSureDot(text[after]))
                return -1;
            begin = at;
            end = after + 5;
            return 1;
        }
        size_t rest = after;
        if (rest < text.size() && text[rest] == ' ') {
            size_t word = rest + 1;
            while (word < text.size() && isWordOrSlash(text[word]) && text[word] != '/')
                ++word;
            if (word > rest + 1 && standsAt(text, word, "()"))
                rest = word + 2;
        }
        if (standsAt(text, rest, " os"))
            rest += 3;
        if (standsAt(text, rest, " error"))
            rest += 6;
        else if (standsAt(text, rest, " warning"))
            rest += 8;
        if (rest < text.size() && text[rest] == ':') {
            begin = at;
            end = rest + 1;
            return 1;
        }
    }
    return 0;
}

// avrdude(?:.exe)? done.  thank you[^\n]*\n?
int thankYou(std::string_view text, size_t& begin, size_t& end)
{
    // " done.  thank you" from at: 1, 0, or -1 where the '.' decides and is not sure.
    auto doneFrom = [&](size_t at) {
        if (!standsAt(text, at, " done") || !standsAt(text, at + 6, "  thank you"))
            return 0;
        if (!isSureDot(text[at + 5]))
            return -1;
        end = lineEnd(text, at + 17);
        return 1;
    };
    for (size_t at = findNoCase(text, "avrdude", 0); at != kNone; at = findNoCase(text, "avrdude", at + 1)) {
        const size_t after = at + 7;
        int found = 0;
        if (after < text.size() && standsAt(text, after + 1, "exe")) {
            if (!isSureDot(text[after]))
                return -1;
            found = doneFrom(after + 4);
        }
        if (found == 0)
            found = doneFrom(after);
        if (found != 0) {
            begin = at;
            return found;
        }
    }
    return 0;
}

// ^\s*reading input file .* for [\w/]+\s*\n? — the last " for " of the line that a word
// follows; where the line ends depends on the pattern library, so a line break before that
// place, or another such " for " after the line's first break, makes it unsure.
int readingInputFile(std::string_view text, size_t& begin, size_t& end)
{
    size_t at = skipSpaces(text, 0);
    if (!standsAt(text, at, "reading input file "))
        return 0;
    at += 19;
    size_t breakAt = at;
    while (breakAt < text.size() && isSureDot(text[breakAt]))
        ++breakAt;
    size_t last = kNone;
    bool later = false;
    for (size_t f = findNoCase(text, " for ", at); f != kNone; f = findNoCase(text, " for ", f + 1)) {
        if (wordsFrom(text, f + 5) == kNone)
            continue;
        if (f + 5 <= breakAt)
            last = f;
        else
            later = true;
    }
    if (later)
        return -1;
    if (last == kNone)
        return 0;
    begin = 0;
    end = skipSpaces(text, wordsFrom(text, last + 5));
    return 1;
}

// ^\s*with \d+ bytes? in \d+ sections? within [^\n]*\n?
int withinLine(std::string_view text, size_t& begin, size_t& end)
{
    size_t at = wordFrom(text, skipSpaces(text, 0), "with ");
    at = at == kNone ? kNone : digitsFrom(text, at);
    at = pluralFrom(text, at, " byte");
    at = wordFrom(text, at, " in ");
    at = at == kNone ? kNone : digitsFrom(text, at);
    at = pluralFrom(text, at, " section");
    at = wordFrom(text, at, " within ");
    if (at == kNone)
        return 0;
    begin = 0;
    end = lineEnd(text, at);
    return 1;
}

// ^\s*\d+ pages? and \d+ pad bytes?[^\n]*\n?
int padBytesLine(std::string_view text, size_t& begin, size_t& end)
{
    size_t at = digitsFrom(text, skipSpaces(text, 0));
    at = pluralFrom(text, at, " page");
    at = wordFrom(text, at, " and ");
    at = at == kNone ? kNone : digitsFrom(text, at);
    at = wordFrom(text, at, " pad byte");
    if (at == kNone)
        return 0;
    begin = 0;
    end = lineEnd(text, at);
    return 1;
}

// ^\s*writing \d+ bytes? [\w/]+ \.\.\.\s*\n?
int writingLine(std::string_view text, size_t& begin, size_t& end)
{
    size_t at = wordFrom(text, skipSpaces(text, 0), "writing ");
    at = at == kNone ? kNone : digitsFrom(text, at);
    at = pluralFrom(text, at, " byte");
    at = wordFrom(text, at, " ");
    at = at == kNone ? kNone : wordsFrom(text, at);
    at = wordFrom(text, at, " ...");
    if (at == kNone)
        return 0;
    begin = 0;
    end = skipSpaces(text, at);
    return 1;
}

// ^\s*verifying [\w/]+ memory against [^\n]*\n?
int verifyingLine(std::string_view text, size_t& begin, size_t& end)
{
    size_t at = wordFrom(text, skipSpaces(text, 0), "verifying ");
    at = at == kNone ? kNone : wordsFrom(text, at);
    at = wordFrom(text, at, " memory against ");
    if (at == kNone)
        return 0;
    begin = 0;
    end = lineEnd(text, at);
    return 1;
}

// ^\s*reading [\w/]+ memory \.\.\.\s*\n?
int readingMemoryLine(std::string_view text, size_t& begin, size_t& end)
{
    size_t at = wordFrom(text, skipSpaces(text, 0), "reading ");
    at = at == kNone ? kNone : wordsFrom(text, at);
    at = wordFrom(text, at, " memory ...");
    if (at == kNone)
        return 0;
    begin = 0;
    end = skipSpaces(text, at);
    return 1;
}

// Whether word stands at at, case and all.
bool standsExactlyAt(std::string_view text, size_t at, std::string_view word)
{
    return at <= text.size() && text.substr(at, word.size()) == word;
}

// ^\s*(?:Writing|Reading) \| [#-]* \| \d+% [0-9.]+ ?s[^\n]*\n? — case counts here.
int barLine(std::string_view text, size_t& begin, size_t& end)
{
    size_t at = skipSpaces(text, 0);
    if (!standsExactlyAt(text, at, "Writing") && !standsExactlyAt(text, at, "Reading"))
        return 0;
    at += 7;
    if (!standsExactlyAt(text, at, " | "))
        return 0;
    at += 3;
    while (at < text.size() && (text[at] == '#' || text[at] == '-'))
        ++at;
    if (!standsExactlyAt(text, at, " | "))
        return 0;
    at = digitsFrom(text, at + 3);
    if (at == kNone || !standsExactlyAt(text, at, "% "))
        return 0;
    at += 2;
    const size_t number = at;
    while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.'))
        ++at;
    if (at == number)
        return 0;
    if (standsExactlyAt(text, at, " "))
        ++at;
    if (!standsExactlyAt(text, at, "s"))
        return 0;
    begin = 0;
    end = lineEnd(text, at + 1);
    return 1;
}

// ^\s*\n: up to the last line feed among the leading white space.
int leadingBlankLines(std::string_view text, size_t& begin, size_t& end)
{
    const size_t white = skipSpaces(text, 0);
    const size_t feed = text.substr(0, white).rfind('\n');
    if (feed == kNone)
        return 0;
    begin = 0;
    end = feed + 1;
    return 1;
}

// ^\s*$: a text of white space alone.
int whiteOnlyText(std::string_view text, size_t& begin, size_t& end)
{
    if (text.empty() || skipSpaces(text, 0) != text.size())
        return 0;
    begin = 0;
    end = text.size();
    return 1;
}

struct RuleText {
    const char* pattern;
    const char* replacement;
    // Words one of which every text the rule can match holds, in lower case and separated by
    // '|' (the case of the text does not count): a text without any of them passes the rule
    // untouched, without the rule being compiled or run. Empty: every text goes through it.
    const char* hints;
    // The rule matched by hand (its replacement is empty); null: by its pattern.
    Finder finder;
};

// cp1252 text: "\xFC" is 'ü'. A replacement written as a ~~key~~German~~English literal is
// translated each time it is used, so it follows the language loaded after start-up.
const RuleText kRules[] = {
    // 1: a USB programmer that avrdude found; its address is made of the last two pairs of
    // hex digits of its serial number
    {"/^\\s*" DUDE_PREFIX R"~( usbdev_open\(\): Found ([^,]*), serno: [0-9a-f]+([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])/i)~",
     "~~dudeUsbFound~~"
     R"~(gefunden: <b>{{1}}</b> an <b>usb:{{2}}:{{3}}</b>&nbsp;<a href="qox:cmd:setPort:usb:{{2}}:{{3}}">&uuml;bernehmen</a>)~"
     "~~"
     R"~(found: <b>{{1}}</b> on <b>usb:{{2}}:{{3}}</b>&nbsp;<a href="qox:cmd:setPort:usb:{{2}}:{{3}}">take over</a>)~",
     "usbdev_open", nullptr},
    // 2
    {"/" DUDE_PREFIX R"~( expected signature for (\S*) is (\w\w\s\w\w\s\w\w)/i)~",
     "~~dudeOtherMcu~~Der gefundene Prozessor ist kein {{1}}.~~The controller found is no {{1}}.",
     "expected signature", nullptr},
    // 3: avrdude 7 writes it without the comma and the full stop
    {R"~(/double check chip,? or use -f to override this check.?\r\n/i)~", "",
     "double check chip", nullptr},
    // 4
    {"/" DUDE_PREFIX R"~( usbdev_open\(\):/i)~", "USB Device:",
     "usbdev_open", nullptr},
    // 5
    {R"~(/^\s*using /i)~", "",
     "using ", leadingUsing},
    // 6
    {"/" DUDE_PREFIX "/i", "",
     "avrdude", dudePrefix},
    // 7: avrdude 7 writes "- double check the connections and try again"
    {R"~(/^\s*(?:- )?Double check (?:the )?connections and try again(?:, or use -F to override)?[^\n]*/i)~",
     "~~dudeCheckConnection~~Bitte \xFC" "berpr\xFC" "fen Sie den Anschluss und ihre Einstellungen genau."
     "~~Please check the connection and your settings carefully.",
     "connections", nullptr},
    // 8: avrdude 7 writes "- use -F to override this check"
    {R"~(/^\s*(?:- use -F to override )?this check/i)~", "",
     "this check", nullptr},
    // 9
    {R"~(/^\s*AVR device not responding[^\n]*/i)~", "",
     "not responding", nullptr},
    // 10
    {R"~(/^\s*initialization failed[^\n]*/i)~",
     "~~dudeInitFailed~~Initialisierung fehlgeschlagen.~~Initialisation failed.",
     "initialization failed", nullptr},
    // 11
    {R"~(/usb:[?]{2}:[?]{2}/i)~", "~~dudeUnknownUsb~~<i>unbekannt</i>~~<i>unknown</i>",
     "usb:??", nullptr},
    // 12
    {R"~(/\*\*\*failed;/i)~", "~~dudeFailed~~FEHLER~~FAILED",
     "***failed;", nullptr},
    // 13, 14: the speeds of a scan become links
    {R"~(/ISP-Speed: (\d*) ok/i)~", R"~(ISP-Speed: <a href="qox:cmd:setIspSpeed:{{1}}">{{1}}</a> ok)~",
     "isp-speed", nullptr},
    {R"~(/Parallel-Speed: (\d*) ok/i)~",
     R"~(Parallel-Speed: <a href="qox:cmd:setParSpeed:{{1}}">{{1}}</a> ok)~",
     "parallel-speed", nullptr},
    // 15
    {R"~(/found \d+ busses[^\n]*\n?/i)~", "",
     "busses", nullptr},
    // 16: avrdude's own version line only ("avrdude: Version 7.1", rule 6 has left the blank
    // in front); "version" elsewhere in a line (a programmer's description, a path) stays
    {R"~(/^ Version \d+\.\d+[^\n]*\n?/im)~", "",
     " version ", nullptr},
    // 17: avrdude 7's copyright note has two lines ("... the AVRDUDE authors;", "see ...")
    {R"~(/(?:Copyright (?:\(c\)|the AVRDUDE authors)|see https?:\S*AUTHORS)[^\n]*\n?/i)~", "",
     "copyright|authors", nullptr},
    // 18
    {R"~(/system wide configuration file[^\n]*\n?/i)~", "",
     "system wide configuration", wordToLineEnd<kConfigFile>},
    // 19: avrdude 7 adds the vendor and product id (the quotes are page text once a finding
    // made the text markup)
    {R"~(/USB Device: did not find any \(matching\) USB device (?:"|&quot;)usb:\?\?\?\?(?:"|&quot;)(?: \(0x[0-9a-f]+:0x[0-9a-f]+\))?\s*\n?/i)~",
     "",
     "did not find any", nullptr},
    // 20 to 26
    {R"~(/there are no sections to be copied!/i)~", "",
     "no sections to be copied", nullptr},
    {R"~(/Device code:[^\n]*\n?/i)~", "",
     "device code:", wordToLineEnd<kDeviceCode>},
    {R"~(/Programmer supports the following devices:[^\n]*\n?/i)~", "",
     "programmer supports the following devices:", wordToLineEnd<kSupports>},
    {R"~(/avr device initialized and ready to accept instructions[^\n]*\n?/i)~", "",
     "avr device initialized", wordToLineEnd<kInitialized>},
    {R"~(/device signature =[^\n]*\n?/i)~", "",
     "device signature =", wordToLineEnd<kSignature>},
    {R"~(/avrdude(?:.exe)? done.  thank you[^\n]*\n?/i)~", "",
     "thank you", thankYou},
    {R"~(/verification error[,;][^\n]*\n?/i)~", "",
     "verification error", nullptr},
    // avrdude 7 without -q, which a burn's progress needs: its bars go to the progress lines,
    // and what it says of the files of the run (our temporary files) is left out; "erasing
    // chip" and the bytes written and verified stay
    {R"~(/^\s*(?:Writing|Reading) \| [#-]* \| \d+% [0-9.]+ ?s[^\n]*\n?/)~", "",
     "writing|reading", barLine},
    {R"~(/^\s*Note: flash memory has been specified, an erase cycle will be performed\.?[^\n]*\n?/i)~", "",
     "note: flash memory", leadingWordToLineEnd<kEraseNote>},
    {R"~(/^\s*To disable this feature, specify the -D option\.?[^\n]*\n?/i)~", "",
     "-d option", leadingWordToLineEnd<kDisableNote>},
    {R"~(/^\s*reading input file .* for [\w/]+\s*\n?/i)~", "",
     "reading input file", readingInputFile},
    {R"~(/^\s*with \d+ bytes? in \d+ sections? within [^\n]*\n?/i)~", "",
     " within ", withinLine},
    {R"~(/^\s*\d+ pages? and \d+ pad bytes?[^\n]*\n?/i)~", "",
     "pad byte", padBytesLine},
    {R"~(/^\s*writing \d+ bytes? [\w/]+ \.\.\.\s*\n?/i)~", "",
     "writing", writingLine},
    {R"~(/^\s*verifying [\w/]+ memory against [^\n]*\n?/i)~", "",
     "verifying", verifyingLine},
    {R"~(/^\s*reading [\w/]+ memory \.\.\.\s*\n?/i)~", "",
     "reading", readingMemoryLine},
    {R"~(/^\s*writing output file [^\n]*\n?/i)~", "",
     "writing output file", nullptr},
};

#undef DUDE_PREFIX

// The character in lower case when it is an ASCII capital, whatever the locale.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The text with its ASCII capitals in lower case, as the rules' words are written.
std::string lowered(const SString& text)
{
    std::string out(text.getBuffer(), size_t(text.getLength()));
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

// The rules whose replacement is markup: 1, 11, 13 and 14.
bool isMarkupRule(size_t index)
{
    return index == 0 || index == 10 || index == 12 || index == 13;
}

} // namespace

AvrdudeOutputFilter::AvrdudeOutputFilter() = default;

void AvrdudeOutputFilter::compileRules()
{
    // Each rule is compiled when a text first holds one of its words: a run that never starts
    // avrdude, or whose output never needs a rule, never pays for it.
    if (!rules.empty())
        return;
    for (const RuleText& text : kRules) {
        Rule rule;
        rule.pattern = text.pattern;
        rule.hints = text.hints;
        rule.replacement = text.replacement;
        rule.markup = isMarkupRule(rules.size());
        rule.finder = text.finder;
        for (const char* hints = text.hints; *hints;) {
            const char* end = std::strchr(hints, '|');
            Hint hint;
            hint.word = std::string_view(hints, end ? size_t(end - hints) : std::strlen(hints));
            hint.bytes.add(hint.word);
            rule.words.push_back(hint);
            if (!end)
                break;
            hints = end + 1;
        }
        rules.push_back(std::move(rule));
    }
    blankLines.pattern = "/^\\s*\\n/ig";
    blankLines.finder = leadingBlankLines;
    whiteOnly.pattern = "/^\\s*$/ig";
    whiteOnly.finder = whiteOnlyText;
}

void AvrdudeOutputFilter::Bytes::add(std::string_view text)
{
    for (const char c : text)
        bits[static_cast<unsigned char>(c) >> 6] |= uint64_t(1) << (static_cast<unsigned char>(c) & 63);
}

bool AvrdudeOutputFilter::Bytes::holds(const Bytes& other) const
{
    return !((other.bits[0] & ~bits[0]) | (other.bits[1] & ~bits[1]) | (other.bits[2] & ~bits[2]) |
             (other.bits[3] & ~bits[3]));
}

bool AvrdudeOutputFilter::mayMatch(const Rule& rule, std::string_view lowered)
{
    Bytes present;
    present.add(lowered);
    return mayMatch(rule, lowered, present);
}

bool AvrdudeOutputFilter::mayMatch(const Rule& rule, std::string_view lowered, const Bytes& present)
{
    if (rule.words.empty())
        return true;
    for (const Hint& hint : rule.words)
        if (present.holds(hint.bytes) && lowered.find(hint.word) != std::string_view::npos)
            return true;
    return false;
}

SRegExp& AvrdudeOutputFilter::expressionOf(Rule& rule)
{
    if (!rule.expression)
        rule.expression = std::make_unique<SRegExp>(SString(rule.pattern));
    return *rule.expression;
}

AvrdudeOutputFilter::~AvrdudeOutputFilter() = default;

bool AvrdudeOutputFilter::applyByHand(const Rule& rule, const SString& text, SString& out)
{
    std::string_view rest(text.getBuffer(), size_t(text.getLength()));
    out.clear();
    // As the pattern's replace: each match is looked for in what follows the one before, as a
    // text of its own (a rule bound to the start of the text is so again there).
    for (;;) {
        size_t begin = 0;
        size_t end = 0;
        const int found = rule.finder(rest, begin, end);
        if (found < 0)
            return false;
        if (found == 0 || end <= begin)
            break;
        out.append(rest.data(), int(begin));
        rest.remove_prefix(end);
    }
    out.append(rest.data(), int(rest.size()));
    return true;
}

SString AvrdudeOutputFilter::apply(Rule& rule, const SString& text)
{
    if (text.isEmpty())
        return SString();
    if (rule.finder) {
        SString byHand;
        if (applyByHand(rule, text, byHand))
            return byHand;
    }
    // A text the rule does not match comes back as it is, its replacement never made.
    SString same;
    same.append(text);
    if ((!rule.words.empty() && !mayMatch(rule, lowered(text))) || expressionOf(rule).findOne(text, 0) < 0)
        return same;
    return expressionOf(rule).replace(text, SString(rule.replacement));
}

std::vector<int> AvrdudeOutputFilter::handRulesDisagreeingOn(const SString& text)
{
    AvrdudeOutputFilter filter;
    filter.compileRules();
    std::vector<Rule*> all;
    for (Rule& rule : filter.rules)
        all.push_back(&rule);
    all.push_back(&filter.blankLines);
    all.push_back(&filter.whiteOnly);
    std::vector<int> disagreeing;
    for (size_t i = 0; i < all.size(); ++i) {
        Rule& rule = *all[i];
        SString byHand;
        if (!rule.finder || text.isEmpty() || !applyByHand(rule, text, byHand))
            continue;
        SRegExp& expression = expressionOf(rule);
        const SString byPattern =
            expression.findOne(text, 0) < 0 ? text : expression.replace(text, SString(rule.replacement));
        if (byHand.getLength() != byPattern.getLength() ||
            std::memcmp(byHand.getBuffer(), byPattern.getBuffer(), size_t(byHand.getLength())) != 0)
            disagreeing.push_back(int(i) + 1);
    }
    return disagreeing;
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

SString AvrdudeOutputFilter::filter(const SString& text, bool* markup)
{
    std::lock_guard<std::mutex> lock(mutex);
    compileRules();

    SString result;
    result.append(text);

    // The line that follows a USB programmer's report belongs to it and is dropped.
    if (usbFound) {
        bool word = false;
        for (int i = 0; i < text.getLength() && !word; ++i) {
            const char c = text.getBuffer()[i];
            word = (c >= '0' && c <= '9') || asciiLower(c) != c || (c >= 'a' && c <= 'z') || c == '_';
        }
        if (word) {
            usbFound = false;
            result.clear();
        }
    }

    // A rule that writes markup works on the text made page text: what it takes over from
    // avrdude's words stays text inside its link.
    bool isMarkup = false;
    std::string lower = lowered(result);
    Bytes present;
    present.add(lower);
    for (size_t i = 0; i < rules.size(); ++i) {
        if (result.isEmpty() || !mayMatch(rules[i], lower, present))
            continue;
        if (rules[i].markup && !isMarkup && expressionOf(rules[i]).findOne(result, 0) >= 0) {
            result = pagetext::html(result);
            isMarkup = true;
        }
        SString before;
        before.append(result);
        result = apply(rules[i], result);
        if (result == before)
            continue;
        lower = lowered(result);
        present = Bytes();
        present.add(lower);
        if (i == 0)
            usbFound = true;
    }
    if (markup)
        *markup = isMarkup;

    // After a line end, leading blank lines go and a white-only result becomes empty: only a
    // text that begins with a blank can be either.
    if (lastOutput.endsWith("\n") && !result.isEmpty() && isBlank(result.getBuffer()[0])) {
        result = apply(blankLines, result);
        result = apply(whiteOnly, result);
    }
    // What the page shows last is what a later call follows; a dropped call changes nothing.
    if (!result.isEmpty()) {
        lastOutput.clear();
        lastOutput.append(result);
    }
    return result;
}

bool AvrdudeOutputFilter::progressBar(const SString& text, SString& action, int& percent)
{
    const std::string bar(text.getBuffer(), size_t(text.getLength()));
    size_t at = bar.find_first_not_of(" \t\r\n");
    if (at == std::string::npos)
        return false;
    const size_t word = at;
    while (at < bar.size() && std::isalpha(static_cast<unsigned char>(bar[at])))
        ++at;
    if (at == word || bar.compare(at, 3, " | ") != 0)
        return false;
    action = SString();
    action.append(bar.data() + word, int(at - word));
    int marks = 0;
    for (at += 3; at < bar.size() && bar[at] == '#'; ++at)
        ++marks;
    percent = marks * 2 > 100 ? 100 : marks * 2;
    return true;
}

void AvrdudeOutputFilter::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    usbFound = false;
    lastOutput.clear();
}

bool AvrdudeOutputFilter::isUsbFound()
{
    std::lock_guard<std::mutex> lock(mutex);
    return usbFound;
}

SString AvrdudeOutputFilter::getLastOutput()
{
    std::lock_guard<std::mutex> lock(mutex);
    SString copy;
    copy.append(lastOutput);
    return copy;
}
