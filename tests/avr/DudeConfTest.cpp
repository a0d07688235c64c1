// The memories of a part in an avrdude.conf, as avrdude's -U option takes them: the part
// found by id or description in any case, its parent's memories, its own, those it removes,
// aliases; statements over several lines and comments; and Debian's avrdude.conf itself.
#include "DudeConf.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SStringText.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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
