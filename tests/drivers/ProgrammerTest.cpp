// The driver base: the job queue run on the work thread while the caller serves its
// messages, the progress totals, error codes and failure texts of the job loop, the abort
// flag, a refused nested run, a thread that cannot start, and the placeholder operations.
#include "DebugLines.h"
#include "OutputManager.h"
#include "Programmer.h"
#include "RunLoop.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// A driver whose jobs are scripted by name:
//   "ok"      succeeds
//   "fail"    reports "failed <number>", sets the error code number and fails
//   "fill"    appends "x" to the job's text
//   "block"   signals that it runs, then waits until released
//   "nested"  has the calling thread (inside runJobs' wait) call runJobs again
class ScriptedDriver : public Programmer {
public:
    // The caller's queue exists before a job posts to it (a task posted to a thread without
    // one is dropped).
    ScriptedDriver() { platform::RunLoop::attachThread(); }
    // Stops the thread here rather than leaving it to the base: once this body ends, the scripted
    // overrides and the recorded vectors are gone, and a job still running would reach into
    // destroyed members.
    ~ScriptedDriver() override { stop(); }
    const char* getClassName() const override { return "ScriptedDriver"; }

    int onWorkThread() override { return workJobs(); }

    // True lets the job loop go on to the next job, false ends the run. The name is recorded
    // before it is compared, so a job that fails or is unknown still shows up in ran.
    bool executeJob(const Job& job) override
    {
        const SString& name = job.name;
        const int number = job.number;
        ran.push_back(str(name));
        if (name.compare("ok") == 0)
            return true;
        if (name.compare("fail") == 0) {
            setErrorCode(number);
            SString text;
            text.format("failed %d", number);
            outError(text);
            return false;
        }
        // Writes through the pointer held in the job, so this name must be queued with an SString;
        // a job queued with plain numbers has no text to append to.
        if (name.compare("fill") == 0) {
            job.text->append("x");
            return true;
        }
        // The flag tells the test that the job is now running. The job then polls until released
        // is set, so a test that queues this name must set it from another thread, because the
        // caller is held inside runJobs.
        if (name.compare("block") == 0) {
            blocking.store(true);
            while (!released.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        }
        if (name.compare("nested") == 0) {
            std::atomic<bool> done{false};
            // The task runs on the calling thread while that thread waits inside the outer
            // runJobs. It captures done by reference from this stack frame, which stays alive
            // because the job polls until the task's last statement sets the flag. nestedResult is
            // written before that, so it is complete when the job returns.
            platform::RunLoop::postTask(caller, [this, &done] {
                nestedResult = runJobs();
                clearJobs();
                addJob("ok", 0, -1);
                done.store(true);
            });
            while (!done.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        }
        // Names outside the script go to the base implementation, which is how a test reaches the
        // handling of an unknown job.
        return Programmer::executeJob(job);
    }

    // Both percent hooks only record their values in order, so a test can compare the whole series
    // and not just the last figure.
    void sendTotalPercent(int percent) override { totals.push_back(percent); }
    void sendJobPercent(int percent) override { jobPercents.push_back(percent); }
    bool startWorkThread() override { return refuseThread ? false : Programmer::startWorkThread(); }

    std::vector<std::string> ran;
    std::vector<int> totals;
    std::vector<int> jobPercents;
    std::atomic<bool> blocking{false};
    std::atomic<bool> released{false};
    // Taken by the thread that constructs the driver, before the constructor body attaches its
    // queue. A test therefore has to call runJobs on the thread that created the object, or the
    // nested task would go to the wrong thread.
    platform::ThreadId caller = platform::RunLoop::currentThreadId();
    // The start value -1 tells a nested call that did not happen from one that was refused, which
    // gives 0.
    int nestedResult = -1;
    bool refuseThread = false;
};

// Empties the error output into a list. Taking a part removes it, which is what ends the loop.
std::vector<std::string> errorsOf(OutputManager& out)
{
    std::vector<std::string> errors;
    SString text;
    while (out.takeOutput(text, OutputPart::TYPE_ERROR)) {
        errors.push_back(str(text));
        text.clear();
    }
    return errors;
}

// The total is finished jobs times 100 divided by all jobs, rounded down, sent once as 0 at the
// start and again after each success. With 7 jobs the third success gives 300 / 7 = 42. A failing
// job adds no value, so two jobs with the second failing stop at 50, and an empty queue sends just
// the 0.
TEST(ProgrammerTest, TotalPercentSeries)
{
    struct Case {
        int jobs;
        int failAt;   // index of the failing job, -1 for none
        std::vector<int> totals;
    };
    const Case cases[] = {
        {4, -1, {0, 25, 50, 75, 100}},
        {3, -1, {0, 33, 66, 100}},
        {2, 1, {0, 50}},
        {7, -1, {0, 14, 28, 42, 57, 71, 85, 100}},
        {0, -1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jobs);
        ScriptedDriver driver;
        for (int i = 0; i < c.jobs; ++i)
            driver.addJob(i == c.failAt ? "fail" : "ok", 0, 0);
        EXPECT_EQ(driver.runJobs(), 1);
        EXPECT_EQ(driver.totals, c.totals);
        // The failed job's percentage is not set to 100.
        const int done = c.failAt < 0 ? c.jobs : c.failAt;
        // One 0 opens the series, followed by a 100 for each job that succeeded. For two jobs of
        // which the second fails this makes {0, 100}.
        std::vector<int> jobPercents(1, 0);
        jobPercents.insert(jobPercents.end(), size_t(done), 100);
        EXPECT_EQ(driver.jobPercents, jobPercents);
    }
}

TEST(ProgrammerTest, EveryCountOfSuccessfulJobsEndsAtOneHundred)
{
    // These counts mostly do not divide 100 evenly. Adding up a rounded step would fall short: 7
    // steps of 14 end at 98, and with 113 jobs the step would be 0. The last value has to come
    // from the full count.
    for (int jobs : {7, 14, 17, 28, 29, 57, 100, 113}) {
        ScriptedDriver driver;
        for (int i = 0; i < jobs; ++i)
            driver.addJob("ok", 0, -1);
        driver.runJobs();
        ASSERT_FALSE(driver.totals.empty());
        EXPECT_EQ(driver.totals.back(), 100) << jobs << " jobs";
    }
}

TEST(ProgrammerTest, AFailedJobStopsTheRunWithItsCodeAndText)
{
    // Code 0 is among them because the loop must stop on the job's false result and not on a
    // nonzero error code.
    for (int code : {0, 7, 8, 9, 10}) {
        SCOPED_TRACE(code);
        OutputManager out;
        ScriptedDriver driver;
        driver.outputManager = &out;
        driver.setErrorCode(99);   // a run starts from 0
        driver.addJob("ok", 0, -1);
        driver.addJob("fail", 0, code);
        driver.addJob("ok", 0, -1);
        // The result 1 means that the queue was worked on, not that its jobs succeeded. With code
        // 0 the failure shows only in the error text and in the jobs that did not run.
        EXPECT_EQ(driver.runJobs(), 1);
        EXPECT_EQ(driver.getErrorCode(), code);
        EXPECT_EQ(driver.ran, (std::vector<std::string>{"ok", "fail"}));
        EXPECT_EQ(errorsOf(out), (std::vector<std::string>{"failed " + std::to_string(code)}));
        EXPECT_EQ(driver.getJobCount(), 3);   // the queue stays until clearJobs
        driver.clearJobs();
        EXPECT_EQ(driver.getJobCount(), 0);
    }
}

TEST(ProgrammerTest, AnUnknownJobFailsWithoutMessage)
{
    OutputManager out;
    ScriptedDriver driver;
    driver.outputManager = &out;
    driver.addJob("Ok", 0, -1);   // names are compared with their case
    driver.addJob("ok", 0, -1);
    EXPECT_EQ(driver.runJobs(), 1);
    EXPECT_EQ(driver.getErrorCode(), 0);
    EXPECT_EQ(driver.ran, (std::vector<std::string>{"Ok"}));
    EXPECT_TRUE(errorsOf(out).empty());
    EXPECT_EQ(driver.totals, (std::vector<int>{0}));
}

// A job keeps the address of the caller's string, so jobs 0 and 2 both append to a and give "xx".
// The strings must outlive the run; declared before the driver, they are destroyed after it.
TEST(ProgrammerTest, JobsFillTheObjectsTheirDataPointsTo)
{
    SString a;
    SString b;
    ScriptedDriver driver;
    driver.addJob("fill", a, -1);
    driver.addJob("fill", b, -1);
    driver.addJob("fill", a, -1);
    EXPECT_EQ(driver.getJob(0).text, &a);
    EXPECT_EQ(driver.getJob(0).memory, nullptr);
    EXPECT_EQ(driver.runJobs(), 1);
    EXPECT_EQ(str(a), "xx");
    EXPECT_EQ(str(b), "x");
    EXPECT_EQ(str(driver.getJobName(1)), "fill");
    EXPECT_EQ(driver.getJobNumber(2), -1);
}

TEST(ProgrammerTest, AnAbortSetWhileAJobRunsEndsTheRunBeforeTheNext)
{
    OutputManager out;
    ScriptedDriver driver;
    driver.outputManager = &out;
    driver.addJob("block", 0, -1);
    driver.addJob("ok", 0, -1);
    std::thread other([&] {
        // Waiting for the job to start puts the abort inside the run; an earlier one would be
        // dropped. The abort also has to come before released is set, or the first job could end
        // and the second start before the flag is seen.
        while (!driver.blocking.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        driver.abort();
        driver.released.store(true);
    });
    EXPECT_EQ(driver.runJobs(), 1);
    other.join();
    EXPECT_EQ(driver.ran, (std::vector<std::string>{"block"}));
    EXPECT_EQ(errorsOf(out), (std::vector<std::string>{"Abbruch durch Nutzer"}));
    EXPECT_EQ(driver.getErrorCode(), 0);
    EXPECT_FALSE(driver.isAbortRequested());   // the body took it
    // The blocked job itself returned true, so it counts as done: 1 of 2 gives 50. An abort cuts
    // in between jobs and does not undo the one that was running.
    EXPECT_EQ(driver.totals, (std::vector<int>{0, 50}));
}

TEST(ProgrammerTest, AnAbortBeforeTheRunIsForgotten)
{
    ScriptedDriver driver;
    driver.addJob("ok", 0, -1);
    driver.addJob("ok", 0, -1);
    driver.abort();
    EXPECT_EQ(driver.runJobs(), 1);
    EXPECT_EQ(driver.ran.size(), 2u);
}

TEST(ProgrammerTest, ANestedRunOrQueueChangeOnTheSameObjectIsRefused)
{
    ScriptedDriver driver;
    driver.addJob("nested", 0, -1);
    driver.addJob("fail", 0, 8);
    // While the first job runs, the posted task tries to run, clear and extend the queue. Had the
    // clear and the add worked, one job would be left instead of two and "fail" would not have
    // run.
    EXPECT_EQ(driver.runJobs(), 1);
    EXPECT_EQ(driver.nestedResult, 0);
    // The queue ran once, unchanged, and the refusal did not touch the run's error code.
    EXPECT_EQ(driver.ran, (std::vector<std::string>{"nested", "fail"}));
    EXPECT_EQ(driver.getJobCount(), 2);
    EXPECT_EQ(driver.getErrorCode(), 8);
    // After the run, the object runs again.
    driver.clearJobs();
    driver.addJob("ok", 0, -1);
    EXPECT_EQ(driver.runJobs(), 1);
    EXPECT_EQ(driver.getErrorCode(), 0);
}

TEST(ProgrammerTest, NoThreadGivesCodeFiveAndKeepsTheQueue)
{
    OutputManager out;
    ScriptedDriver driver;
    driver.outputManager = &out;
    driver.refuseThread = true;
    driver.addJob("ok", 0, -1);
    driver.addJob("ok", 0, -1);
    // Here 0 means that no job was tried, unlike a run with a failed job, which returns 1. The
    // reason is given by the error code alone; nothing is written to the output.
    EXPECT_EQ(driver.runJobs(), 0);
    EXPECT_EQ(driver.getErrorCode(), Programmer::ERROR_NO_THREAD);
    EXPECT_EQ(driver.getJobCount(), 2);
    EXPECT_TRUE(driver.ran.empty());
    EXPECT_EQ(out.getPartCount(), 0);
    // Once a thread starts, the queue that was kept runs.
    driver.refuseThread = false;
    EXPECT_EQ(driver.runJobs(), 1);
    EXPECT_EQ(driver.ran.size(), 2u);
    EXPECT_EQ(driver.getErrorCode(), 0);
}

TEST(ProgrammerTest, PlaceholdersReturnZeroAndLogTheirName)
{
    DebugLines log;
    Programmer base;
    SMapStringToString settings;
    SMapStringToMem memories;
    SMem block;
    SString text;
    // The elements of a braced list are evaluated from left to right, so the calls log in exactly
    // this order and the expected lines below can be compared as one sequence. A new placeholder
    // has to be added at the same position in both lists.
    const int results[] = {
        base.config(settings), base.connect(),        base.disconnect(),       base.readData(memories),
        base.readEEprom(block), base.readFlash(block), base.readSignature(),    base.sendCmd("x", &text),
        base.setMode("s"),      base.testConnection(), base.writeData(memories), base.writeEeprom(block),
        base.writeFile("a.hex"), base.writeFlash(block),
    };
    for (int r : results)
        EXPECT_EQ(r, 0);
    const std::vector<std::string> expected = {
        "TODO Programmer::config(..)",     "TODO Programmer::connect(..)",        "TODO Programmer::disconnect(..)",
        "TODO Programmer::readData(..)",   "TODO Programmer::readEEprom(..)",     "TODO Programmer::readFlash(..)",
        "TODO Programmer::readSignature(..)", "TODO Programmer::sendCmd(..)",     "TODO Programmer::setMode(..)",
        "TODO Programmer::testConnection(..)", "TODO Programmer::writeData(..)", "TODO Programmer::writeEeprom(..)",
        "TODO Programmer::writeFile(..)",  "TODO Programmer::writeFlash(..)",
    };
    EXPECT_EQ(log.take(), expected);
    EXPECT_STREQ(base.getClassName(), "Programmer");
}

TEST(ProgrammerTest, AddJobLogsItsName)
{
    DebugLines log;
    ScriptedDriver driver;
    driver.addJob("enterPM", 0, -1);
    driver.addJob("enterPM", 0, -1);   // duplicates are kept
    EXPECT_EQ(log.take(), (std::vector<std::string>{"Programmer::addJob(..) job=enterPM",
                                                    "Programmer::addJob(..) job=enterPM"}));
    EXPECT_EQ(driver.getJobCount(), 2);
}

}  // namespace
