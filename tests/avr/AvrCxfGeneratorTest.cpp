// The committed controller database is what its generator makes: the generator is run on
// this machine's avrdude.conf, avr-libc and our fact tables for a few controllers and its
// entries must equal the committed ones byte for byte.
#include "AvrTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

// The <AVRPART ...> ... </AVRPART> entries by their mcu attribute.
std::map<std::string, std::string> partsOf(const std::string& document)
{
    std::map<std::string, std::string> parts;
    size_t pos = 0;
    for (;;) {
        size_t start = document.find("<AVRPART mcu=\"", pos);
        if (start == std::string::npos)
            break;
        size_t end = document.find("</AVRPART>", start);
        if (end == std::string::npos)
            break;
        end += 10;
        size_t nameStart = start + 14;
        std::string name = document.substr(nameStart, document.find('"', nameStart) - nameStart);
        parts[name] = document.substr(start, end - start);
        pos = end;
    }
    return parts;
}

} // namespace

TEST(AvrCxfGenerator, OutputForSeventeenControllersEqualsTheCommittedFile)
{
    const char* conf = "/etc/avrdude.conf";
    if (!avrtest::onPath("python3"))
        GTEST_SKIP() << "python3 is not installed; the controller database generator cannot run";
    if (!avrtest::onPath("avr-gcc"))
        GTEST_SKIP() << "avr-gcc (gcc-avr, avr-libc) is not installed; the generator reads avr-libc through it";
    if (!std::filesystem::exists(conf))
        GTEST_SKIP() << conf << " (avrdude) is missing; the generator reads the controllers from it";

    TempFolder dir;
    const std::string out = dir.file("part.cxf");
    const std::string script = ZENTRIM_SOURCE_DIR "/tools/avrcxf/mkavrcxf.py";
    ASSERT_TRUE(avrtest::shell("python3 " + avrtest::quote(script) + " --conf " + conf
                               + " --mcu ATmega8 --mcu ATmega328P --mcu ATtiny13 --mcu ATmega2560"
                               // lock bits in bits 1 and 2 from the device facts and, without
                               // them, from avrdude's configuration; a PLL clock source; the
                               // facts taken from a data sheet
                               + " --mcu ATtiny15 --mcu AT90S2313 --mcu ATmega32M1 --mcu ATmega103"
                               // a part avrdude.conf folds into another, one with device facts
                               // alone, and one each over UPDI, TPI and PDI
                               + " --mcu AT90S2323 --mcu ATmega328PB --mcu ATtiny1614 --mcu ATtiny10"
                               + " --mcu ATxmega128A1U"
                               // an AVR DD, and an AVR EA that takes its sibling's bytes
                               + " --mcu AVR16DD14 --mcu AVR8EA28"
                               // a part programmed as its avrdude parent, and an XMEGA with a
                               // byte avrdude has no memory for
                               + " --mcu ATtiny1634R --mcu ATxmega32E5 -o "
                               + avrtest::quote(out)));

    const std::string generated = TempFolder::read(out);
    EXPECT_EQ(generated.rfind("<AVR>\r\n", 0), 0u);
    EXPECT_EQ(generated.substr(generated.size() - 8), "</AVR>\r\n");
    const std::map<std::string, std::string> made = partsOf(generated);
    const std::map<std::string, std::string> committed =
        partsOf(TempFolder::read(ZENTRIM_SOURCE_DIR "/resources/avr.cxf"));
    ASSERT_EQ(made.size(), 17u);
    for (const auto& [name, entry] : made) {
        auto it = committed.find(name);
        ASSERT_NE(it, committed.end()) << name << " is missing in resources/avr.cxf";
        EXPECT_EQ(entry, it->second) << name << " differs: run tools/avrcxf/mkavrcxf.py -o resources/avr.cxf";
    }
}
