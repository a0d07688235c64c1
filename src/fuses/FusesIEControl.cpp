// The fuse editor's page: filling it from the model and carrying out its links.
#include "FusesIEControl.h"

#include "AvrMcuXml.h"
#include "FuseByteTable.h"
#include "FuseSet.h"
#include "FusesDlg.h"
#include "IspReadForm.h"
#include "PageText.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SFileIni.h"
#include "SFileSystem.h"
#include "SHtmlElement.h"
#include "SHtmlInputElement.h"
#include "SHtmlButtonElement.h"
#include "SHtmlStyle.h"
#include "SLanguage.h"
#include "SMapStringToMem.h"
#include "SResources.h"
#include "SMem.h"
#include "Worker.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The keys of a map in its order.
SStringList keysOf(SMapStringToMem& map)
{
    SStringList keys;
    SString key;
    SMem block;
    for (int i = 0; i < map.getCount(); ++i)
        if (map.getAt(i, key, block))
            keys.add(key);
    return keys;
}

} // namespace

FusesIEControl::FusesIEControl() = default;

FusesIEControl::~FusesIEControl() = default;

SString FusesIEControl::pageName()
{
    return SResources::instance().languagePage("fuses");
}

// ---- the model -------------------------------------------------------------------------------

bool FusesIEControl::loadFuseModel()
{
    errorText = "";
    if (!worker)
        return false;
    SString mcu = worker->config.getValue("mcu");
    AvrMcuXml& database = AvrMcuXml::instance();
    SXmlTag* part = database.getPart(mcu);
    if (!part || !part->isValid()) {
        errorText = "~~noDataForSelectedMcu~~Fehler: F\xFCr die ausgew\xE4hlte MCU sind keine Daten vorhanden.";
        return false;
    }
    fuses.init(part);
    chosenPart = PartFamily::of(mcu);
    database.selectMcu(mcu);

    SMapStringToMem jobs;
    fuses.getJobMap(jobs);
    SStringList keys = keysOf(jobs);
    // A UPDI, TPI or PDI part's bytes set to be burnt stand by name (the AVR Dx/Ex key too):
    // the editor opens with them.
    FuseSet named;
    SString namedError;
    if (!fuses.namedBytes || !FuseSet::parse(worker->config.getValue("fusesByName"), named, namedError))
        named = FuseSet();
    for (int i = 0; i < keys.getCount(); ++i) {
        const SString& key = keys.getAt(i);
        SString value;
        SString check;
        const FuseSet::Byte* chosen = nullptr;
        for (const FuseSet::Byte& byte : named)
            if (byte.name == key)
                chosen = &byte;
        if (chosen) {
            value = "0x";
            if (chosen->wide.empty())
                value.appendFormat("%02X", chosen->value);
            for (size_t b = chosen->wide.size(); b-- > 0;)
                value.appendFormat("%02X", chosen->wide[b]);
            fuses.setOrgValue(key, value, "TRUE");
            continue;
        }
        if (const FuseByteEntry* names = fuseByteEntry(key.c_str())) {
            value = worker->config.getValue(names->setting);
            check = worker->config.getValue(names->check);
        }
        // The lock field's one byte is no value of an AVR Dx/Ex lock key: the editor opens on
        // the key's unlocked value, unticked.
        if (key == "lock" && !database.hasLockByte(mcu)) {
            value = "";
            check = "";
        }
        if (value.isEmpty())
            value = database.getFuseDefault(key, "");
        fuses.setOrgValue(key, value, check);
    }
    return true;
}

// ---- the page --------------------------------------------------------------------------------

void FusesIEControl::onDocumentComplete(IDispatch*, const SString& url)
{
    onDocumentComplete(url);
}

void FusesIEControl::onDocumentComplete(const SString& url)
{
    if (url.find(pageName(), 0, true) >= 0) {
        SApplicationBasic::instance().wait(fillDelayMs);
        reloadContent(url);
        if (dialog)
            dialog->pageFilled();
    } else {
        // The blank page at creation and the reload page lead to the fuse page.
        navigateToResource(pageName());
    }
    if (worker && worker->isFusesMode() && worker->config.outFile.isEmpty()) {
        SHtmlElement element = getElement("btnUebernehmen");
        SHtmlButtonElement button(element.getInterface());
        if (button.isValid())
            button.put_disabled(VARIANT_TRUE);
    }
}

bool FusesIEControl::navigateToResource(const SString& name)
{
    SString path = SResources::instance().getFile(name);
    if (path.isEmpty()) {
        // Never navigate to an empty path: its completion would come back here.
        SDebug::instance().print(SString("FusesIEControl::navigateToResource(..) FEHLER: ") + name);
        SString text;
        text.format("~~fusePageMissing~~Die Seite des Fuse-Editors wurde nicht gefunden: %1$s~~The page of the fuse "
                    "editor was not found: %1$s",
                    name.c_str());
        messageBox(text, "~~error~~Fehler", MB_ICONERROR);
        return false;
    }
    navigate(path);
    return true;
}

void FusesIEControl::reloadContent(const SString& url)
{
    SDebug::instance().print(SString("FusesIEControl::reloadContent(..) url=") + url);
    putInSite(fuses.getByteTablesHtml(), "BYTETABS");
    putInSite(worker ? worker->getConnectString(true) : SString(), "processorname");
    // The page names the classic parts' dangerous fuses; a UPDI, TPI or PDI part has others.
    const SString warning = warningLine();
    if (!warning.isEmpty())
        putInSite(warning, "fuseWarn");
    if (!outcomeHtml.isEmpty())
        putInSite(outcomeHtml, "fuseOutcome");
    SString pageTemplate;
    SHtmlElement templateElement = getElement("pagetemplate");
    if (templateElement.isValid())
        templateElement.get_innerHTML(pageTemplate);
    if (pageTemplate.isEmpty())
        return;
    putInSite(fuses.getPagesHtml(pageTemplate), "pages");
    SHtmlElement button = getElement("id_js_button");
    if (button.isValid())
        button.click();
    // The keyboard reaches the editor at once (Escape leaves it).
    focusPage();
}

SString FusesIEControl::warningLine() const
{
    if (!worker || !fuses.namedBytes)
        return SString();
    const SString& interface = chosenPart.interface;
    if (interface == "UPDI")
        return "~~fuseWarnUpdi~~Falsche Werte k\xF6nnen den Controller unerreichbar machen: Ist der UPDI-Pin ein GPIO oder "
               "der Reset-Eingang (RSTPINCFG, UPDIPINCFG), erreicht ihn nur noch ein Hochvolt-Programmer; ein Lock-Wert "
               "sperrt ihn bis zu einem Chip-Erase. Pr\xFC" "fen Sie die Werte im Datenblatt.~~Wrong values can make the "
               "controller unreachable: with the UPDI pin as GPIO or reset input (RSTPINCFG, UPDIPINCFG) only a "
               "high-voltage programmer reaches it, and a lock value locks it until a chip erase. Check the values in "
               "the data sheet.";
    if (interface == "TPI")
        return "~~fuseWarnTpi~~Falsche Werte k\xF6nnen den Controller unerreichbar machen: Mit programmiertem RSTDISBL "
               "braucht TPI 12 V am Reset-Pin; ein Lock-Wert sperrt ihn bis zu einem Chip-Erase. Pr\xFC" "fen Sie die "
               "Werte im Datenblatt.~~Wrong values can make the controller unreachable: with RSTDISBL programmed TPI "
               "needs 12 V on the reset pin, and a lock value locks it until a chip erase. Check the values in the data "
               "sheet.";
    return "~~fuseWarnPdi~~Ein Lock-Wert sperrt Flash und EEPROM bis zu einem Chip-Erase. Pr\xFC" "fen Sie die Werte im "
           "Datenblatt.~~A lock value locks flash and EEPROM until a chip erase. Check the values in the data sheet.";
}

void FusesIEControl::putInSite(const SString& html, const SString& id)
{
    SHtmlElement element = getElement(id);
    if (!element.isValid()) {
        SDebug::instance().print(SString("FusesIEControl::putInSite(..) FEHLER: Tag '") + id + "' nicht gefunden.");
        return;
    }
    element.put_innerHTML(html);
}

void FusesIEControl::showPleaseWait(bool show)
{
    SHtmlElement element = getElement("pleaseWait");
    if (!element.isValid())
        return;
    SHtmlStyle style;
    element.get_style(style.getInterfaceAddress2());
    if (style.isValid())
        style.put_display(show ? "" : "none");
}

void FusesIEControl::updateCheckboxes(const SString& id)
{
    SString decoded = id;
    decoded.urlDecode();
    SHtmlElement element = getElement(decoded);
    SHtmlInputElement input(element.getInterface());
    SString type;
    bool toggle = input.isValid() && input.get_type(type) && type.compare("checkbox", true) == 0;
    int bar = decoded.findChar('|');
    if (bar < 0)
        return;
    SString name = decoded.left(bar);
    SString html = fuses.applyConfig(name, decoded.mid(bar + 1), toggle);
    if (!html.isEmpty())
        putInSite(html, name);
}

void FusesIEControl::setBlocks(const SString& link)
{
    SString decoded = link;
    decoded.urlDecode();
    const int bar = decoded.findChar('|');
    if (bar < 0)
        return;
    const SString name = decoded.left(bar);
    const SString html = fuses.setBlocks(name, decoded.mid(bar + 1));
    const int at = fuses.bytes.findName(name);
    if (at < 0)
        return;
    const FuseByte& byte = fuses.bytes.getItem(at);
    if (html.isEmpty()) {
        // No count: the field shows the byte's count again.
        SHtmlInputElement input(getElement(name + "|blocks").getInterface());
        if (input.isValid())
            input.put_value(SString().format("%d", byte.value));
        return;
    }
    putInSite(html, name);
    putInSite(pagetext::html(byte.boundaryText()), name + "|boundary");
}

void FusesIEControl::readBlockFields()
{
    for (int i = 0; i < fuses.bytes.getCount(); ++i) {
        const FuseByte& byte = fuses.bytes.getItem(i);
        if (!byte.isBlockCount())
            continue;
        SHtmlInputElement input(getElement(byte.name + "|blocks").getInterface());
        SString count;
        if (input.isValid() && input.get_value(count))
            fuses.setBlocks(byte.name, count);
    }
}

SString FusesIEControl::readCheckboxes(const SString& key)
{
    SString name = fuses.getByteName(key);
    if (name.isEmpty())
        return SString();
    SString id = name;
    id.toLower();
    id.replace(" ", "_");
    id += "_chk_id";
    SHtmlElement element = getElement(id);
    SHtmlInputElement input(element.getInterface());
    int checked = 0;
    if (input.isValid() && input.get_checked(&checked) && checked)
        return "TRUE";
    return SString();
}

// ---- the links -------------------------------------------------------------------------------

int FusesIEControl::onBeforeNavigate2(IDispatch*, const SString& url, const SString&, const SVariant&, const SString&)
{
    return onBeforeNavigate2(url) ? 1 : 0;
}

bool FusesIEControl::onBeforeNavigate2(const SString& url)
{
    SDebug& debug = SDebug::instance();
    debug.print(SString("FusesIEControl::onBeforeNavigate2(..) url=") + url);

    // Reading and writing the chip and opening another program act only on the user's
    // click or key.
    const bool userOnly = url.startsWith("http://") || url.startsWith("https://") ||
                          url.startsWith("qox:cmd:fuse:writeFuses") || url.startsWith("qox:cmd:fuse:readHW");
    if (userOnly && !isNavigationByUser()) {
        debug.print(SString("FusesIEControl::onBeforeNavigate2(..) abgewiesen, nicht vom Benutzer: ") + url);
        return true;
    }
    // Web pages open in the user's browser; the editor keeps its page and its ticks.
    if (url.startsWith("http://") || url.startsWith("https://")) {
        SString error;
        if (!SFileSystem::run(url, "", "", SW_SHOW, &error))
            debug.print(SString("FusesIEControl::onBeforeNavigate2(..) FEHLER: ") + error);
        return true;
    }
    if (!url.startsWith("qox:"))
        return false;
    if (busy) {
        // A device job is running: no second job, no leaving the editor under it.
        debug.print(SString("FusesIEControl::onBeforeNavigate2(..) abgewiesen, Auftrag l\xE4uft: ") + url);
        return true;
    }

    if (url.startsWith("qox:cmd:exit")) {
        if (dialog)
            dialog->takeValues(2);
    } else if (url.startsWith("qox:setFuse:")) {
        updateCheckboxes(url.mid(12));
    } else if (url.startsWith("qox:setBlocks:")) {
        setBlocks(url.mid(14));
    } else if (url.startsWith("qox:cmd:fuse:saveChanges")) {
        saveChanges();
    } else if (url.startsWith("qox:cmd:showPage:options")) {
        // nothing to do in the editor
    } else if (url.startsWith("qox:cmd:fuse:setDefaults")) {
        setDefaults();
    } else if (url.startsWith("qox:cmd:fuse:writeFuses")) {
        writeFuses();
    } else if (url.startsWith("qox:cmd:fuse:readHW")) {
        readHW();
    } else {
        debug.print(SString("FusesIEControl::onBeforeNavigate2(..) unbehandlter QOX-Link - ") + url);
    }
    return true;
}

// A byte's value as hexadecimal text; a lock key of several bytes is one number, its lowest
// byte first in the block.
static SString blockText(const SMem& block)
{
    uint32_t number = 0;
    for (int j = block.getSize() - 1; j >= 0; --j)
        number = (number << 8) | block.getAt(j);
    SString text;
    text.format("0x%0*X", block.getSize() > 1 ? 2 * block.getSize() : 2, unsigned(number));
    return text;
}

SString FusesIEControl::resultText(SMapStringToMem& values, const PartFamily& part)
{
    // A UPDI, TPI or PDI part's bytes are named as -F and -l take them; a classic part's fuse
    // bytes stand in their order.
    const bool named = !part.mcu.isEmpty() && part.named;
    SString fuseList;
    SString lock;
    SString key;
    SMem block;
    for (int i = 0; i < values.getCount(); ++i) {
        if (!values.getAt(i, key, block) || block.getSize() <= 0)
            continue;
        SString entry;
        if (named)
            entry.format(".%s = %s", key.c_str(), blockText(block).c_str());
        else if (key == "lock")
            entry = blockText(block);
        else
            entry.format("0x%02X", block.getAt(0));
        if (key == "lock") {
            lock = entry;
            continue;
        }
        if (!fuseList.isEmpty())
            fuseList += ", ";
        fuseList += entry;
    }
    // No lock byte: nothing locked.
    if (lock.isEmpty()) {
        const SString unlocked = named ? AvrMcuXml::instance().getUnlockedLock(part.mcu) : SString();
        const SString value = unlocked.isEmpty() ? SString("0xFF") : unlocked;
        if (named)
            lock.format(".lock = %s", value.c_str());
        else
            lock = value;
    }
    SString text("FUSES = { ");
    text += fuseList;
    text += " };\r\nLOCKBITS = { ";
    text += lock;
    text += " };\r\n";
    return text;
}

SStringList FusesIEControl::reportLines(SMapStringToMem& map)
{
    SStringList lines;
    SString key;
    SMem block;
    for (int i = 0; i < map.getCount(); ++i) {
        if (!map.getAt(i, key, block))
            continue;
        if (key == "calibration") {
            for (int j = 0; j < int(block.getSize()); ++j) {
                SString line;
                line.format("OscCal %d: 0x%02X", j, block.getAt(j));
                lines.add(line);
            }
            continue;
        }
        SString line = fuses.getByteName(key);
        line += " (";
        line += key;
        line += "): ";
        line += blockText(block);
        lines.add(line);
    }
    return lines;
}

void FusesIEControl::report(const SString& heading, SMapStringToMem& map)
{
    if (!worker)
        return;
    worker->outputManager.outLine(heading);
    SStringList lines = reportLines(map);
    for (int i = 0; i < lines.getCount(); ++i)
        worker->outputManager.outLine(lines.getAt(i));
}

SStringList FusesIEControl::plainLines(const SString& output)
{
    SStringList lines;
    SString line;
    auto flush = [&] {
        line.trim();
        if (!line.isEmpty())
            lines.add(line);
        line.clear();
    };
    for (int i = 0; i < output.getLength(); ++i) {
        char c = output.getAt(i);
        if (c == '\r' || c == '\n') {
            flush();
        } else {
            line += c;
        }
    }
    flush();
    return lines;
}

void FusesIEControl::showOutcome(const SString& heading, SStringList lines, bool failed)
{
    auto escaped = [](const SString& text) { return pagetext::html(text); };
    SString html(failed ? "<div class='failed'><b>" : "<div class='done'><b>");
    html += escaped(heading);
    html += "</b>";
    for (int i = 0; i < lines.getCount(); ++i) {
        html += "<br>";
        html += escaped(lines.getAt(i));
    }
    html += "</div>";
    outcomeHtml = html;
    putInSite(outcomeHtml, "fuseOutcome");
}

void FusesIEControl::showFailure(const SString& heading)
{
    SStringList lines = plainLines(worker ? worker->outputManager.runText() : SString());
    SString shown(heading);
    // A way that does not reach fuse bytes at all says so in its one line: that line alone.
    if (worker && !worker->reachesFuses() && lines.getCount() > 0) {
        shown = lines.getAt(0);
        lines = SStringList();
    }
    showOutcome(shown, lines, true);
    messageBox(shown, "~~error~~Fehler", MB_ICONERROR);
}

void FusesIEControl::saveChanges()
{
    readBlockFields();
    SMapStringToMem values;
    fuses.getValueMap(values);
    if (worker && worker->isFusesMode()) {
        SString error;
        if (!worker->config.editOutFile(
                [&](SFileIni& ini) {
                    ini.setSectionText("FuseNLock", resultText(values, chosenPart));
                },
                error)) {
            // The caller must not think the values were handed over: the editor stays open.
            SDebug::instance().print(SString("FusesIEControl::saveChanges(..) FEHLER: ") + error);
            messageBox(error, "~~error~~Fehler", MB_ICONERROR);
            return;
        }
    }
    if (dialog)
        dialog->takeValues(1);
}

void FusesIEControl::setDefaults()
{
    SMapStringToMem jobs;
    fuses.getJobMap(jobs);
    SStringList keys = keysOf(jobs);
    AvrMcuXml& database = AvrMcuXml::instance();
    for (int i = 0; i < keys.getCount(); ++i)
        fuses.setValue(keys.getAt(i), database.getFuseDefault(keys.getAt(i), ""));
    navigateToResource("fuses.htm");
}

void FusesIEControl::writeFuses()
{
    // Only the bytes ticked on their page, and only those ISP can write: a lock value or a
    // byte nobody chose must never reach the chip.
    readBlockFields();
    SMapStringToMem values;
    fuses.getValueMap(values);
    SMapStringToMem map;
    SString key;
    SMem block;
    for (int i = 0; i < values.getCount(); ++i) {
        if (!values.getAt(i, key, block) || key == "calibration")
            continue;
        int index = fuses.bytes.findKey(key);
        if (index < 0 || fuses.bytes.getItem(index).progMask == 0 || readCheckboxes(key) != "TRUE")
            continue;
        map.set(key, block);
    }
    // A value that cuts off programming (the reset or UPDI pin, ISP, debugWIRE, a clock from
    // outside the chip, a lock) is written only when the user agrees to each warning.
    SStringList warnings;
    for (int i = 0; i < map.getCount(); ++i) {
        if (!map.getAt(i, key, block) || block.getSize() == 0)
            continue;
        int index = fuses.bytes.findKey(key);
        SStringList found = fuses.bytes.getItem(index).warningsFor(block);
        for (int j = 0; j < found.getCount(); ++j)
            warnings.add(fuses.bytes.getItem(index).name + ": " + found.getAt(j));
    }
    if (warnings.getCount() > 0) {
        const SString ask("~~fuseWarningAsk~~Trotzdem schreiben?~~Write anyway?");
        SString text = warnings.join("\r\n");
        text += "\r\n\r\n";
        text += ask;
        if (messageBox(text, "~~fuseEditorTitle~~Fuse- & Lock-Bits~~Fuse & Lock Bits",
                       MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) != IDYES)
            return;
    }
    if (map.getCount() == 0) {
        messageBox("~~noFusesChosen~~Es ist kein Fuse-Byte zum Schreiben angehakt; es wurde nichts geschrieben.",
                   "~~fuseEditorTitle~~Fuse- & Lock-Bits~~Fuse & Lock Bits", MB_ICONINFORMATION);
        return;
    }
    showPleaseWait(true);
    SDebug::instance().print(map.toText(": ", "\r\n"));
    int ok = runDeviceJob(FuseRequest::Operation::write, map);
    if (ok) {
        SString heading("~~fusesWrittenTo~~Auf den Controller geschrieben:~~Written to the controller:");
        report(heading, map);
        showOutcome(heading, reportLines(map), false);
    } else if (offerErase("~~fusesNotWrite~~Die Fuses konnten nicht geschrieben werden.")) {
        // Erased and unlocked: the ticked bytes are written again.
        showPleaseWait(false);
        writeFuses();
        return;
    } else if (!worker || !worker->dudeLocked) {
        showFailure("~~fusesNotWrite~~Die Fuses konnten nicht geschrieben werden.");
    }
    showPleaseWait(false);
}

bool FusesIEControl::offerErase(const SString& heading)
{
    if (!worker || !worker->dudeLocked)
        return false;
    // The part is locked: said as such, and a chip erase is offered.
    SStringList lines;
    lines.add(worker->lockedText());
    showOutcome(heading, lines, true);
    showPleaseWait(false);
    if (!worker->askChipErase(false))
        return false;
    showPleaseWait(true);
    OutputManager& output = worker->outputManager;
    output.clear();
    output.setState(OutputManager::STATE_BUSY);
    busy = true;
    const int ok = worker->chipErase();
    busy = false;
    output.setState(ok ? OutputManager::STATE_SUCCESS : OutputManager::STATE_FAILURE);
    showPleaseWait(false);
    if (!ok) {
        showFailure("~~chipEraseFailed~~Der Chip konnte nicht gel\xF6scht werden.~~The chip could not be erased.");
        return false;
    }
    return true;
}

int FusesIEControl::runDeviceJob(FuseRequest::Operation operation, SMapStringToMem& map)
{
    if (!worker)
        return 0;
    // A run of its own in the main window's output, as a burn is: the output holds only its
    // lines (the editor shows them on failure) and the badge ends with its outcome.
    OutputManager& output = worker->outputManager;
    output.clear();
    output.setState(OutputManager::STATE_BUSY);
    busy = true;
    const FuseOutcome outcome = worker->fuses(FuseRequest::make(*worker, operation, map));
    map = outcome.values;
    const int ok = outcome.ok() ? 1 : 0;
    busy = false;
    output.setState(ok ? OutputManager::STATE_SUCCESS : OutputManager::STATE_FAILURE);
    return ok;
}

void FusesIEControl::readHW()
{
    showPleaseWait(true);
    SMapStringToMem map;
    fuses.getJobMap(map);
    // A byte the controller has no serial read for is said the same on every way, before
    // any port is opened.
    const SString mcu = worker ? worker->config.getPriorityValue("mcu") : SString();
    if (worker && worker->reachesFuses() && IspReadForm::hasOwnForm(mcu)) {
        SString key;
        SMem block;
        for (int i = 0; i < map.getCount(); ++i) {
            uint8_t spi[4];
            if (!map.getAt(i, key, block) || key == "calibration" || IspReadForm::instruction(mcu, key, spi))
                continue;
            worker->outputManager.clear();
            worker->outputManager.outError(IspReadForm::unreadableText(mcu, key));
            worker->outputManager.setState(OutputManager::STATE_FAILURE);
            showFailure("~~fusesNotRead~~Die Fuses konnten nicht ausgelesen werden.");
            showPleaseWait(false);
            return;
        }
    }
    int ok = runDeviceJob(FuseRequest::Operation::read, map);
    if (!ok) {
        const SString heading("~~fusesNotRead~~Die Fuses konnten nicht ausgelesen werden.");
        if (offerErase(heading)) {
            // Erased and unlocked: the part reads again.
            readHW();
            return;
        }
        if (!worker || !worker->dudeLocked)
            showFailure(heading);
        showPleaseWait(false);
        return;
    }
    // Each byte is shown as the chip gave it: the bits a read does not give are 1 already,
    // so header, cells and result file all say what the chip said.
    SString heading("~~fusesReadFrom~~Vom Controller gelesen:~~Read from the controller:");
    report(heading, map);
    // The page is rebuilt from the model; the outcome is put in again then.
    SStringList lines = reportLines(map);
    outcomeHtml.clear();
    showOutcome(heading, lines, false);
    fuses.setFuses(map);
    navigateToResource("fuses.htm");
}
