#pragma once
// The ways of programming, one row per programmer type of a board ("Tobrix2", "TobrixMk3",
// "TobrixLight", "Wendak"; every other type goes through avrdude). The Worker's runs look
// the row up instead of choosing by the type themselves: adding a way means one row here
// and its functions.

#include "JobRequest.h"
#include "SString.h"

class Cp210x;
class FuseSet;
class Images;
class PossibleBoard;
class SMapStringToMem;
class SMapStringToString;
class SMem;
class Worker;

struct ProgrammerWay {
    // The board's programmer type, compared exactly; nullptr in the row of avrdude, which
    // takes every type no other row names.
    const char* progType;
    // The port setting of the type; nullptr when the board table decides (avrdude).
    const char* portKey;
    // The programmer's name in the page's smart-command links ("TobrixMk2"), in any case;
    // nullptr when the way takes no smart commands.
    const char* linkName;
    // The way can write fuse and lock bytes (a bootloader cannot).
    bool writesFuses;
    // The search first checks the USB bridge's kernel driver.
    bool usbBridge;

    bool (*burn)(Worker& worker, const PossibleBoard& board, const Images& images, const FuseSet& fuses);
    int (*read)(Worker& worker, const PossibleBoard& board, SMem& out, ReadRequest::Memory memory);
    int (*fuses)(Worker& worker, const PossibleBoard& board, FuseRequest::Operation operation, SMapStringToMem& bytes);
    // nullptr: the type has no search of its own.
    int (*search)(Worker& worker, SMapStringToString& ports, Cp210x& bridge, const SString& port,
                  const SString& mcu);

    // The row of the programmer type; avrdude's for a type no row names.
    static const ProgrammerWay& of(const SString& progType);
    // The row that names the type exactly; nullptr when none does.
    static const ProgrammerWay* named(const SString& type);
    // The row whose link name is name, in any case; nullptr when none is.
    static const ProgrammerWay* linked(const SString& name);
};
