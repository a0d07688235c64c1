// What a batch run without a display prints, writes and returns, case by case, held against
// the record of an earlier build of the program: standard output and standard error, the
// exit code, the result file, the burn log, the counter file and what the simulator's chip
// holds afterwards. Only what differs from run to run is masked: durations and times, the
// folders and ports of the test, the machine's name. A successful burn, each kind of
// refusal, a port that is not there, a port where nothing answers, a chip of another type, a
// failed verify, a lot that is done, fuse bytes, an ELF file, production options and two
// ports at once, through avrdude and through our own drivers. The result file and the burn
// log say how each run stopped (stop=).
//
// ZENTRIM_RECORD_FIXTURES=1 writes the records anew (tests/fixtures/batch/<case>.txt).
#include "../avr/AvrTestSupport.h"
#include "IntelHexText.h"
#include "PtyDevice.h"
#include "SerialUpdiSim.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "TobrixMk3Sim.h"

#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Silent: a port where no programmer answers.
enum class Sim { None, Stk500v2, Stk500v2Two, SerialUpdi, Mk3, Silent };

// One row of the case table. The rows fill these fields by position, so a new field belongs at the
// end with a default, and a row that needs a late field has to spell out those before it: {},
// nullptr, false, true gives no extra environment, no settings, no verify fault and the
// ATmega328P.
struct BatchCase {
    // Serves twice: as the fixture's file name, with its hyphens, and as the test's name, with
    // underscores in their place. Renaming a case therefore means renaming its record too.
    const char* name;
    // Decides how many ports there are for {port} and {port2}: none for None, two for Stk500v2Two,
    // one for the rest.
    Sim sim;
    std::vector<std::string> args;        // {port} and {port2} stand for the simulators' ports
    std::vector<std::string> env = {};    // more NAME=value entries
    const char* settings = nullptr;       // the user's settings file, when there is one
    // This flag and the next one act only on the STK500v2 simulators; startSims ignores them for
    // the other kinds.
    bool verifyFault = false;             // the simulator's flash has a cell that reads back wrong
    bool atmega328p = false;              // the simulator's chip is an ATmega328P
};

// FNV-1a over the bytes: a short, stable name for a memory's contents.
std::string memoryDigest(const std::vector<uint8_t>& bytes)
{
    // Starts at the FNV offset basis, so an empty memory gives cbf29ce484222325. The product wraps
    // modulo 2^64, which unsigned arithmetic defines and the hash relies on. Changing either
    // constant changes the chip digests in the records.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    // Sixteen hex digits, padded with zeros, and the terminating NUL fit in the 24 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Always two upper-case digits, 0x05 giving "05", so that bytes written one after the other, as
// the UPDI fuses are, can still be told apart.
std::string byteHex(uint8_t b)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

std::string replaceEvery(std::string text, const std::string& from, const std::string& to)
{
    // An empty search text is found at every position, so the loop below would insert without end.
    if (from.empty())
        return text;
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A newline at the end adds no empty line, while empty lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> batchLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Each line gets a newline, also a last one that had none; an empty text stays empty.
std::string batchSortedLines(const std::string& text)
{
    std::vector<std::string> lines = batchLines(text);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

std::string batchFileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "<none>\n";
    return {std::istreambuf_iterator<char>(file), {}};
}

// GoogleTest makes a new fixture object for each case, so folders, simulators, ports and the
// counter file start afresh and no case sees what another one burnt.
class BatchFixtures : public ::testing::TestWithParam<BatchCase> {
protected:
    void SetUp() override
    {
        // A skip in SetUp returns from it and keeps the test body from running, so without the
        // program or avrdude nothing is compared and nothing is recorded.
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        if (system("command -v avrdude >/dev/null") != 0)
            GTEST_SKIP() << "needs avrdude";
    }

    // The test's own paths and the varying parts of a text, masked.
    std::string masked(std::string text) const
    {
        // A single port becomes <port1>. With two ports both become plain <port>, so that lines
        // which differ only in the port are equal once the gang's lines are sorted.
        for (size_t i = 0; i < ports.size(); ++i)
            text = replaceEvery(text, ports[i], ports.size() > 1 ? "<port>" : "<port" + std::to_string(i + 1) + ">");
        text = replaceEvery(text, work.path(), "<work>");
        text = replaceEvery(text, home.path(), "<home>");
        // Matches both "1.25 s" and "0.3s" and writes them alike as "<t> s". The word boundary
        // keeps a number before a longer word, as in "1.5 sectors", from being masked.
        static const std::regex seconds("[0-9]+\\.[0-9]+ ?s\\b");
        static const std::regex tempFolder("_tmpQoxRes[0-9A-Za-z_]+");
        static const std::regex time("\"time\":\"[^\"]*\"");
        static const std::regex host("\"host\":\"[^\"]*\"");
        static const std::regex version("\"version\":\"[^\"]*\"");
        // The JSON value has no unit behind it, so the pattern for seconds above misses it and it
        // needs one of its own.
        static const std::regex took("\"seconds\":[0-9.]+");
        text = std::regex_replace(text, seconds, "<t> s");
        text = std::regex_replace(text, tempFolder, "_tmpQoxRes<n>");
        text = std::regex_replace(text, time, "\"time\":\"<time>\"");
        text = std::regex_replace(text, host, "\"host\":\"<host>\"");
        text = std::regex_replace(text, version, "\"version\":\"<version>\"");
        text = std::regex_replace(text, took, "\"seconds\":<s>");
        return text;
    }

    // Fills ports and devices in step, so ports[i] is the path of devices[i]. Returns false at the
    // first device that does not start; the caller must check this, since {port} would otherwise
    // expand to nothing.
    bool startSims(Sim kind, bool verifyFault, bool atmega328p)
    {
        const int count = kind == Sim::Stk500v2Two ? 2 : kind == Sim::None ? 0 : 1;
        for (int i = 0; i < count; ++i) {
            auto device = std::make_unique<PtyDevice>();
            bool started = false;
            if (kind == Sim::Silent) {
                // The device exists and takes bytes but gives back an empty answer each time,
                // unlike the cases with Sim::None, whose port path does not exist at all.
                started = device->start(
                    [](const uint8_t*, size_t, const platform::SerialLine&) { return std::vector<uint8_t>(); });
            } else if (kind == Sim::SerialUpdi) {
                updi = std::make_unique<SerialUpdiSim>();
                started = device->start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
                    // The simulator is used by this callback and by chips(), so both hold the same
                    // mutex while they touch it.
                    std::lock_guard<std::mutex> held(lock);
                    return updi->receive(d, n);
                });
            } else if (kind == Sim::Mk3) {
                mk3 = std::make_unique<TobrixMk3Sim>();
                mk3->setEraseOnFlashWrite(true);
                started = device->start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
                    std::lock_guard<std::mutex> held(lock);
                    return mk3->receive(d, n, line.baud);
                });
            } else {
                stk.push_back(std::make_unique<Stk500v2Sim>());
                // The callback keeps this plain pointer. It stays valid when stk grows for the
                // second simulator, because the vector moves the unique_ptrs and not the
                // simulators they own.
                Stk500v2Sim* sim = stk.back().get();
                // Byte 2 of prog.hex is 2 * 7 + 3 = 0x11, so a cell stuck at 0x00 is sure to
                // differ from what was burnt.
                if (verifyFault)
                    sim->setStuckFlashByte(2, 0x00);
                // 1E 95 0F is the signature of the ATmega328P, while the case that sets the flag
                // names an ATmega8 on its command line.
                if (atmega328p)
                    sim->setSignature(0x1E, 0x95, 0x0F);
                started = device->start([this, sim](const uint8_t* d, size_t n, const platform::SerialLine& line) {
                    std::lock_guard<std::mutex> held(lock);
                    return sim->receive(d, n, line.baud);
                });
            }
            if (!started)
                return false;
            ports.push_back(device->path());
            devices.push_back(std::move(device));
        }
        return true;
    }

    // What the chips hold: each memory's memoryDigest and the fuse and lock bytes.
    std::string chips()
    {
        // The devices are still running when the test asks for this, so the memories are read
        // under the lock.
        std::lock_guard<std::mutex> held(lock);
        std::vector<std::string> lines;
        for (const auto& sim : stk)
            lines.push_back("stk500v2 flash=" + memoryDigest(sim->flash()) + " eeprom=" + memoryDigest(sim->eeprom()) +
                            " lfuse=" + byteHex(sim->lfuse()) + " hfuse=" + byteHex(sim->hfuse()) +
                            " efuse=" + byteHex(sim->efuse()) + " lock=" + byteHex(sim->lock()));
        // Only the simulators that startSims made are there; the other pointers are null and add
        // no line.
        if (updi) {
            std::string fuses;
            for (uint8_t b : updi->fuses())
                fuses += byteHex(b);
            lines.push_back("serialupdi flash=" + memoryDigest(updi->flash()) + " eeprom=" + memoryDigest(updi->eeprom()) +
                            " userrow=" + memoryDigest(updi->userRow()) + " fuses=" + fuses + " lock=" + byteHex(updi->lock()));
        }
        if (mk3)
            lines.push_back("mk3 flash=" + memoryDigest(mk3->flash()) + " eeprom=" + memoryDigest(mk3->eeprom()) +
                            " lock=" + byteHex(mk3->lock()));
        // Orders two chips by what they hold and not by their port, so the record stays the same
        // when the two ports swap their results.
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text.empty() ? "<no chip>\n" : text;
    }

    // The program files every case may name.
    void writeFiles()
    {
        // 300 bytes fill addresses 0 to 0x12B. The serial number cases depend on that size: 0x1F00
        // lies behind the program, 0x10 lies inside it. The values wrap at 256, so the last byte,
        // 299 * 7 + 3 = 0x830, is stored as 0x30.
        std::vector<uint8_t> program(300);
        for (size_t i = 0; i < program.size(); ++i)
            program[i] = uint8_t(i * 7 + 3);
        work.write("prog.hex", intelHex(program));
        work.write("data.eep", intelHex({0x10, 0x20, 0x30, 0x40, 0x50}));
        // This local vector hides the member updi, the simulator, for the rest of the method.
        std::vector<uint8_t> updi(1000);
        for (size_t i = 0; i < updi.size(); ++i)
            updi[i] = uint8_t(i * 13 + 1);
        work.write("updi.hex", intelHex(updi));
        // An ATmega8 program with EEPROM data, its fuses (low, high) and its lock.
        work.write("prog.elf",
                   avrtest::makeElf({{".text", 1, 0x6, 0, std::string("\x0C\x94\x34\x00\x11\x22\x33\x44", 8)},
                                     {".eeprom", 1, 0x3, 0x810000, std::string("\x01\x02\x03", 3)},
                                     {".fuse", 1, 0x3, 0x820000, std::string("\xE4\xD9", 2)},
                                     {".lock", 1, 0x3, 0x830000, std::string("\x3F", 1)}}));
        // The counter stands at 1000, which is already past the last number of the case with
        // -snlast=999.
        work.write("serial.txt", "1000\n");
    }

    // Needs the devices started, since their paths are known only then. A placeholder without a
    // port becomes empty, "-c={port}" turning into "-c=". The order of the two replacements does
    // not matter, as "{port}" is not a part of "{port2}".
    std::string expand(const std::string& text) const
    {
        std::string out = text;
        out = replaceEvery(out, "{port2}", ports.size() > 1 ? ports[1] : "");
        out = replaceEvery(out, "{port}", ports.empty() ? "" : ports[0]);
        return out;
    }

    TempFolder home;
    TempFolder work;
    // Held by the device callbacks and by chips() around each use of a simulator.
    std::mutex lock;
    std::vector<std::unique_ptr<Stk500v2Sim>> stk;
    std::unique_ptr<SerialUpdiSim> updi;
    std::unique_ptr<TobrixMk3Sim> mk3;
    // Declared after the simulators and the mutex, so it is destroyed before them: the callbacks
    // in the devices point to both and must not outlive them.
    std::vector<std::unique_ptr<PtyDevice>> devices;
    std::vector<std::string> ports;
};

// Puts everything a run leaves behind into one text and compares it as a whole with the case's
// fixture, so any unmasked change in output, files or chip contents fails the case. A wanted
// change of a message needs its records written anew.
TEST_P(BatchFixtures, PrintsWritesAndBurnsWhatItDidBefore)
{
    const BatchCase& c = GetParam();
    ASSERT_TRUE(startSims(c.sim, c.verifyFault, c.atmega328p));
    writeFiles();
    // The settings must be in place before the program starts.
    if (c.settings)
        home.write("config/Qox/zentrim.cfg", c.settings);
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(expand(arg));
    // A fixed locale keeps the output independent of the machine; the German cases get their
    // language from the settings file instead.
    std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const ProgramRun run = runZentrimArgs(args, home.path(), work.path(), 120, env);
    // Stops here, ahead of the recording below, so that the partial output of a run that hung
    // never becomes a fixture.
    ASSERT_FALSE(run.timedOut) << run.output;

    const bool gang = c.sim == Sim::Stk500v2Two;
    // Masks first and sorts afterwards: sorted the other way round, the real port paths would
    // still decide the order of the lines. For two ports this means that the record checks which
    // lines appear, but not their order.
    auto section = [&](const std::string& name, std::string text) {
        text = masked(text);
        if (gang)
            text = batchSortedLines(text);
        // Makes sure that the next section's heading starts on a line of its own.
        if (!text.empty() && text.back() != '\n')
            text += "\n";
        return "--- " + name + "\n" + text;
    };
    std::string record = "exit: " + std::to_string(run.exitCode) + "\n";
    record += section("stdout", run.standard);
    record += section("stderr", run.errors);
    record += section("result.ini", batchFileText(work.file("result.ini")));
    record += section("burns.jsonl", batchFileText(work.file("burns.jsonl")));
    record += section("serial.txt", batchFileText(work.file("serial.txt")));
    // Goes in unmasked, since digests and fuse bytes hold nothing that varies with the folder or
    // port. In the refusals that have a simulator this part shows whether the chip was left
    // untouched.
    record += "--- chips\n" + chips();

    const std::string fixture = std::string(ZENTRIM_FIXTURES_DIR) + "/batch/" + c.name + ".txt";
    // Only a value that starts with 1 records; an unset or empty variable compares. The recording
    // run reports each case as skipped, so it cannot be taken for a passed comparison.
    if (const char* rec = std::getenv("ZENTRIM_RECORD_FIXTURES"); rec && *rec == '1') {
        // The stream creates the file but no folder, so fixtures/batch has to exist.
        std::ofstream(fixture, std::ios::binary) << record;
        GTEST_SKIP() << "recorded " << fixture;
    }
    EXPECT_EQ(record, batchFileText(fixture)) << "case " << c.name;
}

// The case that uses this has no -fl on its command line, so the low fuse E4 can only come from
// these settings.
const char* const kFusesSettings = "[Data]\nfuseLow=E4\nchkFuse=TRUE\nchkFuseLow=TRUE\nchkFuseDontAsk=TRUE\n";
const char* const kGerman = "[setup]\nlanguage=de\n";

// Each row needs a record of the same name in the fixtures. File names are relative and refer to
// what writeFiles puts into the work folder; missing.hex is deliberately not among them.
const BatchCase kCases[] = {
    {"ok-flash-eeprom", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-e=data.eep", "-o=result.ini"}},
    {"ok-german", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-o=result.ini"}, {}, kGerman},
    {"ok-fuses-and-lock", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-fl=E4", "-fh=D9", "-l=3F",
      "-o=result.ini"}},
    {"ok-fuses-from-settings", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-o=result.ini"}, {},
     kFusesSettings},
    {"ok-lowercase-controller", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=atmega8", "-f=prog.hex", "-o=result.ini"}},
    {"ok-elf", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.elf", "-o=result.ini"}},
    {"ok-elf-commandline-fuse", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.elf", "-fl=E1", "-e=data.eep",
      "-o=result.ini"}},
    {"ok-chip-erase", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-ce", "-o=result.ini"}},
    {"ok-lone-file", Sim::Stk500v2, {"-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "prog.hex", "-o=result.ini"}},
    {"ok-ps-beside-board", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-ps=usbasp", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-o=result.ini"}},
    {"ok-production", Sim::Stk500v2,
     {"-burn", "-b", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-sn=serial.txt", "-sna=flash:0x1F00",
      "-snf=ZT-%06d", "-log=burns.jsonl", "-o=result.ini"}},
    {"ok-production-eeprom-u16", Sim::Stk500v2,
     {"-burn", "-b", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-sn=serial.txt", "-sna=eeprom:0x10",
      "-snf=u16le", "-log=burns.jsonl", "-o=result.ini"}},
    {"ok-gang", Sim::Stk500v2Two,
     {"-burn", "-b", "-p=stk500v2", "-c={port}", "-c={port2}", "-m=ATmega8", "-f=prog.hex", "-sn=serial.txt",
      "-sna=flash:0x1F00", "-snf=ZT-%06d", "-log=burns.jsonl", "-o=result.ini"}},
    {"ok-serialupdi", Sim::SerialUpdi,
     {"-burn", "-b", "-k", "-p=serialupdi", "-c={port}", "-m=ATtiny1614", "-f=updi.hex", "-F=bodcfg:54",
      "-F=osccfg:01", "-l=C5", "-o=result.ini"}},
    {"ok-mk3", Sim::Mk3,
     {"-burn", "-b", "-k", "-p=TobrixMk3", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-e=data.eep", "-o=result.ini"}},
    {"ok-light-stk500v2", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=TobrixLight", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-e=data.eep",
      "-o=result.ini"}},
    {"fail-verify", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-o=result.ini"}, {}, nullptr, true},
    {"fail-no-answer", Sim::Silent,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-log=burns.jsonl",
      "-o=result.ini"}},
    {"fail-wrong-part", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-log=burns.jsonl",
      "-o=result.ini"},
     {}, nullptr, false, true},
    {"refuse-lot-done", Sim::Stk500v2,
     {"-burn", "-b", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-sn=serial.txt", "-sna=flash:0x1F00",
      "-snf=ZT-%06d", "-snlast=999", "-log=burns.jsonl", "-o=result.ini"}},
    {"refuse-missing-file-logged", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=missing.hex", "-log=burns.jsonl",
      "-o=result.ini"}},
    {"fail-port-missing", Sim::None,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8", "-f=prog.hex",
      "-o=result.ini"}},
    {"fail-port-missing-production", Sim::None,
     {"-burn", "-b", "-p=stk500v2", "-c=/dev/zentrim-no-such-port", "-m=ATmega8", "-f=prog.hex", "-sn=serial.txt",
      "-sna=flash:0x1F00", "-snf=ZT-%06d", "-log=burns.jsonl", "-o=result.ini"}},
    {"refuse-missing-file", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=missing.hex", "-o=result.ini"}},
    {"refuse-unknown-controller", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega9999", "-f=prog.hex", "-o=result.ini"}},
    {"refuse-avrdude-short-id", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=m328p", "-f=prog.hex", "-o=result.ini"}},
    {"refuse-nothing-to-burn", Sim::Stk500v2, {"-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-o=result.ini"}},
    {"refuse-wrong-option", Sim::None, {"-burn", "-b", "-zz", "-o=result.ini"}},
    {"refuse-bad-fuse-value", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-fl=XY", "-o=result.ini"}},
    {"refuse-efuse-of-atmega8", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-fe=FF", "-o=result.ini"}},
    {"refuse-interface", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATtiny1614", "-f=updi.hex", "-o=result.ini"}},
    {"refuse-sonst-without-programmer", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=sonst", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-o=result.ini"}},
    {"refuse-outfile-is-flash", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-o=prog.hex"}},
    {"refuse-wendak-fuses", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=Wendak", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-fl=E4", "-o=result.ini"}},
    {"refuse-serial-over-program", Sim::Stk500v2,
     {"-burn", "-b", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=prog.hex", "-sn=serial.txt", "-sna=flash:0x10",
      "-log=burns.jsonl", "-o=result.ini"}},
    {"refuse-german", Sim::Stk500v2,
     {"-burn", "-b", "-k", "-p=stk500v2", "-c={port}", "-m=ATmega8", "-f=missing.hex", "-o=result.ini"}, {}, kGerman},
    {"refuse-needs-display", Sim::None, {"-p=stk500v2", "-m=ATmega8", "-o=result.ini"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BatchFixtures, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name, and the names must differ from each other. Two
                             // cases that differ only in "-" against "_" would therefore clash.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
