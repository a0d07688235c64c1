#pragma once
// The requests of the Worker's jobs beside the burn: reading a memory, the fuse editor's reads
// and writes, and the hardware search. Each is made in one place (its make) from the settings
// as they stand when the job starts, handed to the Worker as it is, and answered with an
// outcome. Where a job goes through the Worker's event, the event carries a Job: the request
// in, the outcome back.

#include "PartFamily.h"
#include "RunOutcome.h"
#include "SMapStringToMem.h"
#include "SString.h"

#include <optional>

class Worker;

// The board and the controller a job runs on.
struct JobTarget {
    SString board;            // the board list's key
    SString mcu;              // as the controller list spells it
    PartFamily part;          // the controller's family, asked once here

    // The chosen board and controller of the settings.
    static JobTarget of(Worker& worker);
};

// Reading one memory of the target whole.
struct ReadRequest {
    enum class Memory { flash, eeprom };
    Memory memory = Memory::flash;
    JobTarget target;

    // "flash" or "eeprom": the memory's name in avrdude's -U, the back ends' keys and the
    // page.
    static const char* nameOf(Memory memory) { return memory == Memory::eeprom ? "eeprom" : "flash"; }
    const char* memoryName() const { return nameOf(memory); }
    // The request for the memory of that name; none for a name that is no memory to read.
    static std::optional<ReadRequest> make(Worker& worker, const SString& memory);
};

// The fuse editor's job: reading or writing fuse, lock and calibration bytes.
struct FuseRequest {
    enum class Operation { read, write };
    Operation operation = Operation::read;
    JobTarget target;
    // The bytes by key ("lfuse" or "fuse", "hfuse", "efuse", "lock", "calibration", a named
    // byte): the values to write, or the places of those to read.
    SMapStringToMem bytes;

    // "read" or "write", as the back ends name their jobs ("read-lfuse").
    static const char* nameOf(Operation operation) { return operation == Operation::write ? "write" : "read"; }
    const char* operationName() const { return nameOf(operation); }
    static FuseRequest make(Worker& worker, Operation operation, const SMapStringToMem& bytes);
};

// How a fuse job ended, and the bytes: as read, or as they were to be written.
struct FuseOutcome : RunOutcome {
    SMapStringToMem values;
};

// A search for connected hardware of one type.
struct SearchRequest {
    SString type;   // "QueltBoard1", "libusb...", or the name of a programmer's way
    SString port;   // a typed port to try; "" for the setting's
    SString mcu;    // the controller to look for; "" for the setting's
    static SearchRequest make(const SString& type, const SString& port = SString(), const SString& mcu = SString());
};

// A job handed through the Worker's event: the request, and the outcome the Worker writes.
template <class Request>
struct Job {
    const Request& request;
    RunOutcome outcome;
};

// A read job through the event also names where the bytes go.
struct ReadJob {
    const ReadRequest& request;
    SMem& out;
    RunOutcome outcome;
};
