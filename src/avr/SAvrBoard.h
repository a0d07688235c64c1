#pragma once
// SAvrBoard: the library's handle on one programmer and its target board. So far it holds
// what the check of the parallel-port driver needs: its error and information texts and
// whether this object started the giveio port driver, which its destruction then stops.
//
// A caller that runs avrdude on a parallel port keeps one board object alive for the whole
// run, so a driver it had to start stays up until the run ends.

#include "SString.h"

class SAvrBoard {
public:
    SAvrBoard();
    SAvrBoard(const SAvrBoard&) = delete;
    SAvrBoard& operator=(const SAvrBoard&) = delete;

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SAvrBoard"; }
    // Stops the giveio driver first when this object started it.
    virtual ~SAvrBoard();

    // Makes sure the giveio driver is installed and running: installs it from the resource
    // file "giveio.sys" and starts it when needed. False when it is not running at the
    // end; the reason is appended to message.
    bool checkGiveio();

    SString message;          // error text of the last operation, lines ended by CR LF
    SString info;             // information text of the last operation
    int giveioStarted = 0;    // this object started the giveio service
};
