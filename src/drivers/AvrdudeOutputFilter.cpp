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

struct RuleText {
    const char* pattern;
    const char* replacement;
    // Words one of which every text the rule can match holds, in lower case and separated by
    // '|' (the case of the text does not count): a text without any of them passes the rule
    // untouched, without the rule being compiled or run. Empty: every text goes through it.
    const char* hints;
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
     "usbdev_open"},
    // 2
    {"/" DUDE_PREFIX R"~( expected signature for (\S*) is (\w\w\s\w\w\s\w\w)/i)~",
     "~~dudeOtherMcu~~Der gefundene Prozessor ist kein {{1}}.~~The controller found is no {{1}}.",
     "expected signature"},
    // 3: avrdude 7 writes it without the comma and the full stop
    {R"~(/double check chip,? or use -f to override this check.?\r\n/i)~", "",
     "double check chip"},
    // 4
    {"/" DUDE_PREFIX R"~( usbdev_open\(\):/i)~", "USB Device:",
     "usbdev_open"},
    // 5
    {R"~(/^\s*using /i)~", "",
     "using "},
    // 6
    {"/" DUDE_PREFIX "/i", "",
     "avrdude"},
    // 7: avrdude 7 writes "- double check the connections and try again"
    {R"~(/^\s*(?:- )?Double check (?:the )?connections and try again(?:, or use -F to override)?[^\n]*/i)~",
     "~~dudeCheckConnection~~Bitte \xFC" "berpr\xFC" "fen Sie den Anschluss und ihre Einstellungen genau."
     "~~Please check the connection and your settings carefully.",
     "connections"},
    // 8: avrdude 7 writes "- use -F to override this check"
    {R"~(/^\s*(?:- use -F to override )?this check/i)~", "",
     "this check"},
    // 9
    {R"~(/^\s*AVR device not responding[^\n]*/i)~", "",
     "not responding"},
    // 10
    {R"~(/^\s*initialization failed[^\n]*/i)~",
     "~~dudeInitFailed~~Initialisierung fehlgeschlagen.~~Initialisation failed.",
     "initialization failed"},
    // 11
    {R"~(/usb:[?]{2}:[?]{2}/i)~", "~~dudeUnknownUsb~~<i>unbekannt</i>~~<i>unknown</i>",
     "usb:??"},
    // 12
    {R"~(/\*\*\*failed;/i)~", "~~dudeFailed~~FEHLER~~FAILED",
     "***failed;"},
    // 13, 14: the speeds of a scan become links
    {R"~(/ISP-Speed: (\d*) ok/i)~", R"~(ISP-Speed: <a href="qox:cmd:setIspSpeed:{{1}}">{{1}}</a> ok)~",
     "isp-speed"},
    {R"~(/Parallel-Speed: (\d*) ok/i)~",
     R"~(Parallel-Speed: <a href="qox:cmd:setParSpeed:{{1}}">{{1}}</a> ok)~",
     "parallel-speed"},
    // 15
    {R"~(/found \d+ busses[^\n]*\n?/i)~", "",
     "busses"},
    // 16: avrdude's own version line only ("avrdude: Version 7.1", rule 6 has left the blank
    // in front); "version" elsewhere in a line (a programmer's description, a path) stays
    {R"~(/^ Version \d+\.\d+[^\n]*\n?/im)~", "",
     " version "},
    // 17: avrdude 7's copyright note has two lines ("... the AVRDUDE authors;", "see ...")
    {R"~(/(?:Copyright (?:\(c\)|the AVRDUDE authors)|see https?:\S*AUTHORS)[^\n]*\n?/i)~", "",
     "copyright|authors"},
    // 18
    {R"~(/system wide configuration file[^\n]*\n?/i)~", "",
     "system wide configuration"},
    // 19: avrdude 7 adds the vendor and product id (the quotes are page text once a finding
    // made the text markup)
    {R"~(/USB Device: did not find any \(matching\) USB device (?:"|&quot;)usb:\?\?\?\?(?:"|&quot;)(?: \(0x[0-9a-f]+:0x[0-9a-f]+\))?\s*\n?/i)~",
     "",
     "did not find any"},
    // 20 to 26
    {R"~(/there are no sections to be copied!/i)~", "",
     "no sections to be copied"},
    {R"~(/Device code:[^\n]*\n?/i)~", "",
     "device code:"},
    {R"~(/Programmer supports the following devices:[^\n]*\n?/i)~", "",
     "programmer supports the following devices:"},
    {R"~(/avr device initialized and ready to accept instructions[^\n]*\n?/i)~", "",
     "avr device initialized"},
    {R"~(/device signature =[^\n]*\n?/i)~", "",
     "device signature ="},
    {R"~(/avrdude(?:.exe)? done.  thank you[^\n]*\n?/i)~", "",
     "thank you"},
    {R"~(/verification error[,;][^\n]*\n?/i)~", "",
     "verification error"},
    // avrdude 7 without -q, which a burn's progress needs: its bars go to the progress lines,
    // and what it says of the files of the run (our temporary files) is left out; "erasing
    // chip" and the bytes written and verified stay
    {R"~(/^\s*(?:Writing|Reading) \| [#-]* \| \d+% [0-9.]+ ?s[^\n]*\n?/)~", "",
     "writing |reading |"},
    {R"~(/^\s*Note: flash memory has been specified, an erase cycle will be performed\.?[^\n]*\n?/i)~", "",
     "note: flash memory"},
    {R"~(/^\s*To disable this feature, specify the -D option\.?[^\n]*\n?/i)~", "",
     "-d option"},
    {R"~(/^\s*reading input file .* for [\w/]+\s*\n?/i)~", "",
     "reading input file"},
    {R"~(/^\s*with \d+ bytes? in \d+ sections? within [^\n]*\n?/i)~", "",
     " within "},
    {R"~(/^\s*\d+ pages? and \d+ pad bytes?[^\n]*\n?/i)~", "",
     "pad byte"},
    {R"~(/^\s*writing \d+ bytes? [\w/]+ \.\.\.\s*\n?/i)~", "",
     "writing"},
    {R"~(/^\s*verifying [\w/]+ memory against [^\n]*\n?/i)~", "",
     "verifying"},
    {R"~(/^\s*reading [\w/]+ memory \.\.\.\s*\n?/i)~", "",
     "reading"},
    {R"~(/^\s*writing output file [^\n]*\n?/i)~", "",
     "writing output file"},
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
        rules.push_back(std::move(rule));
    }
    blankLines.pattern = "/^\\s*\\n/ig";
    whiteOnly.pattern = "/^\\s*$/ig";
}

bool AvrdudeOutputFilter::mayMatch(const Rule& rule, std::string_view lowered)
{
    const char* hints = rule.hints;
    if (!hints || !*hints)
        return true;
    for (;;) {
        const char* end = std::strchr(hints, '|');
        const std::string_view hint(hints, end ? size_t(end - hints) : std::strlen(hints));
        if (lowered.find(hint) != std::string_view::npos)
            return true;
        if (!end)
            return false;
        hints = end + 1;
    }
}

SRegExp& AvrdudeOutputFilter::expressionOf(Rule& rule)
{
    if (!rule.expression)
        rule.expression = std::make_unique<SRegExp>(SString(rule.pattern));
    return *rule.expression;
}

AvrdudeOutputFilter::~AvrdudeOutputFilter() = default;

SString AvrdudeOutputFilter::apply(Rule& rule, const SString& text)
{
    if (text.isEmpty())
        return SString();
    // A text the rule does not match comes back as it is, its replacement never made.
    SString same;
    same.append(text);
    if (!mayMatch(rule, lowered(text)) || expressionOf(rule).findOne(text, 0) < 0)
        return same;
    return expressionOf(rule).replace(text, SString(rule.replacement));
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
    for (size_t i = 0; i < rules.size(); ++i) {
        if (result.isEmpty() || !mayMatch(rules[i], lower))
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
