// The search for the Wendak board with a replaced port list and the line-protocol simulator
// on a pseudo-terminal: the board's identification, firmware and controller (a link when it
// differs from the chosen one), the command that first starts a programmer's bootloader,
// and the ports offered when the chosen one leads to no bootloader.
#include "SearchTestSupport.h"
#include "WendakTestSupport.h"

#include "ProcessState.h"
#include "TobrixXX.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const char* const kNoDevice = "Am angegebenen Port ist zur Zeit kein Ger\xE4t angesteckt.";
const char* const kNoTest = "Ein Test ist deshalb nicht m\xF6glich.";

std::string link(const std::string& port)
{
    return "<a href=\"qox:cmd:setPort:" + port + "\">" + port;
}

class WendakSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        TobrixXX::resetLastGoodBaud();
        s.t.worker.wendakTiming = shortWendakTiming();
        s.t.worker.mk3Waits.smartReply = 100;
        s.t.worker.mk3Waits.command = 500;
        s.t.set("mcu", "ATmega644");
    }

    // The lines of a search that found the board on the port.
    static std::vector<std::string> foundLines(const std::string& id, const std::string& port,
                                               const std::string& controllerLine)
    {
        return {"Ger\xE4te-ID: " + id + "", "Port: " + port + "",
                "Firmware: V1.10", controllerLine};
    }

    SearchWorker s;
    HeadlessMainWindow main;
};

TEST_F(WendakSearch, TheBoardOnTheChosenPortIsShown)
{
    struct Case {
        const char* id;
        WendakBoard::Front front;
        const char* mcu;
        const char* startedBy;
        std::vector<std::string> before;   // lines before the findings
        std::string controllerLine;
    };
    const std::string same = "Controller: ATmega644";
    const Case cases[] = {
        {"Wendak USB 0001", WendakBoard::Front::None, "ATmega644", "", {}, same},
        {"Wendak USB 0001", WendakBoard::Front::None, "ATmega8", "", {},
         "Controller: <a href=\"qox:cmd:setMcu:ATmega644\">ATmega644</a>"},
        // "Tobrix2b" also contains "Tobrix2": the smart command, not the MK2 line.
        {"Tobrix2b 0003", WendakBoard::Front::SmartR, "ATmega644", "R", {}, same},
        {"TobrixLight 0007", WendakBoard::Front::SmartR, "ATmega644", "R", {}, same},
        {"Tobrix3 MK3 0001", WendakBoard::Front::CommandMode, "ATmega644", "@main bootloader", {}, same},
        {"Tobrix2 0002", WendakBoard::Front::None, "ATmega644", "", {"MK2"}, same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.mcu);
        WendakBoard board(WendakLineSim::defaultFields(), c.front);
        s.ports = {{"/dev/zentrim-no-port", "serial port"}, {board.path(), c.id}};
        s.t.set("portBoot", board.path());
        s.t.set("mcu", c.mcu);
        std::vector<std::string> expected = foundLines(c.id, board.path(), c.controllerLine);
        if (!c.before.empty())
            expected.insert(expected.begin(), "Ein Tobrix MK2 ist an Port " + board.path() + " angesteckt.");
        const std::vector<std::string> lines = s.search("Wendak", 1);
        EXPECT_EQ(lines, expected) << joinLines(lines);
        EXPECT_EQ(s.states, (std::vector<int>{2, 1}));
        EXPECT_EQ(board.startedBy(), c.startedBy);
        // Identified only: nothing was written.
        EXPECT_TRUE(board.sim.flash().empty());
        EXPECT_EQ(board.sim.handshakes(), 1);
        EXPECT_EQ(main.burnWindow(), nullptr);
        // The setting stays as it was.
        EXPECT_EQ(str(s.t.worker.config.getPriorityValue("mcu")), c.mcu);
    }
}

TEST_F(WendakSearch, APortTheListDoesNotHoldIsAskedItself)
{
    // A link or a pseudo-terminal is no entry of the kernel's port list; a burn on it works,
    // and so does the search.
    WendakBoard board(WendakLineSim::defaultFields(), WendakBoard::Front::None);
    s.ports = {{"/dev/zentrim-no-port", "serial port"}};
    s.t.set("portBoot", board.path());
    const std::vector<std::string> lines = s.search("Wendak", 1);
    const std::vector<std::string> expected = {"Port: " + board.path() + "", "Firmware: V1.10",
                                               "Controller: ATmega644"};
    EXPECT_EQ(lines, expected) << joinLines(lines);
    EXPECT_EQ(s.states, (std::vector<int>{2, 1}));
    EXPECT_EQ(board.sim.handshakes(), 1);
    EXPECT_TRUE(board.sim.flash().empty());
}

TEST_F(WendakSearch, WithoutABootloaderThePortsThatMayLeadToOneAreOffered)
{
    // The chosen port opens but its bootloader is silent; of the others the stamp board and
    // the one not plugged in are offered without a try, the one that does not open is not.
    WendakBoard board(WendakLineSim::defaultFields(), WendakBoard::Front::None, true);
    s.ports = {{board.path(), "Wendak USB 0001"},
               {"/dev/zentrim-no-port-a", "serial port"},
               {"/dev/zentrim-no-port-c", "QueltStamp 0004"},
               {"/dev/zentrim-no-port-b", "OFFLINE Wendak"}};
    s.t.set("portBoot", board.path());
    const std::vector<std::string> lines = s.search("Wendak", 0);
    const std::vector<std::string> expected = {
        "FEHLER: BootLoader hat nicht geantwortet",
        "<hr>Mehrere m\xF6gliche Ports gefunden. Bitte ausw\xE4hlen:",
        link(board.path()) + " - Wendak USB 0001</a>",
        link("/dev/zentrim-no-port-b") + " - OFFLINE Wendak</a>",
        link("/dev/zentrim-no-port-c") + " - QueltStamp 0004</a>",
    };
    EXPECT_EQ(lines, expected) << joinLines(lines);
    EXPECT_EQ(s.states, (std::vector<int>{2, 0}));
    EXPECT_EQ(main.burnWindow(), nullptr);
}

TEST_F(WendakSearch, APortThatIsNotThereOrNotPluggedIn)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> ports;
        std::vector<std::string> expected;
    };
    const std::string offline = "/dev/zentrim-no-port-d";
    const Case cases[] = {
        // Not in the list and not there: the port's own reason.
        {"not in the list, nothing else",
         {},
         {"Der Port " + offline + " kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht.", kNoTest}},
        {"not plugged in: offered again",
         {{offline, "offline - Wendak"}},
         {kNoDevice, kNoTest, "id=offline - Wendak", "M\xF6glicher Port: " + link(offline) + "</a>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.ports = c.ports;
        s.t.set("portBoot", offline);
        const std::vector<std::string> lines = s.search("Wendak", 0);
        EXPECT_EQ(lines, c.expected) << joinLines(lines);
        EXPECT_EQ(s.states, (std::vector<int>{2, 0}));
    }

    // No port set and none in the list: the findings say what is missing.
    s.ports = {};
    s.t.set("portBoot", "");
    EXPECT_EQ(s.search("Wendak", 0),
              (std::vector<std::string>{"Kein Port angegeben: bitte den seriellen Port des Wendak-Boards in sein "
                                        "Feld eintragen (z.B. /dev/ttyUSB0)."}));
    EXPECT_EQ(s.states, (std::vector<int>{2, 0}));
}

TEST_F(WendakSearch, ASearchOverTenPortsClosesEveryOne)
{
    std::vector<std::unique_ptr<PtyDevice>> devices;
    for (int i = 0; i < 10; ++i) {
        devices.push_back(std::make_unique<PtyDevice>());
        ASSERT_TRUE(devices.back()->start());   // nothing answers
        s.ports.push_back({devices.back()->path(), "serial port"});
    }
    // Nothing answers: each rate of each port waits briefly for its smart answer.
    const ScopedReplyWait briefly(20);
    s.t.worker.wendakTiming.handshake = 50;
    s.t.worker.wendakTiming.handshakeTries = 2;
    // The chosen port gets its identification run as well.
    s.t.set("portBoot", devices.front()->path());
    // A first search opens what the process keeps once; every further one gives back all
    // it opened.
    s.search("Wendak", 0);
    const size_t before = ownDescriptorCount();
    const std::vector<std::string> lines = s.search("Wendak", 0);
    EXPECT_EQ(ownDescriptorCount(), before);
    ASSERT_EQ(lines.size(), 12u) << joinLines(lines);
    EXPECT_EQ(lines[0], "FEHLER: BootLoader hat nicht geantwortet");
    EXPECT_EQ(main.burnWindow(), nullptr);
}

} // namespace
