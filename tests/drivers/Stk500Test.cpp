// The STK500 version 2 protocol against the simulated programmer (itself proven against
// avrdude): frames byte for byte, the body of every command, the answers' checks (short,
// wrong status, broken frames), text frames, the sequence number and the answer wait.
#include "DebugLines.h"
#include "IspReadForm.h"
#include "PtyDevice.h"
#include "RunLoop.h"
#include "SApplicationBasic.h"
#include "SError.h"
#include "Stk500.h"
#include "Stk500v2Sim.h"
#include "SStringText.h"
#include "SMemBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Fault = Stk500v2Sim::Fault;

// The bodies of the frames the client sent; every frame's layout and checksum is checked.
std::vector<Bytes> bodiesOf(const Bytes& sent)
{
    std::vector<Bytes> bodies;
    size_t i = 0;
    while (i < sent.size()) {
        // A frame takes at least six bytes: the start 0x1B, the sequence number, two size bytes
        // with the high one first, the token 0x0E and, behind the body, the checksum. The length
        // is tested first, so that sent[i + 4] is never read past the end.
        if (sent.size() - i < 6 || sent[i] != 0x1B || sent[i + 4] != 0x0E) {
            ADD_FAILURE() << "not a frame at " << i;
            // Without a good header there is no size by which to step to the next frame, so
            // parsing ends here. The bodies found so far are still returned, and the test is
            // marked as failed already.
            break;
        }
        size_t size = size_t(sent[i + 2]) << 8 | sent[i + 3];
        // The checksum byte is the XOR of all bytes before it, so the XOR over the whole frame,
        // checksum included, must be 0. The sign-on frame 1B 00 00 01 0E 01 gives 0x15, and 0x15 ^
        // 0x15 is 0.
        uint8_t sum = 0;
        for (size_t k = i; k < i + 6 + size && k < sent.size(); ++k)
            sum ^= sent[k];
        EXPECT_EQ(sum, 0) << "checksum of the frame at " << i;
        // The body starts behind the five header bytes. A last frame that is cut off yields the
        // part of its body that came; the limit keeps the end iterator inside the buffer.
        bodies.emplace_back(sent.begin() + long(i + 5), sent.begin() + long(std::min(sent.size(), i + 5 + size)));
        // Six is the five header bytes plus the checksum. For a cut-off frame this lands at or
        // behind the end, which ends the loop.
        i += 6 + size;
    }
    return bodies;
}

// Keeps the text frames that come ahead of an answer, in the order of their arrival, so that a
// test can compare them with what it queued in the simulator.
class RecordingStk500 : public Stk500 {
public:
    void onTextFrame(const SString& text) override { texts.push_back(str(text)); }
    std::vector<std::string> texts;
};

// What a command operation hands out; a failed one leaves all of it as it was.
struct Outs {
    // The start values are unlikely as real answers, so a failed command that wrote to one of its
    // outputs shows up in untouched(). A case uses the field its command fills and leaves the
    // others alone.
    SString text = "untouched";
    uint8_t value = 0x5A;
    SMem data = memOf({0xEE, 0xEE});
    bool untouched() const { return str(text) == "untouched" && value == 0x5A && memBytes(data) == Bytes{0xEE, 0xEE}; }
};

// One command as a row of data. The same table drives the test of the sent bodies, the cut answers
// and the failed statuses, so a new row is covered by all three.
struct CommandCase {
    const char* name;
    std::function<bool(Stk500&, Outs&)> run;
    Bytes body;              // what goes out
    size_t shortest;         // every answer shorter than this fails
    bool closingStatus;      // the answer's last byte is a second status
};

const std::vector<CommandCase>& commandCases()
{
    // The shortest answer is the command byte, the status, the data and, where there is one, the
    // closing status: reading 4 flash bytes gives 1 + 1 + 4 + 1 = 7. Numbers of several bytes go
    // out high byte first, so address 0x00012345 becomes 00 01 23 45. The first row enters
    // programming mode and the last one leaves it; a test that runs the table straight through
    // depends on that order.
    static const std::vector<CommandCase> cases = {
        {"enterProgMode", [](Stk500& s, Outs&) { return s.cmdEnterProgMode(); },
         {0x10, 200, 100, 25, 32, 0, 0x53, 3, 0xAC, 0x53, 0x00, 0x00}, 2, false},
        {"signOn", [](Stk500& s, Outs& o) { return s.cmdSignOn(o.text); }, {0x01}, 3, false},
        {"setParameter", [](Stk500& s, Outs&) { return s.cmdSetParameter(0x98, 3); }, {0x02, 0x98, 0x03}, 2, false},
        {"getParameter", [](Stk500& s, Outs& o) { return s.cmdGetParameter(0x90, o.value); }, {0x03, 0x90}, 3, false},
        {"oscCal", [](Stk500& s, Outs&) { return s.cmdOscCal(); }, {0x05}, 2, false},
        {"loadAddress", [](Stk500& s, Outs&) { return s.cmdLoadAddress(0x00012345); },
         {0x06, 0x00, 0x01, 0x23, 0x45}, 2, false},
        {"firmwareUpgrade", [](Stk500& s, Outs&) { return s.cmdFirmwareUpgrade(); },
         {0x07, 'f', 'w', 'u', 'p', 'g', 'r', 'a', 'd', 'e', 0}, 2, false},
        {"chipErase", [](Stk500& s, Outs&) { return s.cmdChipErase(); }, {0x12, 55, 1, 0xAC, 0x80, 0, 0}, 2, false},
        {"programFlash", [](Stk500& s, Outs&) { return s.cmdProgramFlash(memOf({1, 2, 3, 4})); },
         {0x13, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, 2, false},
        {"readFlash", [](Stk500& s, Outs& o) { return s.cmdReadFlash(o.data, 4); }, {0x14, 0x00, 0x04, 0x00}, 7, true},
        {"programEeprom", [](Stk500& s, Outs&) { return s.cmdProgramEeprom(memOf({9, 8})); },
         {0x15, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 9, 8}, 2, false},
        {"readEeprom", [](Stk500& s, Outs& o) { return s.cmdReadEeprom(o.data, 2); }, {0x16, 0x00, 0x02, 0x00}, 5, true},
        {"programFuse low", [](Stk500& s, Outs&) { return s.cmdProgramFuse("1", 0xE2); },
         {0x17, 0xAC, 0xA0, 0x00, 0xE2}, 3, true},
        {"programFuse high", [](Stk500& s, Outs&) { return s.cmdProgramFuse("2", 0xD8); },
         {0x17, 0xAC, 0xA8, 0x00, 0xD8}, 3, true},
        {"programFuse extended", [](Stk500& s, Outs&) { return s.cmdProgramFuse("3", 0xFD); },
         {0x17, 0xAC, 0xA4, 0x00, 0xFD}, 3, true},
        {"readFuse low", [](Stk500& s, Outs& o) { return s.cmdReadFuse("1", o.value); },
         {0x18, 4, 0x50, 0x00, 0x00, 0x00}, 4, true},
        {"readFuse high", [](Stk500& s, Outs& o) { return s.cmdReadFuse("2", o.value); },
         {0x18, 4, 0x58, 0x08, 0x00, 0x00}, 4, true},
        {"readFuse extended", [](Stk500& s, Outs& o) { return s.cmdReadFuse("3", o.value); },
         {0x18, 4, 0x50, 0x08, 0x00, 0x00}, 4, true},
        {"programLock", [](Stk500& s, Outs&) { return s.cmdProgramLock(0xFC); }, {0x19, 0xAC, 0xE0, 0x00, 0xFC}, 3, true},
        {"readLock", [](Stk500& s, Outs& o) { return s.cmdReadLock(o.value); }, {0x1A, 4, 0x58, 0, 0, 0}, 4, true},
        {"readSignature", [](Stk500& s, Outs& o) { return s.cmdReadSignature(2, o.value); },
         {0x1B, 4, 0x30, 0x00, 0x02, 0x00}, 4, true},
        {"readOscCal", [](Stk500& s, Outs& o) { return s.cmdReadOscCal(1, o.value); },
         {0x1C, 4, 0x38, 0x00, 0x01, 0x00}, 4, true},
        {"spiMulti",
         [](Stk500& s, Outs& o) {
             // The one block carries the instruction out and the answer back, so the call works on
             // a local block that starts with the four instruction bytes.
             SMem data = memOf({0x30, 0x00, 0x01, 0x00});
             bool ok = s.cmdSpiMulti(data, 4, 0);
             // Copied on success alone; after a failure o.data keeps its start value, as the check
             // for untouched outputs expects.
             if (ok)
                 o.data = data;
             return ok;
         },
         {0x1D, 4, 4, 0, 0x30, 0x00, 0x01, 0x00}, 7, true},
        {"setControlStack",
         [](Stk500& s, Outs&) {
             // Forty bytes go in, but the expected body ends with 31: behind the command byte 0x2D
             // the control stack is cut to its first 32 bytes.
             Bytes stack;
             for (int i = 0; i < 40; ++i)
                 stack.push_back(uint8_t(i));
             return s.cmdSetControlStack(memOf(stack));
         },
         {0x2D, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
          28, 29, 30, 31},
         2, false},
        {"leaveProgMode", [](Stk500& s, Outs&) { return s.cmdLeaveProgMode(); }, {0x11, 1, 1}, 2, false},
    };
    return cases;
}

// The simulated programmer on a pty, or scripted raw answers when a test sets them.
class Stk500Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // device that did not start or a port that did not open.
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            {
                // The callback runs on the device's thread while the test thread may be in
                // answerRaw(). The returned copy of raw is made before the lock is released; the
                // simulator is called without the lock.
                std::lock_guard<std::mutex> lock(rawLock);
                if (useRaw)
                    return raw;
            }
            return sim.receive(d, n, line.baud);
        }));
        // The device has to be started before this, because the port is opened under the path the
        // device reports.
        stk.port.settings.fromString(SString(device.path().c_str()) + ",115200");
        ASSERT_TRUE(stk.port.open());
    }

    // Every frame the client sends from now on is answered with these bytes.
    void answerRaw(const Bytes& bytes)
    {
        // Both fields change under one lock, so the device thread cannot see useRaw set with the
        // old bytes. Nothing sets useRaw back: after this call the simulator is out of play for
        // the rest of the test.
        std::lock_guard<std::mutex> lock(rawLock);
        useRaw = true;
        raw = bytes;
    }

    // Lets the rest of a broken answer arrive, so that it is purged before the next command.
    static void settle() { platform::RunLoop::pumpFor(30); }

    // In this order: the device thread, which uses the simulator and the raw answer, stops
    // after the port has closed and before they go.
    SError errors;
    SApplicationBasic app;
    Stk500v2Sim sim;
    // Guards useRaw and raw, which the test thread writes and the device thread reads. It does not
    // cover the simulator.
    std::mutex rawLock;
    bool useRaw = false;
    Bytes raw;
    PtyDevice device;
    RecordingStk500 stk;
};

TEST_F(Stk500Test, FramesByteForByte)
{
    // No answer will come and the wait runs out in full, so it is kept short.
    stk.setAnswerTimeout(50);
    SMem empty(0);
    EXPECT_FALSE(stk.sendCommand(empty));   // the simulator does not answer an empty body
    EXPECT_TRUE(device.waitReceived(6, 5000));   // also when the simulator's thread comes late
    // With the sequence number and both size bytes 0, the checksum is just 0x1B ^ 0x0E = 0x15.
    EXPECT_EQ(device.takeReceived(), (Bytes{0x1B, 0x00, 0x00, 0x00, 0x0E, 0x15}));

    // The failed command above has used up number 0 of the first client. A new client starts at 0
    // again, which the expected frame below relies on.
    RecordingStk500 fresh;
    fresh.port.settings.fromString(SString(device.path().c_str()) + ",115200");
    // Both clients use the same device path, so the first one lets go of it before the second one
    // opens it.
    stk.port.close();
    ASSERT_TRUE(fresh.port.open());
    SString name;
    EXPECT_TRUE(fresh.cmdSignOn(name));
    EXPECT_EQ(str(name), "STK500_2");
    // The checksum is 0x15 again, since the size 1 and the body byte 0x01 cancel each other in the
    // XOR.
    EXPECT_EQ(device.takeReceived(), (Bytes{0x1B, 0x00, 0x00, 0x01, 0x0E, 0x01, 0x15}));
    EXPECT_EQ(fresh.getSequence(), 1);
}

TEST_F(Stk500Test, EveryCommandSendsItsBodyAndSucceeds)
{
    for (const CommandCase& c : commandCases()) {
        SCOPED_TRACE(c.name);
        Outs outs;
        EXPECT_TRUE(c.run(stk, outs));
        // Taking the bytes also empties the device's record, so the next case finds its own frame
        // alone. The count is asserted before bodies[0] is read.
        std::vector<Bytes> bodies = bodiesOf(device.takeReceived());
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0], c.body);
    }
    // One number per command, counted from 0. The comparison holds while the table has fewer than
    // 256 rows; from there on the one-byte number would have wrapped.
    EXPECT_EQ(stk.getSequence(), commandCases().size());
}

TEST_F(Stk500Test, CommandsReadAndWriteTheTarget)
{
    ASSERT_TRUE(stk.cmdEnterProgMode());
    uint8_t sig[3] = {};
    // The signature comes one byte per command, chosen by its index; 1E 93 07 is the ATmega8.
    for (uint8_t i = 0; i < 3; ++i)
        EXPECT_TRUE(stk.cmdReadSignature(i, sig[i]));
    EXPECT_EQ(sig[0], 0x1E);
    EXPECT_EQ(sig[1], 0x93);
    EXPECT_EQ(sig[2], 0x07);

    uint8_t value = 0;
    EXPECT_TRUE(stk.cmdGetParameter(0x90, value));
    EXPECT_EQ(value, 0x02);
    EXPECT_TRUE(stk.cmdReadFuse("2", value));
    EXPECT_EQ(value, 0xD9);
    // The new fuse is checked twice, in the simulator's own state and through the read command, so
    // an error that hits writing and reading alike would still be noticed.
    EXPECT_TRUE(stk.cmdProgramFuse("1", 0xE4));
    EXPECT_EQ(sim.lfuse(), 0xE4);
    EXPECT_TRUE(stk.cmdReadFuse("1", value));
    EXPECT_EQ(value, 0xE4);
    EXPECT_TRUE(stk.cmdReadOscCal(1, value));
    EXPECT_EQ(value, 0xA6);

    EXPECT_TRUE(stk.cmdChipErase());
    EXPECT_EQ(sim.chipErases(), 1);
    Bytes image;
    // Multiplying by 7 modulo 256 gives every byte value exactly once (i = 37 gives 259, stored as
    // 3), so a shifted or swapped byte cannot go unseen.
    for (int i = 0; i < 256; ++i)
        image.push_back(uint8_t(i * 7));
    EXPECT_TRUE(stk.cmdLoadAddress(0x40));   // word address
    EXPECT_TRUE(stk.cmdProgramFlash(memOf(image)));
    // Flash is addressed in words of two bytes: word 0x40 is byte 0x80, and the 256 bytes of the
    // image reach up to 0x17F.
    const Bytes flash = sim.flash();
    EXPECT_EQ(Bytes(flash.begin() + 0x80, flash.begin() + 0x180), image);
    // Programming has moved the programmer's address on past the block, so it is set again before
    // reading back.
    EXPECT_TRUE(stk.cmdLoadAddress(0x40));
    SMem back;
    EXPECT_TRUE(stk.cmdReadFlash(back, 256));
    EXPECT_EQ(memBytes(back), image);

    // A whole flash read in one answer, larger than the port's usual ring.
    Bytes whole = sim.flash();
    EXPECT_TRUE(stk.cmdLoadAddress(0));
    // The count is a 16-bit number. The cast keeps the size whole as long as the simulated flash
    // stays under 65536 bytes.
    EXPECT_TRUE(stk.cmdReadFlash(back, uint16_t(whole.size())));
    EXPECT_EQ(memBytes(back), whole);

    EXPECT_TRUE(stk.cmdLoadAddress(10));
    EXPECT_TRUE(stk.cmdProgramEeprom(memOf({1, 2, 3})));
    EXPECT_TRUE(stk.cmdLoadAddress(10));
    EXPECT_TRUE(stk.cmdReadEeprom(back, 3));
    EXPECT_EQ(memBytes(back), (Bytes{1, 2, 3}));

    EXPECT_TRUE(stk.cmdProgramLock(0xFC));
    EXPECT_TRUE(stk.cmdReadLock(value));
    EXPECT_EQ(value, 0xFC);

    SMem spi = memOf({0x30, 0x00, 0x00, 0x00});
    EXPECT_TRUE(stk.cmdSpiMulti(spi, 4, 0));
    // The answer replaces the instruction in the same block. The signature byte 0x1E arrives
    // during the fourth byte of the exchange, so it stands in the last place.
    EXPECT_EQ(memBytes(spi), (Bytes{0, 0, 0x00, 0x1E}));
    EXPECT_TRUE(stk.cmdLeaveProgMode());
    EXPECT_FALSE(sim.inProgramMode());
}

TEST_F(Stk500Test, AnAnswerCutShortFailsAtEveryLength)
{
    for (const CommandCase& c : commandCases()) {
        // Runs from an empty body up to one byte less than enough; for the flash read with its
        // minimum of 7 that makes seven runs, with 0 to 6 bytes kept.
        for (size_t keep = 0; keep < c.shortest; ++keep) {
            SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(keep));
            // Entered anew for each run, so that no run depends on the state the previous one
            // left. It has to come before the fault is set, because a fault hits the next command
            // and is then used up.
            ASSERT_TRUE(stk.cmdEnterProgMode());
            sim.injectFault(Fault::CutBody, keep);
            Outs outs;
            EXPECT_FALSE(c.run(stk, outs));
            EXPECT_TRUE(outs.untouched());
        }
    }
}

TEST_F(Stk500Test, AStatusOtherThanZeroFailsTheCommand)
{
    for (const CommandCase& c : commandCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(stk.cmdEnterProgMode());
        sim.injectFault(Fault::StatusFailed);
        Outs outs;
        EXPECT_FALSE(c.run(stk, outs));
        EXPECT_TRUE(outs.untouched());
        // An answer with a closing status can report success first and failure at the end. By then
        // the data has arrived, and it must still not be handed out.
        if (c.closingStatus) {
            ASSERT_TRUE(stk.cmdEnterProgMode());
            sim.injectFault(Fault::LastStatusFailed);
            EXPECT_FALSE(c.run(stk, outs)) << "closing status";
            EXPECT_TRUE(outs.untouched());
        }
    }
}

TEST_F(Stk500Test, BrokenAnswersFailAndTheSequenceAdvancesAnyway)
{
    // Well below the default of five seconds, because the case without an answer waits all of it;
    // the broken answers themselves come at once.
    stk.setAnswerTimeout(1000);
    const Fault faults[] = {Fault::BadStart, Fault::BadToken, Fault::BadChecksum, Fault::NoAnswer};
    uint8_t expected = 0;
    for (Fault fault : faults) {
        SCOPED_TRACE(int(fault));
        sim.injectFault(fault);
        SString name("untouched");
        EXPECT_FALSE(stk.cmdSignOn(name));
        EXPECT_EQ(str(name), "untouched");
        // A number is used up by sending, not by success: after four failures it stands at 4.
        EXPECT_EQ(stk.getSequence(), ++expected);
        settle();
    }
    // The next command after the broken ones works.
    SString name;
    EXPECT_TRUE(stk.cmdSignOn(name));
    EXPECT_EQ(str(name), "STK500_2");
}

// A late answer to a question asked on the line before (the firmware question of the light
// programmer) or a little noise ahead of the answer is passed over; a line of nothing but
// noise still fails.
TEST_F(Stk500Test, BytesBeforeTheMessageStartArePassedOver)
{
    stk.setAnswerTimeout(1000);
    // Five bytes of other traffic, none of them the start byte 0x1B, stand directly before a valid
    // answer. That answer's body has 11 bytes: command, status, the length 8 and the eight
    // characters of the name.
    Bytes answer = {0x7F, 0xB1, 's', '\r', '\n'};
    const Bytes frame = Stk500v2Sim::frame(0, {0x01, 0x00, 0x08, 'S', 'T', 'K', '5', '0', '0', '_', '2'});
    answer.insert(answer.end(), frame.begin(), frame.end());
    answerRaw(answer);
    SString name;
    EXPECT_TRUE(stk.cmdSignOn(name));
    EXPECT_EQ(str(name), "STK500_2");

    // Two hundred bytes without a single 0x1B: no message start is ever found, so the command has
    // to give up.
    answerRaw(Bytes(200, 0x55));
    // The sign-on before this has filled the name, so it is set back for the check that a failure
    // leaves it alone.
    name = "untouched";
    EXPECT_FALSE(stk.cmdSignOn(name));
    EXPECT_EQ(str(name), "untouched");
}

TEST_F(Stk500Test, TheSequenceNumberWrapsAfter256Commands)
{
    uint8_t value = 0;
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(stk.cmdGetParameter(0x91, value)) << i;
    // The number is one byte wide, so after the command sent with 255 it is 0 again.
    EXPECT_EQ(stk.getSequence(), 0);
    ASSERT_TRUE(stk.cmdGetParameter(0x91, value));
    std::vector<uint8_t> sequences = sim.sequencesReceived();
    ASSERT_EQ(sequences.size(), 257u);
    // The cast wraps the expected value in the same way: index 256, the 257th command, expects 0.
    for (int i = 0; i < 257; ++i)
        EXPECT_EQ(sequences[size_t(i)], uint8_t(i)) << i;
}

TEST_F(Stk500Test, TextFramesBeforeTheAnswerGoToTheHook)
{
    sim.queueTextFrame("hello");
    // The length is given because a string built from the bare literal would end at the zero byte.
    // It shows that a text frame is passed on by its size, zeros included.
    sim.queueTextFrame(std::string("a\0b", 3));
    SString name;
    EXPECT_TRUE(stk.cmdSignOn(name));
    EXPECT_EQ(str(name), "STK500_2");
    EXPECT_EQ(stk.texts, (std::vector<std::string>{"hello", std::string("a\0b", 3)}));

    // A text frame followed by silence fails after the answer wait.
    stk.texts.clear();
    stk.setAnswerTimeout(1000);
    sim.queueTextFrame("busy");
    sim.injectFault(Fault::TextThenSilence);
    EXPECT_FALSE(stk.cmdSignOn(name));
    // The text reaches the hook although the command it came with fails.
    EXPECT_EQ(stk.texts, (std::vector<std::string>{"busy"}));
}

TEST_F(Stk500Test, TheAnswerWaitIsFiveSecondsAndCanBeShortened)
{
    EXPECT_EQ(Stk500::ANSWER_TIMEOUT_MS, 5000);
    EXPECT_EQ(stk.getAnswerTimeout(), 5000);
    // Created before the command, so that it catches the lines the failing call logs.
    DebugLines log;
    stk.setAnswerTimeout(1000);
    sim.injectFault(Fault::NoAnswer);
    uint8_t value = 0x5A;
    EXPECT_FALSE(stk.cmdGetParameter(0x90, value));
    EXPECT_EQ(value, 0x5A);
    bool logged = false;
    // rfind with position 0 can match at the start of the line alone, which makes it a test for a
    // prefix; what follows the prefix is left open.
    for (const std::string& line : log.take())
        logged = logged || line.rfind("Stk500::sendCommand(..) - Fehler: keine Antwort - ", 0) == 0;
    EXPECT_TRUE(logged);

    // A header that promises more body than comes.
    answerRaw({0x1B, 0x00, 0x00, 0x05, 0x0E, 0x03, 0x00});
    // The header announces five body bytes, but two follow and no checksum. This is told apart in
    // the log from an answer that never began.
    EXPECT_FALSE(stk.cmdGetParameter(0x90, value));
    logged = false;
    for (const std::string& line : log.take())
        logged = logged || line.rfind("Stk500::sendCommand(..) - Fehler: unvollst\xE4ndiger Antwortbody", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(Stk500Test, AnAnswerForAnotherCommandFails)
{
    // A well-formed answer with status 0, but to CMD_SIGN_ON.
    answerRaw(Stk500v2Sim::frame(0, {0x01, 0x00, 0x33}));
    uint8_t value = 0x5A;
    // The first body byte names the command that is answered: 0x01 here, where 0x03 was asked. The
    // 0x33 in the answer differs from 0x5A, so a value taken over by mistake would show.
    EXPECT_FALSE(stk.cmdGetParameter(0x90, value));
    EXPECT_EQ(value, 0x5A);
    answerRaw(Stk500v2Sim::frame(0, {0x03, 0x00, 0x33}));
    EXPECT_TRUE(stk.cmdGetParameter(0x90, value));
    EXPECT_EQ(value, 0x33);
}

TEST_F(Stk500Test, WhatCannotBeFramedOrPortsThatAreClosedSendNothing)
{
    struct Case {
        const char* name;
        std::function<bool(Stk500&)> run;
    };
    // A frame's size field ends at 65535. The program commands put 10 bytes ahead of the data, so
    // a block of 65526 makes a body of 65536, one too many. The SPI command counts its bytes in a
    // single byte, hence the limit of 255.
    const Case cases[] = {
        {"body over 65535 bytes", [](Stk500& s) { SMem m(70000); return s.sendCommand(m); }},
        {"flash block over the frame", [](Stk500& s) { return s.cmdProgramFlash(SMem(65526)); }},
        {"eeprom block over the frame", [](Stk500& s) { return s.cmdProgramEeprom(SMem(65526)); }},
        {"spi over 255 bytes", [](Stk500& s) { SMem m(256); return s.cmdSpiMulti(m, 4, 0); }},
        {"unknown fuse to write", [](Stk500& s) { return s.cmdProgramFuse("L", 0xFF); }},
        {"unknown fuse to read", [](Stk500& s) { uint8_t v; return s.cmdReadFuse("4", v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.run(stk));
        // These calls are refused before a frame is built, so they use up no sequence number,
        // unlike a command that was sent and failed.
        EXPECT_EQ(stk.getSequence(), 0);
    }
    stk.port.close();
    SString name;
    EXPECT_FALSE(stk.cmdSignOn(name));
    EXPECT_EQ(stk.getSequence(), 0);
    // Checked once at the end: it covers all the refused calls above as well as the closed port.
    EXPECT_TRUE(device.takeReceived().empty());
}

// ---- the instruction forms of the fuse and lock writes -------------------------------------------

TEST(Stk500Instructions, EachControllerGetsTheFormOfItsDataSheet)
{
    // which: 0xA0 low (or only) fuse, 0xA8 high, 0 the lock byte. The older controllers take
    // the bits in the second byte; bits a data sheet fixes to 1 go out as 1.
    struct Case {
        const char* mcu;
        uint8_t which;
        uint8_t value;
        Bytes instruction;
    };
    // The rows with value 0 show which bits are fixed, because those come out as 1: the ATmega8's
    // lock 0x00 goes out as 0xC0, the ATtiny15's fuse 0x50 as 0x5C. In the second-byte form the
    // bits are merged into the instruction itself: for the AT90S8535 the fuse 0xFE gives 0xBE and
    // 0x01 gives 0xBF, so its lowest bit alone counts.
    const Case cases[] = {
        {"ATmega8", 0xA0, 0xE4, {0xAC, 0xA0, 0x00, 0xE4}},
        {"ATmega8", 0x00, 0x3C, {0xAC, 0xE0, 0x00, 0xFC}},
        {"ATmega8", 0x00, 0x00, {0xAC, 0xE0, 0x00, 0xC0}},
        {"ATtiny26", 0x00, 0xFF, {0xAC, 0xFF, 0x00, 0xFF}},
        {"ATtiny26", 0x00, 0x00, {0xAC, 0xFC, 0x00, 0xFC}},
        {"ATtiny861A", 0x00, 0xFE, {0xAC, 0xFE, 0x00, 0xFE}},
        {"ATtiny12", 0x00, 0xFD, {0xAC, 0xFD, 0x00, 0x00}},
        {"ATtiny12", 0xA0, 0x5A, {0xAC, 0xA0, 0x00, 0x5A}},
        {"ATtiny15", 0xA0, 0x50, {0xAC, 0xA0, 0x00, 0x5C}},
        {"AT90S8515", 0x00, 0x00, {0xAC, 0xF9, 0x00, 0x00}},
        {"AT90S8535", 0xA0, 0xFE, {0xAC, 0xBE, 0x00, 0x00}},
        {"AT90S8535", 0xA0, 0x01, {0xAC, 0xBF, 0x00, 0x00}},
        {"AT90S2343", 0xA0, 0x00, {0xAC, 0xBE, 0x00, 0x00}},
        {"AT90S4433", 0xA0, 0xDA, {0xAC, 0xBA, 0x00, 0x00}},
        {"ATmega103", 0xA0, 0xF6, {0xAC, 0xB6, 0x00, 0x00}},
        {"ATmega103", 0xA0, 0x00, {0xAC, 0xB4, 0x00, 0x00}},
        {"ATmega103", 0x00, 0xFB, {0xAC, 0xFB, 0x00, 0x00}},
        {"ATmega161", 0xA0, 0x00, {0xAC, 0xA0, 0x00, 0xA0}},
        {"ATmega163", 0xA0, 0x00, {0xAC, 0xA0, 0x00, 0x30}},
        {"ATmega163", 0xA8, 0x00, {0xAC, 0xA8, 0x00, 0xF8}},
    };
    for (const Case& c : cases) {
        uint8_t spi[4] = {};
        // A fuse instruction can be refused, so its result is checked along with the bytes; the
        // lock instruction is judged by its bytes alone.
        if (c.which)
            EXPECT_TRUE(Stk500::fuseInstruction(c.mcu, c.which, c.value, spi)) << c.mcu;
        else
            Stk500::lockInstruction(c.mcu, c.value, spi);
        EXPECT_EQ(Bytes(spi, spi + 4), c.instruction) << c.mcu << " 0x" << std::hex << int(c.which) << " 0x"
                                                      << int(c.value);
    }
    // No serial fuse write at all, or no such byte in the old form: refused unsent.
    uint8_t spi[4] = {};
    EXPECT_FALSE(Stk500::fuseInstruction("AT90S8515", 0xA0, 0xFF, spi));
    EXPECT_FALSE(Stk500::fuseInstruction("ATmega103", 0xA8, 0xFF, spi));
    EXPECT_FALSE(Stk500::canWriteFusesSerially("AT90S2313"));
    EXPECT_TRUE(Stk500::canWriteFusesSerially("ATmega8"));
}

// The value a user is told goes out is the one the instruction carries.
TEST(Stk500Instructions, TheValueSaidToGoOutIsTheOneTheInstructionCarries)
{
    struct Byte {
        uint8_t which;   // 0: the lock byte
        const char* memory;
    };
    const Byte bytes[] = {{0xA0, "lfuse"}, {0xA8, "hfuse"}, {0xA4, "efuse"}, {0x00, "lock"}};
    for (const char* mcu : {"ATmega8", "ATmega168", "ATmega161", "ATmega163", "ATtiny15", "ATtiny26"}) {
        for (const Byte& byte : bytes) {
            // The older controllers have one fuse byte (a second one never reaches the driver)
            // and take their lock bits in the second byte.
            if (IspReadForm::hasOwnForm(mcu) && byte.which != 0xA0)
                continue;
            for (int value = 0; value < 256; ++value) {
                uint8_t spi[4] = {};
                // A refused fuse byte has no instruction whose value could be compared, so it is
                // passed over.
                if (byte.which && !Stk500::fuseInstruction(mcu, byte.which, uint8_t(value), spi))
                    continue;
                if (!byte.which)
                    Stk500::lockInstruction(mcu, uint8_t(value), spi);
                // In the forms left here the value travels in the fourth byte. The assertion ends
                // the test at the first difference instead of reporting up to 256 of them.
                ASSERT_EQ(spi[3], IspReadForm::sentValue(mcu, byte.memory, uint8_t(value)))
                    << mcu << " " << byte.memory << " 0x" << std::hex << value;
            }
        }
    }
}

}  // namespace
