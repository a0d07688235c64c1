#pragma once
// ProductionRun: what a burn adds for production. With a counter file chosen it gives the
// board a serial number of its own: the place and the format are checked against the program
// files before anything is burnt (the number must not cover a byte the files give), and the
// number is taken from the counter and merged into the image just before the burn, so that the
// verify covers it. With a burn log chosen it appends the burn's line at its end, also when the
// burn failed. A burn without either goes on as it would.
//
// Settings: chkSerial, serialFile (the counter file), serialPlace ("eeprom:0x10"),
// serialFormat ("u32le", "ZT-%06d"); chkLog, logFile.

#include "SString.h"
#include "SerialNumber.h"

#include <chrono>
#include <cstdint>

class FuseSet;
class Images;
class PossibleBoard;
class Worker;

// What the burns of this session came to, for the window's production mode.
struct ProductionTally {
    int done = 0;
    int failed = 0;
    SString lastSerial;   // as the format writes it; "" before the first number
    SString runSerial;    // the last burn's number; "" when it took none
};

class ProductionRun {
public:
    explicit ProductionRun(Worker& worker);

    bool wantsSerial() const { return serialWanted; }
    bool wantsLog() const { return logWanted; }
    // Before any port is used: the serial number's place, format and counter file, and that
    // the place lies in its memory and covers no byte of the program files. False with the
    // line that says why.
    bool check(const Images& images, const SString& mcu);
    // Just before the burn: takes the number from the counter file and merges it into its
    // image. False with the line that says why (then nothing may be burnt).
    bool takeSerial(Images& images);
    // After the burn: the log line (when a log is chosen) and the session's tally. False
    // when the log line could not be written (said as an error line).
    bool finish(const PossibleBoard& board, const Images& images, const FuseSet& fuses, bool ok);

    bool hasSerial() const { return taken; }
    uint64_t serial() const { return number; }

    // A signature as a programmer gives it ("0x1e9307", "1E 93 07") as the log writes it
    // ("1E9307"); a text that holds no three bytes stays as it is.
    static SString signatureText(const SString& given);
    // Merges bytes into a memory image at address: the image grows with 0xFF, the bytes count
    // among those the image gives. label names the memory's source when no file was chosen.
    static void merge(Images& images, const SString& memory, uint32_t address, const std::vector<uint8_t>& bytes,
                      const SString& label);

private:
    Worker& worker;
    bool serialWanted = false;
    bool logWanted = false;
    SString counterFile;
    SString logFile;
    SerialNumber::Place place;
    SerialNumber::Format format;
    bool taken = false;
    uint64_t number = 0;
    std::chrono::system_clock::time_point startTime;
    std::chrono::steady_clock::time_point startClock;
};
