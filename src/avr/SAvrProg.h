#pragma once
// SAvrProg: base of the device library's programming back ends (AVR910/AVR911, avrdude
// jobs, bootloader board). A back end takes a job map and runs it against the board that
// SAvrBoardData describes; it reports message lines to the board's console agent and
// progress strings ("flash|write|%d|%d", ...) as events of target 10000 (kind 2 a line or
// progress, 1 the final "OK", 0 the error text of a failed run).
//
// The job map: keys "operation-memory[-file]" ("write-flash-file", "read-signature") with
// their data. Jobs run in ascending key order (all reads before all writes), except that an
// EEPROM write comes after the flash write: writing flash begins with a chip erase, which
// also clears the EEPROM of a real controller.
//
// The base itself does nothing: it is the back end of a connection to an "unknown"
// programmer, whose execute succeeds at once.

#include "SAvrBoardData.h"
#include "SMapStringToMem.h"
#include "SString.h"

#include <vector>

class SAvrProg {
public:
    SAvrProg();
    // init(boardData)
    explicit SAvrProg(SAvrBoardData* boardData);
    SAvrProg(const SAvrProg&) = delete;
    SAvrProg& operator=(const SAvrProg&) = delete;

    // Runs the jobs; results of read jobs are written back into the map's values.
    // Non-zero when every job ran.
    virtual int execute(SMapStringToMem& jobs);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SAvrProg"; }
    virtual ~SAvrProg();

    // Keeps the board data; false (and an error line in message) for a null pointer.
    bool init(SAvrBoardData* boardData);

    // A message line to the console agent (when text is not empty) and the event.
    void output(const SString& text, int kind);
    // The event alone: target 10000, the kind, the text.
    void sendEvent(const SString& text, int kind);

    // Splits a job key at "-" twice: operation, memory and what is left (modifier).
    static void splitJobKey(const SString& key, SString& operation, SString& memory, SString& modifier);
    // Sorts the map by key and gives the indexes of its jobs in run order (see above).
    static std::vector<int> getJobOrder(SMapStringToMem& jobs);

    SString message;                 // last error text (~~key~~ form), lines ended by "\r\n"
    SAvrBoardData* data = nullptr;   // not owned

protected:
    // The console agent for message lines: the owner's, else output, else null.
    SConsolenAgent* getConsoleAgent() const;
};
