// The port text of the command line on every way, with the zentrim program in batch mode:
// a link to the board's line (absolute, or a path from the folder the program was started
// in) burns the board behind it; a text that names no serial line there (a bare device
// name, "pts/N", "~/...") is refused with its name and exit code 1, in the same words on
// every way, and no other port is opened in its place: COM1, which the machine settings map
// to a second simulated line here, gets nothing, and neither does the board. And a port the
// user may not open, as on a machine where the user is not in the serial group: the board's
// pseudo-terminal belongs to root with mode 600 and the program runs as the user nobody;
// every way says so and who owns the device, the avrdude way before avrdude runs.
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
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A board on a pseudo-terminal: the way's programmer and its controller.
struct PortBoard {
    virtual ~PortBoard() = default;
    virtual std::string path() const = 0;
    virtual std::vector<uint8_t> flash() const = 0;
    virtual size_t bytesReceived() const = 0;
};

// A simulator answering on a pty of its own.
template <typename Sim>
struct SimBoard : PortBoard {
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

struct PortMk2Board : SimBoard<Tobrix2Sim> {
    PortMk2Board() : SimBoard<Tobrix2Sim>("a") {}
    std::vector<uint8_t> flash() const override { return sim.avr911.flash(); }
};

struct BootloaderBoard : PortBoard {
    std::string path() const override { return board.path(); }
    size_t bytesReceived() const override { return board.bytesReceived(); }
    std::vector<uint8_t> flash() const override { return board.sim.flash(); }
    WendakBoard board;
};

struct PortWay {
    const char* board;   // -p
    const char* mcu;
    std::function<std::unique_ptr<PortBoard>()> make;
    bool avrdude;
};

// The line that refuses a port text naming nothing there, the same on every way, as the
// terminal shows it: the text, where it was looked for and why.
std::string refusal(const std::string& port, const std::string& folder)
{
    return "Der Port " + port + " (" + folder + "/" + port + ") kann nicht ge\xC3\xB6" "ffnet werden: es gibt ihn nicht.";
}

const std::vector<uint8_t> kProgram = {0x0C, 0x94, 0x34, 0x00, 0x0C, 0x94, 0x46, 0x00, 0x11, 0x22, 0x33, 0x44};

std::vector<PortWay> ways()
{
    return {
        {"Wendak", "ATmega644", [] { return std::unique_ptr<PortBoard>(new BootloaderBoard); }, false},
        {"TobrixMk3", "ATmega8", [] { return std::unique_ptr<PortBoard>(new PlainBoard<TobrixMk3Sim>); }, false},
        {"TobrixLight", "ATmega8", [] { return std::unique_ptr<PortBoard>(new PlainBoard<Stk500v2Sim>); }, false},
        {"Tobrix2", "ATmega8", [] { return std::unique_ptr<PortBoard>(new PortMk2Board); }, false},
        {"stk500v2", "ATmega8", [] { return std::unique_ptr<PortBoard>(new PlainBoard<Stk500v2Sim>); }, true},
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

    ProgramRun burn(const PortWay& way, const std::string& port)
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
    for (const PortWay& way : ways()) {
        if (way.avrdude && !haveAvrdude)
            continue;
        for (const bool relative : {false, true}) {
            SCOPED_TRACE(std::string(way.board) + (relative ? ", link from the start folder" : ", absolute link"));
            std::unique_ptr<PortBoard> board = way.make();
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
    for (const PortWay& way : ways()) {
        if (way.avrdude && !haveAvrdude)
            continue;
        std::unique_ptr<PortBoard> board = way.make();
        // The board's own line by its name in /dev, without the folder: not looked for there.
        const std::string bare = board->path().substr(std::string("/dev/").size());
        for (const std::string& port : {std::string("ttyBOGUS"), bare, std::string("~/board")}) {
            SCOPED_TRACE(std::string(way.board) + ", -c=" + port);

            const ProgramRun run = burn(way, port);

            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_FALSE(hasOkLine(run.output)) << run.output;
            EXPECT_NE(run.output.find(refusal(port, work.path())), std::string::npos) << run.output;
            EXPECT_EQ(board->bytesReceived(), 0u);
            EXPECT_TRUE(board->flash().empty() || board->flash()[0] == 0xFF);
            EXPECT_TRUE(com1.received().empty()) << "COM1 was opened in place of " << port;
        }
    }
}

// A port text is the user's text: its error line on the terminal and in the result file
// names it exactly as given, markup characters and all.
TEST_F(PortTextCommandLine, AnErrorLineNamesThePortTextExactlyAsGiven)
{
    const std::string port = "/dev/serial/by-id/usb-<img src=x onerror=\"cmd('burn')\">&amp;-if00";
    const ProgramRun run = runZentrimArgs({"-burn", "-b", "-k", "-p=TobrixLight", "-c=" + port, "-m=ATmega8",
                                           "-f=prog.hex", "-o=result.ini"},
                                          home.path(), work.path(), 240, {"XDG_CONFIG_DIRS=" + machine.path()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // "Der Port ... kann nicht geöffnet werden: es gibt ihn nicht.", in either language.
    EXPECT_NE(run.errors.find(" " + port + " "), std::string::npos) << run.errors;
    const std::string result = TempFolder::read(work.file("result.ini"));
    EXPECT_NE(result.find(" " + port + " "), std::string::npos) << result;
}

// Gives a folder and everything in it to the user.
void handOver(const std::string& folder, uid_t uid, gid_t gid)
{
    ASSERT_EQ(chown(folder.c_str(), uid, gid), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

class PortRightsCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        if (geteuid() != 0)
            GTEST_SKIP() << "only root can run the program as another user and own the board's port";
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            GTEST_SKIP() << "there is no user nobody to run the program as";
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        work.write("prog.hex", intelHex(kProgram));
        std::filesystem::create_directories(home.file("config"));
        handOver(home.path(), uid, gid);
        handOver(work.path(), uid, gid);
        handOver(temp.path(), uid, gid);
    }

    ProgramRun burnAsNobody(const PortWay& way, const std::string& port)
    {
        return runZentrimAs(uid, gid,
                            {"-burn", "-b", "-k", std::string("-p=") + way.board, "-c=" + port,
                             std::string("-m=") + way.mcu, "-f=prog.hex"},
                            home.path(), work.path(), 120, {"TMPDIR=" + temp.path()});
    }

    uid_t uid = 0;
    gid_t gid = 0;
    TempFolder home;
    TempFolder work;
    TempFolder temp;
};

TEST_F(PortRightsCommandLine, APortOnlyRootMayOpenIsNamedWithItsOwnerOnEveryWay)
{
    for (const PortWay& way : ways()) {
        SCOPED_TRACE(way.board);
        std::unique_ptr<PortBoard> board = way.make();
        const std::string port = board->path();
        ASSERT_EQ(chown(port.c_str(), 0, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(port.c_str(), 0600), 0);
        struct stat st {};
        ASSERT_EQ(stat(port.c_str(), &st), 0);
        const group* owners = getgrgid(st.st_gid);
        ASSERT_TRUE(owners);

        const ProgramRun run = burnAsNobody(way, port);

        ASSERT_NE(run.exitCode, 126) << "the child could not become the user nobody";
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_FALSE(hasOkLine(run.output)) << run.output;
        const std::string line = terminalText("Der Port " + port + " kann nicht ge\xF6" "ffnet werden: Zugriff verweigert. "
                                              "Das Ger\xE4t geh\xF6rt dem Benutzer root und der Gruppe " +
                                              owners->gr_name + ", und nur sein Besitzer darf es \xF6" "ffnen (Modus 600).");
        EXPECT_NE(run.errors.find(line), std::string::npos) << run.output;
        // No guess at another cause follows.
        for (const char* guess : {"Verbindung zum Programmer", "Programmer-Typ", "avrdude hat"})
            EXPECT_EQ(run.output.find(guess), std::string::npos) << run.output;
        EXPECT_EQ(board->bytesReceived(), 0u);
    }
}

} // namespace
