// The device library's bootloader back end against the block-protocol simulator: headers,
// echoes, the keyed and counted data bytes, the checksum, the refusals, and the file jobs.
#include "SAvrProgControl.h"

#include "PtyDevice.h"
#include "SComPort.h"
#include "SError.h"
#include "SHexFile.h"
#include "SMapStringToMem.h"
#include "SMem.h"
#include "TempFolder.h"
#include "WendakBlockSim.h"
#include "SMemBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds test data that differs from one 256-byte page to the next: i * 13 repeats modulo 256
// every 256 bytes, so i >> 8 is added to shift each page. Offsets 0, 256 and 512 give 1, 2 and 3,
// so a block written to the wrong address shows up in a comparison.
Bytes controlPattern(int size)
{
    Bytes out(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        out[size_t(i)] = uint8_t(i * 13 + (i >> 8) + 1);
    return out;
}

// Copies by length rather than up to a terminator, so a zero byte inside a message does not cut it
// short.
std::string text(const SString& s)
{
    return std::string(s.getBuffer(), size_t(s.getLength()));
}

// The board on a pty: the port starts at 9600 baud; once the back end has switched it to
// 19200 (after its purge) the board is "reset" and sends its banner.
class SAvrProgControlTest : public ::testing::Test {
protected:
    void SetUp() override { start(WendakBlockSim::Faults()); }
    void TearDown() override { stop(); }

    // Can be called again inside a test to swap the board for one with other faults; it stops the
    // previous run first, because the device callback and the resetter thread both use sim. It
    // must return void for the ASSERT macros to compile.
    void start(const WendakBlockSim::Faults& faults)
    {
        stop();
        sim = std::make_unique<WendakBlockSim>(faults);
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim->receive(d, n);
        }));
        port.settings.fromString(SString(device.path().c_str()) + ",9600");
        ASSERT_TRUE(port.open());
        boardData.comPort = &port;
        prog.init(&boardData);
        prog.timeouts = {3000, 1500, 1500};   // the silent cases end soon, a busy machine answers in time
        // Plays the reset on a second thread because writeData blocks the test thread while it
        // waits for the banner. The loop gives up after 600 rounds of 5 ms, roughly three seconds,
        // or as soon as quit is set, so a test that never switches the baud rate still ends.
        resetter = std::thread([this] {
            for (int i = 0; i < 600 && !quit; ++i) {
                if (device.line().baud == 19200) {
                    device.send(sim->reset());
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }

    void stop()
    {
        // The thread has to be joined before the device is stopped, since it reads the line state
        // and sends through it. Clearing quit afterwards lets the next start() run a fresh
        // resetter.
        quit = true;
        if (resetter.joinable())
            resetter.join();
        quit = false;
        port.close();
        device.stop();
    }

    SError errors;
    PtyDevice device;
    std::unique_ptr<WendakBlockSim> sim;
    SComPort port;
    SAvrBoardData boardData;
    SAvrProgControl prog;
    std::thread resetter;
    // Atomic because the test thread sets it while the resetter polls it.
    std::atomic<bool> quit{false};
};

} // namespace

TEST_F(SAvrProgControlTest, BurnsImagesBlockByBlock)
{
    struct Case {
        int size;
        std::vector<Bytes> headers;
    };
    // Headers carry address and length as 16-bit values, high byte first. For 1500 bytes the third
    // block starts at 1024 (4, 0) and holds the remaining 476 bytes (1, 0xDC). An empty image
    // sends no header but must still finish normally.
    const Case cases[] = {
        {0, {}},
        {3, {{'W', 0, 0, 0, 3}}},
        {512, {{'W', 0, 0, 2, 0}}},
        {513, {{'W', 0, 0, 2, 0}, {'W', 2, 0, 0, 1}}},
        {1500, {{'W', 0, 0, 2, 0}, {'W', 2, 0, 2, 0}, {'W', 4, 0, 1, 0xDC}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        start(WendakBlockSim::Faults());
        const Bytes image = controlPattern(c.size);
        SMem mem = memOf(image);
        ASSERT_EQ(prog.writeData(mem), 1) << text(prog.message);
        EXPECT_EQ(sim->headers(), c.headers);
        EXPECT_EQ(sim->flash(), image);
        EXPECT_EQ(sim->checksumSize(), c.size);
        EXPECT_TRUE(sim->ended());
        // The streamed front() is evaluated only when the expectation fails, so it is not called
        // on an empty list.
        EXPECT_TRUE(sim->faults().empty()) << sim->faults().front();
    }
}

// Each byte is XORed with 0xA7 and with the low byte of the count of bytes left in its block. The
// count restarts per block: 515 bytes make blocks of 512 and 3, so the second one counts 3, 2, 1.
// With image[1] = 0x0E the wire byte is 0x0E ^ 0xA7 ^ 0xFF = 0x56.
TEST_F(SAvrProgControlTest, DataBytesCarryKeyAndFallingCounter)
{
    const Bytes image = controlPattern(515);
    SMem mem = memOf(image);
    ASSERT_EQ(prog.writeData(mem), 1) << text(prog.message);
    const auto raw = sim->rawBlocks();
    // Fatal checks, because the lines below index into the blocks.
    ASSERT_EQ(raw.size(), 2u);
    ASSERT_EQ(raw[0].size(), 512u);
    EXPECT_EQ(raw[0][0], uint8_t(image[0] ^ 0xA7 ^ 0x00));   // 512 modulo 256
    EXPECT_EQ(raw[0][1], uint8_t(image[1] ^ 0xA7 ^ 0xFF));
    EXPECT_EQ(raw[0][511], uint8_t(image[511] ^ 0xA7 ^ 0x01));
    ASSERT_EQ(raw[1].size(), 3u);
    EXPECT_EQ(raw[1][0], uint8_t(image[512] ^ 0xA7 ^ 0x03));
    EXPECT_EQ(raw[1][1], uint8_t(image[513] ^ 0xA7 ^ 0x02));
    EXPECT_EQ(raw[1][2], uint8_t(image[514] ^ 0xA7 ^ 0x01));
}

TEST_F(SAvrProgControlTest, BoardFaultsFailTheWrite)
{
    struct Case {
        const char* name;
        WendakBlockSim::Faults faults;
        std::string message;
        bool handshake;
    };
    WendakBlockSim::Faults noName, silent, lower, refused, lost, sum;
    noName.bannerWithoutName = true;
    silent.silentHandshake = true;
    lower.lowerCaseEcho = true;
    refused.refuseBlock = 1;
    lost.silentBlock = 0;
    sum.wrongChecksum = true;
    // The 700-byte image makes a second block at 512 (0x0200) with 188 bytes (0xBC), which gives
    // the echo and address texts below. The checksum message is split into several literals
    // because a hex escape would otherwise swallow the following b, e or f as further digits.
    const Case cases[] = {
        {"banner without Wendak", noName, "Fehler: Wendak reagiert nicht.\r\n", false},
        {"silent handshake", silent, "Fehler: keine Antwort von Board auf Brennmodus.(0,", true},
        // The first header has no hex letters; the second one's echo differs in case.
        {"lower-case echo", lower, "Fehler: setzen der Adresse fehlgeschlagen ( A0200S00BC !=  A0200S00bc).\r\n", true},
        {"refused block", refused, "Fehler: beim Schreiben des Blockes auf Adresse 512 (E0) \r\n", true},
        {"silent block", lost, "Fehler: beim Schreiben des Blockes auf Adresse 0 () \r\n", true},
        {"wrong checksum", sum, "Fehler: beim \xDC" "berpr\xFC" "fen der Firmware.\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.faults);
        SMem mem = memOf(controlPattern(700));
        EXPECT_EQ(prog.writeData(mem), 0);
        EXPECT_NE(text(prog.message).find(c.message), std::string::npos) << text(prog.message);
        EXPECT_EQ(sim->handshakeSeen(), c.handshake);
        EXPECT_FALSE(sim->ended()) << "no 'X' after a failure";
        // Cleared so that the text of one case cannot satisfy the search in the next.
        prog.message = "";
    }
}

TEST_F(SAvrProgControlTest, EmptyImageExpectsTheChecksumSeed)
{
    // The seed 0x24 is all the checksum an empty image has; an answer off by one fails.
    WendakBlockSim::Faults sum;
    sum.wrongChecksum = true;
    // Replaces the fault-free board from SetUp. With that board an empty image succeeds, so the 0
    // expected here comes from the checksum answer.
    start(sum);
    SMem empty(0u);
    EXPECT_EQ(prog.writeData(empty), 0);
    EXPECT_EQ(sim->checksumSize(), 0);
    EXPECT_TRUE(sim->headers().empty());
}

TEST_F(SAvrProgControlTest, ImagesBeyondSixteenBitsAreRefusedBeforeAnythingIsSent)
{
    // 65536 is the smallest size that no longer fits in 16 bits.
    SMem mem = memOf(controlPattern(65536));
    EXPECT_EQ(prog.writeData(mem), 0);
    EXPECT_NE(text(prog.message).find("65536"), std::string::npos) << text(prog.message);
    EXPECT_TRUE(device.received().empty());
    EXPECT_EQ(device.line().baud, 9600u) << "the port is left alone";
}

TEST_F(SAvrProgControlTest, ExecuteTakesFlashFilesAndImagesOnly)
{
    TempFolder tmp;
    const Bytes image = controlPattern(600);
    SMem mem = memOf(image);
    const std::string good = tmp.file("good.hex");
    ASSERT_TRUE(SHexFile().save(good.c_str(), mem));
    // The record's bytes before the checksum add up to 0x88, so a valid checksum would be 0x78;
    // the 00 at the end makes the file unloadable.
    const std::string bad = tmp.write("bad.hex", ":10000000000102030405060708090A0B0C0D0E0F00\r\n");

    struct Case {
        const char* key;
        std::string value;
        int result;
        std::string message;
        bool sent;
    };
    // An unsupported job leaves a message but still returns 1, whereas a file that is missing or
    // cannot be loaded returns 0. In neither case is the handshake reached. The value is a path
    // for write-flash-file and the raw image for write-flash.
    const Case cases[] = {
        {"write-flash-file", good, 1, "", true},
        {"write-flash", std::string(image.begin(), image.end()), 1, "", true},
        {"read-flash", "", 1, "Fehler: Diese Operation wird nicht unterst\xFCtzt(read-flash).\r\n", false},
        {"write-eeprom", "x", 1, "(write-eeprom).\r\n", false},
        {"write-flash-file", tmp.file("missing.hex"), 0, "missing.hex' wurde nicht gefunden.\r\n", false},
        {"write-flash-file", bad, 0, "bad.hex' konnten nicht geladen werden", false},
    };
    for (const Case& c : cases) {
        // The parentheses make the first addition involve a std::string; two plain character
        // pointers cannot be added.
        SCOPED_TRACE(c.key + (": " + c.value.substr(0, 40)));
        start(WendakBlockSim::Faults());
        SMapStringToMem jobs;
        jobs.set(c.key, memOf(Bytes(c.value.begin(), c.value.end())));
        EXPECT_EQ(prog.execute(jobs), c.result);
        if (c.message.empty())
            EXPECT_EQ(text(prog.message), "");
        else
            EXPECT_NE(text(prog.message).find(c.message), std::string::npos) << text(prog.message);
        EXPECT_EQ(sim->handshakeSeen(), c.sent);
        if (c.sent) {
            EXPECT_EQ(sim->flash(), image);
            EXPECT_TRUE(sim->faults().empty());
        }
    }
}
