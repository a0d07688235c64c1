// The device library's burn through the Wendak board's bootloader (its block protocol) under
// every fault of the fault table: the burn fails with the reason in the board's message, and
// once the board is let go its port is closed and no thread is left. The bootloader knows no
// signature: its stand-in is a banner that does not name the board. Nor does it read back:
// a flash cell that keeps another value shows in the checksum of what was written.
#include "FaultWays.h"

#include "SAvrBoard.h"
#include "WendakBlockSim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace faultcases;

std::string reason(Fault fault)
{
    switch (fault) {
    case Fault::Signature: return "Fehler: Wendak reagiert nicht.";
    case Fault::Checksum:
    case Fault::Verify: return "Fehler: beim \xDC" "berpr\xFC" "fen der Firmware.";
    default: return "Fehler: beim Schreiben des Blockes auf Adresse 1024";
    }
}

class BootloaderFault : public ::testing::TestWithParam<size_t> {};

TEST_P(BootloaderFault, TheBurnFailsWithItsReasonAndLetsGoOfThePort)
{
    const FaultCase& fault = kFaults[GetParam()];
    WendakBlockSim::Faults faults;
    faults.bannerWithoutName = fault.fault == Fault::Signature;
    faults.wrongChecksum = fault.fault == Fault::Checksum;
    if (fault.fault == Fault::Verify)
        faults.stuckByte = int(kStuckByte);
    WorkflowEnv env;
    env.dir.write("prog/Qox-Resourcen/avr.cxf", avrtest::partsDatabase({"ATmega8"}));
    WendakBlockSim sim(faults);
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    device.injectLineFault(fault.line, kTrigger, 3000);   // late: well after the waits below
    const std::string hex = env.dir.write("p.hex", intelHex(program()));
    const size_t threadsBefore = ownThreadCount();
    const int portsBefore = ownDescriptorsOn(device.path());

    // Connected at 9600, the board is "reset" once the back end has switched it to 19200.
    std::atomic<bool> quit{false};
    std::thread resetter([&] {
        while (!quit) {
            if (device.line().baud == 19200) {
                device.send(sim.reset());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    SAvrBoard board;
    board.timeouts.control = {3000, 1000, 1000};   // short, yet in time on a busy machine
    bool burnt = board.initProg((device.path() + ",9600").c_str(), "ATmega8", "wendak", "", "") &&
                 board.connectProg() && board.burnHex(hex.c_str());
    quit = true;
    resetter.join();
    const std::string message = str(board.message);
    board.disconnectAll();

    EXPECT_FALSE(burnt);
    EXPECT_NE(message.find(reason(fault.fault)), std::string::npos) << message;
    EXPECT_FALSE(sim.ended()) << "no 'X' after a failure";
    if (fault.line != LineFault::None) {
        EXPECT_TRUE(device.lineFaultHit());
    }
    EXPECT_EQ(ownDescriptorsOn(device.path()), portsBefore);
    EXPECT_LE(ownThreadCountSettledTo(threadsBefore), threadsBefore) << ownThreadNames();
}

std::string bootloaderFaultCaseName(const ::testing::TestParamInfo<size_t>& info)
{
    std::string name = kFaults[info.param].name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFault, BootloaderFault, ::testing::Range(size_t(0), std::size(kFaults)), bootloaderFaultCaseName);

} // namespace
