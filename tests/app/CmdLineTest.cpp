// The rules of Zentrim's command line as the parser applies them; -p takes the keys of the
// board list of the resources, and any key before the resources are there.
#include "CmdLine.h"
#include "SResources.h"
#include "SStringList.h"
#include "TempFolder.h"
#include "SourceResources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<const char*> args;
    int ok;
    const char* key;     // a long name to look up after a good parse ("" for none)
    const char* value;
    const char* error;   // the beginning of the error text after a failed parse
};

// The resources of the source tree, as a program without a pack finds them.
struct SourceResources {
    SourceResources()
    {
        SResources::buildMarker[10] = '0';
        resources.setProgramFolder(folder.path().c_str());
        useSourceResources(resources);
        resources.init();
    }
    TempFolder folder;
    SResources resources;
};

TEST(CmdLine, ParsesZentrimsOptions)
{
    SourceResources resources;
    const Case cases[] = {
        {{"-burn", "-b", "-k"}, 1, "burn", "burn", ""},
        {{"--batch"}, 1, "batch", "batch", ""},
        {{"-p=tobrix"}, 1, "board", "Tobrix", ""},           // the list's spelling
        {{"-p=stk500v2"}, 1, "board", "stk500v2", ""},
        {{"-p="}, 1, "board", "", ""},                       // the leading comma admits empty
        {{"-p=usbasp"}, 0, "", "", "Fehler: ung\xFCltiger Wert f\xFCr Kommandozeilenparameter: board"},
        {{"-fl", "E4"}, 1, "lfuse", "E4", ""},               // the value in the next argument
        {{"-fh:D9"}, 1, "hfuse", "D9", ""},
        {{"-fe=FF", "-l=3F"}, 1, "lock", "3F", ""},
        {{"-f=\"a b.hex\""}, 1, "flash", "a b.hex", ""},
        {{"-e=x.eep"}, 1, "eeprom", "x.eep", ""},
        {{"-c=/dev/ttyUSB0"}, 1, "port", "/dev/ttyUSB0", ""},
        {{"-m=ATmega8", "-ps=usbasp"}, 1, "progSonst", "usbasp", ""},
        {{"-cfg", "-o=r.ini"}, 1, "outfile", "r.ini", ""},
        {{"-fuse"}, 1, "fuses", "fuses", ""},
        {{"-confirm=hfuse,lock"}, 1, "confirm", "hfuse,lock", ""},
        {{"/home/a/prog.hex"}, 1, "", "", ""},               // a plain argument is no option
        {{"-x"}, 0, "", "", "Fehler: unbekannter Kommandozeilenparameter: x"},
        {{"-b+"}, 0, "", "", "Fehler: unbekanntes Zeichen '+' in Kommandozeilenparameter: b+"},
    };
    for (const Case& c : cases) {
        CmdLine cmdLine;
        SStringList line;
        line.add("zentrim");
        for (const char* a : c.args)
            line.add(a);
        EXPECT_EQ(cmdLine.parseCmdLine(line), c.ok) << c.args[0];
        if (c.ok && *c.key) {
            SString value;
            EXPECT_TRUE(cmdLine.values.lookup(c.key, value)) << c.args[0];
            EXPECT_EQ(std::string(value.c_str()), c.value) << c.args[0];
        }
        if (!c.ok) {
            EXPECT_EQ(std::string(cmdLine.errorText.c_str()).rfind(c.error, 0), 0u) << cmdLine.errorText.c_str();
        }
    }
}

TEST(CmdLine, HasThirtyRulesWithTheirDefaults)
{
    CmdLine cmdLine;
    ASSERT_EQ(cmdLine.rules.getCount(), 30);
    EXPECT_EQ(std::string(cmdLine.rules.getAt(0).longName.c_str()), "config");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(0).defaultValue.c_str()), "FALSE");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(16).shortName.c_str()), "o");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(17).shortName.c_str()), "sn");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(20).longName.c_str()), "log");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(21).shortName.c_str()), "ce");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(22).shortName.c_str()), "snlast");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(24).longName.c_str()), "operator");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(25).shortName.c_str()), "db");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(26).shortName.c_str()), "snfirst");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(27).defaultValue.c_str()), "FALSE");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(28).longName.c_str()), "pdf");
    EXPECT_EQ(std::string(cmdLine.rules.getAt(29).longName.c_str()), "confirm");
    EXPECT_EQ(std::string(cmdLine.getClassName()), "CmdLine");
}

// main() looks at the command line before the resources are read: every board key passes
// then, so that a batch run on any board of the list is seen as one.
TEST(CmdLine, BeforeTheResourcesAnyBoardKeyPasses)
{
    CmdLine cmdLine;
    SStringList line;
    line.add("zentrim");
    line.add("-p=AnyBoard");
    line.add("-b");
    EXPECT_EQ(cmdLine.parseCmdLine(line), 1);
    EXPECT_TRUE(cmdLine.isUnattended());
}

// A batch run reads its command line once, before the resources are there; its -p is settled
// against the board list afterwards and ends as a line read with the list: the key's spelling,
// or the same refusal, with the argument as written.
TEST(CmdLine, ABoardReadBeforeTheResourcesIsSettledAsIfReadWithThem)
{
    const std::vector<std::vector<const char*>> lines = {
        {"-p=tobrix", "-b"}, {"-p", "STK500V2", "-b"}, {"-p=usbasp", "-b"},
        {"-b", "-p", "usbasp"}, {"-p=AnyBoard", "-p=tobrix"}, {"-b", "-m=ATmega8"},
    };
    for (const std::vector<const char*>& args : lines) {
        SStringList line;
        line.add("zentrim");
        for (const char* a : args)
            line.add(a);
        SCOPED_TRACE(line.join(" ").c_str());
        CmdLine early;
        early.parseCmdLine(line);
        SourceResources resources;
        CmdLine known;
        const int knownResult = known.parseCmdLine(line);
        EXPECT_EQ(early.readOnce(), knownResult);
        EXPECT_EQ(early.readOnce(), knownResult);   // settled once, the answer stays
        EXPECT_EQ(early.errorKind, known.errorKind);
        EXPECT_STREQ(early.errorArgument.c_str(), known.errorArgument.c_str());
        EXPECT_STREQ(early.errorText.c_str(), known.errorText.c_str());
        // A refused line's values are not read (a wrong call ends the run).
        SString earlyBoard;
        SString knownBoard;
        if (knownResult) {
            EXPECT_EQ(early.values.lookup("board", earlyBoard), known.values.lookup("board", knownBoard));
            EXPECT_STREQ(earlyBoard.c_str(), knownBoard.c_str());
        }
    }
}

// -F gives configuration bytes by name, as often as wanted; a value that is not a name and two
// hex digits is refused with the argument as it was written.
TEST(CmdLine, NamedConfigurationBytes)
{
    struct Case {
        std::vector<std::string> args;
        bool good;
        std::string text;   // the fuse set text, or the argument refused
    };
    const Case cases[] = {
        {{"-F=bodcfg:54", "-F=syscfg0:f6"}, true, "bodcfg=0x54;syscfg0=0xF6"},
        {{"-F:OSCCFG=01", "--F=bodcfg:00", "-F", "bodcfg:55"}, true, "osccfg=0x01;bodcfg=0x55"},
        {{"-fl=E4", "-f=a.hex"}, true, ""},
        {{"-F=bodcfg:5"}, false, "-F=bodcfg:5"},
        {{"-F=:54"}, false, "-F=:54"},
        {{"-F=bod cfg:54"}, false, "-F=bod cfg:54"},
        {{"-F=bodcfg:5G"}, false, "-F=bodcfg:5G"},
        {{"-F"}, false, "-F"},
    };
    for (const Case& c : cases) {
        SStringList line;
        line.add("zentrim");
        for (const std::string& a : c.args)
            line.add(a.c_str());
        SString text, bad;
        EXPECT_EQ(CmdLine::namedBytes(line, text, bad), c.good) << c.args.front();
        EXPECT_EQ(std::string((c.good ? text : bad).c_str()), c.text) << c.args.front();
    }
}

} // namespace
