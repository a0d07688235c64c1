// Zentrim: programs AVR microcontrollers.
//
// The process-wide objects are made here in their order and destroyed in reverse; the
// main window comes last. WinMain runs the application's start and its message loop and
// gives the exit code.
#include "AvrBoardXml.h"
#include "AvrMcuXml.h"
#include "Cp1252.h"
#include "DisplayHost.h"
#include "Fenster.h"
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
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    // The user's locale for characters (the terminal's character set) and the toolkit's
    // own texts; an unknown one leaves the C locale, without a word. Numbers are written
    // with a point in every language: in the protocol, the result file, pages and scripts.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // The run's temporary folder goes also when we are ended by SIGTERM, SIGINT or SIGHUP;
    // those that processes ended otherwise (SIGKILL, a crash) left behind go now.
    platform::installTerminationCleanup();
    platform::removeStaleTempFolders(platform::tempBase().path, "_tmpQoxRes");
    // A run as root in another user's home keeps the toolkit's caches out of it; before
    // anything reads the folders.
    HomeOwner::settle();

    SError error;
    SLanguage language;
    SApplicationBasic basic;
    SDebug debug;
    SResources resources;
    // A developer build without a pack finds the source tree's resources.
    resources.setSourceResourceFolder(ZENTRIM_SOURCE_DIR "/resources");
    SColorMap colors;
    SApplication application;
    STimer timer;
    AvrMcuXml mcus;
    AvrBoardXml boards;
    XmlMcus xmlMcus;
    basic.readCommandLine(argc, argv);
    if (Fenster::isVersionCall(basic.getArguments()) && !Fenster::isHelpCall(basic.getArguments())) {
        // Only the version is printed: nothing is read, no file made, no window opened.
        std::fputs("zentrim " ZENTRIM_VERSION "\n", stdout);
        return 0;
    }
    if (Fenster::isHelpCall(basic.getArguments())) {
        // Only the option list is printed: no settings file is made, no window opened.
        basic.setSettingsReadOnly(true);
        resources.setProgramFolder(basic.getProgramFolder());
        const std::string self = platform::ownExecutablePath();
        if (!self.empty()) {
            const std::string held = cp1252::fromOs(self);
            SString exe;
            exe.append(held.data(), int(held.size()));
            resources.setProgramPath(exe);
        }
        resources.init();
        language.language = Fenster::localeLanguage();
        resources.loadLanguage(Fenster::languageSetting());
        const SString text = Fenster::helpText();
        platform::writeTerminal(stdout, cp1252::toUtf8(std::string_view(text.getBuffer(), size_t(text.getLength()))));
        resources.cleanup();
        return 0;
    }
    {
        // A batch burn uses the user's settings but never changes them.
        CmdLine probe;
        if (probe.parseCmdLine(basic.getArguments()) && probe.isUnattended())
            basic.setSettingsReadOnly(true);
    }
    // What is said before the language table is loaded follows the language setting; what
    // is said while the settings are read (a settings file that cannot be read) the locale.
    language.language = Fenster::localeLanguage();
    language.language = Fenster::languageSetting();

    // Without a display no one sees the windows: they are not painted.
    platform::setHeadlessPainting(false);
    Fenster fenster;
    return WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
}
