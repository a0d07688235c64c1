#include "Fenster.h"

#include "BoardList.h"
#include "CmdLine.h"
#include "Cp1252.h"
#include "DisplayHost.h"
#include "DudeLocator.h"
#include "InputFile.h"
#include "Presenter.h"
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
#include "TempFolderCleanup.h"
#include "Terminal.h"
#include "ZentrimConfig.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Ends the process before the window exists: the unpacked resources and temporary files
// go first, nothing else runs.
[[noreturn]] void endProcess(int exitCode)
{
    SResources::instance().cleanup();
    SApplicationBasic::instance().deleteTempFiles();
    // _Exit runs no exit handlers: the run's temporary folder goes here.
    platform::removeRunTempFolder();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

SString rawCopy(const SString& text)
{
    SString copy;
    copy.append(text);
    return copy;
}

// What a wrong command line is told: the argument, why it is wrong, and the options.
SString wrongCallText(const CmdLine& cmdLine)
{
    SString text("~~wrongArgument~~Falsches Argument: ~~Wrong argument: ");
    text.append(cmdLine.errorArgument);
    text += "\n";
    switch (cmdLine.errorKind) {
    case SCmdLineParser::ERROR_CHARACTER:
        text += SString("~~wrongArgumentCharacter~~Der Name einer Option besteht aus Buchstaben, Ziffern und '_'; "
                        "ihr Wert folgt nach '=' oder ':'.~~An option's name is made of letters, digits and '_'; "
                        "its value follows after '=' or ':'.");
        break;
    case SCmdLineParser::ERROR_UNKNOWN:
        text += SString("~~wrongArgumentUnknown~~Diese Option gibt es nicht.~~There is no such option.");
        break;
    case SCmdLineParser::ERROR_VALUE:
        text += SString("~~wrongArgumentValue~~Der Wert fehlt oder ist nicht erlaubt.~~The value is missing or "
                        "not allowed.");
        break;
    case CmdLine::ERROR_FILE_BESIDE_FLASH:
        text += SString("~~wrongArgumentBesideFlash~~Eine Datei ohne Option ist die Flash-Datei; neben -f ist sie "
                        "nicht erlaubt.~~A file without an option is the flash file; it is not allowed beside -f.");
        break;
    default:
        text.append(cmdLine.errorText);
        break;
    }
    text += "\n\n";
    text += Fenster::optionsText();
    return text;
}

} // namespace

SString Fenster::optionsText()
{
    SString text(
        "~~cmdLineOptions~~Optionen (der Wert folgt nach '=' oder ':', z. B. -p=stk500v2 -c:/dev/ttyUSB0):\n"
        "  -burn                      die folgenden Dateien und Fuse-Bytes brennen\n"
        "  -f, -flash <Datei>         Flash-Datei (.hex, .elf, .bin, .raw)\n"
        "  -e, -eeprom <Datei>        EEPROM-Datei (.eep, .hex, .bin, .raw, .elf)\n"
        "  -fl, -lfuse <Hex>          Low-Fuse, zwei Hex-Ziffern (-fl=E4)\n"
        "  -fh, -hfuse <Hex>          High-Fuse\n"
        "  -fe, -efuse <Hex>          Extended-Fuse\n"
        "  -l, -lock <Hex>            Lock-Byte\n"
        "  -F <Name>:<Hex>            Konfigurationsbyte nach Namen, wiederholbar (-F=bodcfg:54)\n"
        "  -ce, -chiperase            vor dem Brennen den Chip l\xF6schen (Flash und EEPROM; entsperrt ihn)\n"
        "  -p, -board <Board>         "
        "~~Options (the value follows after '=' or ':', e.g. -p=stk500v2 -c:/dev/ttyUSB0):\n"
        "  -burn                      burn the files and fuse bytes given below\n"
        "  -f, -flash <file>          flash file (.hex, .elf, .bin, .raw)\n"
        "  -e, -eeprom <file>         EEPROM file (.eep, .hex, .bin, .raw, .elf)\n"
        "  -fl, -lfuse <hex>          low fuse, two hex digits (-fl=E4)\n"
        "  -fh, -hfuse <hex>          high fuse\n"
        "  -fe, -efuse <hex>          extended fuse\n"
        "  -l, -lock <hex>            lock byte\n"
        "  -F <name>:<hex>            configuration byte by name, repeatable (-F=bodcfg:54)\n"
        "  -ce, -chiperase            erase the chip before the burn (flash and EEPROM; unlocks it)\n"
        "  -p, -board <board>         ");
    text += boardsText();
    text += "\n";
    text += SString(
        "~~cmdLineOptionsRest~~"
        "  -ps, -progSonst <id>       Programmer von avrdude zum Board sonst (-ps=usbasp)\n"
        "  -c, -port <Port>           /dev/ttyUSB0, /dev/ttyACM0, usb, com1 ...\n"
        "  -m, -mcu <Controller>      Controller, wie ihn die Liste nennt (ATmega8)\n"
        "  -b, -batch                 sofort brennen\n"
        "  -k, -closeonok             nach erfolgreichem Brennen beenden\n"
        "  -o, -outfile <Datei>       Ergebnisdatei\n"
        "  -cfg, -config              nur Programmer, Port und Controller w\xE4hlen und speichern\n"
        "  -fuse, -fuses              nur Fuse- und Lock-Bytes bearbeiten\n"
        "  -h, --help                 diese \xDC" "bersicht zeigen\n"
        "  --version                  die Version zeigen"
        "~~"
        "  -ps, -progSonst <id>       the avrdude programmer of board sonst (-ps=usbasp)\n"
        "  -c, -port <port>           /dev/ttyUSB0, /dev/ttyACM0, usb, com1 ...\n"
        "  -m, -mcu <controller>      the controller as the list names it (ATmega8)\n"
        "  -b, -batch                 burn at once\n"
        "  -k, -closeonok             end after a successful burn\n"
        "  -o, -outfile <file>        result file\n"
        "  -cfg, -config              only choose programmer, port and controller and save them\n"
        "  -fuse, -fuses              only edit fuse and lock bytes\n"
        "  -h, --help                 show this overview\n"
        "  --version                  show the version");
    text += "\n";
    text += SString(
        "~~cmdLineOptionsProduction~~"
        "  -c=<Port> -c=<Port> ...    mit -b: derselbe Brennvorgang an jedem Port zugleich\n"
        "  -sn <Datei>                Z\xE4hlerdatei: die n\xE4" "chste Seriennummer als Text\n"
        "  -sna <Speicher>:<Adresse>  Ort der Seriennummer: eeprom, flash, userrow (-sna=eeprom:0x10)\n"
        "  -snf <Format>              u16le, u32le (Vorgabe), u32be oder Text mit %0Nd (-snf=ZT-%06d)\n"
        "  -log <Datei>               jeden Brennvorgang als JSON-Zeile anh\xE4ngen"
        "~~"
        "  -c=<port> -c=<port> ...    with -b: the same burn on every port at once\n"
        "  -sn <file>                 counter file: the next serial number as text\n"
        "  -sna <memory>:<address>    place of the serial number: eeprom, flash, userrow (-sna=eeprom:0x10)\n"
        "  -snf <format>              u16le, u32le (default), u32be or text with %0Nd (-snf=ZT-%06d)\n"
        "  -log <file>                append every burn as a JSON line");
    return text;
}

SString Fenster::boardsText()
{
    BoardList list;
    if (!list.load() || list.getBoards().empty())
        return SString("~~cmdLineNoBoards~~(die Liste der Boards fehlt)~~(the board list is missing)");
    // The keys fill lines under each other, as wide as the option lines above them.
    constexpr int kIndent = 29;
    constexpr int kWidth = 90;
    SString orWord("~~cmdLineBoardsOr~~oder~~or");
    orWord.trim();
    std::vector<SString> words;
    const std::vector<BoardList::Board>& boards = list.getBoards();
    for (size_t i = 0; i < boards.size(); ++i) {
        SString word;
        word.append(boards[i].id);
        if (i + 2 < boards.size())
            word += ",";
        words.push_back(word);
        if (i + 2 == boards.size())
            words.push_back(orWord);
    }
    SString text;
    int column = kIndent;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0 && column + 1 + words[i].getLength() > kWidth) {
            text += "\n";
            text += SString(std::string(kIndent, ' ').c_str());
            column = kIndent;
        } else if (i > 0) {
            text += " ";
            ++column;
        }
        text.append(words[i]);
        column += words[i].getLength();
    }
    return text;
}

SString Fenster::helpText()
{
    SString text("~~cmdLineUsage~~Aufruf: zentrim [Optionen] [Flash-Datei]~~Usage: zentrim [options] [flash file]");
    text += "\n\n";
    text += optionsText();
    text += "\n";
    return text;
}

namespace {

// A run that ends before its window is made leaves its answer in the result file the
// command line names, as far as it can be read: exit code 1 and why. A result file that is
// a file the command line names for burning is not written over; text then says so, as it
// says that the file could not be written.
void writeEarlyResult(CmdLine& cmdLine, SString& text, const SString& why)
{
    SMapStringToString found;
    SStringList free;
    cmdLine.readLeniently(SApplicationBasic::instance().getArguments(), found, free);
    SString outFile;
    if (!found.lookup("outfile", outFile) || outFile.isEmpty())
        return;
    ZentrimConfig config;
    config.outFile = CmdLine::fromStartFolder(outFile);
    SString input;
    for (const char* option : {"flash", "eeprom"})
        if (found.lookup(option, input))
            free.add(input);
    for (int i = 0; i < free.getCount(); ++i) {
        const SString named = CmdLine::fromStartFolder(free.getAt(i));
        if (SFileSystem::isSameFile(config.outFile, named)) {
            text += "\n\n";
            text.append(ZentrimConfig::outFileIsProgramFileText(named));
            return;
        }
    }
    SMapStringToString values;
    values.set("exitCode", "1");
    values.set("error", why);
    SString error;
    if (!config.editOutFile([&](SFileIni& ini) { ini.setSectionValues("result", values); }, error)) {
        text += "\n\n";
        text.append(error);
    }
}

// The first lines of a text, as one line of the result file.
SString resultLine(const SString& text, int lines)
{
    SStringList parts;
    parts.split(text, "\n");
    SString line;
    for (int i = 0; i < parts.getCount() && i < lines; ++i) {
        if (i > 0)
            line += " | ";
        line.append(parts.getAt(i));
    }
    return line;
}

} // namespace

bool Fenster::isHelpCall(const SStringList& arguments)
{
    for (int i = 1; i < arguments.getCount(); ++i) {
        const SString& argument = const_cast<SStringList&>(arguments).getAt(i);
        if (argument == "--help" || argument == "-h")
            return true;
    }
    return false;
}

bool Fenster::isVersionCall(const SStringList& arguments)
{
    for (int i = 1; i < arguments.getCount(); ++i)
        if (const_cast<SStringList&>(arguments).getAt(i) == "--version")
            return true;
    return false;
}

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

SString Fenster::localeLanguage()
{
    // The first of these that is set names the locale of messages, as the C library takes it.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        return (value[0] == 'd' || value[0] == 'D') && (value[1] == 'e' || value[1] == 'E') ? SString("de")
                                                                                          : SString("en");
    }
    return "en";
}

SString Fenster::languageSetting()
{
    SApplicationBasic& app = SApplicationBasic::instance();
    app.openUserConfigFile();
    SString language = app.getUserConfig().getValue("setup", "language", "");
    language.trim();
    if (language.isEmpty())
        return localeLanguage();
    // "EN" or "en_US" mean English as "en" does: the language files and pages are named
    // by the two lower-case letters.
    language = language.left(2);
    language.toLower();
    return language;
}

// ---- creation ---------------------------------------------------------------------------------------

void Fenster::setBoxButtonLanguage()
{
    struct Button {
        int id;
        const char* text;
    };
    const Button buttons[] = {{IDOK, "~~buttonOk~~_OK"},           {IDCANCEL, "~~buttonCancel~~_Abbrechen"},
                              {IDYES, "~~buttonYes~~_Ja"},         {IDNO, "~~buttonNo~~_Nein"},
                              {IDABORT, "~~buttonAbort~~A_bbruch"}, {IDRETRY, "~~buttonRetry~~_Wiederholen"},
                              {IDIGNORE, "~~buttonIgnore~~_Ignorieren"}};
    auto utf8 = [](const SString& text) {
        return cp1252::toUtf8(std::string_view(text.getBuffer(), static_cast<size_t>(text.getLength())));
    };
    for (const Button& button : buttons)
        setMessageBoxButtonText(button.id, utf8(SString(button.text)));

    struct Text {
        PresenterText id;
        const char* text;
    };
    const Text texts[] = {
        {PresenterText::UnattendedAnswer,
         "~~unattendedAnswer~~(Niemand da, der antworten k\xF6nnte: Die Antwort ist %s.)~~"
         "(No one there to answer: the answer is %s.)"},
        {PresenterText::UnattendedFile,
         "~~unattendedFile~~(Niemand da, der eine Datei w\xE4hlen k\xF6nnte: Es wurde keine gew\xE4hlt.)~~"
         "(No one there to choose a file: none was chosen.)"},
        {PresenterText::ErrorCaption, SError::kCaption},
        {PresenterText::BadFileName,
         "~~badFileName~~Der Dateiname enth\xE4lt ein Zeichen, das das Programm nicht verarbeiten kann:~~"
         "The file name holds a character the program cannot handle:"},
        {PresenterText::ReplaceFile,
         "~~replaceFile~~Diese Datei gibt es schon. Soll sie ersetzt werden?~~This file exists already. Replace it?"},
    };
    for (const Text& text : texts)
        setPresenterText(text.id, utf8(SString(text.text)));
}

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

    SResources::instance().loadLanguage(languageSetting());
    setBoxButtonLanguage();

    if (!cmdLine.parseCmdLine() || !cmdLine.checkFreeArguments()) {
        SString text = wrongCallText(cmdLine);
        writeEarlyResult(cmdLine, text, resultLine(text, 2));
        SString caption("~~wrongCall~~Fehlerhafter Aufruf~~wrong call");
        // Whoever typed the command line looks at the terminal: the text goes there too
        // (without a display the box itself is written to stderr).
        if (platform::displayMode() == platform::DisplayMode::Gtk) {
            SString line = caption;
            line += ": ";
            line += text;
            line += "\n";
            platform::writeTerminal(stderr, cp1252::toUtf8(std::string_view(line.getBuffer(),
                                                                            static_cast<size_t>(line.getLength()))));
        }
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
        endProcess(1);
    }
    // Without a display nobody can answer the page: only an unattended run may go on.
    if (requireDisplayForPerson && platform::displayMode() != platform::DisplayMode::Gtk && !isUnattended()) {
        SString text("~~needDisplay~~Ohne Anzeige l\xE4uft Zentrim nur unbeaufsichtigt: Bitte starten Sie es "
                     "mit einer Anzeige oder mit -b (sofort brennen).");
        writeEarlyResult(cmdLine, text, resultLine(text, 1));
        MessageBoxA(nullptr, text.c_str(), "Quelt Zentrim", MB_ICONERROR);
        endProcess(1);
    }
}

void Fenster::onFirstShow()
{
    worker.logSettings();
    // The configuration and fuses-only modes are the user's own settings at work: they
    // start from the saved ones and write back only what the user changes in them. Other
    // calls with a command line bring all their values along.
    SString ignored;
    const bool settingsMode = cmdLine.values.lookup("config", ignored) || cmdLine.values.lookup("fuses", ignored);
    worker.init(cmdLine.values.getCount() == 0 || settingsMode);
    worker.setHost(this);
    readCommandLine();
    // The result file must never be the program file it reports on, nor a file behind
    // another user's link in a shared folder: refused before anything is burnt or written.
    const SString programFile = worker.config.programFileOfOutFile();
    SString refusal = programFile.isEmpty() ? worker.config.refusedOutFileText()
                                            : ZentrimConfig::outFileIsProgramFileText(programFile);
    if (!refusal.isEmpty()) {
        if (platform::displayMode() == platform::DisplayMode::Gtk) {
            refusal += "\n";
            platform::writeTerminal(stderr, cp1252::toUtf8(std::string_view(refusal.getBuffer(),
                                                                            static_cast<size_t>(refusal.getLength()))));
        }
        MessageBoxA(nullptr, refusal.c_str(), "Quelt Zentrim", MB_ICONERROR);
        endProcess(1);
    }
    // What the run starts with is no change: only what the user changes from here on is
    // written into the settings file.
    worker.config.saveOnlyChangesFromNow();

    view.eventManager = &worker;
    view.worker = &worker;
    worker.addHandler(&view);
    // Nobody at a display: a batch run's end is the program's end.
    view.endAfterBatchRun = platform::displayMode() != platform::DisplayMode::Gtk;
    worker.progressSeen = !view.endAfterBatchRun;

    bool fusesMode = worker.isFusesMode();
    // From the start, until a batch burn has ended, the result file says "failed".
    if (worker.isBatchMode() && !fusesMode && !worker.isConfigMode())
        view.markRunUnfinished();
    if (!fusesMode) {
        worker.outputManager.addHandler(&view);
        view.version = version;
        // The page is named before the browser is made: its first, empty document may
        // complete while it is being made, and that loads the page.
        SString language = SLanguage::instance().language;
        view.pagePath = IntHtmView::resourcePage(SString("page_") + language + ".htm");
        if (view.pagePath.isEmpty())
            view.pagePath = IntHtmView::resourcePage("page_de.htm");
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
    if (view.lastRunState == 0 || view.outFileFailed)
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
    SApplicationBasic& app = SApplicationBasic::instance();
    SStringList& line = app.arguments;
    int count = line.getCount();
    if (count <= 1)
        return;
    SDebug& debug = SDebug::instance();
    debug.printf("Fenster::readCommandLine(..) size=%d", count);
    debug.print(SString("Fenster::readCommandLine(..) CmdLine:\r\n\t") + line.join("\r\n\t"));

    SMapStringToString values;

    // One plain argument (the parse refused it beside -f): the program file to burn. Alone
    // it counts when it exists; among options it is taken as given, so that a burn names
    // a missing file rather than finding nothing chosen.
    const SString lone = cmdLine.getLoneFile();
    if (!lone.isEmpty()) {
        SString argument = rawCopy(lone);
        SString folder = rawCopy(app.getProgramFolder());
        SString candidates[] = {CmdLine::fromStartFolder(argument), folder + "/" + argument, folder + argument};
        SString chosen;
        for (const SString& candidate : candidates) {
            if (!candidate.isEmpty() && SFileFind::exists(candidate)) {
                chosen = rawCopy(candidate);
                break;
            }
        }
        if (chosen.isEmpty() && count > 2)
            chosen = CmdLine::fromStartFolder(argument);
        if (!chosen.isEmpty()) {
            values.set("dateiFlash", chosen);
            values.set("chkFlash", "TRUE");
            values.set("dateiEEprom", "");
            values.set("chkEEprom", "FALSE");
        }
    }

    debug.print("Fenster::readCommandLine(..) verarbeite Kommandozeile "
                "------------------------------------------------------------- start");

    SMapStringToString& options = cmdLine.values;
    SString value;
    // A chip erase before the burn (it unlocks a locked part).
    if (options.lookup("chiperase", value) && value != "FALSE")
        worker.commandLineChipErase = true;
    if (options.lookup("burn", value)) {
        if (options.lookup("flash", value)) {
            values.set("dateiFlash", CmdLine::fromStartFolder(value));
            values.set("chkFlash", "TRUE");
        }
        if (options.lookup("eeprom", value)) {
            values.set("dateiEEprom", CmdLine::fromStartFolder(value));
            values.set("chkEEprom", "TRUE");
            view.keepCommandLineEeprom = true;
        }
        struct FuseOption {
            const char* option;
            const char* field;
            const char* check;
        };
        const FuseOption fuses[] = {{"lfuse", "fuseLow", "chkFuseLow"},
                                    {"hfuse", "fuseHigh", "chkFuseHigh"},
                                    {"efuse", "fuseExt", "chkFuseExt"},
                                    {"lock", "lock", "chkLock"}};
        for (const FuseOption& fuse : fuses) {
            if (!options.lookup(fuse.option, value))
                continue;
            values.set(fuse.field, value);
            values.set("chkFuse", "TRUE");
            values.set("chkFuseDontAsk", "TRUE");
            values.set(fuse.check, "TRUE");
            // The page must not take them away again when it loads the flash file.
            view.keepCommandLineFuses = true;
            view.commandLineFuses += SString(fuse.check) + ";";
            if (SString(fuse.option) == "lock")
                worker.commandLineLock = rawCopy(value);
        }
        // Configuration bytes by name (-F=bodcfg:54), checked when the command line was read.
        SString named, bad;
        if (CmdLine::namedBytes(SApplicationBasic::instance().getArguments(), named, bad) && !named.isEmpty()) {
            values.set("fusesByName", named);
            worker.commandLineNamed = rawCopy(named);
            values.set("chkFuse", "TRUE");
            values.set("chkFuseDontAsk", "TRUE");
            view.keepCommandLineFuses = true;
        }
    } else {
        // Without -burn the files and fuse values are not taken: the Files page says so.
        const char* const presets[][2] = {{"flash", "-f"}, {"eeprom", "-e"}, {"lfuse", "-fl"},
                                          {"hfuse", "-fh"}, {"efuse", "-fe"}, {"lock", "-l"}};
        SString notTaken;
        for (const auto& preset : presets) {
            if (!options.lookup(preset[0], value))
                continue;
            if (!notTaken.isEmpty())
                notTaken += ", ";
            notTaken += SString(preset[1]) + "=" + value;
        }
        SString named, bad;
        if (CmdLine::namedBytes(SApplicationBasic::instance().getArguments(), named, bad) && !named.isEmpty())
            notTaken += SString(notTaken.isEmpty() ? "" : ", ") + "-F";
        view.commandLineNotTaken = rawCopy(notTaken);
    }
    SString board;
    bool boardGiven = options.lookup("board", board);
    if (boardGiven)
        values.set("board", board == "Tobrix" ? SString("Tobrix2") : board);
    if (options.lookup("mcu", value))
        values.set("mcu", value);
    if (options.lookup("progSonst", value)) {
        values.set("progSonst", value);
        worker.commandLineProgSonst = rawCopy(value);
    }
    // A serial number per board and the burn log.
    if (options.lookup("serialFile", value)) {
        values.set("serialFile", CmdLine::fromStartFolder(value));
        values.set("chkSerial", "TRUE");
    }
    if (options.lookup("serialPlace", value))
        values.set("serialPlace", value);
    if (options.lookup("serialFormat", value))
        values.set("serialFormat", value);
    if (options.lookup("log", value)) {
        values.set("logFile", CmdLine::fromStartFolder(value));
        values.set("chkLog", "TRUE");
    }

    debug.print(SString("Fenster::readCommandLine(..) data:\r\n\t") + values.toText(" => ", "\r\n\t"));

    // The controller first: its fuse and lock values are its own, and setting another
    // controller after them would put them away under the one before.
    const int mcuAt = values.find("mcu");
    SEvent event;
    for (int n = 0; n < values.getCount(); ++n) {
        const int i = mcuAt < 0 ? n : n == 0 ? mcuAt : n <= mcuAt ? n - 1 : n;
        event.target = ZentrimConfig::EVENT_TARGET;
        event.kind = ZentrimConfig::EVENT_SET;
        event.text = SString();
        event.text.append(*values.getKeyAt(i));
        event.text.append("=");
        event.text.append(*values.getValueAt(i));
        worker.sendEvent(&event);
    }

    if (options.lookup("port", value))
        worker.setPortForBoard(board, value);

    struct Mode {
        const char* option;
        int kind;
    };
    const Mode modes[] = {{"config", ZentrimConfig::EVENT_CONFIG_MODE},
                          {"fuses", ZentrimConfig::EVENT_FUSES_MODE},
                          {"outfile", ZentrimConfig::EVENT_OUTFILE},
                          {"batch", ZentrimConfig::EVENT_BATCH_MODE},
                          {"closeonok", ZentrimConfig::EVENT_CLOSE_ON_OK}};
    SEvent modeEvent;
    modeEvent.target = ZentrimConfig::EVENT_TARGET;
    for (const Mode& mode : modes) {
        if (!options.lookup(mode.option, value))
            continue;
        modeEvent.kind = mode.kind;
        if (mode.kind == ZentrimConfig::EVENT_OUTFILE) {
            modeEvent.text = SString();
            modeEvent.text.append(CmdLine::fromStartFolder(value));
        }
        worker.sendEvent(&modeEvent);
    }

    debug.print("Fenster::readCommandLine(..) verarbeite Kommandozeile "
                "------------------------------------------------------------- ende");
}
