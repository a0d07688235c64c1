// The zentrim program in a batch run, burning an ATmega328P behind the STK500v2 simulator through
// the real avrdude: a fuse or lock value that cuts off ISP or locks the chip is refused before
// any byte unless -confirm names its byte; then it is burnt. A mistyped option is refused too.
#include "PtyDevice.h"
#include "Stk500v2Sim.h"
#include "TempFolder.h"

#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(ConfirmValueEndToEnd, AValueThatCutsOffIspIsBurntOnlyWhenTheCommandLineConfirmsItsByte)
{
    if (!zentrimBuilt())
        GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
    if (std::system("command -v avrdude >/dev/null") != 0)
        GTEST_SKIP() << "needs avrdude";
    Stk500v2Sim sim(Stk500v2Sim::Target::atmega328p());
    PtyDevice line;
    ASSERT_TRUE(line.start([&sim](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    TempFolder home;
    TempFolder work;
    work.write("prog.hex", ":100000000C9434000C9446000C9446000C9446006A\r\n:00000001FF\r\n");

    struct Case {
        std::vector<std::string> options;
        int exitCode;
        uint8_t hfuse;   // on the chip afterwards
        uint8_t lock;    // its lock bits (the six the ATmega328P has)
        // Words the run's output holds: the bit and what it does, the option that would write it.
        std::vector<std::string> said;
    };
    const Case cases[] = {
        // One digit wrong (D9 -> 59): the reset pin as I/O.
        {{"-fh=59"}, 1, 0xD9, 0x3F, {"hfuse = 0x59", "RSTDISBL", "ISP", "-confirm=hfuse", "Nothing was burnt"}},
        {{"-fh=59", "-confirm=hfuse"}, 0, 0x59, 0x3F, {"RSTDISBL"}},
        // Confirming another byte does not confirm this one.
        {{"-fh=79", "-confirm=lfuse,lock"}, 1, 0xD9, 0x3F, {"SPIEN", "RSTDISBL", "-confirm=hfuse"}},
        {{"-l=3C"}, 1, 0xD9, 0x3F, {"Lockbits = 0x3C", "LB1", "-confirm=lock", "Nothing was burnt"}},
        {{"-l=3C", "-confirm=lock"}, 0, 0xD9, 0x3C, {"LB1"}},
        // A harmless value needs no confirmation; a name is taken in any case.
        {{"-fh=DE", "-l=0F"}, 0, 0xDE, 0x0F, {}},
        {{"-fh=59", "-l=3C", "-confirm=HFUSE,Lock"}, 0, 0x59, 0x3C, {}},
        // A -confirm that names no byte is a wrong call.
        {{"-fh=59", "-confirm=hfuse;lock"}, 1, 0xD9, 0x3F, {"-confirm=hfuse;lock"}},
    };
    for (const Case& c : cases) {
        std::string options;
        for (const std::string& option : c.options)
            options += option + " ";
        SCOPED_TRACE(options);
        sim.setTarget(Stk500v2Sim::Target::atmega328p());
        std::vector<std::string> args = {"-burn", "-b", "-k", "-p=stk500v2", "-c=" + line.path(), "-m=ATmega328P",
                                         "-f=prog.hex"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramRun run = runZentrimArgs(args, home.path(), work.path(), 120, {"LC_ALL=C.UTF-8"});
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(sim.hfuse(), c.hfuse) << run.output;
        EXPECT_EQ(sim.lock() & 0x3F, c.lock) << run.output;
        // A refused run wrote no byte at all, the flash neither.
        EXPECT_EQ(sim.flash().at(0), c.exitCode == 0 ? 0x0C : 0xFF) << run.output;
        EXPECT_EQ(hasOkLine(run.output), c.exitCode == 0) << run.output;
        // Every text in the user's language, none as the program's literal.
        EXPECT_FALSE(has(run.output, "~~")) << run.output;
        for (const std::string& word : c.said)
            EXPECT_TRUE(has(run.output, word)) << word << "\n" << run.output;
    }
}
