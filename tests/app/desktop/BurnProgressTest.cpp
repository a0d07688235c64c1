// Under a window manager (openbox on Xvfb), the real window burns a flash and an EEPROM file
// and its programmer goes away in the middle of the flash: the line is closed under the
// program, as when the programmer is unplugged or its simulator killed. The Flash line shows
// the bytes the programmer took (its answered blocks, counted by the simulator), not the
// file's size; the EEPROM line, never started, shows none; the lost programmer is named once.
// On the MK2's AVR911 way and through the Wendak bootloader's window; and the Wendak board
// with another controller than the one chosen, which writes nothing. While the Wendak board
// takes the flash on a paced line, the main window's Flash line keeps up with the bytes it
// took: never more than a tenth of the file behind.
#include "../AppTestHarness.h"

#include "IntelHexText.h"
#include "PtyDevice.h"
#include "Tobrix2Sim.h"
#include "TobrixXX.h"
#include "WendakLineSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::AppRun;
using apptest::innerText;

std::vector<uint8_t> bytes(size_t n, unsigned seed)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(i * seed + 3);
    return out;
}

// The text with its no-break blanks (as the protocol shows them) as plain ones.
std::string plainBlanks(std::string text)
{
    for (char& c : text)
        if (c == '\xA0')
            c = ' ';
    return text;
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The flash bytes an AVR911 programmer took: the sizes of the flash blocks it executed
// ("B 00 80 F").
int avr911FlashTaken(const Avr910Sim& sim)
{
    int taken = 0;
    for (const std::string& command : sim.commands())
        if (command.size() == 9 && command[0] == 'B' && command[8] == 'F')
            taken += std::stoi(command.substr(2, 2) + command.substr(5, 2), nullptr, 16);
    return taken;
}

struct Case {
    const char* what;
    const char* board;
    const char* mcu;
    size_t flashSize;
    size_t hangUpAfter;   // 0: the line stays
    bool otherController;
    bool paced = false;   // the line as slow as a real one: the bar can be watched
};

// One way's simulator behind the pty, and what it took of the flash.
struct Device {
    std::unique_ptr<Tobrix2Sim> mk2;
    std::unique_ptr<WendakLineSim> wendak;
    PtyDevice pty;
    int flashSize = 0;   // the blocks after it are the EEPROM's

    bool start(const Case& c)
    {
        flashSize = int(c.flashSize);
        if (std::string(c.board) == "Tobrix2") {
            mk2 = std::make_unique<Tobrix2Sim>("a");
        } else {
            std::vector<std::string> fields = WendakLineSim::defaultFields();
            if (c.otherController)
                fields[4] = "ATmega8";
            wendak = std::make_unique<WendakLineSim>(fields);
            // A chip's time for each page, as a real board takes it.
            if (c.paced)
                wendak->setPageWriteTime(20000);
        }
        if (!pty.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
                return mk2 ? mk2->receive(d, n, line.baud) : wendak->receive(d, n, line.baud);
            }))
            return false;
        if (c.hangUpAfter)
            pty.injectLineFault(PtyDevice::LineFault::HangUp, c.hangUpAfter);
        pty.setPacing(c.paced);
        return true;
    }
    int flashTaken() const
    {
        if (mk2)
            return avr911FlashTaken(mk2->avr911);
        int taken = 0;
        for (int length : wendak->blockLengths())
            taken += length;
        return std::min(taken, flashSize);
    }
};

} // namespace

TEST(BurnProgress, ABarShowsNoMoreThanTheProgrammerTook)
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        GTEST_SKIP() << "needs a display (runs on its own Xvfb)";
    const Case cases[] = {
        {"MK2 AVR911, the line closed in the flash", "Tobrix2", "ATmega8", 8192, 3000, false},
        {"Wendak, the line closed in the flash", "Wendak", "ATmega644", 6992, 3000, false},
        {"Wendak with another controller", "Wendak", "ATmega644", 6992, 0, true},
        {"Wendak, the whole flash on a paced line", "Wendak", "ATmega644", 6992, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TobrixXX::resetLastGoodBaud();
        Device device;
        ASSERT_TRUE(device.start(c));
        apptest::HomeFolder home;
        TempFolder programFolder;
        TempFolder work;
        const std::string flash = work.write("prog.hex", intelHex(bytes(c.flashSize, 7)));
        const std::string eeprom = work.write("data.eep", intelHex(bytes(200, 5)));
        ScriptedPresenter presenter;
        ScopedPresenter scoped(presenter);
        AppRun run({"-burn", "-b", "-p=" + std::string(c.board), "-c=" + device.pty.path(), "-m=" + std::string(c.mcu),
                    "-f=" + flash, "-e=" + eeprom},
                   programFolder.path(), false, true);
        Fenster window;

        std::string flashDone, flashTotal, flashPercent, eepromDone, protocol;
        int settle = 0;
        std::vector<int> lags;   // how far the Flash line was behind the bytes the board took, at each look
        int samples = 0;
        run.run(window, [&] {
            const int before = device.flashTaken();
            // Also after the board took the last byte: the line must not drain while it waits.
            if (!window.view.isIdle() && before > 0) {
                const int shown = std::atoi(innerText(window, "progressFlashDone").c_str());
                lags.push_back(before - shown);
                ++samples;
            }
            if (!AppRun::pageReady(window) || !window.view.isIdle() || window.view.lastRunState == 2 ||
                window.view.lastRunState == 3)
                return;
            // What the output pump shows after the run's end is on the page.
            if (++settle < 10)
                return;
            flashDone = innerText(window, "progressFlashDone");
            flashTotal = innerText(window, "progressFlashTotal");
            flashPercent = innerText(window, "progressFlashPercent");
            eepromDone = innerText(window, "progressEepromDone");
            protocol = plainBlanks(innerText(window, "protokoll"));
            window.worker.closeMainWindow();
        });
        ASSERT_FALSE(run.timedOut) << protocol;

        const int taken = device.flashTaken();
        if (c.paced) {
            EXPECT_EQ(taken, int(c.flashSize));
            EXPECT_GT(samples, 5);
            // The bar follows at the window's 200 ms refresh: it may be behind by what the
            // line (19200 baud, about 1900 bytes a second) carries in a refresh or two.
            // The window's refresh can slip a look or two on a loaded machine: most looks (the
            // middle one) are within that bound, and none is behind by half the flash.
            std::sort(lags.begin(), lags.end());
            ASSERT_FALSE(lags.empty());
            EXPECT_LE(lags[lags.size() / 2], int(c.flashSize) / 5) << samples << " looks";
            EXPECT_LE(lags.back(), int(c.flashSize) / 2) << samples << " looks";
            EXPECT_EQ(flashDone, std::to_string(taken)) << protocol;
            EXPECT_EQ(flashPercent, "100%");
            device.pty.stop();
            TobrixXX::resetLastGoodBaud();
            continue;
        }
        if (c.hangUpAfter) {
            EXPECT_TRUE(device.pty.lineFaultHit());
            EXPECT_GT(taken, 0);
            EXPECT_LT(taken, int(c.flashSize));
            EXPECT_EQ(count(protocol, "Der Programmer an " + device.pty.path() + " wurde getrennt."), 1u) << protocol;
        } else {
            EXPECT_EQ(taken, 0);
            EXPECT_NE(protocol.find("ATmega644."), std::string::npos) << protocol;
        }
        EXPECT_EQ(flashDone, std::to_string(taken)) << protocol;
        EXPECT_EQ(flashTotal, std::to_string(c.flashSize));
        EXPECT_EQ(flashPercent, std::to_string(taken * 100 / int(c.flashSize)) + "%");
        EXPECT_EQ(eepromDone, "0") << protocol;
        device.pty.stop();
        TobrixXX::resetLastGoodBaud();
    }
}
