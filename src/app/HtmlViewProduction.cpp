// The production mode of the output page and the serial number's line of the files page: the
// counts of the lot's burns and their yield (kept in the settings: they survive a restart),
// the last serial number, the numbers left in the lot, the mark after each burn with the
// reason of a failure, and the next number the counter file holds. While production mode is
// on and the lot is not done, the files page is locked. Numbers and file texts reach the page
// as text.
#include "HtmlView.h"

#include "ProductionRun.h"
#include "SDebug.h"
#include "SHtmlElement.h"
#include "SerialNumber.h"
#include "Worker.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

void putText(HtmlView& view, const char* id, const SString& text)
{
    SHtmlElement element = view.getElement(id);
    if (element.isValid())
        element.put_innerText(text);
}

// The user's own text of a setting, trimmed.
SString trimmed(const SString& value)
{
    SString text;
    text.append(value);
    text.trim();
    return text;
}

// Production mode on with a database: the lot's totals as the database has them now. False
// when it is not so or the database could not say (the tally as it was).
bool readLotFromDb(HtmlView& view, Worker& worker)
{
    if (worker.isBatchMode() || view.getSetting("chkProduction") != "TRUE" ||
        trimmed(view.getSetting("dbConnection")).isEmpty())
        return false;
    SString error;
    if (ProductionRun::readTally(worker, error))
        return true;
    SDebug::instance().print(SString("HtmlView::readLotFromDb(..) ") + error);
    return false;
}

} // namespace

void HtmlView::startProduction()
{
    saveData();
    if (worker && readLotFromDb(*this, *worker))
        showProductionTally(-1);
}

void HtmlView::showSerialNext()
{
    const SString counter = getSetting("serialFile");
    // With a database the field names a series there, whose number a burn takes.
    if (!trimmed(getSetting("dbConnection")).isEmpty()) {
        putText(*this, "serialNext", "~~serialNextInDb~~aus der Datenbank~~from the database");
        return;
    }
    if (counter.isEmpty()) {
        putText(*this, "serialNext", "\x96");
        return;
    }
    uint64_t next = 0;
    SString error;
    if (!SerialNumber::peek(counter, next, error)) {
        putText(*this, "serialNext", error);
        return;
    }
    SerialNumber::Format format;
    SString formatText = getSetting("serialFormat");
    if (formatText.isEmpty())
        formatText = "u32le";
    if (!SerialNumber::parseFormat(formatText, format, error)) {
        putText(*this, "serialNext", error);
        return;
    }
    putText(*this, "serialNext", SerialNumber::shown(format, next));
}

void HtmlView::showProductionTally(int state)
{
    if (!worker)
        return;
    ProductionTally& tally = worker->productionTally;
    const bool batch = worker->isBatchMode();
    // The counts kept from before: read once, before the first burn of this start. With a
    // database the lot's totals are the database's from the start.
    const bool database = !trimmed(getSetting("dbConnection")).isEmpty();
    if (!tally.restored) {
        tally.restored = true;
        if (!readLotFromDb(*this, *worker) && !batch && tally.done == 0 && tally.failed == 0) {
            tally.lot = getSetting("prodLot");
            tally.done = getSetting("prodDone").toInt();
            tally.failed = getSetting("prodFailed").toInt();
        }
    } else if (!batch && (state == 0 || state == 1)) {
        SString number;
        setSetting("prodLot", tally.lot);
        setSetting("prodDone", number.format("%d", tally.done));
        setSetting("prodFailed", number.format("%d", tally.failed));
        worker->saveSettings();
    }
    SString number;
    number.format("%d", tally.done);
    putText(*this, "prodDone", number);
    number.format("%d", tally.failed);
    putText(*this, "prodFailed", number);
    const int burns = tally.done + tally.failed;
    if (burns > 0)
        number.format("%.1f %%", 100.0 * tally.done / burns);
    putText(*this, "prodYield", burns > 0 ? number : SString("\x96"));
    // The number of a board that failed is no good board's: it says so.
    const bool serialFailed = !tally.lastSerial.isEmpty() && tally.lastFailed;
    SString serial(tally.lastSerial.isEmpty() ? "\x96" : "");
    serial.append(tally.lastSerial);
    if (serialFailed) {
        serial.append(" (");
        serial += "~~prodSerialFailed~~Board fehlgeschlagen~~board failed";
        serial.append(")");
    }
    putText(*this, "prodSerial", serial);
    sendJS(serialFailed ? "productionSerialFailed(1);" : "productionSerialFailed(0);");

    // The numbers left in the lot: from the counter's next one to the lot's last; with a
    // database from the series' row, whose last the lot's may come before.
    bool lotDone = false;
    SString remaining("\x96");
    uint64_t next = 0;
    std::optional<uint64_t> last;
    SString error;
    const SString lastText = trimmed(getSetting("serialLast"));
    if (!lastText.isEmpty())
        last = std::strtoull(lastText.c_str(), nullptr, 10);
    bool known = false;
    const bool numbered = getSetting("chkSerial") == "TRUE";
    if (numbered && database && tally.seriesRead) {
        next = tally.seriesNext;
        if (tally.seriesLast)
            last = std::min(last.value_or(UINT64_MAX), *tally.seriesLast);
        known = true;
    } else if (numbered && !database) {
        known = SerialNumber::peek(getSetting("serialFile"), next, error);
    }
    if (known && last) {
        lotDone = next > *last;
        remaining.format("%llu", (unsigned long long)(lotDone ? 0 : *last - next + 1));
    }
    putText(*this, "prodRemaining", remaining);
    putText(*this, "prodLotDone", lotDone ? SerialNumber::lotDoneText(*last, next) : SString());
    sendJS(lotDone ? "productionLot(1);" : "productionLot(0);");
    if (state >= 0 && state <= 2) {
        // A run refused because the lot is done touched no board: no mark, the lot's note says why.
        if (state == 0 && tally.lastLotDone)
            state = 3;
        putText(*this, "prodReason", state == 0 ? tally.lastReason : SString());
        SString script;
        script.format("productionMark(%d);", state);
        sendJS(script);
    }
}
