// Program files as a user burns them from the command line, through every way into the
// project's simulators: each kind of file (Intel HEX with an EEPROM file and a fuse byte, an
// avr-gcc ELF with flash, EEPROM and fuse sections, a raw image of odd length with an EEPROM
// file) must end on the simulated chip byte for byte; a bad file must be refused with its
// name and what is wrong, exit code 1, before any byte goes to the programmer; and odd or
// hostile files (a byte-order mark, blank lines, no end record, a FIFO, 200 MB, names with
// '"' or a final '\') either burn exactly or are refused, without a hang or a blow-up.
#include "FaultWays.h"
#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace faultcases;

// ---- the program run, timed and with its peak memory -----------------------------------------------

struct MeasuredRun {
    int exitCode = -1;
    std::string output;    // stdout and stderr together
    double seconds = 0;
    long maxRssKb = 0;     // the child's peak resident memory (wait4)
    bool killed = false;   // still running after the hard limit
};

// zentrim with these arguments (each one argument as it is, no shell), no display, its
// settings under home, started in folder. Ended after killAfter seconds.
MeasuredRun runMeasured(const std::vector<std::string>& args, const std::string& home, const std::string& folder,
                        int killAfter = 120)
{
    MeasuredRun run;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool dropped = false;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME="})
            dropped = dropped || entry.rfind(name, 0) == 0;
        if (!dropped)
            env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {zentrimProgram()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, zentrimProgram().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }
    char buffer[4096];
    for (;;) {
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (waited > killAfter && !run.killed) {
            run.killed = true;
            kill(pid, SIGKILL);
        }
        pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.output.append(buffer, size_t(n));
    }
    close(out[0]);
    int status = 0;
    rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.maxRssKb = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Latin-1 text as the terminal shows it (UTF-8).
std::string utf8(const std::string& latin1)
{
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool hasText(const std::string& text, const std::string& part)
{
    return text.find(utf8(part)) != std::string::npos;
}

// The last line that holds anything.
std::string finalLine(const std::string& output)
{
    size_t end = output.find_last_not_of("\r\n \t");
    if (end == std::string::npos)
        return std::string();
    const size_t begin = output.find_last_of('\n', end);
    return output.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin == std::string::npos ? 0 : begin + 1));
}

bool haveCommand(const char* command)
{
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

// ---- the chip behind each way ------------------------------------------------------------------------

// What a way's simulator holds after the burn.
struct Chip {
    std::function<Bytes()> flash;
    std::function<Bytes()> eeprom;
    std::function<std::vector<int>()> fuses;      // low, high; empty where the way writes none
    std::function<void(const Bytes&)> setEeprom;  // the EEPROM before the burn; null where the
                                                  // way's bootloader rewrites it from address 0
};

template <typename Sim>
Chip chipOf(Sim& sim)
{
    return {[&sim] { return sim.flash(); }, [&sim] { return sim.eeprom(); },
            [&sim] { return std::vector<int>{sim.lfuse(), sim.hfuse()}; },
            [&sim](const Bytes& image) { sim.setEeprom(image); }};
}

// The bootloader board in protocol version 1 (V1.09), with blocks of 256 bytes: the length
// byte of a full block is 0.
class WendakV109Way : public WendakWay {
public:
    const char* name() const override { return "Wendak bootloader V1.09"; }
    PtyDevice::Responder build(Fault) override
    {
        std::vector<std::string> fields = WendakLineSim::defaultFields();
        fields[3] = "V1.09";
        fields[6] = "256";
        sim = std::make_unique<WendakLineSim>(fields);
        return [this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim->receive(d, n, line.baud);
        };
    }
};

constexpr int WendakV109 = WayCount;   // the ways of FaultWays.h, and this one

std::unique_ptr<Way> makeAnyWay(int id)
{
    if (id == WendakV109)
        return std::make_unique<WendakV109Way>();
    return makeWay(id);
}

// A healthy device for the way (no fault injected), its simulator's memories in chip.
bool startDevice(Way& way, int id, PtyDevice& device, Chip& chip)
{
    // Late only slows answers when a line fault is set on the device; none is.
    if (!device.start(way.build(Fault::Late)))
        return false;
    switch (id) {
    case LightStk500:
    case Avrdude: chip = chipOf(*static_cast<SimWay<Stk500v2Sim>&>(way).sim); break;
    case Avr911: chip = chipOf(*static_cast<SimWay<Avr910Sim>&>(way).sim); break;
    case CommandMode: chip = chipOf(*static_cast<SimWay<TobrixMk3Sim>&>(way).sim); break;
    case Mk2Avr911: chip = chipOf(static_cast<Tobrix2Way&>(way).sim->avr911); break;
    case Mk2CommandMode: chip = chipOf(static_cast<Tobrix2Way&>(way).sim->kaMode); break;
    case Mk2Stk500: chip = chipOf(static_cast<Tobrix2Way&>(way).sim->stk500); break;
    default: {
        WendakLineSim& sim = *static_cast<WendakWay&>(way).sim;
        chip = {[&sim] { return sim.flash(); }, [&sim] { return sim.eeprom(); }, [] { return std::vector<int>(); },
                nullptr};
    }
    }
    return true;
}

// The memory holds the image from address 0 and nothing else was written (erased 0xFF).
::testing::AssertionResult holds(const Bytes& memory, const Bytes& image)
{
    if (memory.size() < image.size())
        return ::testing::AssertionFailure() << "memory of " << memory.size() << " bytes, image of " << image.size();
    for (size_t i = 0; i < memory.size(); ++i) {
        const uint8_t want = i < image.size() ? image[i] : 0xFF;
        if (memory[i] != want)
            return ::testing::AssertionFailure()
                   << "byte " << i << " is 0x" << std::hex << int(memory[i]) << ", not 0x" << int(want);
    }
    return ::testing::AssertionSuccess();
}

Bytes everyWayPattern(size_t size, int seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 13 + seed);
    return bytes;
}

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes bytesOfFile(const std::string& path)
{
    const std::string content = TempFolder::read(path);
    return Bytes(content.begin(), content.end());
}

// ---- an ELF program built by avr-gcc -------------------------------------------------------------------

struct ElfProgram {
    std::string file;   // the name in the work folder
    Bytes flash;        // what avr-objcopy takes out of it
    Bytes eeprom;
    int lfuse = 0xE4;
    int hfuse = 0xD1;
};

// A program with PROGMEM data, EEMEM data and a FUSES section for the controller (avr-gcc's
// name, "atmega8"). False when it could not be built.
bool buildElf(TempFolder& work, const std::string& gccMcu, ElfProgram& program)
{
    const std::string base = work.file("prog_" + gccMcu);
    work.write("prog_" + gccMcu + ".c", R"(#include <avr/io.h>
#include <avr/eeprom.h>
#include <avr/fuse.h>
#include <avr/pgmspace.h>
#include <stdint.h>

FUSES = {
    .low = 0xE4,
    .high = 0xD1,
#ifdef EFUSE_DEFAULT
    .extended = 0xFD,
#endif
};

const char message[] PROGMEM = "a table of text kept in the flash by PROGMEM";
uint8_t EEMEM settings[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
volatile uint8_t sink;
uint8_t counter = 3;

int main(void)
{
    for (uint8_t i = 0;; ++i)
        sink = pgm_read_byte(&message[i % sizeof message]) + counter + eeprom_read_byte(&settings[i % 9]);
}
)");
    const std::string q = "'" + base + "'";
    if (std::system(("avr-gcc -mmcu=" + gccMcu + " -Os -o " + q + ".elf " + q + ".c").c_str()) != 0)
        return false;
    if (std::system(("avr-objcopy -O binary -j .text -j .data " + q + ".elf " + q + ".flash").c_str()) != 0)
        return false;
    if (std::system(("avr-objcopy -O binary -j .eeprom --change-section-lma .eeprom=0 " + q + ".elf " + q +
                     ".eeprom")
                        .c_str()) != 0)
        return false;
    program.file = "prog_" + gccMcu + ".elf";
    program.flash = bytesOfFile(base + ".flash");
    program.eeprom = bytesOfFile(base + ".eeprom");
    return !program.flash.empty() && program.eeprom.size() == 9;
}

// ---- every way, every kind of file --------------------------------------------------------------------

enum class Kind { Hex, Elf, Raw };

const char* kindName(Kind kind)
{
    return kind == Kind::Hex ? "HEX_and_EEP_with_low_fuse" : kind == Kind::Elf ? "ELF_with_EEPROM_and_fuses"
                                                                               : "odd_raw_and_EEP";
}

class EveryWayEveryFile : public ::testing::TestWithParam<std::tuple<int, Kind>> {};

TEST_P(EveryWayEveryFile, TheChipHoldsTheFilesBytes)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    const int id = std::get<0>(GetParam());
    const Kind kind = std::get<1>(GetParam());
    if (id == Avrdude && !avrdudeInstalled())
        GTEST_SKIP() << "avrdude is not installed";
    std::unique_ptr<Way> way = makeAnyWay(id);
    const bool bootloader = std::string(way->programmerType()) == "Wendak";

    TempFolder home;
    TempFolder work;
    Bytes flash;
    Bytes eeprom = everyWayPattern(21, 5);
    std::vector<int> fuses;
    std::vector<std::string> args = {"-burn", "-b", "-k", std::string("-p=") + way->programmerType(), "",
                                     std::string("-m=") + way->mcu()};
    switch (kind) {
    case Kind::Hex:
        flash = everyWayPattern(600, 1);
        work.write("prog.hex", intelHex(flash));
        work.write("data.eep", intelHex(eeprom));
        args.insert(args.end(), {"-f=prog.hex", "-e=data.eep"});
        // The bootloader cannot write a fuse byte: a run that asks for one is refused (its
        // own test); here it burns the files alone.
        if (!bootloader) {
            args.push_back("-fl=E4");
            fuses = {0xE4, -1};
        }
        break;
    case Kind::Raw:
        flash = everyWayPattern(601, 2);
        work.write("prog.bin", text(flash));
        work.write("data.eep", intelHex(eeprom));
        args.insert(args.end(), {"-f=prog.bin", "-e=data.eep"});
        break;
    case Kind::Elf: {
        if (!haveCommand("avr-gcc") || !haveCommand("avr-objcopy"))
            GTEST_SKIP() << "avr-gcc and avr-objcopy (gcc-avr, avr-libc, binutils-avr) are needed to build the ELF file";
        ElfProgram program;
        ASSERT_TRUE(buildElf(work, bootloader ? "atmega644" : "atmega8", program));
        flash = program.flash;
        eeprom = program.eeprom;
        args.push_back("-f=" + program.file);
        // The ELF file names its EEPROM data on the page itself. Nobody answers the fuse
        // question of a batch run: the ways that write fuses get the file's values on the
        // command line; the bootloader, which cannot write them, must leave the file's own
        // out without asking.
        if (!bootloader) {
            args.insert(args.end(), {"-fl=E4", "-fh=D1"});
            fuses = {program.lfuse, program.hfuse};
        }
        break;
    }
    }

    PtyDevice device;
    Chip chip;
    ASSERT_TRUE(startDevice(*way, id, device, chip));
    args[4] = "-c=" + device.path();
    const MeasuredRun run = runMeasured(args, home.path(), work.path());

    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(finalLine(run.output), "OK") << run.output;
    EXPECT_TRUE(holds(chip.flash(), flash)) << run.output;
    EXPECT_TRUE(holds(chip.eeprom(), eeprom)) << run.output;
    const std::vector<int> chipFuses = chip.fuses();
    for (size_t i = 0; i < fuses.size() && i < chipFuses.size(); ++i) {
        if (fuses[i] >= 0) {
            EXPECT_EQ(chipFuses[i], fuses[i]) << "fuse byte " << i << "\n" << run.output;
        }
    }
    if (bootloader && kind == Kind::Elf) {
        EXPECT_TRUE(hasText(run.output, "Die Fuse- und Lock-Bytes der ELF-Datei werden ausgelassen")) << run.output;
        EXPECT_FALSE(hasText(run.output, "no one to ask")) << run.output;
    }
}

std::string everyWayName(const ::testing::TestParamInfo<std::tuple<int, Kind>>& info)
{
    std::string name = makeAnyWay(std::get<0>(info.param))->name();
    name += std::string("_") + kindName(std::get<1>(info.param));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryWayEveryFile,
                         ::testing::Combine(::testing::Range(0, WendakV109 + 1),
                                            ::testing::Values(Kind::Hex, Kind::Elf, Kind::Raw)),
                         everyWayName);

// ---- only the file's bytes: gaps, and an ELF section of its own -------------------------------------

using Pieces = std::vector<std::pair<uint32_t, Bytes>>;

// The memory holds each piece at its address and rest(address) at every other one.
::testing::AssertionResult holdsPieces(const Bytes& memory, const Pieces& pieces,
                                       const std::function<uint8_t(size_t)>& rest)
{
    Bytes want(memory.size());
    for (size_t i = 0; i < want.size(); ++i)
        want[i] = rest(i);
    for (const auto& [at, bytes] : pieces) {
        if (memory.size() < at + bytes.size())
            return ::testing::AssertionFailure() << "memory of " << memory.size() << " bytes, a piece ends at "
                                                 << at + bytes.size();
        std::copy(bytes.begin(), bytes.end(), want.begin() + long(at));
    }
    for (size_t i = 0; i < memory.size(); ++i)
        if (memory[i] != want[i])
            return ::testing::AssertionFailure()
                   << "byte 0x" << std::hex << i << " is 0x" << int(memory[i]) << ", not 0x" << int(want[i]);
    return ::testing::AssertionSuccess();
}

uint8_t erased(size_t)
{
    return 0xFF;
}

// 16 bytes at 0x0000 and 16 at 0x1000 in flash; EEPROM from 0x100 on, in two pieces.
const Pieces& gapFlash()
{
    static const Pieces pieces = {{0x0000, everyWayPattern(16, 1)}, {0x1000, everyWayPattern(16, 2)}};
    return pieces;
}

const Pieces& gapEeprom()
{
    static const Pieces pieces = {{0x100, everyWayPattern(16, 3)}, {0x180, everyWayPattern(5, 4)}};
    return pieces;
}

std::string runName(const ::testing::TestParamInfo<int>& info)
{
    std::string name = makeAnyWay(info.param)->name();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

struct WayRun {
    std::unique_ptr<Way> way;
    PtyDevice device;
    Chip chip;
};

class OnlyTheFilesBytes : public ::testing::TestWithParam<int> {
protected:
    // The way's simulator started; false (with the test skipped) when the way cannot run here.
    bool start(WayRun& run)
    {
        const int id = GetParam();
        if (!zentrimBuilt()) {
            ADD_FAILURE() << "the zentrim program is not built: " << zentrimProgram();
            return false;
        }
        if (id == Avrdude && !avrdudeInstalled())
            return false;
        run.way = makeAnyWay(id);
        return startDevice(*run.way, id, run.device, run.chip);
    }
    MeasuredRun burn(WayRun& run, const std::vector<std::string>& files)
    {
        std::vector<std::string> args = {"-burn", "-b", "-k", std::string("-p=") + run.way->programmerType(),
                                         "-c=" + run.device.path(), std::string("-m=") + run.way->mcu()};
        args.insert(args.end(), files.begin(), files.end());
        return runMeasured(args, home.path(), work.path());
    }
    TempFolder home;
    TempFolder work;
};

// A flash file with a gap and an EEPROM file that begins at 0x100: the chip holds the files'
// bytes at their addresses and erased bytes in every gap, flash and EEPROM.
TEST_P(OnlyTheFilesBytes, GapsStayErased)
{
    WayRun run;
    if (!start(run))
        GTEST_SKIP() << "avrdude is not installed";
    work.write("gap.hex", intelHexAt(gapFlash()));
    work.write("gap.eep", intelHexAt(gapEeprom()));

    const MeasuredRun result = burn(run, {"-f=gap.hex", "-e=gap.eep"});

    ASSERT_FALSE(result.killed) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(finalLine(result.output), "OK") << result.output;
    EXPECT_TRUE(holdsPieces(run.chip.flash(), gapFlash(), erased)) << result.output;
    EXPECT_TRUE(holdsPieces(run.chip.eeprom(), gapEeprom(), erased)) << result.output;
}

// An EEPROM file alone, into an EEPROM that holds data of its own: every byte the file does
// not name keeps its value. (The bootloader's EEPROM pass always begins at address 0: there
// the test above holds.)
TEST_P(OnlyTheFilesBytes, EepromBytesOutsideTheFileAreKept)
{
    WayRun run;
    if (!start(run))
        GTEST_SKIP() << "avrdude is not installed";
    if (!run.chip.setEeprom)
        GTEST_SKIP() << "the bootloader writes its EEPROM pass from address 0";
    const size_t size = run.chip.eeprom().size();
    ASSERT_GE(size, 0x200u);
    const Bytes kept = everyWayPattern(size, 77);
    run.chip.setEeprom(kept);
    work.write("gap.eep", intelHexAt(gapEeprom()));

    const MeasuredRun result = burn(run, {"-e=gap.eep"});

    ASSERT_FALSE(result.killed) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(finalLine(result.output), "OK") << result.output;
    EXPECT_TRUE(holdsPieces(run.chip.eeprom(), gapEeprom(), [&kept](size_t i) { return kept[i]; }))
        << result.output;
}

// A program with a function in a section of its own at 0x1800: the chip holds it there, as
// avr-objcopy's image of the file has it.
TEST_P(OnlyTheFilesBytes, AnElfSectionAtItsOwnAddressIsBurnt)
{
    if (!haveCommand("avr-gcc") || !haveCommand("avr-objcopy"))
        GTEST_SKIP() << "avr-gcc and avr-objcopy (gcc-avr, avr-libc, binutils-avr) are needed to build the ELF file";
    WayRun run;
    if (!start(run))
        GTEST_SKIP() << "avrdude is not installed";
    const std::string gccMcu = std::string(run.way->mcu()) == "ATmega644" ? "atmega644" : "atmega8";
    work.write("boot.c", R"(#include <stdint.h>

volatile uint8_t sink;

__attribute__((section(".boot"), noinline)) void bootEntry(void)
{
    for (uint8_t i = 0; i < 40; ++i)
        sink = i * 3;
}

int main(void)
{
    bootEntry();
    for (;;)
        ++sink;
}
)");
    const std::string q = "'" + work.file("boot") + "'";
    ASSERT_EQ(std::system(("avr-gcc -mmcu=" + gccMcu + " -Os -Wl,--section-start=.boot=0x1800 -o " + q + ".elf " +
                           q + ".c")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("avr-objcopy -O binary --gap-fill 0xFF -R .eeprom -R .fuse -R .lock -R .signature " + q +
                           ".elf " + q + ".flash")
                              .c_str()),
              0);
    const Bytes flash = bytesOfFile(work.file("boot.flash"));
    ASSERT_GT(flash.size(), 0x1800u);
    ASSERT_NE(flash[0x1800], 0xFF);

    const MeasuredRun result = burn(run, {"-f=boot.elf"});

    ASSERT_FALSE(result.killed) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(finalLine(result.output), "OK") << result.output;
    EXPECT_TRUE(holds(run.chip.flash(), flash)) << result.output;
}

// Two records for 0x0100-0x010F with other bytes: the later record's bytes are burnt, and the
// run names both lines and the addresses.
TEST_P(OnlyTheFilesBytes, OverlappingRecordsBurnTheLaterBytesAndSaySo)
{
    WayRun run;
    if (!start(run))
        GTEST_SKIP() << "avrdude is not installed";
    const Pieces pieces = {{0x0000, everyWayPattern(0x100, 1)}, {0x0100, everyWayPattern(16, 2)}, {0x0100, everyWayPattern(16, 3)},
                           {0x0110, everyWayPattern(16, 4)}, {0x0110, everyWayPattern(16, 4)}};
    work.write("twice.hex", intelHexAt(pieces));
    const struct {
        const char* language;
        const char* says;
        const char* line20;
    } languages[] = {
        {"de", "twice.hex': Zeile 18 gibt f\xFCr 0x0100-0x010F andere Bytes als Zeile 17; gebrannt werden die aus "
               "Zeile 18.", "Zeile 20"},
        {"en", "twice.hex': line 18 gives other bytes for 0x0100-0x010F than line 17; those of line 18 are burnt.",
         "line 20"},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        home.write("config/Qox/zentrim.cfg", std::string("[setup]\nlanguage=") + language.language + "\n");

        const MeasuredRun result = burn(run, {"-f=twice.hex"});

        ASSERT_FALSE(result.killed) << result.output;
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(finalLine(result.output), "OK") << result.output;
        EXPECT_TRUE(holdsPieces(run.chip.flash(), {pieces[0], pieces[2], pieces[3]}, erased)) << result.output;
        EXPECT_TRUE(hasText(result.output, language.says)) << result.output;
        // The same bytes again (lines 19 and 20) are no news.
        EXPECT_FALSE(hasText(result.output, language.line20)) << result.output;
    }
}

// An ELF file with EEPROM data and an EEPROM file of its own, in either order on the command
// line: the EEPROM file is burnt, and the run says that the ELF file's EEPROM data is left out.
TEST_P(OnlyTheFilesBytes, AnEepromFileBesideAnElfWithEepromIsBurnt)
{
    if (!haveCommand("avr-gcc") || !haveCommand("avr-objcopy"))
        GTEST_SKIP() << "avr-gcc and avr-objcopy (gcc-avr, avr-libc, binutils-avr) are needed to build the ELF file";
    WayRun run;
    if (!start(run))
        GTEST_SKIP() << "avrdude is not installed";
    const bool bootloader = std::string(run.way->programmerType()) == "Wendak";
    ElfProgram program;
    ASSERT_TRUE(buildElf(work, std::string(run.way->mcu()) == "ATmega644" ? "atmega644" : "atmega8", program));
    // Nobody answers the fuse question: the ways that write fuses get the file's values.
    std::vector<std::string> fuses;
    if (!bootloader)
        fuses = {"-fl=E4", "-fh=D1"};

    for (const bool eepromFirst : {false, true}) {
        SCOPED_TRACE(eepromFirst ? "-e before -f" : "-f before -e");
        const Bytes eeprom = everyWayPattern(40, eepromFirst ? 50 : 60);
        const std::string eep = eepromFirst ? "first.eep" : "second.eep";
        work.write(eep, intelHex(eeprom));
        std::vector<std::string> files = {"-f=" + program.file, "-e=" + eep};
        if (eepromFirst)
            std::swap(files[0], files[1]);
        files.insert(files.end(), fuses.begin(), fuses.end());

        // The second run speaks English.
        home.write("config/Qox/zentrim.cfg", eepromFirst ? "[setup]\nlanguage=en\n" : "[setup]\nlanguage=de\n");

        const MeasuredRun result = burn(run, files);

        ASSERT_FALSE(result.killed) << result.output;
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(finalLine(result.output), "OK") << result.output;
        EXPECT_TRUE(holds(run.chip.flash(), program.flash)) << result.output;
        EXPECT_TRUE(holds(run.chip.eeprom(), eeprom)) << result.output;
        EXPECT_TRUE(hasText(result.output, eepromFirst ? "The EEPROM data of the ELF file '" : "Die EEPROM-Daten der ELF-Datei '"))
            << result.output;
        EXPECT_TRUE(hasText(result.output, program.file + (eepromFirst ? "' are left out: the EEPROM file '"
                                                                   : "' werden ausgelassen: gebrannt wird die EEPROM-Datei '")))
            << result.output;
        EXPECT_TRUE(hasText(result.output, eep + (eepromFirst ? "' is burnt." : "'."))) << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, OnlyTheFilesBytes, ::testing::Range(0, WendakV109 + 1), runName);

// ---- avrdude burns the bytes that were loaded -----------------------------------------------------

struct DudeFile {
    const char* name;
    const char* file;
    std::function<std::string(const Bytes&)> make;   // the file's content for an image
};

const std::vector<DudeFile>& dudeFiles()
{
    static const std::vector<DudeFile> files = {
        {"HEX_with_128_byte_records", "long.hex", [](const Bytes& b) { return intelHex(b, 128); }},
        {"HEX_with_255_byte_records", "longest.hex", [](const Bytes& b) { return intelHex(b, 255); }},
        {"raw_image", "prog.bin", [](const Bytes& b) { return text(b); }},
    };
    return files;
}

class DudeBurnsTheLoadedBytes : public ::testing::TestWithParam<size_t> {};

// The user's file is replaced by a larger program when the programmer gets its first bytes,
// after Zentrim has loaded it and before avrdude reads any file: the chip holds the program
// Zentrim loaded and announced, however long its records.
TEST_P(DudeBurnsTheLoadedBytes, NotTheFileAsItIsLater)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    if (!avrdudeInstalled())
        GTEST_SKIP() << "avrdude is not installed";
    const DudeFile& c = dudeFiles()[GetParam()];
    TempFolder home;
    TempFolder work;
    const Bytes loaded = everyWayPattern(3000, 11);
    const Bytes later = everyWayPattern(5000, 12);
    work.write(c.file, c.make(loaded));

    std::unique_ptr<Way> way = makeAnyWay(Avrdude);
    PtyDevice::Responder respond = way->build(Fault::Late);
    std::atomic<bool> replaced{false};
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
        if (!replaced.exchange(true))
            work.write(c.file, c.make(later));
        return respond(d, n, line);
    }));
    Chip chip = chipOf(*static_cast<SimWay<Stk500v2Sim>&>(*way).sim);

    const MeasuredRun run = runMeasured({"-burn", "-b", "-k", "-p=stk500v2", "-c=" + device.path(),
                                         std::string("-m=") + way->mcu(), std::string("-f=") + c.file},
                                        home.path(), work.path());

    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_TRUE(replaced.load()) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(finalLine(run.output), "OK") << run.output;
    EXPECT_TRUE(hasText(run.output, std::string(c.file) + "' 3000 Bytes")) << run.output;
    EXPECT_TRUE(holds(chip.flash(), loaded)) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Files, DudeBurnsTheLoadedBytes, ::testing::Range(size_t(0), dudeFiles().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(dudeFiles()[info.param].name);
                         });

// ---- bad files, refused before the programmer is contacted -----------------------------------------------

struct BadFile {
    const char* name;
    std::function<std::string(TempFolder&)> make;   // writes the file, returns its name
    std::vector<std::string> says;                  // parts of the failure line
};

std::string hexWithLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\r\n";
    return out;
}

const std::vector<BadFile>& badFiles()
{
    static const std::vector<BadFile> files = {
        {"bad_checksum",
         [](TempFolder& w) {
             w.write("sum.hex", hexWithLines({":0400000001020304F2", ":0400040001020304F0", ":00000001FF"}));
             return std::string("sum.hex");
         },
         {"sum.hex", "Zeile 2: die Pr\xFC" "fsumme stimmt nicht"}},
        {"cut_in_a_line",
         [](TempFolder& w) {
             w.write("cut.hex", ":1000000000010203040506070809");
             return std::string("cut.hex");
         },
         {"cut.hex", "Zeile 1: die L\xE4nge des Datensatzes passt nicht zur Zeile"}},
        {"cut_at_a_line_end",
         [](TempFolder& w) {
             w.write("half.hex", hexWithLines({":0400000001020304F2"}));
             return std::string("half.hex");
         },
         {"half.hex", "kein End-Datensatz: die Datei ist vielleicht abgeschnitten"}},
        {"unknown_record_type",
         [](TempFolder& w) {
             w.write("type.hex", hexWithLines({":0400000001020304F2", ":00000006FA", ":00000001FF"}));
             return std::string("type.hex");
         },
         {"type.hex", "Zeile 2: unbekannter Datensatztyp"}},
        {"address_beyond_the_flash",
         [](TempFolder& w) {
             w.write("far.hex", hexWithLines({":0400000001020304F2", ":02200000AABB79", ":00000001FF"}));
             return std::string("far.hex");
         },
         {"far.hex", "Zeile 2: die Adresse 0x2000 liegt hinter dem Ende des Speichers (8192 Bytes)"}},
        {"ELF_for_another_architecture",
         [](TempFolder& w) {
             // An ELF header of a 32-bit little-endian file for the ARM (machine 40).
             std::string header(64, '\0');
             header.replace(0, 7, "\x7F" "ELF\x01\x01\x01", 7);
             header[16] = 2;
             header[18] = 40;
             header[20] = 1;
             w.write("arm.elf", header);
             return std::string("arm.elf");
         },
         {"arm.elf", "eine ELF-Datei f\xFCr eine andere Architektur (Maschine 40), nicht f\xFCr AVR"}},
        {"empty_file",
         [](TempFolder& w) {
             w.write("empty.bin", "");
             return std::string("empty.bin");
         },
         {"empty.bin", "die Datei ist leer"}},
        {"folder",
         [](TempFolder& w) {
             mkdir(w.file("folder.hex").c_str(), 0700);
             return std::string("folder.hex");
         },
         {"folder.hex", "das ist ein Ordner, keine Datei"}},
        {"larger_than_the_flash",
         [](TempFolder& w) {
             w.write("big.bin", std::string(9000, '\x5A'));
             return std::string("big.bin");
         },
         {"big.bin", "hat 9000 Bytes, der Flash des ATmega8 fasst nur 8192 Bytes."}},
    };
    return files;
}

class BadFileRefused : public ::testing::TestWithParam<size_t> {};

// Through the light programmer, which does not answer at all: the file's fault is what the
// run reports, and not one byte goes to the port.
TEST_P(BadFileRefused, WithItsNameAndFaultBeforeTheProgrammerIsAsked)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    const BadFile& bad = badFiles()[GetParam()];
    TempFolder home;
    TempFolder work;
    const std::string file = bad.make(work);
    PtyDevice silent;
    ASSERT_TRUE(silent.start());

    const MeasuredRun run = runMeasured({"-burn", "-b", "-k", "-p=TobrixLight", "-c=" + silent.path(), "-m=ATmega8",
                                         "-f=" + file},
                                        home.path(), work.path());

    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const std::string& part : bad.says)
        EXPECT_TRUE(hasText(run.output, part)) << "'" << part << "' missing in:\n" << run.output;
    EXPECT_FALSE(hasOkLine(run.output)) << run.output;
    EXPECT_TRUE(silent.received().empty()) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileRefused, ::testing::Range(size_t(0), badFiles().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(badFiles()[info.param].name);
                         });

// ---- odd and hostile files, through an own way and through avrdude ------------------------------------

struct OddFile {
    const char* name;
    const char* file;                                 // its name in the work folder
    std::function<void(TempFolder&, const char*)> make;
    bool burns;                                       // burns exactly; otherwise refused
    const char* says;                                 // a part of the failure line
};

const Bytes& oddImage()
{
    static const Bytes image = everyWayPattern(80, 7);
    return image;
}

const std::vector<OddFile>& oddFiles()
{
    static const std::vector<OddFile> files = {
        {"byte_order_mark", "bom.hex",
         [](TempFolder& w, const char* f) { w.write(f, "\xEF\xBB\xBF" + intelHex(oddImage())); }, true, ""},
        {"leading_blank_line", "blank.hex", [](TempFolder& w, const char* f) { w.write(f, "\r\n" + intelHex(oddImage())); },
         true, ""},
        {"no_end_record", "noend.hex",
         [](TempFolder& w, const char* f) {
             std::string hex = intelHex(oddImage());
             w.write(f, hex.substr(0, hex.find(":00000001FF")));
         },
         false, "kein End-Datensatz"},
        {"FIFO", "fifo.hex", [](TempFolder& w, const char* f) { mkfifo(w.file(f).c_str(), 0600); }, false,
         "das ist eine Pipe (FIFO), keine gew\xF6hnliche Datei"},
        {"200_MB", "huge.bin",
         [](TempFolder& w, const char* f) {
             // Sparse: the size is what counts.
             const int fd = open(w.file(f).c_str(), O_CREAT | O_WRONLY, 0600);
             if (fd >= 0) {
                 EXPECT_EQ(ftruncate(fd, off_t(200) * 1024 * 1024), 0);
                 close(fd);
             }
         },
         false, "hat 209715200 Bytes, der Flash des ATmega8 fasst nur 8192 Bytes."},
        {"quote_in_the_name", "my \"best\" prog.hex", [](TempFolder& w, const char* f) { w.write(f, intelHex(oddImage())); },
         true, ""},
        {"backslash_at_the_end", "prog.hex\\", [](TempFolder& w, const char* f) { w.write(f, intelHex(oddImage())); }, true,
         ""},
    };
    return files;
}

class OddFileThroughTwoWays : public ::testing::TestWithParam<std::tuple<int, size_t>> {};

TEST_P(OddFileThroughTwoWays, BurnsExactlyOrIsRefusedWithoutHangOrBlowUp)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    const int id = std::get<0>(GetParam());
    if (id == Avrdude && !avrdudeInstalled())
        GTEST_SKIP() << "avrdude is not installed";
    const OddFile& odd = oddFiles()[std::get<1>(GetParam())];
    std::unique_ptr<Way> way = makeAnyWay(id);
    TempFolder home;
    TempFolder work;
    odd.make(work, odd.file);
    work.write("tiny.hex", intelHex({1, 2, 3, 4}));
    PtyDevice device;
    Chip chip;
    ASSERT_TRUE(startDevice(*way, id, device, chip));
    const std::vector<std::string> head = {"-burn", "-b", "-k", std::string("-p=") + way->programmerType(),
                                           "-c=" + device.path(), std::string("-m=") + way->mcu()};

    // What the program costs in this build (start-up, sanitizers) with a file that is
    // refused at once; the odd file may add at most 100 MB to it, which a file taken whole
    // into memory would not keep to. A hang is ended by the run's limit and fails the test.
    std::vector<std::string> args = head;
    args.push_back("-f=missing.hex");
    const MeasuredRun base = runMeasured(args, home.path(), work.path());
    ASSERT_EQ(base.exitCode, 1) << base.output;
    args = head;
    args.push_back(std::string("-f=") + odd.file);
    const MeasuredRun run = runMeasured(args, home.path(), work.path(), 60);

    ASSERT_FALSE(run.killed) << run.output;
    EXPECT_LT(run.maxRssKb, base.maxRssKb + 100 * 1024) << run.output;
    if (odd.burns) {
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(finalLine(run.output), "OK") << run.output;
        EXPECT_TRUE(holds(chip.flash(), oddImage())) << run.output;
    } else {
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(hasText(run.output, odd.file)) << run.output;
        EXPECT_TRUE(hasText(run.output, odd.says)) << run.output;
        EXPECT_FALSE(hasOkLine(run.output)) << run.output;
        EXPECT_TRUE(device.received().empty()) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OddFileThroughTwoWays,
                         ::testing::Combine(::testing::Values(int(CommandMode), int(Avrdude)),
                                            ::testing::Range(size_t(0), oddFiles().size())),
                         [](const ::testing::TestParamInfo<std::tuple<int, size_t>>& info) {
                             return std::string(std::get<0>(info.param) == Avrdude ? "avrdude_" : "command_mode_") +
                                    oddFiles()[std::get<1>(info.param)].name;
                         });

} // namespace
