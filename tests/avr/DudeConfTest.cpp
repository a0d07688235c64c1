// The memories of a part in an avrdude.conf, as avrdude's -U option takes them: the part
// found by id or description in any case, its parent's memories, its own, those it removes,
// aliases; statements over several lines and comments; and Debian's avrdude.conf itself.
#include "DudeConf.h"
#include "DudeDevice.h"
#include "IspReadForm.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SStringText.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> memoriesOf(const SString& text, const char* part, bool* found = nullptr)
{
    SStringList list;
    const bool there = DudeConf::memoriesOf(text, part, list);
    if (found)
        *found = there;
    std::vector<std::string> names;
    for (int i = 0; i < list.getCount(); ++i)
        names.push_back(list.getAt(i).c_str());
    return names;
}

using Names = std::vector<std::string>;

const char* const kConf =
    "# memory \"commented\"\n"
    "avrdude_conf_version = \"7.1\";\n"
    "programmer\n  id = \"stk500v2\";\n  desc = \"not a part\";\n  usbpid = 0x2104, 0x2105;\n;\n"
    "part\n"
    "    desc = \"ATmega48\";   # the base\n"
    "    id = \"m48\";\n"
    "    signature = 0x1e 0x92 0x05;\n"
    "    chip_erase = \"1010.1100--100x.xxxx--xxxx.xxxx--xxxx.xxxx\";\n"
    "    memory \"eeprom\"\n"
    "        size = 256;\n"
    "        read = \"1010.0000\", \"000x.xxaa\",\n"
    "               \"aaaa.aaaa\", \"oooo.oooo\";\n"
    "    ;\n"
    "    memory \"flash\"\n        paged = yes;\n        load_ext_addr = NULL;\n    ;\n"
    "    memory \"lfuse\"\n        alias \"fuse0\";\n        size = 1;\n    ;\n"
    "    memory \"hfuse\"\n        size = 1;\n    ;\n"
    "    memory \"efuse\"\n        size = 1;\n    ;\n"
    "    memory \"lock\"\n    ;\n"
    ";\n"
    "part parent \"m48\"\n"
    "    desc = \"ATmega48 without efuse\";\n"
    "    id = \"m48x\";\n"
    "    memory \"efuse\" = NULL;\n"
    "    memory \"signature\"\n        size = 3;\n    ;\n"
    ";\n"
    "part parent \"m48x\"\n    id = \"m48y\";\n    desc = \"Grandchild\";\n;\n"
    "part\n    desc = \"AT90S8515\";\n    id = \"8515\";\n"
    "    memory \"flash\"\n        size = 8192;\n    ;\n"
    "    memory \"fuse\"\n        size = 1;\n    ;\n"
    "    memory \"lock\"\n        size = 1;\n    ;\n"
    ";\n";

TEST(DudeConfTest, PartsTheirParentsAndTheirMemories)
{
    struct Case {
        const char* part;
        bool found;
        Names memories;
    };
    const Case cases[] = {
        {"ATmega48", true, {"eeprom", "flash", "lfuse", "fuse0", "hfuse", "efuse", "lock"}},
        {"m48", true, {"eeprom", "flash", "lfuse", "fuse0", "hfuse", "efuse", "lock"}},
        {"atmega48", true, {"eeprom", "flash", "lfuse", "fuse0", "hfuse", "efuse", "lock"}},
        // The parent's memories less the one removed, then its own.
        {"m48x", true, {"eeprom", "flash", "lfuse", "fuse0", "hfuse", "lock", "signature"}},
        {"Grandchild", true, {"eeprom", "flash", "lfuse", "fuse0", "hfuse", "lock", "signature"}},
        {"at90s8515", true, {"flash", "fuse", "lock"}},
        {"stk500v2", false, {}},
        {"commented", false, {}},
        {"ATmega88", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        bool found = false;
        EXPECT_EQ(memoriesOf(kConf, c.part, &found), c.memories);
        EXPECT_EQ(found, c.found);
    }
}

// The quotes are found many bytes at a time: wherever the text puts them, the same parts and
// memories are found (the file shifted byte by byte over two of the widest blocks).
TEST(DudeConfTest, TheSamePartsWhereverTheQuotesFall)
{
    for (size_t shift = 0; shift <= 260; ++shift) {
        SCOPED_TRACE(shift);
        const std::string text = "#" + std::string(shift, ' ') + "\n" + kConf;
        SString conf;
        conf.append(text.data(), int(text.size()));
        EXPECT_EQ(memoriesOf(conf, "Grandchild"),
                  (Names{"eeprom", "flash", "lfuse", "fuse0", "hfuse", "lock", "signature"}));
        EXPECT_EQ(memoriesOf(conf, "at90s8515"), (Names{"flash", "fuse", "lock"}));
        bool found = true;
        memoriesOf(conf, "commented", &found);
        EXPECT_FALSE(found);
    }
}

// Names of every length, short and longer than any the file is indexed by: a part is found
// by its id in another case, its later definition wins, and a quoted word of the same length
// beside it is another part.
TEST(DudeConfTest, NamesOfAnyLengthFindTheirPart)
{
    for (const size_t length : {size_t(1), size_t(2), size_t(64), size_t(253), size_t(254), size_t(255), size_t(300)}) {
        SCOPED_TRACE(length);
        const std::string other(length, 'q');
        const std::string id = std::string(length - 1, 'q') + "z";
        std::string upper = id;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(c - 'a' + 'A'); });
        const std::string text = "part\n    id = \"" + other + "\";\n    memory \"lock\"\n    ;\n;\n"
                                 "part\n    id = \"" + upper + "\";\n    memory \"flash\"\n    ;\n;\n"
                                 "part\n    desc = \"" + other + "x\";\n    id = \"" + id + "\";\n"
                                 "    memory \"eeprom\"\n    ;\n;\n";
        SString conf;
        conf.append(text.data(), int(text.size()));
        EXPECT_EQ(memoriesOf(conf, id.c_str()), Names{"eeprom"});
        EXPECT_EQ(memoriesOf(conf, upper.c_str()), Names{"eeprom"});
        EXPECT_EQ(memoriesOf(conf, other.c_str()), Names{"lock"});
        EXPECT_EQ(memoriesOf(conf, (other + "x").c_str()), Names{"eeprom"});
        bool found = true;
        memoriesOf(conf, (id + "q").c_str(), &found);
        EXPECT_FALSE(found);
    }
}

TEST(DudeConfTest, DebiansAvrdudeConf)
{
    const char* const path = "/etc/avrdude.conf";
    if (!SFileFind::exists(path))
        GTEST_SKIP() << "needs Debian's avrdude (/etc/avrdude.conf)";
    const SString text = SFile::readAllText(path, nullptr);
    struct Case {
        const char* part;
        Names has;
        Names lacks;
    };
    const Case cases[] = {
        {"ATmega8", {"flash", "eeprom", "lfuse", "hfuse", "lock"}, {"efuse", "fuse"}},
        // Derived from m328 with "part parent".
        {"ATmega328P", {"flash", "eeprom", "lfuse", "hfuse", "efuse", "lock"}, {"fuse"}},
        // Old parts: one fuse byte, or none that avrdude writes by -U lfuse.
        {"ATtiny12", {"flash", "fuse", "lock"}, {"lfuse", "hfuse", "efuse"}},
        {"AT90S8515", {"flash", "eeprom", "lock"}, {"lfuse", "hfuse", "efuse"}},
        {"AT90S2313", {"flash", "eeprom", "lock"}, {"lfuse", "hfuse", "efuse"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        bool found = false;
        const Names names = memoriesOf(text, c.part, &found);
        ASSERT_TRUE(found);
        for (const std::string& name : c.has)
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        for (const std::string& name : c.lacks)
            EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

} // namespace

// The programming interfaces of programmers (by any of their ids, through their parents)
// and of parts, and which pairs make a UPDI line.
TEST(DudeConfTest, ProgrammingModesOfDebiansAvrdudeConf)
{
    const char* const path = "/etc/avrdude.conf";
    if (!SFileFind::exists(path))
        GTEST_SKIP() << "needs Debian's avrdude (/etc/avrdude.conf)";
    const SString text = SFile::readAllText(path, nullptr);
    struct Case {
        const char* id;
        bool programmer;
        Names modes;   // in the file's order
    };
    const Case cases[] = {
        {"serialupdi", true, {"UPDI"}},
        {"stk500v2", true, {"TPI", "ISP"}},
        {"avrisp2", true, {"TPI", "ISP", "PDI"}},      // from its parent avrispmkII
        {"jtag2updi", true, {"UPDI"}},
        {"t1614", false, {"SPM", "UPDI"}},              // from its grandparent
        {"ATmega4809", false, {"SPM", "UPDI"}},
        {"ATmega328P", false, {"SPM", "ISP", "HVPP", "debugWIRE"}},
        {"t10", false, {"TPI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SStringList modes;
        ASSERT_TRUE(DudeConf::progModesOf(text, c.id, c.programmer, modes));
        Names got;
        for (int i = 0; i < modes.getCount(); ++i)
            got.push_back(modes.getAt(i).c_str());
        EXPECT_EQ(got, c.modes);
    }
    SStringList none;
    EXPECT_FALSE(DudeConf::progModesOf(text, "nosuch", true, none));
    EXPECT_FALSE(DudeConf::progModesOf(text, "t1614", true, none));   // a part is no programmer
    EXPECT_TRUE(DudeConf::isUpdiLine(text, "serialupdi", "ATtiny1614"));
    EXPECT_TRUE(DudeConf::isUpdiLine(text, "jtag2updi", "m4809"));
    EXPECT_FALSE(DudeConf::isUpdiLine(text, "stk500v2", "ATtiny1614"));
    EXPECT_FALSE(DudeConf::isUpdiLine(text, "serialupdi", "ATmega328P"));
}

// A run asks the file several questions: it is read and indexed once and shared; a changed
// file is read again.
// A file that ends inside a part's entry (cut while copied, a disk that filled) is refused
// as cut, naming the file and the part, not by what its cut entry seems to lack; an entry
// that ends before the cut, or a part whose parent is whole, is not.
TEST(DudeConfTest, AFileCutInsideAnEntryIsSaidToBeCut)
{
    const std::string whole = kConf;
    struct Case {
        const char* name;
        size_t keep;   // bytes of the file kept
        const char* part;
        bool cut;
    };
    const size_t inM48 = whole.find("    memory \"lfuse\"");
    const size_t in8515 = whole.rfind(';');
    const Case cases[] = {
        {"whole", whole.size(), "ATmega48", false},
        {"whole, a child", whole.size(), "m48y", false},
        {"cut before the lfuse", inM48, "ATmega48", true},
        {"cut before the lfuse, by id", inM48, "m48", true},
        {"cut before the last line", in8515, "at90s8515", true},
        {"cut before the last line, a part before it", in8515, "m48y", false},
        {"cut, a part not there", inM48, "ATmega88", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string path = dir.write("avrdude.conf", whole.substr(0, c.keep));
        const ScopedEnv home("HOME", dir.path());
        const ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
        const std::shared_ptr<const DudeConf> conf = DudeConf::ofFile(path.c_str());
        ASSERT_TRUE(conf);
        const std::string said = str(conf->cutProblem(c.part, "ATmega8"));
        if (c.cut) {
            EXPECT_NE(said.find("'" + path + "' endet mitten im Eintrag des ATmega8: Die Datei ist abgeschnitten"),
                      std::string::npos)
                << said;
        } else {
            EXPECT_EQ(said, "");
        }
    }
}

TEST(DudeConfTest, AFileIsReadOnceAndAgainWhenItChanged)
{
    TempFolder dir;
    const std::string path = dir.file("avrdude.conf");
    dir.write("avrdude.conf", kConf);
    const std::shared_ptr<const DudeConf> first = DudeConf::ofFile(path.c_str());
    ASSERT_TRUE(first);
    EXPECT_EQ(DudeConf::ofFile(path.c_str()), first);
    SStringList memories;
    ASSERT_TRUE(first->memories("m48y", memories));
    EXPECT_EQ(memories.find("efuse"), -1);
    EXPECT_GE(memories.find("signature"), 0);
    EXPECT_EQ(str(first->description("M48X")), "ATmega48 without efuse");

    // Rewritten with a part more (another size): read anew; the old object stays whole.
    dir.write("avrdude.conf", std::string(kConf) + "part\n    id = \"m99\";\n    desc = \"ATmega99\";\n;\n");
    const std::shared_ptr<const DudeConf> second = DudeConf::ofFile(path.c_str());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(str(second->description("m99")), "ATmega99");
    EXPECT_EQ(str(first->description("m99")), "");
    EXPECT_FALSE(DudeConf::ofFile(dir.file("missing.conf").c_str()));
}

namespace {

// A part of an avrdude.conf written twice and more, as users' and distributions' files have
// them: ATmega8 first as a UPDI-only copy, then as it is; ZtTwo as the description of two
// ids, the first of them written again after the second; ZtThree the child of ZtOne as ZtOne
// was when the child was read, before ZtOne is written again.
const char* const kTwice =
    "part\n    id = \"m8\";\n    desc = \"ATmega8\";\n    prog_modes = PM_UPDI;\n"
    "    memory \"flash\"\n        size = 8192;\n    ;\n;\n"
    "part\n    id = \"zt2a\";\n    desc = \"ZtTwo\";\n    prog_modes = PM_PDI;\n;\n"
    "part\n    id = \"zt2\";\n    desc = \"ZtTwo\";\n    prog_modes = PM_UPDI;\n;\n"
    "part\n    id = \"zt2a\";\n    desc = \"ZtTwo\";\n    prog_modes = PM_TPI;\n;\n"
    "part\n    id = \"zt1\";\n    desc = \"ZtOne\";\n    prog_modes = PM_TPI;\n;\n"
    "part parent \"zt1\"\n    id = \"zt3\";\n    desc = \"ZtThree\";\n;\n"
    "part\n    id = \"zt1\";\n    desc = \"ZtOne\";\n    prog_modes = PM_ISP;\n"
    "    memory \"lfuse\"\n        size = 1;\n    ;\n;\n"
    "part\n    id = \"m8\";\n    desc = \"ATmega8\";\n    prog_modes = PM_ISP;\n"
    "    memory \"flash\"\n        size = 8192;\n    ;\n    memory \"lfuse\"\n        size = 1;\n    ;\n;\n";

struct TwiceCase {
    const char* name;
    Names modes;
};
const TwiceCase kTwiceCases[] = {
    {"m8", {"ISP"}},      {"ATmega8", {"ISP"}}, {"zt2a", {"TPI"}}, {"ZtTwo", {"UPDI"}},
    {"zt1", {"ISP"}},     {"zt3", {"TPI"}},     {"ZtThree", {"TPI"}},
};

Names modesOf(const DudeConf& conf, const char* name)
{
    SStringList list;
    conf.modes(name, false, list);
    Names names;
    for (int i = 0; i < list.getCount(); ++i)
        names.push_back(list.getAt(i).c_str());
    return names;
}

// The interfaces avrdude 7.1 itself names for the part of -p with the file and the home:
// its list of programmers for the part ("... via ISP"), each interface once, sorted.
Names avrdudeModes(const std::string& conf, const std::string& home, const char* part)
{
    const std::string command = "HOME='" + home + "' XDG_CONFIG_HOME= avrdude -C '" + conf + "' -p '" + part +
                                "' -c '?' 2>&1";
    Names modes;
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return modes;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        std::string text(line);
        const size_t via = text.rfind(" via ");
        if (via == std::string::npos)
            continue;
        std::string mode = text.substr(via + 5);
        while (!mode.empty() && (mode.back() == '\n' || mode.back() == ' '))
            mode.pop_back();
        if (mode != "?" && mode != "bootloader" && std::find(modes.begin(), modes.end(), mode) == modes.end())
            modes.push_back(mode);
    }
    pclose(out);
    std::sort(modes.begin(), modes.end());
    return modes;
}

bool haveAvrdude()
{
    return std::system("avrdude -? >/dev/null 2>&1") == 0 && SFileFind::exists("/etc/avrdude.conf");
}

} // namespace

// The last definition of an id wins, and stands where it is written: a name is the first
// entry still in place with it as id or description, a parent the entry as it was when the
// child was read.
TEST(DudeConfTest, APartWrittenTwiceIsTheLastOne)
{
    const DudeConf conf{std::string(kTwice)};
    for (const TwiceCase& c : kTwiceCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modesOf(conf, c.name), c.modes);
    }
    SStringList memories;
    ASSERT_TRUE(conf.memories("ATmega8", memories));
    EXPECT_GE(memories.find("lfuse"), 0);
    memories.removeAll();
    ASSERT_TRUE(conf.memories("zt3", memories));
    EXPECT_EQ(memories.find("lfuse"), -1);
    EXPECT_EQ(str(conf.description("zt2a")), "ZtTwo");
    // The same answers where the index must answer (a name in a comment between entries).
    const DudeConf commented{std::string("# \"m8\" \"ATmega8\" \"zt1\" \"ZtTwo\" \"zt2a\" \"zt3\" \"ZtThree\"\n") +
                             kTwice};
    for (const TwiceCase& c : kTwiceCases) {
        SCOPED_TRACE(std::string("commented ") + c.name);
        EXPECT_EQ(modesOf(commented, c.name), c.modes);
    }
}

// avrdude 7.1, given the same file (Debian's, with the parts above after it), answers alike.
TEST(DudeConfTest, APartWrittenTwiceIsWhatAvrdudeTakes)
{
    if (!haveAvrdude())
        GTEST_SKIP() << "avrdude or /etc/avrdude.conf is not installed";
    TempFolder dir;
    const std::string path = dir.write("avrdude.conf", TempFolder::read("/etc/avrdude.conf") + kTwice);
    const std::string home = dir.path() + "/home";
    std::filesystem::create_directories(home);
    const ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnv homeEnv("HOME", home);
    const std::shared_ptr<const DudeConf> conf = DudeConf::ofFile(path.c_str());
    ASSERT_TRUE(conf);
    for (const TwiceCase& c : kTwiceCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(avrdudeModes(path, home, c.name), c.modes);
        EXPECT_EQ(modesOf(*conf, c.name), c.modes);
    }
}

// The user's own file is read after the system's, as avrdude reads it: avrdude.rc in the
// user's configuration folder, else ~/.avrduderc; its entries replace the system's.
TEST(DudeConfTest, TheUsersFileOverridesTheSystems)
{
    TempFolder dir;
    const std::string system = dir.write("avrdude.conf", kConf);
    const std::string home = dir.path() + "/home";
    std::filesystem::create_directories(home + "/.config/avrdude");
    const ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnv homeEnv("HOME", home);
    auto ofSystem = [&] { return DudeConf::ofFile(system.c_str()); };
    EXPECT_EQ(DudeConf::userFile(), "");
    ASSERT_TRUE(ofSystem());
    EXPECT_EQ(str(ofSystem()->description("m48")), "ATmega48");

    dir.write("home/.avrduderc", "part\n    id = \"m48\";\n    desc = \"ATmega48 of the user\";\n;\n");
    EXPECT_EQ(DudeConf::userFile(), home + "/.avrduderc");
    ASSERT_TRUE(ofSystem());
    EXPECT_EQ(str(ofSystem()->description("m48")), "ATmega48 of the user");
    EXPECT_EQ(str(ofSystem()->description("m48x")), "ATmega48 without efuse");

    // avrdude.rc of the configuration folder, where there is one, instead of ~/.avrduderc.
    dir.write("home/.config/avrdude/avrdude.rc", "part\n    id = \"m48\";\n    desc = \"ATmega48 of the rc\";\n;\n");
    EXPECT_EQ(str(ofSystem()->description("m48")), "ATmega48 of the rc");
    {
        const ScopedEnv config("XDG_CONFIG_HOME", dir.path() + "/elsewhere");
        EXPECT_EQ(str(ofSystem()->description("m48")), "ATmega48 of the user");
    }
}

// Debian's avrdude with a user's ~/.avrduderc that makes the ATmega8 a UPDI part: avrdude and
// Zentrim see the same.
TEST(DudeConfTest, TheUsersFileIsWhatAvrdudeTakes)
{
    if (!haveAvrdude())
        GTEST_SKIP() << "avrdude or /etc/avrdude.conf is not installed";
    TempFolder dir;
    const std::string home = dir.path() + "/home";
    std::filesystem::create_directories(home);
    dir.write("home/.avrduderc", "part\n    id = \"m8\";\n    desc = \"ATmega8\";\n    prog_modes = PM_UPDI;\n;\n");
    const ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnv homeEnv("HOME", home);
    const std::shared_ptr<const DudeConf> conf = DudeConf::ofFile("/etc/avrdude.conf");
    ASSERT_TRUE(conf);
    for (const char* name : {"m8", "ATmega8"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(avrdudeModes("/etc/avrdude.conf", home, name), Names{"UPDI"});
        EXPECT_EQ(modesOf(*conf, name), Names{"UPDI"});
    }
}

// The kind of port a programmer asks for and the read instruction of a part's memory follow
// the same reading: a later definition of an id changes the answer, a child keeps the parent
// it was read under, and the user's file comes last.
TEST(DudeConfTest, ALaterDefinitionChangesThePortKindAndTheReadInstruction)
{
    const std::string kFirst = "programmer\n    id = \"usbasp\";\n    connection_type = usb;\n;\n"
                               "programmer\n    id = \"stk500v2\";\n    connection_type = serial;\n;\n"
                               "programmer parent \"stk500v2\"\n    id = \"mine\";\n;\n"
                               "part\n    id = \"4434\";\n    desc = \"AT90S4434\";\n"
                               "    memory \"fuse\"\n        read = \"0101.0000--xxxx.xxxx--xxxx.xxxx--xxoo.oooo\";\n    ;\n"
                               "    memory \"lock\"\n        read = \"0101.1000--xxxx.xxxx--xxxx.xxxx--xxxx.xoox\";\n    ;\n;\n"
                               "part parent \"4434\"\n    id = \"4434x\";\n    memory \"lock\" = NULL;\n;\n";
    const std::string kLater = "programmer\n    id = \"usbasp\";\n    connection_type = serial;\n;\n"
                               "programmer\n    id = \"stk500v2\";\n    connection_type = usb;\n;\n"
                               "part\n    id = \"4434\";\n    desc = \"AT90S4434\";\n"
                               "    memory \"fuse\"\n        read = \"0101.0000--xxxx.xxxx--xxxx.xxxx--oooo.oooo\";\n    ;\n;\n";
    struct Case {
        const char* what;
        bool later;               // kLater after kFirst, else kFirst alone
        const char* programmer;   // asked for its port kind, or
        const char* part;         // asked for the read instruction of memory
        const char* memory;
        const char* answer;
    };
    const Case cases[] = {
        {"a programmer as first written", false, "usbasp", nullptr, nullptr, "usb"},
        {"a programmer written again", true, "usbasp", nullptr, nullptr, "serial"},
        {"a child of the parent in place when it was read", true, "mine", nullptr, nullptr, "serial"},
        {"the parent written again after the child", true, "stk500v2", nullptr, nullptr, "usb"},
        {"a part's memory as first written", false, nullptr, "AT90S4434", "fuse",
         "0101.0000--xxxx.xxxx--xxxx.xxxx--xxoo.oooo"},
        {"a part written again", true, nullptr, "4434", "fuse", "0101.0000--xxxx.xxxx--xxxx.xxxx--oooo.oooo"},
        {"a memory the part written again lacks", true, nullptr, "4434", "lock", ""},
        {"a memory of the parent the child was read under", true, nullptr, "4434x", "fuse",
         "0101.0000--xxxx.xxxx--xxxx.xxxx--xxoo.oooo"},
        {"a memory the child removes", false, nullptr, "4434x", "lock", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SString text((kFirst + (c.later ? kLater : std::string())).c_str());
        if (c.programmer)
            EXPECT_EQ(str(DudeDevice::connectionOf(text, c.programmer)), c.answer);
        else
            EXPECT_EQ(str(IspReadForm::dudeReadOf(text, c.part, c.memory)), c.answer);
    }

    // The user's ~/.avrduderc after the system's file, as a run reads them.
    TempFolder dir;
    const std::string system = dir.write("avrdude.conf", kFirst);
    const std::string home = dir.path() + "/home";
    std::filesystem::create_directories(home);
    const ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnv homeEnv("HOME", home);
    ASSERT_TRUE(DudeConf::ofFile(system.c_str()));
    EXPECT_EQ(str(DudeConf::ofFile(system.c_str())->connection("usbasp")), "usb");
    dir.write("home/.avrduderc", kLater);
    const std::shared_ptr<const DudeConf> withUser = DudeConf::ofFile(system.c_str());
    ASSERT_TRUE(withUser);
    EXPECT_EQ(str(withUser->connection("usbasp")), "serial");
    EXPECT_EQ(str(withUser->memoryRead("AT90S4434", "fuse")), "0101.0000--xxxx.xxxx--xxxx.xxxx--oooo.oooo");
}
