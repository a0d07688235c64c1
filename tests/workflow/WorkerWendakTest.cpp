// The burn over the Wendak board's bootloader, through the Worker's burn event, with the
// modal burn window over a headless main window and the line-protocol simulator on a
// pseudo-terminal: flash and EEPROM end up on the board, the result lines, the port taken
// from the USB bridge when none is set, the firmware update of the family's programmers
// (question, file name, the command that starts their bootloader), a silent bootloader,
// another controller, files that do not load, and the window that closes itself in batch
// mode but waits for the user otherwise.
#include "DudeWorkerSupport.h"
#include "WendakTestSupport.h"

#include "Cp210x.h"
#include "SEvent.h"
#include "SerialPortScan.h"
#include "ServiceRegistry.h"
#include "TobrixXX.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> wendakPattern(size_t size, int seed)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t(i * 7 + (i >> 8) + size_t(seed));
    return out;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += "[" + l + "]\n";
    return all;
}

class WorkerWendak : public ::testing::Test {
protected:
    void SetUp() override
    {
        TobrixXX::resetLastGoodBaud();
        Cp210x::setPortListSource([this](SMapStringToString& list) {
            for (const auto& [port, id] : ports)
                list.set(port.c_str(), id.c_str());
        });
        flashFile = t.env.dir.write("prog.hex", intelHex(flash));
        eepromFile = t.env.dir.write("data.eep", intelHex(eeprom));
        t.worker.wendakTiming = shortWendakTiming();
        t.worker.mk3Waits.smartReply = 100;
        t.worker.mk3Waits.command = 500;
        t.set("board", "Wendak");
        t.set("mcu", "ATmega644");
        t.set("chkFlash", "TRUE");
        t.set("dateiFlash", flashFile);
        // What setting up the program showed (it has no resource pack) is not the burn's.
        t.env.presenter.reset();
    }
    void TearDown() override { Cp210x::setPortListSource(nullptr); }

    void batch()
    {
        SEvent event;
        event.target = 90000;
        event.kind = 10004;
        t.worker.sendEvent(&event);
        ASSERT_TRUE(t.worker.isBatchMode());
    }
    // The progress texts of the run: those written during the burn, and the results after it.
    void takeProgress(std::vector<std::string>& writes, std::vector<std::string>& ends)
    {
        for (const std::string& part : t.progress())
            (part.find("|write|") != std::string::npos ? writes : ends).push_back(part);
    }
    std::vector<std::string> results()
    {
        std::vector<std::string> writes, out;
        takeProgress(writes, out);
        return out;
    }
    void withEeprom()
    {
        t.set("chkEEprom", "TRUE");
        t.set("dateiEEprom", eepromFile);
    }
    // The lines after "benutze: ...".
    std::vector<std::string> runLines()
    {
        std::vector<std::string> lines = t.lines();
        auto use = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("benutze: ", 0) == 0; });
        EXPECT_NE(use, lines.end()) << joinLines(lines);
        return use == lines.end() ? lines : std::vector<std::string>(use + 1, lines.end());
    }

    std::vector<uint8_t> flash = wendakPattern(1000, 3);
    std::vector<uint8_t> eeprom = wendakPattern(20, 9);
    std::string flashFile;
    std::string eepromFile;
    std::vector<std::pair<std::string, std::string>> ports;   // port, description
    BurnWorker t;
    HeadlessMainWindow main;
};

TEST_F(WorkerWendak, BurnsFlashAndEepromAndReportsBoth)
{
    WendakBoard board;
    // A port the system describes, but as no programmer of the family: no question.
    ports = {{board.path(), "Wendak USB 0001"}};
    t.set("portBoot", board.path());
    withEeprom();
    batch();

    EXPECT_EQ(t.burn(), 1);
    EXPECT_EQ(board.sim.flash(), flash);
    EXPECT_EQ(board.sim.eeprom(), eeprom);
    EXPECT_TRUE(board.sim.faults().empty()) << board.sim.faults().front();
    EXPECT_EQ(t.env.presenter.callCount(), 0u) << t.env.presenter.lastCall().caption << ": " << t.env.presenter.lastCall().text;
    const std::vector<std::string> lines = runLines();
    ASSERT_EQ(lines.size(), 4u) << joinLines(lines);
    EXPECT_EQ(lines[0], "brenne Flash, 1000 Bytes ... ");
    EXPECT_EQ(lines[1], "brenne EEPROM, 20 Bytes ... ");
    EXPECT_EQ(lines[2].rfind("Dauer: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[2].substr(lines[2].size() - 2), " s");
    EXPECT_NE(lines[3].find(">OK</font>"), std::string::npos);
    // Block by block: flash from 0 to all its bytes, then the EEPROM; then the results.
    std::vector<std::string> writes, done;
    takeProgress(writes, done);
    EXPECT_EQ(done, (std::vector<std::string>{"flash|ok|1000|1000", "eeprom|ok|20|20"}));
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(writes.front(), "flash|write|0|1000");
    EXPECT_EQ(writes.back(), "eeprom|write|20|20");
    EXPECT_NE(std::find(writes.begin(), writes.end(), "flash|write|1000|1000"), writes.end());
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const std::string& w) {
        return w.rfind("flash|write|", 0) == 0 && w != "flash|write|0|1000" && w != "flash|write|1000|1000";
    })) << "no step between the first and the last byte";
    EXPECT_EQ(t.recorder.states, (std::vector<int>{2, 1}));
    EXPECT_EQ(main.burnWindow(), nullptr);
}

TEST_F(WorkerWendak, OutsideBatchModeTheWindowWaitsForTheUser)
{
    WendakBoard board;
    t.set("portBoot", board.path());

    // From the modal loop: once the burn has ended, the window is still there a few ticks
    // later, showing its result; then the user closes it.
    struct Watch {
        HeadlessMainWindow* main = nullptr;
        int ticksAfterEnd = -1;
        bool openAfterEnd = false;
        std::string status;
        int ticks = 0;
        // What the main window's lines were given while the burn window was still open.
        std::function<std::vector<std::string>()> takeProgress;
        std::vector<std::string> whileOpen;
    } watch;
    watch.main = &main;
    watch.takeProgress = [this] { return t.progress(); };
    const guint source = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Watch*>(data);
            WendakWnd* wnd = w->main->burnWindow();
            if (++w->ticks > 1000)
                return G_SOURCE_REMOVE;
            if (!wnd || wnd->isRunning())
                return G_SOURCE_CONTINUE;
            if (++w->ticksAfterEnd < 5)
                return G_SOURCE_CONTINUE;
            w->openAfterEnd = true;
            w->status = str(wnd->getView().status);
            w->whileOpen = w->takeProgress();
            wnd->pressButton(IDCANCEL);
            return G_SOURCE_REMOVE;
        },
        &watch);

    EXPECT_EQ(t.burn(), 1);
    if (!watch.openAfterEnd)
        g_source_remove(source);
    EXPECT_TRUE(watch.openAfterEnd);
    EXPECT_EQ(watch.status, "OK, erfolgreich gebrannt.");
    EXPECT_EQ(board.sim.flash(), flash);
    // The main window's flash line had every byte before the burn window was closed.
    ASSERT_FALSE(watch.whileOpen.empty());
    EXPECT_EQ(watch.whileOpen.front(), "flash|write|0|1000");
    EXPECT_EQ(watch.whileOpen.back(), "flash|write|1000|1000");
    EXPECT_EQ(results(), (std::vector<std::string>{"flash|ok|1000|1000"}));
    EXPECT_EQ(main.burnWindow(), nullptr);
}

TEST_F(WorkerWendak, FailuresOfTheBootloaderRunAreShownWithErrorResults)
{
    struct Case {
        const char* name;
        bool silent;
        const char* mcu;
        std::string line;
    };
    const Case cases[] = {
        {"silent bootloader", true, "ATmega644", "FEHLER: BootLoader hat nicht geantwortet"},
        {"another controller", false, "ATmega8",
         "Der Wendak ist mit einem ATmega644 best\xFC" "ckt. Der eingestellte Zielprozessor ist jedoch ein ATmega8."},
    };
    batch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WendakBoard board(WendakLineSim::defaultFields(), WendakBoard::Front::None, c.silent);
        t.set("portBoot", board.path());
        t.set("mcu", c.mcu);
        t.recorder.states.clear();
        EXPECT_EQ(t.burn(), 0);
        const std::vector<std::string> lines = runLines();
        ASSERT_EQ(lines.size(), 2u) << joinLines(lines);
        EXPECT_EQ(lines[0], "brenne Flash, 1000 Bytes ... ");
        EXPECT_EQ(lines[1], c.line);
        // Nothing went in: the flash line shows none of its bytes; no EEPROM file, no EEPROM line.
        EXPECT_EQ(results(), (std::vector<std::string>{"flash|error|0|1000"}));
        EXPECT_EQ(t.recorder.states, (std::vector<int>{2, 0}));
        EXPECT_TRUE(board.sim.flash().empty());
    }
}

// A sysfs tree whose only serial port is a CP210x bridge's.
class BridgeSysfs {
public:
    explicit BridgeSysfs(const std::string& tty)
    {
        const std::string root = tmp.path();
        fs::create_directories(root + "/devices/" + tty);
        fs::create_directories(root + "/drivers/cp210x");
        fs::create_symlink(root + "/drivers/cp210x", root + "/devices/" + tty + "/driver");
        fs::create_directories(root + "/class/tty/" + tty);
        fs::create_symlink(root + "/devices/" + tty, root + "/class/tty/" + tty + "/device");
        platform::setSerialPortScanFolder(root + "/class/tty");
    }
    ~BridgeSysfs() { platform::setSerialPortScanFolder(""); }

private:
    TempFolder tmp;
};

TEST_F(WorkerWendak, WithoutAPortTheBridgesPortIsTaken)
{
    batch();
    BridgeSysfs sysfs("ttyZentrimBridge7");
    platform::svc::MemoryRegistry registry;
    platform::svc::ScopedRegistry scoped(registry);

    // No bridge driver: nothing is plugged in, and nothing else is said.
    EXPECT_EQ(t.burn(), 0);
    EXPECT_EQ(runLines(), (std::vector<std::string>{"Fehler: Wendak ist nicht am USB angesteckt."}));
    EXPECT_TRUE(results().empty());

    // With the bridge's driver running its port is the one the window opens.
    registry.add("silabenm", platform::svc::SERVICE_KERNEL_DRIVER, platform::svc::SERVICE_RUNNING);
    registry.add("silabser", platform::svc::SERVICE_KERNEL_DRIVER, platform::svc::SERVICE_RUNNING);
    EXPECT_EQ(t.burn(), 0);
    const std::vector<std::string> lines = runLines();
    ASSERT_EQ(lines.size(), 2u) << joinLines(lines);
    EXPECT_EQ(lines[1], "Der Port /dev/ttyZentrimBridge7 kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht.");

    // A port that is set goes first.
    WendakBoard board;
    t.set("portBoot", board.path());
    EXPECT_EQ(t.burn(), 1);
    EXPECT_EQ(board.sim.flash(), flash);
}

TEST_F(WorkerWendak, AProgrammersFirmwareIsUpdatedAfterTheQuestion)
{
    struct Case {
        const char* description;
        WendakBoard::Front front;
        const char* name;     // in the question
        const char* prefix;   // of its firmware file
        const char* startedBy;
    };
    const Case cases[] = {
        {"Tobrix3 MK3 0001", WendakBoard::Front::CommandMode, "Tobrix MK3", "Tobrix3_", "@main bootloader"},
        {"TobrixLight 0007", WendakBoard::Front::SmartR, "Tobrix Light", "TobrixLight_", "R"},
        {"Tobrix2b 0003", WendakBoard::Front::SmartR, "Tobrix MK2b", "Tobrix2b_", "R"},
        // Already in its bootloader: the programmer does not answer, the bootloader does.
        {"Tobrix3 MK3 0002", WendakBoard::Front::None, "Tobrix MK3", "Tobrix3_", ""},
    };
    batch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        WendakBoard board(WendakLineSim::defaultFields(), c.front);
        ports = {{board.path(), c.description}};
        t.set("portBoot", board.path());
        t.set("dateiFlash", t.env.dir.write(std::string(c.prefix) + "1_2.hex", intelHex(flash)));
        t.env.presenter.reset();
        t.env.presenter.pushAnswer(IDOK);

        EXPECT_EQ(t.burn(), 1);
        ASSERT_EQ(t.env.presenter.callCount(), 1u);
        const ScriptedPresenter::Call call = t.env.presenter.lastCall();
        EXPECT_EQ(call.text, std::string("Soll tats\xC3\xA4" "chlich eine andere Firmware auf Ihrem ") + c.name +
                                 " installiert werden?");
        EXPECT_EQ(call.caption, "Firmwareupdate");
        EXPECT_EQ(call.flags, 0x121u);
        EXPECT_EQ(call.owner, nullptr);
        EXPECT_EQ(board.startedBy(), c.startedBy);
        EXPECT_EQ(board.sim.flash(), flash);
        EXPECT_EQ(results(), (std::vector<std::string>{"flash|ok|1000|1000"}));
    }
}

TEST_F(WorkerWendak, ADeclinedUpdateOrAFileThatIsNoFirmwareTouchesNothing)
{
    struct Case {
        const char* name;
        int answer;
        bool flashChosen;
        std::string line;   // "" for none
    };
    const Case cases[] = {
        {"declined", IDCANCEL, true,
         "Die Firmware wurde nicht installiert: Die Frage danach wurde nicht best\xE4tigt."},
        {"not its firmware", IDOK, true,
         "FEHLER: Die angegebene Datei 'prog.hex' ist keine g\xFCltige Firmwaredatei f\xFCr den Tobrix MK3."},
        // The file checked is the one burnt: a firmware name in the unused flash setting
        // does not pass an EEPROM-only burn.
        {"EEPROM only", IDOK, false,
         "FEHLER: Die angegebene Datei '' ist keine g\xFCltige Firmwaredatei f\xFCr den Tobrix MK3."},
    };
    batch();
    withEeprom();
    const std::string firmware = t.env.dir.write("Tobrix3_1_2.hex", intelHex(flash));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WendakBoard board(WendakLineSim::defaultFields(), WendakBoard::Front::CommandMode);
        ports = {{board.path(), "Tobrix3 MK3 0001"}};
        t.set("portBoot", board.path());
        t.set("chkFlash", c.flashChosen ? "TRUE" : "FALSE");
        t.set("dateiFlash", c.flashChosen ? flashFile : firmware);
        t.env.presenter.reset();
        t.env.presenter.pushAnswer(c.answer);

        EXPECT_EQ(t.burn(), 0);
        EXPECT_EQ(t.env.presenter.callCount(), 1u);
        EXPECT_EQ(runLines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        EXPECT_TRUE(results().empty());
        EXPECT_EQ(board.bytesReceived(), 0u);
    }
}

TEST_F(WorkerWendak, AFlashFileThatDoesNotLoadStopsBeforeAnyPortIsOpened)
{
    batch();
    withEeprom();
    WendakBoard board;
    t.set("portBoot", board.path());
    const std::string bad = t.env.dir.write("bad.hex", ":0400000001020304F0\r\n:00000001FF\r\n");
    t.set("dateiFlash", bad);
    EXPECT_EQ(t.burn(), 0);
    // Refused as the file it is, before the burn is announced.
    EXPECT_EQ(t.errors(), (std::vector<std::string>{"Fehler in der Flash-Datei '" + bad +
                                                    "': Zeile 1: die Pr\xFC" "fsumme stimmt nicht"}));
    EXPECT_TRUE(results().empty());
    EXPECT_EQ(board.bytesReceived(), 0u);

    // Without a flash file the EEPROM alone is burnt.
    t.set("chkFlash", "FALSE");
    EXPECT_EQ(t.burn(), 1);
    EXPECT_EQ(board.sim.eeprom(), eeprom);
    EXPECT_TRUE(board.sim.flash().empty());
    EXPECT_EQ(results(), (std::vector<std::string>{"eeprom|ok|20|20"}));
}

TEST_F(WorkerWendak, FuseBytesAreRefusedBeforeTheBoardIsContacted)
{
    batch();
    WendakBoard board;
    t.set("portBoot", board.path());
    t.set("chkFuse", "TRUE");
    t.set("chkFuseLow", "TRUE");
    t.set("fuseLow", "E1");
    t.set("chkFuseDontAsk", "TRUE");
    // The bootloader cannot write fuse bytes: the run ends before the board hears a byte, and
    // the line names the board and the byte.
    EXPECT_EQ(t.burn(), 0);
    const std::string all = joinLines(t.lines());
    EXPECT_NE(all.find("Fehler: Das Board 'Wendak' (ein Bootloader) kann keine Fuse- oder"), std::string::npos) << all;
    EXPECT_NE(all.find("lfuse"), std::string::npos) << all;
    EXPECT_EQ(board.bytesReceived(), 0u);
    EXPECT_TRUE(board.sim.flash().empty());
}

} // namespace
