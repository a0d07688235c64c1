#pragma once
// HtmlView: the page controller of the main window. It is the browser control that shows
// the start page and, at the same time, the object that joins the page to the rest of the
// program: it fills the page's fields from the settings when the page has loaded, shapes
// the page for the configuration and batch modes, stores the fields back into the
// settings before each job, turns the page's qox:cmd: links into settings, events and
// calls on the Worker, and every 200 ms moves the output and progress of a run into the
// page.
//
// Settings are reached only through synchronous events 90000/10000 (read) and 10001
// (write) on the Worker's event manager, which its ZentrimConfig answers.
//
// One run at a time: the idle flag is clear while a burn, read or search runs (messages
// are pumped meanwhile); a command or key that would start another run then is refused.
// The page's cancel command ends the run; closing the main window (after the user agreed)
// cancels it and closes once it has ended.

#include "BatchReport.h"
#include "IntHtmView.h"
#include "OutputConverter.h"
#include "PartFamily.h"
#include "RunStart.h"
#include "SEventHandler.h"
#include "SHtmlSelectElement.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "SString.h"
#include "STimerEvent.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class SEvent;
class SEventManager;
class Worker;

class HtmlView : public IntHtmView, public SEventHandler, public STimerEvent {
public:
    // Target and kinds of the events this controller sends and receives.
    static constexpr int EVENT_TARGET = 90000;
    static constexpr int EVENT_GET_SETTING = 10000;
    static constexpr int EVENT_SET_SETTING = 10001;
    static constexpr int EVENT_BURN = 20000;
    static constexpr int EVENT_CLOSE = 20001;
    static constexpr int EVENT_SAVE_SETUP = 20004;
    static constexpr int EVENT_READ = 20005;
    static constexpr int EVENT_OUTPUT_CLEARED = 30001;
    static constexpr int EVENT_RUN_STATE = 30002;

    // The product name the window title ends with (and the title between runs).
    static constexpr const char* TITLE = "Quelt Zentrim ";
    // The help link under the output, a command of the page: the topic, "&lang=" and the
    // language follow. It opens the help of the resource pack.
    static constexpr const char* HELP_LINK_PREFIX = "qox:cmd:help?cmd=zentrimHelp&id=";
    // The help's name among the resources.
    static constexpr const char* HELP_NAME = "README.md";
    // Where the help lies when the program carries none, from the program's folder (bin/
    // beside share/).
    static constexpr const char* HELP_FILE = "../share/doc/zentrim/README.md";

    HtmlView();
    const char* getClassName() const override { return getClassNameStatic(); }
    using IntHtmView::getClassName;   // the element operation of the same name
    static const char* getClassNameStatic() { return "HtmlView"; }
    ~HtmlView() override;

    // ---- virtual operations ---------------------------------------------------------------
    // The 200 ms tick: file previews, output and progress into the page.
    void onTimer(unsigned int id, unsigned int systemTime, unsigned int value1, unsigned int value2) override;
    using IntHtmView::onTimer;
    // The fuse editor round trip; saveFirst stores the page's fields first.
    virtual void showFuseDialog(bool saveFirst);
    // Chooses a program file of the type ("Flash", "EEprom", "Fuse"); a given name (or
    // noDialog) is taken without a dialog.
    virtual void onFileOpen(const SString& type, const SString& name, bool noDialog);
    void onDocumentComplete(IDispatch* browser, const SString& url) override;
    // The page's links: web links open in the user's browser, qox:cmd: links run here.
    // 1 cancels the navigation.
    int onBeforeNavigate2(IDispatch* browser, const SString& url, const SString& targetFrameName,
                          const SVariant& postData, const SString& headers) override;
    int onEvent(SEvent* event) override;
    // F5 starts a burn; other keys go to the browser control.
    int handleAccelerator(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

    // ---- settings bridge ---------------------------------------------------------------------
    // The setting's value ("priority" + Key when that is set), "" when absent or unreachable.
    SString getSetting(const SString& key);
    // 1 when a handler took the value. A value that is what the page shows of the held one
    // keeps the held one (see fromPage).
    int setSetting(const SString& key, const SString& value);
    // A field's value as the page gives it back, or the held setting (or a port the page
    // was offered) when the page merely shows that: bytes of a file name that are not text
    // show as U+FFFD, and the page cannot give them back.
    SString fromPage(const SString& key, const SString& value);
    // The ports the port fields were offered last, as the program names them.
    std::vector<SString> offeredPorts;
    // The text the program put into a field last (id to text): a file chosen in the dialog
    // whose name the field cannot hold whole.
    SMapStringToString putTexts;

    // ---- page and fields --------------------------------------------------------------------
    // Stores every form field of the page in the settings.
    void saveData();
    // A choice was made on the page: its fields go into the settings, and the settings that
    // changed into the settings file at once (not in batch, configuration or fuses mode,
    // where the mode's own end decides what is kept). readPage false: the settings already
    // hold the choice (the fuse editor wrote them), the page is not read again. False when
    // the save failed.
    bool saveChoices(bool readPage = true);
    // The start page is loaded (its fields can be read).
    bool pageShown();
    // True when the two board keys name the same card of the page: equal, or two keys of
    // one programmer (same way and same avrdude id, as Tobrix and Tobrix2).
    bool sameBoard(const SString& a, const SString& b);
    // Brings a check box to the wanted state by clicking it (so the page's own handler runs).
    void setInputValue(const SString& id, bool checked);

    // ---- output pane and progress ---------------------------------------------------------------
    // Also written to stdout (as plain text) when nobody is at a display. text is shown as
    // the characters it holds; with markup set it is markup of the program's own.
    void appendOutput(const SString& text, bool markup = false);
    // The CSS display of the output frame ("block": the output pane is shown); false when
    // the page has no such frame.
    bool outputFrameDisplay(SString& display);
    // Moves every waiting output and progress part into the page.
    void pumpOutput();
    // Batch mode: a failure line of a run (an error part) goes also to stderr and is kept
    // for the result file; of other output the last line is kept.
    void noteOutput(const SString& text, bool failure, bool markup = false);
    // Batch mode: a failed run without failure lines has its last line as the reason (on
    // stderr); section "result" of the result file (when one was named) gets the exit
    // code of the run and its failure lines. False when the result file could not be
    // written: that is said as a failure line (on stderr too), and the program's exit
    // code is 1 from then on.
    bool writeRunResult(int result);
    // Batch mode, at the start of a run: the result file (when one was named) gets the
    // failure exit code, so that a run killed before its end never leaves the last run's
    // success there.
    void markRunUnfinished();
    // What an unattended burn tells the terminal and the result file.
    BatchReport report;
    // action: "burn", "read|flash" or "read|eeprom".
    void initProgress(const SString& action);
    // memory|phase|done|total; the phase "notdone": the run never came to that step.
    void showProgress(const SString& progress);
    // The flash (0) or EEPROM (1) line says its step was not done.
    void showNotDone(int line);
    // A run has ended with state 1 (success) or 0: progress lines that have not reported
    // their end get the run's outcome.
    void endProgress(int state);
    void showOutputHelpLink();

    // ---- production runs --------------------------------------------------------------------------
    // The next serial number of the counter file on the Files page, as the format writes it
    // (or why there is none).
    void showSerialNext();
    // The production mode's counts and last serial number; after a burn (state 1 passed,
    // 0 failed, 2 going on) the large mark.
    void showProductionTally(int state);
    // Production mode switched on the page: with a database the lot's totals are read anew.
    void startProduction();

    // ---- file previews, page switch, program and fuse files -------------------------------------
    void fillDumps(const SString& type, bool force);
    // A program file's field ("dateiFlash", "dateiEEprom") changed on the page or by the
    // program: the next tick reads it and shows the file's preview. A tick reads no field
    // otherwise.
    void noteFileField(const SString& id);
    static SString formatDump(const SString& text);
    // The dump of the previews and the read-out: addresses of one width (at least four
    // digits), the bytes, and '.' for every byte outside printable ASCII (0x20 to 0x7E).
    static SString hexDump(const SMem& data, int bytesPerLine);
    void onShowPage(const SString& page);
    // Applies the flash file of the settings again (an ELF file's EEPROM, fuses and lock);
    // the choice to write fuses is taken back only when the file is another one now.
    void onNewFlashFile(bool fileChanged = true);
    int loadFuseFile(const SString& path);
    // The Files page's fuse fields for the chosen controller: a UPDI, TPI or PDI part's
    // configuration bytes by name (ticked and with its value when the burn writes it, as
    // fusesByName holds them, else the database's default), in place of the low, high and
    // extended fuse, which show only while ticked.
    void showFuseFields();
    // The named bytes' fields into fusesByName: each ticked byte with its value; a name the
    // part lacks stays only where the command line gave it. Nothing when the fields were made
    // for another controller than the settings' now.
    void saveFuseFields();
    // The family of the controller the settings hold, asked of the database once for each
    // controller chosen: the fuse fields, the fuse file and the progress line take it.
    const PartFamily& chosenFamily();
    // The fuse and lock choices of the controller the settings hold into the Files page: the
    // ticks, the low, high and extended fuse and lock fields, and the named bytes.
    void showFuseChoices();

    // ---- the runs -------------------------------------------------------------------------------
    // The burn of the burn button, the F5 key and batch mode: the result of event 20000
    // (1 success), or -1 when it was refused because a run is going on.
    int runBurn();
    // Reads "flash" or "eeprom" into its buffer and shows the dump; the event's result or -1.
    int runRead(const SString& memory);
    bool isIdle() const { return idle != 0; }
    // The run going on is a burn (not a read or a search).
    bool isBurning() const { return idle == 0 && burning; }
    // The main window's close during a run: the run is cancelled, and the window closes
    // once it has ended.
    void cancelRunAndClose();

    // Runs one command of the page (the text after "qox:cmd:"); byUser: the user's click or
    // key sent it. A command that burns, reads, writes a file, talks to a programmer or
    // starts another program does nothing without it.
    void runCommand(const SString& command, bool byUser);

    // Script text: the text as a single-quoted JavaScript string literal (with the quotes),
    // pagetext::script.
    static SString jsString(const SString& text);
    // Parts of a qox link: scheme, group and command text ("" when the URL is no such link).
    static void splitLink(const SString& url, SString& scheme, SString& group, SString& command);
    // The page command that a command text names (the row of the dispatch table), for the
    // log and the tests: "searchFile", "chk", "burn", ... "unhandled".
    static SString commandName(const SString& command);

    SEventManager* eventManager = nullptr;
    Worker* worker = nullptr;
    int lastRunState = 3;
    int idle = 1;
    SString pagePath;
    SString version;
    OutputConverter converter;
    SMem flashRead;
    SMem eepromRead;
    // The memory's last read succeeded: only then does flashRead or eepromRead hold data
    // to save (the flash up to its last programmed byte, a blank flash and the EEPROM whole).
    bool flashReadDone = false;
    bool eepromReadDone = false;
    SString helpLinkPrefix;
    // How long a help viewer that ends at once counts as failed (it found nothing to show
    // the file with); one still running then has taken the file.
    int helpViewerWaitMs = 3000;

    // What the command line chose: loading the page (and the flash file it names) must not
    // take its fuse values and EEPROM file away, and the Files page says which files and
    // values it gave without -burn. Its fuse values and EEPROM file are let go once the user
    // chooses another flash file.
    runstart::CommandLineChoices commandLine;

protected:
    // The start page has loaded: fields, lists, version, previews, timer, mode script.
    void fillPage();
    // Options from the entries (key: value, value: text) and the setting chosen; with
    // noneFirst an empty entry, chosen while the setting is empty, comes first.
    void fillSelect(SHtmlElement& element, SHtmlSelectElement& select, SMapStringToString& entries,
                    const SString& setting, bool noneFirst = false);
    // Runs a script through the page's window; false (and a log line naming caller) when
    // the window refused it.
    bool execScript(const SString& script, const char* caller);
    // Sets the title of the main window.
    void setMainTitle(const SString& title);
    // The title between runs: the product name and the version.
    SString productTitle() const;
    // Gives the page 50 ms to draw what was just put into it; a page that is not drawn only
    // has the pending messages served.
    void letPageDraw();
    // The run guard: false, with a log line, while another run is going on.
    bool mayStartRun(const SString& what);
    // At a run's end: asks the main window to close when that was asked for during the
    // run; true when it did.
    bool closeIfAsked();
    // Clicks the element of that id when the page has one; true when clicked.
    bool clickElement(const SString& id);
    // The commands the page sent up to the one of this link, oldest first (the page keeps
    // them: a link can overtake another before the program sees it). False when the page
    // keeps none (it has no script, or it is no page of ours): the link's own command then.
    bool takePageCommands(const SString& url, std::vector<SString>& commands);
    // The save-file dialog of the read buffers ("Flash" or "EEprom") and the writing.
    void saveReadData(const SString& which);
    // The file name the save dialog proposes for the memory read ("Flash", "EEprom").
    SString proposedFileName(const SString& which);
    // Where the save dialog of the read buffer starts: the folder of its program file.
    SString saveFolder(const SString& which);
    // The read-out page of the memory ("flash", "eeprom"): its save button usable or not,
    // and the line under it.
    void showReadState(const SString& memory, bool saveable, const SString& note);
    // Stores the language, starts the program anew and closes this one.
    void changeLanguage(const SString& language);
    // html with each lone "&nbsp;" a plain blank, so that the text may wrap there; runs of
    // them stay.
    static SString breakableBlanks(const SString& html);
    // The help link: opens the help file in the user's viewer; when that cannot be done,
    // the output says where the help is (and under which heading the topic is).
    void openHelp(const SString& query);
    // One memory line of the progress display; appends its script and sets its bars.
    void initProgressLine(SString& script, const SString& action, const SString& mcu, const char* name,
                          const char* memory, const char* checkKey, const char* sizeKey, const char* barId,
                          const char* fillId);
    // The number of bytes of the memory of the current controller ("flash" / "eeprom").
    int memorySize(const SString& memory, const SString& mcu);

    unsigned int timerId = 0;
    bool batchBurnStarted = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);   // tasks posted for later test it
    bool closeAfterRun = false;
    bool burning = false;           // runBurn's run is going on
    bool progressOpen[2] = {false, false};   // flash and EEPROM line wait for their end
    bool progressStarted[2] = {false, false};   // the run has reported on the line
    bool missingShown[2] = {false, false};   // the flash and EEPROM preview say "not found"
    bool fileFieldChanged[2] = {false, false};   // the flash and EEPROM field changed since the last tick
    bool pumping = false;                    // pumpOutput is under way (showing may spin the loop)
    SString namedFusesMcu;                   // the controller the named fuse fields were made for
    std::optional<PartFamily> chosenPart;    // chosenFamily's answer, for the controller it names
};
