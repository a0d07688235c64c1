#pragma once
// OutputSender: how a programmer driver reports to the output page. Every call goes to the
// attached OutputManager; without one (a search builds its drivers without a sink) every
// call does nothing. Drivers call it from their work threads.

#include "SString.h"

class OutputManager;

class OutputSender {
public:
    OutputSender() = default;
    OutputSender(const OutputSender&) = default;
    OutputSender& operator=(const OutputSender&) = default;

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "OutputSender"; }
    virtual ~OutputSender() = default;

    virtual void sendError(const SString& text);
    virtual void sendLine(const SString& text);
    virtual void sendTotalPercent(int percent);
    virtual void sendJobPercent(int percent);
    virtual void sendText(const SString& text);
    virtual void sendProgress(const SString& text);

    // A job failure of a work thread: a debug line, then an error part.
    void outError(const SString& text);

    OutputManager* outputManager = nullptr;   // not owned; set by the driver's owner
};
