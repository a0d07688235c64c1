#pragma once
// ZentrimConfig: the user's settings for a run (files, fuse and lock values, board, port,
// controller) as a map of text keys to text values, the flags that the command line
// switches on, and the result-file name. It answers the setting events of target 90000
// (kinds 10000 to 10008) and keeps its map in the section "Data" of the user settings file.
//
// Booleans are "TRUE" and "FALSE", compared exactly. Any key may be overridden by
// "priority" + the key with its first letter upper-cased ("priorityPort" for "port").

#include "SEventHandler.h"
#include "SMapStringToString.h"
#include "SString.h"

#include <functional>

class SFileIni;

class SEvent;

class ZentrimConfig : public SEventHandler {
public:
    static constexpr int EVENT_TARGET = 90000;
    static constexpr int EVENT_GET = 10000;
    static constexpr int EVENT_SET = 10001;
    static constexpr int EVENT_CLEAR_PRIORITIES = 10002;
    static constexpr int EVENT_CONFIG_MODE = 10003;
    static constexpr int EVENT_BATCH_MODE = 10004;
    static constexpr int EVENT_CLOSE_ON_OK = 10005;
    static constexpr int EVENT_OUTFILE = 10006;
    static constexpr int EVENT_FUSES_MODE = 10007;
    static constexpr int EVENT_INTERFACE = 10008;

    ZentrimConfig();
    ZentrimConfig(const ZentrimConfig&) = delete;
    ZentrimConfig& operator=(const ZentrimConfig&) = delete;

    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "ZentrimConfig"; }
    ~ZentrimConfig() override;

    int onEvent(SEvent* event) override;

    // The value, "" when the key is absent (never adds the key).
    SString getValue(const SString& key) const;
    // The override "priority" + Key when it is not empty, else the key's own value.
    SString getPriorityValue(const SString& key) const;
    static SString getPriorityKey(const SString& key);
    // Setting "mcu" to another controller puts the fuse and lock choices away under the one
    // before and brings out the new one's (see below): a controller is set before its choices.
    void setValue(const SString& key, const SString& value);

    // Fuse and lock choices belong to the controller they were made for. The keys themselves
    // (chkFuse, chkFuseLow, fuseLow, ..., chkLock, lock, fusesByName) hold those of the
    // controller "mcu" names; every other controller's stand under its name and the key
    // ("ATtiny1614.lock"), only where something is chosen. A file saved before choices were
    // kept apart still reads: its keys are the choices of the controller it names.
    static bool isChoiceKey(const SString& key);
    // The choice of that controller: the key's own value for the controller "mcu" names,
    // else what is kept for it, else nothing chosen ("FALSE" for a tick, "" for a value).
    SString getChoice(const SString& key, const SString& mcu) const;
    // A choice the command line gives for this run, before it is set: when another controller
    // is chosen while the key still holds it, the controller's own choice is put away, not
    // the command line's.
    void noteGiven(const SString& key, const SString& value);
    // A window started with a command line shows the command line's values, not the saved
    // ones. From here on a controller chosen in the window brings its saved choices along
    // (those the window gave it before stay), and a save keeps every controller's choices
    // its own in the file: what the window changed goes to the controller it was chosen for,
    // and when the controller the file names changes, the file's plain choices are put away
    // under that controller first. Values the command line gave are never saved as choices.
    void keepChoicesOfFile();
    // The choice of the controller a run burns ("priority" + Mcu, else "mcu").
    SString getRunChoice(const SString& key) const { return getChoice(key, getPriorityValue("mcu")); }
    // True only for the value "TRUE".
    bool isTrue(const SString& key) const;

    // The sixteen defaults, in their order, overwriting what is there.
    void setDefaults();
    // Lays the saved section "Data" of the user settings file over the map (keys the file
    // lacks keep their values) and notes the folder of a supplied avrdude. Returns 1.
    int load();
    // A window started with a command line (a station's launcher) loads nothing else of the
    // file, but the station's production mode, its operator and its lot's counts are no run's
    // values: these keys alone are laid over the map (the command line's come after).
    void loadStation();
    // Unless in batch mode, writes the keys whose values changed (all keys until
    // saveOnlyChangesFromNow was called) into the section "Data" of the user settings file
    // as it is on disk now, key by key: keys another window saved meanwhile stay. Then drops
    // the keys with empty values. Returns 1 when written (or nothing to write), 0 when the
    // file could not be written; saveError() then names the file and the reason.
    int save();
    // From here on save() writes back only the keys whose values differ from their values
    // now, and nothing when none differs: a run that started from the saved settings with
    // the command line's values laid over them leaves the rest of what was saved as it was.
    // Each successful save starts anew from the values it wrote.
    void saveOnlyChangesFromNow();
    // "" after a successful save; else the text that says which file could not be written
    // and why.
    const SString& saveError() const { return lastSaveError; }
    // key + separator + value + lineEnd for every entry, in map order.
    SString toString(const SString& separator, const SString& lineEnd) const;

    // Checks the settings of a burn; one CR LF-ended message per problem, "" when fine.
    SString checkBurnSettings();

    const SMapStringToString& getMap() const { return settings; }

    // Changes the result file (outFile) through edit and saves it; true when it was
    // written (also when no result file was asked for). A file that cannot be written (its
    // folder missing, a folder in its place, a read-only file or folder) gives false with
    // error naming the file and saying why.
    // A result file that is the flash or EEPROM file (named as a setting) is never written.
    bool editOutFile(const std::function<void(SFileIni& file)>& edit, SString& error);
    // The flash or EEPROM file that outFile names as well (also through a link or another
    // spelling of its path), "" when it names none.
    SString programFileOfOutFile() const;
    // The refusal of a result file that is a program file, naming it.
    static SString outFileIsProgramFileText(const SString& file);
    // The refusal of a result file behind a link that is not followed (another user's in a
    // folder everyone may write to), naming the file; "" when outFile may be written.
    SString refusedOutFileText() const;

    SString sectionName;
    bool configMode = false;
    bool batchMode = false;
    bool closeOnOk = false;
    SString outFile;
    bool fusesMode = false;

private:
    // The changed keys into the file's section; false when the file could not be written.
    bool saveChanges();
    // "The settings could not be saved: " + path + " (" + reason + ")".
    static SString saveErrorText(const SString& path, const SString& reason);
    // "The result file could not be written: " + outFile + " (" + reason + ")".
    SString outFileErrorText(const SString& reason) const;
    // The key the choice of that controller is kept under when it is not "mcu"'s, as the map
    // holds it (the controller's name compared without case); "" when none is kept.
    SString keptChoiceKey(const SString& mcu, const SString& key) const;
    // The choices of the controller from are kept under its name, those of to brought out.
    void switchChoices(const SString& from, const SString& to);
    // The saved choices of the controller, keyed as the map holds them (see keepChoicesOfFile).
    void readFileChoices(SMapStringToString& choices, const SString& mcu) const;
    // The controller the file names as its own now (its plain choice keys are that one's).
    static SString fileController(const SMapStringToString& saved);
    // Before the window's changes, when the saved controller changes from the file's: the
    // file's plain choices are put away under the file's controller, the new one's brought
    // out (keepChoicesOfFile).
    void switchFileChoices(SFileIni& ini, const SMapStringToString& saved, const SString& from, const SString& to);
    // Where a changed key goes in the file (keepChoicesOfFile): a plain choice of the window's
    // controller, or a controller's kept choice, goes under that controller, plain when it
    // is the file's own.
    SString fileKeyOf(const SString& key, const SString& savedMcu, const SMapStringToString& saved) const;

    SMapStringToString settings;
    bool onlyChanges = false;
    SMapStringToString unchanged;   // the values saveOnlyChangesFromNow or the last save found
    SMapStringToString given;       // choice key -> the value the command line gave
    SMapStringToString ownBefore;   // choice key -> the controller's own value it replaced
    bool choicesOfFile = false;     // see keepChoicesOfFile
    SMapStringToString brought;     // controllers (lower case) whose saved choices the window has
    SString lastSaveError;
};
