#include "Fenster.h"

#include "CmdLine.h"
#include "DisplayHost.h"
#include "DudeLocator.h"
#include "InputFile.h"
#include "Presenter.h"
#include "RunStart.h"
#include "WindowCore.h"
#include "SApplication.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SError.h"
#include "SEvent.h"
#include "SFileFind.h"
#include "SFileIni.h"
#include "SFileSystem.h"
#include "SLanguage.h"
#include "SMapStringToString.h"
#include "SResources.h"
#include "SStringList.h"
#include "StartTexts.h"
#include "TempFolderCleanup.h"
#include "Terminal.h"
#include "ZentrimConfig.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


Fenster::Fenster()
{
    version = VERSION;
    setClipChildren();
    // The version of avrdude is kept between runs, so a burn runs avrdude only to burn.
    DudeLocator::useVersionCache(true);
}

Fenster::~Fenster() = default;

void Fenster::setClipChildren()
{
    style |= WS_CLIPCHILDREN;
}

bool Fenster::isUnattended() const
{
    return cmdLine.isUnattended();
}

// ---- creation ---------------------------------------------------------------------------------------

void Fenster::loadWindowPos()
{
    SDebug::instance().disabled = 0;
    savePosition = 1;
    rect = SRect(-1, -1, 840, 680);
    // Small enough for a netbook's screen (1024x600, or a doubled scale on 1600x1000); the
    // page scrolls inside, its tabs and buttons still laid out whole.
    minimumSize = SSize(MIN_WIDTH, MIN_HEIGHT);
    SFrameWindow::loadWindowPos();
    showLogo = 0;
    title = SString("Quelt Zentrim ") + version;

    SResources::instance().loadLanguage(StartTexts::languageSetting());
    SApplicationBasic::instance().sayHeldSettingsLines();
    StartTexts::setBoxButtonLanguage();

    runstart::requireValidCommandLine(cmdLine);
    // Without a display nobody can answer the page: only an unattended run may go on.
    if (requireDisplayForPerson && platform::displayMode() != platform::DisplayMode::Gtk && !isUnattended())
        runstart::endForLackOfDisplay(cmdLine);
}

void Fenster::onFirstShow()
{
    worker.logSettings();
    // The configuration and fuses-only modes are the user's own settings at work: they
    // start from the saved ones and write back only what the user changes in them. Other
    // calls with a command line bring all their values along.
    SString ignored;
    const bool settingsMode = cmdLine.values.lookup("config", ignored) || cmdLine.values.lookup("fuses", ignored);
    const bool savedSettings = cmdLine.values.getCount() == 0 || settingsMode;
    worker.init(savedSettings);
    // A station's launcher starts the window with its options: the station stays in
    // production mode with its operator and counts.
    if (!savedSettings && !cmdLine.values.lookup("batch", ignored))
        worker.config.loadStation();
    worker.setHost(this);
    readCommandLine();
    // The command line's values are this window's, not any controller's saved choices.
    if (!savedSettings)
        worker.config.keepChoicesOfFile();
    runstart::requireUsableOutFile(worker);
    // What the run starts with is no change: only what the user changes from here on is
    // written into the settings file.
    worker.config.saveOnlyChangesFromNow();

    view.eventManager = &worker;
    view.worker = &worker;
    worker.addHandler(&view);

    bool fusesMode = worker.isFusesMode();
    // From the start, until a batch burn has ended, the result file says "failed".
    if (worker.isBatchMode() && !fusesMode && !worker.isConfigMode())
        view.markRunUnfinished();
    if (!fusesMode) {
        worker.outputManager.addHandler(&view);
        view.version = version;
        // The page is named before the browser is made: its first, empty document may
        // complete while it is being made, and that loads the page.
        view.pagePath = IntHtmView::resourcePage(SResources::instance().languagePage("page"));
        if (view.pagePath.isEmpty()) {
            SDebug::instance().print("Fenster::onFirstShow(..) FEHLER: keine Startseite gefunden");
            messageBox("~~pageNotFound~~Die Startseite wurde nicht gefunden.~~The start page was not found.",
                       "~~error~~Fehler~~Error", MB_ICONERROR);
            SApplication::instance().setExitCode(1);
            closeMainWindow();
        }
    }

    view.createCtrl(this, "Html View", getClientRect(), 1);
    // The browser control makes its window its own way; marked as made, the frame does not
    // make it a second time among its positioned controls.
    if (view.hasBrowser())
        view.created = 1;

    if (fusesMode) {
        // Fuse bytes in the result file are the answer of a run that took them over: an
        // old answer goes before the editor opens, so that a cancelled edit leaves none.
        SString error;
        if (!worker.config.outFile.isEmpty() && SFileFind::exists(worker.config.outFile) &&
            !worker.config.editOutFile([](SFileIni& ini) { ini.removeSection("FuseNLock"); }, error)) {
            messageBox(error, "~~error~~Fehler", MB_ICONERROR);
            SApplication::instance().setExitCode(1);
        }
        view.hide();
        view.showFuseDialog(false);
        closeMainWindow();
    }
}

void Fenster::onSize(int type, int width, int height)
{
    SFrameWindow::onSize(type, width, height);
    if (view.isWindow())
        view.move(0, 0, width, height, true);
}

int Fenster::onClose()
{
    if (!view.isIdle()) {
        // A run stopped halfway may leave the chip half written: the user decides. The run
        // is inside this very loop: on Yes it is cancelled, ends (its port closed), and then
        // the close comes again.
        if (askingToStopRun)
            return 0;
        askingToStopRun = true;
        SString question(view.isBurning()
                             ? "~~quitDuringBurn~~Ein Brennvorgang l\xE4uft: abbrechen und beenden?~~"
                               "A burn is running: stop it and quit?"
                             : "~~quitDuringRun~~Ein Vorgang l\xE4uft noch: abbrechen und beenden?~~"
                               "A run is still going on: stop it and quit?");
        int answer = messageBox(question, "Quelt Zentrim", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        askingToStopRun = false;
        if (answer != IDYES)
            return 0;
        if (view.isIdle())
            closeMainWindow();
        else
            view.cancelRunAndClose();
        return 0;
    }
    // What the page shows is what the user chose: kept (a window run of its own only; a
    // mode's end decides for itself).
    if (!worker.isBatchMode() && !worker.isConfigMode() && !worker.isFusesMode() && view.pageShown())
        view.saveData();
    worker.shutdown();
    if (worker.isConfigMode() && worker.settingsSaveFailed())
        SApplication::instance().setExitCode(1);
    InputFile::removeTempFiles();
    // The run's temporary folder goes with its last file (what the resources wrote for the
    // pages goes when they are cleaned up, the rest when the program ends).
    platform::removeRunTempFolderIfEmpty();
    if (view.lastRunState == 0 || view.report.outFileFailed)
        SApplication::instance().setExitCode(1);
    return SFrameWindow::onClose();
}

// ---- WorkerHost ------------------------------------------------------------------------------------

void Fenster::closeMainWindow()
{
    if (isWindow())
        PostMessageA(handle, WM_CLOSE, 0, 0);
}

int Fenster::messageBox(const SString& text, const SString& caption, UINT style)
{
    return SFrameWindow::messageBox(text, caption, style);
}

// ---- command line -----------------------------------------------------------------------------------

void Fenster::readCommandLine()
{
    view.commandLine = runstart::applyCommandLine(cmdLine, worker);
}
