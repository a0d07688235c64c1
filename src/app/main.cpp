// Zentrim: programs AVR microcontrollers.
//
// The process-wide objects are made here in their order and destroyed in reverse; the
// main window comes last. WinMain runs the application's start and its message loop and
// gives the exit code.
#include "AvrBoardXml.h"
#include "AvrMcuXml.h"
#include "BatchRun.h"
#include "CmdLine.h"
#include "Cp1252.h"
#include "DisplayHost.h"
#include "DisplayModule.h"
#include "Fenster.h"
#include "StartTexts.h"
#include "GangRun.h"
#include "LotReport.h"
#include "ModuleProblemLine.h"
#include "HomeOwner.h"
#include "Process.h"
#include "SApplication.h"
#include "SApplicationBasic.h"
#include "SColorMap.h"
#include "SDebug.h"
#include "SError.h"
#include "SLanguage.h"
#include "SResources.h"
#include "STimer.h"
#include "TempFolderCleanup.h"
#include "Terminal.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

// The resource pack in the program's own read-only section (ResourcePack.S).
extern "C" const unsigned char zentrim_pack_begin[];
extern "C" const unsigned char zentrim_pack_end[];

namespace {

// A text of the program on the terminal, in the locale's character set.
void writeText(std::FILE* stream, const SString& text)
{
    platform::writeTerminal(stream, cp1252::toUtf8(std::string_view(text.getBuffer(), size_t(text.getLength()))));
}

} // namespace

int main(int argc, char** argv)
{
    // Only the version is printed: before anything is set up, nothing is read, no file made,
    // no window opened.
    if (StartTexts::isVersionCall(argc, argv)) {
        std::fputs("zentrim " ZENTRIM_VERSION "\n", stdout);
        return 0;
    }
    // The user's locale for characters (the terminal's character set) and the toolkit's
    // own texts; an unknown one leaves the C locale, without a word. Numbers are written
    // with a point in every language: in the protocol, the result file, pages and scripts.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // The run's temporary folder goes also when we are ended by SIGTERM, SIGINT or SIGHUP;
    // those that processes ended otherwise (SIGKILL, a crash) left behind go now.
    platform::installTerminationCleanup();
    // A reader that goes away (`zentrim ... | head -1`) must not end a burn: output that cannot
    // be written is lost, the burn goes on, and its exit code and result file are the burn's.
    // The programs we start get the default back (Process).
    std::signal(SIGPIPE, SIG_IGN);
    platform::removeStaleTempFolders(platform::tempBase().path, "_tmpQoxRes");
    // A run as root in another user's home keeps the toolkit's caches out of it; before
    // anything reads the folders.
    HomeOwner::settle();

    SError error;
    SLanguage language;
    SApplicationBasic basic;
    SDebug debug;
    SResources resources;
    resources.setPack(zentrim_pack_begin, size_t(zentrim_pack_end - zentrim_pack_begin), true);
    SColorMap colors;
    SApplication application;
    STimer timer;
    AvrMcuXml mcus;
    AvrBoardXml boards;
    XmlMcus xmlMcus;
    basic.readCommandLine(argc, argv);
    {
        const std::string self = platform::ownExecutablePath();
        const std::string held = cp1252::fromOs(self.empty() ? std::string(argc > 0 ? argv[0] : "zentrim") : self);
        SString exe;
        exe.append(held.data(), int(held.size()));
        resources.setProgramPath(exe);
    }
    // The language: that of the settings, else the locale's. While the settings are read for
    // it, what is said (a settings file that cannot be read) follows the locale.
    auto chooseLanguage = [&] {
        language.language = StartTexts::localeLanguage();
        language.language = StartTexts::languageSetting();
    };
    // The program's pages, lists and texts come from its pack: without it nothing can run.
    // Said in one line, in the chosen language (the line carries both of its texts, the
    // language files being in the pack).
    auto packReadable = [&] {
        if (resources.extractPack())
            return true;
        writeText(stderr, SString("zentrim: ") + resources.packProblemLine() + "\n");
        return false;
    };
    // The texts of the chosen language, for what is said before a window could.
    auto loadTexts = [&] {
        resources.setProgramFolder(basic.getProgramFolder());
        resources.init();
        resources.loadLanguage(StartTexts::languageSetting());
        SApplicationBasic::instance().sayHeldSettingsLines();
    };
    // Printing the options and starting the gang of ports change no settings and need only
    // the texts.
    // The command line is read once here (its board keys before the board list is there:
    // any); a batch run settles its -p against the board list's keys later, without
    // reading the line again.
    CmdLine commandLine;
    const bool parsed = commandLine.parseCmdLine(basic.getArguments());
    const bool help = StartTexts::isHelpCall(basic.getArguments());
    const bool report = !help && LotReport::isCall(basic.getArguments());
    if (help || report || (parsed && GangRun::isGang(commandLine))) {
        basic.setSettingsReadOnly(true);
        chooseLanguage();
        if (!packReadable())
            return 1;
        loadTexts();
        const int code = help     ? (writeText(stdout, StartTexts::helpText()), 0)
                         : report ? LotReport::run(basic.getArguments())
                                  : GangRun::run(basic.getArguments());
        resources.cleanup();
        return code;
    }
    // A batch burn uses the user's settings but never changes them.
    const bool unattended = parsed && commandLine.isUnattended();
    if (unattended)
        basic.setSettingsReadOnly(true);
    chooseLanguage();
    if (!packReadable())
        return 1;

    // A window is wanted: the display's libraries are opened now. One that cannot be loaded
    // is named in one line and the start ends; when only the browser's is missing, a box
    // says it as well. (An unattended run goes on without a display instead.)
    if (!unattended && platform::displayNamed()) {
        std::string why;
        const bool gtkWorks = platform::loadDisplayModule(why);
        if (!gtkWorks || !platform::loadWebKitModule(why)) {
            std::fprintf(stderr, "zentrim: %s\n",
                         moduleProblemLine(platform::lastModuleProblem(), ZENTRIM_DISPLAY_PACKAGE).c_str());
            if (gtkWorks) {
                basic.setSettingsReadOnly(true);
                loadTexts();
                SString text;
                text.format("~~noBrowserLibrary~~Zentrim kann seine Seiten nicht zeigen: Die Browser-Bibliothek "
                            "WebKitGTK l\xE4sst sich nicht laden (%s).",
                            cp1252::fromOs(moduleProblemLine(platform::lastModuleProblem(), ZENTRIM_DISPLAY_PACKAGE)).c_str());
                platform::displayModule().showStartError(text.toUtf8(), "Quelt Zentrim");
                resources.cleanup();
            }
            return 1;
        }
    }
    // Without a display no one sees the windows: they are not painted.
    platform::setHeadlessPainting(false);
    // An unattended burn without a display is no window: no page, no window objects.
    if (unattended && (!platform::displayNamed() || platform::startDisplay(true) != platform::DisplayMode::Gtk)) {
        loadTexts();
        BatchRun batch(commandLine);
        batch.run();
    }
    Fenster fenster;
    return WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
}
