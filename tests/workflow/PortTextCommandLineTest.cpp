// The port text of the command line on every way, with the zentrim program in batch mode:
// a link to the board's line (absolute, or a path from the folder the program was started
// in) burns the board behind it; a text that names no serial line there (a bare device
// name, "pts/N", "~/...") is refused with its name and exit code 1, and no other port is
// opened in its place: COM1, which the machine settings map to a second simulated line
// here, gets nothing, and neither does the board.
#include "DudeWorkerSupport.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "Tobrix2Sim.h"
#include "TobrixMk3Sim.h"
#include "WendakTestSupport.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A board on a pseudo-terminal: the way's programmer and its controller.
struct Board {
    virtual ~Board() = default;
    virtual std::string path() const = 0;
    virtual std::vector<uint8_t> flash() const = 0;
    virtual size_t bytesReceived() const = 0;
};

// A simulator answering on a pty of its own.
template <typename Sim>
struct SimBoard : Board {
    template <typename... Args>
    explicit SimBoard(Args&&... args) : sim(std::forward<Args>(args)...)
    {
        EXPECT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim.receive(d, n, line.baud);
        }));
    }
    ~SimBoard() override { device.stop(); }
    std::string path() const override { return device.path(); }
    size_t bytesReceived() const override { return device.received().size(); }
    Sim sim;
    PtyDevice device;
};

template <typename Sim>
struct PlainBoard : SimBoard<Sim> {
    std::vector<uint8_t> flash() const override { return this->sim.flash(); }
};

struct Mk2Board : SimBoard<Tobrix2Sim> {
    Mk2Board() : SimBoard<Tobrix2Sim>("a") {}
    std::vector<uint8_t> flash() const override { return sim.avr911.flash(); }
};

struct BootloaderBoard : Board {
    std::string path() const override { return board.path(); }
    size_t bytesReceived() const override { return board.bytesReceived(); }
    std::vector<uint8_t> flash() const override { return board.sim.flash(); }
    WendakBoard board;
};

struct Way {
    const char* board;   // -p
    const char* mcu;
    std::function<std::unique_ptr<Board>()> make;
    bool avrdude;
    // The start of the line that refuses the port text, as the terminal shows it.
    std::string refusal(const std::string& port) const
    {
        if (avrdude)
            return "Fehler: Den Port '" + port + "' gibt es nicht";
        return "Der Port " + port + " konnte nicht ge\xC3\xB6" "ffnet werden.";
    }
};

const std::vector<uint8_t> kProgram = {0x0C, 0x94, 0x34, 0x00, 0x0C, 0x94, 0x46, 0x00, 0x11, 0x22, 0x33, 0x44};

std::vector<Way> ways()
{
    return {
        {"Wendak", "ATmega644", [] { return std::unique_ptr<Board>(new BootloaderBoard); }, false},
        {"TobrixMk3", "ATmega8", [] { return std::unique_ptr<Board>(new PlainBoard<TobrixMk3Sim>); }, false},
        {"TobrixLight", "ATmega8", [] { return std::unique_ptr<Board>(new PlainBoard<Stk500v2Sim>); }, false},
        {"Tobrix2", "ATmega8", [] { return std::unique_ptr<Board>(new Mk2Board); }, false},
        {"stk500v2", "ATmega8", [] { return std::unique_ptr<Board>(new PlainBoard<Stk500v2Sim>); }, true},
    };
}

class PortTextCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        haveAvrdude = std::system("command -v avrdude >/dev/null") == 0;
        ASSERT_TRUE(com1.start());   // answers nothing, keeps what it gets
        machine.write("Qox/zentrim.cfg", "[PortMap]\r\nCOM1=" + com1.path() + "\r\n");
        work.write("prog.hex", intelHex(kProgram));
        std::filesystem::create_directories(work.file("links"));
    }

    ProgramRun burn(const Way& way, const std::string& port)
    {
        return runZentrimArgs({"-burn", "-b", "-k", std::string("-p=") + way.board, "-c=" + port,
                               std::string("-m=") + way.mcu, "-f=prog.hex"},
                              home.path(), work.path(), 240, {"XDG_CONFIG_DIRS=" + machine.path()});
    }

    bool haveAvrdude = false;
    TempFolder home;
    TempFolder work;
    TempFolder machine;   // the machine settings with the port map
    PtyDevice com1;
};

TEST_F(PortTextCommandLine, ALinkToTheBoardsLineBurnsThatBoard)
{
    for (const Way& way : ways()) {
        if (way.avrdude && !haveAvrdude)
            continue;
        for (const bool relative : {false, true}) {
            SCOPED_TRACE(std::string(way.board) + (relative ? ", link from the start folder" : ", absolute link"));
            std::unique_ptr<Board> board = way.make();
            const std::string link = work.file("links/board");
            std::filesystem::remove(link);
            std::filesystem::create_symlink(board->path(), link);

            const ProgramRun run = burn(way, relative ? "links/board" : link);

            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_TRUE(hasOkLine(run.output)) << run.output;
            const std::vector<uint8_t> flash = board->flash();
            ASSERT_GE(flash.size(), kProgram.size()) << run.output;
            EXPECT_EQ(std::vector<uint8_t>(flash.begin(), flash.begin() + long(kProgram.size())), kProgram);
            EXPECT_TRUE(com1.received().empty());
        }
    }
}

TEST_F(PortTextCommandLine, ATextThatNamesNoLineIsRefusedAndNoOtherPortIsOpened)
{
    for (const Way& way : ways()) {
        if (way.avrdude && !haveAvrdude)
            continue;
        std::unique_ptr<Board> board = way.make();
        // The board's own line by its name in /dev, without the folder: not looked for there.
        const std::string bare = board->path().substr(std::string("/dev/").size());
        for (const std::string& port : {std::string("ttyBOGUS"), bare, std::string("~/board")}) {
            SCOPED_TRACE(std::string(way.board) + ", -c=" + port);

            const ProgramRun run = burn(way, port);

            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_FALSE(hasOkLine(run.output)) << run.output;
            EXPECT_NE(run.output.find(way.refusal(port)), std::string::npos) << run.output;
            EXPECT_EQ(board->bytesReceived(), 0u);
            EXPECT_TRUE(board->flash().empty() || board->flash()[0] == 0xFF);
            EXPECT_TRUE(com1.received().empty()) << "COM1 was opened in place of " << port;
        }
    }
}

} // namespace
