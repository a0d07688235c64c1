// The zentrim program, started without a display, burning UPDI controllers through the real
// avrdude (-c serialupdi) into the SerialUPDI simulator: flash, EEPROM, configuration bytes
// by name and the lock, compared byte for byte; a locked part; a wrong part; a line pulled
// mid-flash (the adapter gone, the target silent); a programmer that cannot reach the part.
#include "ProcessState.h"
#include "PtyDevice.h"
#include "SerialUpdiSim.h"
#include "TempFolder.h"

#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// An Intel HEX text of the bytes at address 0, 16 bytes a record.
std::string intelHex(const std::vector<uint8_t>& data)
{
    std::string text;
    char line[80];
    for (size_t at = 0; at < data.size(); at += 16) {
        const size_t n = std::min<size_t>(16, data.size() - at);
        unsigned sum = unsigned(n) + unsigned(at >> 8) + unsigned(at & 0xFF);
        std::snprintf(line, sizeof line, ":%02X%04X00", unsigned(n), unsigned(at));
        text += line;
        for (size_t k = 0; k < n; ++k) {
            std::snprintf(line, sizeof line, "%02X", data[at + k]);
            text += line;
            sum += data[at + k];
        }
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    return text + ":00000001FF\n";
}

// avrdude processes still at work on the port: their program is avrdude and one of their
// arguments is the port itself. A substring match would also count another test's avrdude on
// a longer pty name (/dev/pts/5 in /dev/pts/57), which a loaded machine with many ptys has.
int avrdudesOn(const std::string& port)
{
    int found = 0;
    for (const std::vector<std::string>& argv : everyProcessArguments())
        found += argv[0].substr(argv[0].rfind('/') + 1) == "avrdude" && std::find(argv.begin() + 1, argv.end(), port) != argv.end();
    return found;
}

class UpdiEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct stat st;
        if (stat(zentrimProgram().c_str(), &st) != 0)
            GTEST_SKIP() << "the zentrim program is not built";
        if (system("command -v avrdude >/dev/null") != 0)
            GTEST_SKIP() << "needs avrdude";
    }
    bool start(const SerialUpdiSim::Target& target)
    {
        sim = std::make_unique<SerialUpdiSim>(target);
        return device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim->receive(d, n); });
    }
    ProgramRun burn(const std::string& mcu, std::vector<std::string> more, const std::string& board = "-p=sonst")
    {
        std::vector<std::string> args = {"-burn", "-b", "-k", board, "-c=" + device.path(), "-m=" + mcu,
                                         "-o=result.ini"};
        if (board == "-p=sonst")
            args.push_back("-ps=serialupdi");
        args.insert(args.end(), more.begin(), more.end());
        return runZentrimArgs(args, home.path(), work.path(), 60, {"LC_ALL=C.UTF-8"});
    }
    std::string result() const
    {
        std::ifstream file(work.path() + "/result.ini", std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    TempFolder home;
    TempFolder work;
    std::unique_ptr<SerialUpdiSim> sim;
    PtyDevice device;
};

struct Part {
    const char* mcu;
    SerialUpdiSim::Target (*target)();
    size_t programSize;
    const char* board;   // the SerialUPDI card, or "Other programmer" with avrdude's id
};

class UpdiBurn : public UpdiEndToEnd, public ::testing::WithParamInterface<Part> {};

TEST_P(UpdiBurn, FlashEepromNamedBytesAndLockArriveByteForByte)
{
    ASSERT_TRUE(start(GetParam().target()));
    std::vector<uint8_t> program(GetParam().programSize);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 13 + 1);
    const std::vector<uint8_t> data = {0x10, 0x20, 0x30, 0x40, 0x00, 0xFF, 0x55};
    work.write("prog.hex", intelHex(program));
    work.write("data.eep", intelHex(data));

    const ProgramRun run = burn(GetParam().mcu, {"-f=prog.hex", "-e=data.eep", "-F=bodcfg:54", "-F=syscfg0:F7",
                                                 "-F:OSCCFG:01", "-l=C5"},
                                GetParam().board);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(hasOkLine(run.output)) << run.output;
    const std::vector<uint8_t> flash = sim->flash();
    EXPECT_TRUE(std::equal(program.begin(), program.end(), flash.begin()));
    EXPECT_EQ(flash[program.size()], 0xFF);
    const std::vector<uint8_t> eeprom = sim->eeprom();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), eeprom.begin()));
    const std::vector<uint8_t> fuses = sim->fuses();
    EXPECT_EQ(fuses[1], 0x54);
    EXPECT_EQ(fuses[5], 0xF7);
    // OSCCFG 0x01 with its reserved bits 6:2 kept at 1
    EXPECT_EQ(fuses[2], 0x7D);
    EXPECT_EQ(sim->lock(), SerialUpdiSim::Unlocked);
    EXPECT_EQ(sim->protocolErrors(), 0);
    // The lock goes last: a part locked first would refuse the bytes after it.
    EXPECT_LT(run.output.find("Fuse osccfg"), run.output.find("Fuse lock")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Parts, UpdiBurn,
                         ::testing::Values(Part{"ATtiny1614", &SerialUpdiSim::Target::attiny1614, 1500, "-p=serialupdi"},
                                           Part{"ATmega4809", &SerialUpdiSim::Target::atmega4809, 5000, "-p=sonst"}),
                         [](const auto& info) { return std::string(info.param.mcu); });

// The bytes of a file the test made.
std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// An ATtiny1614 program built by avr-gcc with flash, EEPROM, configuration and lock data, the
// .fuse section laid out as the part's FUSES structure (WDTCFG, BODCFG, OSCCFG, a reserved
// byte, TCD0CFG, SYSCFG0, SYSCFG1, APPEND, BOOTEND), burnt from the ELF file alone: every
// section arrives byte for byte; a byte the command line names replaces the file's.
TEST_F(UpdiEndToEnd, AnElfFileBringsItsEepromConfigurationBytesAndLock)
{
    if (system("command -v avr-gcc >/dev/null && command -v avr-objcopy >/dev/null") != 0)
        GTEST_SKIP() << "needs avr-gcc and avr-objcopy (gcc-avr, binutils-avr)";
    // The architecture of the tinyAVR 1-series: the avr-libc of Debian 12 has no header of
    // the ATtiny1614 itself, so the structure is spelt out as its header lays it out.
    work.write("tiny.c", R"(struct fuses {
    unsigned char WDTCFG, BODCFG, OSCCFG, reserved, TCD0CFG, SYSCFG0, SYSCFG1, APPEND, BOOTEND;
};
__attribute__((section(".fuse"), used)) const struct fuses fuses = {
    0x0B, 0x54, 0x01, 0xFF, 0x03, 0xF7, 0x05, 0x10, 0x08};
__attribute__((section(".lock"), used)) const unsigned char lockbits = 0xC5;
__attribute__((section(".eeprom"), used)) unsigned char table[6] = {9, 8, 7, 6, 5, 0};
volatile unsigned char counter = 7;
int main(void)
{
    for (;;)
        ++counter;
}
)");
    // The same program with EEPROM data alone.
    work.write("plain.c", R"(__attribute__((section(".eeprom"), used)) unsigned char table[6] = {9, 8, 7, 6, 5, 0};
volatile unsigned char counter = 7;
int main(void)
{
    for (;;)
        ++counter;
}
)");
    for (const char* name : {"tiny", "plain"}) {
        const std::string base = "'" + work.path() + "/" + name;
        ASSERT_EQ(system(("avr-gcc -mmcu=avrxmega3 -Os -o " + base + ".elf' " + base + ".c'").c_str()), 0);
        ASSERT_EQ(system(("avr-objcopy -O binary -j .text -j .data " + base + ".elf' " + base + ".flash'").c_str()), 0);
    }
    const std::vector<uint8_t> program = fileBytes(work.path() + "/tiny.flash");
    ASSERT_GT(program.size(), 16u);
    ASSERT_EQ(fileBytes(work.path() + "/plain.flash"), program);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<uint8_t> fuses;
        const char* says;
    };
    const std::vector<uint8_t> factory = SerialUpdiSim::Target::attiny1614().fuses;
    const Case cases[] = {
        // the reserved bits of OSCCFG (6:2) and SYSCFG1 (7:3) stay at 1 whatever the file says
        {"the file's bytes", {"-f=tiny.elf", "-l=C5"}, {0x0B, 0x54, 0x7D, 0xFF, 0x03, 0xF7, 0xFD, 0x10, 0x08},
         "Fuse syscfg1"},
        {"one byte named on the command line", {"-f=tiny.elf", "-F=syscfg1:06"},
         {0x0B, 0x54, 0x7D, 0xFF, 0x03, 0xF7, 0xFE, 0x10, 0x08},
         "The ELF file's syscfg1 (0x05) is left out: 0xFE is burnt in its place."},
        {"EEPROM data alone", {"-f=plain.elf"}, factory, "EEPROM ... "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start(SerialUpdiSim::Target::attiny1614()));
        const std::vector<std::string>& args = c.args;
        const ProgramRun run = burn("ATtiny1614", args, "-p=serialupdi");
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        const std::vector<uint8_t> flash = sim->flash();
        EXPECT_TRUE(std::equal(program.begin(), program.end(), flash.begin())) << run.output;
        EXPECT_EQ(flash[program.size()], 0xFF);
        const std::vector<uint8_t> eeprom = sim->eeprom();
        const std::vector<uint8_t> table = {9, 8, 7, 6, 5, 0, 0xFF};
        EXPECT_TRUE(std::equal(table.begin(), table.end(), eeprom.begin())) << run.output;
        // The reserved byte at offset 3 is not written; the others are the file's.
        EXPECT_EQ(sim->fuses(), c.fuses) << run.output;
        EXPECT_EQ(sim->lock(), SerialUpdiSim::Unlocked);
        EXPECT_EQ(sim->protocolErrors(), 0);
        if (c.fuses != factory) {
            EXPECT_LT(run.output.find("Fuse bootend"), run.output.find("Fuse lock")) << run.output;
        }
        device.stop();
    }
}

// What is refused or fails, each with the line that says why (two lock values each with the
// place it comes from), and what reached the chip.
TEST_F(UpdiEndToEnd, RefusalsAndFailures)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string board;
        uint8_t lock;
        bool wrongSignature;
        std::string says;
        bool lineUsed;   // the programmer's line was opened at all
    };
    const Case cases[] = {
        {"STK500 v2 with an ATtiny1614", {"-f=prog.hex"}, "-p=stk500v2", 0xC5, false,
         "Error: the ATtiny1614 is programmed over UPDI; the STK500 v2 speaks ISP; use a UPDI programmer such as "
         "SerialUPDI.",
         false},
        {"the maker's MK2 with an ATtiny1614", {"-f=prog.hex"}, "-p=Tobrix2", 0xC5, false,
         "Error: the ATtiny1614 is programmed over UPDI; the Tobrix MK2 speaks ISP; use a UPDI programmer such as "
         "SerialUPDI.",
         false},
        {"the Wendak board with an ATtiny1614", {"-f=prog.hex"}, "-p=Wendak", 0xC5, false,
         "Error: the ATtiny1614 is programmed over UPDI; the Wendak-Board (Bootloader) speaks its bootloader's "
         "protocol; use a UPDI programmer such as SerialUPDI.",
         false},
        {"a byte the part lacks", {"-f=prog.hex", "-F=hfuse:54"}, "-p=sonst", 0xC5, false,
         "Error: the controller ATtiny1614 has no fuse byte hfuse that can be written this way. Nothing was burnt.",
         false},
        {"a locked part", {"-f=prog.hex"}, "-p=sonst", 0x3A, false,
         "Error: the ATtiny1614 is locked (lock byte); only a chip erase unlocks it, and it erases flash and EEPROM.",
         true},
        {"another part on the line", {"-f=prog.hex"}, "-p=sonst", 0xC5, true,
         "Error: found an ATmega328P (signature 0x1E950F).", true},
        {"-F=lock and -l disagreeing", {"-f=prog.hex", "-F=lock:3A", "-l=C5"}, "-p=sonst", 0xC5, false,
         "give the lock value once:\n-F=lock:3A (command line)\n-l=C5 (command line)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start(SerialUpdiSim::Target::attiny1614()));
        sim->setLock(c.lock);
        if (c.wrongSignature)
            sim->setSignature(0x1E, 0x95, 0x0F);
        work.write("prog.hex", intelHex(std::vector<uint8_t>(64, 0x00)));
        const ProgramRun run = burn("ATtiny1614", c.args, c.board);
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_NE(result().find("exitCode=1"), std::string::npos) << result();
        EXPECT_EQ(sim->bytesReceived() > 0, c.lineUsed);
        EXPECT_EQ(sim->flash()[0], 0xFF);
        EXPECT_EQ(sim->lock(), c.lock);
        device.stop();
    }
}

// The saved settings of a session with an ATmega8 hold its lock value 0x3F, ticked, and no
// question before the fuse bytes: a burn of an ATtiny1614 that writes a configuration byte but
// asks for no lock leaves it unlocked (0x3F would lock it). A lock the command line gives
// (-l or -F=lock, confirmed with -confirm=lock) is burnt as given: 0x3F or 0x00 locks the
// part; avrdude's read-back of the part locked with 0x3F then fails.
TEST_F(UpdiEndToEnd, ALockValueOfAnotherControllerIsNotBurnt)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        uint8_t lock;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"the saved lock value of an ATmega8", {"-e=data.eep", "-F=bodcfg:54"}, SerialUpdiSim::Unlocked, 0,
         "Fuse bodcfg"},
        {"-l=C5 given for it", {"-e=data.eep", "-l=C5"}, SerialUpdiSim::Unlocked, 0, "Fuse lock"},
        {"-l=3F given for it", {"-e=data.eep", "-l=3F", "-confirm=lock"}, 0x3F, 1, "verification mismatch"},
        {"-F=lock:00 given for it", {"-e=data.eep", "-F=lock:00", "-confirm=lock"}, 0x00, 0, "Fuse lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        home.write("config/Qox/zentrim.cfg",
                   "[Data]\r\nmcu=ATmega8\r\nchkFuse=TRUE\r\nchkLock=TRUE\r\nlock=3F\r\nchkFuseDontAsk=TRUE\r\n");
        ASSERT_TRUE(start(SerialUpdiSim::Target::attiny1614()));
        const std::vector<uint8_t> data = {0x11, 0x22, 0x33};
        work.write("data.eep", intelHex(data));
        const ProgramRun run = burn("ATtiny1614", c.args, "-p=serialupdi");
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(sim->lock(), c.lock);
        EXPECT_EQ(sim->eeprom()[2], 0x33);
        device.stop();
    }
}

// A line pulled mid-flash: the USB-serial adapter gone (its line hangs up), or the target
// fallen silent behind it. avrdude would go on for ever; the run ends with exit code 1,
// says the line was lost, and leaves no avrdude behind. (The run's limit only catches a
// hang: under the sanitizers on a loaded machine an ending run has taken over 30 s.)
TEST_F(UpdiEndToEnd, APulledLineEndsTheRun)
{
    for (const bool adapterGone : {true, false}) {
        SCOPED_TRACE(adapterGone ? "adapter gone" : "target silent");
        ASSERT_TRUE(start(SerialUpdiSim::Target::attiny1614()));
        device.injectLineFault(adapterGone ? PtyDevice::LineFault::HangUp : PtyDevice::LineFault::None, 8000);
        if (!adapterGone)
            sim->silenceTargetAfter(8000);
        work.write("prog.hex", intelHex(std::vector<uint8_t>(16384, 0x3C)));
        const std::string port = device.path();
        std::vector<std::string> args = {"-burn", "-b", "-k", "-p=sonst", "-ps=serialupdi", "-c=" + port,
                                         "-m=ATtiny1614", "-f=prog.hex", "-o=result.ini"};
        const ProgramRun run = runZentrimArgs(args, home.path(), work.path(), 90, {"LC_ALL=C.UTF-8"});
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("Error: the line to the programmer or the target on " + port + " was lost; avrdude "
                                  "was ended."),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(avrdudesOn(port), 0);
        const std::vector<uint8_t> flash = sim->flash();
        EXPECT_EQ(flash[0], 0x3C);
        EXPECT_EQ(flash[16383], 0xFF);
        device.stop();
    }
}

} // namespace
