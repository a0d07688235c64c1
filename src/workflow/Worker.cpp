/*
 * Starts and ends the Worker's life, turns events into calls and carries the state of a
 * cancellable run. An event's target is looked at first, then its kind; jobs travel as pointers in
 * the event's number, and their outcome is written back before onEvent returns. A run is framed by
 * beginRun and endRun, which share their flags with cancelRun; jobOutcome is meaningful only after
 * endRun, with the result that endRun gave. Settings must be set up by init before the saving
 * calls use them.
 */
#include "Worker.h"

#include "Cp1252.h"
#include "DudeLocator.h"
#include "Presenter.h"
#include "SDebug.h"
#include "SError.h"
#include "SEvent.h"
#include "SComPort.h"
#include "SConsolenAgent.h"
#include "SFileIni.h"
#include "SGiveio.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "SXmlData.h"
#include "Terminal.h"
#include "WorkerHost.h"

Worker::Worker() = default;

Worker::~Worker() = default;

void Worker::init(bool loadSaved)
{
    // The defaults come before load, so a setting missing from the saved ones keeps its default.
    options.init();
    config.setDefaults();
    if (loadSaved) {
        config.load();
        // The programmers offered are those of the avrdude that will run.
        SString dudePath = config.getValue("dudePath");
        if (!dudePath.isEmpty()) {
            SString conf = DudeLocator::findConfigFor(dudePath);
            SString read = options.boards.getDudeConfigPath();
            // An empty path means the list was read from the default avrdude.conf, so that one is
            // looked up for the comparison. The list is read a second time only when the chosen
            // avrdude has a different file.
            if (read.isEmpty())
                read = DudeLocator::findConfigFor("");
            if (!conf.isEmpty() && !(conf == read)) {
                options.boards.setDudeConfigPath(conf);
                options.init();
            }
        }
    }
    // A second init refreshes lists and settings but must not register the handlers twice, or each
    // event would reach them twice.
    if (!handlersAdded) {
        addHandler(this);
        addHandler(&config);
        handlersAdded = true;
    }
}

void Worker::shutdown()
{
    saveSettings();
    if (giveioStarted) {
        SGiveio giveio;
        giveio.stopService();
        giveioStarted = false;
    }
}

bool Worker::saveSettings()
{
    if (config.batchMode || config.save())
        return true;
    // Set before the check for a repeated error, so settingsSaveFailed also answers true for a
    // failure that is not shown again. A different error text is reported anew.
    saveFailed = true;
    const SString& error = config.saveError();
    if (error == reportedSaveError)
        return false;
    reportedSaveError = SString();
    reportedSaveError.append(error);
    SString line;
    line.append(error);
    line += "\n";
    platform::writeTerminal(stderr, cp1252::toUtf8(std::string_view(line.getBuffer(), size_t(line.getLength()))));
    messageBox(error, "~~error~~Fehler", MB_ICONERROR);
    return false;
}

void Worker::closeMainWindow()
{
    if (host)
        host->closeMainWindow();
    else
        SDebug::instance().print("Worker::closeMainWindow(..) kein Hauptfenster");
}

int Worker::messageBox(const SString& text, const SString& caption, UINT style)
{
    if (host)
        return host->messageBox(text, caption, style);
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
}

// ---- cancelling a run ---------------------------------------------------------------------------

void Worker::beginRun()
{
    // The old cancel is cleared before the run counts as going on: in the reverse order a cancel
    // arriving in between would be wiped out.
    runCancelled = false;
    runGoingOn = true;
    SComPort::allowOpen();
    SConsolenAgent::allowStart();
}

bool Worker::endRun(bool result)
{
    // Kept for jobOutcome, because runCancelled is cleared below. A cancel turns even a successful
    // result into false.
    endedByCancel = runCancelled;
    if (runCancelled) {
        outputManager.outError("~~userAbort~~Abbruch durch Nutzer");
        result = false;
    }
    runGoingOn = false;
    runCancelled = false;
    // Lifts the block cancelAll put on ports and avrdude starts, so that work after a cancelled
    // run can open them again.
    SComPort::allowOpen();
    SConsolenAgent::allowStart();
    return result;
}

RunOutcome Worker::jobOutcome(bool result) const
{
    RunOutcome outcome;
    // The order decides: a run both cancelled and found locked (result false, both flags true)
    // gives cancelled, not locked.
    outcome.stop = result          ? StopWord::none
                   : endedByCancel ? StopWord::cancelled
                   : dudeLocked ? StopWord::locked
                                : StopWord::failed;
    return outcome;
}

void Worker::cancelRun()
{
    if (!runGoingOn || runCancelled)
        return;
    SDebug::instance().print("Worker::cancelRun(..) der laufende Vorgang wird abgebrochen");
    // Set before anything is closed, so a wait that gives up because of it already finds the run
    // marked as cancelled. It also makes a second call return at once.
    runCancelled = true;
    SConsolenAgent::cancelAll();
    SComPort::cancelAll();
}

int Worker::onEvent(SEvent* event)
{
    if (!event)
        return 0;

    if (event->target == PROGRESS_TARGET) {
        outputManager.outProgress(event->text);
        event->kind = 1;
        return 1;
    }
    if (event->target != EVENT_TARGET)
        return 0;

    // The number is cast unchecked: the sender must put a pointer to exactly the type the kind
    // expects there, valid until the event returns. A null pointer is tolerated.
    switch (event->kind) {
    case EVENT_BURN: {
        // The window's job (HtmlView made its request); without one, the settings as they are.
        if (auto* job = reinterpret_cast<Job<BurnRequest>*>(event->number))
            job->outcome = burn(job->request);
        else
            burn(BurnRequest::make(*this, CommandLineChoices(), false));
        return 1;
    }
    case EVENT_CLOSE:
        closeMainWindow();
        return 1;
    case EVENT_SEARCH:
        if (auto* job = reinterpret_cast<Job<SearchRequest>*>(event->number))
            job->outcome = search(job->request);
        return 1;
    case EVENT_LOAD_MCU: {
        // Failure is preset, so a missing xml or a failed load leaves 0 while the event still
        // counts as handled; the reason is in event->result.
        event->kind = 0;
        auto* xml = reinterpret_cast<SXmlFile*>(event->number);
        if (xml && loadMcuDefinition(xml, event->text, event->result))
            event->kind = 1;
        return 1;
    }
    case EVENT_SAVE_SETUP:
        event->kind = saveSetup() ? 1 : 0;
        return 1;
    case EVENT_READ:
        // Without its job there is nothing to read into.
        if (auto* job = reinterpret_cast<ReadJob*>(event->number))
            job->outcome = read(job->request, job->out);
        else
            event->kind = 0;
        return 1;
    default:
        return 0;
    }
}

bool Worker::saveSetup()
{
    SString board = config.getPriorityValue("board");
    SMapStringToString setup;
    setup.set("board", board);
    setup.set("progSonst", config.getPriorityValue("progSonst"));
    // No port chosen: the key stays empty (getPort's "??" is no port a caller could use).
    const SString port = getPort(board);
    setup.set("port", port == "??" ? SString() : port);
    setup.set("mcu", config.getPriorityValue("mcu"));
    setup.set("displayString", getConnectString(false));
    // Replaces the board name only now, since port and display string above were worked out from
    // the real board.
    if (config.getValue("boardSonst") == "TRUE")
        setup.set("board", "sonst");

    SDebug::instance().print(SString("Worker::saveSetup(..) outfile=") + config.outFile);
    SString error;
    const bool written = config.editOutFile([&](SFileIni& ini) { ini.setSectionValues("setup", setup); }, error);
    if (!written)
        SError::instance().messageBox(error, 0, SError::kCaption, MB_ICONERROR);
    return written;
}
