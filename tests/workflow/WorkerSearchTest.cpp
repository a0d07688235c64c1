// The hardware search entry (its states, the USB bridge driver checks and their help code)
// and the search for the MK3 in its command mode against its simulator: the exact lines and
// links, a controller that differs, the ports offered when the chosen one holds no MK3, and
// the one-letter smart command of the page.
#include "SearchTestSupport.h"

#include "AvrMcuXml.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TobrixMk3Sim.h"

#include <gtest/gtest.h>

namespace {

const char* const kAttention = "<b>Achtung</b>";

TEST(WorkerSearchEntry, ATypedPortIsTriedAndTheModuleNamedOnlyWithoutOne)
{
    struct Case {
        const char* what;
        bool loaded;        // the bridge's module
        const char* bound;  // the driver bound to the chosen port, nullptr for none
        bool typed;         // a port is in the MK3's field
        std::vector<std::string> lines;
        const char* help;
    };
    const std::string module =
        "Kein Treiber f\xFCr die USB-Br\xFC" "cke: Ist der Programmer angesteckt? Der Linux-Kernel braucht "
        "daf\xFCr das Modul cp210x (sudo modprobe cp210x).";
    const Case cases[] = {
        {"no port, no driver", false, nullptr, false, {kAttention, module}, "noCP"},
        {"a typed port without the driver", false, nullptr, true, {"<b>Info:</b><hr>"}, ""},
        {"module loaded", true, nullptr, true, {"<b>Info:</b><hr>"}, ""},
        {"no port, module loaded", true, nullptr, false, {"<b>Info:</b><hr>"}, ""},
        {"another driver bound to the port", false, "ch341", true, {"<b>Info:</b><hr>"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchWorker s;
        if (!c.loaded)
            std::filesystem::remove_all(s.kernel.file("sys/module/cp210x"));
        if (c.bound) {
            std::filesystem::create_directories(s.kernel.file(std::string("sys/bus/usb-serial/x/") + c.bound));
            std::filesystem::create_directories(s.kernel.file("sys/class/tty/ttyUSB3/device"));
            std::filesystem::create_directory_symlink(s.kernel.file(std::string("sys/bus/usb-serial/x/") + c.bound),
                                                      s.kernel.file("sys/class/tty/ttyUSB3/device/driver"));
        }
        // A port of the test's own /dev, never made: it cannot open.
        const std::string port = s.kernel.file("dev/ttyUSB3");
        s.t.set("portTBX3", c.typed ? port : std::string());
        s.t.worker.outputManager.helpCode = "old";
        // The MK3's search: with nothing typed and no driver it stops at once; a typed port
        // is opened, and its failure is named.
        const std::vector<std::string> lines = s.search("TobrixMk3", 0);
        EXPECT_EQ(anyLineHas(lines, "Der Port " + port + " kann nicht ge\xF6" "ffnet werden"), c.typed)
            << joinLines(lines);
        ASSERT_GE(lines.size(), c.lines.size()) << joinLines(lines);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.lines.size()), c.lines)
            << joinLines(lines);
        EXPECT_EQ(s.helpCode(), c.help);
        if (c.help[0]) {
            EXPECT_EQ(lines.size(), c.lines.size()) << joinLines(lines);
        }
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("silabs"), std::string::npos) << line;
    }
}

TEST(WorkerSearchEntry, TypesAreComparedExactlyAndTheAvrdudeSearchesSkipTheBridge)
{
    SearchWorker s;
    std::filesystem::remove_all(s.kernel.file("sys/module/cp210x"));   // no bridge driver at all
    FakeDude dude;
    s.t.set("dudePath", dude.folder());
    s.t.set("mcu", "ATmega8");

    // "tobrix2" is no family programmer: the check runs and fails.
    EXPECT_TRUE(anyLineHas(s.search("tobrix2", 0), "modprobe cp210x"));
    EXPECT_EQ(s.states, (std::vector<int>{2, 0}));

    for (const char* type : {"libusb", "libusb,avrispmkII", "QueltBoard1"}) {
        SCOPED_TRACE(type);
        const std::vector<std::string> lines = s.search(type, 0);
        EXPECT_FALSE(anyLineHas(lines, "Achtung")) << joinLines(lines);
        EXPECT_FALSE(anyLineHas(lines, "Info")) << joinLines(lines);
        EXPECT_EQ(s.states, (std::vector<int>{2, 0}));
        EXPECT_EQ(s.helpCode(), "");
    }
}

// ---- the MK3 -------------------------------------------------------------------------------------

class Mk3Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim.receive(d, n, line.baud);
        }));
        sim.setBaud(500000);
        s.t.set("portTBX3", device.path());
        s.t.set("mcu", "ATmega8");
        // Short for the silent cases, long enough for a busy machine.
        s.t.worker.mk3Waits.smartReply = 500;
        s.t.worker.mk3Waits.single = 1500;
    }

    std::string link(const std::string& port) const
    {
        return "<a href=\"qox:cmd:setPort:" + port + "\">" + port;
    }

    AvrMcuXml database;
    SearchWorker s;
    TobrixMk3Sim sim;
    PtyDevice device;
};

TEST_F(Mk3Search, AProgrammerOnTheChosenPortIsShownWithItsLinks)
{
    s.ports = {{"/dev/ttyS0", "serial port"}, {device.path(), "Tobrix3 0042"}};
    const std::string mode = "<a href=\"qox:cmd:tbxCmd:TobrixMK3:";
    const std::vector<std::string> expected = {
        "<b>Info:</b><hr>",
        "Ger\xE4te-ID: Tobrix3 0042",
        "Port: " + device.path() + "",
        "Firmware: V3.12",
        "Parallel-Speed: 500000 <a href=\"qox:cmd:scanPar\" title=\"m\xF6gliche "
        "Geschwindigkeiten testen\">scan</a>",
        "ISP-Speed: 1000000 b/s <a href=\"qox:cmd:scanIsp\" title=\"m\xF6gliche "
        "Geschwindigkeiten testen\">scan</a>",
        "ProgMode: ISP",
        "&nbsp;&nbsp;&nbsp;&nbsp;schalten auf " + mode + "i\">ISP</a> " + mode + "p\">Parallel-HV</a> " + mode +
            "s\">Serial-HV</a> " + mode + "t\">TPI</a> " + mode + "T\">TPI-HV</a>",
        "Controller: ATmega8",
    };
    EXPECT_EQ(s.search("TobrixMk3", 1), expected) << joinLines(s.t.lines());
    EXPECT_EQ(s.states, (std::vector<int>{2, 1}));

    // Another controller on the target: offered, and still a success.
    s.t.set("mcu", "ATmega16");
    const std::vector<std::string> lines = s.search("TobrixMk3", 1);
    EXPECT_EQ(lines.back(), "Controller: <a href=\"qox:cmd:setMcu:ATmega8\">ATmega8</a>");
}

TEST_F(Mk3Search, FailuresOnThePortEndWithTheirLine)
{
    struct Case {
        const char* what;
        const char* id;
        unsigned baud;
        const char* version;
        uint8_t signature;   // third byte; 0x07 ATmega8
        bool offered;        // the port is offered again
        std::vector<std::string> tail;
    };
    const std::string offer = "M\xF6glicher Port: ";
    const Case cases[] = {
        {"offline", "OFFLINE - Tobrix3", 500000, "Tobrix MK3, V3.12", 0x07, true,
         {"Am angegebenen Port ist zur Zeit kein Ger\xE4t angesteckt.",
          "Ein Test ist deshalb nicht m\xF6glich."}},
        {"no answer", "Tobrix3", 9600, "Tobrix MK3, V3.12", 0x07, true,
         {"Es konnte keine Verbindung zum Programmer hergestellt werden."}},
        {"version without comma", "Tobrix3", 500000, "V3.12", 0x07, false,
         {"Der Programmer hat nicht wie erwartet geantwortet."}},
        {"unknown controller", "Tobrix3", 500000, "Tobrix MK3, V3.12", 0x77, false,
         {"Der Controller konnte nicht ermittelt werden."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.setSignature(0x1E, 0x93, c.signature);
        sim.setBaud(c.baud);
        sim.setVersion(c.version);
        s.ports = {{device.path(), c.id}};
        std::vector<std::string> lines = s.search("TobrixMk3", 0);
        ASSERT_GE(lines.size(), c.tail.size() + 1) << joinLines(lines);
        if (c.offered) {
            EXPECT_EQ(lines.back(), offer + link(device.path()) + "</a>");
            lines.pop_back();
        }
        const std::vector<std::string> tail(lines.end() - long(c.tail.size()), lines.end());
        EXPECT_EQ(tail, c.tail) << joinLines(lines);
        EXPECT_FALSE(anyLineHas(lines, "Keinen Tobrix MK3 gefunden"));
        EXPECT_EQ(s.states, (std::vector<int>{2, 0}));
    }
}

TEST_F(Mk3Search, ATypedPortOutsideThePortListIsTriedFirstWithoutTheBridgeModule)
{
    // A pty the port list does not hold, and no cp210x module: no module hint, the MK3 answers.
    std::filesystem::remove_all(s.kernel.file("sys/module/cp210x"));
    s.ports = {{"/dev/zentrim-none", "serial port"}};
    const std::vector<std::string> lines = s.search("TobrixMk3", 1);
    ASSERT_GE(lines.size(), 3u) << joinLines(lines);
    EXPECT_EQ(lines[0], "<b>Info:</b><hr>");
    EXPECT_EQ(lines[1], "Port: " + device.path() + "") << joinLines(lines);
    EXPECT_EQ(lines.back(), "Controller: ATmega8");
    EXPECT_FALSE(anyLineHas(lines, "modprobe")) << joinLines(lines);
    EXPECT_FALSE(anyLineHas(lines, "Ger\xE4te-ID")) << joinLines(lines);
    EXPECT_EQ(s.states, (std::vector<int>{2, 1}));
}

TEST_F(Mk3Search, OtherPortsAreOfferedInTextOrder)
{
    // The chosen port is absent from the list: it is tried all the same, and says why it
    // does not open, before the ports of the list are offered.
    const std::string chosen = s.kernel.file("dev/ttyUSB9");
    s.t.set("portTBX3", chosen);
    // A bridge's serial number is its owner's choice: it shows as text in the link.
    s.ports = {{"COM3", "Tobrix3 <img src=x onerror=\"cmd('burn')\">"}, {"COM7", "serial port"},
               {"COM12", "tobrix3 0002"}};
    const std::vector<std::string> several = s.search("TobrixMk3", 0);
    const std::vector<std::string> offered(several.end() - 3, several.end());
    EXPECT_EQ(offered, (std::vector<std::string>{
                           "<hr>Mehrere m\xF6gliche Ports gefunden. Bitte ausw\xE4hlen:",
                           link("COM12") + " - tobrix3 0002</a>",
                           link("COM3") + " - Tobrix3 &lt;img src=x onerror=&quot;cmd(&#39;burn&#39;)&quot;&gt;</a>",
                       }));
    EXPECT_TRUE(anyLineHas(several, "Der Port " + chosen + " kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht."))
        << joinLines(several);

    s.ports = {{"COM7", "serial port"}};
    const std::vector<std::string> none = s.search("TobrixMk3", 0);
    EXPECT_EQ(none.back(), "Keinen Tobrix MK3 gefunden.");
    EXPECT_EQ(none.size(), 3u) << joinLines(none);
}

// ---- the smart command of the page ------------------------------------------------------------------

TEST(WorkerSmartCommand, GoesToThePortOfTheNamedProgrammer)
{
    SearchWorker s;
    Stk500v2Sim sim;
    sim.setSmartBaud(19200);
    sim.setSmartAnswer('+', "+");
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
        return sim.receive(d, n, line.baud);
    }));
    s.t.set("portTBXL", device.path());
    s.t.set("portTBX2", "/dev/zentrim-no-such-port");

    EXPECT_EQ(s.t.worker.sendSmartCmd("TobrixLight", '+'), 1);
    EXPECT_TRUE(s.t.lines().empty());
    // Without "tobrix" in the name: nothing at all.
    EXPECT_EQ(s.t.worker.sendSmartCmd("stk500v2", '+'), 0);
    EXPECT_TRUE(s.t.lines().empty());
    // The MK2's port does not open: the line names it and why; an unknown name reaches no programmer.
    EXPECT_EQ(s.t.worker.sendSmartCmd("TobrixMk2", '+'), 0);
    EXPECT_EQ(s.t.lines(), (std::vector<std::string>{"Der Port /dev/zentrim-no-such-port kann nicht ge\xF6"
                                                     "ffnet werden: es gibt ihn nicht."}));
    EXPECT_EQ(s.t.worker.sendSmartCmd("TobrixUnknown", '+'), 0);
    EXPECT_EQ(s.t.lines(), (std::vector<std::string>{
                               "Es konnte keine Verbindung zum Programmer hergestellt werden."}));
}

} // namespace
