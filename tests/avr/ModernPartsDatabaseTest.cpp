// The controllers programmed over UPDI, TPI and PDI in the controller database, checked
// against the installed avrdude's own view of its parts (avrdude -p '*/At' lists every
// part with its inherited properties): every such part is there with its signature, flash
// and EEPROM sizes, its interface and avrdude's id, and every configuration byte names a
// memory avrdude has; every part avrdude programs over ISP is there too. Each part's bytes
// hold the facts the generator took from the device files and data sheets. Also the
// controllers avrdude.conf folds into another entry, and the lookup of avrdude's short ids.
#include "AvrMcuXml.h"
#include "AvrTestSupport.h"
#include "DudeConf.h"
#include "SFile.h"
#include "SLanguage.h"
#include "SXmlTag.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct DudePart {
    std::string id;
    std::string modes;
    std::string signature;
    std::map<std::string, std::string> sizes;   // memory -> size
    std::set<std::string> memories;
};

// avrdude's parts by their description, from its tab-separated listing.
std::map<std::string, DudePart> dudeParts()
{
    std::map<std::string, DudePart> parts;
    FILE* pipe = popen("avrdude -p '*/At' 2>&1", "r");
    if (!pipe)
        return parts;
    std::string text;
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind, desc, a, b, c;
        std::getline(fields, kind, '\t');
        std::getline(fields, desc, '\t');
        std::getline(fields, a, '\t');
        std::getline(fields, b, '\t');
        std::getline(fields, c, '\t');
        DudePart& part = parts[desc];
        if (kind == ".pt" && a == "id")
            part.id = b.substr(1, b.size() - 2);
        else if (kind == ".pt" && a == "prog_modes")
            part.modes = b;
        else if (kind == ".pt" && a == "signature")
            part.signature = b;
        else if (kind == ".ptmm") {
            part.memories.insert(a);
            if (b == "size")
                part.sizes[a] = c;
        }
    }
    return parts;
}

int number(const std::string& text)
{
    return int(std::stol(text, nullptr, 0));
}

std::string interfaceOf(const std::string& modes)
{
    if (modes.find("PM_UPDI") != std::string::npos)
        return "UPDI";
    if (modes.find("PM_PDI") != std::string::npos)
        return "PDI";
    if (modes.find("PM_TPI") != std::string::npos)
        return "TPI";
    return "";
}

// The facts the generator took from the device files and data sheets (tools/avrcxf/
// modernfacts.txt): per controller its configuration bytes and lock, each with its offset (or
// size), factory value and fields, a field with its mask and named values.
struct FactField {
    std::string name;
    unsigned long mask = 0;
    std::vector<std::pair<unsigned long, std::string>> values;
};
struct FactByte {
    std::string kind;   // "cfg" or "lock"
    std::string name;
    int offset = 0;     // a lock: its size in bytes
    unsigned long initial = 0;
    std::vector<FactField> fields;
};

std::map<std::string, std::vector<FactByte>> modernFacts()
{
    std::map<std::string, std::vector<FactByte>> parts;
    std::istringstream lines(str(SFile::readAllText(ZENTRIM_SOURCE_DIR "/tools/avrcxf/modernfacts.txt", nullptr)));
    std::string line;
    std::vector<FactByte>* part = nullptr;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, a, b, c;
        words >> kind >> a >> b >> c;
        if (kind == "part") {
            part = &parts[a];
        } else if (part && (kind == "cfg" || kind == "lock")) {
            part->push_back({kind, a, int(std::stol(b, nullptr, 0)), std::stoul(c, nullptr, 0), {}});
        } else if (part && kind == "field" && !part->empty()) {
            part->back().fields.push_back({a, std::stoul(b, nullptr, 0), {}});
        } else if (part && kind == "value" && !part->empty() && !part->back().fields.empty()) {
            part->back().fields.back().values.push_back({std::stoul(a, nullptr, 0), b});
        }
    }
    return parts;
}

unsigned long hexText(SXmlTag* tag)
{
    return std::stoul(str(tag->getText()), nullptr, 16);
}

// The committed database in a resource folder of its own.
class ModernPartsDatabase : public ::testing::Test {
protected:
    ModernPartsDatabase() { folder.copy("avr.cxf", ZENTRIM_SOURCE_DIR "/resources/avr.cxf"); }

    avrtest::ResourceFolder folder;
    AvrMcuXml database;
};

} // namespace

TEST_F(ModernPartsDatabase, EveryUpdiTpiAndPdiPartOfAvrdudeIsThere)
{
    if (!avrtest::onPath("avrdude"))
        GTEST_SKIP() << "avrdude is not installed";
    const std::map<std::string, DudePart> parts = dudeParts();
    ASSERT_TRUE(database.init());

    std::map<std::string, int> counts;
    for (const auto& [desc, part] : parts) {
        const std::string interface = interfaceOf(part.modes);
        if (part.id.empty() || part.id[0] == '.')
            continue;
        // Every part avrdude programs over ISP is in the list as well.
        if (interface.empty() && part.modes.find("PM_ISP") != std::string::npos) {
            ++counts["ISP"];
            EXPECT_TRUE(database.findPartByName(desc.c_str())->isValid()) << desc;
            EXPECT_EQ(str(database.getInterface(desc.c_str())), "ISP") << desc;
            continue;
        }
        if (interface.empty())
            continue;
        ++counts[interface];
        SCOPED_TRACE(desc);
        SXmlTag* entry = database.findPartByName(desc.c_str());
        ASSERT_TRUE(entry->isValid());
        // "0x1e 0x94 0x22" -> "9422"
        std::istringstream bytes(part.signature);
        std::string s0, s1, s2;
        bytes >> s0 >> s1 >> s2;
        char sig[8];
        std::snprintf(sig, sizeof sig, "%02X%02X", number(s1), number(s2));
        EXPECT_EQ(str(entry->getAttribute("sig")), sig);
        EXPECT_EQ(database.getFlashSize(desc.c_str()), number(part.sizes.at("flash")));
        const auto eeprom = part.sizes.find("eeprom");
        EXPECT_EQ(database.getEepromSize(desc.c_str()), eeprom == part.sizes.end() ? 0 : number(eeprom->second));
        EXPECT_EQ(str(database.getInterface(desc.c_str())), interface);
        EXPECT_EQ(str(database.getDudePart(desc.c_str())), part.id);
        const auto user = part.sizes.find("userrow");
        if (user != part.sizes.end()) {
            EXPECT_EQ(database.getUserRowSize(desc.c_str()), number(user->second));
        }

        // Every configuration byte is a memory avrdude knows, by its key and its memory.
        SStringList keys;
        SStringList memories;
        EXPECT_GT(database.getConfigBytes(keys, &memories, desc.c_str()), 0);
        for (int i = 0; i < keys.getCount(); ++i) {
            EXPECT_EQ(part.memories.count(str(keys.getAt(i))), 1u) << str(keys.getAt(i));
            EXPECT_EQ(part.memories.count(str(memories.getAt(i))), 1u) << str(memories.getAt(i));
        }
        EXPECT_FALSE(database.getUnlockedLock(desc.c_str()).isEmpty());
    }
    EXPECT_EQ(counts["ISP"], 163);
    EXPECT_EQ(counts["UPDI"], 90);
    EXPECT_EQ(counts["PDI"], 48);
    EXPECT_EQ(counts["TPI"], 8);
}

TEST_F(ModernPartsDatabase, ConfigurationBytesByTheirNames)
{
    ASSERT_TRUE(database.init());
    struct Case {
        const char* mcu;
        const char* keys;
        const char* lockDefault;
    } cases[] = {
        {"ATtiny1614", "wdtcfg bodcfg osccfg tcd0cfg syscfg0 syscfg1 append bootend", "0xC5"},
        {"ATmega4809", "wdtcfg bodcfg osccfg syscfg0 syscfg1 append bootend", "0xC5"},
        {"AVR128DA28", "wdtcfg bodcfg osccfg syscfg0 syscfg1 codesize bootsize", "0x5CC5C55C"},
        {"ATtiny10", "fuse", "0xFF"},
        {"ATxmega128A1U", "fuse0 fuse1 fuse2 fuse4 fuse5", "0xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcu);
        SStringList keys;
        database.getConfigBytes(keys, nullptr, c.mcu);
        EXPECT_EQ(str(keys.join(" ")), c.keys);
        EXPECT_EQ(str(database.getUnlockedLock(c.mcu)), c.lockDefault);
    }
    // Factory values by key and by avrdude's memory name.
    EXPECT_EQ(str(database.getFuseDefault("syscfg0", "ATtiny1614")), "0xF6");
    EXPECT_EQ(str(database.getFuseDefault("fuse5", "ATtiny1614")), "0xF6");
    EXPECT_EQ(str(database.getFuseDefault("osccfg", "ATtiny1614")), "0x7E");
    EXPECT_EQ(str(database.getFuseDefault("lfuse", "ATtiny1614")), "");
    EXPECT_EQ(str(database.getFuseDefault("fuse", "ATtiny10")), "0xFF");
    // The classic parts keep their answers.
    EXPECT_EQ(str(database.getInterface("ATmega8")), "ISP");
    EXPECT_EQ(str(database.getDudePart("ATmega8")), "ATmega8");
    EXPECT_EQ(str(database.getFuseDefault("lock", "ATmega8")), "0x3F");
    SStringList none;
    EXPECT_EQ(database.getConfigBytes(none, nullptr, "ATmega8"), 0);
}

TEST_F(ModernPartsDatabase, FoldedPartsAndAvrdudeIds)
{
    ASSERT_TRUE(database.init());
    // avrdude.conf programs them as its AT90S2343; each has its own signature.
    struct Case {
        const char* mcu;
        const char* signature;
    } cases[] = {{"AT90S2323", "1E9102"}, {"ATtiny22", "1E9106"}, {"AT90S2343", "1E9103"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcu);
        EXPECT_EQ(str(database.getMcuNameBySignature(c.signature)), c.mcu);
        EXPECT_EQ(str(database.getDudePart(c.mcu)), "AT90S2343");
        EXPECT_EQ(database.getFlashSize(c.mcu), 2048);
    }
    EXPECT_TRUE(database.findPartByName("ATmega328PB")->isValid());

    const SString conf = SFile::readAllText("/etc/avrdude.conf", nullptr);
    if (conf.isEmpty())
        GTEST_SKIP() << "/etc/avrdude.conf (avrdude) is missing";
    EXPECT_EQ(str(DudeConf::descriptionOf(conf, "m328p")), "ATmega328P");
    EXPECT_EQ(str(DudeConf::descriptionOf(conf, "T1614")), "ATtiny1614");
    EXPECT_EQ(str(DudeConf::descriptionOf(conf, "ATmega328P")), "");
}

TEST_F(ModernPartsDatabase, EveryConfigurationByteHasItsFields)
{
    ASSERT_TRUE(database.init());
    // Every part programmed over UPDI, TPI or PDI: each configuration byte names its bits by
    // the fields of the data sheet; only the bytes that are one number (a section size or
    // end in blocks) name them after themselves.
    const std::string text = SFile::readAllText(ZENTRIM_SOURCE_DIR "/resources/avr.cxf", nullptr).c_str();
    int parts = 0;
    for (size_t pos = text.find("<AVRPART mcu=\""); pos != std::string::npos;
         pos = text.find("<AVRPART mcu=\"", pos + 1)) {
        const size_t start = pos + 14;
        const std::string mcu = text.substr(start, text.find('"', start) - start);
        const std::string interface = str(database.getInterface(mcu.c_str()));
        if (interface != "UPDI" && interface != "TPI" && interface != "PDI")
            continue;
        ++parts;
        SCOPED_TRACE(mcu);
        SXmlTag* fuse = database.findPartByName(mcu.c_str())->getChild("FUSE");
        const SString list = fuse->getChild("LIST")->getText();
        SStringList titles;
        ASSERT_GT(titles.split(list.mid(1, list.getLength() - 2), ":"), 0);
        for (int k = 0; k < titles.getCount(); ++k) {
            const std::string title = str(titles.getAt(k));
            SXmlTag* byte = fuse->getChild(titles.getAt(k));
            bool ownField = false;
            for (int b = 0; b < 8; ++b) {
                const std::string name =
                    str(byte->getChild(SString("FUSE") + SString::formatNumber(b))->getChild("NAME")->getText());
                if (!name.empty() && name.rfind(title, 0) != 0)
                    ownField = true;
            }
            const bool number = title == "CODESIZE" || title == "BOOTSIZE" || title == "APPEND" || title == "BOOTEND";
            EXPECT_TRUE(ownField || number) << title << " has no fields";
        }
    }
    EXPECT_EQ(parts, 146);

    // AVR DD and AVR EA bytes: the brown-out level by its named values, in both languages
    // (the EA's levels are its data sheet's).
    struct Case {
        const char* mcu;
        const char* title;
        const char* value;
        const char* german;
        const char* english;
    } cases[] = {
        {"AVR64DD32", "BODCFG", "0x20", "Brown-out-Schwelle 2.45 V", "Brown-out level 2.45 V"},
        {"AVR16DD14", "SYSCFG1", "0x10", "Multi-Voltage-I/O aus VDD", "Multi-voltage I/O from VDD"},
        {"AVR64EA48", "BODCFG", "0x40", "Brown-out-Schwelle 2.6 V", "Brown-out level 2.6 V"},
        // level 0 of the DD and the EA acts only during a chip erase, as their data sheets say
        {"AVR32DD20", "BODCFG", "0x00", "Brown-out-Schwelle 1.9 V, nur w\xe4hrend eines Chip-L\xf6schens; sonst aus",
         "Brown-out level 1.9 V, only during a chip erase; otherwise off"},
        {"AVR16EA28", "BODCFG", "0x00", "Brown-out-Schwelle 1.75 V, nur w\xe4hrend eines Chip-L\xf6schens; sonst aus",
         "Brown-out level 1.75 V, only during a chip erase; otherwise off"},
        {"AVR8EA28", "BODCFG", "0x60", "Brown-out-Schwelle 4.3 V", "Brown-out level 4.3 V"},
        {"AVR16EA32", "OSCCFG", "0x08", "Hochfrequenz-Oszillator 16 MHz", "High-frequency oscillator 16 MHz"},
        // the XMEGA D's brown-out level, start-up time and brown-out mode by their values too
        {"ATxmega32D4", "FUSEBYTE5", "0x07", "Brown-out-Schwelle 1.6 V", "Brown-out level 1.6 V"},
        {"ATxmega16D4", "FUSEBYTE4", "0x04", "Anlaufzeit 4 ms", "Start-up time 4 ms"},
        {"ATxmega256D3", "FUSEBYTE2", "0x01", "Brown-out-Erkennung im Power-down: abgetastet",
         "Brown-out detector in power-down: sampled"},
        // the XMEGA E manual's start-up times, the XMEGA A manual's BOD level 7 (000), and the
        // watchdog periods as the XMEGA manuals name them
        {"ATxmega8E5", "FUSEBYTE4", "0x00", "Anlaufzeit 64 ms", "Start-up time 64 ms"},
        {"ATxmega32E5", "FUSEBYTE4", "0x0C", "Anlaufzeit 0 ms", "Start-up time 0 ms"},
        {"ATxmega128A1", "FUSEBYTE5", "0x00", "Brown-out-Schwelle 3.4 V", "Brown-out level 3.4 V"},
        {"ATxmega256A1", "FUSEBYTE5", "0x00", "Brown-out-Schwelle 3.4 V", "Brown-out level 3.4 V"},
        {"ATxmega64A3", "FUSEBYTE5", "0x00", "Brown-out-Schwelle 3.4 V", "Brown-out level 3.4 V"},
        {"ATxmega16E5", "FUSEBYTE1", "0x09", "Watchdog-Zeit: 4K Takte (4 s)", "Watchdog time-out period: 4K cycles (4 s)"},
        {"ATxmega128A1", "FUSEBYTE1", "0xA0", "Watchdog-Fensterzeit: 8K Takte (8 s)",
         "Watchdog window period: 8K cycles (8 s)"},
        {"ATxmega128A1U", "FUSEBYTE1", "0x04", "Watchdog-Zeit: 128 Takte (0.125 s)",
         "Watchdog time-out period: 128 cycles (0.125 s)"},
    };
    // The database takes the texts in the language of the user when it is read.
    for (const char* language : {"de", "en"}) {
        SLanguage::instance().language = language;
        AvrMcuXml texts;
        ASSERT_TRUE(texts.init());
        const bool german = std::string(language) == "de";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.mcu) + " " + c.title + " " + language);
            SXmlTag* byte = texts.findPartByName(c.mcu)->getChild("FUSE")->getChild(c.title);
            ASSERT_TRUE(byte->isValid());
            std::string all;
            bool found = false;
            const int settings = byte->getChild("NMB_TEXT")->getText().toInt();
            for (int t = 1; t <= settings; ++t) {
                SXmlTag* setting = byte->getChild(SString("TEXT") + SString::formatNumber(t));
                const std::string value = str(setting->getChild("VALUE")->getText());
                const std::string words = str(setting->getChild("TEXT")->getText());
                all += value + " " + words + "\n";
                found = found || (value == c.value && words == (german ? c.german : c.english));
            }
            EXPECT_TRUE(found) << all;
        }
    }
    SLanguage::instance().language = "de";
    // The factory values of the data sheets.
    EXPECT_EQ(str(database.getFuseDefault("syscfg0", "AVR32DD20")), "0xD0");
    EXPECT_EQ(str(database.getFuseDefault("syscfg1", "AVR32DD20")), "0x08");
    EXPECT_EQ(str(database.getFuseDefault("bodcfg", "AVR32EA28")), "0x00");
    EXPECT_EQ(str(database.getFuseDefault("lock", "AVR32EA28")), "0x5CC5C55C");
}

TEST_F(ModernPartsDatabase, EveryUpdiPdiAndTpiPartHoldsTheFactsOfItsFilesAndDataSheets)
{
    // Each byte's factory value, each field's bits and named values, and the reserved bits:
    // at 1, as the data sheets want them written, on the AVR Dx and Ex at 0, as theirs do.
    ASSERT_TRUE(database.init());
    const auto facts = modernFacts();
    ASSERT_EQ(facts.size(), 146u);
    int bytes = 0;
    for (const auto& [mcu, items] : facts) {
        SCOPED_TRACE(mcu);
        SXmlTag* part = database.findPartByName(mcu.c_str());
        ASSERT_TRUE(part->isValid());
        const std::string interface = str(database.getInterface(mcu.c_str()));
        const bool dx = mcu.rfind("AVR", 0) == 0;
        SXmlTag* fuse = part->getChild("FUSE");
        const std::string list = str(fuse->getChild("LIST")->getText());
        const std::string unreachable = str(fuse->getChild("NOMEMORY")->getText());
        for (const FactByte& item : items) {
            SCOPED_TRACE(item.name);
            unsigned long used = 0;
            for (const FactField& field : item.fields)
                used |= field.mask;
            if (item.kind == "lock") {
                if (item.offset > 1) {
                    EXPECT_EQ(hexText(part->getChild("LOCKKEY")->getChild("UNLOCKED")), item.initial);
                    continue;
                }
                SXmlTag* lock = part->getChild("LOCKBIT");
                EXPECT_EQ(hexText(lock->getChild("UNLOCKED")), item.initial);
                EXPECT_EQ(item.initial & ~used & 0xFF, ~used & 0xFF) << "a reserved lock bit at 0";
                continue;
            }
            ++bytes;
            const std::string title = interface == "TPI" ? "CONFIG" : item.name;
            const bool listed = list.find("[" + title + ":") != std::string::npos ||
                                list.find(":" + title + ":") != std::string::npos ||
                                list.find(":" + title + "]") != std::string::npos || list == "[" + title + "]";
            EXPECT_TRUE(listed || unreachable.find(title) != std::string::npos) << list;
            SXmlTag* byte = fuse->getChild(title.c_str());
            ASSERT_TRUE(byte->isValid());
            EXPECT_EQ(hexText(part->getChild("FUSEDEFAULT")->getChild(title.c_str())), item.initial);
            // the named bits are the fields' bits (a byte without fields is one number)
            unsigned long named = 0;
            for (int b = 0; b < 8; ++b)
                if (!byte->getChild(SString("FUSE") + SString::formatNumber(b))->getChild("NAME")->getText().isEmpty())
                    named |= 1ul << b;
            EXPECT_EQ(named, item.fields.empty() ? 0xFFul : used);
            if (!item.fields.empty()) {
                EXPECT_EQ(item.initial & ~used & 0xFF, dx ? 0ul : (~used & 0xFF)) << "reserved bits";
            }
            // every named value is a setting under its field's mask, and nothing else is
            std::map<unsigned long, std::set<unsigned long>> settings;
            const int count = byte->getChild("NMB_TEXT")->getText().toInt();
            for (int i = 1; i <= count; ++i) {
                SXmlTag* setting = byte->getChild(SString("TEXT") + SString::formatNumber(i));
                settings[hexText(setting->getChild("MASK"))].insert(hexText(setting->getChild("VALUE")));
            }
            for (const FactField& field : item.fields) {
                SCOPED_TRACE(field.name);
                std::set<unsigned long> values;
                for (const auto& value : field.values)
                    values.insert(value.first);
                // A single bit: one setting, ticked when programmed; a bit whose function is on
                // at 1 (not on the XMEGA, whose bits all act at 0) ticked when it is 1.
                static const std::set<std::string> onAtOne = {"OSCLOCK", "EESAVE", "CMPA",   "CMPB",   "CMPC",
                                                              "CMPD",    "CMPAEN", "CMPBEN", "CMPCEN", "CMPDEN"};
                if (values.empty() && (field.mask & (field.mask - 1)) == 0)
                    values.insert(interface != "PDI" && onAtOne.count(field.name) ? field.mask : 0);
                EXPECT_EQ(settings[field.mask], values);
            }
        }
    }
    EXPECT_GT(bytes, 700);
    // What the newest packs and the data sheets changed.
    EXPECT_EQ(str(database.getFuseDefault("osccfg", "ATtiny1614")), "0x7E");
    EXPECT_EQ(str(database.getFuseDefault("syscfg0", "ATmega4809")), "0xF6");
    EXPECT_EQ(str(database.getFuseDefault("syscfg1", "ATtiny3227")), "0xFF");
    EXPECT_EQ(str(database.getFuseDefault("fuse1", "ATxmega256A1")), "0x00");
    EXPECT_EQ(str(database.getFuseDefault("fuse4", "ATxmega128A4U")), "0xFE");
    EXPECT_EQ(str(database.getFuseDefault("fuse", "AT90S2323")), "0xDF");
}
