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
    "~~noConnectProgrammer~~<nobr>Es konnte keine Verbindung zum Programmer hergestellt werden.</nobr>";

} // namespace workertext
