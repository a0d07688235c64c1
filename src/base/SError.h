// SError: the process-wide error reporter. Message boxes shown at once (through the
// active presenter) and a protocol of quietly logged errors, shown once at the end.
#pragma once

#include "SString.h"
#include "WinTypes.h"

#include <mutex>

class SError {
public:
    SError();
    virtual ~SError();
    SError(const SError&) = delete;
    SError& operator=(const SError&) = delete;

    // The object main() constructed, or (no such object, as in tests) a default one.
    // The newest constructed object wins; its destruction brings back the one before.
    static SError& instance();

    // The caption of error boxes; translated where it is made an SString.
    static constexpr const char* kCaption = "~~errorCaption~~Fehler !~~Error !";

    virtual const char* getClassName() const { return "SError"; }
    static const char* getClassNameStatic() { return "SError"; }

    // Appends an entry to the protocol unless the protocol already holds it.
    void log(const SString& text, int errorNo = 0);
    // Shows a box at once; errorNo != 0 adds the number and the system's text.
    void messageBox(const SString& text, int errorNo = 0, const SString& caption = kCaption, UINT flags = MB_ICONERROR);
    // Shows the collected protocol in one box (nothing when empty).
    void showProtocol();
    // The system's text for an error code (errno values here), "" when it has none.
    static SString getSystemText(int errorNo);

    SString getProtocol() const;

private:
    mutable std::mutex mutex;
    SString protocol;
    SError* previous = nullptr;
};
