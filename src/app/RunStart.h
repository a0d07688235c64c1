#pragma once
// RunStart: what every start with a command line does before its first run, whether a window
// follows or not: the command line is checked (a wrong one ends the program, saying why on the
// terminal, in a box and in the result file), its values become the Worker's settings, and
// the result file is judged before anything is burnt or written.

#include "BurnRequest.h"
#include "SString.h"

#include <vector>

class CmdLine;
class Worker;

namespace runstart {

// What the command line chose that loading the flash file must not take away again.
using CommandLineChoices = ::CommandLineChoices;

// Ends the process before a window exists: the unpacked resources and temporary files go
// first, nothing else runs.
[[noreturn]] void endProcess(int exitCode);

// Reads the process's command line into cmdLine, once (CmdLine::readOnce). A wrong one is said on the terminal, in a
// box and in the result file it names, and ends the program with exit code 1.
void requireValidCommandLine(CmdLine& cmdLine);

// A start that needs a person but has no display: said like a wrong command line, exit code 1.
[[noreturn]] void endForLackOfDisplay(CmdLine& cmdLine);

// Turns the parsed command line into the Worker's settings and modes.
CommandLineChoices applyCommandLine(CmdLine& cmdLine, Worker& worker);

// The result file must never be the program file it reports on, nor a file behind another
// user's link in a shared folder: refused (ending the program with exit code 1) before
// anything is burnt or written.
void requireUsableOutFile(Worker& worker);

} // namespace runstart
