// Every fault a device can show, against every way the Worker burns: an answer late, garbled,
// cut short or missing, a wrong checksum, the line closed in the middle of a block (the
// programmer unplugged, its simulator killed), another signature, a verify mismatch, a flood
// of noise and a simulator that stops (SIGSTOP: no answers, the line left open). Each burn
// must end with state 0, a line that names what went wrong and no "OK", a flash progress
// that never claims more bytes than the line carried, the port closed again and no thread
// or child process left behind; where the programmer itself recovers
// (avrdude repeats what got a damaged answer), the run ends well only with the program on
// the chip. A closed line is named once, as such, by the own drivers, not reported as the
// time-out it would otherwise run into. The waits are shortened, so each run ends soon after its
// fault.
#include "FaultWays.h"
#include "TobrixXX.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>


namespace {

using namespace faultcases;

std::string shown(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += "  [" + l + "]\n";
    return all;
}

// One burn of the program with the fault injected, and every check of its end.
void burnWithFault(Way& way, const FaultCase& fault)
{
    SCOPED_TRACE(std::string(way.name()) + ": " + fault.name);
    TobrixXX::resetLastGoodBaud();
    BurnWorker t;
    t.env.dir.write("prog/Qox-Resourcen/avr.cxf", avrtest::partsDatabase({"ATmega8", "ATmega168", "ATmega644"}));
    PtyDevice device;
    ASSERT_TRUE(device.start(way.build(fault.fault)));
    device.injectLineFault(fault.line, kTrigger, way.lateMs());
    way.configure(t, device.path());
    t.set("mcu", way.mcu());
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.write("files/prog.hex", intelHex(program())));
    t.set("chkFuseDontAsk", "TRUE");
    const size_t threadsBefore = ownThreadCount();
    const int portsBefore = ownDescriptorsOn(device.path());

    const bool recovers = way.recovers(fault.fault);
    // A run that recovers goes through all its repeats; on a loaded machine avrdude can be
    // silent between two of them for longer than the limit shortened for the faults that end
    // a run.
    if (recovers)
        t.worker.dudeSilenceTimeout = 10000;
    EXPECT_EQ(t.burn(), recovers ? 1 : 0);

    EXPECT_EQ(t.recorder.states, std::vector<int>({2, recovers ? 1 : 0}));
    const std::vector<std::string> lines = t.lines();
    EXPECT_EQ(anyLineHas(lines, "OK</font>"), recovers) << shown(lines);
    if (recovers) {
        EXPECT_TRUE(way.holdsProgram());
    }
    const bool lostLine = fault.fault == Fault::HangUp && way.namesLostLine();
    const std::string reason = lostLine ? lostLineText(device.path()) : way.reason(fault.fault);
    EXPECT_TRUE(anyLineHas(lines, reason)) << reason << " not in:\n" << shown(lines);
    if (lostLine) {
        EXPECT_FALSE(anyLineHas(lines, way.reason(Fault::Missing)))
            << "a closed line is named at once, not as the time-out:\n" << shown(lines);
        size_t named = 0;
        for (const std::string& l : lines)
            for (size_t at = l.find(reason); at != std::string::npos; at = l.find(reason, at + 1))
                ++named;
        EXPECT_EQ(named, 1u) << "the closed line is named once:\n" << shown(lines);
    }
    // The flash line never shows more bytes done than went over the line to the programmer.
    const size_t received = device.received().size();
    for (const std::string& part : t.progress()) {
        if (part.rfind("flash|", 0) != 0)
            continue;
        const size_t at = part.find('|', 6);
        if (at == std::string::npos || at + 1 >= part.size() || !std::isdigit(static_cast<unsigned char>(part[at + 1])))
            continue;
        EXPECT_LE(std::stoul(part.substr(at + 1)), received) << part;
    }
    if (fault.line != LineFault::None) {
        EXPECT_TRUE(device.lineFaultHit());
    }
    EXPECT_EQ(ownDescriptorsOn(device.path()), portsBefore);
    EXPECT_LE(ownThreadCountSettledTo(threadsBefore), threadsBefore) << ownThreadNames();
    EXPECT_EQ(ownChildCount(), 0u);
    way.finish();
    device.stop();
    TobrixXX::resetLastGoodBaud();
}

class FaultInjection : public ::testing::TestWithParam<std::tuple<int, size_t>> {};

TEST_P(FaultInjection, TheBurnFailsVisiblyAndLeavesNothingBehind)
{
    const int id = std::get<0>(GetParam());
    if (id == Avrdude && !avrdudeInstalled())
        GTEST_SKIP() << "avrdude is not installed";
    std::unique_ptr<Way> way = makeWay(id);
    burnWithFault(*way, kFaults[std::get<1>(GetParam())]);
}

std::string faultInjectionCaseName(const ::testing::TestParamInfo<std::tuple<int, size_t>>& info)
{
    return testName(std::get<0>(info.param), kFaults[std::get<1>(info.param)].fault);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, FaultInjection,
                         ::testing::Combine(::testing::Range(0, int(WayCount)),
                                            ::testing::Range(size_t(0), std::size(kFaults))),
                         faultInjectionCaseName);

} // namespace
