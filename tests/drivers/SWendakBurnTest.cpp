// The bootloader burn of the burn window, run on its own thread without a window, against
// the line-protocol simulator: frames per protocol version, block splitting, the EEPROM
// pass, the baud change and the closing 'X', the refusals, the board's faults and cancel.
#include "SWendakBurnWnd.h"

#include "Presenter.h"
#include "PtyDevice.h"
#include "RunLoop.h"
#include "SError.h"
#include "SMem.h"
#include "TempFolder.h"
#include "WendakLineSim.h"
#include "SMemBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Fields = std::vector<std::string>;

// Without the shifted term the bytes would repeat every 256, since 7 * 256 is a multiple of 256,
// and swapped blocks of that size would go unnoticed. With seed 1, byte 0 is 1 and byte 256 is
// 1792 + 1 + 1, which is stored as 2. A different seed keeps the EEPROM image apart from the flash
// image.
Bytes pattern(int size, int seed = 1)
{
    Bytes out(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        out[size_t(i)] = uint8_t(i * 7 + (i >> 8) + seed);
    return out;
}

std::string text(const SString& s)
{
    return std::string(s.getBuffer(), size_t(s.getLength()));
}

// The default identification with some fields replaced: {index, value}.
Fields ident(std::initializer_list<std::pair<int, std::string>> changes)
{
    // The default list has nine fields, so an index must lie in 0 to 8; it is not checked. The
    // tests replace 0 (identification), 3 (version), 6 (block size), 7 (space for the program) and
    // 8 (baud rate).
    Fields f = WendakLineSim::defaultFields();
    for (const auto& c : changes)
        f[size_t(c.first)] = c.second;
    return f;
}

// Sent again for as long as the board does not answer, so its number varies from run to run.
// frames() drops it and the tests count it separately.
const Bytes kHandshake = {0xAB, 'k', 'a', 'B', 'u', 'r', 'n', 0xBB};

// Stands in for the hook that may refuse a board after its identification has arrived. Returning 0
// ends the burn before a start frame is sent; seen keeps the number of fields the hook was given.
class BurnWindow : public SWendakBurnWnd {
public:
    int onBootloaderInfo(SStringList& info) override
    {
        seen = info.getCount();
        return accept;
    }
    int accept = 1;
    int seen = 0;
};

// The board on a pty; once holdWhen() is true, the answer to the frame just received is
// held back until release(), so a test can act while the burn waits for it.
class SWendakBurnTest : public ::testing::Test {
protected:
    // The order matters: the device thread may be waiting at the gate, so it is let go first, then
    // the burn that uses the port is stopped, and the device goes last. Tests with several cases
    // also call this after each case, so it has to bear being called again. As released stays true
    // afterwards, a hold works only for the first board of a test.
    void TearDown() override
    {
        release();
        if (wnd)
            wnd->stop();
        device.stop();
    }

    void board(const Fields& fields, const WendakLineSim::Faults& faults = {})
    {
        sim = std::make_unique<WendakLineSim>(fields, faults);
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            // The simulator takes the frame before the conditions below are checked, so their
            // counts already include it. A hold on two blocks thus keeps back the answer to the
            // second block, not to the third.
            std::vector<uint8_t> out = sim->receive(d, n, line.baud);
            std::unique_lock<std::mutex> lock(gateLock);
            // An empty answer is silence on the line. The block has been received and counted, but
            // the burn gets no confirmation and keeps waiting.
            if (cutAfterBlock > 0 && int(sim->blockLengths().size()) == cutAfterBlock) {
                cut = true;
                return std::vector<uint8_t>();
            }
            if (holdWhen && holdWhen() && !released) {
                reached = true;
                // The wait gives up gateLock, so the test can read reached and call release()
                // meanwhile. The limit of five seconds keeps a test that failed early from
                // blocking the device thread for good.
                gate.wait_for(lock, std::chrono::seconds(5), [this] { return released; });
            }
            return out;
        }));
        wnd = std::make_unique<BurnWindow>();
        wnd->portSettings = SString(device.path().c_str()) + ",19200,N,8,1";
        // Short enough for the silent cases, long enough for a busy machine.
        wnd->timing = {1000, 4, 2000, 2000, 2000, 2000, 10};
    }

    // Runs the burn on the window's thread and waits for its end.
    void run(const Bytes& flash, const Bytes& eeprom = {})
    {
        // The window gets pointers to these images and its thread reads them during the burn, so
        // they are members of the fixture and not locals of a test.
        flashMem = memOf(flash);
        eepromMem = memOf(eeprom);
        wnd->flashData = &flashMem;
        // A null pointer, not an empty image, is what says that there is no EEPROM pass.
        wnd->eepromData = eeprom.empty() ? nullptr : &eepromMem;
        ASSERT_TRUE(wnd->start());
        ASSERT_TRUE(platform::RunLoop::pumpWhile([this] { return wnd->isRunning(); }, 2, 20000));
        // The thread may have posted messages just before it ended. They are handled here, so that
        // the view read by the expectations is the final one.
        platform::RunLoop::pumpPending();
    }

    // The device thread reads these under the gate's lock.
    void setHold(std::function<bool()> when)
    {
        std::lock_guard<std::mutex> lock(gateLock);
        holdWhen = std::move(when);
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(gateLock);
        // Set under the lock and tested by the wait's predicate, so a release that comes before
        // the device thread reaches the gate is not lost.
        released = true;
        gate.notify_all();
    }

    // Frames after the handshakes.
    std::vector<Bytes> frames() const
    {
        std::vector<Bytes> out;
        for (const Bytes& f : sim->frames())
            if (f != kHandshake)
                out.push_back(f);
        return out;
    }

    // Checks both ends of the burn: the memory the board holds afterwards and what the window
    // shows. The EEPROM is compared only when an image was given, as it is otherwise not written.
    void expectSuccess(const Bytes& flash, const Bytes& eeprom = {})
    {
        EXPECT_EQ(text(wnd->getErrorText()), "");
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(sim->faults().empty()) << sim->faults().front();
        EXPECT_EQ(sim->flash(), flash);
        if (!eeprom.empty()) {
            EXPECT_EQ(sim->eeprom(), eeprom);
        }
        const SWendakBurnWnd::View view = wnd->getView();
        EXPECT_EQ(text(view.status), "OK, erfolgreich gebrannt.");
        EXPECT_EQ(view.statusColor, 0x32C832u);
        EXPECT_TRUE(view.statusBold);
        // The literal is split because a hex escape takes in every hex digit that follows: in one
        // piece, the "e" would become part of the character code. The split messages further down
        // need it for the same reason before "e", "c" and "f".
        EXPECT_EQ(text(view.buttonText), "schlie\xDF"
                                         "en");
        EXPECT_TRUE(view.progressVisible);
        // One bar covers both passes in bytes, so 10 bytes of flash and 4096 of EEPROM make a
        // maximum of 4106.
        EXPECT_EQ(view.progressMax, int(flash.size() + eeprom.size()));
        EXPECT_EQ(view.progressPos, view.progressMax);
    }

    void expectFailure(const std::string& message)
    {
        EXPECT_EQ(text(wnd->getErrorText()), message);
        const SWendakBurnWnd::View view = wnd->getView();
        EXPECT_EQ(text(view.status), message);
        EXPECT_EQ(view.statusColor, 0x0000FFu);
        EXPECT_TRUE(view.statusBold);
        EXPECT_EQ(text(view.buttonText), "schlie\xDF"
                                         "en");
    }

    SError errors;
    PtyDevice device;
    std::unique_ptr<WendakLineSim> sim;
    std::unique_ptr<BurnWindow> wnd;
    SMem flashMem{0u};
    SMem eepromMem{0u};

    // Guards the hold condition and the fields after it, which the test thread and the device
    // thread share.
    std::mutex gateLock;
    std::condition_variable gate;
    std::function<bool()> holdWhen;
    int cutAfterBlock = 0;   // the line goes dead after this block
    bool cut = false;
    // Set once the device thread stands at the gate. A test waits for it before it cancels, so the
    // cancel falls at a known point of the burn.
    bool reached = false;
    bool released = false;
};

} // namespace

TEST_F(SWendakBurnTest, FramesFollowTheProtocolVersion)
{
    struct Case {
        const char* name;
        Fields fields;
        int flash;
        int eeprom;
        std::vector<Bytes> frames;
    };
    // Lengths go out low byte first: 600 is 0x0258 and is sent as 0x58, 0x02. Version 1 uses two
    // bytes for the total and one per block, version 2 three and two. 200 bytes in blocks of 64
    // give three full ones and a rest of 8. A length of 10 equals the closing '\n' and must not
    // end the frame early. Each pass has its own 'e', even with no blocks in it, and 'X' follows
    // only where a baud rate is given.
    const Case cases[] = {
        {"V1.09: 'B' and 'b'", ident({{3, "V1.09"}, {6, "64"}}), 200, 0,
         {{'B', 0, 0, 200, 0, '\n'}, {'b', 64, '\n'}, {'b', 64, '\n'}, {'b', 64, '\n'}, {'b', 8, '\n'}, {'e', '\n'}}},
        {"V1.10: 'F' and 'f', 256-byte blocks of 600 bytes", ident({{3, "V1.10"}, {6, "256"}}), 600, 0,
         {{'F', 0, 0, 0, 0x58, 0x02, 0, '\n'}, {'f', 0, 1, '\n'}, {'f', 0, 1, '\n'}, {'f', 88, 0, '\n'}, {'e', '\n'}}},
        // Version 1 sends a block length of 256 as the length byte 0.
        {"V1.09: 256-byte blocks of 600 bytes", ident({{3, "V1.09"}, {6, "256"}}), 600, 0,
         {{'B', 0, 0, 0x58, 0x02, '\n'}, {'b', 0, '\n'}, {'b', 0, '\n'}, {'b', 88, '\n'}, {'e', '\n'}}},
        {"length byte 0x0A", ident({{3, "V1.09"}, {6, "10"}}), 25, 0,
         {{'B', 0, 0, 25, 0, '\n'}, {'b', 10, '\n'}, {'b', 10, '\n'}, {'b', 5, '\n'}, {'e', '\n'}}},
        {"EEPROM pass after the flash", ident({{6, "1024"}}), 10, 4096,
         {{'F', 0, 0, 0, 10, 0, 0, '\n'}, {'f', 10, 0, '\n'}, {'e', '\n'},
          {'M', 0, 0, 0, 0, 0x10, 0, '\n'}, {'m', 0, 4, '\n'}, {'m', 0, 4, '\n'}, {'m', 0, 4, '\n'},
          {'m', 0, 4, '\n'}, {'e', '\n'}}},
        {"empty flash image", ident({}), 0, 0, {{'F', 0, 0, 0, 0, 0, 0, '\n'}, {'e', '\n'}}},
        {"baud rate given: change and 'X'", ident({{8, "38400"}}), 300, 0,
         {{'F', 0, 0, 0, 0x2C, 0x01, 0, '\n'}, {'f', 0, 1, '\n'}, {'f', 44, 0, '\n'}, {'e', '\n'}, {'X', '\n'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board(c.fields);
        const Bytes flash = pattern(c.flash);
        const Bytes eeprom = pattern(c.eeprom, 5);
        run(flash, eeprom);
        expectSuccess(flash, eeprom);
        EXPECT_EQ(frames(), c.frames);
        EXPECT_EQ(wnd->seen, 9);
        // Called by hand so that the next case starts with a stopped device and a new window; the
        // framework itself calls it only once per test.
        TearDown();
    }
}

TEST_F(SWendakBurnTest, LargeImageUnderVersionTwo)
{
    board(ident({{6, "4096"}, {7, "100000"}}));
    const Bytes flash = pattern(70000);
    run(flash);
    expectSuccess(flash);
    ASSERT_FALSE(frames().empty());
    // 70000 is 0x011170, so the third length byte is in use here. Two bytes would have wrapped to
    // 4464.
    EXPECT_EQ(frames().front(), (Bytes{'F', 0, 0, 0, 0x70, 0x11, 0x01, '\n'}));
    EXPECT_EQ(wnd->protocolVersion, 2);
}

TEST_F(SWendakBurnTest, RefusalsBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        Fields fields;
        int flash;
        int eeprom;
        int accept;
        std::string message;
    };
    // Dropping the last field, the baud rate, leaves one fewer than the nine that are needed.
    Fields eight = WendakLineSim::defaultFields();
    eight.pop_back();
    // Several cases sit just past a limit: 1001 bytes for 1000, 4097 for 4096, blocks of 257 where
    // 256 is the most. In a single length byte 257 would arrive as 1. The 70,000-byte case raises
    // the free space to 100000, so that the protocol's limit refuses it and not the space check.
    const Case cases[] = {
        {"8 fields", eight, 10, 0, 1, "FEHLER: Der BootLoader hat zu wenig Infos gemeldet"},
        {"wrong identification", ident({{0, "kaBoot"}}), 10, 0, 1,
         "FEHLER: BootLoader hat falsche Kennung: kaBoot\nSoll: kaBurn"},
        {"flash too large", ident({{7, "1000"}}), 1001, 0, 1,
         "FEHLER: Das Programm (1001) ist gr\xF6\xDF" "er als der zur Verf\xFCgung stehende Platz (1000)."},
        {"EEPROM of 4097 bytes", ident({}), 10, 4097, 1,
         "FEHLER: Die EEPROM-Daten (4097) sind gr\xF6\xDF" "er als der zur Verf\xFCgung stehende Platz (4096)."},
        {"block size 0", ident({{6, "0"}}), 10, 0, 1,
         "FEHLER: Der BootLoader meldet eine Blockgr\xF6\xDF" "e von 0 Bytes; sein Protokoll 2 erlaubt 1 bis 65535."},
        {"257-byte blocks under version 1", ident({{3, "V1.09"}, {6, "257"}}), 10, 0, 1,
         "FEHLER: Der BootLoader meldet eine Blockgr\xF6\xDF" "e von 257 Bytes; sein Protokoll 1 erlaubt 1 bis 256."},
        {"70,000 bytes under version 1", ident({{3, "V1.09"}, {6, "128"}, {7, "100000"}}), 70000, 0, 1,
         "FEHLER: Das Programm (70000) ist f\xFCr das Protokoll 1 des BootLoaders zu gro\xDF (h\xF6" "chstens 65535)."},
        {"negative baud rate", ident({{8, "-5"}}), 10, 0, 1,
         "FEHLER: Der BootLoader meldet eine ung\xFCltige Baudrate (-5)."},
        {"identification hook says no", ident({}), 10, 0, 0, "Fehler beim Brennen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board(c.fields);
        // Has to follow board(), which creates a new window with the default answer.
        wnd->accept = c.accept;
        run(pattern(c.flash), pattern(c.eeprom));
        expectFailure(c.message);
        // No frame besides the handshakes means that the board was not told to write anything.
        EXPECT_TRUE(frames().empty());
        EXPECT_FALSE(wnd->getView().progressVisible);
        TearDown();
    }
}

TEST_F(SWendakBurnTest, BoardFaults)
{
    struct Case {
        const char* name;
        Fields fields;
        WendakLineSim::Faults faults;
        bool ok;
        std::string message;
        int handshakes;
    };
    // Each object switches on one fault. Ignoring 2 handshakes makes the third succeed; ignoring
    // 100 outlasts the window, which gives up after 4. The silent end is used twice: it fails the
    // burn when a baud rate calls for 'X' and goes unnoticed with rate 0, where no 'X' is sent.
    WendakLineSim::Faults late, deaf, garbled, block, sum, end;
    garbled.garbledStart = true;
    late.ignoreHandshakes = 2;
    deaf.ignoreHandshakes = 100;
    block.silentBlock = 1;
    sum.wrongSum = true;
    end.silentEnd = true;
    const Case cases[] = {
        {"reset pressed late", ident({}), late, true, "", 3},
        {"no bootloader", ident({}), deaf, false, "FEHLER: BootLoader hat nicht geantwortet", 4},
        {"garbled start answer", ident({}), garbled, false, "Kommunikationsfehler (B/F/M) mit BootLoader.", 1},
        {"block unanswered", ident({{6, "64"}}), block, false, "Kommunikationsfehler (b/f/m) mit BootLoader.", 1},
        {"wrong sum", ident({}), sum, false, "Fehler, falsche Pr\xFC" "fsumme der gebrannten Daten.", 1},
        {"no answer to 'X'", ident({{8, "38400"}}), end, false,
         "Fehler beim Reset des Controllers nach dem Brennen.", 1},
        {"no 'X' without a baud rate", ident({{8, "0"}}), end, true, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board(c.fields, c.faults);
        const Bytes flash = pattern(200);
        run(flash);
        if (c.ok)
            expectSuccess(flash);
        else
            expectFailure(c.message);
        EXPECT_EQ(sim->handshakes(), c.handshakes);
        TearDown();
    }
}

TEST_F(SWendakBurnTest, CancelDuringTheBlocksEndsTheRun)
{
    board(ident({{6, "64"}}));
    // 640 bytes in blocks of 64 make ten blocks. The answer to the second is held, so the cancel
    // arrives with eight still to send.
    setHold([this] { return sim->blockLengths().size() == 2; });
    // The answer is held back on purpose, so the burn gets more time for it; a timeout would end
    // the run with a communication error instead of the cancel.
    wnd->timing.block = 3000;
    flashMem = memOf(pattern(640));
    wnd->flashData = &flashMem;
    // Started by hand instead of through run(), which would wait for the end and leave no room to
    // act in between.
    ASSERT_TRUE(wnd->start());
    ASSERT_TRUE(platform::RunLoop::pumpWhile([this] {
        std::lock_guard<std::mutex> lock(gateLock);
        return !reached;
    }, 2, 10000));
    EXPECT_EQ(wnd->onCancel(), 0) << "the dialog stays open while the thread runs";
    release();
    ASSERT_TRUE(platform::RunLoop::pumpWhile([this] { return wnd->isRunning(); }, 2, 10000));
    platform::RunLoop::pumpPending();
    expectFailure("Abgebrochen.");
    // The third block was not sent: the cancel takes effect after the answer to the block under
    // way.
    EXPECT_EQ(sim->blockLengths().size(), 2u);
    EXPECT_EQ(wnd->onCancel(), 1) << "after the run cancel closes";
}

TEST_F(SWendakBurnTest, CancelAfterTheLastBlockKeepsTheBurn)
{
    board(ident({{6, "64"}}));
    // Holds the answer to the closing 'e', when all ten blocks are already written. The test for
    // an empty list comes first because back() needs an element.
    setHold([this] { return !sim->frames().empty() && sim->frames().back() == Bytes{'e', '\n'}; });
    wnd->timing.block = 3000;
    const Bytes flash = pattern(640);
    flashMem = memOf(flash);
    wnd->flashData = &flashMem;
    ASSERT_TRUE(wnd->start());
    ASSERT_TRUE(platform::RunLoop::pumpWhile([this] {
        std::lock_guard<std::mutex> lock(gateLock);
        return !reached;
    }, 2, 10000));
    // Every block is confirmed; the burn waits for the sum when the cancel comes.
    EXPECT_EQ(wnd->onCancel(), 0);
    release();
    ASSERT_TRUE(platform::RunLoop::pumpWhile([this] { return wnd->isRunning(); }, 2, 10000));
    platform::RunLoop::pumpPending();
    // The cancel came too late to save anything, so the run is completed and reported as a success
    // rather than as cancelled.
    expectSuccess(flash);
}

TEST_F(SWendakBurnTest, LineHungUpInTheMiddleOfTheBlocks)
{
    board(ident({{6, "64"}}));
    {
        std::lock_guard<std::mutex> lock(gateLock);
        // Set under the lock because the device thread, started by board(), already reads it.
        cutAfterBlock = 3;
    }
    flashMem = memOf(pattern(640));
    wnd->flashData = &flashMem;
    ASSERT_TRUE(wnd->start());
    ASSERT_TRUE(platform::RunLoop::pumpWhile([this] {
        std::lock_guard<std::mutex> lock(gateLock);
        return !cut;
    }, 2, 10000));
    // Hung up only after the third block has gone unanswered, so the burn is certain to be in the
    // middle of its blocks and waiting on the line.
    device.hangUp();
    ASSERT_TRUE(platform::RunLoop::pumpWhile([this] { return wnd->isRunning(); }, 2, 10000));
    platform::RunLoop::pumpPending();
    // The closed line is named as what it is, not as a garbled answer.
    expectFailure("Der Programmer an " + device.path() + " wurde getrennt.");
    EXPECT_EQ(sim->blockLengths().size(), 3u);
}

TEST_F(SWendakBurnTest, WithoutADisplayTheBurnRunsWithoutItsWindow)
{
    // Nobody at a display and no main window: the burn runs as the window would run it, and
    // its outcome is the burn's own (here: the port is not there), never an empty one.
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    SWendakBurnWnd wnd;
    SMem flash = memOf(pattern(10));
    // The result 1 does not say that the burn succeeded; its failure is found in the error text.
    // The port number counts from one and the device from zero, hence com3 and ttyS2.
    EXPECT_EQ(wnd.runBurnDialog(&flash), 1);
    EXPECT_EQ(text(wnd.getErrorText()), "Der Port com3 (/dev/ttyS2) kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht.");
    EXPECT_FALSE(wnd.isRunning());
}

TEST_F(SWendakBurnTest, PortAndFiles)
{
    SWendakBurnWnd wnd;
    wnd.setPort("COM5");
    EXPECT_EQ(text(wnd.portSettings), "COM5,19200,N,8,1");
    wnd.setPort("/dev/ttyUSB1");
    EXPECT_EQ(text(wnd.portSettings), "/dev/ttyUSB1,19200,N,8,1");

    TempFolder tmp;
    const std::string missing = tmp.file("missing.hex");
    EXPECT_EQ(wnd.burnHexFile(missing.c_str()), 0);
    EXPECT_EQ(text(wnd.getErrorText()), "Fehler: Die Datei '" + missing + "' wurde nicht gefunden.\r\n");

    // Cleared between the steps so that each check sees only the message of its own call.
    wnd.setErrorText("");
    // The first record has a wrong checksum. Its bytes add up to 0x0E, so the right value would be
    // 0xF2 and not 0xF0.
    const std::string bad = tmp.write("bad.hex", ":0400000001020304F0\r\n:00000001FF\r\n");
    EXPECT_EQ(wnd.burnHexFile(bad.c_str()), 0);
    // rfind with position 0 asks whether the text starts with this message; the detail that may
    // follow is left open.
    EXPECT_EQ(text(wnd.getErrorText()).rfind("Fehler: Die Daten der Datei '" + bad + "' konnten nicht geladen werden.\r\n", 0),
              0u)
        << text(wnd.getErrorText());

    wnd.setErrorText("");
    wnd.portSettings = "/dev/zentrim-missing,19200";
    SMem none(0u);
    // Called directly, without the window's thread. The port is opened before the images matter,
    // so two empty ones are enough to get its error, which names the port without the settings
    // after the comma.
    EXPECT_FALSE(wnd.burn(none, none));
    EXPECT_EQ(text(wnd.getErrorText()),
              "Der Port /dev/zentrim-missing kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht.");
}
