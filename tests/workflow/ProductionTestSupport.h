#pragma once
// What the production tests of the zentrim program share: a simulated STK500v2 programmer with
// an ATmega8 on a pty of its own whose chip's serial number is read back, runs of the program
// in the foreground and in the background from a home, a working folder with the program file
// and a temporary folder of the test's own.
#include "IntelHexText.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace prodtest {

// Where the serial number goes in these burns: the flash, past the program.
constexpr uint32_t kSerialAt = 0x1F00;
constexpr size_t kSerialSize = 9;   // ZT-%06d

// A simulated STK500v2 programmer with an ATmega8 on a pty of its own; the chip can be
// replaced by a fresh one. While paced, once the chip has taken its first bytes every answer
// waits: the burn lasts until the test lets it go.
struct SimulatedProgrammer {
    std::mutex lock;
    std::unique_ptr<Stk500v2Sim> sim = std::make_unique<Stk500v2Sim>();
    PtyDevice device;
    std::atomic<bool> paced{false};
    std::atomic<bool> written{false};

    bool start()
    {
        return device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            std::vector<uint8_t> answer;
            {
                std::lock_guard<std::mutex> held(lock);
                answer = sim->receive(d, n);
                if (paced && !written) {
                    const std::vector<uint8_t> chip = sim->flash();
                    written = std::any_of(chip.begin(), chip.end(), [](uint8_t b) { return b != 0xFF; });
                }
            }
            if (paced && written)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return answer;
        });
    }
    std::vector<uint8_t> flash()
    {
        std::lock_guard<std::mutex> held(lock);
        return sim->flash();
    }
    // The serial number the chip holds; -1 when it holds none.
    long long serial()
    {
        const std::vector<uint8_t> chip = flash();
        const std::string text(chip.begin() + kSerialAt, chip.begin() + kSerialAt + kSerialSize);
        if (text.compare(0, 3, "ZT-") != 0 || text.find_first_not_of("0123456789", 3) != std::string::npos)
            return -1;
        return std::stoll(text.substr(3));
    }
};

inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The program started in the background in folder with the environment (toolEnvironment's),
// stdin from /dev/null, stdout and stderr into outputFile ("": to /dev/null). Its pid.
inline pid_t startZentrim(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                          const std::string& folder, const std::string& outputFile = "")
{
    std::vector<std::string> all = zentrimArgv(args);
    std::vector<char*> argv = pointersOf(all);
    std::vector<std::string> env = environment;
    std::vector<char*> envp = pointersOf(env);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        const int out = outputFile.empty() ? null : open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || out < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
            chdir(folder.c_str()) != 0)
            _exit(126);
        execve(all[0].c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// A test with the program's home, working folder (prog.hex: the program's bytes) and
// temporary folder; its runs in the C.UTF-8 locale.
class ProgramTest : public ::testing::Test {
protected:
    // Writes prog.hex of size bytes; false (the test skipped) without the program.
    bool prepare(size_t size)
    {
        if (!zentrimBuilt()) {
            [] { GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram(); }();
            return false;
        }
        program.resize(size);
        for (size_t i = 0; i < program.size(); ++i)
            program[i] = uint8_t(i * 7 + 3);
        work.write("prog.hex", intelHex(program));
        return true;
    }
    // The runs' further environment: the locale, TMPDIR and more.
    virtual std::vector<std::string> environment(const std::vector<std::string>& more) const
    {
        std::vector<std::string> env = {"LC_ALL=C.UTF-8", "TMPDIR=" + temp.path()};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }
    ProgramRun run(const std::vector<std::string>& args, const std::vector<std::string>& more = {},
                   int timeoutSeconds = 240) const
    {
        return runZentrimArgs(args, home.path(), work.path(), timeoutSeconds, environment(more));
    }
    // A run in the background; its output into that file of the working folder ("": none).
    pid_t startRun(const std::vector<std::string>& args, const std::string& outputFile = "") const
    {
        return startZentrim(args, toolEnvironment(home.path(), environment({})), work.path(),
                            outputFile.empty() ? "" : work.file(outputFile));
    }

    TempFolder home;
    TempFolder work;
    TempFolder temp;
    std::vector<uint8_t> program;
};

} // namespace prodtest
