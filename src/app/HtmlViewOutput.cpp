// The display side of the page controller: the protocol of a run in the output pane, the
// progress lines (bars of 2 pixels per percent, status texts, the fuse bytes), the window
// title during a run and the help link under the search findings.
#include "HtmlView.h"

#include "AvrMcuXml.h"
#include "ConfigWarnings.h"
#include "Cp1252.h"
#include "FuseSet.h"
#include "HtmlViewDom.h"
#include "PageText.h"
#include "SRegExp.h"
#include "SDebug.h"
#include "SFileIni.h"
#include "SMapStringToString.h"
#include "SHtmlElement.h"
#include "SHtmlStyle.h"
#include "SLanguage.h"
#include "SStringList.h"
#include "SVariant.h"
#include "Terminal.h"
#include "Worker.h"

#include <cstdio>
#include <string>

namespace {

// A byte count written by the file previews ("1.234" or "1234"); 0 when it holds no number.
long byteCount(const SString& text)
{
    SString digits = rawCopy(text);
    digits.replace(".", "");
    digits.trim();
    if (digits.isEmpty() || !digits.isNumber('d'))
        return 0;
    return digits.toLong();
}

// part of whole in whole percent, truncated; 0 for a memory or job without a size.
long percentOf(long part, long whole)
{
    if (whole <= 0)
        return 0;
    return static_cast<long>(static_cast<long long>(part) * 100 / whole);
}

// A bar never reaches outside its 200 pixels.
long barWidth(long percent)
{
    if (percent < 0)
        return 0;
    return 2 * (percent > 100 ? 100 : percent);
}

SHtmlStyle styleOf(SHtmlElement& element)
{
    SHtmlStyle style;
    if (element.isValid())
        element.get_style(style.getInterfaceAddress2());
    return style;
}

} // namespace

int HtmlView::memorySize(const SString& memory, const SString& mcu)
{
    AvrMcuXml& database = AvrMcuXml::instance();
    return memory == "flash" ? database.getFlashSize(mcu) : database.getEepromSize(mcu);
}

// ---- output -----------------------------------------------------------------------------------------

bool HtmlView::outputFrameDisplay(SString& display)
{
    SHtmlElement frame = getElement("outputFrame");
    SHtmlStyle style = styleOf(frame);
    if (!style.isValid())
        return false;
    style.get_display(display);
    return true;
}

SString HtmlView::breakableBlanks(const SString& html)
{
    static const char nbsp[] = "&nbsp;";
    const size_t width = sizeof nbsp - 1;
    const std::string text(html.c_str(), size_t(html.getLength()));
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t run = 0;
        while (text.compare(i + run * width, width, nbsp) == 0)
            ++run;
        if (run == 0)
            out += text[i++];
        else
            out += run == 1 ? std::string(" ") : text.substr(i, run * width);
        i += run * width;
    }
    SString result;
    result.append(out.c_str(), static_cast<int>(out.size()));
    return result;
}

void HtmlView::appendOutput(const SString& text, bool markup)
{
    SString html = converter.convert(text, markup);
    SString display;
    if (!outputFrameDisplay(display))
        return;
    const bool popup = display == "block";
    SHtmlElement target = getElement(popup ? "output" : "protokoll");
    if (!target.isValid())
        return;
    // The findings box wraps its sentences at the words: a lone blank between words may
    // break there; runs of blanks (columns of a table) stay as they are.
    if (popup)
        html = breakableBlanks(html);
    target.insertAdjacentHTML("beforeEnd", html);
    target.scrollIntoView(SVariant());
}

void HtmlView::noteOutput(const SString& text, bool failure, bool markup)
{
    if (worker && worker->isBatchMode())
        report.note(text, failure, markup);
}

bool HtmlView::writeRunResult(int result)
{
    // How the Worker's burn stopped; a burn that did not reach it failed.
    RunOutcome outcome = worker->lastOutcome;
    if (result == 1)
        outcome = RunOutcome{StopWord::none, {}};
    else if (outcome.ok())
        outcome.stop = StopWord::failed;
    return report.finish(*worker, outcome, [this] { pumpOutput(); });
}

void HtmlView::markRunUnfinished()
{
    if (worker)
        report.start(*worker);
}

void HtmlView::showOutputHelpLink()
{
    SString display;
    if (!outputFrameDisplay(display))
        return;
    if (display != "block")
        return;
    SString topic;
    if (worker)
        topic = rawCopy(worker->outputManager.helpCode);
    if (topic.isEmpty()) {
        updateElement("idOutputFrameHelpLink", "");
        return;
    }
    SString html("<a href='");
    html += helpLinkPrefix;
    html += converter.convert(topic);
    html += "&lang=";
    html += SLanguage::instance().language;
    html += "'>";
    html += "~~idHilfe~~Hilfe~~Help";
    html += "</a>";
    updateElement("idOutputFrameHelpLink", html);
}

// ---- preparing the progress display -------------------------------------------------------------------

void HtmlView::initProgressLine(SString& script, const SString& action, const SString& mcu, const char* name,
                                const char* memory, const char* checkKey, const char* sizeKey, const char* barId,
                                const char* fillId)
{
    // The line shows the job ahead: nothing done yet of the bytes to write (the file's) or
    // to read (the memory's).
    SString done("'--'");
    SString totalText("'--'");
    SString status("--");
    bool open = false;
    SString readAction("read|");
    readAction += memory;
    if (action == "burn" && getSetting(checkKey) == "TRUE") {
        open = true;
        totalText = SString::formatNumber(static_cast<int>(byteCount(getSetting(sizeKey))));
    } else if (action == readAction) {
        open = true;
        long total = memorySize(memory, mcu);
        if (total > 0)
            totalText = SString::formatNumber(static_cast<int>(total));
    }
    if (open) {
        status = "~~wait~~warte";
        done = "0";
    }
    progressOpen[SString(memory) == "flash" ? 0 : 1] = open;
    progressStarted[SString(memory) == "flash" ? 0 : 1] = false;

    script += "initProgress('";
    script += name;
    script += "',";
    script += done;
    script += ",";
    script += totalText;
    script += ",";
    script += jsString(status);
    script += ",true,'0%');\n";

    SHtmlElement bar = getElement(barId);
    SHtmlStyle barStyle = styleOf(bar);
    if (barStyle.isValid())
        barStyle.put_width(SVariant(0));
    SHtmlElement fill = getElement(fillId);
    SHtmlStyle fillStyle = styleOf(fill);
    if (fillStyle.isValid())
        fillStyle.put_width(SVariant(open ? 200 : 0));
}

void HtmlView::initProgress(const SString& action)
{
    saveData();
    SString mcu = getSetting("mcu");
    SString script;
    initProgressLine(script, action, mcu, "Flash", "flash", "chkFlash", "FlashBinSize", "progressFlashBar",
                     "progressFlashFill");
    initProgressLine(script, action, mcu, "Eeprom", "eeprom", "chkEEprom", "EEpromBinSize", "progressEepromBar",
                     "progressEepromFill");
    script += "initProgress('Fuse','&nbsp;','&nbsp;','--',false,'0%');\n";
    SDebug::instance().print(SString("HtmlView::initProgress(..) js=") + script);
    sendJS(script);

    if (action == "burn" && getSetting("chkFuse") == "TRUE") {
        SString html;
        if (getSetting("chkFuseLow") == "TRUE")
            html += "<span id='progressFuseLow' style='background-color:#aaf;'>Low</span>&nbsp;";
        if (getSetting("chkFuseHigh") == "TRUE")
            html += "<span id='progressFuseHigh' style='background-color:#aaf;'>High</span>&nbsp;";
        if (getSetting("chkFuseExt") == "TRUE")
            html += "<span id='progressFuseExt' style='background-color:#aaf;'>Ext</span>&nbsp;";
        // A UPDI, TPI or PDI part's bytes by name, as the burn writes them: before the lock.
        FuseSet named;
        SString error;
        bool key = false;
        if (chosenFamily().named && FuseSet::parse(getSetting("fusesByName"), named, error)) {
            for (const FuseSet::Byte& byte : named) {
                if (byte.name == "lock") {
                    key = true;
                    continue;
                }
                html += "<span id='progressFuse_";
                html += pagetext::html(byte.name);
                html += "' style='background-color:#aaf;'>";
                html += pagetext::html(ConfigWarnings::shownName(mcu, byte.name));
                html += "</span>&nbsp;";
            }
        }
        if (getSetting("chkLock") == "TRUE" || key)
            html += "<span id='progressFuseLock' style='background-color:#aaf;'>Lock</span>";
        SHtmlElement status = getElement("progressFuseStatusText");
        if (status.isValid())
            status.put_innerHTML(html);
    }
}

// ---- one progress text ---------------------------------------------------------------------------------

void HtmlView::showProgress(const SString& progress)
{
    SString rest = rawCopy(progress);
    SString memory = rest.splitOff("|");
    SString phase = rest.splitOff("|");
    SString doneText = rest.splitOff("|");
    doneText.trim();
    SString totalText = rawCopy(rest);
    totalText.trim();
    long done = doneText.toLong();
    long total = totalText.toLong();
    // Some back ends say "Fehler" for "error".
    bool failed = phase == "error" || phase == "Fehler";
    // A step the run never came to (it found the part locked first) is no error of its own.
    const bool notDone = phase == "notdone";

    if (memory == "flash" || memory == "eeprom") {
        bool flash = memory == "flash";
        if (notDone) {
            progressOpen[flash ? 0 : 1] = false;
            progressStarted[flash ? 0 : 1] = true;
            showNotDone(flash ? 0 : 1);
            return;
        }
        const char* name = flash ? "Flash" : "Eeprom";
        bool numbers = !doneText.isEmpty() && !totalText.isEmpty();
        // The bar is the current job: its done part against its bytes in all.
        long jobPct = percentOf(done, total);
        if (phase == "ok" && (!numbers || total <= 0))
            jobPct = 100;

        SString status;
        if (phase == "write") {
            status = "~~burning~~brennt";
        } else if (phase == "verify") {
            status = "~~verifying~~\xFC" "berpr\xFC" "ft";
        } else if (phase == "ok") {
            status = "ok";
        } else if (failed) {
            status = "~~error~~Fehler";
        } else if (phase == "read") {
            status = "~~reading~~liest";
        } else {
            status = phase;
        }
        if (phase == "ok" || failed)
            progressOpen[flash ? 0 : 1] = false;
        progressStarted[flash ? 0 : 1] = true;

        // The title follows the run; a part shown after the run's end leaves the title alone.
        if (!idle) {
            SString title;
            title.format("%ld%% ", jobPct);
            title += status;
            title += flash ? " Flash -- " : " EEPROM -- ";
            title += productTitle();
            setMainTitle(title);
        }

        SHtmlElement line = getElement(SString("progress") + name);
        if (line.isValid())
            line.put_className(failed ? "progressline failed" : "progressline");
        SHtmlElement bar = getElement(flash ? "progressFlashBar" : "progressEepromBar");
        SHtmlStyle barStyle = styleOf(bar);
        if (barStyle.isValid())
            barStyle.put_width(SVariant(static_cast<int>(barWidth(jobPct))));
        SHtmlElement fill = getElement(flash ? "progressFlashFill" : "progressEepromFill");
        SHtmlStyle fillStyle = styleOf(fill);
        if (fillStyle.isValid())
            fillStyle.put_width(SVariant(static_cast<int>(200 - barWidth(jobPct))));

        if (numbers) {
            SString percentText;
            percentText.format("%ld%%", jobPct > 100 ? 100L : jobPct);
            const struct {
                const char* suffix;
                SString text;
            } texts[] = {{"Done", SString::formatNumber(static_cast<int>(done))},
                         {"Total", SString::formatNumber(static_cast<int>(total))},
                         {"Percent", percentText}};
            for (const auto& text : texts) {
                SHtmlElement element = getElement(SString("progress") + name + text.suffix);
                if (element.isValid())
                    element.put_innerHTML(text.text);
            }
        } else if (phase == "ok") {
            SHtmlElement element = getElement(SString("progress") + name + "Percent");
            if (element.isValid())
                element.put_innerHTML("100%");
        }

        SHtmlElement statusElement = getElement(flash ? "progressFlashStatusText" : "progressEepromStatusText");
        if (statusElement.isValid()) {
            SString html;
            if (failed)
                html = SString("<span style='background-color:#faa;'>") + pagetext::html(status) + "</span>";
            else if (status == "ok")
                html = "<span style='background-color:#afa;'>ok</span>";
            else
                html = SString("<span>") + pagetext::html(status) + "</span>";
            statusElement.put_innerHTML(html);
        }
        return;
    }

    if (notDone)
        return;
    const char* spanId = memory == "efuse"   ? "progressFuseExt"
                         : memory == "hfuse" ? "progressFuseHigh"
                         : memory == "lfuse" ? "progressFuseLow"
                         : memory == "lock"  ? "progressFuseLock"
                                             : nullptr;
    // A configuration byte by name has a span of its name.
    SHtmlElement span = getElement(spanId ? SString(spanId) : SString("progressFuse_") + memory);
    SHtmlStyle style = styleOf(span);
    if (style.isValid())
        style.put_backgroundColor(SVariant(SString(failed ? "#faa" : "#afa")));
}

void HtmlView::showNotDone(int line)
{
    SHtmlElement status = getElement(line == 0 ? "progressFlashStatusText" : "progressEepromStatusText");
    if (status.isValid())
        status.put_innerHTML(SString("<span>") + "~~notDone~~nicht ausgef\xFChrt~~not done" + "</span>");
}

void HtmlView::endProgress(int state)
{
    // What the back ends reported is shown first; a line still waiting or working then
    // ends with the run's outcome.
    pumpOutput();
    const char* memories[] = {"flash", "eeprom"};
    // A failed run failed at the memory it was at; one that failed before any memory, at its
    // first. A memory after that was never tried: it is not done, no error of its own.
    bool failedAt = progressStarted[0] || progressStarted[1];
    for (int i = 0; i < 2; ++i) {
        if (!progressOpen[i])
            continue;
        progressOpen[i] = false;
        const bool notDone = state != 1 && !progressStarted[i] && failedAt;
        failedAt = true;
        if (notDone) {
            showNotDone(i);
            continue;
        }
        showProgress(SString(memories[i]) + (state == 1 ? "|ok||" : "|error||"));
    }
}
