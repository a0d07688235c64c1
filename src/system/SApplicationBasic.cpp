/*
 * Keeps what is known about the running program and acts on it: arguments, program folder,
 * settings files and temporary files. The constructor reads the command line and registers the
 * object as the current one, which instance() hands out. Both settings files are opened through
 * openConfigFile(), and a refusal waits in heldRefusals until sayHeldSettingsLines() runs. The
 * destructor prints what still waits, deletes the registered temporary files and gives the current
 * place back to the previous object.
 */
#include "SApplicationBasic.h"

#include "Cp1252.h"
#include "Process.h"
#include "RunLoop.h"
#include "SError.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SSystem.h"
#include "STime.h"
#include "Terminal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::atomic<SApplicationBasic*> g_current{nullptr};

std::mutex g_rootMutex;
SString g_computerRoot;   // "" means /etc/xdg

// An argument or path from the system: the user's bytes, kept reversibly in cp1252.
SString fromSystem(const std::string& bytes)
{
    return rawCopy(cp1252::fromOs(bytes));
}

// The user's configuration folder ($XDG_CONFIG_HOME, default ~/.config).
SString configHome()
{
    return SSystem::getSpecialFolderPath(CSIDL_APPDATA, false);
}

SString computerRoot()
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return g_computerRoot.isEmpty() ? SString("/etc/xdg") : rawCopy(std::string(g_computerRoot.getBuffer()));
}

// Adds a slash where the folder does not end in one. An empty folder gets one too, so join("",
// "a") would be "/a" at the file system's root; getUserConfigPath() therefore checks for an empty
// home first.
SString join(const SString& folder, const SString& name)
{
    SString out(folder);
    if (out.isEmpty() || out.getAt(out.getLength() - 1) != '/')
        out += '/';
    out.append(name);
    return out;
}

}  // namespace

SApplicationBasic::SApplicationBasic()
{
    readCommandLine();
    previous = g_current.exchange(this);
}

SApplicationBasic::~SApplicationBasic()
{
    // A run that ended before its texts were loaded (no resource pack) still says them.
    sayHeldSettingsLines();
    deleteTempFiles();
    SApplicationBasic* self = this;
    // Replaces the pointer only while it still names this object; if a newer object has taken
    // over, that one stays current.
    g_current.compare_exchange_strong(self, previous);
}

SApplicationBasic& SApplicationBasic::instance()
{
    SApplicationBasic* current = g_current.load();
    if (current)
        return *current;
    // Its constructor registers it in g_current, so later calls return above, and an object
    // constructed afterwards keeps it as its previous one.
    static SApplicationBasic fallback;
    return fallback;
}

void SApplicationBasic::readCommandLine(int argc, char** argv)
{
    std::vector<std::string> args;
    if (argc > 0 && argv) {
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i] ? argv[i] : "");
    } else {
        args = platform::ownArguments();
    }
    arguments.removeAll();
    for (const std::string& a : args)
        arguments.add(fromSystem(a));

    // The settings file names come from this text, the first argument as it was passed, so
    // starting the program under another name selects other settings files.
    programPath = arguments.getCount() > 0 ? rawCopy(std::string(arguments.getAt(0).getBuffer())) : SString();
    std::string exe = platform::ownExecutablePath();
    // The first argument may be a bare name found through PATH, which tells no folder, so the
    // system's path to the executable is tried first and the current directory last.
    programFolder = exe.empty() ? SString() : SFileSystem::getDirectory(fromSystem(exe));
    if (programFolder.isEmpty())
        programFolder = SFileSystem::getDirectory(programPath);
    if (programFolder.isEmpty())
        programFolder = SFileSystem::getCurrentDirectory();
}

// An empty folder brings back /etc/xdg. A machine file that is already open stays open, so the
// root has to be set before the first openComputerConfigFile().
void SApplicationBasic::setComputerConfigRoot(const SString& folder)
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_computerRoot = SString();
    g_computerRoot.append(folder);
}

// With the program path /usr/bin/abc and the folder ~/.config the result is ~/.config/Qox/abc.cfg,
// from which openUserConfigFile() derives the older place ~/.config/abc.cfg.
SString SApplicationBasic::getUserConfigPath() const
{
    SString name = SFileSystem::getBaseName(programPath);
    SString home = configHome();
    if (name.isEmpty() || home.isEmpty())
        return SString();
    name += ".cfg";
    return join(join(home, "Qox"), name);
}

SString SApplicationBasic::getComputerConfigPath() const
{
    SString name = SFileSystem::getBaseName(programPath);
    if (name.isEmpty())
        return SString();
    name += ".cfg";
    return join(join(computerRoot(), "Qox"), name);
}

bool SApplicationBasic::openUserConfigFile()
{
    if (userConfig.isOpen())
        return true;
    SString path = getUserConfigPath();
    SString older;
    if (!path.isEmpty())
        older = join(configHome(), SFileSystem::getFileName(path));
    return openConfigFile(userConfig, path, older, "openUserConfigFile", false);
}

bool SApplicationBasic::openComputerConfigFile()
{
    if (computerConfig.isOpen())
        return true;
    SString path = getComputerConfigPath();
    SString older;
    if (!path.isEmpty())
        older = join(computerRoot(), SFileSystem::getFileName(path));
    return openConfigFile(computerConfig, path, older, "openComputerConfigFile", true);
}

bool SApplicationBasic::openConfigFile(SFileIni& ini, const SString& path, const SString& olderPath,
                                       const char* operation, bool readOnlyWhenLocked)
{
    if (SFileSystem::getBaseName(programPath).isEmpty()) {
        SString text;
        text.format("Fehler in SApplication::%s(..): Der Dateiname der Anwendung konnte nicht ermittelt werden.\r\n",
                    operation);
        text += "Eventuell haben Sie diese Funktion vor der Verarbeitung der "
                "\xDC" "bergabeparameter (z.B. in einem Konstruktor) aufgerufen.";
        SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
        return false;
    }
    if (path.isEmpty() || refusedConfigs.find(path) >= 0)
        return false;
    // The address tells the two files apart, as only the user file is held back.
    // setSettingsReadOnly() has to come before the first open, because an open file returns early
    // and does not pass here.
    const bool keepFiles = settingsReadOnly && &ini == &userConfig;
    ini.setMaxFileSize(kMaxConfigFileSize);
    auto openIt = [&] {
        if (keepFiles)
            return SFileFind::exists(path) && ini.open(path, false, true);
        if (readOnlyWhenLocked && SFileFind::exists(path) && access(path.toOs().c_str(), W_OK) != 0)
            return ini.open(path, false, true);   // a machine file this user may not write is still read
        // A missing file (and its folder) is made, with the older file's settings, when
        // settings are first saved: a start that ends at once leaves nothing behind.
        return ini.openOrStart(path, olderPath);
    };
    // Another user's link in a shared folder is not followed, neither read nor written.
    const SString link = SFile::refusedLink(path);
    const bool opened = link.isEmpty() && openIt();
    // A file that is merely missing is not recorded, so the next call tries again; a read-only run
    // without a user file ends this way.
    if (!opened && (!link.isEmpty() || SFileFind::exists(path))) {
        // Said once, when the run's texts are there (sayRefusal); never tried again.
        refusedConfigs.add(path);
        HeldRefusal refusal{path, link, link.isEmpty() ? ini.getErrorText() : SFile::refusedLinkReason(link)};
        if (textsLoaded)
            sayRefusal(refusal);
        else
            heldRefusals.push_back(refusal);
    }
    return opened;
}

void SApplicationBasic::sayHeldSettingsLines()
{
    textsLoaded = true;
    std::vector<HeldRefusal> held;
    // Emptying the member first means each refusal is said once, even though the destructor calls
    // this again.
    held.swap(heldRefusals);
    for (HeldRefusal& refusal : held) {
        // The reason again, now in the run's language: the file's kind and size, or the link.
        if (!refusal.link.isEmpty()) {
            refusal.reason = SFile::refusedLinkReason(refusal.link);
        } else {
            // A separate object does the second read, so userConfig and computerConfig are not
            // touched. If the file opens this time, the reason first found is kept.
            SFileIni probe;
            probe.setMaxFileSize(kMaxConfigFileSize);
            if (!probe.open(refusal.path, false, true) && !probe.getErrorText().isEmpty())
                refusal.reason = probe.getErrorText();
        }
        sayRefusal(refusal);
    }
}

// Not a regular file, too large or unreadable: said once, in one line; the defaults hold, and
// the file is never written.
void SApplicationBasic::sayRefusal(const HeldRefusal& refusal) const
{
    SString line;
    line.format("~~settingsNotRead~~Die Einstellungsdatei wird nicht gelesen, es gelten die Voreinstellungen: "
                "%1$s (%2$s)~~The settings file is not read, the defaults are used: %1$s (%2$s)",
                refusal.path.c_str(), refusal.reason.c_str());
    line += "\n";
    platform::writeTerminal(stderr, cp1252::toUtf8(std::string_view(line.getBuffer(), size_t(line.getLength()))));
}

int SApplicationBasic::wait(int milliseconds, int* goOn)
{
    if (!goOn) {
        platform::RunLoop::pumpFor(milliseconds > 0 ? unsigned(milliseconds) : 0u);
        return 1;
    }
    // *goOn is read again while the loop runs, so a handler run by the loop can end the wait by
    // setting it to 0.
    bool stopped = platform::RunLoop::pumpWhile([goOn] { return *goOn != 0; }, 5,
                                                milliseconds > 0 ? milliseconds : 0);
    return stopped ? 0 : 1;
}

// The counter starts at 0 on each call: with qoxtmp0.wav and qoxtmp1.wav present, "wav" gives
// qoxtmp2.wav. The folder text must end in a slash, since the format adds none. An empty result
// means that no file was made.
SString SApplicationBasic::getTempFileName(const SString& ext)
{
    SString folder = SFileSystem::getRunTempFolder();
    for (int n = 0; n < 1000000 && !folder.isEmpty(); ++n) {
        SString name;
        name.format("%sqoxtmp%d.%s", folder.getBuffer(), n, ext.getBuffer());
        // Created exclusively: a name another instance took in between is skipped.
        int fd = ::open(name.toOs().c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            registerTempFile(name);
            return name;
        }
        // Only a taken name is worth another number; a full disk would fail for the next one too.
        if (errno != EEXIST)
            break;
    }
    return SString();
}

void SApplicationBasic::registerTempFile(const SString& path)
{
    tempFiles.add(path);
}

void SApplicationBasic::deleteTempFiles()
{
    for (int i = 0; i < tempFiles.getCount(); ++i)
        SFileSystem::deleteFile(tempFiles.getAt(i), true);
    tempFiles.removeAll();
}
