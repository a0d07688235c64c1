// The fuse and lock reads of each controller as the serial programming instruction set of
// its data sheet gives them, and where the answer's bits go in the fuse model's byte: bits
// the instruction does not give are 1; the AT90S4434/8535 family reads fuse and lock bits
// with one instruction and gives the lock bits in bits 7 and 6.
#include "IspReadForm.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

} // namespace

TEST(IspReadForm, EachControllerReadsInTheFormOfItsDataSheet)
{
    struct Case {
        const char* mcu;
        const char* memory;
        Bytes instruction;
        uint8_t answer;   // what the chip shifts out
        uint8_t model;    // the byte the fuse model gets
    };
    const Case cases[] = {
        // The ATmega generation: each byte whole.
        {"ATmega8", "lfuse", {0x50, 0x00, 0x00, 0x00}, 0xE4, 0xE4},
        {"ATmega8", "hfuse", {0x58, 0x08, 0x00, 0x00}, 0xC9, 0xC9},
        {"ATmega168", "efuse", {0x50, 0x08, 0x00, 0x00}, 0xF9, 0xF9},
        {"ATmega8", "lock", {0x58, 0x00, 0x00, 0x00}, 0x3C, 0x3C},
        // 12Sx xxxF: FSTRT and SPIEN stay, LB1 (bit 7) and LB2 (bit 6) go to bits 1 and 2.
        {"AT90S8535", "fuse", {0x58, 0x00, 0x00, 0x00}, 0x00, 0xDE},
        {"AT90S8535", "fuse", {0x58, 0x00, 0x00, 0x00}, 0x21, 0xFF},
        {"AT90S4434", "lfuse", {0x58, 0x00, 0x00, 0x00}, 0xDE, 0xDE},
        {"AT90S8535", "lock", {0x58, 0x00, 0x00, 0x00}, 0x7F, 0xFD},
        {"AT90S8535", "lock", {0x58, 0x00, 0x00, 0x00}, 0xBF, 0xFB},
        {"AT90S2343", "lock", {0x58, 0x00, 0x00, 0x00}, 0x3F, 0xF9},
        {"AT90S2323", "lock", {0x58, 0x00, 0x00, 0x00}, 0xC0, 0xFF},
        // Fewer bits in their places; the others read 1.
        {"AT90S4433", "fuse", {0x50, 0x00, 0x00, 0x00}, 0x00, 0xC0},
        {"AT90S4433", "lock", {0x58, 0x00, 0x00, 0x00}, 0x00, 0xF9},
        {"ATmega103", "fuse", {0x50, 0x00, 0x00, 0x00}, 0x00, 0xD4},
        {"ATmega161", "fuse", {0x50, 0x00, 0x00, 0x00}, 0x00, 0x80},
        {"ATmega161", "lock", {0x58, 0x00, 0x00, 0x00}, 0x00, 0xC0},
        {"ATtiny12", "fuse", {0x50, 0x00, 0x00, 0x00}, 0x52, 0x52},
        {"ATtiny12", "lock", {0x58, 0x00, 0x00, 0x00}, 0x00, 0xF9},
        {"ATtiny15", "fuse", {0x50, 0x00, 0x00, 0x00}, 0x50, 0x5C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mcu) + " " + c.memory);
        uint8_t spi[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_TRUE(IspReadForm::instruction(c.mcu, c.memory, spi));
        EXPECT_EQ(Bytes(spi, spi + 4), c.instruction);
        EXPECT_EQ(IspReadForm::modelValue(c.mcu, c.memory, c.answer), c.model);
    }
    EXPECT_TRUE(IspReadForm::hasOwnForm("AT90S8535"));
    EXPECT_FALSE(IspReadForm::hasOwnForm("ATmega163"));
}

TEST(IspReadForm, ControllersWithoutASerialReadSayWhich)
{
    for (const char* mcu : {"AT90S1200", "AT90S2313", "AT90S4414", "AT90S8515"}) {
        for (const char* memory : {"fuse", "lock"}) {
            SCOPED_TRACE(std::string(mcu) + " " + memory);
            uint8_t spi[4];
            EXPECT_FALSE(IspReadForm::instruction(mcu, memory, spi));
        }
    }
    EXPECT_EQ(str(IspReadForm::unreadableText("AT90S8515", "lock")),
              "Der AT90S8515 hat keinen Befehl der seriellen Programmierung, der sein Lock-Byte liest.");
}

TEST(IspReadForm, AWriteSaysTheBitsTheDataSheetFixesAndComparesWhatItCanReadBack)
{
    struct Case {
        const char* mcu;
        const char* memory;
        uint8_t value;
        uint8_t sent;       // as it goes out
        uint8_t compared;   // the bits a read-back compares
        const char* fixedLine;
    };
    const Case cases[] = {
        {"ATmega8", "lfuse", 0xE4, 0xE4, 0xFF, ""},
        {"ATmega8", "lock", 0x3C, 0xFC, 0x3F,
         "lock: Das Datenblatt des ATmega8 legt die Bits 7, 6 auf 1 fest: 0x3C wird als 0xFC geschrieben."},
        // "1i1i iiii": bit 5 is fixed; bit 7 is none the read gives.
        {"ATmega161", "lfuse", 0xDA, 0xFA, 0x5F,
         "lfuse: Das Datenblatt des ATmega161 legt Bit 5 auf 1 fest: 0xDA wird als 0xFA geschrieben."},
        {"ATmega161", "lfuse", 0xFA, 0xFA, 0x5F, ""},
        {"ATtiny15", "fuse", 0x50, 0x5C, 0xF3,
         "fuse: Das Datenblatt des ATtiny15 legt die Bits 3, 2 auf 1 fest: 0x50 wird als 0x5C geschrieben."},
        {"AT90S8535", "fuse", 0xFE, 0xFE, 0x01, ""},
        {"AT90S8535", "lock", 0xF9, 0xF9, 0x06, ""},
        {"ATmega103", "fuse", 0xF2, 0xF6, 0x0B,
         "fuse: Das Datenblatt des ATmega103 legt Bit 2 auf 1 fest: 0xF2 wird als 0xF6 geschrieben."},
        // No read of the AT90S8515's lock bits: nothing to compare.
        {"AT90S8515", "lock", 0xFB, 0xFB, 0x00, ""},
        {"ATtiny26", "lock", 0xFE, 0xFE, 0x03, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mcu) + " " + c.memory);
        EXPECT_EQ(IspReadForm::sentValue(c.mcu, c.memory, c.value), c.sent);
        EXPECT_EQ(IspReadForm::verifiedBits(c.mcu, c.memory), c.compared);
        EXPECT_EQ(str(IspReadForm::fixedBitsText(c.mcu, c.memory, c.value)), c.fixedLine);
    }
    bool match = false;
    EXPECT_EQ(str(IspReadForm::verifyText("ATmega8", "lfuse", 0xE4, 0xE4, match)),
              "lfuse: 0xE4 geschrieben, 0xE4 zur\xFC" "ckgelesen: gepr\xFC" "ft.");
    EXPECT_TRUE(match);
    EXPECT_EQ(str(IspReadForm::verifyText("AT90S8535", "fuse", 0xFE, 0xDE, match)),
              "fuse: 0xFE geschrieben, 0xDE zur\xFC" "ckgelesen (verglichene Bits: 0): gepr\xFC" "ft.");
    EXPECT_TRUE(match);
    EXPECT_EQ(str(IspReadForm::verifyText("ATmega8", "hfuse", 0xD9, 0xC9, match)),
              "Fehler: hfuse: 0xD9 geschrieben, aber 0xC9 zur\xFC" "ckgelesen: Pr\xFC" "ffehler.");
    EXPECT_FALSE(match);
}

TEST(IspReadForm, AnAvrdudeReadThatContradictsTheDataSheetIsRefusedWithItsReason)
{
    struct Case {
        const char* mcu;
        const char* memory;
        const char* dudeRead;
        bool agrees;
    };
    const Case cases[] = {
        // avrdude.conf reads the AT90S4434 as the AT90S4433; its data sheet has only $58.
        {"AT90S4434", "fuse", "0101.0000--xxxx.xxxx--xxxx.xxxx--xxoo.oooo", false},
        {"AT90S4434", "lock", "0101.1000--xxxx.xxxx--xxxx.xxxx--xxxx.xoox", false},
        {"AT90S4434", "fuse", "0101.1000--xxxx.xxxx--xxxx.xxxx--xxox.xxxo", true},
        {"AT90S4433", "fuse", "0101.0000--xxxx.xxxx--xxxx.xxxx--xxoo.oooo", true},
        {"AT90S4433", "lock", "0101.1000--xxxx.xxxx--xxxx.xxxx--xxxx.xoox", true},
        // Every bit the data sheet gives, wherever the answer has it (the model's places
        // follow from modelValue); more is no harm.
        {"AT90S8535", "lock", "0101.1000--xxxx.xxxx--xxxx.xxxx--ooxx.xxxx", true},
        {"AT90S2343", "fuse", "0101.1000--xxxx.xxxx--xxxx.xxxx--ooox.xxxo", true},
        {"ATtiny15", "fuse", "0101.0000--xxxx.xxxx--xxxx.xxxx--oooo.xxoo", true},
        // A bit the data sheet gives that avrdude leaves out would show as programmed.
        {"AT90S8535", "fuse", "0101.1000--xxxx.xxxx--xxxx.xxxx--xxxx.xxxo", false},
        {"ATmega161", "fuse", "0101.0000--xxxx.xxxx--xxxx.xxxx--xoxo.oooo", false},
        // The ATmega generation is not checked.
        {"ATmega8", "lfuse", "0101.0000--0000.0000--xxxx.xxxx--oooo.oooo", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mcu) + " " + c.memory + " " + c.dudeRead);
        SString why;
        EXPECT_EQ(IspReadForm::dudeReadAgrees(c.mcu, c.memory, c.dudeRead, why), c.agrees);
        EXPECT_EQ(why.isEmpty(), c.agrees) << str(why);
    }
    SString why;
    IspReadForm::dudeReadAgrees("AT90S4434", "lock", "0101.1000--xxxx.xxxx--xxxx.xxxx--xxxx.xoox", why);
    EXPECT_EQ(str(why), "Die avrdude.conf liest das Byte lock des AT90S4434 mit \"0101.1000--xxxx.xxxx--xxxx.xxxx--"
                        "xxxx.xoox\"; sein Datenblatt liest es mit 58 00 00 00 und gibt die Bits 7, 6 der Antwort. Ein "
                        "so gelesenes Byte w\xE4re erfunden: es wird nicht angezeigt.");
}

TEST(IspReadForm, TheReadInstructionOfAPartsMemoryIsFoundInAvrdudeConf)
{
    const SString conf("# a comment with part \"x\"\n"
                       "part\n    desc = \"AT90S4434\";\n    id = \"4434\";\n"
                       "    memory \"fuse\"\n        size = 1;\n        readback = 0xff 0xff;\n"
                       "        read = \"0101.0000--xxxx.xxxx--xxxx.xxxx--xxoo.oooo\";\n    ;\n"
                       "    memory \"lock\"\n        read = \"0101.1000--xxxx.xxxx--xxxx.xxxx--xxxx.xoox\";\n    ;\n;\n"
                       "part parent \"4434\"\n    desc = \"AT90S4434X\";\n    id = \"4434x\";\n;\n"
                       "programmer\n    id = \"p\";\n    read = \"1111.1111--1111.1111--1111.1111--1111.1111\";\n;\n");
    EXPECT_EQ(str(IspReadForm::dudeReadOf(conf, "AT90S4434", "fuse")), "0101.0000--xxxx.xxxx--xxxx.xxxx--xxoo.oooo");
    EXPECT_EQ(str(IspReadForm::dudeReadOf(conf, "4434", "lock")), "0101.1000--xxxx.xxxx--xxxx.xxxx--xxxx.xoox");
    EXPECT_EQ(str(IspReadForm::dudeReadOf(conf, "at90s4434x", "fuse")), "0101.0000--xxxx.xxxx--xxxx.xxxx--xxoo.oooo");
    EXPECT_EQ(str(IspReadForm::dudeReadOf(conf, "AT90S4434", "efuse")), "");
    EXPECT_EQ(str(IspReadForm::dudeReadOf(conf, "p", "fuse")), "");

    // Debian's avrdude.conf, where it is installed: its AT90S4434 entry reads the fuse byte
    // with the AT90S4433's instruction, its AT90S4433 entry as that data sheet does.
    SString real;
    FILE* file = std::fopen("/etc/avrdude.conf", "rb");
    if (!file)
        GTEST_SKIP() << "no /etc/avrdude.conf";
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        real.append(buffer, int(n));
    std::fclose(file);
    SString why;
    EXPECT_FALSE(IspReadForm::dudeReadAgrees("AT90S4434", "fuse", IspReadForm::dudeReadOf(real, "AT90S4434", "fuse"), why));
    EXPECT_TRUE(IspReadForm::dudeReadAgrees("AT90S4433", "fuse", IspReadForm::dudeReadOf(real, "AT90S4433", "fuse"), why))
        << str(why);
    EXPECT_TRUE(IspReadForm::dudeReadAgrees("AT90S4433", "lock", IspReadForm::dudeReadOf(real, "AT90S4433", "lock"), why))
        << str(why);
}
