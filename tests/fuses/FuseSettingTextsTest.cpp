// The setting texts of the shipped controller database, as the fuse model takes them in
// either language: the factory-default low fuse of each controller reads as its clock
// source with the frequency, brown-out settings give volts, boot sizes words and the start
// as word and byte address, and no setting is a bare bit pattern.
#include "Fuses.h"

#include "FuseTestSupport.h"
#include "SLanguage.h"
#include "SRegExp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using fusetest::s;

namespace {

struct Case {
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.mcu; }
    const char* mcu;
    int lowDefault;
    const char* clockEn;   // what the default low fuse selects
    const char* clockDe;
    const char* bootEn;    // the smallest boot section, "" for a controller without one
};

const Case kCases[] = {
    {"ATmega8", 0xE1, "Internal RC oscillator 1 MHz;", "Interner RC-Oszillator 1 MHz;", "Boot size 128 words, start word 0x0F80 = byte 0x1F00"},
    {"ATmega8A", 0xE1, "Internal RC oscillator 1 MHz;", "Interner RC-Oszillator 1 MHz;", "Boot size 128 words, start word 0x0F80 = byte 0x1F00"},
    {"ATmega16", 0xE1, "Internal RC oscillator 1 MHz;", "Interner RC-Oszillator 1 MHz;", "Boot size 128 words, start word 0x1F80 = byte 0x3F00"},
    {"ATmega16A", 0xE1, "Internal RC oscillator 1 MHz;", "Interner RC-Oszillator 1 MHz;", "Boot size 128 words, start word 0x1F80 = byte 0x3F00"},
    {"ATmega32", 0xE1, "Internal RC oscillator 1 MHz;", "Interner RC-Oszillator 1 MHz;", "Boot size 256 words, start word 0x3F00 = byte 0x7E00"},
    {"ATmega32A", 0xE1, "Internal RC oscillator 1 MHz;", "Interner RC-Oszillator 1 MHz;", "Boot size 256 words, start word 0x3F00 = byte 0x7E00"},
    {"ATmega48", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATmega48A", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATmega48P", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATmega48PA", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATmega88", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 128 words, start word 0x0F80 = byte 0x1F00"},
    {"ATmega88A", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 128 words, start word 0x0F80 = byte 0x1F00"},
    {"ATmega88P", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 128 words, start word 0x0F80 = byte 0x1F00"},
    {"ATmega88PA", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 128 words, start word 0x0F80 = byte 0x1F00"},
    {"ATmega168", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 128 words, start word 0x1F80 = byte 0x3F00"},
    {"ATmega168A", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 128 words, start word 0x1F80 = byte 0x3F00"},
    {"ATmega168P", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 128 words, start word 0x1F80 = byte 0x3F00"},
    {"ATmega168PA", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 128 words, start word 0x1F80 = byte 0x3F00"},
    {"ATmega328", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 256 words, start word 0x3F00 = byte 0x7E00"},
    {"ATmega328P", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 256 words, start word 0x3F00 = byte 0x7E00"},
    {"ATmega164A", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 128 words, start word 0x1F80 = byte 0x3F00"},
    {"ATmega164P", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 128 words, start word 0x1F80 = byte 0x3F00"},
    {"ATmega164PA", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 128 words, start word 0x1F80 = byte 0x3F00"},
    {"ATmega324A", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 256 words, start word 0x3F00 = byte 0x7E00"},
    {"ATmega324P", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 256 words, start word 0x3F00 = byte 0x7E00"},
    {"ATmega324PA", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 256 words, start word 0x3F00 = byte 0x7E00"},
    {"ATmega644", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 512 words, start word 0x7E00 = byte 0xFC00"},
    {"ATmega644A", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 512 words, start word 0x7E00 = byte 0xFC00"},
    {"ATmega644P", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 512 words, start word 0x7E00 = byte 0xFC00"},
    {"ATmega644PA", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 512 words, start word 0x7E00 = byte 0xFC00"},
    {"ATmega1284", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 512 words, start word 0xFE00 = byte 0x1FC00"},
    {"ATmega1284P", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 512 words, start word 0xFE00 = byte 0x1FC00"},
    {"ATmega1280", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 512 words, start word 0xFE00 = byte 0x1FC00"},
    {"ATmega2560", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 512 words, start word 0x1FE00 = byte 0x3FC00"},
    {"ATtiny13", 0x6A, "Internal RC oscillator 9.6 MHz;", "Interner RC-Oszillator 9.6 MHz;", ""},
    {"ATtiny13A", 0x6A, "Internal RC oscillator 9.6 MHz;", "Interner RC-Oszillator 9.6 MHz;", ""},
    {"ATtiny2313", 0x64, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATtiny2313A", 0x62, "Internal RC oscillator 4 MHz;", "Interner RC-Oszillator 4 MHz;", ""},
    {"ATtiny24", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATtiny24A", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATtiny44", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATtiny44A", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATtiny84", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATtiny84A", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATtiny25", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATtiny45", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    {"ATtiny85", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", ""},
    // Beyond the issue's list.
    {"ATmega64", 0xE1, "Internal RC oscillator 1 MHz;", "Interner RC-Oszillator 1 MHz;", "Boot size 512 words, start word 0x7E00 = byte 0xFC00"},
    {"ATmega128A", 0xE1, "Internal RC oscillator 1 MHz;", "Interner RC-Oszillator 1 MHz;", "Boot size 512 words, start word 0xFE00 = byte 0x1FC00"},
    {"ATmega2561", 0x62, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 512 words, start word 0x1FE00 = byte 0x3FC00"},
    {"ATtiny4313", 0x62, "Internal RC oscillator 4 MHz;", "Interner RC-Oszillator 4 MHz;", ""},
    {"ATmega16U4", 0x52, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 256 words, start word 0x1F00 = byte 0x3E00"},
    {"ATmega32U4", 0x52, "Internal RC oscillator 8 MHz;", "Interner RC-Oszillator 8 MHz;", "Boot size 256 words, start word 0x3F00 = byte 0x7E00"},
};

// Every setting text of the controller, all bytes, in the language set.
std::vector<std::string> settingTexts(Fuses& fuses)
{
    std::vector<std::string> texts;
    for (int i = 0; i < fuses.bytes.getCount(); ++i) {
        FuseByte& byte = fuses.bytes.getItem(i);
        for (int j = 0; j < byte.configs.getCount(); ++j)
            texts.push_back(s(byte.configs.getItem(j).text));
    }
    return texts;
}

bool includes(const std::vector<std::string>& texts, const std::string& wanted)
{
    for (const std::string& text : texts)
        if (text.find(wanted) != std::string::npos)
            return true;
    return false;
}

// The language for the test; the one before comes back at the end.
class Language {
public:
    explicit Language(const char* code) : before(SLanguage::instance().language)
    {
        SLanguage::instance().language = code;
    }
    ~Language() { SLanguage::instance().language = before; }

private:
    SString before;
};

// The shipped database read in one language: an element's text takes the language that is
// set when the element is first used, so each language has its own document.
SXmlTag* partIn(const char* language, const char* mcu)
{
    static std::map<std::string, std::unique_ptr<SXmlFile>> documents;
    std::unique_ptr<SXmlFile>& document = documents[language];
    if (!document) {
        document = std::make_unique<SXmlFile>();
        document->load(ZENTRIM_SOURCE_DIR "/resources/avr.cxf");
    }
    return document->getRoot()->findChildByAttribute("mcu", mcu);
}

class SettingTexts : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(SettingTexts, SayWhatTheySelect)
{
    const Case& c = GetParam();

    // A setting written out as bits ("CKSEL = 0010", "BODLEVEL=100") or a bare number.
    SRegExp bitPattern(SString("/[A-Z][A-Z0-9_]*\\s*=\\s*[01]+\\b|^[\\s0-9x]*$/"));
    for (const char* language : {"en", "de"}) {
        Language chosen(language);
        const bool english = std::string(language) == "en";
        SXmlTag* part = partIn(language, c.mcu);
        ASSERT_TRUE(part->isValid()) << c.mcu << " is missing in resources/avr.cxf";
        EXPECT_EQ(s(part->getChild("FUSEDEFAULT")->getChild("LOW")->getText()),
                  SString().format("0x%02X", c.lowDefault).c_str());
        Fuses fuses;
        ASSERT_TRUE(fuses.init(part));
        int low = fuses.bytes.findKey("lfuse");
        ASSERT_GE(low, 0) << c.mcu;
        FuseByte& byte = fuses.bytes.getItem(low);

        // The clock setting that the default low fuse selects: exactly one of its group.
        ASSERT_GT(byte.configs.getCount(), 0) << c.mcu;
        const uint8_t clockMask = byte.configs.getItem(0).mask;
        EXPECT_TRUE(clockMask & 0x01) << c.mcu << ": the first group is not the clock source";
        std::vector<std::string> selected;
        for (int j = 0; j < byte.configs.getCount(); ++j) {
            const FuseConfig& config = byte.configs.getItem(j);
            if (config.mask == clockMask && ((c.lowDefault ^ config.value) & clockMask) == 0)
                selected.push_back(s(config.text));
        }
        ASSERT_EQ(selected.size(), 1u) << c.mcu << " " << language;
        const std::string wanted = english ? c.clockEn : c.clockDe;
        EXPECT_EQ(selected[0].rfind(wanted, 0), 0u) << c.mcu << ": " << selected[0];
        EXPECT_NE(selected[0].find(english ? "; start-up " : "; Anlaufzeit "), std::string::npos) << selected[0];

        std::vector<std::string> texts = settingTexts(fuses);
        // Brown-out levels in volts, the number written the same in both languages.
        SRegExp volts(SString(english ? "/^Brown-out at [1-5]\\.[0-9] V$/" : "/^Brown-out bei [1-5]\\.[0-9] V$/"));
        int levels = 0;
        for (const std::string& text : texts)
            levels += volts.match(SString(text.c_str())) ? 1 : 0;
        EXPECT_GE(levels, 2) << c.mcu;
        EXPECT_TRUE(includes(texts, english ? "Brown-out detection off" : "Brown-out-Erkennung aus")) << c.mcu;
        if (*c.bootEn) {
            std::string boot = c.bootEn;
            if (!english) {
                const std::string word = boot.substr(boot.find("0x"), boot.find(" = ") - boot.find("0x"));
                boot = "Bootbereich " + boot.substr(10, boot.find(" words") - 10) + " W\xF6rter, Start Wort " + word
                       + " = Byte " + boot.substr(boot.rfind("0x"));
            }
            EXPECT_TRUE(includes(texts, boot)) << c.mcu << ": " << boot;
        } else {
            EXPECT_FALSE(includes(texts, english ? "Boot size" : " W\xF6rter, Start")) << c.mcu;
        }
        EXPECT_TRUE(includes(texts, english ? "No memory lock" : "Keine Speichersperre")) << c.mcu;
        for (const std::string& text : texts) {
            EXPECT_FALSE(bitPattern.match(SString(text.c_str()))) << c.mcu << ": a bare bit pattern: " << text;
            EXPECT_EQ(text.find("~~"), std::string::npos) << c.mcu << ": not resolved: " << text;
        }
        // The bit cells' tool tips too.
        for (int i = 0; i < fuses.bytes.getCount(); ++i) {
            FuseByte& fuseByte = fuses.bytes.getItem(i);
            for (int j = 0; j < fuseByte.bitNames.getCount(); ++j)
                EXPECT_EQ(s(fuseByte.bitNames.getAt(j)).find("~~"), std::string::npos) << c.mcu;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(IssueControllers, SettingTexts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.mcu); });

TEST(SettingTextsAll, EveryShippedTextResolvesInBothLanguages)
{
    // Whatever a text says, it never reaches the page as a raw ~~key~~ literal nor as a bare
    // bit pattern, German differs from English where the words do, and a boot size names its
    // start as word and as byte address, the byte address twice the word address.
    SRegExp bitPattern(SString("/[A-Z][A-Z0-9_]*\\s*=\\s*[01]+\\b|^[\\s0-9x]*$/"));
    int differing = 0;
    int bootSizes = 0;
    SXmlTag* root = fusetest::database().getRoot();
    for (SXmlTag* part = root->getFirstChild(); part->isValid(); part = part->getNext()) {
        if (part->getName() != "AVRPART")
            continue;
        SString mcu = part->getAttribute("mcu");
        const long flashWords = part->getChild("PROG_FLASH")->getText().toInt() / 2;
        std::vector<std::string> byLanguage[2];
        for (int l = 0; l < 2; ++l) {
            const char* language = l == 0 ? "en" : "de";
            const char* bootForm = l == 0 ? "Boot size %d words, start word 0x%lx = byte 0x%lx"
                                          : "Bootbereich %d W\xF6rter, Start Wort 0x%lx = Byte 0x%lx";
            Language chosen(language);
            Fuses fuses;
            fuses.init(partIn(language, mcu.c_str()));
            byLanguage[l] = settingTexts(fuses);
            for (const std::string& text : byLanguage[l]) {
                EXPECT_EQ(text.find("~~"), std::string::npos) << s(mcu) << ": " << text;
                EXPECT_FALSE(bitPattern.match(SString(text.c_str()))) << s(mcu) << ": a bare bit pattern: " << text;
                if (text.find(l == 0 ? "Boot size" : "Bootbereich ") != 0)
                    continue;
                int words = 0;
                long word = 0, byte = 0;
                ASSERT_EQ(std::sscanf(text.c_str(), bootForm, &words, &word, &byte), 3) << s(mcu) << ": " << text;
                EXPECT_EQ(word, flashWords - words) << s(mcu) << ": " << text;
                EXPECT_EQ(byte, 2 * word) << s(mcu) << ": " << text;
                ++bootSizes;
            }
        }
        ASSERT_EQ(byLanguage[0].size(), byLanguage[1].size());
        for (size_t i = 0; i < byLanguage[0].size(); ++i)
            differing += byLanguage[0][i] != byLanguage[1][i];
    }
    EXPECT_GT(differing, 5000);
    EXPECT_GT(bootSizes, 500);
}
