// The faults of the fault table in batch mode: zentrim started from the command line burns
// into the faulty device with the protocols' own waits and must end with exit code 1, the
// reason on the terminal and no "OK". Faults that only show after a long wait are left to the
// in-process table, where the waits are short.
#include "FaultWays.h"
#include "TempFolder.h"
#include "ZentrimProgramRun.h"

#include <gtest/gtest.h>


namespace {

using namespace faultcases;

const Fault kBatchFaults[] = {Fault::Checksum, Fault::HangUp, Fault::Signature, Fault::Verify};

class FaultInjectionBatch : public ::testing::TestWithParam<std::tuple<int, size_t>> {};

TEST_P(FaultInjectionBatch, TheBurnEndsWithOneAndSaysWhy)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    const int id = std::get<0>(GetParam());
    if (id == Avrdude && !avrdudeInstalled())
        GTEST_SKIP() << "avrdude is not installed";
    std::unique_ptr<Way> way = makeWay(id);
    const Fault fault = kBatchFaults[std::get<1>(GetParam())];
    const LineFault line = caseOf(fault).line;

    TempFolder home;
    TempFolder work;
    work.write("prog.hex", intelHex(program()));
    PtyDevice device;
    ASSERT_TRUE(device.start(way->build(fault)));
    device.injectLineFault(line, kTrigger);

    const ProgramRun run = runZentrim(std::string("-burn -b -k -p=") + way->programmerType() + " -c=" +
                                          device.path() + " -m=" + way->mcu() + " -f=prog.hex",
                                      home.path(), work.path());

    const bool recovers = way->recovers(fault);
    EXPECT_EQ(run.exitCode, recovers ? 0 : 1) << run.output;
    EXPECT_NE(run.output.find(terminalText(way->reason(fault))), std::string::npos) << run.output;
    if (!recovers) {
        EXPECT_EQ(run.output.find("OK"), std::string::npos) << run.output;
    }
    if (line != LineFault::None) {
        EXPECT_TRUE(device.lineFaultHit());
    }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, size_t>>& info)
{
    return testName(std::get<0>(info.param), kBatchFaults[std::get<1>(info.param)]);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, FaultInjectionBatch,
                         ::testing::Combine(::testing::Range(0, int(WayCount)),
                                            ::testing::Range(size_t(0), std::size(kBatchFaults))),
                         caseName);

} // namespace
