#pragma once
// WorkerHost: what the Worker needs of the application shell above it: closing the main
// window (its own close checks apply) and asking the user a question in a message box
// owned by the main window. The shell sets it on its Worker; tests use a double.

#include "SString.h"
#include "WinTypes.h"

class WorkerHost {
public:
    virtual ~WorkerHost() = default;
    // Asks the main window to close.
    virtual void closeMainWindow() = 0;
    // Shows a message box (MB_* style) and returns the button pressed (IDYES ...).
    virtual int messageBox(const SString& text, const SString& caption, UINT style) = 0;
};
