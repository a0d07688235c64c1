#include "BatchRun.h"

#include "BurnRequest.h"
#include "DudeLocator.h"
#include "StartTexts.h"
#include "InputFile.h"
#include "OutputManager.h"
#include "RunLoop.h"
#include "SDebug.h"
#include "SError.h"
#include "DisplayHost.h"

#include <cstdio>

BatchRun::BatchRun() : ownCmdLine(std::make_unique<CmdLine>()), cmdLine(*ownCmdLine) {}

BatchRun::BatchRun(CmdLine& commandLine) : cmdLine(commandLine) {}

BatchRun::~BatchRun()
{
    alive->store(false);
}

void BatchRun::run()
{
    // The texts are loaded (main); boxes go to the terminal.
    platform::startHeadless();
    StartTexts::setBoxButtonLanguage();
    // The version of avrdude is kept between runs, so a burn runs avrdude only to burn.
    DudeLocator::useVersionCache(true);

    const BurnRequest request = prepare();
    // Nobody sees progress bars: avrdude is asked for its messages alone.
    worker.progressSeen = false;
    worker.outputManager.addHandler(this);
    std::shared_ptr<std::atomic<bool>> living = alive;
    std::shared_ptr<std::atomic<bool>> waiting = queued;
    const platform::ThreadId gui = platform::RunLoop::currentThreadId();
    worker.outputManager.setPartListener([this, living, waiting, gui] {
        if (waiting->exchange(true))
            return;
        platform::RunLoop::postTask(gui, [this, living, waiting] {
            waiting->store(false);
            if (living->load())
                takeOutput();
        });
    });
    // From the start, until the burn has ended, the result file says "failed".
    report.start(worker);

    RunOutcome outcome = worker.burn(request);
    const int result = outcome.ok() ? 1 : 0;
    takeOutput();
    const bool written = report.finish(worker, outcome, [this] { takeOutput(); });
    worker.outputManager.setPartListener(nullptr);

    worker.shutdown();
    InputFile::removeTempFiles();
    SError::instance().showProtocol();
    runstart::endProcess(result == 1 && written ? 0 : 1);
}

BurnRequest BatchRun::prepare()
{
    runstart::requireValidCommandLine(cmdLine);
    worker.logSettings();
    worker.init(false);
    const runstart::CommandLineChoices choices = runstart::applyCommandLine(cmdLine, worker);
    runstart::requireUsableOutFile(worker);
    worker.config.saveOnlyChangesFromNow();
    // The command line chose the flash file: what an ELF file brings is taken.
    return BurnRequest::make(worker, choices, true);
}

int BatchRun::onEvent(SEvent* event)
{
    if (!event || event->target != OutputManager::EVENT_TARGET || event->kind != OutputManager::EVENT_STATE)
        return 0;
    if (event->number == OutputManager::STATE_SUCCESS || event->number == OutputManager::STATE_FAILURE)
        takeOutput();
    return 0;
}

void BatchRun::takeOutput()
{
    // Writing may serve the loop, and a task then comes within: the outer call goes on
    // taking the parts in their order.
    if (taking)
        return;
    taking = true;
    OutputManager& output = worker.outputManager;
    SString progress;
    while (output.takeProgress(progress))
        progress.clear();
    output.takeLines([this](const SString& text, bool error, bool markup) { report.print(text, error, markup); });
    taking = false;
}
