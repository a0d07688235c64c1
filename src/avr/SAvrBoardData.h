#pragma once
// SAvrBoardData: the connection settings that a programming back end of the device library
// gets from its board: which programmer on which port, the controller, where avrdude lives,
// and where the back end sends its texts and progress events. The record owns none of the
// objects it points to; all pointers are null after construction.

#include "ImageSpans.h"
#include "SString.h"

class AvrMcuXml;
class SComPort;
class SConsolenAgent;
class SEventManager;

// An object that carries its own console agent; when the board data names one, the back
// ends send their message lines to that agent instead of `output`.
class SAvrOutputOwner {
public:
    virtual ~SAvrOutputOwner() = default;
    virtual SConsolenAgent* getConsoleAgent() = 0;
};

class SAvrBoardData {
public:
    SAvrBoardData() = default;
    SAvrBoardData(const SAvrBoardData&) = default;
    SAvrBoardData& operator=(const SAvrBoardData&) = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SAvrBoardData"; }
    virtual ~SAvrBoardData() = default;

    SString programmer;     // lower case: "avr910", "avr911", "wendak", "sp12", "unknown", an avrdude id
    SString port;           // upper case settings text: "COM3,19200", "LPT1", "USB..." (or a device path)
    SString processor;      // controller name as avrdude and the database know it ("ATmega8")
    SString dudePath;       // folder that holds avrdude, without a trailing separator

    SConsolenAgent* output = nullptr;        // sink for message lines; may be null
    SAvrOutputOwner* outputOwner = nullptr;  // when set, its agent is used in place of output
    SComPort* comPort = nullptr;             // the owning board's serial port
    AvrMcuXml* mcuXml = nullptr;             // the controller database
    SEventManager* events = nullptr;         // receiver of progress events (target 10000); may be null
    ImageSpans flashSpans;                   // the flash bytes a write job gives; empty: all of it
    ImageSpans eepromSpans;                  // the EEPROM bytes a write job gives; empty: all of it
    // The bytes of the last write of each memory that the programmer answered (a line cut
    // during it leaves the count where it stopped); the back end sets them.
    int flashAcknowledged = 0;
    int eepromAcknowledged = 0;
};
