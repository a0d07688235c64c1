// The production mode of the output page and the serial number's line of the files page: the
// counts of the session's burns, the last serial number, the mark after each burn, and the
// next number the counter file holds. Numbers and file texts reach the page as text.
#include "HtmlView.h"

#include "SHtmlElement.h"
#include "SerialNumber.h"
#include "Worker.h"

namespace {

void putText(HtmlView& view, const char* id, const SString& text)
{
    SHtmlElement element = view.getElement(id);
    if (element.isValid())
        element.put_innerText(text);
}

} // namespace

void HtmlView::showSerialNext()
{
    const SString counter = getSetting("serialFile");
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
    const ProductionTally& tally = worker->productionTally;
    SString number;
    number.format("%d", tally.done);
    putText(*this, "prodDone", number);
    number.format("%d", tally.failed);
    putText(*this, "prodFailed", number);
    putText(*this, "prodSerial", tally.lastSerial.isEmpty() ? SString("\x96") : tally.lastSerial);
    if (state >= 0 && state <= 2) {
        SString script;
        script.format("productionMark(%d);", state);
        sendJS(script);
    }
}
