// Burning and reading from end to end: the settings given by events as the pages give
// them, the burn and read events, Debian's avrdude, and the STK500v2 simulator with its
// ATmega8 on a pseudo-terminal. What the simulator holds afterwards must be the files.
#include "DudeWorkerSupport.h"

#include "PtyDevice.h"
#include "Stk500v2Sim.h"

#include <gtest/gtest.h>

namespace {

class WorkerDudeSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v avrdude >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "avrdude is not installed";
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim.receive(d, n);
        }));
        t.set("board", "stk500v2");
        t.set("portStk500", device.path());
        t.set("mcu", "ATmega8");
    }
    void TearDown() override { device.stop(); }

    Stk500v2Sim sim;
    PtyDevice device;
    BurnWorker t;
};

std::vector<uint8_t> dudeSimPattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 13 + seed);
    return bytes;
}

bool startsWith(const std::vector<uint8_t>& memory, const std::vector<uint8_t>& image)
{
    return memory.size() >= image.size() && std::equal(image.begin(), image.end(), memory.begin());
}

// The progress texts of one memory follow avrdude's bars: per phase, in the order given, the
// done bytes rise from 0 to the whole; then the memory's end ("flash|ok|3000|3000").
void expectDudeBars(const std::vector<std::string>& progress, const std::string& memory, int total,
                    const std::vector<std::string>& phases, const std::string& last)
{
    std::vector<std::string> mine;
    for (const std::string& text : progress)
        if (text.rfind(memory + "|", 0) == 0)
            mine.push_back(text);
    ASSERT_FALSE(mine.empty()) << memory;
    EXPECT_EQ(mine.back(), last);
    size_t at = 0;
    for (const std::string& phase : phases) {
        const std::string head = memory + "|" + phase + "|";
        int before = -1;
        bool whole = false;
        for (; at + 1 < mine.size() && mine[at].rfind(head, 0) == 0; ++at) {
            const int done = std::stoi(mine[at].substr(head.size()));
            EXPECT_GT(done, before) << mine[at];
            EXPECT_EQ(mine[at].substr(mine[at].rfind('|') + 1), std::to_string(total)) << mine[at];
            before = done;
            whole = whole || done == total;
        }
        EXPECT_GT(before, -1) << "no " << phase << " of " << memory;
        EXPECT_TRUE(whole) << phase << " of " << memory << " never reached its whole";
    }
    EXPECT_EQ(at + 1, mine.size()) << "unexpected progress of " << memory;
}

TEST_F(WorkerDudeSim, BurnsFlashEepromAndLowFuse)
{
    const std::vector<uint8_t> program = dudeSimPattern(3000, 5);
    const std::vector<uint8_t> data = {1, 2, 3, 0x55, 0xAA, 6, 7};
    const std::string flashFile = t.env.dir.write("files/prog.hex", intelHex(program));
    const std::string eepromFile = t.env.dir.write("files/data.eep", intelHex(data));
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", flashFile);
    t.set("chkEEprom", "TRUE");
    t.set("dateiEEprom", eepromFile);
    t.set("chkFuse", "TRUE");
    t.set("chkFuseLow", "TRUE");
    t.set("fuseLow", "e4");
    t.env.presenter.pushAnswer(IDYES);   // the question before fuse bytes change

    EXPECT_EQ(t.burn(), 1);

    int questions = 0;
    for (const ScriptedPresenter::Call& call : t.env.presenter.calls()) {
        if (call.caption != "Warnung")
            continue;
        ++questions;
        EXPECT_EQ(call.flags, 0x134u);   // Yes and No, No the default, the warning's icon
        EXPECT_EQ(call.text.rfind("Das \xC3\x84ndern der Fuse-Bytes", 0), 0u) << call.text;
    }
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 1}));
    auto lines = t.lines();
    EXPECT_TRUE(inOrder(lines, {"<b>vorbereiten ...</b>", "<b>brennen ...</b>",
                                "benutze: <b>stk500v2 - Atmel STK500",
                                "Flash : '" + flashFile + "' 3000 Bytes", "EEPROM: '" + eepromFile + "' 7 Bytes",
                                "Flash ... erfolgreich (", "EEPROM ... erfolgreich (", "Fuse lfuse ... erfolgreich (",
                                "Gesamtdauer: (",
                                "<font style=\"font-size:16pt;font-family:Arial;font-weight:900;\">OK</font>"}));
    // The flash and EEPROM lines follow avrdude's bars, its write and its verify.
    const std::vector<std::string> progress = t.progress();
    expectDudeBars(progress, "flash", 3000, {"write", "verify"}, "flash|ok|3000|3000");
    expectDudeBars(progress, "eeprom", 7, {"write", "verify"}, "eeprom|ok|7|7");
    EXPECT_EQ(progress.back(), "lfuse|ok|0|0");

    EXPECT_TRUE(startsWith(sim.flash(), program));
    EXPECT_EQ(sim.flash()[program.size()], 0xFF);
    EXPECT_TRUE(startsWith(sim.eeprom(), data));
    EXPECT_EQ(sim.lfuse(), 0xE4);
}

// An EEPROM file that names nine bytes at 0x10: avrdude writes those nine, and the bar counts
// them, not the 25 bytes up to their end.
TEST_F(WorkerDudeSim, AnEepromBarCountsTheBytesTheFileNames)
{
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::string eepromFile = t.env.dir.write("files/data.eep", intelHexAt({{0x10, data}}));
    t.set("chkEEprom", "TRUE");
    t.set("dateiEEprom", eepromFile);

    EXPECT_EQ(t.burn(), 1);

    expectDudeBars(t.progress(), "eeprom", 9, {"write", "verify"}, "eeprom|ok|9|9");
    const std::vector<uint8_t> eeprom = sim.eeprom();
    ASSERT_GE(eeprom.size(), 0x19u);
    EXPECT_EQ(std::vector<uint8_t>(eeprom.begin() + 0x10, eeprom.begin() + 0x19), data);
}

TEST_F(WorkerDudeSim, AnotherControllerFailsAtTheFlashAndWritesNothingElse)
{
    const std::string flashFile = t.env.dir.write("files/prog.hex", intelHex(dudeSimPattern(100, 1)));
    const std::string eepromFile = t.env.dir.write("files/data.eep", intelHex({9, 9, 9}));
    t.set("mcu", "ATmega168");
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", flashFile);
    t.set("chkEEprom", "TRUE");
    t.set("dateiEEprom", eepromFile);

    EXPECT_EQ(t.burn(), 0);

    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 0}));
    EXPECT_EQ(t.progress(), args({"flash|error|0|100"}));
    auto lines = t.lines();
    EXPECT_TRUE(inOrder(lines, {"Flash : '", "EEPROM: '", "Der gefundene Prozessor ist kein ATmega168.",
                                "Gesamtdauer: (", "Fehler: Gefunden wurde ein ATmega8 (Signatur 0x1E9307)."}));
    EXPECT_FALSE(anyLineHas(lines, "erfolgreich"));
    EXPECT_FALSE(anyLineHas(lines, "OK</font>"));
    EXPECT_EQ(sim.flash()[0], 0xFF);
    EXPECT_EQ(sim.eeprom()[0], 0xFF);
}

TEST_F(WorkerDudeSim, ReadsTheFlashIntoTheBuffer)
{
    const std::vector<uint8_t> program = dudeSimPattern(1000, 9);
    sim.setFlash(program);

    SMem buffer(0u);
    EXPECT_EQ(t.read(buffer, "flash"), 1);

    // avrdude leaves out the erased bytes at the end.
    std::vector<uint8_t> got(buffer.getBuffer(), buffer.getBuffer() + buffer.getSize());
    ASSERT_GE(got.size(), program.size());
    EXPECT_TRUE(startsWith(got, program));
    for (size_t i = program.size(); i < got.size(); ++i)
        ASSERT_EQ(got[i], 0xFF) << i;
    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 1}));
    expectDudeBars(t.progress(), "flash", 8192, {"read"}, "flash|ok|8192|8192");
    EXPECT_TRUE(inOrder(t.lines(), {"<b>auslesen ...</b>", " ... erfolgreich (", "OK</font>"}));

    // Nothing of the read is left in the temporary folder.
    for (const auto& entry : std::filesystem::directory_iterator(t.env.dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind("qox", 0), 0u) << entry.path();
}

} // namespace
