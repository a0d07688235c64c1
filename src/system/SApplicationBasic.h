#pragma once
// SApplicationBasic: what every part of the program asks about the running program: its
// arguments, its own path and folder, the user's and the machine's settings files, the
// temporary files it made, and a wait that keeps the run loop going.
//
// Settings files (name = the program's base name):
//   user     $XDG_CONFIG_HOME/Qox/<name>.cfg (default ~/.config/Qox/); while it is missing,
//            an older $XDG_CONFIG_HOME/<name>.cfg gives its first text
//   machine  /etc/xdg/Qox/<name>.cfg, opened read-only when it cannot be written

#include <vector>

#include "SFileIni.h"
#include "SString.h"
#include "SStringList.h"

class SApplicationBasic {
public:
    // Reads the process's arguments (argv, UTF-8 converted to cp1252) and its folder.
    SApplicationBasic();
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SApplicationBasic"; }
    // Deletes the registered temporary files; the settings files save themselves when changed.
    virtual ~SApplicationBasic();
    SApplicationBasic(const SApplicationBasic&) = delete;
    SApplicationBasic& operator=(const SApplicationBasic&) = delete;

    // The object main() constructed, or (no such object, as in tests) a default one.
    // The newest constructed object wins; its destruction brings back the one before.
    static SApplicationBasic& instance();

    // Fills arguments, program path and program folder from argv (main's), or, with argc 0,
    // from the arguments the process was started with.
    void readCommandLine(int argc = 0, char** argv = nullptr);
    void setProgramPath(const SString& p) { programPath = p; }
    void setProgramFolder(const SString& folder) { programFolder = folder; }
    const SString& getProgramPath() const { return programPath; }
    const SString& getProgramFolder() const { return programFolder; }
    const SStringList& getArguments() const { return arguments; }

    // Open the settings file on first use; true when it is open. A missing file (and its
    // folder) is made when settings are first saved. A missing program name is reported in
    // a box; a file that is no regular file, is larger than kMaxConfigFileSize or lies behind
    // another user's link in a shared folder is not read, said in one line on stderr.
    bool openUserConfigFile();
    bool openComputerConfigFile();
    SFileIni& getUserConfig() { return userConfig; }
    SFileIni& getComputerConfig() { return computerConfig; }

    // Where the settings files live (the paths openUserConfigFile and openComputerConfigFile
    // use); "" when the program name is unknown.
    SString getUserConfigPath() const;
    SString getComputerConfigPath() const;

    // Keeps the run loop going for the given time, sleeping between messages. Returns 1 when
    // the time is up, 0 as soon as *goOn (when given) reads 0.
    int wait(int milliseconds, int* goOn = nullptr);

    // A new file run temp folder + "qoxtmp<n>." + ext, created empty (so no other instance can
    // take the name) and registered for deletion at exit.
    SString getTempFileName(const SString& ext);
    void registerTempFile(const SString& path);
    void deleteTempFiles();

    // A run that must leave the user's settings as they are (a batch burn): the user file is
    // read when it is there, but neither made nor written.
    void setSettingsReadOnly(bool readOnly) { settingsReadOnly = readOnly; }
    // Says what was held back until the texts of the run's language were loaded: a settings
    // file that cannot be read, found while the settings were read for the language. Called
    // once the texts are there; a file refused later is said at once.
    void sayHeldSettingsLines();
    // No settings file is larger: a larger one is not read.
    static constexpr long long kMaxConfigFileSize = 1024 * 1024;

    // Machine settings live under this folder (default /etc/xdg); tests move it away.
    static void setComputerConfigRoot(const SString& folder);

    SFileIni computerConfig;
    SFileIni userConfig;
    SString programPath;
    SStringList arguments;
    SString programFolder;
    SStringList tempFiles;

private:
    bool openConfigFile(SFileIni& ini, const SString& path, const SString& olderPath,
                        const char* operation, bool readOnlyWhenLocked);

    // A settings file refused before the texts were there: its line is made when they are,
    // with the reason asked again, so that both are in the run's language.
    struct HeldRefusal {
        SString path;
        SString link;     // another user's link on the way, when that is the reason
        SString reason;   // as first found, for a file that reads again by then
    };
    void sayRefusal(const HeldRefusal& refusal) const;

    SApplicationBasic* previous = nullptr;
    bool settingsReadOnly = false;
    bool textsLoaded = false;
    std::vector<HeldRefusal> heldRefusals;
    SStringList refusedConfigs;   // settings files said to be unreadable, not tried again
};
