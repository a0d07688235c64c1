// The light programmer's STK500 driver against the simulated programmer with its ATmega8:
// connecting with the sign-on and the controller check, block writes and their verify,
// reads, fuse and lock bytes, the job queue the operations build, time-outs and the abort.
// What the simulator holds afterwards is compared with what was written.
#include "OutputManager.h"
#include "Presenter.h"
#include "PtyDevice.h"
#include "SApplicationBasic.h"
#include "SError.h"
#include "SResources.h"
#include "../avr/AvrTestSupport.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "TobrixLightStk500.h"
#include "SStringText.h"
#include "SMemBytes.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Fault = Stk500v2Sim::Fault;

// Neighbouring bytes differ by 7 modulo 256 and the pattern repeats after 256 bytes. Different
// seeds keep the contents of flash and EEPROM apart, so data that lands in the wrong memory is
// noticed.
Bytes lightPattern(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + seed);
    return bytes;
}

// The command bodies of the frames the driver sent.
std::vector<Bytes> lightBodies(const Bytes& sent)
{
    std::vector<Bytes> bodies;
    size_t i = 0;
    // Written as a sum rather than as sent.size() - i, which would wrap round once i has passed
    // the end behind a cut-off frame.
    while (i + 6 <= sent.size()) {
        if (sent[i] != 0x1B || sent[i + 4] != 0x0E) {
            // The driver may send bytes that belong to no frame, so the search moves on by one
            // byte instead of failing. Checksums are not looked at here.
            ++i;
            continue;
        }
        size_t size = size_t(sent[i + 2]) << 8 | sent[i + 3];
        bodies.emplace_back(sent.begin() + long(i + 5), sent.begin() + long(std::min(sent.size(), i + 5 + size)));
        i += 6 + size;
    }
    return bodies;
}

// A queued job as the tests name it: a plain value, or the block it reads or writes.
struct QueuedJob {
    std::string name;
    int value;
    // The meaning depends on the job: the number of bytes for a memory job, a character such as
    // '1' or 'L' for a fuse or lock byte, -1 for entering and leaving programming mode.
    int number;
    // Not owned, and null for a job with a plain value.
    SMem* memory = nullptr;
    bool operator==(const QueuedJob& o) const
    {
        // Blocks are compared by address, not by content: two jobs are equal when they work on the
        // very same block.
        return name == o.name && value == o.value && number == o.number && memory == o.memory;
    }
};

std::ostream& operator<<(std::ostream& out, const QueuedJob& job)
{
    // GoogleTest uses this to print the jobs of a failed comparison in readable form.
    return out << "(" << job.name << ", " << job.value << ", " << job.number << ", " << job.memory << ")";
}

// The driver with what it queues, its progress and total percentages recorded; it can stop
// itself at a chosen progress text, as a user pressing abort would.
class RecordingLight : public TobrixLightStk500 {
public:
    int runJobs() override
    {
        // The queue is copied before it runs, because it can be cleared once the operation is
        // over. The list grows from run to run and is never emptied here, so a test that compares
        // it as a whole runs one operation.
        for (int i = 0; i < getJobCount(); ++i)
            queued.push_back({str(getJobName(i)), getJob(i).value, getJobNumber(i), getJob(i).memory});
        return TobrixLightStk500::runJobs();
    }
    void sendProgress(const SString& text) override
    {
        {
            // The lock is held just for the entry and released before abort() and the base class
            // are called, so neither of them runs under it.
            std::lock_guard<std::mutex> lock(recordLock);
            progress.push_back(str(text));
        }
        // The text is recorded first, so the one that triggers the abort is still in the list. It
        // has to match as a whole, counts included.
        if (str(text) == abortAt)
            abort();
        TobrixLightStk500::sendProgress(text);
    }
    void sendTotalPercent(int percent) override
    {
        // Recorded and not passed on to the base class, unlike the progress texts.
        std::lock_guard<std::mutex> lock(recordLock);
        totals.push_back(percent);
    }
    // Queues jobs and runs them as an operation does; 1 when every job succeeded.
    int runOwn(const std::vector<QueuedJob>& jobs)
    {
        for (const QueuedJob& job : jobs) {
            // A job with a block goes in by reference, so the caller's block has to live until the
            // run is over.
            if (job.memory)
                addJob(job.name.c_str(), *job.memory, job.number);
            else
                addJob(job.name.c_str(), job.value, job.number);
        }
        int ran = runJobs();
        // Cleared after a failed run too, or the jobs left over would run again with the next
        // call. The error code is read after that and stays readable for the test.
        clearJobs();
        return ran && getErrorCode() == 0;
    }
    std::vector<std::string> takeProgress()
    {
        std::lock_guard<std::mutex> lock(recordLock);
        std::vector<std::string> out;
        // The swap hands the texts out and leaves the list empty, so the next call returns newer
        // ones alone.
        out.swap(progress);
        return out;
    }
    std::vector<std::string> namesQueued() const
    {
        std::vector<std::string> names;
        for (const QueuedJob& job : queued)
            names.push_back(job.name);
        return names;
    }

    std::vector<QueuedJob> queued;
    // Written under the lock but read by the tests without it, so it may be looked at only after
    // the operation has returned.
    std::vector<int> totals;
    std::string abortAt;

private:
    std::mutex recordLock;
    std::vector<std::string> progress;
};

class TobrixLightStk500Test : public ::testing::Test {
protected:
    // The simulated chip is fixed when the fixture is built. Fixtures for another controller pass
    // their target here and then configure the driver to match.
    explicit TobrixLightStk500Test(const Stk500v2Sim::Target& target = {}) : sim(target) {}

    void SetUp() override
    {
        dir.write("prog/zentrim", "no pack here");
        resources.setProgramFolder((dir.path() + "/prog").c_str());
        resources.setProgramPath((dir.path() + "/prog/zentrim").c_str());
        resources.init();
        // Three controllers are enough for the fixtures. The driver finds the name for a signature
        // and the size of a memory through this database, so a controller that is missing from it
        // cannot be read.
        dir.write("prog/Qox-Resourcen/avr.cxf", avrtest::partsDatabase({"ATmega8", "ATmega168", "ATtiny12"}));
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim.receive(d, n, line.baud);
        }));
        // Comes after the start, because the settings contain the device's path.
        configure(light, "ATmega8");
    }
    void TearDown() override
    {
        // The driver lets go of the port while the device still runs; the device stops after that.
        light.disconnect();
        device.stop();
    }

    // May be called again on the same driver to change the expected controller. A null pointer
    // leaves the setting out, and the driver then connects without a check of the signature.
    void configure(TobrixLightStk500& driver, const char* mcu)
    {
        SMapStringToString settings;
        settings.set("port", device.path().c_str());
        settings.set("comConfig", "com1,115200");
        if (mcu)
            settings.set("mcu", mcu);
        EXPECT_EQ(driver.config(settings), 1);
        // The driver keeps a plain pointer. The output manager is declared before the driver in
        // this fixture and therefore outlives it.
        driver.outputManager = &output;
        driver.setAnswerTimeout(1000);   // the silent cases end soon, a busy machine answers in time
    }

    // Every text, line and error part, oldest first, without line ends.
    std::vector<std::string> lines(int type = 0)
    {
        // Taking is final: a second call returns just what came in between. In these tests type 1
        // holds the plain lines, 2 the programmer's own texts, 3 the errors, and 0 takes all of
        // them.
        std::vector<std::string> out;
        SString text;
        while (output.takeOutput(text, type)) {
            std::string line = str(text);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            out.push_back(line);
            // Emptied before the next take, so that nothing of this line can get into the
            // following one.
            text = "";
        }
        return out;
    }
    int count(const std::vector<std::string>& all, const std::string& part)
    {
        int n = 0;
        // Adds 1 for a line that contains the part, however often it occurs in it.
        for (const std::string& line : all)
            n += line.find(part) != std::string::npos;
        return n;
    }
    std::vector<Bytes> bodiesSent() { return lightBodies(device.takeReceived()); }

    SError errors;
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    SApplicationBasic app;
    TempFolder dir;
    SResources resources;
    OutputManager output;
    // The order matters from here on: members go in reverse, so the driver goes first, then the
    // device whose callback uses the simulator, and then the simulator itself.
    Stk500v2Sim sim;
    PtyDevice device;
    RecordingLight light;
};

// ---- connecting ---------------------------------------------------------------------------------

TEST_F(TobrixLightStk500Test, OnlyTheSignOnStk500_2IsAccepted)
{
    struct Case {
        const char* name;
        bool accepted;
    };
    // The name is compared as a whole. The one with a space at the end would pass a mere
    // comparison of the beginning.
    const Case cases[] = {{"STK500_2", true}, {"STK500_2 ", false}, {"", false}, {"AVRISP_2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setSignOnName(c.name);
        EXPECT_EQ(light.connect(), c.accepted ? 1 : 0);
        EXPECT_EQ(light.getConnectResult(),
                  c.accepted ? TobrixLightStk500::CONNECT_OK : TobrixLightStk500::CONNECT_NO_PROGRAMMER);
        // Also after a refused sign-on, so that the next case starts from a closed port.
        light.disconnect();
    }
}

TEST_F(TobrixLightStk500Test, TheExpectedControllerIsComparedWithTheSignature)
{
    ASSERT_EQ(light.connect(), 1);
    EXPECT_EQ(str(light.getFoundSignature()), "0x1e9307");
    EXPECT_EQ(str(light.getFoundMcu()), "ATmega8");
    EXPECT_FALSE(sim.inProgramMode());   // the check leaves programming mode again
    EXPECT_TRUE(light.port.isOpen());
    light.disconnect();

    // Without an expected controller no programming mode is entered at all.
    configure(light, nullptr);
    // Drops the frames of the first connection, so that the list below holds those of the second
    // one alone.
    device.takeReceived();
    ASSERT_EQ(light.connect(), 1);
    // Body 0x01 is the sign-on. Entering programming mode or reading the signature would add
    // further frames.
    EXPECT_EQ(bodiesSent(), (std::vector<Bytes>{{0x01}}));
    light.disconnect();

    configure(light, "ATmega168");
    // The simulated chip is still the ATmega8. The name that was found stays readable after the
    // refusal, while the port is closed again.
    EXPECT_EQ(light.connect(), 0);
    EXPECT_EQ(light.getConnectResult(), TobrixLightStk500::CONNECT_OTHER_MCU);
    EXPECT_EQ(str(light.getFoundMcu()), "ATmega8");
    EXPECT_FALSE(light.port.isOpen());
}

TEST_F(TobrixLightStk500Test, NoPortNoAnswerOrNoTargetFailTheConnection)
{
    // Never configured, so it has no port at all; the next driver has one that does not exist.
    // Both end with the same result.
    TobrixLightStk500 unset;
    EXPECT_EQ(unset.connect(), 0);
    EXPECT_EQ(unset.getConnectResult(), TobrixLightStk500::CONNECT_NO_PORT);

    TobrixLightStk500 missing;
    SMapStringToString settings;
    settings.set("port", (dir.path() + "/no-such-tty").c_str());
    missing.config(settings);
    EXPECT_EQ(missing.connect(), 0);
    EXPECT_EQ(missing.getConnectResult(), TobrixLightStk500::CONNECT_NO_PORT);

    // The fault takes the next command, which is the sign-on, so the failure counts as a missing
    // programmer.
    sim.injectFault(Fault::NoAnswer);
    EXPECT_EQ(light.connect(), 0);
    EXPECT_EQ(light.getConnectResult(), TobrixLightStk500::CONNECT_NO_PROGRAMMER);
    light.disconnect();

    // Tied to the command byte, the fault lets the sign-on and the entry into programming mode
    // pass. The programmer is there then, but the chip behind it does not answer properly.
    sim.injectFaultOn(0x1B, Fault::StatusFailed);   // the signature read
    EXPECT_EQ(light.connect(), 0);
    EXPECT_EQ(light.getConnectResult(), TobrixLightStk500::CONNECT_NO_TARGET);
    EXPECT_FALSE(light.port.isOpen());
}

TEST_F(TobrixLightStk500Test, EveryOperationOnAClosedPortFailsAndSendsNothing)
{
    // The map has entries, so the calls cannot fail merely because there is nothing to do.
    SMapStringToMem map;
    map.set("flash", memOf({1, 2}));
    map.set("lfuse", memOf({0}));
    EXPECT_EQ(light.writeData(map), 0);
    EXPECT_EQ(light.readData(map), 0);
    EXPECT_EQ(light.readFuseLock(map), 0);
    EXPECT_EQ(light.burnFuseLock(map), 0);
    EXPECT_EQ(light.readSignature(), 0);
    EXPECT_EQ(str(light.readVersion()), "");
    // The refusal comes before a job is queued, not while one runs.
    EXPECT_TRUE(light.queued.empty());
    EXPECT_TRUE(device.received().empty());
}

// ---- writing ----------------------------------------------------------------------------------------

TEST_F(TobrixLightStk500Test, AFlashImageGoesInBlocksOf256AndIsReadBack)
{
    ASSERT_EQ(light.connect(), 1);
    device.takeReceived();
    const Bytes image = lightPattern(600, 3);
    SMapStringToMem map;
    map.setSorted(true);
    map.set("flash", memOf(image));

    EXPECT_EQ(light.writeData(map), 1);

    EXPECT_EQ(light.namesQueued(), (std::vector<std::string>{"enterPM", "writeFlash", "verifyFlashRead", "leavePM"}));
    // The flash job's number is the size of the image in bytes.
    EXPECT_EQ(light.queued[1].number, 600);
    std::vector<size_t> blocks;
    int addresses = 0;
    for (const Bytes& body : bodiesSent()) {
        // Bytes 1 and 2 of the program command are the block's size, high byte first: 600 splits
        // into 256 + 256 + 88.
        if (body[0] == 0x13)
            blocks.push_back(size_t(body[1]) << 8 | body[2]);
        if (body[0] == 0x06)
            ++addresses;
    }
    EXPECT_EQ(blocks, (std::vector<size_t>{256, 256, 88}));
    EXPECT_EQ(addresses, 2);   // one before the write, one before the read-back
    // The third field is what is done so far, the fourth the total. The last block ends at exactly
    // 600, not at a multiple of 256.
    EXPECT_EQ(light.takeProgress(),
              (std::vector<std::string>{"flash|write|256|600", "flash|write|512|600", "flash|write|600|600",
                                        "flash|read|256|600", "flash|read|512|600", "flash|read|600|600"}));
    const Bytes flash = sim.flash();
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 600), image);
    // The first byte behind the image is still in the erased state: the last block is not filled
    // up to 256. The one erase is part of writing the flash, as no job of its own is queued for
    // it.
    EXPECT_EQ(flash[600], 0xFF);
    EXPECT_EQ(sim.chipErases(), 1);
    EXPECT_FALSE(sim.inProgramMode());
    auto all = lines();
    EXPECT_EQ(count(all, "schreibe Flash: 600 Bytes"), 1);
    // Each step's time is named by its step.
    EXPECT_EQ(count(all, "Flash geschrieben in "), 1);
    // The literal is split because the f after \xFC would otherwise be read as a further hex
    // digit.
    EXPECT_EQ(count(all, "Flash gepr\xFC" "ft in "), 1);
    EXPECT_EQ(count(all, "Dauer: "), 0);
    // Four jobs make steps of 25 percent, with a 0 at the start.
    EXPECT_EQ(light.totals, (std::vector<int>{0, 25, 50, 75, 100}));
}

// An EEPROM file that names a few bytes at an address: only they go out, and the line, the
// bar and the count of what the programmer acknowledged say those bytes, not the image's size.
TEST_F(TobrixLightStk500Test, AFewEepromBytesAreCountedAsTheBytesWritten)
{
    ASSERT_EQ(light.connect(), 1);
    // The first 16 bytes are just filler that brings the image to the right address; the file's
    // data are bytes 16 to 24.
    Bytes image(25, 0xFF);
    for (size_t i = 16; i < image.size(); ++i)
        image[i] = uint8_t(i);
    // The EEPROM gets other contents first. Writing the filler as well would replace them with
    // 0xFF and fail the comparison of the first 16 bytes.
    sim.setEeprom(lightPattern(sim.eeprom().size(), 5));
    const Bytes before = sim.eeprom();
    SMapStringToMem map;
    map.set("eeprom", memOf(image));
    // The end is exclusive: 16 to 25 stands for 9 bytes, the number expected in the texts below.
    light.eepromSpans.add(16, 25);

    EXPECT_EQ(light.writeData(map), 1);

    const Bytes eeprom = sim.eeprom();
    EXPECT_EQ(Bytes(eeprom.begin(), eeprom.begin() + 16), Bytes(before.begin(), before.begin() + 16));
    EXPECT_EQ(Bytes(eeprom.begin() + 16, eeprom.begin() + 25), Bytes(image.begin() + 16, image.end()));
    EXPECT_EQ(count(lines(), "schreibe EEPROM: 9 Bytes"), 1);
    EXPECT_EQ(light.takeProgress(), (std::vector<std::string>{"eeprom|write|9|9", "eeprom|verify|9|9",
                                                              "eeprom|read|9|9", "eeprom|ok|9|9"}));
    // The argument chooses the memory: false gives the nine EEPROM bytes, true the flash, of which
    // nothing was written.
    EXPECT_EQ(light.acknowledged(false), 9);
    EXPECT_EQ(light.acknowledged(true), 0);
}

TEST_F(TobrixLightStk500Test, FlashGoesBeforeEepromSoTheEraseKeepsTheEeprom)
{
    ASSERT_EQ(light.connect(), 1);
    const Bytes program = lightPattern(300, 1);
    const Bytes data = lightPattern(20, 9);
    SMapStringToMem map;
    map.setSorted(true);   // "eeprom" sorts before "flash"
    map.set("eeprom", memOf(data));
    map.set("flash", memOf(program));
    // A key the driver does not know as a memory adds no job and does not fail the write.
    map.set("other", memOf({1}));

    EXPECT_EQ(light.writeData(map), 1);

    EXPECT_EQ(light.namesQueued(), (std::vector<std::string>{"enterPM", "writeFlash", "verifyFlashRead", "writeEeprom",
                                                             "verifyEepromSum", "leavePM"}));
    // The erase belongs to the flash job. With the EEPROM written first, its new contents would be
    // exposed to that erase.
    EXPECT_EQ(sim.chipErases(), 1);
    const Bytes eeprom = sim.eeprom();
    EXPECT_EQ(Bytes(eeprom.begin(), eeprom.begin() + 20), data);
    const Bytes flash = sim.flash();
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 300), program);
    auto progress = light.takeProgress();
    EXPECT_EQ(std::vector<std::string>(progress.end() - 3, progress.end()),
              (std::vector<std::string>{"eeprom|verify|20|20", "eeprom|read|20|20", "eeprom|ok|20|20"}));
    // Six jobs, each step n * 100 / 6 without its fraction: 16, 33, 50, 66, 83, 100.
    EXPECT_EQ(light.totals, (std::vector<int>{0, 16, 33, 50, 66, 83, 100}));
}

TEST_F(TobrixLightStk500Test, TheFuseStringBecomesOneJobPerByte)
{
    ASSERT_EQ(light.connect(), 1);
    SMapStringToMem map;
    map.setSorted(true);
    map.set("fuses", SMem(SString("lfuse=0xe1;hfuse=0x99;lock=0xff")));

    EXPECT_EQ(light.writeData(map), 1);

    // The job's number is a character that names the byte: '1' for lfuse, '2' for hfuse, 'L' for
    // the lock byte. The value is already parsed from the text when the job is queued.
    EXPECT_EQ(light.queued, (std::vector<QueuedJob>{{"enterPM", 0, -1},
                                              {"burnFuseLock", 0xE1, '1'},
                                              {"burnFuseLock", 0x99, '2'},
                                              {"burnFuseLock", 0xFF, 'L'},
                                              {"leavePM", 0, -1}}));
    EXPECT_EQ(light.takeProgress(), (std::vector<std::string>{"lfuse|ok", "hfuse|ok", "lock|ok"}));
    EXPECT_EQ(sim.lfuse(), 0xE1);
    EXPECT_EQ(sim.hfuse(), 0x99);
    EXPECT_EQ(sim.lock(), 0xFF);
}

TEST_F(TobrixLightStk500Test, AFuseValueThatIsNoByteStopsTheWriteBeforeAnythingRuns)
{
    ASSERT_EQ(light.connect(), 1);
    // Four ways to miss a byte: no hex digits, 0x100 = 256 in hex, no value at all, and 256 in
    // decimal.
    for (const char* fuses : {"lfuse=0xzz", "hfuse=0x100", "lfuse=", "lock=256"}) {
        SCOPED_TRACE(fuses);
        device.takeReceived();
        SMapStringToMem map;
        map.set("flash", memOf({1, 2}));
        map.set("fuses", SMem(SString(fuses)));
        EXPECT_EQ(light.writeData(map), 0);
        // The flash in the same map is valid, yet it is not queued either: the fuse text is
        // checked before the first job.
        EXPECT_TRUE(light.queued.empty());
        EXPECT_TRUE(device.received().empty());
        EXPECT_EQ(count(lines(3), "Fehler: ung\xFCltiger Wert f\xFCr "), 1);
    }
    EXPECT_EQ(sim.lfuse(), 0xE1);
}

TEST_F(TobrixLightStk500Test, AnEmptyFlashBlockQueuesNoFlashJobs)
{
    ASSERT_EQ(light.connect(), 1);
    SMapStringToMem map;
    map.set("flash", SMem(0u));
    EXPECT_EQ(light.writeData(map), 1);
    // Programming mode is still entered and left, and the call succeeds. Without a flash job there
    // is no erase, so an empty image does not wipe the chip.
    EXPECT_EQ(light.namesQueued(), (std::vector<std::string>{"enterPM", "leavePM"}));
    EXPECT_EQ(sim.chipErases(), 0);
}

TEST_F(TobrixLightStk500Test, ASilentProgrammerInTheMiddleOfTheFlashFailsTheWrite)
{
    ASSERT_EQ(light.connect(), 1);
    SMapStringToMem map;
    map.set("flash", memOf(lightPattern(600, 4)));
    map.set("eeprom", memOf({1, 2, 3}));
    // The fault hits the first program command, after the erase. The EEPROM job behind it must
    // then not run.
    sim.injectFaultOn(0x13, Fault::NoAnswer);

    EXPECT_EQ(light.writeData(map), 0);

    // A write left without an answer ends with this code, whereas the silent EEPROM read further
    // down ends with ERROR_TIMEOUT.
    EXPECT_EQ(light.getErrorCode(), TobrixLightStk500::ERROR_REFUSED);
    EXPECT_EQ(lines(3), (std::vector<std::string>{"Timeout beim Schreiben des Flash."}));
    EXPECT_TRUE(sim.inProgramMode());   // the jobs after the failed one do not run
    EXPECT_EQ(sim.eeprom()[0], 0xFF);
}

TEST_F(TobrixLightStk500Test, AJobQueuedWithoutTheBlockOrTextItNeedsFailsWithItsMessage)
{
    ASSERT_EQ(light.connect(), 1);
    struct Case {
        const char* job;
        std::vector<std::string> errors;
    };
    // Every job gets a count of 100 but no block. The sum check is the one that fails without a
    // message of its own.
    const Case cases[] = {
        {"writeFlash", {"Timeout beim Schreiben des Flash."}},
        {"readEeprom", {"Timeout beim Lesen des EEPROM."}},
        {"readSignature", {"Timeout beim Lesen der Signatur."}},
        {"readCalibration", {"Timeout beim Lesen des Calibration-Bytes."}},
        {"verifyFlashSum", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        EXPECT_EQ(light.runOwn({{"enterPM", 0, -1}, {c.job, 0, 100}, {"leavePM", 0, -1}}), 0);
        EXPECT_EQ(light.getErrorCode(), TobrixLightStk500::ERROR_TIMEOUT);
        EXPECT_EQ(lines(3), c.errors);
        // The flash job looks for its block before it erases, so a missing block costs no chip
        // contents.
        EXPECT_EQ(sim.chipErases(), 0);
        // The failed job kept the leavePM behind it from running, so programming mode is left here
        // before the next case.
        light.runOwn({{"leavePM", 0, -1}});
    }
}

TEST_F(TobrixLightStk500Test, AFlashThatReadsBackOtherwiseFailsAtTheFirstDifference)
{
    ASSERT_EQ(light.connect(), 1);
    Bytes image = lightPattern(400, 2);
    SMem data = memOf(image);
    // Put straight into the simulator, so the check is tested without a write before it.
    sim.setFlash(image);
    Bytes changed = image;
    // Byte 300 lies in the second block of 256, so the first block matches and the reported place
    // has to count from the start of the image.
    changed[300] ^= 0x10;
    SMem other = memOf(changed);
    // The unchanged image passes first, which shows that the failure below comes from the flipped
    // bit alone.
    ASSERT_EQ(light.runOwn({{"enterPM", 0, -1},
                            {"verifyFlashRead", 0, 400, &data},
                            {"leavePM", 0, -1}}),
              1);
    EXPECT_EQ(light.runOwn({{"enterPM", 0, -1}, {"verifyFlashRead", 0, 400, &other}}), 0);
    EXPECT_EQ(light.getErrorCode(), TobrixLightStk500::ERROR_TIMEOUT);
    // The place of the difference is a plain line of type 1, not an error.
    EXPECT_EQ(count(lines(1), "Unterschied bei Byte 300 "), 1);
}

TEST_F(TobrixLightStk500Test, ASumMismatchListsTheFirst21Differences)
{
    ASSERT_EQ(light.connect(), 1);
    Bytes image = lightPattern(1000, 5);
    Bytes onChip = image;
    // Thirty places, from 10 in steps of 30 up to 880. With seed 5 the bytes at even places are
    // odd, so each flip takes 1 away and the total is lower by 30; the changes cannot cancel out.
    for (size_t i = 0; i < 30; ++i)
        onChip[10 + i * 30] ^= 0x01;
    sim.setFlash(onChip);
    SMem data = memOf(image);

    EXPECT_EQ(light.runOwn({{"enterPM", 0, -1}, {"verifyFlashSum", 0, 1000, &data}}), 0);

    EXPECT_EQ(light.getErrorCode(), TobrixLightStk500::ERROR_CHECKSUM);
    auto errorsShown = lines(3);
    EXPECT_EQ(count(errorsShown, "Die Pr\xFC" "fsumme der gebrannten Daten stimmt nicht \xFC" "berein."), 1);
    EXPECT_EQ(count(errorsShown, "Unterschied bei Byte "), 21);
    EXPECT_EQ(count(errorsShown, "Unterschied bei Byte 10 (org: 0x"), 1);
    // The 21st difference is at 10 + 20 * 30 = 610. The next one, at 640, must not be listed any
    // more.
    EXPECT_EQ(count(errorsShown, "Unterschied bei Byte 610 (org: 0x"), 1);
    EXPECT_EQ(count(errorsShown, "Unterschied bei Byte 640 "), 0);
    auto progress = light.takeProgress();
    EXPECT_EQ(count(progress, "flash|verify|1000|1000"), 1);
    EXPECT_EQ(count(progress, "flash|Fehler|1000|1000"), 1);

    // Equal sums pass.
    sim.setFlash(image);
    EXPECT_EQ(light.runOwn({{"enterPM", 0, -1}, {"verifyFlashSum", 0, 1000, &data}}), 1);
    EXPECT_EQ(count(light.takeProgress(), "flash|ok|1000|1000"), 1);
}

TEST_F(TobrixLightStk500Test, AnAbortAfterABlockStopsTheRunAndItFails)
{
    ASSERT_EQ(light.connect(), 1);
    SMapStringToMem map;
    map.set("flash", memOf(lightPattern(1000, 6)));
    // The text of the first of four blocks, so most of the image is still to come when the abort
    // arrives.
    light.abortAt = "flash|write|256|1000";

    EXPECT_EQ(light.writeData(map), 0);

    EXPECT_EQ(count(lines(3), "Abbruch durch Nutzer"), 1);
    const Bytes flash = sim.flash();
    // Byte 510 belongs to the second block, which was already on its way when the text came out;
    // 510 * 7 + 6 = 3576, stored as 0xF8. Byte 512 would be the first of the third block and is
    // still erased.
    EXPECT_EQ(flash[510], uint8_t(510 * 7 + 6));   // the block under way is finished
    EXPECT_EQ(flash[512], 0xFF);
    auto progress = light.takeProgress();
    // The second block was written, but no text for it follows after the abort.
    EXPECT_EQ(progress.back(), "flash|write|256|1000");
}

// ---- reading ---------------------------------------------------------------------------------------

TEST_F(TobrixLightStk500Test, ReadsTheWholeFlashAndEepromOfTheController)
{
    const Bytes program = lightPattern(8192, 8);
    const Bytes data = lightPattern(512, 1);
    sim.setFlash(program);
    sim.setEeprom(data);
    ASSERT_EQ(light.connect(), 1);
    SMapStringToMem map;
    map.setSorted(true);
    // Empty blocks are enough: the keys say what to read, and the sizes come from the controller's
    // entry in the database.
    map.set("flash", SMem(0u));
    map.set("eeprom", SMem(0u));

    EXPECT_EQ(light.readData(map), 1);

    EXPECT_EQ(memBytes(*map.getValue("flash")), program);
    EXPECT_EQ(memBytes(*map.getValue("eeprom")), data);
    auto progress = light.takeProgress();
    // 8192 bytes in blocks of 256 make 32 texts.
    EXPECT_EQ(count(progress, "flash|read|"), 32);
    EXPECT_EQ(progress.back(), "flash|read|8192|8192");
    EXPECT_EQ(count(lines(1), "lese Flash ..."), 1);
}

TEST_F(TobrixLightStk500Test, AReadForAnUnknownControllerFailsWithoutSendingACount)
{
    ASSERT_EQ(light.connect(), 1);
    // Changed after connecting, because the connection itself would have failed on the comparison
    // with the signature.
    light.expectedMcu = "ATnothing";
    device.takeReceived();
    SMapStringToMem map;
    map.set("flash", SMem(0u));
    EXPECT_EQ(light.readData(map), 0);
    EXPECT_TRUE(device.received().empty());
    // Split before the e, which would otherwise count as a hex digit of \xDF.
    EXPECT_EQ(count(lines(3), "Fehler: Die Gr\xF6\xDF" "e des Speichers 'flash' ist f\xFCr den Controller 'ATnothing'"), 1);
}

TEST_F(TobrixLightStk500Test, AReadThatStopsShortFailsWithItsTimeOut)
{
    ASSERT_EQ(light.connect(), 1);
    SMapStringToMem map;
    // Two bytes are there already, yet the silent read must make the call fail instead of passing
    // them off as a result.
    map.set("eeprom", memOf({7, 7}));
    sim.injectFaultOn(0x16, Fault::NoAnswer);
    EXPECT_EQ(light.readData(map), 0);
    EXPECT_EQ(light.getErrorCode(), TobrixLightStk500::ERROR_TIMEOUT);
    EXPECT_EQ(lines(3), (std::vector<std::string>{"Timeout beim Lesen des EEPROM."}));
}

TEST_F(TobrixLightStk500Test, SignatureVersionAndTextFrames)
{
    ASSERT_EQ(light.connect(), 1);
    // The three signature bytes are joined with the first one on top: 1E, 93, 07 become 0x1E9307.
    EXPECT_EQ(light.readSignature(), 0x1E9307);
    EXPECT_EQ(str(light.readVersion()), "2.10");
    // The text comes ahead of the next answer. It must neither disturb the signature nor get lost,
    // so it is looked for among the outputs of type 2.
    sim.queueTextFrame("Hallo vom Programmer");
    EXPECT_EQ(light.readSignature(), 0x1E9307);
    EXPECT_EQ(lines(2), (std::vector<std::string>{"Hallo vom Programmer"}));
}

// ---- fuse and lock bytes -------------------------------------------------------------------------

class TobrixLightThreeFuses : public TobrixLightStk500Test {
protected:
    TobrixLightThreeFuses() : TobrixLightStk500Test(Stk500v2Sim::Target::atmega168()) {}
    void SetUp() override
    {
        // The base class configures the driver for the ATmega8. The call after it replaces that
        // with the simulated chip; without it connect() would refuse the controller.
        TobrixLightStk500Test::SetUp();
        configure(light, "ATmega168");
    }
};

TEST_F(TobrixLightThreeFuses, EachByteReadGoesToItsOwnKey)
{
    ASSERT_EQ(light.connect(), 1);
    SMapStringToMem map;
    map.setSorted(true);   // calibration, efuse, hfuse, lfuse, lock
    for (const char* key : {"lfuse", "hfuse", "efuse", "lock"})
        map.set(key, SMem(1u));
    // The size of the block says how many calibration bytes are read: three here, two in the test
    // that reads them alone.
    map.set("calibration", SMem(3u));

    EXPECT_EQ(light.readFuseLock(map), 1);

    EXPECT_EQ(memBytes(*map.getValue("lfuse")), Bytes{0x62});
    EXPECT_EQ(memBytes(*map.getValue("hfuse")), Bytes{0xDF});
    EXPECT_EQ(memBytes(*map.getValue("efuse")), Bytes{0xF9});
    EXPECT_EQ(memBytes(*map.getValue("lock")), Bytes{0x3F});
    EXPECT_EQ(memBytes(*map.getValue("calibration")), (Bytes{0xA5, 0xA6, 0xA7}));
    // One job reads all the fuse and lock bytes, while the calibration has its own.
    EXPECT_EQ(light.namesQueued(),
              (std::vector<std::string>{"enterPM", "readFuseLock", "readCalibration", "leavePM"}));
}

TEST_F(TobrixLightThreeFuses, AFailedReadLeavesTheValuesAsTheyWereAndFails)
{
    ASSERT_EQ(light.connect(), 1);
    SMapStringToMem map;
    map.set("lfuse", memOf({0x11}));
    map.set("lock", memOf({0x22}));
    // Tied to the lock read, so the fuse read is left to succeed. Its value must still not reach
    // the map: the bytes are handed out together or not at all.
    sim.injectFaultOn(0x1A, Fault::StatusFailed);   // the lock read

    EXPECT_EQ(light.readFuseLock(map), 0);

    EXPECT_EQ(memBytes(*map.getValue("lfuse")), Bytes{0x11});
    EXPECT_EQ(memBytes(*map.getValue("lock")), Bytes{0x22});
    EXPECT_EQ(lines(3), (std::vector<std::string>{"Timeout beim Lesen der Fuse-Bits."}));
}

TEST_F(TobrixLightThreeFuses, CalibrationAloneIsReadToo)
{
    ASSERT_EQ(light.connect(), 1);
    SMapStringToMem map;
    map.set("calibration", SMem(2u));
    EXPECT_EQ(light.readFuseLock(map), 1);
    EXPECT_EQ(memBytes(*map.getValue("calibration")), (Bytes{0xA5, 0xA6}));
}

TEST_F(TobrixLightThreeFuses, BurnsEveryByteAndLockLast)
{
    ASSERT_EQ(light.connect(), 1);
    SMapStringToMem map;
    // Sorted, the keys come as efuse, hfuse, lfuse, lock. The jobs below run in the order lfuse,
    // hfuse, efuse, lock, so the driver sets the order itself.
    map.setSorted(true);
    map.set("lock", memOf({0x3C}));
    map.set("efuse", memOf({0xFD}));
    map.set("hfuse", memOf({0xDD}));
    map.set("lfuse", memOf({0xE2}));

    EXPECT_EQ(light.burnFuseLock(map), 1);

    EXPECT_EQ(light.queued, (std::vector<QueuedJob>{{"enterPM", 0, -1},
                                              {"burnFuseLock", 0xE2, '1'},
                                              {"burnFuseLock", 0xDD, '2'},
                                              {"burnFuseLock", 0xFD, '3'},
                                              {"burnFuseLock", 0x3C, 'L'},
                                              {"leavePM", 0, -1}}));
    EXPECT_EQ(light.takeProgress(), (std::vector<std::string>{"lfuse|ok", "hfuse|ok", "efuse|ok", "lock|ok"}));
    EXPECT_EQ(sim.lfuse(), 0xE2);
    EXPECT_EQ(sim.hfuse(), 0xDD);
    EXPECT_EQ(sim.efuse(), 0xFD);
    // The job carries 0x3C, but the chip ends up with 0xFC: the two top bits go out as 1 when the
    // instruction is built, not when the job is queued.
    EXPECT_EQ(sim.lock(), 0xFC);
}

TEST_F(TobrixLightThreeFuses, AFailedFuseWriteIsReported)
{
    ASSERT_EQ(light.connect(), 1);
    SMapStringToMem map;
    map.set("lfuse", memOf({0xE2}));
    map.set("hfuse", memOf({0xDD}));
    // The fault hits the first fuse write, the lfuse. The hfuse behind it is never tried and keeps
    // its old value 0xDF.
    sim.injectFaultOn(0x17, Fault::StatusFailed);

    EXPECT_EQ(light.burnFuseLock(map), 0);

    EXPECT_EQ(light.takeProgress(), (std::vector<std::string>{"lfuse|error"}));
    EXPECT_EQ(lines(3), (std::vector<std::string>{"Timeout beim Schreiben der Fuse-Bits."}));
    EXPECT_EQ(sim.hfuse(), 0xDF);
}

// ---- the lock write of the older controllers -------------------------------------------------------

class TobrixLightOldLock : public TobrixLightStk500Test {
protected:
    TobrixLightOldLock() : TobrixLightStk500Test(Stk500v2Sim::Target::attiny12()) {}
    void SetUp() override
    {
        // The base class configures an ATmega8 here too, so the driver is set to the simulated
        // ATtiny12 afterwards.
        TobrixLightStk500Test::SetUp();
        configure(light, "ATtiny12");
    }
};

TEST_F(TobrixLightOldLock, TheLockBitsGoInTheSecondByteOfTheInstruction)
{
    // The ATtiny12 takes its lock bits 1 and 2 from the instruction's second byte, the other
    // bits of that byte 1: unlocked stays unlocked, each mode lands on the chip as written.
    struct Case {
        uint8_t value;
        Bytes body;
    };
    // The cases go from unlocked to stricter: 0xFB clears bit 2, 0xF9 bits 1 and 2. Each step
    // clears further bits and sets none, which a chip allows without an erase in between.
    const Case cases[] = {
        {0xFF, {0x19, 0xAC, 0xFF, 0x00, 0x00}},
        {0xFB, {0x19, 0xAC, 0xFB, 0x00, 0x00}},
        {0xF9, {0x19, 0xAC, 0xF9, 0x00, 0x00}},
    };
    ASSERT_EQ(light.connect(), 1);
    for (const Case& c : cases) {
        device.takeReceived();
        SMapStringToMem map;
        map.set("lock", memOf({c.value}));
        EXPECT_EQ(light.burnFuseLock(map), 1);
        EXPECT_EQ(sim.lock(), c.value);
        // The write is surrounded by the frames that enter and leave programming mode, so the
        // expected body is searched for among all that were sent.
        bool sent = false;
        for (const Bytes& body : bodiesSent())
            sent = sent || body == c.body;
        EXPECT_TRUE(sent) << "lock 0x" << std::hex << int(c.value);
    }
}

} // namespace
