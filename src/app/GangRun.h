#pragma once
// GangRun: one burn on several ports at once. A command line that names its port (-c) more
// than once starts the program once per port, each with that one port and everything else of
// the command line as given, side by side: each run is a single run (its serial number, its
// log line, exactly its bytes). Their lines come out prefixed with their port; at the end one
// line per port says how it ended, the result file gets a section per port, and the exit code
// is 0 only when every port succeeded. SIGTERM, SIGINT and SIGHUP go on to every run, which
// ends as a single run ends on them; the gang then ends by that signal.
//
// Only an unattended burn (-b) runs on several ports; the Wendak board's bootloader and the
// parallel port take one port only.

#include "SString.h"
#include "SStringList.h"

#include <string>
#include <vector>

class CmdLine;

namespace GangRun {

// One option of a command line as the parser reads it: where it stands (first and last
// argument), its rule's long name ("" for an unknown option) and its value.
struct Option {
    int first = 0;
    int last = 0;
    SString name;
    SString value;
};
// The options of the arguments (the program's name first), in order.
std::vector<Option> optionsOf(const SStringList& arguments);
// The ports the arguments give with -c (or -port), in order.
std::vector<SString> portsOf(const SStringList& arguments);
// After a successful parse of the arguments: true when they pass the production checks and
// name more than one port.
bool isGang(CmdLine& parsed);
// The arguments of the run for one port: those given, without their ports and result file,
// then -c=port and, when resultFile is not empty, -o=resultFile.
SStringList argumentsFor(const SStringList& arguments, const SString& port, const SString& resultFile);

// Runs the gang; the exit code (or ends the process by the signal that ended the gang).
int run(const SStringList& arguments);

} // namespace GangRun
