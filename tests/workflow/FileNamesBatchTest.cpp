// A file is named by the user's bytes: batch burns of files named in Cyrillic and Japanese,
// of a relative path started in a folder with a Cyrillic name, and of a file given alone
// among the options, through the real avrdude into the STK500v2 simulator and through the
// MK3 into its own simulator: each ends with 0 and the chip holds the file's bytes. Names
// whose bytes are not UTF-8 (Latin-1, as old archives unpack) burn the same way on every
// way: the light programmer, AVR911, the MK3, avrdude, the MK2 in each mode and the Wendak
// bootloader.
#include "DudeWorkerSupport.h"
#include "FaultWays.h"

#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "TobrixMk3Sim.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class FileNamesBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        if (std::system("command -v avrdude >/dev/null") != 0)
            GTEST_SKIP() << "avrdude is not installed";
        ASSERT_TRUE(stkLine.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return stk.receive(d, n);
        }));
        ASSERT_TRUE(mk3Line.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return mk3.receive(d, n, line.baud);
        }));
        mk3.setEraseOnFlashWrite(true);
    }

    TempFolder home;
    TempFolder work;
    Stk500v2Sim stk;
    PtyDevice stkLine;
    TobrixMk3Sim mk3;
    PtyDevice mk3Line;
};

TEST_F(FileNamesBatch, FilesNamedInAnyScriptBurnByteExactOnEveryKindOfWay)
{
    struct Way {
        const char* board;
        std::string port;
        std::function<std::vector<uint8_t>()> flash;
    };
    const Way ways[] = {
        {"stk500v2", stkLine.path(), [this] { return stk.flash(); }},
        {"TobrixMk3", mk3Line.path(), [this] { return mk3.flash(); }},
    };
    struct Case {
        const char* name;
        std::string folder;   // started here, below the work folder
        std::string file;     // written there
        bool alone;           // given without -f
    };
    const Case cases[] = {
        {"Cyrillic name", "", "\xD0\x96\xD1\x83\xD0\xBA.hex", false},
        {"Japanese name", "", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.hex", false},
        {"relative path in a Cyrillic folder", "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82", "prog.hex", false},
        {"a lone file among the options", "", "blink.hex", true},
    };
    uint8_t mark = 0x10;
    for (const Way& way : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.board) + ": " + c.name);
            const std::string folder = c.folder.empty() ? work.path() : work.path() + "/" + c.folder;
            fs::create_directories(folder);
            // Bytes of each run's own, so that an earlier run's bytes never pass for them.
            const std::vector<uint8_t> bytes = {0x0C, 0x94, 0x34, 0x00, ++mark, 0x22, 0x33, 0x44};
            work.write((c.folder.empty() ? "" : c.folder + "/") + c.file, intelHex(bytes));
            std::vector<std::string> args = {"-burn", "-b", "-k", std::string("-p=") + way.board, "-c=" + way.port,
                                             "-m=ATmega8"};
            args.push_back(c.alone ? c.file : "-f=" + c.file);
            ProgramRun run = runZentrimArgs(args, home.path(), folder, 120);
            EXPECT_EQ(run.exitCode, 0) << run.output;
            const std::vector<uint8_t> chip = way.flash();
            ASSERT_GE(chip.size(), bytes.size());
            EXPECT_EQ(std::vector<uint8_t>(chip.begin(), chip.begin() + long(bytes.size())), bytes) << run.output;
        }
    }
}

TEST(FileNamesEveryWay, NamesThatAreNotUtf8BurnOnEveryWay)
{
    using namespace faultcases;
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    struct Case {
        const char* name;
        std::string folder;   // started here, below the work folder
        std::string flash;    // written there
        std::string eeprom;   // "" for none
        bool alone;           // the flash file given without -f
    };
    const Case cases[] = {
        {"Latin-1 names in a Latin-1 folder", "d\xE9p\xF4t", "caf\xE9.hex", "\xE9t\xE9.eep", false},
        {"a Latin-1 name alone among the options", "", "na\xEFve.hex", "", true},
    };
    uint8_t mark = 0x40;
    for (int id = 0; id < WayCount; ++id) {
        std::unique_ptr<Way> way = makeWay(id);
        if (id == Avrdude && !avrdudeInstalled()) {
            std::printf("(%s left out: avrdude is not installed)\n", way->name());
            continue;
        }
        PtyDevice device;
        ASSERT_TRUE(device.start(way->build(Fault::Late)));
        std::function<std::vector<uint8_t>()> flash;
        std::function<std::vector<uint8_t>()> eeprom;
        auto memoriesOf = [&](auto& sim) {
            flash = [&sim] { return sim.flash(); };
            eeprom = [&sim] { return sim.eeprom(); };
        };
        switch (id) {
        case LightStk500:
        case Avrdude: memoriesOf(*static_cast<SimWay<Stk500v2Sim>&>(*way).sim); break;
        case Avr911: memoriesOf(*static_cast<SimWay<Avr910Sim>&>(*way).sim); break;
        case CommandMode: memoriesOf(*static_cast<SimWay<TobrixMk3Sim>&>(*way).sim); break;
        case Mk2Avr911: memoriesOf(static_cast<Tobrix2Way&>(*way).sim->avr911); break;
        case Mk2CommandMode: memoriesOf(static_cast<Tobrix2Way&>(*way).sim->kaMode); break;
        case Mk2Stk500: memoriesOf(static_cast<Tobrix2Way&>(*way).sim->stk500); break;
        default: memoriesOf(*static_cast<WendakWay&>(*way).sim); break;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way->name()) + ": " + c.name);
            TempFolder home;
            TempFolder work;
            const std::string folder = c.folder.empty() ? work.path() : work.path() + "/" + c.folder;
            fs::create_directories(folder);
            const std::string below = c.folder.empty() ? "" : c.folder + "/";
            // Bytes of each run's own, so that an earlier run's bytes never pass for them.
            const std::vector<uint8_t> program = {0x0C, 0x94, 0x34, 0x00, ++mark, 0x22, 0x33, 0x44};
            const std::vector<uint8_t> data = {0x11, ++mark, 0x33};
            work.write(below + c.flash, intelHex(program));
            std::vector<std::string> args = {"-burn", "-b", "-k", std::string("-p=") + way->programmerType(),
                                             "-c=" + device.path(), std::string("-m=") + way->mcu()};
            args.push_back(c.alone ? c.flash : "-f=" + c.flash);
            if (!c.eeprom.empty()) {
                work.write(below + c.eeprom, intelHex(data));
                args.push_back("-e=" + c.eeprom);
            }
            ProgramRun run = runZentrimArgs(args, home.path(), folder, 120);
            EXPECT_EQ(run.exitCode, 0) << run.output;
            const std::vector<uint8_t> chip = flash();
            ASSERT_GE(chip.size(), program.size());
            EXPECT_EQ(std::vector<uint8_t>(chip.begin(), chip.begin() + long(program.size())), program) << run.output;
            if (!c.eeprom.empty()) {
                const std::vector<uint8_t> stored = eeprom();
                ASSERT_GE(stored.size(), data.size());
                EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + long(data.size())), data)
                    << run.output;
            }
        }
        way->finish();
    }
}

} // namespace
