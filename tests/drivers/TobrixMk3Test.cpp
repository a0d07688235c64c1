// The command-mode driver against the simulated MK3 programmer: the way into kaMode at the
// rate the programmer runs at, the signature check, the reply reader's classes and failure
// texts, the command table, the write handshake, block reads, sums, verification with its
// read-back, fuse, lock and calibration bytes, the speed scans, and the faults that must
// fail a run (0xBB and "error" replies, a request past the image, talk without an answer).
#include "AvrMcuXml.h"
#include "OutputManager.h"
#include "PtyDevice.h"
#include "SApplicationBasic.h"
#include "SError.h"
#include "SResources.h"
#include "TempFolder.h"
#include "TobrixMk3.h"
#include "TobrixMk3Sim.h"
#include "SStringText.h"
#include "SMemBytes.h"
#include "SourceResources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives test data that differs from one 256-byte block to the next. With seed 1, byte 0 is 1; byte
// 256 has i * 7 = 1792, which is 0 modulo 256, plus 1 and plus 256 / 251 = 1, so it is 2. A block
// that is repeated or written at the wrong address therefore shows up in a comparison, which a
// pattern with a period of 256 would hide.
std::vector<uint8_t> mk3Pattern(size_t size, unsigned seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i * 7 + seed + i / 251) & 0xFF);
    return bytes;
}

// Substring search, so a caller can look for a text whose line also carries a time or other
// varying parts. An empty list gives false.
bool mk3Has(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// The resources (the controller database) of the source tree.
struct Resources {
    TempFolder dir;
    // Takes the path of dir in its initialiser, so dir must stay declared before it; members are
    // built in the order of their declaration.
    ScopedEnv tmp{"TMPDIR", dir.path()};
    SResources resources;
    Resources()
    {
        dir.write("prog/zentrim", "no pack here");
        // Folder, program path and source lookup are all set before init() is called at the end;
        // the prog/zentrim file is written first so that the path given here names an existing
        // file.
        resources.setProgramFolder((dir.path() + "/prog").c_str());
        resources.setProgramPath((dir.path() + "/prog/zentrim").c_str());
        useSourceResources(resources);
        resources.init();
    }
};

// Starts from the simulator's default target and replaces only what differs, so signature byte 0
// keeps its default. The larger flash lets a test write an image of 25000 bytes, which the 8192
// bytes used elsewhere could not hold.
TobrixMk3Sim::Target atmega328p()
{
    TobrixMk3Sim::Target target;
    target.signature[1] = 0x95;
    target.signature[2] = 0x0F;
    target.flashSize = 32768;
    target.eepromSize = 1024;
    return target;
}

// Wires the driver to the simulator through a pseudo terminal: bytes the driver writes to the port
// reach sim.receive() with the line's current rate. Tests call the driver and then compare what
// the simulator recorded with what the driver put into output. No test starts connected; each
// calls connect() itself.
class TobrixMk3Test : public ::testing::Test {
protected:
    explicit TobrixMk3Test(const TobrixMk3Sim::Target& target = TobrixMk3Sim::Target()) : sim(target) {}

    void SetUp() override
    {
        // The rate is handed over with each chunk, because the simulator has to judge whether the
        // driver talks at the speed it was set to. ASSERT stops the set-up if the device cannot
        // start, since configure() needs its path.
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim.receive(d, n, line.baud);
        }));
        // No expected controller by default, so connect() runs without the signature check unless
        // a test configures one.
        configure("");
        mk3.outputManager = &output;
    }
    // An empty mcu leaves the key out altogether instead of storing an empty name. The 500000 in
    // comConfig is also the rate the port must return to after a speed scan.
    void configure(const char* mcu)
    {
        SMapStringToString settings;
        settings.set("port", device.path().c_str());
        settings.set("comConfig", "com1,500000");
        if (*mcu)
            settings.set("mcu", mcu);
        mk3.config(settings);
    }

    // Output parts of one type (1 text, 2 line, 3 error), oldest first.
    std::vector<std::string> take(int type)
    {
        std::vector<std::string> out;
        SString text;
        while (output.takeOutput(text, type)) {
            std::string line = str(text);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            out.push_back(line);
            text = "";
        }
        return out;
    }
    // Removes what it returns: a second call gives only the progress reported since the first,
    // which lets one test check several steps in turn.
    std::vector<std::string> progress()
    {
        std::vector<std::string> out;
        SString text;
        while (output.takeProgress(text))
            out.push_back(str(text));
        return out;
    }
    // The recorded commands from the first one equal to first, that one included. It cuts off what
    // connect() sent for its signature check. If the command never came the result is empty, so a
    // comparison with a non-empty list fails.
    std::vector<std::string> after(const std::string& first)
    {
        std::vector<std::string> all = sim.commands();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == first)
                return std::vector<std::string>(all.begin() + long(i), all.end());
        return {};
    }

    // The order of these members matters on the way down: they are destroyed in reverse, so mk3
    // goes first, while the output it points to still exists, and device goes before the sim its
    // callback uses.
    SError errors;
    SApplicationBasic app;
    Resources resources;
    AvrMcuXml database;
    OutputManager output;
    TobrixMk3Sim sim;
    PtyDevice device;
    TobrixMk3 mk3;
};

class TobrixMk3Big : public TobrixMk3Test {
protected:
    TobrixMk3Big() : TobrixMk3Test(atmega328p()) {}
};

// ---- the link ----------------------------------------------------------------------------------

TEST_F(TobrixMk3Test, ConnectFindsTheRateTheProgrammerRunsAtAndKeepsIt)
{
    // Each rate stays long enough for the simulator to see the frame at it, also on a busy
    // machine.
    mk3.waits.smartReply = 600;
    // The order in which the driver is expected to try the rates. A programmer at 115200 (at = 2)
    // must see the tries 500000, 250000, 115200 and no more.
    const std::vector<unsigned> order = {500000, 250000, 115200, 19200};
    for (size_t at = 0; at < order.size(); ++at) {
        SCOPED_TRACE(order[at]);
        sim.setBaud(order[at]);
        // The simulator's list grows over all passes, so only the entries added by this connect()
        // are compared. They begin at 500000 again in each pass: a rate found earlier is not the
        // starting point of the next search.
        const size_t before = sim.smartRatesTried().size();
        ASSERT_EQ(mk3.connect(), 1);
        std::vector<unsigned> tried = sim.smartRatesTried();
        EXPECT_EQ(std::vector<unsigned>(tried.begin() + long(before), tried.end()),
                  std::vector<unsigned>(order.begin(), order.begin() + long(at) + 1));
        EXPECT_EQ(mk3.port.settings.nBaudRate, int(order[at]));
        EXPECT_TRUE(sim.inKaMode());
        // The link works at that rate.
        SString reply;
        EXPECT_EQ(mk3.sendCmd("@main ver", &reply), 1);
        EXPECT_EQ(str(reply), "Tobrix MK3, V3.12");
        mk3.disconnect();
    }
}

TEST_F(TobrixMk3Test, ConnectFailures)
{
    // Each rate stays long enough for the simulator to see the frame at it, also on a busy
    // machine.
    mk3.waits.smartReply = 500;
    // A driver that was never configured has no port to open; connect() has to report that as 0.
    TobrixMk3 noPort;
    EXPECT_EQ(noPort.connect(), 0);

    // Nobody answers 'm': two passes over the four rates, then the port is closed.
    sim.setBaud(9600);
    EXPECT_EQ(mk3.connect(), 0);
    EXPECT_EQ(sim.smartRatesTried(), (std::vector<unsigned>{500000, 250000, 115200, 19200, 500000, 250000, 115200, 19200}));
    EXPECT_FALSE(mk3.isConnected());
}

TEST_F(TobrixMk3Test, TheExpectedControllerIsChecked)
{
    // Configuring again is enough to turn the check on; it takes effect at the next connect().
    configure("atmega8");   // the database compares names ignoring case
    ASSERT_EQ(mk3.connect(), 1);
    EXPECT_EQ(str(mk3.foundMcu), "ATmega8");
    EXPECT_FALSE(mk3.mcuMismatch);
    mk3.disconnect();

    configure("ATmega328P");
    // The mismatch closes the link, yet foundMcu keeps the name of the chip that was found.
    // Together with mcuMismatch this tells a wrong controller apart from a programmer that did not
    // answer.
    EXPECT_EQ(mk3.connect(), 0);
    EXPECT_TRUE(mk3.mcuMismatch);
    EXPECT_EQ(str(mk3.foundMcu), "ATmega8");
    EXPECT_FALSE(mk3.isConnected());
}

// Expects three classes of reply: "ok" gives 1 and the trimmed text after the first comma; a line
// starting with 0xBB gives 0, the prefix "E1:" and error code 0; "error" gives 0, the prefix "E2:"
// and code 8. Lines of no class are passed over until one of these comes.
TEST_F(TobrixMk3Test, RepliesAreClassifiedByTheirBeginning)
{
    struct Case {
        const char* name;
        std::string answer;
        int result;
        std::string reply;
        int errorCode;
    };
    const Case cases[] = {
        {"ok alone", "ok\n", 1, "", 0},
        {"value trimmed, later commas kept", "ok,  V3.12, build 7 \r\n", 1, "V3.12, build 7", 0},
        {"other lines are skipped", "@main ver\nbusy\nok,5\n", 1, "5", 0},
        {"0xBB line", "\xBB" "no target \n", 0, "E1:\xBB" "no target", 0},
        {"error line", "error 12: unknown\n", 0, "E2:error 12: unknown", 8},
        {"error after skipped lines", "echo\nerror\n", 0, "E2:error", 8},
    };
    ASSERT_EQ(mk3.connect(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a code left by the case before cannot be taken for this
        // one's.
        mk3.setErrorCode(0);
        sim.setAnswer("@main ver", c.answer);
        // Starts with a text no case expects, which proves that a bare "ok" empties the reply
        // instead of leaving it alone.
        SString reply("unchanged");
        EXPECT_EQ(mk3.sendCmd("@main ver", &reply), c.result);
        EXPECT_EQ(str(reply), c.reply);
        EXPECT_EQ(mk3.getErrorCode(), c.errorCode);
    }
}

TEST_F(TobrixMk3Test, TimeOutsAreCountedInEmptyPollsAndBoundedByTheClock)
{
    ASSERT_EQ(mk3.connect(), 1);
    sim.setMute("@main ver");
    // Shortened to keep the test quick; the same number must come back in the failure text,
    // "timeout 300ms".
    mk3.waits.command = 300;
    SString reply;
    EXPECT_EQ(mk3.sendCmd("@main ver", &reply), 0);
    EXPECT_EQ(str(reply), "timeout 300ms");
    EXPECT_EQ(mk3.getErrorCode(), Programmer::ERROR_TIMEOUT);

    // A programmer that keeps sending lines that are no reply still runs into the time-out.
    std::atomic<bool> talking{true};
    // Sends a line about every 10 ms, far more often than the 300 ms limit. A wait that counted
    // only silent polls would hardly ever advance, so this needs the limit by the clock.
    std::thread chatter([&] {
        while (talking.load()) {
            device.send(std::string("busy\n"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    mk3.setErrorCode(0);
    reply = "";
    const int result = mk3.sendCmd("@main ver", &reply);
    // The thread is stopped and joined before the results are checked; a std::thread destroyed
    // while still joinable would end the whole test program.
    talking.store(false);
    chatter.join();
    EXPECT_EQ(result, 0);
    // Only the beginning is compared here, as the text's number is not pinned down when lines keep
    // arriving.
    EXPECT_EQ(str(reply).rfind("timeout ", 0), 0u) << str(reply);
    EXPECT_EQ(mk3.getErrorCode(), Programmer::ERROR_TIMEOUT);
}

TEST_F(TobrixMk3Test, AnAbortEndsTheWaitWithExternCancel)
{
    ASSERT_EQ(mk3.connect(), 1);
    sim.setNoise("@main ver", "echo\n");
    sim.setMute("@main ver");
    // Asked for before the command is sent, so sendCmd() must honour a request that is already
    // pending and not clear it at its start. The code stays 0, which sets an abort apart from
    // ERROR_TIMEOUT.
    mk3.abort();
    SString reply;
    EXPECT_EQ(mk3.sendCmd("@main ver", &reply), 0);
    EXPECT_EQ(str(reply), "extern cancel");
    EXPECT_EQ(mk3.getErrorCode(), 0);
}

TEST_F(TobrixMk3Test, SignatureAndVersionAreSentAfterAnEscape)
{
    ASSERT_EQ(mk3.connect(), 1);
    EXPECT_EQ(mk3.readSignature(), 0x1E9307);
    EXPECT_EQ(str(mk3.readVersion()), "Tobrix MK3, V3.12");
    // One escape for each of the two commands. The list below also shows that connect() without an
    // expected controller records no command of its own.
    EXPECT_EQ(sim.escapes(), 2);
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"@prog readSig", "@main ver"}));

    sim.setAnswer("@prog readSig", "ok,0x1e93\n");
    EXPECT_EQ(mk3.readSignature(), 0);   // not "0x" and six digits
    mk3.disconnect();
    // Without a link both calls give their empty values, 0 and "", rather than an earlier result.
    EXPECT_EQ(mk3.readSignature(), 0);
    EXPECT_EQ(str(mk3.readVersion()), "");
}

// ---- jobs ------------------------------------------------------------------------------------------

TEST_F(TobrixMk3Test, FlashGoesBeforeEepromAndEverythingIsWrittenAndVerified)
{
    // This programmer erases flash and EEPROM when a flash write begins.
    sim.setEraseOnFlashWrite(true);
    const std::vector<uint8_t> flash = mk3Pattern(3000, 1);
    const std::vector<uint8_t> eeprom = mk3Pattern(100, 9);
    SMapStringToMem memories;
    memories.setSorted(true);   // as the workflow builds it: "eeprom" sorts before "flash"
    memories.set("flash", memOf(flash));
    memories.set("eeprom", memOf(eeprom));
    memories.set("fuses", SMem(SString("lfuse=0xE4;hfuse=0xD8;lock=0x3C")));
    // A name the driver does not know; it must neither fail the job nor cause a command.
    memories.set("other", memOf({1}));
    ASSERT_EQ(mk3.connect(), 1);
    sim.clearCommands();

    EXPECT_EQ(mk3.writeData(memories), 1);
    EXPECT_EQ(mk3.getErrorCode(), 0);
    std::vector<uint8_t> onChip = sim.flash();
    EXPECT_EQ(std::vector<uint8_t>(onChip.begin(), onChip.begin() + 3000), flash);
    // The byte right after the image is still in the erased state, so nothing was written beyond
    // 3000 bytes.
    EXPECT_EQ(onChip[3000], 0xFF);
    std::vector<uint8_t> eepromOnChip = sim.eeprom();
    EXPECT_EQ(std::vector<uint8_t>(eepromOnChip.begin(), eepromOnChip.begin() + 100), eeprom);
    EXPECT_EQ(sim.lfuse(), 0xE4);
    EXPECT_EQ(sim.hfuse(), 0xD8);
    // 0x3C is 0011 1100; with bits 7 and 6 set it becomes 1111 1100, that is 0xFC.
    EXPECT_EQ(sim.lock(), 0xFC);   // the two top bits of the lock byte go out as 1
    // Each byte is read back after its write.
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"m:prog", "enterPm", "burnFlash 0 3000", "sumFlash 0 3000",
                                                        "burnEeprom 0 100", "sumEeprom 0 100", "burnFuseLock 1 0xe4",
                                                        "readFuseLock 1", "burnFuseLock 2 0xd8", "readFuseLock 2",
                                                        "burnFuseLock L 0xfc", "readFuseLock L", "leavePm",
                                                        "m:main"}));
    // 3000 bytes of flash and 100 of EEPROM: no block was sent twice and none was padded.
    EXPECT_EQ(sim.rawBytesReceived(), 3100u);

    const std::vector<std::string> lines = take(2);
    // The German texts are Latin-1. A literal is split after \xFC where the next letter is a hex
    // digit, such as the c of "ckgelesen", because the escape would otherwise swallow it.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "schreibe Flash: 3000 Bytes", "schreibe EEPROM: 100 Bytes",
                         "lfuse: 0xE4 geschrieben, 0xE4 zur\xFC" "ckgelesen: gepr\xFC" "ft.",
                         "hfuse: 0xD8 geschrieben, 0xD8 zur\xFC" "ckgelesen: gepr\xFC" "ft.",
                         "lock: Das Datenblatt legt die Bits 7, 6 auf 1 fest: 0x3C wird als 0xFC geschrieben.",
                         "lock: 0xFC geschrieben, 0xFC zur\xFC" "ckgelesen (verglichene Bits: 5, 4, 3, 2, 1, 0): "
                         "gepr\xFC" "ft."}));
    std::vector<std::string> expected = {"flash|write|0|3000"};
    // Adds the steps 256, 512 up to 2816, eleven full blocks; the remaining 184 bytes lead to the
    // entry for 3000 that follows.
    for (int d = 256; d < 3000; d += 256)
        expected.push_back("flash|write|" + std::to_string(d) + "|3000");
    for (const char* p : {"flash|write|3000|3000", "flash|verify|3000|3000", "flash|ok|3000|3000", "eeprom|write|0|100",
                          "eeprom|write|100|100", "eeprom|verify|100|100", "eeprom|ok|100|100", "lfuse|ok", "hfuse|ok",
                          "lock|ok"})
        expected.push_back(p);
    EXPECT_EQ(progress(), expected);
    const std::vector<std::string> texts = take(1);
    // The write and the check of both memories, each named with its time.
    const char* steps[] = {"Flash geschrieben in ", "Flash gepr\xFC" "ft in ", "EEPROM geschrieben in ",
                           "EEPROM gepr\xFC" "ft in "};
    // ASSERT, because the loop below uses the index on steps, which has just four entries.
    ASSERT_EQ(texts.size(), 4u);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].rfind(steps[i], 0), 0u) << texts[i];
    EXPECT_TRUE(take(3).empty());
}

// An EEPROM file that names a few bytes at an address: only they go out, and the line, the
// bar and the count of what the programmer took say those bytes, not the image's size.
TEST_F(TobrixMk3Test, AFewEepromBytesAreCountedAsTheBytesWritten)
{
    std::vector<uint8_t> image(25, 0xFF);
    for (size_t i = 16; i < image.size(); ++i)
        image[i] = uint8_t(i);
    SMapStringToMem memories;
    memories.set("eeprom", memOf(image));
    // The end is exclusive: 16 to 25 covers 25 - 16 = 9 bytes, matching "burnEeprom 16 9". The
    // sixteen 0xFF bytes before it are only filling.
    mk3.eepromSpans.add(16, 25);
    ASSERT_EQ(mk3.connect(), 1);
    sim.clearCommands();
    EXPECT_EQ(mk3.writeData(memories), 1);
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"m:prog", "enterPm", "burnEeprom 16 9", "sumEeprom 16 9",
                                                        "leavePm", "m:main"}));
    EXPECT_EQ(take(2), std::vector<std::string>{"schreibe EEPROM: 9 Bytes"});
    EXPECT_EQ(progress(), (std::vector<std::string>{"eeprom|write|0|9", "eeprom|write|9|9", "eeprom|verify|9|9",
                                                    "eeprom|ok|9|9"}));
    // The argument picks the memory: false gives the 9 EEPROM bytes, true gives 0, since no flash
    // was written in this job.
    EXPECT_EQ(mk3.acknowledged(false), 9);
    EXPECT_EQ(mk3.acknowledged(true), 0);
}

TEST_F(TobrixMk3Test, AnEmptyEepromIsNotWritten)
{
    SMapStringToMem memories;
    memories.set("eeprom", SMem(0u));
    // Contains one valid entry and one unknown name. The unknown name is passed over, and the
    // empty EEPROM does not keep the fuse from being written.
    memories.set("fuses", SMem(SString("lfuse=0xE2;bogus=0x11")));
    ASSERT_EQ(mk3.connect(), 1);
    sim.clearCommands();
    EXPECT_EQ(mk3.writeData(memories), 1);
    EXPECT_EQ(sim.commands(),
              (std::vector<std::string>{"m:prog", "enterPm", "burnFuseLock 1 0xe2", "readFuseLock 1", "leavePm",
                                        "m:main"}));
    EXPECT_EQ(take(2), std::vector<std::string>{"lfuse: 0xE2 geschrieben, 0xE2 zur\xFC" "ckgelesen: gepr\xFC" "ft."});
}

// A fuse text whose value is no byte must never reach the chip, not even cut to eight bits:
// nothing at all is written, and the error names the entry.
TEST_F(TobrixMk3Test, AFuseValueThatIsNoByteWritesNothing)
{
    // Too large (0x1E4 would become 0xE4 if cut), too large in decimal after a valid hfuse entry,
    // hex without 0x, no value, and a wrong digit. The second case shows that the whole text has
    // to be checked before the first byte goes out.
    for (const char* text : {"lfuse=0x1E4", "hfuse=0xD9;lock=300", "lfuse=E4", "lfuse=", "lock=0x3G"}) {
        SCOPED_TRACE(text);
        SMapStringToMem memories;
        memories.set("flash", memOf(mk3Pattern(256, 1)));
        memories.set("fuses", SMem(SString(text)));
        ASSERT_EQ(mk3.connect(), 1);
        sim.clearCommands();
        EXPECT_EQ(mk3.writeData(memories), 0);
        // Not even the switch to programming mode is sent, so the valid flash image in the same
        // job stays unwritten too.
        EXPECT_EQ(sim.commands(), std::vector<std::string>{});
        const std::vector<std::string> errors = take(3);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("Fehler: ung\xFCltiger Wert f\xFCr ", 0), 0u) << errors[0];
        mk3.disconnect();
    }
}

// The chunks follow each other without gap or overlap: 10240 + 10240 + 4520 = 25000. This needs
// the larger target, whose flash holds the whole image.
TEST_F(TobrixMk3Big, SumsAreAskedForInChunksOf10240Bytes)
{
    SMapStringToMem memories;
    memories.set("flash", memOf(mk3Pattern(25000, 3)));
    ASSERT_EQ(mk3.connect(), 1);
    EXPECT_EQ(mk3.writeData(memories), 1);
    EXPECT_EQ(sim.sumRanges(), (std::vector<std::pair<long, long>>{{0, 10240}, {10240, 10240}, {20480, 4520}}));
}

TEST_F(TobrixMk3Test, AReadComesInBlocksAndEndsWithOk)
{
    const std::vector<uint8_t> image = mk3Pattern(8192, 5);
    sim.setFlash(image);
    ASSERT_EQ(mk3.connect(), 1);
    // The work_ methods are single steps of a job, so the test has to enter programming mode
    // itself before it reads.
    ASSERT_EQ(mk3.work_enterPM(), 1);
    SMem data;
    EXPECT_EQ(mk3.work_readFlash(data, 0, 2500), 1);
    EXPECT_EQ(memBytes(data), std::vector<uint8_t>(image.begin(), image.begin() + 2500));
    // The count is the running total after each block: 1024, 2048, then 452 more to reach 2500.
    // One command covers the whole range, as the last recorded one shows.
    EXPECT_EQ(progress(), (std::vector<std::string>{"flash|read|1024|2500", "flash|read|2048|2500", "flash|read|2500|2500"}));
    EXPECT_EQ(sim.commands().back(), "readFlash 0 2500");

    // EEPROM blocks are 128 bytes.
    EXPECT_EQ(mk3.work_readEeprom(data, 0, 300), 1);
    EXPECT_EQ(progress(), (std::vector<std::string>{"eeprom|read|128|300", "eeprom|read|256|300", "eeprom|read|300|300"}));
}

TEST_F(TobrixMk3Test, AReadThatStopsShortOrIsRefusedFails)
{
    mk3.waits.flashBlock = 300;
    ASSERT_EQ(mk3.connect(), 1);
    ASSERT_EQ(mk3.work_enterPM(), 1);
    SMem data;
    // The data ends after 1500 bytes: one full block of 1024 and 476 bytes of the second. The
    // incomplete block is not kept, hence the size of 1024 below.
    sim.setReadCut(1500);
    EXPECT_EQ(mk3.work_readFlash(data, 0, 2500), 0);
    EXPECT_EQ(mk3.getErrorCode(), Programmer::ERROR_TIMEOUT);
    EXPECT_EQ(data.getSize(), 1024);   // the partial data stays

    sim.clearFaults();
    // Here the data comes in full but the closing word is not "ok". That must fail the read as
    // well, with ERROR_REFUSED and not ERROR_TIMEOUT.
    sim.setReadFinal("nak");
    mk3.setErrorCode(0);
    EXPECT_EQ(mk3.work_readFlash(data, 0, 100), 0);
    EXPECT_EQ(mk3.getErrorCode(), Programmer::ERROR_REFUSED);
}

TEST_F(TobrixMk3Test, ReadDataTakesTheSizesOfTheController)
{
    const std::vector<uint8_t> image = mk3Pattern(8192, 2);
    sim.setFlash(image);
    configure("ATmega8");
    ASSERT_EQ(mk3.connect(), 1);
    SMapStringToMem memories;
    // The empty entry just asks for this memory; the length of 8192 comes from the database entry
    // of the configured controller.
    memories.set("flash", SMem(0u));
    EXPECT_EQ(mk3.readData(memories), 1);
    EXPECT_EQ(memBytes(*memories.getValueAt(0)), image);
    EXPECT_EQ(take(1).front(), "lese Flash ...");
    // With a controller configured, connect() has already sent commands for its check, so the
    // comparison starts at "m:prog".
    EXPECT_EQ(after("m:prog"), (std::vector<std::string>{"m:prog", "enterPm", "readFlash 0 8192", "leavePm", "m:main"}));
}

TEST_F(TobrixMk3Test, AReadForAnUnknownControllerSendsNothing)
{
    ASSERT_EQ(mk3.connect(), 1);
    // Set after connect(), so the link is up without a controller check and the failure comes from
    // looking up the sizes.
    mk3.expectedMcu = "ATnothing";
    sim.clearCommands();
    SMapStringToMem memories;
    memories.set("eeprom", SMem(0u));
    EXPECT_EQ(mk3.readData(memories), 0);
    EXPECT_TRUE(sim.commands().empty());
    const std::vector<std::string> errors = take(3);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ATnothing"), std::string::npos);
}

TEST_F(TobrixMk3Test, AChecksumMismatchNamesTheDifferingBytes)
{
    struct Case {
        size_t stuck;
        size_t reported;
    };
    // The report is limited: one differing byte gives one line after the heading, while 30 give
    // only 21, so that a badly written chip does not flood the output.
    for (const Case& c : {Case{1, 1}, Case{30, 21}}) {
        SCOPED_TRACE(c.stuck);
        TobrixMk3Sim::Target target;
        // Removes the stuck bytes of the previous pass, which would otherwise add to this one's.
        sim.clearFaults();
        // Bytes from 10 on keep 0x00 whatever is written, so the sum over the 600 bytes of 0x5A
        // differs. The first difference is then reported at byte 10 as 0x5A against 0x0, without a
        // leading zero.
        for (size_t i = 0; i < c.stuck; ++i)
            sim.setStuckFlashByte(10 + i, 0x00);
        SMapStringToMem memories;
        memories.set("flash", memOf(std::vector<uint8_t>(600, 0x5A)));
        ASSERT_EQ(mk3.connect(), 1);
        sim.clearCommands();
        EXPECT_EQ(mk3.writeData(memories), 0);
        EXPECT_EQ(mk3.getErrorCode(), Programmer::ERROR_CHECKSUM);
        const std::vector<std::string> progressLines = progress();
        EXPECT_TRUE(mk3Has(progressLines, "flash|Fehler|600|600"));
        const std::vector<std::string> errorLines = take(3);
        ASSERT_EQ(errorLines.size(), c.reported + 1);
        EXPECT_EQ(errorLines[0], "Die Pr\xFC" "fsumme der gebrannten Daten stimmt nicht \xFC" "berein.");
        EXPECT_EQ(errorLines[1], "Unterschied bei Byte 10 (org: 0x5A != read: 0x0)");
        EXPECT_TRUE(mk3Has(take(1), "lese Flash, um Fehler zu ermitteln"));
        EXPECT_EQ(sim.countCommands("readFlash 0 600"), 1);
        EXPECT_EQ(sim.countCommands("leavePm"), 0);   // differing bytes fail the job: the run stops
        // Drains the one output type not checked above before the next pass.
        take(2);
        mk3.disconnect();
    }
}

// Each refusal comes at a different step of the same flash job. Two error lines are expected:
// first the step that failed, then the programmer's own answer without the "E1:" or "E2:" prefix
// that sendCmd() puts before it.
TEST_F(TobrixMk3Test, RefusalsStopTheRunAndFailIt)
{
    struct Case {
        const char* name;
        const char* command;
        std::string answer;
        int errorCode;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"0xBB line", "burnFlash", "\xBB" "no target voltage\n", 0,
         {"Timeout beim Schreiben des Flash.",
          "Der Tobrix konnte das Kommando nicht ausf\xFChren '\xBBno target voltage'"}},
        {"error line", "enterPm", "error 3\n", 8,
         {"Timeout beim Starten des Programmiermodus.", "Der Tobrix konnte das Kommando nicht ausf\xFChren 'error 3'"}},
        {"sum refused", "sumFlash", "\xBB" "busy\n", 0,
         {"Timeout beim Ermitteln der Pr\xFC" "fsumme.", "Der Tobrix konnte das Kommando nicht ausf\xFChren '\xBB" "busy'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearFaults();
        // The simulator matches the beginning of a command, so "burnFlash" also covers "burnFlash
        // 0 300".
        sim.setAnswer(c.command, c.answer);
        SMapStringToMem memories;
        memories.set("flash", memOf(mk3Pattern(300, 4)));
        ASSERT_EQ(mk3.connect(), 1);
        sim.clearCommands();
        EXPECT_EQ(mk3.writeData(memories), 0);
        EXPECT_EQ(mk3.getErrorCode(), c.errorCode);
        EXPECT_EQ(take(3), c.errors);
        EXPECT_EQ(sim.countCommands("leavePm"), 0);   // the run stopped there
        // The remaining output is thrown away so that the next case starts with empty queues.
        take(1);
        take(2);
        progress();
        mk3.disconnect();
    }
}

TEST_F(TobrixMk3Test, AnAbortDuringAWriteFailsTheRun)
{
    sim.setMute("burnFlash");
    SMapStringToMem memories;
    memories.set("flash", memOf(mk3Pattern(300, 4)));
    ASSERT_EQ(mk3.connect(), 1);
    // Asked for once the programmer has the write command (and keeps silent).
    std::thread stopper([this] {
        while (sim.countCommands("burnFlash") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mk3.abort();
    });
    // Runs on the test's own thread and blocks in the silent write until stopper calls abort().
    // The second error line names the abort, and the error code stays 0.
    const int result = mk3.writeData(memories);
    stopper.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(mk3.getErrorCode(), 0);
    EXPECT_EQ(take(3), (std::vector<std::string>{"Timeout beim Schreiben des Flash.", "Abbruch durch Nutzer"}));
    EXPECT_EQ(sim.countCommands("leavePm"), 0);
}

TEST_F(TobrixMk3Test, ARequestPastTheEndOfTheImageIsRefused)
{
    // After the first 256 bytes 44 remain; the simulator adds 10 and asks for 54. 256 + 54 = 310
    // lies past the 300 bytes of the image, so the driver must refuse to send, not shorten the
    // block or read beyond its buffer.
    sim.setRequestPastEnd(10);
    SMapStringToMem memories;
    memories.set("flash", memOf(mk3Pattern(300, 4)));
    ASSERT_EQ(mk3.connect(), 1);
    EXPECT_EQ(mk3.writeData(memories), 0);
    EXPECT_EQ(mk3.getErrorCode(), Programmer::ERROR_REFUSED);
    EXPECT_EQ(sim.rawBytesReceived(), 256u);   // the first block only, nothing beyond the image
    const std::vector<std::string> errors = take(3);
    ASSERT_GE(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Der Tobrix verlangt 54 Bytes ab 256, die Daten haben aber nur 300 Bytes.");
}

TEST_F(TobrixMk3Test, FuseLockAndCalibrationBytesAreReadInMapOrder)
{
    ASSERT_EQ(mk3.connect(), 1);
    sim.clearCommands();
    SMapStringToMem values;
    values.set("lfuse", SMem(1u));
    values.set("hfuse", SMem(1u));
    // The size says how many calibration bytes are wanted: 4 gives the indices "0123".
    values.set("calibration", SMem(4u));
    values.set("lock", SMem(1u));
    EXPECT_EQ(mk3.readFuseLock(values), 1);
    // Fuses and lock share one command in the order they were added, lfuse, hfuse, lock, giving
    // "12L"; calibration gets its own command although it stands between them in the map.
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"m:prog", "enterPm", "readFuseLock 12L", "readCalibration 0123",
                                                        "leavePm", "m:main"}));
    EXPECT_EQ(values.getValue("lfuse")->getAt(0), 0xE1);
    EXPECT_EQ(values.getValue("hfuse")->getAt(0), 0xD9);
    EXPECT_EQ(values.getValue("lock")->getAt(0), 0xFF);
    EXPECT_EQ(memBytes(*values.getValue("calibration")), (std::vector<uint8_t>{0xA5, 0xA6, 0xA7, 0xA8}));

    // Calibration alone runs no job and gives zeros.
    SMapStringToMem only;
    only.set("calibration", memOf({7, 7}));
    sim.clearCommands();
    EXPECT_EQ(mk3.readFuseLock(only), 1);
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_EQ(memBytes(*only.getValue("calibration")), (std::vector<uint8_t>{0, 0}));

    // A failed read leaves the values as they were.
    sim.setAnswer("readFuseLock", "error\n");
    // Replaced with a value the chip does not hold; after the good read above, 0xE1 could not show
    // whether the failed read had stored anything.
    values.getValue("lfuse")->setAt(0, 0x42);
    EXPECT_EQ(mk3.readFuseLock(values), 0);
    EXPECT_EQ(values.getValue("lfuse")->getAt(0), 0x42);
    EXPECT_TRUE(mk3Has(take(3), "Timeout beim Lesen der Fuse-Bits."));
}

// Fuse bytes are written one by one and nothing is taken back: when hfuse fails, lfuse already
// holds its new value and efuse is never sent. A second call on the same link writes all three
// again.
TEST_F(TobrixMk3Test, AFailingFuseByteStopsTheWrite)
{
    sim.setAnswer("burnFuseLock 2", "error write\n");
    ASSERT_EQ(mk3.connect(), 1);
    sim.clearCommands();
    SMapStringToMem values;
    values.set("lfuse", memOf({0xE4}));
    values.set("hfuse", memOf({0xD8}));
    values.set("efuse", memOf({0xFD}));
    EXPECT_EQ(mk3.burnFuseLock(values), 0);
    EXPECT_EQ(progress(), (std::vector<std::string>{"lfuse|ok", "hfuse|error"}));
    EXPECT_EQ(take(3).front(), "Timeout beim Schreiben der Fuse-Bits.");
    EXPECT_EQ(sim.countCommands("leavePm"), 0);
    EXPECT_EQ(sim.lfuse(), 0xE4);
    EXPECT_EQ(sim.efuse(), 0xFF);

    sim.clearFaults();
    EXPECT_EQ(mk3.burnFuseLock(values), 1);
    EXPECT_EQ(sim.efuse(), 0xFD);
}

// A speed that works becomes a link whose target carries the command to set it; one that fails
// stays plain text. The last line reports the speed in use.
TEST_F(TobrixMk3Test, SpeedScansReportEachTestedSpeedAsALink)
{
    struct Case {
        bool isp;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {true,
         {"ISP-Speed: 4000000 failed", "ISP-Speed: <a href=\"qox:cmd:setIspSpeed:1000000\">1000000</a> ok",
          "ISP-Speed: <a href=\"qox:cmd:setIspSpeed:250000\">250000</a> ok",
          "Die aktuelle ISP-Geschwindigkeit ist 1000000 Baud."}},
        {false,
         {"Parallel-Speed: <a href=\"qox:cmd:setParSpeed:500000\">500000</a> ok",
          "Parallel-Speed: <a href=\"qox:cmd:setParSpeed:125000\">125000</a> ok",
          "Die aktuelle Parallel-Geschwindigkeit ist 500000 Baud."}},
    };
    ASSERT_EQ(mk3.connect(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isp);
        // Each scan must send exactly one escape, so the count before it is kept.
        const int escapes = sim.escapes();
        EXPECT_EQ(c.isp ? mk3.scanIspSpeed() : mk3.scanParSpeed(), 1);
        EXPECT_EQ(take(1), c.texts);
        EXPECT_EQ(sim.escapes(), escapes + 1);
        EXPECT_EQ(sim.commands().back(), c.isp ? "@prog ispSpeed scan" : "@prog parSpeed scan");
    }
    // The port is back at its configured rate.
    EXPECT_EQ(mk3.port.settings.nBaudRate, 500000);

    EXPECT_EQ(mk3.setIspSpeed(250000), 1);
    EXPECT_EQ(take(1), (std::vector<std::string>{"Die neue ISP-Geschwindigkeit ist 250000 Baud."}));
    EXPECT_EQ(mk3.setParSpeed(125000), 1);
    EXPECT_EQ(take(1), (std::vector<std::string>{"Die neue Parallel-Geschwindigkeit ist 125000 Baud."}));
    // Starts at the first set command to leave out the scans, and shows that setting the two
    // speeds sends one command each.
    EXPECT_EQ(after("@prog ispSpeed 250000"), (std::vector<std::string>{"@prog ispSpeed 250000", "@prog parSpeed 125000"}));
}

TEST_F(TobrixMk3Test, SpeedFailures)
{
    mk3.waits.scan = 200;
    ASSERT_EQ(mk3.connect(), 1);
    // Within a scan a 0xBB line is the result for one speed and does not end it; the "error" line
    // does, and makes the scan return 0. The literal is split because the 4 would otherwise be
    // read as part of the hex escape.
    sim.setAnswer("@prog ispSpeed scan", "\xBB" "4000000 failed\nerror no target\n");
    EXPECT_EQ(mk3.scanIspSpeed(), 0);
    EXPECT_EQ(take(1), (std::vector<std::string>{"ISP-Speed: 4000000 failed"}));
    EXPECT_EQ(take(3), (std::vector<std::string>{"Die ISP-Geschwindigkeit konnte nicht getestet werden."}));

    sim.setMute("@prog parSpeed");
    mk3.waits.command = 200;
    EXPECT_EQ(mk3.setParSpeed(1), 0);
    EXPECT_EQ(take(3), (std::vector<std::string>{"Die Parallel-Geschwindigkeit konnte nicht gesetzt werden."}));

    mk3.disconnect();
    EXPECT_EQ(mk3.scanIspSpeed(), 1);   // nothing to do without a port
}

} // namespace
