// The page controller's core: filling the start page from the settings, storing the page's
// fields back, the output events of the runs, the 200 ms output pump and the settings
// bridge.
#include "HtmlView.h"

#include "AsciiCase.h"
#include "AvrMcuXml.h"
#include "BoardList.h"
#include "BurnRequest.h"
#include "Cp1252.h"
#include "HtmlViewDom.h"
#include "OutputManager.h"
#include "PageText.h"
#include "PageHost.h"
#include "PossibleOptions.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SEvent.h"
#include "SEventManager.h"
#include "SFileFind.h"
#include "SFileIni.h"
#include "SHtmlElement.h"
#include "SHtmlElementCollection.h"
#include "SHtmlInputElement.h"
#include "SHtmlSelectElement.h"
#include "SHtmlWindow2.h"
#include "SMapStringToString.h"
#include "SResources.h"
#include "STime.h"
#include "Worker.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// One tick at a time: file previews pump messages, so a tick can arrive within a tick.
bool g_tickRunning = false;

// Part names in the order people read them: runs of digits compare as numbers, the rest
// ignoring case, so ATmega8 < ATmega8U2 < ATmega16 < ATmega128 < ATmega168.
bool readingOrderLess(const SString& a, const SString& b)
{
    const char* p = a.getBuffer();
    const char* q = b.getBuffer();
    const char* pEnd = p + a.getLength();
    const char* qEnd = q + b.getLength();
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (p < pEnd && q < qEnd) {
        if (digit(*p) && digit(*q)) {
            while (p < pEnd && *p == '0')
                ++p;
            while (q < qEnd && *q == '0')
                ++q;
            const char* pStart = p;
            const char* qStart = q;
            while (p < pEnd && digit(*p))
                ++p;
            while (q < qEnd && digit(*q))
                ++q;
            if (p - pStart != q - qStart)
                return p - pStart < q - qStart;
            for (const char *x = pStart, *y = qStart; x < p; ++x, ++y)
                if (*x != *y)
                    return *x < *y;
            continue;
        }
        const unsigned char x = static_cast<unsigned char>(platform::asciiLower(*p));
        const unsigned char y = static_cast<unsigned char>(platform::asciiLower(*q));
        if (x != y)
            return x < y;
        ++p;
        ++q;
    }
    if ((p < pEnd) != (q < qEnd))
        return q < qEnd;   // a name that is the start of the other comes first
    return std::strcmp(a.c_str(), b.c_str()) < 0;
}

// The entries of a list in reading order of their texts.
void sortByReading(SMapStringToString& entries)
{
    std::vector<std::pair<SString, SString>> pairs;
    for (int i = 0; i < entries.getCount(); ++i)
        pairs.emplace_back(*entries.getKeyAt(i), *entries.getValueAt(i));
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& x, const auto& y) { return readingOrderLess(x.second, y.second); });
    entries.removeAll();
    for (const auto& [key, text] : pairs)
        entries.set(key, text);
}

// Of a list on a page nobody sees, only what its value becomes: the entry the setting names
// (the first that does, as the list spells it), or the first entry when nothing is set.
// A batch run without a display thus builds no option for hundreds of controllers.
void keepValueOnly(SMapStringToString& entries, const SString& setting)
{
    int keep = setting.isEmpty() && entries.getCount() > 0 ? 0 : -1;
    for (int i = 0; keep < 0 && i < entries.getCount(); ++i)
        if (entries.getKeyAt(i)->compare(setting, true) == 0)
            keep = i;
    if (keep < 0) {
        entries.removeAll();
        return;
    }
    const SString key = *entries.getKeyAt(keep);
    const SString text = *entries.getValueAt(keep);
    entries.removeAll();
    entries.set(key, text);
}

} // namespace

HtmlView::HtmlView()
{
    lastRunState = 3;
    idle = 1;
    helpLinkPrefix = HELP_LINK_PREFIX;
    flashRead.setSize(0);
    eepromRead.setSize(0);
}

HtmlView::~HtmlView()
{
    *alive = false;
}

// ---- settings bridge ----------------------------------------------------------------------------

SString HtmlView::getSetting(const SString& key)
{
    SString value;
    SEvent event;
    event.target = EVENT_TARGET;
    event.kind = EVENT_GET_SETTING;
    event.text.append(key);
    if (eventManager && eventManager->sendEvent(&event))
        value.append(event.result);
    return value;
}

SString HtmlView::fromPage(const SString& key, const SString& value)
{
    // What the page shows of a name whose bytes are no text (U+FFFD in their place), or of a
    // name with a line break (a text field drops it), is the name held or offered that it
    // shows.
    std::vector<SString> names;
    names.push_back(getSetting(key));
    SString put;
    if (putTexts.lookup(key, put))
        names.push_back(put);
    names.insert(names.end(), offeredPorts.begin(), offeredPorts.end());
    for (const SString& name : names) {
        const bool escaped = name.findChar(cp1252::kEscape) >= 0;
        if (name == value || (!escaped && name.findChar('\n') < 0 && name.findChar('\r') < 0))
            continue;
        const std::string_view held(name.getBuffer(), size_t(name.getLength()));
        std::string shown = escaped ? cp1252::fromUtf16Os(cp1252::toUtf16(held)) : std::string(held);
        std::erase_if(shown, [](char c) { return c == '\n' || c == '\r'; });
        if (shown == std::string_view(value.getBuffer(), size_t(value.getLength())))
            return name;
    }
    SString given;
    given.append(value);
    return given;
}

int HtmlView::setSetting(const SString& key, const SString& value)
{
    SEvent event;
    event.target = EVENT_TARGET;
    event.kind = EVENT_SET_SETTING;
    event.text.append(key);
    event.text.append("=");
    event.text.append(fromPage(key, value));
    if (!eventManager)
        return 0;
    return eventManager->sendEvent(&event) ? 1 : 0;
}

// ---- filling the page -------------------------------------------------------------------------------

void HtmlView::onDocumentComplete(IDispatch*, const SString& url)
{
    SDebug::instance().print(SString("HtmlView::onDocumentComplete(..): ") + url);

    if (url.find("about:blank") >= 0) {
        // The control's first, empty document: now the start page can come.
        if (!pagePath.isEmpty())
            navigate(pagePath);
    } else if (url.find("page_") >= 0) {
        fillPage();
    }

    invalidate();
    // Batch mode burns once, as soon as the start page is there; a page that loads again
    // starts nothing. The program starts that burn itself, not through the page, and from
    // the loop, not inside the browser's report.
    if (worker && worker->isBatchMode() && !worker->isConfigMode() && !batchBurnStarted &&
        getElement("btnBurn").isValid()) {
        batchBurnStarted = true;
        std::shared_ptr<bool> living = alive;
        platform::RunLoop::postTask(platform::RunLoop::currentThreadId(), [this, living] {
            if (*living)
                runBurn();
        });
    }
}

void HtmlView::fillPage()
{
    // The board cards come from the board list, before the fields get their values.
    SHtmlElement boards = getElement("boards");
    if (boards.isValid()) {
        BoardList list;
        list.load();
        boards.put_innerHTML(list.cardsHtml());
    }

    // The configuration mode's button is there from the start: filling the lists below
    // takes a moment, and a burn button must not be offered meanwhile.
    if (worker && worker->isConfigMode())
        sendJS("$('btnBurn').style.display='none';$('btnSave').style.display='inline';");
    // The card ticked: the board's own, that of "Other programmer" when the board is one of
    // avrdude's list chosen there.
    SString card = getSetting("board");
    if (getSetting("boardSonst") == "TRUE")
        card = "sonst";
    bool cardFound = false;
    // Input fields: text and check boxes by id, radio buttons by name.
    SHtmlElementCollection inputs = getElementsByTagName("INPUT", "");
    forEachElement(inputs, [this, &card, &cardFound](IDispatch* raw) {
        SHtmlElement element(raw);
        SHtmlInputElement input(raw);
        SString id, type, name;
        element.get_id(id);
        input.get_type(type);
        input.get_name(name);
        if (!id.isEmpty() && type != "radio") {
            SString setting = getSetting(id);
            if (setting.isEmpty())
                return;
            if (type == "text") {
                input.put_value(setting);
            } else if (type == "checkbox") {
                int checked = 0;
                input.get_checked(&checked);
                if ((checked != 0) != (setting == "TRUE"))
                    element.click();
            }
        } else if (type == "radio" && !name.isEmpty()) {
            SString value;
            input.get_value(value);
            const bool on = name == "board" ? value == card : value == getSetting(name);
            cardFound = cardFound || (on && name == "board");
            input.put_checked(on ? VARIANT_TRUE : VARIANT_FALSE);
        }
    });
    // A board key that has no card of its own ticks the card of the same programmer
    // (Tobrix2 that of Tobrix).
    if (!cardFound) {
        SHtmlElementCollection radios = getElementsByTagName("INPUT", "");
        forEachElement(radios, [this, &card, &cardFound](IDispatch* raw) {
            SHtmlInputElement input(raw);
            SString type, name, value;
            input.get_type(type);
            input.get_name(name);
            input.get_value(value);
            if (cardFound || type != "radio" || name != "board" || !sameBoard(value, card))
                return;
            cardFound = true;
            input.put_checked(VARIANT_TRUE);
        });
    }

    // Lists: the controllers and avrdude's programmers.
    PageHost* host = getPageHost();
    const bool unseen = worker && worker->isBatchMode() && host && !host->isDrawn();
    SHtmlElementCollection lists = getElementsByTagName("SELECT", "");
    forEachElement(lists, [this, unseen](IDispatch* raw) {
        SHtmlElement element(raw);
        SHtmlSelectElement select(raw);
        SString id;
        element.get_id(id);
        if (id.isEmpty())
            return;
        SMapStringToString entries;
        SString setting = getSetting(id);
        if (worker && id == "mcu") {
            // Unseen, the list holds only the controller set, which the database finds by its
            // name without a list of all of them.
            SXmlTag* part = unseen && !setting.isEmpty() ? AvrMcuXml::instance().getPart(setting) : nullptr;
            const SString mcu = part && part->isValid() ? part->getAttribute("mcu") : SString();
            if (!mcu.isEmpty() && mcu.compare(setting, true) == 0) {
                entries.set(mcu, mcu);
            } else {
                worker->options.getMcus(entries);
                // Sorted, so that typing a name in the open list finds that very controller.
                sortByReading(entries);
            }
        }
        // Unseen and unset, the list's value is its empty first entry: avrdude.conf is not
        // read for it.
        else if (worker && id == "progSonst" && !(unseen && setting.isEmpty()))
            worker->options.getDudeProgrammers(entries);
        if (unseen)
            keepValueOnly(entries, setting);
        fillSelect(element, select, entries, setting, id == "progSonst");
    });

    SHtmlElement versionElement = getElement("version");
    if (versionElement.isValid())
        versionElement.put_innerText(version);
    SHtmlElement buildElement = getElement("build");
    if (buildElement.isValid())
        buildElement.put_innerText(SResources::instance().getResourceList().getValue("Build", "Count", ""));

    bool configMode = worker && worker->isConfigMode();
    bool batchMode = worker && worker->isBatchMode();
    if (!configMode) {
        fillDumps("Flash", true);
        fillDumps("EEprom", true);
        showSerialNext();
        showProductionTally(-1);
    }
    if (!timerId)
        timerId = startTimer(200, 0, 0);
    showFuseFields();

    SString script("tabMakeHead('mytab','tab_auf.png','tab_zu.png',97);");
    if (configMode) {
        SApplication::instance().setExitCode(1);
        script += "tabSelect('mytab','page_hardware');\r\n";
        script += "tabDisable('mytab','filesearch');\r\n";
        script += "tabDisable('mytab','mcuread');\r\n";
        script += "tabDisable('mytab','ausgabe');\r\n";
        script += "tabDisable('mytab','hilfe');\r\n";
        script += "$('btnBurn').style.display='none';\r\n";
        script += "$('btnSave').style.display='inline';\r\n";
    } else if (batchMode) {
        script += "tabSelect('mytab','ausgabe');\r\n";
    }
    sendJS(script);
    // The keyboard reaches the page from the start.
    focusPage();
}

namespace {

// An entry's shown text: a name from a file (settings, avrdude.conf) may be of any length, and
// a list is as wide as its longest entry. A longer one ends in an ellipsis; its value stays whole.
SString listText(const SString& text)
{
    constexpr int kLongest = 48;
    if (text.getLength() <= kLongest)
        return text;
    SString shown;
    shown.append(text.getBuffer(), kLongest - 1);
    shown.append("\x85");   // the ellipsis
    return shown;
}

} // namespace

void HtmlView::fillSelect(SHtmlElement& element, SHtmlSelectElement& select, SMapStringToString& entries,
                          const SString& setting, bool noneFirst)
{
    // The options go in as one piece of HTML: a list of several hundred controllers option
    // by option would cost a round trip into the browser for every call.
    SString html;
    SString chosen;
    // A list that may be left unchosen starts with an empty entry: nothing is chosen for
    // the user (the first entry of avrdude's list would be).
    if (noneFirst) {
        html += "<option value=''>";
        html += pagetext::html("~~chooseProgrammer~~(bitte w\xE4hlen)~~(please choose)");
        html += "</option>";
    }
    for (int i = 0; i < entries.getCount(); ++i) {
        const SString& key = *entries.getKeyAt(i);
        const SString& text = *entries.getValueAt(i);
        html += "<option value='";
        html += pagetext::html(key);
        html += "'>";
        html += pagetext::html(listText(text));
        html += "</option>";
        if (chosen.isEmpty() && !setting.isEmpty() && key.compare(setting, true) == 0)
            chosen.append(key);
    }
    // A setting the list does not offer stays the setting: it gets an option of its own,
    // so storing the page's fields does not lose it.
    if (!setting.isEmpty() && chosen.isEmpty()) {
        html += "<option value='";
        html += pagetext::html(setting);
        html += "'>";
        html += pagetext::html(listText(setting));
        html += "</option>";
        chosen.append(setting);
    }
    element.put_innerHTML("");
    if (!html.isEmpty())
        element.put_innerHTML(html);
    if (!chosen.isEmpty())
        select.put_value(chosen);
}

// ---- storing the page ---------------------------------------------------------------------------------

void HtmlView::saveData()
{
    DWORD start = STime::getTickCount();
    SHtmlElementCollection inputs = getElementsByTagName("INPUT", "");
    forEachElement(inputs, [this](IDispatch* raw) {
        SHtmlElement element(raw);
        SHtmlInputElement input(raw);
        if (!input.isValid())
            return;
        SString id, type;
        element.get_id(id);
        input.get_type(type);
        // A named configuration byte's fields go into fusesByName (saveFuseFields).
        if (id.startsWith("named_") || id.startsWith("chkNamed_"))
            return;
        if (type == "text") {
            if (id.isEmpty())
                return;
            SString value;
            input.get_value(value);
            // A program file typed since the last tick: its preview and what the file brings
            // along come first, as the tick would have shown them.
            if ((id == "dateiFlash" || id == "dateiEEprom") && !(fromPage(id, value) == getSetting(id))) {
                fillDumps(id.mid(5), false);
                return;
            }
            setSetting(id, value);
        } else if (type == "checkbox") {
            if (id.isEmpty())
                return;
            int checked = 0;
            input.get_checked(&checked);
            setSetting(id, checked ? "TRUE" : "FALSE");
        } else if (type == "radio") {
            int checked = 0;
            input.get_checked(&checked);
            if (!checked)
                return;
            SString name, value;
            input.get_name(name);
            input.get_value(value);
            // The card of a board key that has none of its own keeps that key.
            if (name == "board" && value != "sonst" && getSetting("boardSonst") != "TRUE" &&
                sameBoard(value, getSetting("board")))
                return;
            setSetting(name, value);
        }
    });

    // The fuse fields belong to the controller they were made for: they are stored before the
    // lists, where another controller chosen now puts them away under it and brings out its own.
    saveFuseFields();
    SHtmlElementCollection lists = getElementsByTagName("SELECT", "");
    forEachElement(lists, [this](IDispatch* raw) {
        SHtmlElement element(raw);
        SHtmlSelectElement select(raw);
        SString id, value;
        element.get_id(id);
        select.get_value(value);
        setSetting(id, value);
    });
    if (!(getSetting("mcu") == namedFusesMcu))
        showFuseChoices();

    // "sonst" on the page means a programmer of avrdude's list: the setting board always
    // names a real programmer, boardSonst says where it came from (the radio buttons said it).
    setSetting("boardSonst", "FALSE");
    BurnRequest::settleBoard([this](const char* key) { return getSetting(key); },
                             [this](const char* key, const SString& value) { setSetting(key, value); });
    SDebug::instance().printf("HtmlView::saveData(..) -Zeit: %d", static_cast<int>(STime::getTickCount() - start));
}

bool HtmlView::saveChoices(bool readPage)
{
    if (!worker || worker->isBatchMode() || worker->isConfigMode() || worker->isFusesMode() || !pageShown())
        return true;
    if (readPage)
        saveData();
    return worker->saveSettings();
}

bool HtmlView::pageShown()
{
    return hasBrowser() && getElement("btnBurn").isValid();
}

bool HtmlView::sameBoard(const SString& a, const SString& b)
{
    if (a == b)
        return true;
    if (!worker || a.isEmpty() || b.isEmpty())
        return false;
    const PossibleBoard* first = worker->options.boards.getBoard(a);
    const PossibleBoard one = first ? *first : PossibleBoard();
    const PossibleBoard* second = worker->options.boards.getBoard(b);
    return second && !one.id.isEmpty() && !second->id.isEmpty() && one.progType == second->progType &&
           one.progSubType == second->progSubType;
}

void HtmlView::setInputValue(const SString& id, bool checked)
{
    SHtmlElement element = getElement(id);
    SHtmlInputElement input(element.getInterface());
    if (!input.isValid())
        return;
    int state = 0;
    input.get_checked(&state);
    if ((state != 0) != checked)
        element.click();
}

bool HtmlView::clickElement(const SString& id)
{
    SHtmlElement element = getElement(id);
    if (!element.isValid())
        return false;
    element.click();
    return true;
}

// ---- output events ---------------------------------------------------------------------------------------

bool HtmlView::execScript(const SString& script, const char* caller)
{
    SHtmlWindow2 window;
    getDocument().get_parentWindow(window.getInterfaceAddress2());
    SVariant result;
    if (window.execScript(script, "javascript", &result))
        return true;
    SString line("FEHLER: ");
    line += caller;
    line += " win.execScript('";
    line += script;
    line += "')";
    SDebug::instance().print(line);
    return false;
}

int HtmlView::onEvent(SEvent* event)
{
    if (!event || event->target != EVENT_TARGET)
        return 0;
    switch (event->kind) {
    case EVENT_OUTPUT_CLEARED:
        execScript("clearOutput();", "HtmlView::onEvent(..)");
        updateElement("idOutputFrameHelpLink", "");
        event->kind = 1;
        return 1;
    case EVENT_RUN_STATE: {
        int state = static_cast<int>(event->number);
        if (state == 0 || state == 1)
            endProgress(state);
        showOutputHelpLink();
        SString script;
        script.format("outputFertig(%d);", state);
        execScript(script, "HtmlView::onEvent(..)");
        lastRunState = state;
        event->kind = 1;
        return 1;
    }
    default:
        return 0;
    }
}

// ---- the 200 ms tick ---------------------------------------------------------------------------------------

void HtmlView::onTimer(unsigned int, unsigned int, unsigned int, unsigned int)
{
    if (g_tickRunning)
        return;
    g_tickRunning = true;

    // Only what changed is read from the page: a field it said was typed in, or a file shown
    // as missing that is there now. A tick with nothing new calls nothing in the page.
    if (!(worker && worker->isConfigMode())) {
        const char* types[] = {"Flash", "EEprom"};
        for (int i = 0; i < 2; ++i) {
            const bool appeared = missingShown[i] && SFileFind::exists(getSetting(SString("datei") + types[i]));
            if (!fileFieldChanged[i] && !appeared)
                continue;
            fileFieldChanged[i] = false;
            fillDumps(types[i], false);
        }
    }
    pumpOutput();
    g_tickRunning = false;
}

void HtmlView::noteFileField(const SString& id)
{
    if (id == "dateiFlash")
        fileFieldChanged[0] = true;
    else if (id == "dateiEEprom")
        fileFieldChanged[1] = true;
}

void HtmlView::pumpOutput()
{
    // A call from within the loop that showing a part spins would take later parts before the
    // one in hand: the outer call goes on taking them in their order.
    if (!worker || pumping)
        return;
    pumping = true;
    OutputManager& output = worker->outputManager;
    // The progress first: a back end that reported faster than the window showed has its
    // lines complete before the run's last text (its outcome) appears. Of several texts of one
    // line only the last is shown: each costs the page a round of updates, and a programmer
    // that reports block by block would leave the bars behind the bytes written.
    std::vector<SString> progressTexts;
    SString progress;
    while (output.takeProgress(progress))
        progressTexts.push_back(progress);
    for (size_t i = 0; i < progressTexts.size(); ++i) {
        SString line = progressTexts[i];
        line = line.splitOff("|");
        bool later = false;
        for (size_t j = i + 1; j < progressTexts.size() && !later; ++j) {
            SString other = progressTexts[j];
            later = other.splitOff("|") == line;
        }
        if (!later)
            showProgress(progressTexts[i]);
    }
    output.takeLines([this](const SString& text, bool error, bool markup) {
        appendOutput(text, markup);
        noteOutput(text, error, markup);
    });
    pumping = false;
}

// ---- helpers --------------------------------------------------------------------------------------------------

void HtmlView::letPageDraw()
{
    PageHost* host = getPageHost();
    SApplicationBasic::instance().wait(host && !host->isDrawn() ? 0 : 50);
}

void HtmlView::setMainTitle(const SString& title)
{
    if (SWindow* main = SApplication::instance().getMainWindow())
        main->setText(title);
}

SString HtmlView::productTitle() const
{
    SString title(TITLE);
    title.append(version);
    title.trim();
    return title;
}

SString HtmlView::jsString(const SString& text)
{
    return pagetext::script(text);
}
