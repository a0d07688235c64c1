#include "Fenster.h"

#include "BoardList.h"
#include "CmdLine.h"
#include "Cp1252.h"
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
#include "TempFolderCleanup.h"
#include "Terminal.h"
#include "ZentrimConfig.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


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
        "  -confirm <Byte>,...        Werte dieser Bytes schreiben, die ISP abschneiden oder den Chip sperren\n"
        "                             (-confirm=hfuse,lock); ohne sie verweigert -b sie\n"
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
        "  -confirm <byte>,...        write values of these bytes that cut off ISP or lock the chip\n"
        "                             (-confirm=hfuse,lock); without it -b refuses them\n"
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
        "  -log <Datei>               jeden Brennvorgang als JSON-Zeile anh\xE4ngen\n"
        "  -snlast <Zahl>             letzte Nummer des Loses: danach h\xE4lt die Station an\n"
        "  -lot <Name>                Name des Loses, in jedem Eintrag des Protokolls\n"
        "  -operator <Name>           wer die Station bedient, in jedem Eintrag des Protokolls"
        "~~"
        "  -c=<port> -c=<port> ...    with -b: the same burn on every port at once\n"
        "  -sn <file>                 counter file: the next serial number as text\n"
        "  -sna <memory>:<address>    place of the serial number: eeprom, flash, userrow (-sna=eeprom:0x10)\n"
        "  -snf <format>              u16le, u32le (default), u32be or text with %0Nd (-snf=ZT-%06d)\n"
        "  -log <file>                append every burn as a JSON line\n"
        "  -snlast <number>           the lot's last number: after it the station stops\n"
        "  -lot <name>                the lot's name, in every record of the log\n"
        "  -operator <name>           who runs the station, in every record of the log");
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
         "~~unattendedAnswer~~(Niemand da, der antworten k\xF6nnte: Die Antwort ist %1$s.)~~"
         "(No one there to answer: the answer is %1$s.)"},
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
    worker.init(cmdLine.values.getCount() == 0 || settingsMode);
    worker.setHost(this);
    readCommandLine();
    runstart::requireUsableOutFile(worker);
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
