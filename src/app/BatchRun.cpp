#include "BatchRun.h"

#include "AvrMcuXml.h"
#include "DudeLocator.h"
#include "ElfConfigBytes.h"
#include "StartTexts.h"
#include "FuseSet.h"
#include "InputFile.h"
#include "OutputManager.h"
#include "RunLoop.h"
#include "SDebug.h"
#include "SError.h"
#include "SEvent.h"
#include "SMapStringToString.h"
#include "SStringList.h"
#include "SXmlTag.h"
#include "DisplayHost.h"

#include <cstdio>

namespace {

// The last characters of a name in lower case ("elf" of "Prog.ELF").
SString endingOf(const SString& name, int count)
{
    SString ending = name.right(count);
    ending.toLower();
    return ending;
}

// The named configuration bytes as the Files page gives them back: the part's own in its
// order, each as its field shows it, then those the part lacks as they were given.
SString inPartOrder(const SString& mcu, const SString& text)
{
    FuseSet given;
    SString error;
    if (!FuseSet::parse(text, given, error))
        return SString();
    struct Field {
        SString key;
        int size;
    };
    std::vector<Field> fields;
    SStringList entries;
    SXmlTag* fuse = ElfConfigBytes::fuseEntries(mcu, entries);
    for (int i = 0; fuse && i < entries.getCount(); ++i) {
        SString key = fuse->getChild(entries.getAt(i))->getChild("KEY")->getText();
        key.trim();
        if (!key.isEmpty())
            fields.push_back({key, 1});
    }
    if (ElfConfigBytes::lockSize(mcu) > 1)
        fields.push_back({"lock", ElfConfigBytes::lockSize(mcu)});
    SString out;
    auto add = [&out](const SString& entry) {
        if (!out.isEmpty())
            out += ";";
        out += entry;
    };
    for (const Field& field : fields)
        for (const FuseSet::Byte& byte : given)
            if (byte.name == field.key) {
                add(field.key + "=" + FuseSet::fieldValue(FuseSet::fieldText(byte), field.size));
                break;
            }
    for (const FuseSet::Byte& byte : given) {
        bool shown = false;
        for (const Field& field : fields)
            shown = shown || byte.name == field.key;
        if (shown)
            continue;
        FuseSet one;
        one.add(byte.name, byte.wide.empty() ? std::vector<uint8_t>{byte.value} : byte.wide);
        add(one.text());
    }
    return out;
}

} // namespace

BatchRun::BatchRun() = default;

BatchRun::~BatchRun()
{
    alive->store(false);
}

void BatchRun::run()
{
    // The texts are loaded (main); boxes go to the terminal.
    platform::startHeadless();
    StartTexts::setBoxButtonLanguage();
    // The version of avrdude is kept between runs, so a burn runs avrdude only to burn.
    DudeLocator::useVersionCache(true);

    runstart::requireValidCommandLine(cmdLine);
    worker.logSettings();
    worker.init(false);
    choices = runstart::applyCommandLine(cmdLine, worker);
    runstart::requireUsableOutFile(worker);
    worker.config.saveOnlyChangesFromNow();
    // Nobody sees progress bars: avrdude is asked for its messages alone.
    worker.progressSeen = false;
    worker.outputManager.addHandler(this);
    std::shared_ptr<std::atomic<bool>> living = alive;
    std::shared_ptr<std::atomic<bool>> waiting = queued;
    const platform::ThreadId gui = platform::RunLoop::currentThreadId();
    worker.outputManager.setPartListener([this, living, waiting, gui] {
        if (waiting->exchange(true))
            return;
        platform::RunLoop::postTask(gui, [this, living, waiting] {
            waiting->store(false);
            if (living->load())
                takeOutput();
        });
    });
    // From the start, until the burn has ended, the result file says "failed".
    report.start(worker);

    settleSettings();
    SEvent event;
    event.target = Worker::EVENT_TARGET;
    event.kind = Worker::EVENT_BURN;
    worker.sendEvent(&event);
    const int result = event.kind == 1 ? 1 : 0;
    takeOutput();
    const bool written = report.finish(worker, result, [this] { takeOutput(); });
    worker.outputManager.setPartListener(nullptr);

    worker.shutdown();
    InputFile::removeTempFiles();
    SError::instance().showProtocol();
    runstart::endProcess(result == 1 && written ? 0 : 1);
}

int BatchRun::onEvent(SEvent* event)
{
    if (!event || event->target != OutputManager::EVENT_TARGET || event->kind != OutputManager::EVENT_STATE)
        return 0;
    if (event->number == OutputManager::STATE_SUCCESS || event->number == OutputManager::STATE_FAILURE)
        takeOutput();
    return 0;
}

void BatchRun::takeOutput()
{
    // Writing may serve the loop, and a task then comes within: the outer call goes on
    // taking the parts in their order.
    if (taking)
        return;
    taking = true;
    OutputManager& output = worker.outputManager;
    SString progress;
    while (output.takeProgress(progress))
        progress.clear();
    output.takeLines([this](const SString& text, bool error, bool markup) {
        BatchReport::write(stdout, text, markup);
        report.note(text, error, markup);
    });
    taking = false;
}

void BatchRun::settleSettings()
{
    ZentrimConfig& config = worker.config;
    // The controller as the list spells it; one the list does not know stays as given.
    const SString mcu = config.getPriorityValue("mcu");
    if (!mcu.isEmpty()) {
        SXmlTag* part = AvrMcuXml::instance().getPart(mcu);
        const SString name = part && part->isValid() ? part->getAttribute("mcu") : SString();
        if (!name.isEmpty() && name.compare(mcu, true) == 0)
            config.setValue("mcu", name);
    }
    // avrdude's programmer as avrdude.conf spells its id.
    const SString progSonst = config.getPriorityValue("progSonst");
    if (!progSonst.isEmpty()) {
        SMapStringToString programmers;
        worker.options.getDudeProgrammers(programmers);
        for (int i = 0; i < programmers.getCount(); ++i)
            if (programmers.getKeyAt(i)->compare(progSonst, true) == 0) {
                config.setValue("progSonst", *programmers.getKeyAt(i));
                break;
            }
    }
    // "Other programmer": the setting board names avrdude's programmer itself, boardSonst
    // says where it came from.
    if (config.getPriorityValue("board") == "sonst" || config.getPriorityValue("boardSonst") == "TRUE") {
        config.setValue("boardSonst", "TRUE");
        config.setValue("board", config.getPriorityValue("progSonst"));
    } else {
        config.setValue("boardSonst", "FALSE");
    }

    const SString flash = config.getPriorityValue("dateiFlash");
    if (endingOf(flash, 3) == "elf")
        takeElfFile(flash);

    // A UPDI, TPI or PDI part's configuration bytes by name, in the part's order.
    const SString part = config.getPriorityValue("mcu");
    if (ElfConfigBytes::isNamed(part)) {
        const SString named = inPartOrder(part, config.getPriorityValue("fusesByName"));
        if (!(named == config.getPriorityValue("fusesByName")))
            config.setValue("fusesByName", named);
    }
}

void BatchRun::takeElfFile(const SString& path)
{
    ZentrimConfig& config = worker.config;
    // Its EEPROM data when it has any (most programs have none: an empty EEPROM image would
    // stop the burn); an EEPROM file the command line named stays (the burn says that the ELF
    // file's data is left out). The EEPROM of an ELF chosen before is not this program's.
    if (!choices.keepEeprom && runstart::elfHasEeprom(path)) {
        config.setValue("dateiEEprom", path);
        config.setValue("chkEEprom", "TRUE");
    } else if (!choices.keepEeprom && endingOf(config.getPriorityValue("dateiEEprom"), 4) == ".elf") {
        config.setValue("chkEEprom", "FALSE");
    }

    // Its fuse and lock bytes, but for those the command line gave.
    for (const runstart::ElfByte& byte : runstart::elfBytesTaken(path, choices)) {
        config.setValue("chkFuse", "TRUE");
        config.setValue(byte.check, "TRUE");
        config.setValue(byte.field, byte.value);
    }
}
