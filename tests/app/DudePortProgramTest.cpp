// The avrdude ways as a user starts them (the real program, no display): a port that is no
// serial line (/dev/null, /dev/zero) is refused in the words the own ways use, before
// avrdude is started; avrdude's own port forms still reach it.
#include "TempFolder.h"

#include "../workflow/ZentrimProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class DudePortProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zentrimBuilt())
            GTEST_SKIP() << "the zentrim program is not built: " << zentrimProgram();
        work.write("prog.hex", ":100000000C9434000C9446000C9446000C9446006A\n:00000001FF\n");
        // A stand-in avrdude on PATH: it answers the version question and notes every other run.
        const std::string path = bin.write("avrdude",
                                           "#!/bin/sh\n"
                                           "if [ \"$1\" = \"-?\" ]; then\n"
                                           "  echo 'avrdude version 7.1, URL: none' >&2; exit 0; fi\n"
                                           "echo \"$*\" >> '" + bin.file("runs") + "'\n"
                                           "exit 0\n");
        ::chmod(path.c_str(), 0755);
    }
    ProgramRun burn(const std::vector<std::string>& more)
    {
        std::vector<std::string> args = {"-burn", "-b", "-k", "-m=ATmega8", "-f=prog.hex", "-o=result.ini"};
        args.insert(args.end(), more.begin(), more.end());
        const char* path = std::getenv("PATH");
        return runZentrimArgs(args, home.path(), work.path(), 120,
                              {"PATH=" + bin.path() + ":" + (path ? path : "/usr/bin:/bin"), "TMPDIR=" + tmp.path(),
                               "LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"});
    }
    std::string runs() const { return TempFolder::read(bin.file("runs")); }

    TempFolder bin;
    TempFolder home;
    TempFolder work;
    TempFolder tmp;
};

TEST_F(DudePortProgram, APortThatIsNoSerialLineIsRefusedBeforeAvrdudeStarts)
{
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{"-p=stk500v2", "-c=/dev/null"}},
        {{"-p=avrispmkII", "-c=/dev/zero"}},
        {{"-p=jtag2isp", "-c=/dev/null"}},
        {{"-p=sonst", "-ps=usbasp", "-c=/dev/null"}},
    };
    for (const Case& c : cases) {
        const std::string port = c.args.back().substr(3);
        SCOPED_TRACE(c.args.front() + " " + port);
        const ProgramRun r = burn(c.args);
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 1) << r.output;
        const std::string said = "The port " + port + " cannot be opened: it is no serial line.";
        EXPECT_NE(r.errors.find(said), std::string::npos) << r.output;
        EXPECT_NE(TempFolder::read(work.file("result.ini")).find(said), std::string::npos);
        EXPECT_EQ(runs(), "") << "avrdude was started";
    }
}

TEST_F(DudePortProgram, AvrdudesOwnPortFormsAndSerialLinesReachIt)
{
    const std::vector<std::string> ports = {"usb", "usb:000200012345", "/dev/ptmx"};
    for (const std::string& port : ports) {
        SCOPED_TRACE(port);
        const ProgramRun r = burn({"-p=avrispmkII", "-c=" + port});
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(runs().find("-P " + port + " "), std::string::npos) << runs();
        std::remove(bin.file("runs").c_str());
    }
}

// The check of the program files comes first: a missing file is named whatever the port.
TEST_F(DudePortProgram, AMissingFileIsNamedBeforeThePortIsLookedAt)
{
    const ProgramRun r = runZentrimArgs({"-burn", "-b", "-p=stk500v2", "-c=/dev/null", "-m=ATmega8", "-f=missing.hex"},
                                        home.path(), work.path(), 120, {"TMPDIR=" + tmp.path()});
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.errors.find("missing.hex"), std::string::npos) << r.output;
    EXPECT_EQ(r.errors.find("serial"), std::string::npos) << r.output;
    EXPECT_EQ(r.errors.find("seriell"), std::string::npos) << r.output;
}

} // namespace
