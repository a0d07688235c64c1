#pragma once
// BatchRun: an unattended burn (-b) where no display can be opened. It goes from the command
// line to the settings, the controller, the program files, avrdude or our own driver, and
// then to the result file and the exit code, without a page or a window: the burn request is
// made from the settings by the one function the window uses too (BurnRequest::make). The
// protocol goes to the terminal as it comes, the reasons of a failure to standard error as
// well and into the result file, with the word of how the run stopped.

#include "BatchReport.h"
#include "CmdLine.h"
#include "RunStart.h"
#include "SEventHandler.h"
#include "Worker.h"

#include <atomic>
#include <memory>

class BatchRun : public SEventHandler {
public:
    BatchRun();
    // A run on the command line main() read already: its -p is settled against the board
    // list's keys once the resources are there, the command line not read again.
    explicit BatchRun(CmdLine& commandLine);
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "BatchRun"; }
    ~BatchRun() override;

    // Checks the command line, burns, writes the result file and ends the program with the
    // run's exit code (it does not return). The resources and the language's texts are
    // loaded before.
    [[noreturn]] void run();

    // The output channel's run state: what the run said so far goes out before its end.
    int onEvent(SEvent* event) override;

    // The command line checked (a wrong one ends the program) and turned into the Worker's
    // settings, the result file judged: the burn request of the run.
    BurnRequest prepare();
    const Worker& getWorker() const { return worker; }

private:
    // Moves every waiting part of the output to the terminal.
    void takeOutput();

    Worker worker;
    std::unique_ptr<CmdLine> ownCmdLine;   // when no command line was given
    CmdLine& cmdLine;
    BatchReport report;
    // One task to take the output waits at a time; tasks posted for later find the run gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> queued = std::make_shared<std::atomic<bool>>(false);
    bool taking = false;
};
