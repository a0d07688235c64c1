// Command-line parser: rule lookup by short and long name, the value forms, allowed
// values, free arguments, and the three error texts.
#include "SCmdLineParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Puts a program name in front, as argv has it; the parser does not return it among the free
// arguments.
SStringList commandLine(const std::vector<std::string>& args)
{
    SStringList list;
    list.add("zentrim");
    for (const std::string& a : args)
        list.add(a.c_str());
    return list;
}

// A sorted map makes the comparison independent of the order in which the parser stored the
// values.
std::map<std::string, std::string> valuesOf(SCmdLineParser& parser)
{
    std::map<std::string, std::string> out;
    for (int i = 0; i < parser.values.getCount(); ++i)
        out[parser.values.getKeyAt(i)->c_str()] = parser.values.getValueAt(i)->c_str();
    return out;
}

std::vector<std::string> argumentsOf(SCmdLineParser& parser)
{
    std::vector<std::string> out;
    for (int i = 0; i < parser.arguments.getCount(); ++i)
        out.push_back(parser.arguments.getAt(i).c_str());
    return out;
}

// The application's own rule table.
class ZentrimRules : public SCmdLineParser {
public:
    // Later tests reach rules by their position, counted from 0: config is 0, board 9, mcu 12 and
    // batch 13. A rule inserted further up would shift them. In the third argument, the options
    // used below as switches have 1, while efuse with 2 and flash with 4 take a value.
    ZentrimRules()
    {
        addRule("config", "cfg", 1, "FALSE", "", "");
        addRule("burn", "burn", 1, "FALSE", "", "");
        addRule("flash", "f", 4, "", "", "");
        addRule("eeprom", "e", 4, "", "", "");
        addRule("efuse", "fe", 2, "", "", "");
        addRule("hfuse", "fh", 2, "", "", "");
        addRule("lfuse", "fl", 2, "", "", "");
        addRule("lock", "l", 2, "", "", "");
        addRule("fuses", "fuse", 1, "FALSE", "", "");
        // The leading comma makes the first entry of the list empty, so -p alone is accepted,
        // whereas -f alone is an error.
        addRule("board", "p", 4, "", "",
                ",Tobrix,Tobrix2,TobrixMk3,TobrixLight,Wendak,QueltBoard1,avrispmkII,stk500v2,dragon_isp,jtag2isp,sonst");
        addRule("progSonst", "ps", 4, "", "", "");
        addRule("port", "c", 4, "", "", "");
        addRule("mcu", "m", 4, "", "", "");
        addRule("batch", "b", 1, "", "", "");
        addRule("closeonok", "k", 1, "", "", "");
        addRule("outfile", "o", 4, "", "", "");
    }
};

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> values;
    std::vector<std::string> rest;   // arguments left over
};

TEST(SCmdLineParserTest, AcceptedCommandLines)
{
    // A name is looked up whole: -fe is efuse, not -f with the value e. It ends at the first
    // separator, so the colon in /tmp/r:1.ini stays in the value. Without a separator the next
    // argument is the value unless it starts with a hyphen: in -p -c /dev/ttyUSB0 the board stays
    // empty and -c is read as an option.
    const std::vector<Case> cases = {
        {"short name with =", {"-fe=0xE2"}, {{"efuse", "0xE2"}}, {}},
        {"short name with :", {"-fe:0xE2"}, {{"efuse", "0xE2"}}, {}},
        {"short name, value in the next argument", {"-fe", "0xE2"}, {{"efuse", "0xE2"}}, {}},
        {"long name with two hyphens, next argument", {"--efuse", "0xE2"}, {{"efuse", "0xE2"}}, {}},
        {"next argument may be an absolute path", {"-f", "/home/u/a.hex"}, {{"flash", "/home/u/a.hex"}}, {}},
        {"path with ':' after '='", {"--outfile=/tmp/r:1.ini"}, {{"outfile", "/tmp/r:1.ini"}}, {}},
        {"switches store their long name", {"-b", "--closeonok", "-cfg"},
         {{"batch", "batch"}, {"closeonok", "closeonok"}, {"config", "config"}}, {}},
        {"quoted value loses its quotes", {"-f=\"a b.hex\""}, {{"flash", "a b.hex"}}, {}},
        {"two quotes alone are kept", {"-f=\"\""}, {{"flash", "\"\""}}, {}},
        {"allowed value stored as listed", {"-p", "tobrixmk3"}, {{"board", "TobrixMk3"}}, {}},
        {"empty value admitted by a list starting with ','", {"-p"}, {{"board", ""}}, {}},
        {"empty allowed value before another option", {"-p", "-c", "/dev/ttyUSB0"},
         {{"board", ""}, {"port", "/dev/ttyUSB0"}}, {}},
        {"later value wins", {"-m", "atmega8", "--mcu=atmega16"}, {{"mcu", "atmega16"}}, {}},
        {"free arguments stay, '/' starts no option", {"a.hex", "-b", "/tmp/x.hex"},
         {{"batch", "batch"}}, {"a.hex", "/tmp/x.hex"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZentrimRules parser;
        ASSERT_EQ(parser.parseCmdLine(commandLine(c.args)), 1) << parser.errorText.c_str();
        EXPECT_EQ(valuesOf(parser), c.values);
        EXPECT_EQ(argumentsOf(parser), c.rest);
        EXPECT_TRUE(parser.errorText.isEmpty());
    }
}

TEST(SCmdLineParserTest, Errors)
{
    struct ErrorCase {
        std::vector<std::string> args;
        const char* text;   // cp1252
        std::map<std::string, std::string> storedBefore;
    };
    // Characters are checked before the name is looked up, so m/x is reported for its slash and
    // not as unknown. Names must match in case, so EFUSE is unknown, although allowed values are
    // matched without regard to case. A bad value is reported under the long name: -p stk600 names
    // board.
    const std::vector<ErrorCase> cases = {
        {{"-m/x"}, "Fehler: unbekanntes Zeichen '/' in Kommandozeilenparameter: m/x", {}},
        {{"--mcu.x=1"}, "Fehler: unbekanntes Zeichen '.' in Kommandozeilenparameter: mcu.x=1", {}},
        {{"-b", "-zz"}, "Fehler: unbekannter Kommandozeilenparameter: zz", {{"batch", "batch"}}},
        {{"-EFUSE=1"}, "Fehler: unbekannter Kommandozeilenparameter: EFUSE", {}},
        {{"-p", "stk600"}, "Fehler: ung\xFCltiger Wert f\xFCr Kommandozeilenparameter: board", {}},
        // A value option without a value never takes its own name as the value.
        {{"-f"}, "Fehler: ung\xFCltiger Wert f\xFCr Kommandozeilenparameter: flash", {}},
        {{"-f", "-b"}, "Fehler: ung\xFCltiger Wert f\xFCr Kommandozeilenparameter: flash", {}},
        {{"-fe="}, "Fehler: ung\xFCltiger Wert f\xFCr Kommandozeilenparameter: efuse", {}},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        ZentrimRules parser;
        EXPECT_EQ(parser.parseCmdLine(commandLine(c.args)), 0);
        EXPECT_STREQ(parser.errorText.c_str(), c.text);
        // A failed parse does not undo what came before the fault: with -b -zz the batch switch
        // stays stored.
        EXPECT_EQ(valuesOf(parser), c.storedBefore);
    }
}

TEST(SCmdLineParserTest, CountsAndReparse)
{
    ZentrimRules parser;
    ASSERT_EQ(parser.parseCmdLine(commandLine({"-m", "atmega8", "-m=atmega16", "-b"})), 1);
    // Each use counts, in whichever form the value is given: two -m make 2, though values keeps
    // one entry for mcu.
    EXPECT_EQ(parser.rules.getAt(12).count, 2);   // mcu
    EXPECT_EQ(parser.rules.getAt(13).count, 1);   // batch
    EXPECT_EQ(parser.rules.getAt(0).count, 0);

    // A second parse starts from nothing.
    ASSERT_EQ(parser.parseCmdLine(commandLine({"x.hex"})), 1);
    EXPECT_EQ(parser.values.getCount(), 0);
    EXPECT_EQ(parser.rules.getAt(12).count, 0);
    EXPECT_EQ(argumentsOf(parser), std::vector<std::string>{"x.hex"});

    // Out of range: a spare empty rule, no message.
    EXPECT_TRUE(parser.rules.getAt(99).longName.isEmpty());
}

TEST(SCmdLineParserTest, WithoutRulesEverythingIsAccepted)
{
    SCmdLineParser parser;
    ASSERT_EQ(parser.parseCmdLine(commandLine({"-Foo=1", "--bar", "baz"})), 1);
    // With no rule to say that bar takes a value, baz is not drawn to it: bar stores its own name
    // like a switch, and baz stays a free argument.
    std::map<std::string, std::string> expected = {{"Foo", "1"}, {"bar", "bar"}};
    EXPECT_EQ(valuesOf(parser), expected);
    EXPECT_EQ(argumentsOf(parser), std::vector<std::string>{"baz"});
}

// A parse that admits any board, settled afterwards against the board list, ends as a parse
// that knew the list from the start: result, error, argument as written, and the value's
// spelling. (A -p without a value fails the first parse already: there is nothing to settle.)
TEST(SCmdLineParserTest, ValuesSettledLaterEndAsAParseWithTheirList)
{
    // Where -p appears twice, each value must be judged and not just the last one stored: nothing
    // followed by tobrix still fails, although tobrix is the value that remains.
    const std::vector<std::vector<std::string>> lines = {
        {"-p", "tobrixmk3", "-b"},
        {"-p=STK500V2"},
        {"-p", "stk600", "-b"},
        {"-p:stk600"},
        {"-p", "tobrix", "-p", "nothing"},
        {"-p", "nothing", "-p", "tobrix"},
        {"-b", "-m", "atmega8"},
        // The parse fails later on: a wrong board before it is what is said.
        {"-p", "stk600", "-zz"},
        {"-p", "tobrix", "-zz"},
        {"-zz", "-p", "stk600"},
    };
    for (const std::vector<std::string>& line : lines) {
        std::string shown;
        for (const std::string& a : line)
            shown += a + " ";
        SCOPED_TRACE(shown);
        ZentrimRules known;
        const int knownResult = known.parseCmdLine(commandLine(line));

        ZentrimRules later;
        // A copy, taken before the rule's own list is emptied on the next line; position 9 is
        // board.
        const SString list = later.rules.getAt(9).allowedValues;
        // With an empty list the rule admits any board, so stk600 passes the first parse.
        later.rules.getAt(9).allowedValues = SString();
        // The result is ignored because settleValues gives the final one. For -p stk600 -zz this
        // parse fails at zz, and settling must replace that error by the one for the board, which
        // comes earlier on the line; for -zz -p stk600 the error for zz must stay.
        later.parseCmdLine(commandLine(line));
        EXPECT_EQ(later.settleValues("board", list), knownResult);
        EXPECT_EQ(later.errorKind, known.errorKind);
        EXPECT_STREQ(later.errorText.c_str(), known.errorText.c_str());
        EXPECT_STREQ(later.errorArgument.c_str(), known.errorArgument.c_str());
        // After a failure the stored values may differ: for -p stk600 -b the open parse has gone
        // on to store batch, while the other met its error at the board.
        if (knownResult) {
            EXPECT_EQ(valuesOf(later), valuesOf(known));
        }
    }
}

}  // namespace
