// A board added only to the board list (processor.ini) of a test build: the program built
// with that list names it in --help and takes it with -p, burning through avrdude into the
// STK500v2 simulator, while the shipped program refuses the key; and the start page, made
// from the same list, has the board's card with its own port field.
#include "PageTestFixture.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"

#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kHex = ":100000000C9434000C9446000C9446000C9446006A\n:00000001FF\n";

// The shipped board list with the test's board at its end, as the test build has it.
std::string testBoardList()
{
    return TempFolder::read(ZENTRIM_SOURCE_DIR "/resources/processor.ini") +
           TempFolder::read(ZENTRIM_FIXTURES_DIR "/app/testboard.ini");
}

class TestBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test build (src/app): the program with a pack of the shipped resources and
        // the longer list.
        program = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim_testboard";
        if (!zentrimBuilt() || !fs::exists(program))
            GTEST_SKIP() << "the zentrim programs are not built: " << program;
        work.write("prog.hex", kHex);
    }
    ProgramRun run(const std::string& which, const std::vector<std::string>& args)
    {
        return runProgramArgs(which, args, home.path(), work.path(), 240,
                              {"TMPDIR=" + tmp.path(), "LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"});
    }

    TempFolder home;
    TempFolder work;
    TempFolder tmp;
    std::string program;
};

TEST_F(TestBuild, HelpNamesTheBoardOfItsList)
{
    const ProgramRun help = run(program, {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.output;
    const size_t boards = help.output.find("  -p, -board <board>");
    ASSERT_NE(boards, std::string::npos) << help.output;
    const size_t next = help.output.find("  -ps, -progSonst", boards);
    const std::string line = help.output.substr(boards, next - boards);
    EXPECT_NE(line.find("sonst, Testboard43 or Testboard42"), std::string::npos) << line;
    EXPECT_NE(line.find("Testboard42\n"), std::string::npos) << line;
    // The shipped program's list ends as shipped.
    const ProgramRun shipped = run(zentrimProgram(), {"--help"});
    EXPECT_EQ(shipped.exitCode, 0) << shipped.output;
    EXPECT_NE(shipped.output.find("serialupdi or\n                             sonst\n"), std::string::npos) << shipped.output;
    EXPECT_EQ(shipped.output.find("Testboard42"), std::string::npos) << shipped.output;
}

TEST_F(TestBuild, MinusPTakesTheBoardOfItsListAndBurnsThroughIt)
{
    const std::vector<std::string> args = {"-burn", "-b", "-k", "-p=Testboard42", "-m=ATmega8", "-f=prog.hex"};
    // The shipped program does not know the key.
    std::vector<std::string> withPort = args;
    withPort.push_back("-c=/dev/zentrim-no-such-port");
    const ProgramRun shipped = run(zentrimProgram(), withPort);
    EXPECT_EQ(shipped.exitCode, 1) << shipped.output;
    EXPECT_NE(shipped.errors.find("Wrong argument"), std::string::npos) << shipped.errors;
    EXPECT_NE(shipped.errors.find("Testboard42"), std::string::npos) << shipped.errors;

    if (std::system("command -v avrdude >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs avrdude";
    Stk500v2Sim sim(Stk500v2Sim::targetOf("ATmega8"));
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) {
        return sim.receive(d, n);
    }));
    withPort = args;
    withPort.push_back("-c=" + device.path());
    const ProgramRun burn = run(program, withPort);
    device.stop();
    ASSERT_FALSE(burn.timedOut) << burn.output;
    EXPECT_EQ(burn.exitCode, 0) << burn.output;
    EXPECT_EQ(sim.flash().at(0), 0x0C) << burn.output;
}

// A board whose entry says it takes one port only refuses a burn on several ports, as the
// shipped boards of that kind do, with no line of code of its own.
TEST_F(TestBuild, ABoardOfOnePortOnlyRefusesSeveralPorts)
{
    const ProgramRun refused = run(program, {"-burn", "-b", "-p=Testboard43", "-m=ATmega8", "-f=prog.hex",
                                             "-c=/dev/zentrim-no-port-1", "-c=/dev/zentrim-no-port-2", "-o=result.ini"});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.errors.find("The board Testboard43 burns through its bootloader and takes one port only"),
              std::string::npos)
        << refused.errors;
    EXPECT_NE(TempFolder::read(work.file("result.ini")).find("exitCode=1"), std::string::npos);
}

// The page with the test's list: resources/ beside the program is searched first.
class TestBuildPage : public pagetest::PageTest {
protected:
    void SetUp() override
    {
        programFolder.write("resources/processor.ini", testBoardList());
        PageTest::SetUp();
    }
};

TEST_F(TestBuildPage, HasTheCardOfTheBoardOfItsList)
{
    set("board", "Testboard42");
    set("port_Testboard42", "/dev/ttyACM3");
    open();
    const std::string cards = innerHtml("boards");
    EXPECT_NE(cards.find(">Testboard42 of the test</span>"), std::string::npos) << cards;
    // Without a picture of its own the card shows the general one.
    EXPECT_NE(cards.find("<img src=\"nopic.jpg\""), std::string::npos) << cards;
    EXPECT_TRUE(checked("board_Testboard42"));
    EXPECT_FALSE(checked("board_stk500v2"));
    EXPECT_EQ(value("port_Testboard42"), "/dev/ttyACM3");
    // A board's port setting of its own, from its entry.
    EXPECT_TRUE(view.getElement("portTestboard43").isValid());
    EXPECT_FALSE(view.getElement("port_Testboard43").isValid());
    // The shipped boards keep their cards and fields.
    EXPECT_TRUE(view.getElement("board_sonst").isValid());
    EXPECT_TRUE(view.getElement("portSonst").isValid());
    EXPECT_TRUE(view.getElement("progSonst").isValid());
}

} // namespace
