#include "OutputSender.h"

#include "OutputManager.h"
#include "SDebug.h"

void OutputSender::sendError(const SString& text)
{
    if (outputManager)
        outputManager->outError(text);
}

void OutputSender::sendLine(const SString& text)
{
    if (outputManager)
        outputManager->outLine(text);
}

void OutputSender::sendTotalPercent(int percent)
{
    if (outputManager)
        outputManager->outTotalPercent(percent);
}

void OutputSender::sendJobPercent(int percent)
{
    if (outputManager)
        outputManager->outJobPercent(percent);
}

void OutputSender::sendText(const SString& text)
{
    if (outputManager)
        outputManager->outText(text);
}

void OutputSender::sendProgress(const SString& text)
{
    if (outputManager)
        outputManager->outProgress(text);
}

void OutputSender::outError(const SString& text)
{
    if (!outputManager)
        return;
    SString line("OutputSender::outError(..) FEHLER:");
    line += text;
    SDebug::instance().print(line);
    outputManager->outError(text);
}
