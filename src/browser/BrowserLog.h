// Debug lines of the browser classes: one line each to the process's debug channel.
#pragma once

#include "SString.h"

#if __has_include("SMem.h")
#include "SDebug.h"
inline void browserLog(const SString& text)
{
    SDebug::instance().print(text);
}
#else
inline void browserLog(const SString&) {}
#endif
