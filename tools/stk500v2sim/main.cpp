// Starts the STK500v2 programmer simulator (an ATmega8 behind it) on a pseudo-terminal and
// prints the terminal's path, so avrdude or Zentrim can be pointed at it by hand:
//   stk500v2sim [--flash-out FILE] [--eeprom-out FILE]
// It runs until stdin closes or it gets SIGINT/SIGTERM; then it writes the memories out.
#include "PtyDevice.h"
#include "Stk500v2Sim.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

static volatile sig_atomic_t stopRequested = 0;
static void onSignal(int) { stopRequested = 1; }

static void writeFile(const std::string& path, const std::vector<uint8_t>& data)
{
    if (path.empty())
        return;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

int main(int argc, char** argv)
{
    std::string flashOut, eepromOut;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--flash-out" && i + 1 < argc)
            flashOut = argv[++i];
        else if (a == "--eeprom-out" && i + 1 < argc)
            eepromOut = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--flash-out FILE] [--eeprom-out FILE]\n", argv[0]);
            return 2;
        }
    }
    Stk500v2Sim sim;
    PtyDevice device;
    if (!device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); })) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", device.path().c_str());
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    pollfd in = {STDIN_FILENO, POLLIN, 0};
    while (!stopRequested) {
        if (poll(&in, 1, 200) > 0) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0)
                break;
        }
    }
    device.stop();
    writeFile(flashOut, sim.flash());
    writeFile(eepromOut, sim.eeprom());
    return 0;
}
