#pragma once
// Worker: carries out what the pages and the command line ask for: burning, reading
// memories, fuse jobs, searching for connected hardware and saving the chosen setup for a
// calling program. Requests arrive as synchronous SEvents through the Worker's own event
// manager (handlers: the Worker, its ZentrimConfig, then the page controller); each runs to
// its end on the GUI thread before the event returns.
//
// Events of target 90000: 20000 burn, 20001 close the main window, 20002 search,
// 20003 load a controller definition, 20004 write the setup into the result file,
// 20005 read a memory. A burn, search or read event carries its Job (JobRequest.h; a read
// its ReadJob) in its number: the request in, the outcome back; the other events get the kind
// 1 written back on success. Kinds 10000 to 10008 go on
// to the settings. Target 10000: progress texts of the back ends, which become progress
// parts of the output channel.
//
// The Worker owns the output channel, the settings and the board list for its whole life;
// the shell reaches the main window through a WorkerHost.

#include "BurnRequest.h"
#include "DudeCommand.h"
#include "DudeConf.h"
#include "DudeDevice.h"
#include "FuseSet.h"
#include "Images.h"
#include "JobRequest.h"
#include "OutputManager.h"
#include "PossibleOptions.h"
#include "ProductionRun.h"
#include "RunOutcome.h"
#include "SEventHandler.h"
#include "SEventManager.h"
#include "SString.h"
#include "SStringList.h"
#include "SWendakBurnWnd.h"
#include "TobrixMk3.h"
#include "WinTypes.h"
#include "ZentrimConfig.h"

#include <atomic>
#include <functional>
#include <memory>

class Cp210x;
class PossibleBoard;
class SAvrBoard;
class SEvent;
class SMapStringToMem;
class SMapStringToString;
class SMem;
class SXmlFile;
class TobrixXX;
class WorkerHost;

class Worker : public SEventHandler, public SEventManager {
public:
    static constexpr int EVENT_TARGET = 90000;
    static constexpr int EVENT_BURN = 20000;
    static constexpr int EVENT_CLOSE = 20001;
    static constexpr int EVENT_SEARCH = 20002;
    static constexpr int EVENT_LOAD_MCU = 20003;
    static constexpr int EVENT_SAVE_SETUP = 20004;
    static constexpr int EVENT_READ = 20005;
    static constexpr int PROGRESS_TARGET = 10000;

    Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "Worker"; }
    // Saves nothing (that is shutdown's).
    ~Worker() override;

    int onEvent(SEvent* event) override;

    // ---- lifecycle -------------------------------------------------------------------------
    // Reads the board list, sets the default settings, lays the saved settings over them
    // when loadSaved is set, and registers the Worker and its settings as the first two
    // handlers of its event manager.
    void init(bool loadSaved);
    // Saves the settings unless in batch mode; stops giveio when the Worker started it.
    void shutdown();
    // Saves the settings that changed (nothing in batch mode). A save that fails is said
    // once: a box on the main window and a line on stderr, both naming the file and why.
    bool saveSettings();
    // True once a save of the settings failed in this run.
    bool settingsSaveFailed() const { return saveFailed; }

    void setHost(WorkerHost* newHost) { host = newHost; }
    WorkerHost* getHost() const { return host; }
    // Asks the main window to close (nothing without a host).
    void closeMainWindow();
    // A message box on the main window; without a host through the presenter (which
    // answers a question with No when nobody is there).
    int messageBox(const SString& text, const SString& caption, UINT style);

    // ---- helpers ----------------------------------------------------------------------------
    // The port of the board: priorityPort, else portSonst for boardSonst, else the board's
    // own port setting, else portSonst, else "??".
    SString getPort(const SString& board);
    // Name of the setting that holds the board's port.
    SString getPortKey(const SString& board);
    // The port setting of a board of the programmer type progType: the board list's own
    // (tableKey, its column portKey), else its way's, else for an avrdude board of the board
    // list (listed) "port_<board>"; "" when it has none (the board then uses portSonst).
    static SString boardPortKey(const SString& board, const SString& progType, const SString& tableKey, bool listed);
    // Stores the port under the board's own port setting; returns the port.
    SString setPortForBoard(const SString& board, const SString& port);
    // Board, port and controller in one line; "" when the chosen board is not in the list.
    SString getConnectString(bool html);
    bool isConfigMode() const { return config.configMode; }
    bool isBatchMode() const { return config.batchMode; }
    bool isCloseOnOk() const { return config.closeOnOk; }
    bool isFusesMode() const { return config.fusesMode; }
    // Every setting as one debug line.
    void logSettings();
    // Loads the definition file of a controller (named in processor.ini) into xml;
    // failures are appended to errorText. 1 on success.
    int loadMcuDefinition(SXmlFile* xml, const SString& processor, SString& errorText);
    // Writes section "setup" (board, progSonst, port, mcu, displayString) into the result
    // file. False, with a message box, when it could not be written.
    bool saveSetup();

    // ---- cancelling a run ---------------------------------------------------------------------
    // Ends the burn, read or search going on, called from a message served during its
    // waits: every serial port is closed (a read waiting on one gives up) and every avrdude
    // is ended, and none opens or starts again until that run has ended, which then fails
    // with a line saying it was cancelled. Nothing when no run is going on.
    void cancelRun();
    bool isRunGoingOn() const { return runGoingOn.load(); }
    bool isRunCancelled() const { return runCancelled.load(); }

    // ---- burn request -------------------------------------------------------------------------
    // Burns what the request asks for (BurnRequest::make settled it in the settings, where the
    // ways read it) and says how the burn ended.
    RunOutcome burn(const BurnRequest& request);
    bool brenne();
    // How the last burn ended (brenne sets it at its end), and what the last burn request asked.
    RunOutcome lastOutcome;
    BurnRequest lastRequest;
    // Notes how the burn under way stops, where the reason is known: the first word noted
    // stays (what fails after it follows from it); a burn tried again starts anew.
    void noteStop(StopWord word);
    // The word noted so far; none when nothing was noted.
    StopWord notedStop() const { return stopNoted ? stopWord : StopWord::none; }
    // The avrdude programmer the command line gave with -ps: the next burn says once that it
    // is left unused when the board is not "sonst".
    SString commandLineProgSonst;
    // The lock value the command line gave with -l (two hex digits): a burn writes it to any
    // controller as given, where a lock value of the window for another controller is left out.
    SString commandLineLock;
    // The configuration bytes the command line gave by name with -F, in the text form
    // ("bodcfg=0x54;lock=0x3A"): a lock among them counts as -l's does.
    SString commandLineNamed;
    // The bytes -confirm names ("hfuse,lock"): a batch run writes a value of theirs that cuts
    // off programming or locks the chip.
    SString commandLineConfirm;
    // True when -confirm names this byte (avrdude's name or the fuse editor's, any case).
    bool confirmedOnCommandLine(const FuseSet::Byte& byte);
    // "hfuse = 0x59: <what the database says the value does>", and in which the part before
    // the colon; empty for a value without warnings.
    SString valueWarningText(const FuseSet::Byte& byte, SString* which);
    // A batch run's refusal of the first value that cuts off programming or locks the chip
    // and whose byte -confirm does not name, naming the byte, the value and what it does;
    // empty when there is none. Checked before any byte is written.
    SString unconfirmedValue(const FuseSet& fuses);
    // Asks before each byte whose value cuts off programming or locks the chip (the
    // database's warnings, as the fuse editor asks), whatever "without asking" says; a batch
    // run writes a value -confirm confirmed, with the warning as a line. False, with the line
    // that says so, when a question was answered No.
    bool confirmValueWarnings(const FuseSet& fuses);
    // The line of a batch run that says which options write the bytes without the question.
    SString commandLineHint();
    // Loads the chosen program files once, before any port is opened, through the one loader
    // (name and content decide the kind), and checks them against the controller: one that
    // the database does not know, a file that cannot be read or is faulty (its name, the
    // line and what is wrong), an empty one, or an image larger than the memory. False,
    // with the failure lines, when the burn must not go on.
    bool loadImages(const SString& flashFile, const SString& eepromFile, Images& images);
    bool brenneQuelt(const Images& images, const FuseSet& fuses);
    // The family programmer MK2 burnt as an AVR911 programmer on the port.
    bool brenneTobrix2Avr911(const SString& port, const Images& images, const FuseSet& fuses,
                             SComPort* openLine = nullptr);
    // One "write-lfuse" (and the like) job of one byte per fuse or lock byte of the set.
    static void addFuseJobs(const FuseSet& fuses, SMapStringToMem& jobs);
    // What the kernel says of the USB programmer's port (its driver, no device there, or the
    // bridge's module to load) as a line, when there is anything to say. False when the port
    // has no device or no driver.
    bool reportPortDriver(const SString& port);
    // The line that says the controller found is not the one chosen.
    static SString falseMcuLine(const SString& chosen, const SString& found);
    // The images as jobs under these keys ("flash" and "eeprom" for the drivers,
    // "write-flash" and "write-eeprom" for the AVR911 back end); a memory not chosen has none.
    static void addImageJobs(const Images& images, const char* flashKey, const char* eepromKey, SMapStringToMem& jobs);
    // A programmer on port as an AVR911 board for the chosen controller, reporting to the
    // output, on openLine when that is open. True when it connected: the processor found goes
    // into found; else the reason is written as a line.
    bool connectAvr911Board(SAvrBoard& board, const SString& port, SString& found, SComPort* openLine);
    // The end of a burn through an AVR911 board: when result is still true, the images and
    // fuse bytes written as one list of jobs; then its message (on failure) and info as lines,
    // and the board disconnected. Returns whether all went well.
    bool endAvr911Burn(SAvrBoard& board, bool result, const Images& images, const FuseSet& fuses);
    // A driver's settings: "port", "comConfig" and, when not empty, "mcu" (the controller
    // the target must be).
    static SMapStringToString driverSettings(const SString& port, const SString& comConfig, const SString& mcu);
    bool brenneTobrixMk3(const Images& images, const FuseSet& fuses);
    bool brenneTobrixLight(const Images& images, const FuseSet& fuses);
    bool brenneWendak(const Images& images, const FuseSet& fuses);
    bool brenneDude(const PossibleBoard& board, const Images& images, const FuseSet& fuses);
    // The target's signature as the burn read it ("1E9307"), for the burn log; "" when none
    // was read. A burn that keeps a log asks avrdude for it in its first run.
    SString burnSignature;
    bool burnReadsSignature = false;
    // The burns of this session, for the window's production mode.
    ProductionTally productionTally;
    // The production side of the burn under way (serial number, burn log); null between burns.
    ProductionRun* production = nullptr;
    // Called by every way of burning once the programmer has answered, just before its first
    // byte is written: the serial number is taken and goes into the images the way was given
    // (their jobs are made after this call). False with the line that says why: then nothing
    // may be written.
    bool programmerAnswered();
    // What one of our own drivers' programmers confirmed written, for the burn record: each
    // image whole after a burn that ended well, else the bytes it acknowledged before the
    // burn stopped (0: nothing of that memory).
    void confirmOwnWrite(bool ok, int flashBytes, int eepromBytes);
    // The file avrdude reads for a memory: the chosen file itself when it holds exactly the
    // image in a form avrdude reads as it is, else a temporary Intel HEX file written from
    // the image; format gets avrdude's letter for it. "" when the file could not be written
    // (the line is written).
    SString dudeFileFor(const Images::Memory& memory, SString& format);

    // ---- reading memories ---------------------------------------------------------------------
    // Reads the request's memory whole into out (out only on success) and says how it ended.
    RunOutcome read(const ReadRequest& request, SMem& out);
    // The read of the memory named ("flash", "eeprom") as the settings stand; 1 on success.
    int auslesen(SMem& out, const SString& memory);
    // The line after a read: how many bytes of the memory ("flash", "eeprom") were read.
    static SString memoryReadText(const SString& memory, int bytes);
    int auslesenQuelt(SMem& out, ReadRequest::Memory memory);
    int auslesenTobrixMk3(SMem& out, ReadRequest::Memory memory);
    int auslesenTobrixLight(SMem& out, ReadRequest::Memory memory);
    int auslesenDude(const PossibleBoard& board, SMem& out, ReadRequest::Memory memory);

    // ---- avrdude runs (burn and read) ---------------------------------------------------------
    // The fuse and lock bytes chosen in the settings (low, high, extended, the bytes by name,
    // lock, in that order); empty when none is chosen. False, with error saying why, when
    // they cannot be burnt as chosen: bytes by name that are no bytes, or two lock values
    // from two places of the window or from -l and -F=lock. A lock the command line gives
    // replaces the window's, with a line that says so.
    bool getFuses(FuseSet& fuses, SString& error);
    // The avrdude command of every run for the board (DudeCommand): the program of the
    // setting dudePath, the chosen controller, the board's programmer and port.
    DudeCommand dudeCommand(const PossibleBoard& board);
    // A flash or EEPROM run's output: with bars where someone sees them (progressSeen), or
    // where they are the run's signs of life (a UPDI line, see dudeLineStallTimeout);
    // otherwise its messages alone, the same lines without a write for each mark of a bar.
    DudeCommand::Output dudeProgressOutput(const DudeCommand& command);
    // Whether anyone sees the progress of a run (a window on a display); a batch run
    // without a display ends unseen.
    bool progressSeen = true;
    // Checks the port and claims it for avrdude's runs (DudeDevice); false with the reason
    // on the output.
    bool takeDudePort(const SString& port, DudeDevice::Lock& lock);
    // A programmer whose modes in avrdude.conf do not reach the controller's interface, or a
    // parallel port given to a programmer that avrdude.conf names a serial or USB one:
    // false, with the line that says so; true otherwise.
    bool checkDudePortKind(const PossibleBoard& board, const SString& port);
    // One avrdude run with these arguments (each handed over as it is): every line it
    // prints goes to the output; true when it ended with exit code 0 and skipped no job.
    // A run ended for silence or nothing but time-outs says the programmer on port does
    // not answer; one whose port (held by portLock) hung up, that the programmer was
    // disconnected; one that failed, its exit code and avrdude's own error line; one that
    // skipped a job, avrdude's line about it. These failure lines go to the output, or into
    // failures when given (for the caller to put at its end). duration receives the
    // milliseconds it took. onBar, when given, hears avrdude's progress bars as they grow
    // (its action, "Writing" or "Reading", and the percent); kept, when given, takes avrdude's
    // lines instead of the output.
    bool runDude(const DudeCommand& command, const SStringList& arguments, const DudeDevice::Lock& portLock,
                 DWORD& duration, SStringList* failures = nullptr,
                 const std::function<void(const SString& action, int percent)>& onBar = nullptr,
                 SStringList* kept = nullptr);
    // The last avrdude run found the part locked.
    bool dudeLocked = false;
    // A burn that asks whether to erase a part it finds locked (the window's, not -ce's): the
    // first avrdude run's lines wait until avrdude has reached the chip (its first bar). One
    // that found the part locked leaves its lines in lockedLines and its failures in
    // lockedFailures, nothing of it in the output: the question comes first, and they are said
    // only when the user does not erase the part.
    bool holdLockedOutput = false;
    SStringList lockedLines;
    SStringList lockedFailures;
    // The line that says the part is locked and what unlocks it.
    SString lockedText();
    // A burn through avrdude erases the chip first (-ce, or the user's answer to the
    // question after a burn found the part locked); reset at every burn's end.
    bool eraseBeforeBurn = false;
    // The command line asked for a chip erase before the burn (-ce).
    bool commandLineChipErase = false;
    // After a run found the part locked: asks whether to erase the chip (it erases flash and
    // EEPROM) and, with thenBurn, burn again. True when the user agreed.
    bool askChipErase(bool thenBurn);
    // Erases the chip through the chosen avrdude programmer (avrdude -e, which also unlocks a
    // locked part); avrdude's lines show only when it fails. 1 on success; 0 for a way
    // without avrdude.
    int chipErase();
    // The fuse and lock bytes of the set that the part of the avrdude.conf in use does not
    // have as memories, as "lfuse, hfuse" (avrdude would skip them); "" when it has all of
    // them, or when the file or the part is not there to judge by.
    SString dudeMemoriesMissing(const FuseSet& fuses, const SString& mcu);
    // The command's programmer reaches its part over UPDI (avrdude.conf in use).
    bool dudeUpdiLine(const DudeCommand& command);
    // The avrdude.conf of the avrdude in use, read once and shared by every question a run
    // asks of it; null when there is none.
    std::shared_ptr<const DudeConf> dudeConf();
    // Milliseconds without any sign of life (time-out lines do not count) after which an
    // avrdude run is ended as failed.
    int dudeSilenceTimeout = 300000;
    // On a UPDI line: milliseconds without progress (past avrdude's own 10 s wait for a
    // page) after which the line counts as lost and the run is ended.
    int dudeLineStallTimeout = 15000;
    // The last avrdude run refused the controller because its signature differs.
    bool dudeSignatureMismatch = false;
    // The bytes the last avrdude run said it wrote ("N bytes of flash written"); 0 without.
    int dudeBytesWritten = 0;
    // After such a refusal: asks the target's signature with a quiet avrdude run of the
    // command and names the controller found in a failure line.
    void reportFoundController(const DudeCommand& command);

    // ---- fuse jobs -----------------------------------------------------------------------------
    // Reads or writes the request's bytes over its board; the outcome's values are the bytes
    // under the request's keys, as read. Lines go to the output channel; the run state is not
    // touched.
    virtual FuseOutcome fuses(const FuseRequest& request);
    // The request of the settings as they stand for the operation ("read", "write") and the
    // bytes of the map, whose values are then the outcome's; 1 when the jobs succeeded.
    int executeFuses(const SString& operation, SMapStringToMem& bytes);
    // True when the chosen board's way reaches fuse and lock bytes at all (a bootloader
    // does not); executeFuses then fails with the one line that says so.
    bool reachesFuses();
    // The maker's programmers speak ISP and the Wendak board its bootloader: with a part
    // programmed over UPDI, TPI or PDI (part, as the request answered it) the line that
    // says so goes out as an error and the answer is true, before any port is opened.
    bool refusesInterface(const PossibleBoard& board, const PartFamily& part);
    // The ways of executeFuses by programmer type (MK3 and light programmer below); every
    // other type goes over avrdude. Below here the job and the memory are typed values; the
    // words ("read-lfuse", "flash:r:") are made where a back end's key or avrdude's argument is.
    int fusesTobrix2(FuseRequest::Operation operation, SMapStringToMem& fuses);
    int fusesDude(const PossibleBoard& board, FuseRequest::Operation operation, SMapStringToMem& fuses);
    // The fuse map's jobs (read or write) through a connected AVR911 board, the caller's
    // keys given back; the board's message as a line when they fail. 1 on success.
    int executeFuseJobs(SAvrBoard& board, FuseRequest::Operation operation, SMapStringToMem& fuses);

    // ---- the command-mode programmer MK3 (kaMode) -----------------------------------------
    // Reads or writes (operation) the fuse and lock bytes of the map through the MK3;
    // 1 when every job succeeded.
    int fusesTobrixMk3(FuseRequest::Operation operation, SMapStringToMem& fuses);
    // The same through a TobrixMk3 with these driver settings ("port", "comConfig", "mcu").
    int fusesMk3(const SMapStringToString& settings, FuseRequest::Operation operation, SMapStringToMem& fuses);
    // Burns the images and the fuse string through a TobrixMk3 with these driver settings
    // ("port", "comConfig", "mcu"); caller names the way in the debug lines. openLine, when
    // open, is the programmer's line to go on with instead of opening the port again.
    bool brenneMk3(const SMapStringToString& settings, const Images& images, const FuseSet& fuses,
                   const char* caller, SComPort* openLine = nullptr);
    // Reads one memory through a TobrixMk3 with these driver settings; out only on success.
    int auslesenMk3(const SMapStringToString& settings, SMem& out, ReadRequest::Memory memory);
    // The kaMode read of the family programmer found in mode "m": reads at port,500000, then
    // sends the mode's first letter as a smart command again.
    int auslesenQueltKaMode(SMem& out, ReadRequest::Memory memory, const SString& port, const SString& mode);
    // The programmer's ISP and parallel speeds: test them, or set one; each a run of its own.
    int scanIsp();
    int setIspSpeed(int speed);
    int scanPar();
    int setParSpeed(int speed);
    // Time-outs of every TobrixMk3 the Worker builds (shorter in tests).
    TobrixMk3::Waits mk3Waits;

    // ---- the Wendak board's bootloader --------------------------------------------------------
    // Waits of every bootloader window the Worker opens (shorter in tests).
    SWendakBurnWnd::Timing wendakTiming;
    // Tells the family's programmer on the port to start its bootloader: "@main bootloader"
    // in its command mode (commandMode, the MK3), else the smart command 'R'. False when the
    // port did not open or the programmer took no command mode; nothing is reported.
    bool startProgrammerBootloader(const SString& port, bool commandMode);

    // ---- the light programmer and the STK500 ways of the family's programmers -------------------
    // 0: the protocols' own time-outs; otherwise no answer wait of the STK500 and AVR911 ways
    // of the light programmer and the MK2 lasts longer than this many milliseconds (tests).
    int serialWaitLimit = 0;
    // Fuse jobs over the light programmer: a read fills the map's bytes, a write programs
    // them. 1 when the jobs ran and succeeded.
    int fusesTobrixLight(FuseRequest::Operation operation, SMapStringToMem& fuses);
    // Asks the light programmer which firmware it runs (smart command 't') over the link,
    // which stays open for the way that follows. False when its port could not be opened
    // (the line is written); letter is "" when 't' got no answer.
    bool askLightFirmware(SString& letter, TobrixXX& link);
    // No way for the firmware's answer: why (the line closed, or no known firmware) as a
    // line; the link is closed.
    void noLightFirmware(TobrixXX& link);
    // The light programmer's ways when it runs its AVR911 firmware; openLine, when given and
    // open, is the programmer's line to go on with instead of opening the port again.
    bool brenneTobrixLightAvr911(const Images& images, const FuseSet& fuses, SComPort* openLine = nullptr);
    int auslesenTobrixLightAvr911(SMem& out, ReadRequest::Memory memory, SComPort* openLine = nullptr);
    int fusesTobrixLightAvr911(FuseRequest::Operation operation, SMapStringToMem& fuses, SComPort* openLine = nullptr);
    // Burn, read and fuse jobs through TobrixLightStk500 on that port (STK500 firmware of the
    // light programmer or of the MK2). Each checks the target against the setting "mcu"
    // and says on the output why it failed. caller names the way in the debug lines;
    // openLine as above.
    bool brenneStk500(const SString& port, const Images& images, const FuseSet& fuses, const char* caller,
                      SComPort* openLine = nullptr);
    int auslesenStk500(const SString& port, SMem& out, ReadRequest::Memory memory, SComPort* openLine = nullptr);
    int fusesStk500(const SString& port, FuseRequest::Operation operation, SMapStringToMem& fuses,
                    SComPort* openLine = nullptr);

    // ---- hardware search ----------------------------------------------------------------------
    // One search run for the request's board type (clear, state 2, the search, state 1 or 0);
    // the findings are lines with page links. Empty port and mcu mean the settings' ones.
    RunOutcome search(const SearchRequest& request);
    // The search of that request; non-zero when it found something.
    int suche(const SString& type, const SString& port, const SString& mcu);
    // Non-zero when the USB bridge driver is recent enough (no version counts as recent).
    int checkCpVersion(Cp210x& bridge);
    int sucheLibUsb(const SString& type);
    int sucheMK1();
    int sucheTobrix2(SMapStringToString& ports, Cp210x& bridge, const SString& port, const SString& mcu);
    int sucheTobrixMk3(SMapStringToString& ports, Cp210x& bridge, const SString& port, const SString& mcu);
    int sucheWendak(SMapStringToString& ports, Cp210x& bridge, const SString& port, const SString& mcu);
    int sucheTobrixLight(SMapStringToString& ports, Cp210x& bridge, const SString& port, const SString& mcu);
    // A one-letter smart command to the family programmer named; 1 when it was answered.
    int sendSmartCmd(const SString& programmer, char command);

    OutputManager outputManager;
    ZentrimConfig config;
    PossibleOptions options;
    bool giveioStarted = false;

private:
    bool saveFailed = false;
    bool stopNoted = false;
    StopWord stopWord = StopWord::none;
    SString reportedSaveError;   // said already: not said again

    // Config, time-outs and output sink of a TobrixMk3.
    void prepareMk3(TobrixMk3& mk3, const SMapStringToString& settings);
    // connect, with a line that says why when it fails.
    bool connectMk3(TobrixMk3& mk3);
    // One speed run: clear, busy, the scan's explanation, connect, the operation, end state.
    int runMk3Speed(bool scan, const std::function<int(TobrixMk3&)>& operation);

    // The search's port: the given one, else the setting, upper-cased unless a device path.
    SString searchPort(const SString& port, const char* setting);
    // Offers the candidate ports that select picks (sorted); true when any was offered.
    bool offerPorts(const SMapStringToString& ports, const char* method,
                    const std::function<bool(const SString& id)>& select, SString* single = nullptr);
    // The target's signature through the light programmer's STK500 firmware on the port
    // (0 when none was read); -1 when the programmer did not connect.
    int readStk500Signature(const SString& port);
    // One avrdude run of a search (the command with nothing to do but read the signature):
    // every line collected ("\n" after each), shown when show.
    SString runSearchDude(const char* prefix, const DudeCommand& command, DudeCommand::Output output, bool show);
    // A search's avrdude run on the stored port: on a signature the port and the controller
    // found (with the link that takes it over) as lines and true; otherwise "not found" and
    // "search again" lines and false.
    bool searchStoredPort(const char* prefix, const DudeCommand& command);
    // The light programmer's way for the firmware it answers with, on the line it was asked
    // over: avr911 for "a", stk500 for "s". 0 when it did not connect or runs no known
    // firmware (said as a line).
    int onLightFirmware(const std::function<int(SComPort* line)>& avr911,
                        const std::function<int(SComPort* line)>& stk500);
    // The run's closing: a large "OK" and the success state, or the failure state.
    void showRunOutcome(bool ok);

    // The port setting of the table for the board; "" for a board of another type.
    SString tablePortKey(const SString& board);

    // The start and the end of a run that cancelRun can end; endRun gives the run's result
    // (false after a cancel, with its line).
    void beginRun();
    bool endRun(bool result);
    // How the read or search run that endRun ended with this result stopped: cancelled when it
    // was, locked when avrdude found the part locked.
    RunOutcome jobOutcome(bool result) const;
    // The search's one run; non-zero when it found something.
    int searchRun(const SearchRequest& request);

    WorkerHost* host = nullptr;
    bool handlersAdded = false;
    std::atomic<bool> runGoingOn{false};
    std::atomic<bool> runCancelled{false};
    bool endedByCancel = false;   // the last run endRun ended was cancelled
};
