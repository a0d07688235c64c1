#pragma once
// Small pieces the Worker's way files share: the test of a port's description and the line
// for a programmer that does not answer.

#include "SString.h"

namespace workertext {

// True when text holds part, in any case ("Tobrix3" in a port's description).
inline bool has(const SString& text, const char* part)
{
    return text.find(part, 0, true) >= 0;
}

inline constexpr const char* kNoConnectProgrammer =
    "~~noConnectProgrammer~~Es konnte keine Verbindung zum Programmer hergestellt werden.";

// A link to a page command ("setMcu:ATmega8"), as markup of the program's own: command,
// text and title (shown over the link, none when empty) are page text.
SString commandLink(const SString& command, const SString& text, const SString& title = SString());

} // namespace workertext
