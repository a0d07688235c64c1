// The zentrim program started from the command line in batch mode with the board "Wendak",
// burning through the bootloader window into the line-protocol simulator on a pseudo-
// terminal: the window closes by itself, the program ends with exit code 0 and the board
// holds the file; a silent board or another controller ends it with 1 and a line saying why.
#include "DudeWorkerSupport.h"
#include "WendakTestSupport.h"

#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

namespace {

class WendakCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        work.write("prog.hex", intelHex(flash));
    }
    ProgramRun burn(const WendakBoard& board, const std::string& mcu)
    {
        return runZentrim("-burn -b -p=Wendak -c=" + board.path() + " -m=" + mcu + " -f=prog.hex", home.path(),
                          work.path());
    }

    std::vector<uint8_t> flash = std::vector<uint8_t>{0x0C, 0x94, 0x34, 0x00, 0x0C, 0x94, 0x46, 0x00, 0x11, 0x22, 0x33};
    TempFolder home;
    TempFolder work;
};

TEST_F(WendakCommandLine, ABatchBurnClosesTheWindowAndEndsWithZero)
{
    WendakBoard board;
    const ProgramRun run = burn(board, "ATmega644");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(board.sim.flash(), flash);
    EXPECT_TRUE(board.sim.faults().empty());
}

TEST_F(WendakCommandLine, ASilentBoardOrAnotherControllerEndsWithOneAndSaysWhy)
{
    struct Case {
        const char* name;
        bool silent;
        const char* mcu;
        std::string reason;   // as the terminal shows it, in UTF-8
    };
    const Case cases[] = {
        {"silent", true, "ATmega644", "FEHLER: BootLoader hat nicht geantwortet"},
        {"another controller", false, "ATmega8",
         "Der Wendak ist mit einem ATmega644 best\xC3\xBC" "ckt. Der eingestellte Zielprozessor ist jedoch ein ATmega8."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WendakBoard board(WendakLineSim::defaultFields(), WendakBoard::Front::None, c.silent);
        const ProgramRun run = burn(board, c.mcu);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
        EXPECT_TRUE(board.sim.flash().empty());
    }
}

} // namespace
