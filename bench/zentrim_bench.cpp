// Benchmark driver, used by bench/run.sh.
//
//   zentrim_bench sim [KIND [unpaced]]
//                                     a paced programmer (KIND stk500v2, avr910 or mk3) with an
//                                     ATmega328P behind it (serialupdi: a SerialUPDI adapter
//                                     with an ATtiny1614; avr910: the light programmer's
//                                     AVR911 firmware), or (wendak) a bootloader board with an
//                                     ATmega328P; prints its port path, runs until
//                                     stdin closes, then prints the wire-plus-write seconds,
//                                     the wall-clock time of the first byte received and a
//                                     line of what the line carried (see runSim). "unpaced":
//                                     bytes pass at once and pages are written at once, so
//                                     that a burn's time is the programs' own
//   zentrim_bench hexfile OUT SIZE    writes an Intel HEX file of SIZE bytes of flash
//   zentrim_bench elffile OUT SIZE    writes an AVR ELF file with a .text of SIZE bytes
//   zentrim_bench load FILE           reads FILE's flash (HEX or ELF); prints the seconds
//   zentrim_bench resources PROGRAM   reads the table of PROGRAM's resource pack (from its
//                                     section, in memory), then the controller database;
//                                     prints the seconds of each
//   zentrim_bench peak OUT COMMAND... runs COMMAND and writes into OUT the peak resident
//                                     memory (kB) of its own process, read as it ends: not
//                                     that of the programs it starts, which the rusage of a
//                                     waited process would count as well; exits as it did
#include "Avr910Sim.h"
#include "AvrMcuXml.h"
#include "PtyDevice.h"
#include "ResourcePackFormat.h"
#include "RunLoop.h"
#include "SApplicationBasic.h"
#include "SConsolenAgent.h"
#include "SElfFile.h"
#include "SHexFile.h"
#include "SMem.h"
#include "SResources.h"
#include "SString.h"
#include "SerialUpdiSim.h"
#include "Stk500v2Sim.h"
#include "TobrixMk3Sim.h"
#include "WendakLineSim.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Page-write time of the chip, per flash page (128 bytes) and EEPROM page (4 bytes).
constexpr unsigned kPageWriteMicros = 4500;

std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return bytes;
}

// The ATmega328P's signature and sizes into a simulator's target description.
template <typename T> T atmega328p(T target)
{
    target.signature[0] = 0x1E;
    target.signature[1] = 0x95;
    target.signature[2] = 0x0F;
    target.flashSize = 32768;
    target.eepromSize = 1024;
    return target;
}

int runSim(const std::string& kind, bool paced)
{
    Stk500v2Sim::Target stkTarget = atmega328p(Stk500v2Sim::Target());
    stkTarget.name = "ATmega328P";
    Stk500v2Sim stk(stkTarget);
    stk.setPageWriteTime(kPageWriteMicros, 128, 4);
    Avr910Sim::Config avrConfig = atmega328p(Avr910Sim::Config());
    avrConfig.pageSize = 128;
    avrConfig.smartCommands = true;
    Avr910Sim avr(avrConfig);
    avr.setPageWriteTime(kPageWriteMicros);
    // The light programmer with its AVR911 firmware answers the firmware question with "a".
    avr.setSmartAnswer('t', "\x7F\xB1" "a");
    TobrixMk3Sim mk3(atmega328p(TobrixMk3Sim::Target()));
    mk3.setPageWriteTime(kPageWriteMicros, 128, 4);
    // A bootloader board with an ATmega328P that takes the whole flash in blocks of one page
    // and keeps the line at the rate it was opened with (baud "0").
    WendakLineSim wendak({"kaBurn", "Wendak", "HW 1.2", "V1.10", "ATmega328P", "16000000", "128", "32768", "0"});
    wendak.setPageWriteTime(kPageWriteMicros, 128, 4);
    // An ATtiny1614 behind a SerialUPDI adapter (its pages are written at once).
    SerialUpdiSim updi(SerialUpdiSim::Target::attiny1614());
    PtyDevice::Responder responder;
    if (kind == "serialupdi")
        responder = [&](const uint8_t* d, size_t n, const platform::SerialLine&) { return updi.receive(d, n); };
    else if (kind == "stk500v2")
        responder = [&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return stk.receive(d, n, line.baud);
        };
    else if (kind == "avr910")
        responder = [&](const uint8_t* d, size_t n, const platform::SerialLine&) { return avr.receive(d, n); };
    else if (kind == "mk3")
        responder = [&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return mk3.receive(d, n, line.baud);
        };
    else if (kind == "wendak")
        responder = [&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return wendak.receive(d, n, line.baud);
        };
    else {
        std::fprintf(stderr, "unknown simulator %s\n", kind.c_str());
        return 2;
    }
    // The floor of a transfer, counted from what the line carried: every byte's wire time
    // both ways, and the time the programmer is busy (page writes) before it answers. Beside
    // it, where the host spent the rest while the line was in use: the time from each answer
    // having gone out to the next bytes from the host (its turnarounds: parsing, waking up,
    // preparing the next block), and the number of such exchanges.
    using Clock = std::chrono::steady_clock;
    auto epochSeconds = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    double floorSeconds = 0;
    double busySeconds = 0;
    double hostSeconds = 0;
    size_t bytesIn = 0;
    size_t bytesOut = 0;
    long exchanges = 0;
    double firstByte = 0;   // wall-clock seconds since the epoch
    double lastByte = 0;    // when the last answer had gone out
    Clock::time_point answerGone{};
    bool answered = false;
    auto timed = [&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
        const double now = epochSeconds();
        const auto start = Clock::now();
        const double inWire = line.baud > 0 ? double(n) * 10 / line.baud : 0;
        if (firstByte == 0)
            firstByte = now - inWire;
        // The device is called once the chunk's wire time has passed: it began to arrive
        // that long ago.
        if (answered) {
            const double gap =
                std::chrono::duration<double>(start - answerGone).count() - inWire;
            if (gap > 0)
                hostSeconds += gap;
            ++exchanges;
            answered = false;
        }
        std::vector<uint8_t> answer = responder(d, n, line);
        const auto done = Clock::now();
        const double busy = std::chrono::duration<double>(done - start).count();
        busySeconds += busy;
        floorSeconds += busy;
        bytesIn += n;
        bytesOut += answer.size();
        const double outWire = line.baud > 0 ? double(answer.size()) * 10 / line.baud : 0;
        floorSeconds += inWire + outWire;
        if (!answer.empty()) {
            answerGone = done + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(outWire));
            answered = true;
            lastByte = epochSeconds() + outWire;
        }
        return answer;
    };
    if (!paced) {
        stk.setPageWriteTime(0);
        avr.setPageWriteTime(0);
        mk3.setPageWriteTime(0);
        wendak.setPageWriteTime(0);
    }
    PtyDevice device;
    device.setPacing(paced);
    if (!device.start(timed)) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    std::printf("%s\n", device.path().c_str());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    device.stop();
    if (kind == "wendak")
        for (const std::string& fault : wendak.faults())
            std::fprintf(stderr, "bootloader: %s\n", fault.c_str());
    // Line 2 the floor, line 3 the first byte's time; line 4: bytes from the host, bytes
    // answered, seconds the programmer was busy, seconds of host turnarounds, exchanges and
    // the time the last answer had gone out.
    std::printf("%.6f\n%.6f\n%zu %zu %.6f %.6f %ld %.6f\n", floorSeconds, firstByte, bytesIn, bytesOut, busySeconds,
                hostSeconds, exchanges, lastByte);
    return 0;
}

int writeHex(const char* path, size_t size)
{
    std::vector<uint8_t> bytes = pattern(size);
    SMem image(uint32_t(bytes.size()));
    std::memcpy(image.getBuffer(), bytes.data(), bytes.size());
    SHexFile hex;
    if (!hex.save(SString(path), image)) {
        std::fprintf(stderr, "%s\n", hex.getErrorText().c_str());
        return 1;
    }
    return 0;
}

template <typename T> void put(std::vector<uint8_t>& out, size_t at, T value)
{
    std::memcpy(out.data() + at, &value, sizeof value);
}

// A 32-bit little-endian AVR executable: ELF header, one program header loading .text at 0,
// the .text contents and the section headers (null, .text, .shstrtab).
int writeElf(const char* path, size_t size)
{
    std::vector<uint8_t> text = pattern(size);
    const char names[] = "\0.text\0.shstrtab";
    const size_t headerSize = 52, phSize = 32, shSize = 40;
    const size_t textAt = headerSize + phSize;
    const size_t namesAt = textAt + size;
    const size_t shAt = (namesAt + sizeof names + 3) & ~size_t(3);
    std::vector<uint8_t> out(shAt + 3 * shSize, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(out.data(), ident, sizeof ident);
    put<uint16_t>(out, 16, 2);    // executable
    put<uint16_t>(out, 18, 83);   // AVR
    put<uint32_t>(out, 20, 1);
    put<uint32_t>(out, 28, uint32_t(headerSize));
    put<uint32_t>(out, 32, uint32_t(shAt));
    put<uint16_t>(out, 40, uint16_t(headerSize));
    put<uint16_t>(out, 42, uint16_t(phSize));
    put<uint16_t>(out, 44, 1);
    put<uint16_t>(out, 46, uint16_t(shSize));
    put<uint16_t>(out, 48, 3);
    put<uint16_t>(out, 50, 2);
    // Program header: PT_LOAD of .text at 0.
    put<uint32_t>(out, headerSize + 0, 1);
    put<uint32_t>(out, headerSize + 4, uint32_t(textAt));
    put<uint32_t>(out, headerSize + 16, uint32_t(size));
    put<uint32_t>(out, headerSize + 20, uint32_t(size));
    put<uint32_t>(out, headerSize + 24, 5);
    std::memcpy(out.data() + textAt, text.data(), size);
    std::memcpy(out.data() + namesAt, names, sizeof names);
    size_t sh = shAt + shSize;   // .text
    put<uint32_t>(out, sh + 0, 1);
    put<uint32_t>(out, sh + 4, 1);   // PROGBITS
    put<uint32_t>(out, sh + 8, 6);   // ALLOC | EXEC
    put<uint32_t>(out, sh + 16, uint32_t(textAt));
    put<uint32_t>(out, sh + 20, uint32_t(size));
    put<uint32_t>(out, sh + 32, 2);
    sh += shSize;                   // .shstrtab
    put<uint32_t>(out, sh + 0, 7);
    put<uint32_t>(out, sh + 4, 3);  // STRTAB
    put<uint32_t>(out, sh + 16, uint32_t(namesAt));
    put<uint32_t>(out, sh + 20, uint32_t(sizeof names));
    put<uint32_t>(out, sh + 32, 1);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return file ? 0 : 1;
}

int load(const char* path)
{
    std::string name(path);
    bool elf = name.size() > 4 && name.compare(name.size() - 4, 4, ".elf") == 0;
    auto start = std::chrono::steady_clock::now();
    SMem image;
    bool ok;
    SString error;
    if (elf) {
        SElfFile file;
        ok = file.load(SString(path)) && file.getMemory("flash", image);
        error = file.getErrorText();
    } else {
        SHexFile file;
        ok = file.load(SString(path), image);
        error = file.getErrorText();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", path, error.c_str());
        return 1;
    }
    std::printf("%.6f %d\n", seconds, image.getSize());
    return 0;
}

// Reads what a console program prints as the avrdude road reads it (SConsolenAgent, line by
// line in onOutput): cat FILE. Prints the processor seconds of this process (the reading
// alone, not cat's) and the lines taken.
class LineTaker : public SConsolenAgent {
public:
    void onOutput() override
    {
        SString line;
        while (getOutput(line))
            ++lines;
    }
    void onFinished() override { finished = true; }
    long lines = 0;
    bool finished = false;
};

double processorSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

int readOutput(const char* path)
{
    LineTaker taker;
    const double before = processorSeconds();
    SStringList arguments;
    arguments.add(SString(path));
    if (!taker.start("/bin/cat", arguments, "/"))
        return 1;
    taker.waitForEnd(-1, [&taker] {
        taker.onOutput();
        return true;
    });
    platform::RunLoop::pumpWhile([&taker] { return !taker.finished; }, 5, 60000);
    std::printf("%.6f %ld\n", processorSeconds() - before, taker.lines);
    return taker.finished ? 0 : 1;
}

int loadResources(const char* program)
{
    SString path(program);
    SString folder = path.left(std::max(0, path.findLastChar('/')));
    SApplicationBasic app;
    app.setProgramPath(path);
    app.setProgramFolder(folder);
    // The program's pack, where the program itself finds it: in its section, in memory.
    std::ifstream in(program, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t offset = 0;
    size_t size = 0;
    if (!respack::elfSection(image, respack::kSectionName, offset, size)) {
        std::fprintf(stderr, "%s: no section %s\n", program, respack::kSectionName);
        return 1;
    }
    SResources resources;
    resources.setProgramPath(path);
    resources.setProgramFolder(folder);
    resources.setPack(image.data() + offset, size);
    auto start = std::chrono::steady_clock::now();
    resources.init();
    double packSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!resources.isPackLoaded()) {
        std::fprintf(stderr, "%s: no resource pack\n", program);
        return 1;
    }
    AvrMcuXml mcus;
    start = std::chrono::steady_clock::now();
    bool loaded = mcus.init();
    double mcuSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!loaded) {
        std::fprintf(stderr, "the controller database did not load\n");
        return 1;
    }
    std::printf("%.6f %.6f\n", packSeconds, mcuSeconds);
    return 0;
}

// The command traced only for its end: stopped there, its own VmHWM is read from /proc.
int peak(const char* out, char** command)
{
    pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return 1;
    ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(long(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC)));
    long kilobytes = -1;
    int signal = 0;
    for (;;) {
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(long(signal)));
        if (waitpid(child, &status, 0) != child)
            return 1;
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        signal = 0;
        if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream in("/proc/" + std::to_string(child) + "/status");
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("VmHWM:", 0) == 0)
                    kilobytes = std::strtol(line.c_str() + 6, nullptr, 10);
        } else if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            // A program the command runs in its place (env, a wrapper): traced on as the same process.
        } else if (WIFSTOPPED(status)) {
            signal = WSTOPSIG(status);   // the command's own signals go on to it
        }
    }
    if (kilobytes < 0)
        return 1;
    std::ofstream(out) << kilobytes << "\n";
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "sim")
        return runSim(argc > 2 ? argv[2] : "stk500v2", !(argc > 3 && std::string(argv[3]) == "unpaced"));
    if (what == "hexfile" && argc == 4)
        return writeHex(argv[2], size_t(std::strtoul(argv[3], nullptr, 0)));
    if (what == "elffile" && argc == 4)
        return writeElf(argv[2], size_t(std::strtoul(argv[3], nullptr, 0)));
    if (what == "load" && argc == 3)
        return load(argv[2]);
    if (what == "output" && argc == 3)
        return readOutput(argv[2]);
    if (what == "resources" && argc == 3)
        return loadResources(argv[2]);
    if (what == "peak" && argc > 3)
        return peak(argv[2], argv + 3);
    std::fprintf(stderr, "usage: zentrim_bench sim [stk500v2|serialupdi|avr910|mk3|wendak [unpaced]] | hexfile OUT SIZE | elffile OUT SIZE | load FILE | output FILE | resources PROGRAM | peak OUT COMMAND...\n");
    return 2;
}
