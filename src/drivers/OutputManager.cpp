#include "OutputManager.h"

#include "PageText.h"
#include "SEvent.h"

GuardedText& GuardedText::operator=(const SString& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    text.clear();
    text.append(value);
    return *this;
}

SString GuardedText::get() const
{
    SString copy;
    std::lock_guard<std::mutex> lock(mutex);
    copy.append(text);
    return copy;
}

bool GuardedText::isEmpty() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return text.isEmpty();
}

OutputManager::OutputManager() = default;

OutputManager::~OutputManager() = default;

void OutputManager::append(int type, const SString& text, bool markup)
{
    const SString shown = markup ? pagetext::plain(text) : SString();
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> lock(bufferMutex);
        buffer.add(OutputPart(type, text, markup));
        if (type != OutputPart::TYPE_PROGRESS)
            said.append(markup ? shown : text);
        if (type == OutputPart::TYPE_ERROR) {
            saidErrors.append(text);
            saidErrors.append("\n");
        }
        listener = partListener;
    }
    if (listener)
        listener();
}

SString OutputManager::runErrors()
{
    SString copy;
    std::lock_guard<std::mutex> lock(bufferMutex);
    copy.append(saidErrors);
    return copy;
}

SString OutputManager::runText()
{
    SString copy;
    std::lock_guard<std::mutex> lock(bufferMutex);
    copy.append(said);
    return copy;
}

void OutputManager::onOutput()
{
    // Every line the runner holds, so none waits for a later call.
    SString line;
    while (getOutput(line)) {
        outLine(line);
        line.clear();
    }
}

void OutputManager::outText(const SString& text)
{
    bool markup = false;
    SString filtered = filterOutput(text, &markup);
    if (!filtered.isEmpty())
        append(OutputPart::TYPE_TEXT, filtered, markup);
}

void OutputManager::outLine(const SString& text)
{
    SString line;
    line.append(text);
    line.append("\r\n");
    bool markup = false;
    SString filtered = filterOutput(line, &markup);
    append(OutputPart::TYPE_LINE, filtered, markup);
}

void OutputManager::outHtml(const SString& html)
{
    if (!html.isEmpty())
        append(OutputPart::TYPE_TEXT, html, true);
}

void OutputManager::outHtmlLine(const SString& html)
{
    SString line;
    line.append(html);
    line.append("\r\n");
    append(OutputPart::TYPE_LINE, line, true);
}

void OutputManager::outError(const SString& text)
{
    append(OutputPart::TYPE_ERROR, text);
}

void OutputManager::outProgress(const SString& text)
{
    append(OutputPart::TYPE_PROGRESS, text);
}

void OutputManager::takeLines(const std::function<void(const SString& text, bool error, bool markup)>& take)
{
    SString text;
    int type = 0;
    bool markup = false;
    while (takeOutput(text, 0, &type, &markup)) {
        if (!text.isEmpty() && !text.endsWith("\n"))
            text += "\n";
        take(text, type == OutputPart::TYPE_ERROR, markup);
        text = SString();
    }
}

void OutputManager::setPartListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(bufferMutex);
    partListener = std::move(listener);
}

void OutputManager::outTotalPercent(int /*percent*/) {}

void OutputManager::outJobPercent(int /*percent*/) {}

void OutputManager::clear()
{
    {
        std::lock_guard<std::mutex> lock(bufferMutex);
        buffer.removeAll();
        said.clear();
        saidErrors.clear();
    }
    // What avrdude said in the run before (a finding whose next line is dropped) does not
    // reach into this one.
    filter.reset();
    SEvent event;
    event.target = EVENT_TARGET;
    event.kind = EVENT_CLEARED;
    sendEvent(&event);
}

void OutputManager::setState(int newState)
{
    state = newState;
    SEvent event;
    event.target = EVENT_TARGET;
    event.kind = EVENT_STATE;
    event.number = newState;
    sendEvent(&event);
}

bool OutputManager::takeOutput(SString& text, int type, int* partType, bool* markup)
{
    if (markup)
        *markup = false;
    if (type == OutputPart::TYPE_PROGRESS) {
        if (partType)
            *partType = OutputPart::TYPE_PROGRESS;
        return takeProgress(text);
    }
    std::lock_guard<std::mutex> lock(bufferMutex);
    for (int i = 0; i < buffer.getCount(); ++i) {
        OutputPart& part = buffer.getAt(i);
        bool wanted = type == 0 ? part.type != OutputPart::TYPE_PROGRESS : part.type == type;
        if (!wanted)
            continue;
        text.append(part.text);
        if (partType)
            *partType = part.type;
        if (markup)
            *markup = part.markup;
        buffer.removeAt(i);
        return true;
    }
    return false;
}

bool OutputManager::takeProgress(SString& text)
{
    std::lock_guard<std::mutex> lock(bufferMutex);
    for (int i = 0; i < buffer.getCount(); ++i) {
        OutputPart& part = buffer.getAt(i);
        if (part.type != OutputPart::TYPE_PROGRESS)
            continue;
        text.clear();
        text.append(part.text);
        buffer.removeAt(i);
        return true;
    }
    return false;
}

SString OutputManager::filterOutput(const SString& text, bool* markup)
{
    return filter.filter(text, markup);
}

int OutputManager::getPartCount()
{
    std::lock_guard<std::mutex> lock(bufferMutex);
    return buffer.getCount();
}
