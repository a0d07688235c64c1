#include "ZentrimConfig.h"

#include "Cp1252.h"
#include "FuseByteTable.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SError.h"
#include "SEvent.h"
#include "SFile.h"
#include "SFileIni.h"
#include "SFileSystem.h"
#include "SResources.h"

#include <cerrno>
#include <vector>
#include <sys/stat.h>

namespace {

// Values of the run alone (the sizes of the chosen files, measured when the page shows
// them): never read from nor written into the settings file.
const char* const kRunValues[] = {"FlashBinSize", "EEpromBinSize"};

bool isRunValue(const SString& key)
{
    for (const char* name : kRunValues)
        if (key == name)
            return true;
    return false;
}

// The fuse and lock choices of a controller, each with its value when nothing is chosen: the
// tick of them all, each classic byte's check box and field (the one fuse table), the bytes
// by name.
struct Choice {
    const char* key;
    const char* none;
};

const std::vector<Choice>& choiceList()
{
    static const std::vector<Choice> list = [] {
        std::vector<Choice> out{{"chkFuse", "FALSE"}};
        for (const FuseByteEntry& byte : kFuseBytes) {
            out.push_back({byte.check, "FALSE"});
            out.push_back({byte.setting, ""});
        }
        out.push_back({"fusesByName", ""});
        return out;
    }();
    return list;
}

const char* noChoice(const SString& key)
{
    for (const Choice& choice : choiceList())
        if (key == choice.key)
            return choice.none;
    return "";
}

// The controller the settings name when the file names none.
const char* const kDefaultMcu = "ATmega8";

// The key of the map that is name, compared without case, as the map spells it; "" when
// there is none.
SString keyNoCase(const SMapStringToString& map, const SString& name)
{
    // The keys are looked at where they are, not copied out with their values: the map is
    // not changed (getKeyAt is not const only for its spare key out of range).
    SMapStringToString& keys = const_cast<SMapStringToString&>(map);
    for (int i = 0; i < map.getCount(); ++i)
        if (const SString& key = *keys.getKeyAt(i); key.compare(name, true) == 0)
            return key;
    return SString();
}

SString lowerCase(const SString& text)
{
    SString lower = rawCopy(text);
    lower.toLower();
    return lower;
}

} // namespace

ZentrimConfig::ZentrimConfig() : sectionName("Data") {}

ZentrimConfig::~ZentrimConfig() = default;

SString ZentrimConfig::getValue(const SString& key) const
{
    SString value;
    settings.lookup(key, value);
    return value;
}

SString ZentrimConfig::getPriorityKey(const SString& key)
{
    SString name = rawCopy(key);
    if (!name.isEmpty())
        name.setAt(0, char(name.getAt(0) - 32));
    SString priorityKey("priority");
    priorityKey += name;
    return priorityKey;
}

SString ZentrimConfig::getPriorityValue(const SString& key) const
{
    SString value = getValue(getPriorityKey(key));
    if (!value.isEmpty())
        return value;
    return getValue(key);
}

void ZentrimConfig::setValue(const SString& key, const SString& value)
{
    if (key == "mcu") {
        const SString before = getValue("mcu");
        if (!before.isEmpty() && !value.isEmpty() && before.compare(value, true) != 0)
            switchChoices(before, value);
    }
    settings.set(key, value);
}

bool ZentrimConfig::isChoiceKey(const SString& key)
{
    for (const Choice& choice : choiceList())
        if (key == choice.key)
            return true;
    return false;
}

SString ZentrimConfig::keptChoiceKey(const SString& mcu, const SString& key) const
{
    return keyNoCase(settings, mcu + "." + key);
}

SString ZentrimConfig::getChoice(const SString& key, const SString& mcu) const
{
    if (!isChoiceKey(key) || mcu.isEmpty() || mcu.compare(getValue("mcu"), true) == 0)
        return getValue(key);
    const SString kept = keptChoiceKey(mcu, key);
    const SString value = kept.isEmpty() ? SString() : getValue(kept);
    return value.isEmpty() ? SString(noChoice(key)) : value;
}

void ZentrimConfig::noteGiven(const SString& key, const SString& value)
{
    if (!isChoiceKey(key))
        return;
    if (!given.hasKey(key))
        ownBefore.set(key, getValue(key));
    given.set(key, value);
}

void ZentrimConfig::switchChoices(const SString& from, const SString& to)
{
    // A window started with a command line has the controller's saved choices only once it
    // was chosen there.
    SMapStringToString fromFile;
    if (choicesOfFile && !brought.hasKey(lowerCase(to))) {
        readFileChoices(fromFile, to);
        brought.set(lowerCase(to), "TRUE");
    }
    for (const Choice& choice : choiceList()) {
        const SString key(choice.key);
        // Kept only where something is chosen; an entry kept before that says otherwise goes
        // (an empty value leaves the file at the next save). A value the command line gave
        // for a run is no choice of the controller: what it had stays its own.
        SString value = getValue(key);
        SString commandLine;
        if (given.lookup(key, commandLine) && value == commandLine)
            ownBefore.lookup(key, value);
        const SString away = keptChoiceKey(from, key);
        if (!(value == choice.none))
            settings.set(away.isEmpty() ? from + "." + key : away, value);
        else if (!away.isEmpty())
            settings.set(away, "");
        // The new controller's own choices live in the keys themselves from now on.
        const SString kept = keptChoiceKey(to, key);
        SString chosen = kept.isEmpty() ? SString() : getValue(kept);
        if (chosen.isEmpty())
            fromFile.lookup(key, chosen);
        if (chosen.isEmpty())
            chosen = choice.none;
        settings.set(key, chosen);
        if (!kept.isEmpty())
            settings.set(kept, "");
    }
    given.removeAll();
    ownBefore.removeAll();
    SDebug::instance().print(SString("ZentrimConfig::switchChoices(..) ") + from + " -> " + to);
}

void ZentrimConfig::keepChoicesOfFile()
{
    choicesOfFile = true;
    brought.removeAll();
}

SString ZentrimConfig::fileController(const SMapStringToString& saved)
{
    SString mcu;
    saved.lookup("mcu", mcu);
    return mcu.isEmpty() ? SString(kDefaultMcu) : mcu;
}

void ZentrimConfig::readFileChoices(SMapStringToString& choices, const SString& mcu) const
{
    SApplicationBasic& app = SApplicationBasic::instance();
    SMapStringToString saved;
    if (!app.openUserConfigFile())
        return;
    app.getUserConfig().getSectionValues(sectionName, saved);
    const bool own = mcu.compare(fileController(saved), true) == 0;
    for (const Choice& choice : choiceList()) {
        const SString key(choice.key);
        const SString there = own ? key : keyNoCase(saved, mcu + "." + key);
        SString value;
        if (!there.isEmpty() && saved.lookup(there, value) && !value.isEmpty())
            choices.set(key, value);
    }
}

void ZentrimConfig::switchFileChoices(SFileIni& ini, const SMapStringToString& saved, const SString& from,
                                      const SString& to)
{
    for (const Choice& choice : choiceList()) {
        const SString key(choice.key);
        SString value;
        saved.lookup(key, value);
        const SString away = keyNoCase(saved, from + "." + key);
        if (!value.isEmpty() && !(value == choice.none))
            ini.setValue(sectionName, away.isEmpty() ? from + "." + key : away, value);
        else if (!away.isEmpty())
            ini.setValue(sectionName, away, "");
        const SString kept = keyNoCase(saved, to + "." + key);
        SString chosen;
        if (!kept.isEmpty()) {
            saved.lookup(kept, chosen);
            ini.setValue(sectionName, kept, "");
        }
        ini.setValue(sectionName, key, chosen);
    }
    SDebug::instance().print(SString("ZentrimConfig::switchFileChoices(..) ") + from + " -> " + to);
}

SString ZentrimConfig::fileKeyOf(const SString& key, const SString& savedMcu, const SMapStringToString& saved) const
{
    SString mcu;
    SString choice;
    const int dot = key.findChar('.');
    if (isChoiceKey(key)) {
        mcu = getValue("mcu");
        choice = rawCopy(key);
    } else if (dot > 0 && isChoiceKey(key.mid(dot + 1))) {
        mcu = key.left(dot);
        choice = key.mid(dot + 1);
    } else {
        return key;
    }
    if (mcu.compare(savedMcu, true) == 0)
        return choice;
    const SString there = keyNoCase(saved, mcu + "." + choice);
    return there.isEmpty() ? mcu + "." + choice : there;
}

bool ZentrimConfig::isTrue(const SString& key) const
{
    return getValue(key) == "TRUE";
}

void ZentrimConfig::setDefaults()
{
    static const char* const kDefaults[][2] = {
        {"chkFlash", "FALSE"},   {"dateiFlash", ""},    {"chkEEprom", "FALSE"},      {"dateiEEprom", ""},
        {"chkFuse", "FALSE"},    {"chkFuseDontAsk", "FALSE"}, {"chkFuseLow", "FALSE"}, {"fuseLow", ""},
        {"chkFuseHigh", "FALSE"}, {"fuseHigh", ""},     {"chkFuseExt", "FALSE"},     {"fuseExt", ""},
        {"chkLock", "FALSE"},    {"lock", ""},          {"board", "Tobrix"},         {"mcu", kDefaultMcu},
        {"fusesByName", ""},
    };
    // No controller is switched: the defaults are one controller's choices.
    for (const auto& entry : kDefaults)
        settings.set(entry[0], entry[1]);
}

int ZentrimConfig::load()
{
    SApplicationBasic& app = SApplicationBasic::instance();
    if (app.openUserConfigFile()) {
        // Saved values replace the defaults key by key; a key the file lacks keeps its value.
        SMapStringToString saved;
        int n = app.getUserConfig().getSectionValues(sectionName, saved);
        for (int i = 0; i < saved.getCount(); ++i)
            if (!isRunValue(*saved.getKeyAt(i)))
                settings.set(*saved.getKeyAt(i), *saved.getValueAt(i));
        SDebug::instance().printf("ZentrimConfig::load(..) %d Werte gelesen", n);
    } else {
        SDebug::instance().print("ZentrimConfig::load(..) FEHLER: die Einstellungsdatei konnte nicht ge\xF6" "ffnet werden");
    }

    // An avrdude supplied with the program is the one to run; without one the setting
    // stays as saved (empty: the avrdude found on PATH).
    SString dude = SResources::instance().getFile("avrdude");
    if (!dude.isEmpty())
        setValue("dudePath", SFileSystem::getDirectory(dude));
    return 1;
}

void ZentrimConfig::loadStation()
{
    static const char* const kStation[] = {"chkProduction", "operator", "prodLot", "prodDone", "prodFailed"};
    SApplicationBasic& app = SApplicationBasic::instance();
    SMapStringToString saved;
    if (!app.openUserConfigFile())
        return;
    app.getUserConfig().getSectionValues(sectionName, saved);
    for (const char* key : kStation) {
        SString value;
        if (saved.lookup(key, value))
            settings.set(key, value);
    }
}

void ZentrimConfig::saveOnlyChangesFromNow()
{
    onlyChanges = true;
    unchanged = settings;
}

bool ZentrimConfig::saveChanges()
{
    SApplicationBasic& app = SApplicationBasic::instance();
    const SString path = app.getUserConfigPath();
    if (!app.openUserConfigFile()) {
        lastSaveError = saveErrorText(path, "~~settingsNotOpened~~die Datei kann nicht gelesen werden~~the file "
                                            "cannot be read");
        return false;
    }
    SFileIni& ini = app.getUserConfig();
    bool changed = false;
    // A window started with a command line: the file's own choices stay its controller's
    // before anything of the window is written (keepChoicesOfFile).
    SMapStringToString saved;
    SString savedMcu;
    bool otherMcu = false;   // the plain choices are another controller's than at the last save
    if (choicesOfFile) {
        ini.getSectionValues(sectionName, saved);
        const SString fileMcu = fileController(saved);
        SString mcuBefore;
        unchanged.lookup("mcu", mcuBefore);
        const SString mcuNow = getValue("mcu");
        otherMcu = mcuNow.compare(mcuBefore, true) != 0;
        savedMcu = mcuNow == mcuBefore || mcuNow.isEmpty() ? fileMcu : mcuNow;
        if (savedMcu.compare(fileMcu, true) != 0) {
            switchFileChoices(ini, saved, fileMcu, savedMcu);
            changed = true;
        }
    }
    // Only what changed goes into the file, key by key, so that a save merges into the
    // file as it is on disk (another window's keys stay).
    auto note = [&](const SString& key) {
        if (isRunValue(key))
            return;
        SString now = getValue(key);
        SString before;
        unchanged.lookup(key, before);
        // The plain choices of a controller chosen since are all its own, whatever the one
        // before had.
        if (now == before && !(otherMcu && isChoiceKey(key)))
            return;
        changed = true;
        ini.setValue(sectionName, choicesOfFile ? fileKeyOf(key, savedMcu, saved) : key, now);
    };
    for (int i = 0; i < settings.getCount(); ++i)
        note(*settings.getKeyAt(i));
    for (int i = 0; i < unchanged.getCount(); ++i)
        if (!settings.hasKey(*unchanged.getKeyAt(i)))
            note(*unchanged.getKeyAt(i));
    // A run's value an older program saved goes.
    for (const char* name : kRunValues) {
        SFileIni::Location at;
        if (ini.findEntry(sectionName, name, at)) {
            ini.setValue(sectionName, name, "");
            changed = true;
        }
    }
    if (!changed && !ini.isChanged()) {
        SDebug::instance().print("ZentrimConfig::save(..) nichts ge\xE4ndert");
        return true;
    }
    if (!ini.save()) {
        SString reason = ini.getErrorText();
        reason.replace("\r\n", " ");
        lastSaveError = saveErrorText(ini.getPath(), reason);
        SDebug::instance().print(SString("ZentrimConfig::save(..) FEHLER: ") + lastSaveError);
        return false;
    }
    unchanged = settings;
    SDebug::instance().print("ZentrimConfig::save(..) gespeichert");
    return true;
}

SString ZentrimConfig::saveErrorText(const SString& path, const SString& reason)
{
    SString text;
    text.format("~~settingsNotSaved~~Die Einstellungen konnten nicht gespeichert werden: %1$s (%2$s)~~The settings "
                "could not be saved: %1$s (%2$s)",
                path.c_str(), reason.c_str());
    return text;
}

int ZentrimConfig::save()
{
    lastSaveError = SString();
    bool written = batchMode || saveChanges();
    for (int i = settings.getCount() - 1; i >= 0; --i)
        if (settings.getValueAt(i)->isEmpty())
            settings.removeAt(i);
    if (written && !batchMode) {
        // The next save compares with what is now in the file.
        unchanged = settings;
        onlyChanges = true;
    }
    return written ? 1 : 0;
}

SString ZentrimConfig::toString(const SString& separator, const SString& lineEnd) const
{
    SString text;
    for (int i = 0; i < settings.getCount(); ++i) {
        SString key;
        SString value;
        settings.getAt(i, key, value);
        text.append(key);
        text.append(separator);
        text.append(value);
        text.append(lineEnd);
    }
    return text;
}

int ZentrimConfig::onEvent(SEvent* event)
{
    if (!event || event->target != EVENT_TARGET)
        return 0;

    switch (event->kind) {
    case EVENT_GET:
        event->result = getPriorityValue(event->text);
        break;
    case EVENT_SET: {
        SString text = rawCopy(event->text);
        int at = text.find("=");
        if (at < 0)
            setValue(text, "");
        else
            setValue(text.left(at), text.mid(at + 1));
        break;
    }
    case EVENT_CLEAR_PRIORITIES:
        for (int i = 0; i < settings.getCount(); ++i)
            if (settings.getKeyAt(i)->startsWith("priority", false))
                *settings.getValueAt(i) = "";
        break;
    case EVENT_CONFIG_MODE:
        configMode = true;
        break;
    case EVENT_BATCH_MODE:
        batchMode = true;
        break;
    case EVENT_CLOSE_ON_OK:
        closeOnOk = true;
        break;
    case EVENT_OUTFILE:
        outFile = rawCopy(event->text);
        break;
    case EVENT_FUSES_MODE:
        fusesMode = true;
        break;
    case EVENT_INTERFACE: {
        static const char* const kInterfaces[][2] = {
            {"i", "ISP"}, {"p", "Parallel-HV"}, {"s", "Serial-HV"}, {"t", "TPI"}, {"T", "TPI-HV"},
        };
        for (const auto& entry : kInterfaces)
            if (event->text == entry[0])
                event->result = entry[1];
        break;
    }
    default:
        return 0;
    }
    event->kind = 1;
    return 1;
}

SString ZentrimConfig::programFileOfOutFile() const
{
    for (const char* key : {"dateiFlash", "dateiEEprom"}) {
        const SString file = getValue(key);
        if (SFileSystem::isSameFile(outFile, file))
            return file;
    }
    return SString();
}

SString ZentrimConfig::outFileIsProgramFileText(const SString& file)
{
    SString text;
    text.format("~~outFileIsProgramFile~~Die Ergebnisdatei (-o) ist eine Programmdatei, sie wird nicht \xFC"
                "berschrieben: %1$s~~The result file (-o) is a program file; it is not written over: %1$s",
                file.c_str());
    return text;
}

bool ZentrimConfig::editOutFile(const std::function<void(SFileIni& file)>& edit, SString& error)
{
    error = "";
    if (outFile.isEmpty())
        return true;
    const SString programFile = programFileOfOutFile();
    if (!programFile.isEmpty()) {
        error = outFileIsProgramFileText(programFile);
        SDebug::instance().print(SString("ZentrimConfig::editOutFile(..) FEHLER: ") + error);
        return false;
    }
    const std::string path = outFile.toOs();
    // What the system would let through for a privileged user still counts: a file or a
    // folder without any write permission is not written over.
    SString reason;
    struct stat st;
    const SString planted = SFile::refusedLink(outFile);
    if (!planted.isEmpty()) {
        reason = SFile::refusedLinkReason(planted);
    } else if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            reason = SError::getSystemText(EISDIR);
        else if ((st.st_mode & 0222) == 0)
            reason = "~~outFileReadOnly~~Die Datei ist schreibgesch\xFCtzt.~~The file is read-only.";
    } else {
        const SString folder = SFileSystem::getDirectory(outFile);
        const SString folderCopy(folder.isEmpty() ? SString(".") : folder);
        struct stat dir;
        if (stat(folderCopy.toOs().c_str(), &dir) != 0)
            reason = SError::getSystemText(errno);
        else if (!S_ISDIR(dir.st_mode))
            reason = SError::getSystemText(ENOTDIR);
        else if ((dir.st_mode & 0222) == 0)
            reason = "~~outFileFolderReadOnly~~Der Ordner ist schreibgesch\xFCtzt.~~The folder is read-only.";
    }
    if (reason.isEmpty()) {
        SFileIni ini;
        if (ini.open(outFile, true, false)) {
            edit(ini);
            if (ini.save())
                return true;
        }
        reason = ini.getErrorText();
        reason.replace("\r\n", " ");
        if (reason.isEmpty())
            reason = SError::getSystemText(EIO);
    }
    error = outFileErrorText(reason);
    SDebug::instance().print(SString("ZentrimConfig::editOutFile(..) FEHLER: ") + error);
    return false;
}

SString ZentrimConfig::outFileErrorText(const SString& reason) const
{
    SString text;
    text.format("~~errorWriteOutfile~~Die Ergebnisdatei konnte nicht geschrieben werden: %1$s (%2$s)~~The result "
                "file could not be written: %1$s (%2$s)",
                outFile.c_str(), reason.c_str());
    return text;
}

SString ZentrimConfig::refusedOutFileText() const
{
    const SString planted = SFile::refusedLink(outFile);
    return planted.isEmpty() ? SString() : outFileErrorText(SFile::refusedLinkReason(planted));
}
