// The shipped controller database against our table of device facts
// (tools/avrcxf/devicefacts.txt), for every controller the table holds: the fuse bytes and
// their factory defaults, each bit's position and name, the lock bits' layout, and, read
// through the fuse model as the editor shows it, one setting for every defined value of a
// field that says what the value selects, and no setting for a value the device leaves
// undefined.
#include "Fuses.h"

#include "FuseTestSupport.h"
#include "SLanguage.h"
#include "SRegExp.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using fusetest::s;

namespace {

struct Value {
    int value = 0;
    std::vector<std::string> facts;   // kind first: clock, bod, boot, lock, blb, bodmode, ulp
};

struct Field {
    std::string name;
    int mask = 0;
    std::vector<std::string> bits;    // names, lowest bit first
    std::vector<Value> values;        // empty for a single bit without named values
};

struct Byte {
    std::string section;              // LOW, HIGH, EXTENDED, FUSE or LOCK
    int initial = 0xFF;
    std::vector<Field> fields;
};

struct Part {
    std::string name;
    std::vector<Byte> bytes;
};

// The facts of the device files and, in the same format, those taken from the data sheets of
// the controllers without one.
std::vector<Part> readFacts()
{
    std::vector<Part> parts;
    std::istringstream lines(TempFolder::read(ZENTRIM_SOURCE_DIR "/tools/avrcxf/devicefacts.txt")
                             + TempFolder::read(ZENTRIM_SOURCE_DIR "/tools/avrcxf/sheetfacts.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "part") {
            parts.emplace_back();
            in >> parts.back().name;
        } else if (word == "byte") {
            Byte byte;
            std::string initial;
            in >> byte.section >> initial;
            byte.initial = std::stoi(initial, nullptr, 16);
            parts.back().bytes.push_back(byte);
        } else if (word == "field") {
            Field field;
            std::string mask, bit;
            in >> field.name >> mask;
            field.mask = std::stoi(mask, nullptr, 16);
            while (in >> bit)
                field.bits.push_back(bit);
            parts.back().bytes.back().fields.push_back(field);
        } else if (word == "value") {
            Value value;
            std::string v, fact;
            in >> v;
            value.value = std::stoi(v, nullptr, 16);
            while (in >> fact)
                value.facts.push_back(fact);
            parts.back().bytes.back().fields.back().values.push_back(value);
        }
    }
    return parts;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A number of the facts as the text must show it: "4.1ms" -> "4.1 ms", "1KCK" -> "1K CK".
std::string shown(std::string fact)
{
    for (const char* unit : {"CK", "ms", "MHz", "kHz"}) {
        const size_t at = fact.rfind(unit);
        if (at != std::string::npos && at > 0 && at + std::string(unit).size() == fact.size())
            return fact.substr(0, at) + " " + unit;
    }
    return fact;
}

// The start-up words: each clock count and the delay; a second delay is the one with
// BODLEVEL programmed.
void startUp(const std::string& counts, const std::string& delay, std::vector<std::string>& wanted)
{
    std::istringstream countList(counts);
    std::string count;
    while (std::getline(countList, count, '/'))
        if (count != "-")
            wanted.push_back(shown(count));
    if (delay == "-")
        return;
    const size_t slash = delay.find('/');
    wanted.push_back(shown(delay.substr(0, slash)));
    if (slash != std::string::npos)
        wanted.push_back("(" + shown(delay.substr(slash + 1)) + " with BODLEVEL programmed)");
}

// What the English setting text must say for the value's facts; empty when it does.
std::string missingMeaning(const std::vector<std::string>& f, const std::string& text, long flashBytes)
{
    const std::string& kind = f[0];
    std::vector<std::string> wanted;
    if (kind == "clock") {
        static const std::vector<std::pair<std::string, std::string>> sources = {
            {"ext", "External clock"}, {"rc", "RC oscillator"}, {"wd", "watchdog oscillator"},
            {"ulp", "ultra-low-power oscillator"}, {"lfxtal", "crystal 32.768 kHz"}, {"xtal", "crystal"},
            {"cres", "ceramic resonator"}, {"xtalres", "crystal or resonator"},
            {"xtalcres", "crystal or ceramic resonator"}, {"cresext", "ceramic resonator or external clock"},
            {"fsxtal", "full-swing crystal"},
            {"fsosc", "full-swing oscillator"}, {"extrc", "External RC oscillator"}, {"pll", "PLL"},
            {"trx", "transceiver"}};
        for (const auto& [source, words] : sources)
            if (f[1] == source)
                wanted.push_back(words);
        // The frequency: each end of a range, or the one value.
        std::string freq = f[2];
        if (freq != "-") {
            const std::string unit = freq.substr(freq.size() - 3);
            freq = freq.substr(0, freq.size() - 3);
            const size_t dash = freq.find('-');
            if (dash == std::string::npos) {
                wanted.push_back(freq + " " + unit);
            } else {
                if (dash > 0)
                    wanted.push_back(freq.substr(0, dash));
                if (dash + 1 < freq.size())
                    wanted.push_back(freq.substr(dash + 1) + " " + unit);
            }
        }
        startUp(f[3], f[4], wanted);
        for (size_t i = 5; i < f.size(); ++i) {
            const std::string& flag = f[i];
            if (flag.rfind("choice", 0) == 0)
                wanted.push_back("variant " + flag.substr(6));
            else if (flag.rfind("rise-", 0) == 0)
                wanted.push_back("rising power");
            else if (flag.rfind("pllin-", 0) == 0)
                wanted.push_back(f[1] == "pll" ? "fed by the external" : "feeding the PLL");
            else if (flag == "intcap")
                wanted.push_back("internal capacitors");
            else if (flag == "tiny15mode")
                wanted.push_back("ATtiny15 mode");
            else if (flag == "bod")
                wanted.push_back("brown-out detection on");
            else if (flag == "fastrise")
                wanted.push_back("fast rising power");
            else if (flag == "slowrise")
                wanted.push_back("slowly rising power");
            else if (flag == "crystal" || flag == "resonator")
                wanted.push_back(flag == "crystal" ? "with a crystal" : "with a ceramic resonator");
        }
    } else if (kind == "bod") {
        wanted.push_back(f[1] == "off" ? "Brown-out detection off" : "Brown-out at " + f[1] + " V");
    } else if (kind == "boot") {
        const long words = std::stol(f[1]);
        char start[64];
        std::snprintf(start, sizeof start, "start word 0x%04lX = byte 0x%04lX", flashBytes / 2 - words,
                      flashBytes - 2 * words);
        wanted.push_back("Boot size " + f[1] + " words, " + start);
    } else if (kind == "lock") {
        if (f[1] == "none")
            wanted.push_back("No memory lock");
        else
            wanted.push_back("can no longer be programmed");
        if (f[1] == "progver" && !has(text, "no longer be read"))
            return "reading stays allowed";
        if (f[1] == "prog" && has(text, "read"))
            return "reading is locked";
    } else if (kind == "blb") {
        const bool spm = has(text, "SPM may not write");
        const bool lpm = has(text, "may not read");
        if (f[1] == "none" ? spm || lpm || !has(text, "without restriction")
                           : spm != (f[1] == "spm" || f[1] == "both") || lpm != (f[1] == "lpm" || f[1] == "both"))
            return "boot lock mode " + f[1];
    } else if (kind == "bodmode") {
        wanted.push_back(f[1] == "sampled" ? ": sampled" : f[1] == "enabled" ? ": on" : ": off");
    } else if (kind == "startup") {
        wanted.push_back("Start-up ");
        startUp(f[1], f[2], wanted);
    } else if (kind == "ulp") {
        wanted.push_back(shown(f[1]));
    } else {
        return "unknown kind " + kind;
    }
    for (const std::string& words : wanted)
        if (!has(text, words))
            return words;
    return "";
}

const char* keyOf(const std::string& section, size_t fuseBytes)
{
    if (section == "LOCK")
        return "lock";
    if (section == "LOW" || section == "FUSE")
        return fuseBytes == 1 ? "fuse" : "lfuse";
    return section == "HIGH" ? "hfuse" : "efuse";
}

// The shipped database read with English texts (an element takes the language set when it
// is first used).
SXmlFile& englishDatabase()
{
    static std::unique_ptr<SXmlFile> file;
    if (!file) {
        SLanguage::instance().language = "en";
        file = std::make_unique<SXmlFile>();
        file->load(ZENTRIM_SOURCE_DIR "/resources/avr.cxf");
    }
    return *file;
}

} // namespace

TEST(FuseFacts, TheDatabaseSaysWhatTheDeviceFactsSayForEveryController)
{
    const std::vector<Part> parts = readFacts();
    ASSERT_GE(parts.size(), 147u);
    SRegExp bitPattern(SString("/[A-Z][A-Z0-9_]*\\s*=\\s*[01]+\\b|^[\\s0-9x]*$/"));
    int settingsChecked = 0;
    for (const Part& facts : parts) {
        SCOPED_TRACE(facts.name);
        SXmlTag* part = englishDatabase().getRoot()->findChildByAttribute("mcu", facts.name.c_str());
        ASSERT_TRUE(part->isValid()) << facts.name << " is missing in resources/avr.cxf";
        const long flash = part->getChild("PROG_FLASH")->getText().toInt();

        // The fuse bytes, their defaults and their bits.
        std::string list;
        size_t fuseBytes = 0;
        for (const Byte& byte : facts.bytes)
            if (byte.section != "LOCK") {
                list += (list.empty() ? "" : ":") + byte.section;
                ++fuseBytes;
            }
        EXPECT_EQ(s(part->getChild("FUSE")->getChild("LIST")->getText()), "[" + list + "]");
        for (const Byte& byte : facts.bytes) {
            SCOPED_TRACE(byte.section);
            const bool lock = byte.section == "LOCK";
            const std::string section = byte.section == "FUSE" ? "LOW" : byte.section;
            SXmlTag* element = lock ? part->getChild("LOCKBIT") : part->getChild("FUSE")->getChild(section.c_str());
            ASSERT_TRUE(element->isValid());
            if (!lock) {
                char initial[8];
                std::snprintf(initial, sizeof initial, "0x%02X", byte.initial);
                EXPECT_EQ(s(part->getChild("FUSEDEFAULT")->getChild(section.c_str())->getText()), initial);
            }
            int top = 0;
            for (const Field& field : byte.fields)
                for (int bit = 0; bit < 8; ++bit)
                    if (field.mask >> bit & 1)
                        top = std::max(top, bit + 1);
            EXPECT_EQ(element->getChild(lock ? "NMB_LOCK_BITS" : "NMB_FUSE_BITS")->getText().toInt(), top);
            for (int bit = 0; bit < top; ++bit) {
                std::string name;
                for (const Field& field : byte.fields) {
                    int k = 0;
                    for (int b = 0; b < bit; ++b)
                        k += field.mask >> b & 1;
                    if (field.mask >> bit & 1)
                        name = field.bits[k];
                }
                SXmlTag* bitElement = element->getChild(((lock ? "LOCKBIT" : "FUSE") + std::to_string(bit)).c_str());
                EXPECT_EQ(s(bitElement->getChild("NAME")->getText()), name) << "bit " << bit;
                EXPECT_EQ(bitElement->getChild("DEFAULT")->getText().toInt(), lock ? 1 : byte.initial >> bit & 1)
                    << "bit " << bit;
            }
        }

        // The settings as the fuse model takes them.
        Fuses fuses;
        ASSERT_TRUE(fuses.init(part));
        for (const Byte& byte : facts.bytes) {
            SCOPED_TRACE(byte.section);
            const int index = fuses.bytes.findKey(keyOf(byte.section, fuseBytes));
            ASSERT_GE(index, 0);
            FuseByte& model = fuses.bytes.getItem(index);
            int used = 0;
            for (const Field& field : byte.fields)
                used |= field.mask;
            EXPECT_EQ(model.configsMask, used);
            for (int j = 0; j < model.configs.getCount(); ++j) {
                const FuseConfig& config = model.configs.getItem(j);
                const std::string text = s(config.text);
                EXPECT_FALSE(text.empty());
                EXPECT_FALSE(bitPattern.match(config.text)) << "a bare bit pattern: " << text;
                // Every field under the setting's mask takes a value its device defines.
                for (const Field& field : byte.fields) {
                    if ((config.mask & field.mask) != field.mask || field.values.empty())
                        continue;
                    bool defined = false;
                    for (const Value& value : field.values)
                        defined = defined || value.value == (config.value & field.mask);
                    EXPECT_TRUE(defined) << field.name << " undefined value offered: " << text;
                }
            }
            // Every defined value is offered, with its meaning in the text.
            for (const Field& field : byte.fields) {
                if (field.values.empty()) {
                    bool offered = false;
                    for (int j = 0; j < model.configs.getCount(); ++j)
                        offered = offered || (model.configs.getItem(j).mask & field.mask) == field.mask;
                    EXPECT_TRUE(offered) << field.name << " has no setting";
                    continue;
                }
                for (const Value& value : field.values) {
                    std::string best = "no setting";
                    for (int j = 0; j < model.configs.getCount() && !best.empty(); ++j) {
                        const FuseConfig& config = model.configs.getItem(j);
                        if ((config.mask & field.mask) == field.mask && (config.value & field.mask) == value.value)
                            best = missingMeaning(value.facts, s(config.text), flash);
                    }
                    EXPECT_EQ(best, "") << field.name << " value " << value.value;
                    ++settingsChecked;
                }
            }
        }
    }
    EXPECT_GT(settingsChecked, 6000);
}

TEST(FuseFacts, LockModeTwoIsLockBitOneProgrammed)
{
    // Mode 2 (no more programming, reading allowed) is LB1 programmed and LB2 not, wherever
    // the two bits lie; a chip asked for mode 2 must not get a combination its data sheet
    // does not list.
    struct Case {
        const char* mcu;
        int mask;
        int value;
    };
    const Case cases[] = {{"ATtiny12", 0x06, 0x04}, {"ATtiny15", 0x06, 0x04}, {"AT90S2313", 0x06, 0x04},
                          {"ATmega103", 0x06, 0x04}, {"ATmega8", 0x03, 0x02}, {"ATtiny13", 0x03, 0x02}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcu);
        Fuses fuses;
        ASSERT_TRUE(fuses.init(englishDatabase().getRoot()->findChildByAttribute("mcu", c.mcu)));
        const int index = fuses.bytes.findKey("lock");
        ASSERT_GE(index, 0);
        FuseByte& lock = fuses.bytes.getItem(index);
        int found = 0;
        for (int j = 0; j < lock.configs.getCount(); ++j) {
            const FuseConfig& config = lock.configs.getItem(j);
            const std::string text = s(config.text);
            if (has(text, "can no longer be programmed") && !has(text, "read")) {
                EXPECT_EQ(config.mask, c.mask);
                EXPECT_EQ(config.value, c.value);
                ++found;
            }
        }
        EXPECT_EQ(found, 1);
    }
}

TEST(FuseFacts, TheATmega103FuseByteHoldsOnlySpienEesaveAndStartUp)
{
    // Its data sheet: SPIEN bit 5, EESAVE bit 3, SUT1..0 bits 1..0; the other bits are
    // reserved and stay unprogrammed.
    SXmlTag* part = englishDatabase().getRoot()->findChildByAttribute("mcu", "ATmega103");
    ASSERT_TRUE(part->isValid());
    EXPECT_EQ(s(part->getChild("FUSE")->getChild("LIST")->getText()), "[FUSE]");
    SXmlTag* low = part->getChild("FUSE")->getChild("LOW");
    const char* names[] = {"SUT0", "SUT1", "", "EESAVE", "", "SPIEN"};
    EXPECT_EQ(low->getChild("NMB_FUSE_BITS")->getText().toInt(), 6);
    for (int bit = 0; bit < 6; ++bit)
        EXPECT_EQ(s(low->getChild(("FUSE" + std::to_string(bit)).c_str())->getChild("NAME")->getText()), names[bit])
            << "bit " << bit;
    const int initial = std::stoi(s(part->getChild("FUSEDEFAULT")->getChild("LOW")->getText()), nullptr, 16);
    EXPECT_EQ(initial & 0xD4, 0xD4) << "a reserved bit programmed";
    EXPECT_EQ(initial & 0x20, 0) << "SPIEN not programmed";

    Fuses fuses;
    ASSERT_TRUE(fuses.init(part));
    FuseByte& byte = fuses.bytes.getItem(fuses.bytes.findKey("fuse"));
    EXPECT_EQ(byte.configsMask, 0x2B);
    std::vector<std::string> startUps;
    for (int j = 0; j < byte.configs.getCount(); ++j)
        if (byte.configs.getItem(j).mask == 0x03)
            startUps.push_back(s(byte.configs.getItem(j).text));
    EXPECT_EQ(startUps, (std::vector<std::string>{"Start-up 16 ms", "Start-up 4.0 ms", "Start-up 0.5 ms", "Start-up 5 CK"}));
}
