// Program and fuse files on the main page: choosing them, previews of their contents as
// hex dumps, the byte counts the progress display uses, ELF files that also bring EEPROM,
// fuse and lock data, fuse files (*.fuse), and the page switch the page reports.
#include "HtmlView.h"

#include "AvrMcuXml.h"
#include "BurnRequest.h"
#include "ElfConfigBytes.h"
#include "FuseByteTable.h"
#include "FuseSet.h"
#include "FusesDlg.h"
#include "HtmlViewDom.h"
#include "HtmlViewFileDialog.h"
#include "InputFile.h"
#include "McuFile.h"
#include "PageHost.h"
#include "PageText.h"
#include "SApplication.h"
#include "SDebug.h"
#include "SFileFind.h"
#include "SFileIni.h"
#include "SHtmlElement.h"
#include "SHtmlInputElement.h"
#include "SHtmlStyle.h"
#include "SMem.h"
#include "SLanguage.h"
#include "SRegExp.h"
#include "SResources.h"
#include "SStringList.h"
#include "SXmlTag.h"
#include "Worker.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

SString inputValue(HtmlView& view, const SString& id)
{
    SHtmlElement element = view.getElement(id);
    SHtmlInputElement input(element.getInterface());
    SString value;
    if (input.isValid())
        input.get_value(value);
    return value;
}

void putInputValue(HtmlView& view, const SString& id, const SString& value)
{
    SHtmlElement element = view.getElement(id);
    SHtmlInputElement input(element.getInterface());
    if (!input.isValid())
        return;
    input.put_value(value);
    view.noteFileField(id);
    view.putTexts.set(id, value);
    // A path longer than the field shows its end, where the file name is.
    view.sendJS(SString("showPathEnd(") + HtmlView::jsString(id) + ");");
}

bool inputChecked(HtmlView& view, const SString& id, bool* exists = nullptr)
{
    SHtmlElement element = view.getElement(id);
    SHtmlInputElement input(element.getInterface());
    if (exists)
        *exists = input.isValid();
    int checked = 0;
    if (input.isValid())
        input.get_checked(&checked);
    return checked != 0;
}

SString hexByte(const SMem& block, int index)
{
    SString text;
    text.format("%02X", block.getAt(index));
    return text;
}

// The ids of a named configuration byte's tick and value on the Files page.
SString namedCheckId(const SString& key)
{
    return SString("chkNamed_") + key;
}

SString namedFieldId(const SString& key)
{
    return SString("named_") + key;
}

} // namespace

// ---- the fuse bytes of the Files page ------------------------------------------------------------------

void HtmlView::showFuseFields()
{
    const SString mcu = getSetting("mcu");
    SHtmlElement box = getElement("namedFuses");
    if (!box.isValid())
        return;
    namedFusesMcu = mcu;
    const PartFamily& part = chosenFamily();
    const bool named = part.named;
    const bool key = part.lockIsKey();
    // A UPDI, TPI or PDI part has no low, high or extended fuse: their fields show only while
    // ticked (an ELF file's bytes, which the burn takes by name); the lock field is the
    // part's own unless its lock is a key, which stands among the named bytes.
    struct Classic {
        const char* span;
        const char* check;
        bool shown;
    };
    const Classic classic[] = {{"spanFuseLow", "chkFuseLow", !named},
                               {"spanFuseHigh", "chkFuseHigh", !named},
                               {"spanFuseExt", "chkFuseExt", !named},
                               {"spanLock", "chkLock", !key}};
    for (const Classic& field : classic) {
        SHtmlElement span = getElement(field.span);
        SHtmlStyle style;
        if (span.isValid())
            span.get_style(style.getInterfaceAddress2());
        if (style.isValid())
            style.put_display(field.shown || getSetting(field.check) == "TRUE" ? "" : "none");
    }
    if (!named) {
        box.put_innerHTML("");
        return;
    }
    FuseSet given;
    SString error;
    if (!FuseSet::parse(getSetting("fusesByName"), given, error))
        given = FuseSet();
    AvrMcuXml& database = AvrMcuXml::instance();
    SString html;
    for (const ElfConfigBytes::NamedField& field : ElfConfigBytes::fieldsOf(part)) {
        // The byte the burn writes, ticked; else the database's default, not ticked.
        const FuseSet::Byte* chosen = nullptr;
        for (const FuseSet::Byte& byte : given)
            if (byte.name == field.key)
                chosen = &byte;
        SString value;
        if (chosen) {
            value = FuseSet::fieldText(*chosen);
        } else {
            // "0xC4", a key "0x5CC5C55C"
            value = database.getFuseDefault(field.key, mcu);
            value.trim();
            if (value.startsWith("0x") || value.startsWith("0X"))
                value = value.mid(2);
            value.toUpper();
        }
        html += "<span><input type='checkbox' id='";
        html += namedCheckId(field.key);
        html += chosen ? "' checked>" : "'>";
        html += "<label for='";
        html += namedCheckId(field.key);
        html += "'>";
        html += pagetext::html(field.shown);
        html += "</label> <input type='text' class='fuse";
        html += field.size > 1 ? " key" : "";
        html += "' id='";
        html += namedFieldId(field.key);
        html += "' maxlength='";
        html += 2 * field.size;
        html += "' value='";
        html += pagetext::html(value);
        html += "'></span>\r\n";
    }
    box.put_innerHTML(html);
}

const PartFamily& HtmlView::chosenFamily()
{
    const SString mcu = getSetting("mcu");
    if (!chosenPart || !(chosenPart->mcu == mcu))
        chosenPart = PartFamily::of(mcu);
    return *chosenPart;
}

void HtmlView::saveFuseFields()
{
    const SString mcu = namedFusesMcu;
    // Fields made for another controller than the one the settings hold now are not its choices.
    if (mcu.isEmpty() || !getElement("namedFuses").isValid() || mcu.compare(getSetting("mcu"), true) != 0 ||
        !chosenFamily().named)
        return;
    FuseSet before;
    SString error;
    if (!FuseSet::parse(getSetting("fusesByName"), before, error))
        before = FuseSet();
    FuseSet commandLine;
    if (!worker || !FuseSet::parse(worker->commandLineNamed, commandLine, error))
        commandLine = FuseSet();
    // The part's bytes as their fields say; a name the part lacks stays only where the command
    // line gave it (the burn refuses it, naming it).
    SString text;
    auto add = [&text](const SString& entry) {
        if (!text.isEmpty())
            text += ";";
        text += entry;
    };
    SStringList shown;
    SHtmlElementCollection inputs = getElementsByTagName("INPUT", "");
    forEachElement(inputs, [&](IDispatch* raw) {
        SHtmlElement element(raw);
        SString id;
        element.get_id(id);
        if (!id.startsWith("named_"))
            return;
        const SString key = id.mid(6);
        shown.add(key);
        if (!inputChecked(*this, namedCheckId(key)))
            return;
        SString typed = inputValue(*this, id);
        typed.trim();
        if (typed.isEmpty())
            return;
        const int size = key == "lock" ? chosenFamily().lockSize : 1;
        add(key + "=" + FuseSet::fieldValue(typed, size));
    });
    auto givenOnCommandLine = [&commandLine](const SString& name) {
        for (const FuseSet::Byte& byte : commandLine)
            if (byte.name == name)
                return true;
        return false;
    };
    for (const FuseSet::Byte& byte : before)
        if (shown.find(byte.name) < 0 && givenOnCommandLine(byte.name)) {
            FuseSet one;
            one.add(byte.name, byte.wide.empty() ? std::vector<uint8_t>{byte.value} : byte.wide);
            add(one.text());
        }
    if (!(text == getSetting("fusesByName")))
        setSetting("fusesByName", text);
}

void HtmlView::showFuseChoices()
{
    // Ticks set without a click: the page's handlers would send each back as a choice.
    for (const char* id : {"chkFuse", "chkFuseLow", "chkFuseHigh", "chkFuseExt", "chkLock"}) {
        SHtmlElement element = getElement(id);
        SHtmlInputElement input(element.getInterface());
        if (input.isValid())
            input.put_checked(getSetting(id) == "TRUE" ? VARIANT_TRUE : VARIANT_FALSE);
    }
    for (const char* id : {"fuseLow", "fuseHigh", "fuseExt", "lock"})
        putInputValue(*this, id, getSetting(id));
    sendJS("fuseLines();");
    showFuseFields();
}

// ---- previews -----------------------------------------------------------------------------------------

void HtmlView::fillDumps(const SString& type, bool force)
{
    SString inputId = SString("datei") + type;
    SString path = inputValue(*this, inputId);
    path.trim();
    path = fromPage(inputId, path);
    // File names differ by case alone on Linux: another case is another file.
    bool changed = path.compare(getSetting(inputId), false) != 0;
    // A file shown as missing that is there now (made since, or picked again) is shown anew.
    bool& shownMissing = missingShown[type == "Flash" ? 0 : 1];
    if (!changed && !force && !(shownMissing && SFileFind::exists(path)))
        return;
    shownMissing = false;
    // A flash file the user chose replaces fuse values the command line gave.
    if (changed && !force && type == "Flash")
        commandLine.keepFuses = commandLine.keepEeprom = false;

    SString viewId = SString("viewFile") + type;
    // The field keeps its class "file" (its width); "blue" marks a file found, "red" one
    // that is missing or cannot be a program file.
    SHtmlElement view = getElement(viewId);
    SHtmlElement input = getElement(inputId);
    // Only a regular file is opened: a FIFO would block the page for ever. Its name and why
    // it cannot be a program file show at once.
    const SString refused = path.isEmpty() || !SFileFind::exists(path) ? SString() : McuFile::checkRegularFile(path);
    if (!refused.isEmpty()) {
        if (input.isValid())
            input.put_className("file red");
        setSetting(type + "BinSize", "0");
        if (view.isValid())
            view.put_innerHTML(SString("<div class='dump'>") + pagetext::html(path) + ": " + pagetext::html(refused) + "</div>");
    } else if (SFileFind::exists(path)) {
        if (input.isValid())
            input.put_className("file blue");
        // The chosen controller's memory bounds what is read: a larger file is refused unread.
        AvrMcuXml& database = AvrMcuXml::instance();
        const SString mcu = getSetting("mcu");
        int limit = 0;
        if (!mcu.isEmpty())
            limit = type == "Flash" ? database.getFlashSize(mcu) : database.getEepromSize(mcu);
        if (limit < 0)
            limit = 0;
        // A batch run whose page nobody sees gets no preview built; the size still counts.
        PageHost* host = getPageHost();
        const bool unseen = worker && worker->isBatchMode() && host && !host->isDrawn();
        SDebug::instance().print(SString("HtmlView::fillDumps(..) fname=") + path);
        if (unseen) {
            setSetting(type + "BinSize", SString::formatNumber(InputFile::getBinarySize(path, type, limit)));
        } else {
            if (view.isValid())
                view.put_innerHTML("<div class='dump' align='center' valign='middle'><img src='loader.gif'></div>");
            letPageDraw();
            SString dump;
            SMem data(0u);
            int size = 0;
            if (!InputFile::getBinaryData(path, type, data, limit)) {
                dump = pagetext::html(InputFile::getLastError());
            } else if ((size = data.getSize()) == 0) {
                dump = "~~noData~~keine Daten";
            } else {
                // Only the head is shown: the dump of a whole large image is megabytes of text.
                if (size > InputFile::PREVIEW_BYTES)
                    data.setSize(InputFile::PREVIEW_BYTES);
                dump = formatDump(hexDump(data, 8));
                if (size > InputFile::PREVIEW_BYTES) {
                    SString more;
                    more.formatPlural(unsigned(size - InputFile::PREVIEW_BYTES),
                          "~~previewCut~~... (%1$d weiteres Byte wird nicht gezeigt)~~... (%1$d weitere Bytes werden "
                          "nicht gezeigt)~~... (%1$d more byte is not shown)~~... (%1$d more bytes are not shown)",
                          size - InputFile::PREVIEW_BYTES);
                    dump += "<br>";
                    dump += more;
                }
            }
            setSetting(type + "BinSize", SString::formatNumber(size));
            // The wait may have let the page go; find the preview again.
            view = getElement(viewId);
            if (view.isValid())
                view.put_innerHTML(SString("<div class='dump'><nobr>") + dump + "</nobr></div>");
        }
    } else if (path.isEmpty()) {
        // Nothing chosen yet: nothing is missing either. What the command line gave without
        // -burn is said where the file would stand.
        setSetting(type + "BinSize", "0");
        if (input.isValid())
            input.put_className("file");
        SString note;
        if (type == "Flash" && !commandLine.notTaken.isEmpty())
            note.format("~~cmdLineNotTaken~~Ohne -burn nimmt Zentrim von der Kommandozeile nicht: %1$s. Mit -burn "
                        "stehen Dateien und Fuse-Werte hier.~~Without -burn Zentrim does not take from the "
                        "command line: %1$s. With -burn the files and fuse values stand here.",
                        commandLine.notTaken.c_str());
        if (view.isValid())
            view.put_innerHTML(note.isEmpty() ? SString() : SString("<div class='dump'>") + pagetext::html(note) + "</div>");
    } else {
        // A missing file has no bytes: the size of the file named before is gone.
        setSetting(type + "BinSize", "0");
        if (input.isValid())
            input.put_className("file red");
        if (view.isValid())
            view.put_innerHTML(SString("<div class='dump'>") + "~~fileNotFound~~Datei nicht gefunden." + "</div>");
        shownMissing = true;
    }
    setSetting(inputId, path);
    if (type == "Flash")
        onNewFlashFile(changed);
}

SString HtmlView::hexDump(const SMem& data, int bytesPerLine)
{
    SString result;
    if (bytesPerLine < 1)
        bytesPerLine = 1;
    // Every address as wide as the largest: four digits up to 64 KiB, more only beyond.
    int width = 4;
    for (unsigned rest = static_cast<unsigned>(data.getSize() > 0 ? data.getSize() - 1 : 0) >> 16; rest != 0;
         rest >>= 4)
        ++width;
    SString line;
    SString text;
    for (int i = 0; i < data.getSize(); ++i) {
        const int column = i % bytesPerLine;
        if (column == 0) {
            line.format("%0*X ", width, static_cast<unsigned>(i));
            text = SString();
        }
        const uint8_t byte = data.getAt(i);
        SString cell;
        cell.format("%02X ", byte);
        line += cell;
        // Only printable ASCII stands as itself; anything else would show as a code-page glyph.
        const char shown = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
        text.append(&shown, 1);
        if (column == bytesPerLine - 1 || i == data.getSize() - 1) {
            for (int pad = column + 1; pad < bytesPerLine; ++pad)
                line += "   ";
            result += line;
            result += " ";
            result += text;
            result += "\r\n";
        }
    }
    return result;
}

SString HtmlView::formatDump(const SString& text)
{
    SStringList lines;
    lines.split(text, "\r\n");
    SRegExp expression;
    SString html;
    for (int i = 0; i < lines.getCount(); ++i) {
        SString line;
        line.append(lines.getAt(i));
        line = pagetext::html(line);
        line.replace(" ", "&nbsp;");
        if (!line.isEmpty())
            line = expression.replace(line, "/^([a-f0-9]*)/ig", "<b>{{1}}</b>");
        if (line.isEmpty())
            continue;
        if (!html.isEmpty())
            html += "<br>";
        html += line;
    }
    return html;
}

// ---- page switch -------------------------------------------------------------------------------------

void HtmlView::onShowPage(const SString& page)
{
    SDebug::instance().print(SString("HtmlView::onShowPage(..) page=") + page);
    // A tab chosen by key keeps the keyboard on the page.
    focusPage();
    if (page != "page_hardware")
        sendJS("$('outputFrame').style.display='none';Combos('visible');");
    if (page == "filesearch")
        showSerialNext();
    if (page != "mcuread")
        return;
    saveData();
    AvrMcuXml& database = AvrMcuXml::instance();
    database.selectMcu(getSetting("mcu"));
    SHtmlElement connection = getElement("readConnectString");
    if (connection.isValid() && worker)
        connection.put_innerHTML(worker->getConnectString(true));
    struct Size {
        const char* id;
        int bytes;
    };
    const Size sizes[] = {{"flashsize", database.getFlashSize("")}, {"eepromsize", database.getEepromSize("")}};
    for (const Size& size : sizes) {
        SHtmlElement element = getElement(size.id);
        if (!element.isValid())
            continue;
        SString text;
        if (size.bytes >= 0)
            text.formatPlural(unsigned(size.bytes), "~~memorySize~~%1$d Byte~~%1$d Byte~~%1$d byte~~%1$d bytes",
                              size.bytes);
        else
            text = "--";
        element.put_innerHTML(text);
    }
}

// ---- choosing files -------------------------------------------------------------------------------------

void HtmlView::onFileOpen(const SString& type, const SString& name, bool noDialog)
{
    SDebug::instance().print(SString("HtmlView::onFileOpen(..) type=") + type + ", fname=" + name);
    SString filter("~~allFilesFilter~~Alle Dateien (*.*)|*.*");
    if (type == "Flash") {
        filter = "~~programFilesFilter~~Programmdateien (*.hex;*.elf;*.bin;*.raw)|*.hex;*.elf;*.bin;*.raw|";
        filter += "Intel-Hex (*.hex)|*.hex|AVR-ELF (*.elf)|*.elf|";
        filter += "~~binFilesFilter~~Bin\xE4rdateien (*.bin;*.raw)|*.bin;*.raw|~~Binary files (*.bin;*.raw)|*.bin;*.raw|";
        filter += "~~allFilesFiltereepromFilesFilter~~EEprom Dateien (*.eep;*.bin;*.raw;*.txt;*.elf;*.hex)|"
                  "*.eep;*.bin;*.raw;*.txt;*.elf;*.hex|";
        filter += "~~autoDetectIhexBinFilter~~Autodetect ihex/bin (*.eep)|*.eep|";
        filter += "~~binTxtFilesFilter~~Bin\xE4rdateien (*.bin;*.raw;*.txt)|*.bin;*.raw;*.txt|~~Binary files (*.bin;*.raw;*.txt)|"
                  "*.bin;*.raw;*.txt|";
        filter += "AVR-ELF (*.elf)|*.elf|";
        filter += "Intel-Hex (*.hex)|*.hex|";
        filter += "~~allFilesFilter~~Alle Dateien (*.*)|*.*";
    }

    SString path;
    const bool fromDialog = name.isEmpty() && !noDialog;
    if (!fromDialog) {
        path.append(name);
    } else if (!chooseFile(this, false, filter, "", "~~fileSearch~~Datei suchen", path)) {
        return;
    }

    // A given name came from the field itself (the user may be typing in it right now):
    // only a name chosen in the dialog goes into the field, and an empty one empties it.
    const bool intoField = fromDialog || path.isEmpty();
    if (intoField && type == "Flash")
        putInputValue(*this, "dateiFlash", path);
    else if (intoField && type == "EEprom")
        putInputValue(*this, "dateiEEprom", path);
    // A file chosen in the dialog is meant to be burnt: its box is ticked (by a click, so
    // that the page tells the setting).
    if (fromDialog && !path.isEmpty() && (type == "Flash" || type == "EEprom"))
        setInputValue(type == "Flash" ? "chkFlash" : "chkEEprom", true);

    if (type != "Flash")
        return;

    // An ELF program brings its fuses and lock bits along, and its EEPROM data when it has
    // any; the rule is the burn request's (BurnRequest::elfFileChoice).
    bool exists = false;
    bool checked = inputChecked(*this, "chkEEprom", &exists);
    const BurnRequest::ElfFileChoice elf =
        BurnRequest::elfFileChoice(path, commandLine, inputValue(*this, "dateiEEprom"));
    if (elf.takeEeprom) {
        putInputValue(*this, "dateiEEprom", path);
        if (!checked && exists)
            getElement("chkEEprom").click();
        setSetting("chkEEprom", "TRUE");
    } else if (elf.untickEeprom) {
        if (checked && exists)
            getElement("chkEEprom").click();
        setSetting("chkEEprom", "FALSE");
    }
    for (const BurnRequest::ElfByte& byte : elf.bytes) {
        setInputValue("chkFuse", true);
        setInputValue(byte.check, true);
        putInputValue(*this, byte.field, byte.value);
    }
}

void HtmlView::onNewFlashFile(bool fileChanged)
{
    SDebug::instance().print("HtmlView::onNewFlashFile(..)");
    if (fileChanged && !commandLine.keepFuses) {
        setInputValue("chkFuse", false);
        setSetting("chkFuse", "FALSE");
    }
    SString path = getSetting("dateiFlash");
    onFileOpen("Flash", path, path.isEmpty());
}

namespace {

// The fuse file's keys of the low, high and extended fuse and the lock, with their fields.
struct FuseFileEntry {
    const char* key;
    const char* fuse;   // the byte's name in the fuse string
    const char* field;
    const char* check;
};

// As the one fuse table gives them.
constexpr std::array<FuseFileEntry, std::size(kFuseBytes)> kFuseFileEntries = [] {
    std::array<FuseFileEntry, std::size(kFuseBytes)> entries{};
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = {kFuseBytes[i].fileKey, kFuseBytes[i].name, kFuseBytes[i].setting, kFuseBytes[i].check};
    return entries;
}();

// Why a line of a fuse file cannot be applied to the controller, "" when it can: the byte
// it names is no byte of the controller, or its value is no byte.
SString fuseFileLineFault(const PartFamily& part, const FuseFileEntry* classic, const SString& name,
                          const SString& value)
{
    const SString& mcu = part.mcu;
    AvrMcuXml& database = AvrMcuXml::instance();
    const bool known = database.init() && database.findPartByName(mcu)->isValid();
    SString reason;
    bool has = true;
    if (!classic) {
        // A UPDI, TPI or PDI part's configuration bytes by the names -F takes ("bodcfg").
        has = FuseSet::isByteName(name) && part.hasNamedByte(name);
    } else if (known && std::strcmp(classic->fuse, "lock") == 0) {
        if (!database.hasLockByte(mcu)) {
            reason.formatPlural(unsigned(part.lockSize),
                                "~~fuseFileLockKey~~die Sperre des %1$s ist ein Schl\xFCssel aus %2$d Byte~~die "
                                "Sperre des %1$s ist ein Schl\xFCssel aus %2$d Bytes~~the lock of the %1$s is a key of "
                                "%2$d byte~~the lock of the %1$s is a key of %2$d bytes",
                                mcu.c_str(), part.lockSize);
            return reason;
        }
    } else if (known) {
        // A controller with one fuse byte keeps it as "fuse"; the low fuse's key fills it.
        has = !part.named &&
              (!database.getFuseDefault(classic->fuse, mcu).isEmpty() ||
               (std::strcmp(classic->fuse, "lfuse") == 0 && !database.getFuseDefault("fuse", mcu).isEmpty()));
    }
    if (!has) {
        reason.format("~~fuseFileNoByte~~%1$s ist kein Byte des %2$s~~%1$s is no byte of the %2$s", name.c_str(),
                      mcu.c_str());
        return reason;
    }
    uint8_t byte = 0;
    if (!FuseSet::parseFileValue(value, byte))
        reason = "~~fuseFileNoValue~~der Wert ist kein Byte (zwei Hexadezimalziffern, etwa 54 oder 0x54)~~the value is no "
                 "byte (two hexadecimal digits, such as 54 or 0x54)";
    return reason;
}

} // namespace

int HtmlView::loadFuseFile(const SString& path)
{
    SFileIni ini;
    if (!ini.open(path, false, true))
        return 0;
    // Every line is judged before anything is taken: a file with a line that cannot be
    // applied is refused whole, naming that line and why.
    const PartFamily& part = chosenFamily();
    SStringList lines;
    ini.getSectionLines("Fuse", lines);
    SString classicValues[4];
    FuseSet named;
    for (int i = 0; i < lines.getCount(); ++i) {
        const SString& whole = lines.getAt(i);   // blank lines and ";" comments left out
        const int eq = whole.findChar('=');
        // The file's bytes as they are (an assigned text beginning with "~~" would be looked up).
        SString name;
        SString value;
        name.append(whole.getBuffer(), eq < 0 ? whole.getLength() : eq);
        if (eq >= 0)
            value.append(whole.getBuffer() + eq + 1, whole.getLength() - eq - 1);
        name.trim();
        value.trim();
        int classic = -1;
        for (int k = 0; k < 4; ++k)
            if (name.compare(kFuseFileEntries[k].key, true) == 0)
                classic = k;
        SString byteName = name;
        if (classic < 0)
            byteName.toLower();
        // A line that says no byte and value is not silently passed over: the file is
        // taken whole or not at all.
        SString fault;
        if (eq < 0)
            fault = "~~fuseFileNoEquals~~der Zeile fehlt das \"=\" zwischen Name und Wert~~the line lacks the \"=\" "
                    "between name and value";
        else if (value.isEmpty())
            fault = "~~fuseFileEmptyValue~~der Zeile fehlt der Wert~~the line lacks its value";
        else
            fault = fuseFileLineFault(part, classic < 0 ? nullptr : &kFuseFileEntries[classic],
                                      classic < 0 ? byteName : name, value);
        if (!fault.isEmpty()) {
            SString text;
            text.format("~~fuseFileRefused~~Fehler: Die Fuse-Datei '%1$s' wird nicht \xFC" "bernommen, nichts aus ihr "
                                "ist gesetzt.~~Error: the fuse file '%1$s' is not taken; nothing of it is set.",
                        path.c_str());
            text += "\r\n";
            SString line;
            line.format("~~fuseFileWholeLine~~Zeile '%1$s': %2$s~~Line '%1$s': %2$s", whole.c_str(), fault.c_str());
            text += line;
            messageBox(text, "~~error~~Fehler", MB_ICONERROR);
            return 0;
        }
        uint8_t byte = 0;
        FuseSet::parseFileValue(value, byte);
        if (classic >= 0)
            classicValues[classic].format("%02X", byte);
        else
            named.add(byteName, byte);
    }

    setInputValue("chkFuseLow", false);
    setInputValue("chkFuseHigh", false);
    setInputValue("chkFuseExt", false);
    setInputValue("chkLock", false);
    setInputValue("chkFuse", false);
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        const FuseFileEntry& entry = kFuseFileEntries[k];
        if (classicValues[k].isEmpty())
            continue;
        if (!any)
            setInputValue("chkFuse", true);
        any = true;
        setInputValue(entry.check, true);
        setSetting(entry.check, "TRUE");
        putInputValue(*this, entry.field, classicValues[k]);
        setSetting(entry.field, classicValues[k]);
    }
    // A UPDI, TPI or PDI part's configuration bytes go to the burn by name, as -F's do.
    if (part.named) {
        setSetting("fusesByName", named.text());
        if (!named.isEmpty()) {
            setInputValue("chkFuse", true);
            setSetting("chkFuse", "TRUE");
        }
        showFuseFields();
    }
    return 1;
}

// ---- fuse editor ---------------------------------------------------------------------------------------

void HtmlView::showFuseDialog(bool saveFirst)
{
    // The editor takes a moment to appear: the window shows it is busy meanwhile.
    FusesDlg dialog;
    dialog.showBusy(getHandle());
    if (saveFirst)
        saveData();
    dialog.worker = worker;
    if (!dialog.loadFuses()) {
        SDebug::instance().print(SString("HtmlView::showFuseDialog(..) FEHLER: ") + dialog.errorText);
        messageBox(dialog.errorText, "~~error~~Fehler", MB_ICONINFORMATION);
        // Without the editor a fuses-only run has failed; the caller reads the exit code.
        if (!saveFirst)
            SApplication::instance().setExitCode(1);
        return;
    }
    if (!dialog.create(this))
        return;
    dialog.navigate(SResources::instance().getFile(SResources::instance().languagePage("fuses")));
    if (dialog.showModal() != 1)
        return;

    SString key;
    SMem block;
    bool anyTicked = false;
    // A UPDI, TPI or PDI part's ticked configuration bytes go to the burn by name, as -F's do
    // (the editor's model answered which kind of part it is).
    const bool namedPart = dialog.control.fuses.namedBytes;
    FuseSet named;
    for (int i = 0; i < dialog.values.getCount(); ++i) {
        if (!dialog.values.getAt(i, key, block))
            continue;
        // A part with one fuse byte calls it "fuse": the low fuse's field holds it.
        const FuseByteEntry* target = fuseByteEntry(key == "fuse" ? "lfuse" : key.c_str());
        SString check;
        if (i < dialog.checks.getCount())
            check = dialog.checks.getAt(i);
        if (!target && namedPart && block.getSize() == 1 && check == "TRUE")
            named.add(key, block.getAt(0));
        // A lock key of several bytes (AVR Dx/Ex) has no place in the one-byte lock field: it
        // goes to the burn whole, by name.
        if (target && block.getSize() > 1) {
            if (namedPart && check == "TRUE")
                named.add(key, std::vector<uint8_t>(block.getBuffer(), block.getBuffer() + block.getSize()));
            continue;
        }
        if (!target)
            continue;
        SString text = hexByte(block, 0);
        if (worker) {
            worker->config.setValue(target->setting, text);
            worker->config.setValue(target->check, check);
        }
        // The editor takes each byte's tick from the page: a byte left unticked there is
        // unticked here too, or the next burn would write it.
        bool ticked = getSetting(target->check) == "TRUE";
        anyTicked = anyTicked || ticked;
        setInputValue(target->check, ticked);
        if (ticked)
            putInputValue(*this, target->setting, text);
    }
    if (namedPart) {
        setSetting("fusesByName", named.text());
        anyTicked = anyTicked || !named.isEmpty();
    }
    // The fuses are written only when a byte is chosen; no byte ticked, nothing chosen.
    setInputValue("chkFuse", anyTicked);
    showFuseFields();
}
