// The workflow's bootloader window: in identification mode it describes the board in four
// lines, keeps its controller, type and version and writes nothing; in burn mode it refuses
// an image larger than the board's flash and a board that carries another controller than
// the one chosen. First the hook alone, then whole runs against the line-protocol simulator.
#include "WendakWnd.h"

#include "PtyDevice.h"
#include "RunLoop.h"
#include "SError.h"
#include "SMem.h"
#include "WendakLineSim.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

// Built from pointer and length, so a comparison covers the whole string and would not stop early
// at a zero byte.
std::string wndText(const SString& s)
{
    return std::string(s.getBuffer(), size_t(s.getLength()));
}

// Keeps the order of the fields, which matters because the window tells them apart by position.
SStringList list(const Fields& fields)
{
    SStringList out;
    for (const std::string& f : fields)
        out.add(f.c_str());
    return out;
}

// By position, the second field is reported as the board type, the third and fourth as hardware
// and software version, the fifth as controller, the sixth as clock in Hz and the eighth as flash
// size.
const Fields kStamp = {"kaBurn", "QueltStamp", "2", "V1.10", "ATmega8", "3686400", "64", "7168", "0"};

// The literal is split before the "e" because a hex escape takes every hex digit that follows;
// unsplit, \xDF would swallow it. The 7168 is fixed text, so this message fits kStamp only.
const char* const kFlashSizeMessage =
    "Die verf\xFCgbare Flash-Gr\xF6\xDF" "e reicht nicht f\xFCr die zu brennenden Daten aus. Verf\xFCgbar sind 7168 Bytes.";

// The board's own controller comes first, the chosen one second. The split before "ckt" keeps the
// "c" out of the hex escape.
std::string mcuMessage(const std::string& board, const std::string& chosen)
{
    return "Der Wendak ist mit einem " + board + " best\xFC" "ckt. Der eingestellte Zielprozessor ist jedoch ein " +
           chosen + ".";
}

TEST(WendakWnd, IdentificationDescribesTheBoardAndStops)
{
    WendakWnd wnd;
    EXPECT_STREQ(wnd.getClassName(), "WendakWnd");
    EXPECT_EQ(wndText(wnd.portSettings), "COM3,19200,N,8,1");
    wnd.mode = "info";
    SStringList info = list(kStamp);
    // 0 ends the run here although nothing failed; the description is handed out through the error
    // text.
    EXPECT_EQ(wnd.onBootloaderInfo(info), 0);
    EXPECT_EQ(wndText(wnd.getErrorText()), "Port: COM3\r\n"
                                        "Controller: ATmega8 @3686400 Hz\r\n"
                                        "Version (HW/SW): 2 / V1.10\r\n"
                                        "max. Flashsize: 7168");
    EXPECT_EQ(wndText(wnd.controller), "ATmega8");
    EXPECT_EQ(wndText(wnd.boardType), "QueltStamp");
    EXPECT_EQ(wndText(wnd.swVersion), "V1.10");
    // Identification holds for one call only: the mode falls back to "burn", so it has to be set
    // again before the next board is described.
    EXPECT_EQ(wndText(wnd.mode), "burn");

    // The port is ours; numbers are written in decimal as read.
    wnd.mode = "info";
    wnd.setPort("/dev/ttyUSB1");
    // The leading zero checks that the clock is read as decimal, not octal: "016000000" must come
    // out as 16000000.
    SStringList other = list({"kaBurn", "Wendak2", "HW 1.2", "V1.09", "ATmega644", "016000000", "256", "63488", "0"});
    EXPECT_EQ(wnd.onBootloaderInfo(other), 0);
    EXPECT_EQ(wndText(wnd.getErrorText()), "Port: /dev/ttyUSB1\r\n"
                                        "Controller: ATmega644 @16000000 Hz\r\n"
                                        "Version (HW/SW): HW 1.2 / V1.09\r\n"
                                        "max. Flashsize: 63488");
}

TEST(WendakWnd, BurnModeChecksFlashSizeAndController)
{
    struct Case {
        const char* name;
        // Size of the image to burn, not of the board's flash, which is 7168 in every case.
        int flashSize;
        const char* chosen;
        int result;
        std::string message;
    };
    // The limit itself still fits: 7168 passes, 7169 does not. In the last case 9000 bytes are too
    // many and the controller differs as well, and the controller's message wins.
    const Case cases[] = {
        {"fits exactly", 7168, "ATmega8", 1, ""},
        {"one byte too many", 7169, "ATmega8", 0, kFlashSizeMessage},
        {"another controller", 100, "ATmega168", 0, mcuMessage("ATmega8", "ATmega168")},
        {"case counts", 100, "atmega8", 0, mcuMessage("ATmega8", "atmega8")},
        {"both: the controller's message", 9000, "ATmega16", 0, mcuMessage("ATmega8", "ATmega16")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window per case, so no error text or controller carries over from the case before.
        WendakWnd wnd;
        wnd.controller = c.chosen;
        wnd.flashSize = c.flashSize;
        SStringList info = list(kStamp);
        EXPECT_EQ(wnd.onBootloaderInfo(info), c.result);
        EXPECT_EQ(wndText(wnd.getErrorText()), c.message);
        EXPECT_EQ(wndText(wnd.mode), "burn");
        // Burn mode checks the board but does not record its type; identification does.
        EXPECT_EQ(wndText(wnd.boardType), "");
    }
}

// Whole runs of the burn thread against the simulated board.
class WendakWndRun : public ::testing::Test {
protected:
    // The device's callback uses sim, which is declared after device and so destroyed before it.
    // Stopping here ends the callbacks while sim still exists.
    void TearDown() override { device.stop(); }

    // Has to come before run(): it creates the simulator the callback dereferences, then points
    // the window at the device's path.
    void board(const Fields& fields)
    {
        sim = std::make_unique<WendakLineSim>(fields);
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim->receive(d, n, line.baud);
        }));
        wnd.setPort(device.path().c_str());
        wnd.timing = {250, 8, 3000, 3000, 3000, 3000, 10};
    }

    // The window keeps a pointer to the image, so the caller's SMem must live until the run has
    // ended.
    void run(SMem& flash)
    {
        wnd.flashData = &flash;
        wnd.eepromData = nullptr;
        ASSERT_TRUE(wnd.start());
        ASSERT_TRUE(platform::RunLoop::pumpWhile([this] { return wnd.isRunning(); }, 2, 20000));
        // Handles what is still queued once the thread has stopped, so the view is up to date when
        // the test reads it.
        platform::RunLoop::pumpPending();
    }

    SError errors;
    PtyDevice device;
    std::unique_ptr<WendakLineSim> sim;
    WendakWnd wnd;
};

TEST_F(WendakWndRun, IdentificationWritesNothingAndNeedsInfoAgain)
{
    board(kStamp);
    wnd.mode = "info";
    SMem none(0u);
    run(none);
    EXPECT_EQ(wndText(wnd.getErrorText()), "Port: " + device.path() +
                                            "\r\nController: ATmega8 @3686400 Hz\r\n"
                                            "Version (HW/SW): 2 / V1.10\r\nmax. Flashsize: 7168");
    EXPECT_EQ(wndText(wnd.controller), "ATmega8");
    EXPECT_EQ(wndText(wnd.getView().status), wndText(wnd.getErrorText()));
    // Red even though identification succeeded, because its text travels the same way as an error.
    EXPECT_EQ(wnd.getView().statusColor, SWendakBurnWnd::COLOR_RED);
    EXPECT_EQ(sim->frames().size(), 1u) << "the handshake only";
    EXPECT_TRUE(sim->flash().empty());

    // Run again without "info": now a burn, checked against the controller it recorded.
    SMem flash(uint32_t(100));
    // The mode is "burn" again and the recorded ATmega8 matches the board, so these 100 bytes pass
    // both checks.
    for (int i = 0; i < 100; ++i)
        flash.setAt(i, uint8_t(i));
    run(flash);
    EXPECT_EQ(wndText(wnd.getErrorText()), "");
    EXPECT_EQ(sim->flash().size(), 100u);
}

TEST_F(WendakWndRun, AnotherControllerIsRefusedBeforeAnythingIsWritten)
{
    board(kStamp);
    wnd.controller = "ATmega168";
    // 100 bytes fit easily into 7168, so only the controller can be the reason for the refusal.
    SMem flash(uint32_t(100));
    run(flash);
    EXPECT_EQ(wndText(wnd.getErrorText()), mcuMessage("ATmega8", "ATmega168"));
    // The one frame is the handshake, whose answer names the board's controller; the refusal
    // cannot come earlier.
    EXPECT_EQ(sim->frames().size(), 1u);
    EXPECT_TRUE(sim->flash().empty());
}

} // namespace
