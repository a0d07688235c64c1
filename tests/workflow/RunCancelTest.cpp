// Cancelling a run that waits for a programmer which never answers: the run ends as failed
// with one line saying so, its serial port is closed and its avrdude ended, no thread or
// child process of it is left, and the next run reaches the port again.
#include "DudeWorkerSupport.h"

#include "DudeLocator.h"
#include "ProcessState.h"
#include "PtyDevice.h"
#include "RunLoop.h"
#include "SComPort.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(RunCancel, ARunWaitingForASilentProgrammerEndsWhenCancelled)
{
    // Our own driver, and avrdude, which waits for a silent STK500v2 programmer for minutes;
    // burns and reads.
    struct Case {
        const char* board;
        bool read;
    };
    for (const Case& c : {Case{"TobrixMk3", false}, Case{"stk500v2", false}, Case{"TobrixMk3", true},
                          Case{"stk500v2", true}}) {
        const std::string board = c.board;
        SCOPED_TRACE(board + (c.read ? " read" : " burn"));
        if (board == "stk500v2" && DudeLocator::findProgram("").isEmpty()) {
            ADD_FAILURE() << "avrdude is not installed";
            continue;
        }
        BurnWorker t;
        // Waits far longer than the test may take: only the cancel ends the run.
        t.worker.mk3Waits.smartReply = 600000;
        t.worker.dudeSilenceTimeout = 600000;

        // The first bytes that reach the programmer: the user presses cancel.
        const platform::ThreadId tester = platform::RunLoop::currentThreadId();
        // The tester's queue exists before the programmer's thread posts the cancel to it (a
        // task posted to a thread without one is dropped).
        platform::RunLoop::attachThread();
        std::atomic<bool> armed{true};
        PtyDevice silent;
        ASSERT_TRUE(silent.start([&](const uint8_t*, size_t, const platform::SerialLine&) {
            if (armed.exchange(false))
                platform::RunLoop::postTask(tester, [&t] { t.worker.cancelRun(); });
            return std::vector<uint8_t>();
        }));
        t.set("board", c.board);
        t.set("priorityPort", silent.path());
        t.set("mcu", "ATmega8");
        t.set("chkFlash", "TRUE");
        t.set("dateiFlash", t.env.dir.write("prog.hex", intelHex({1, 2, 3, 4})));

        const size_t threadsBefore = ownThreadCount();
        SMem buffer;
        EXPECT_EQ(c.read ? t.read(buffer, "flash") : t.burn(), 0);
        EXPECT_STREQ(t.outcome.word(), "cancelled");
        EXPECT_FALSE(armed.load());
        EXPECT_EQ(t.recorder.states, std::vector<int>({2, 0}));
        // One line says why, and no other failure line is made of the cancel.
        EXPECT_EQ(t.errors(), std::vector<std::string>({"Abbruch durch Nutzer"}));
        EXPECT_EQ(SComPort::getOpenCount(), 0);
        EXPECT_EQ(ownChildCount(), 0u);
        EXPECT_EQ(ownThreadCountSettledTo(threadsBefore), threadsBefore) << ownThreadNames();
        EXPECT_FALSE(t.worker.isRunGoingOn());

        // Nothing of the cancel is left for the next run: it reaches the programmer again,
        // where the user cancels it once more (no time-out of a busy machine decides).
        silent.takeReceived();
        EXPECT_FALSE(SComPort::isOpenRefused());
        armed = true;
        EXPECT_EQ(t.burn(), 0);
        EXPECT_FALSE(armed.load());
        EXPECT_TRUE(silent.waitReceived(1, 5000));
        EXPECT_FALSE(t.worker.isRunCancelled());
    }
}

TEST(RunCancel, ACancelWithoutARunChangesNothing)
{
    BurnWorker t;
    t.worker.cancelRun();
    EXPECT_FALSE(t.worker.isRunCancelled());
    EXPECT_FALSE(SComPort::isOpenRefused());
}

} // namespace
