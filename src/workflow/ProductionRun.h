#pragma once
// ProductionRun: what a burn adds for production. Everything a burn needs to finish is
// checked before the first byte: the serial number's place and format against the program
// files (the number must not cover a byte the files give), that the counter can be taken and
// advanced within the lot, and that the burn log can be appended to (it is opened then and
// kept open). The number is taken once the programmer has answered, just before the first
// byte is written (Worker::programmerAnswered, called by every way), written into the log as
// the burn's intent and merged into the image, so that the verify covers it. When the burn has
// ended the log gets its result record, also when the burn failed. A burn without counter or
// log goes on as it would.
//
// Settings: chkSerial, serialFile (the counter file), serialPlace ("eeprom:0x10"),
// serialFormat ("u32le", "ZT-%06d"), serialLast (the lot's last number, "" for none);
// chkLog, logFile; lot and operator (names that go into every record). dbConnection: a
// PostgreSQL database (ProductionDb) that gives the numbers of the series serialFile names
// (from serialFirst when the series is new) and takes a row for every burn.

#include "BurnLog.h"
#include "PartFamily.h"
#include "ProductionDb.h"
#include "RunOutcome.h"
#include "SString.h"
#include "SerialNumber.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class FuseSet;
class Images;
class PossibleBoard;
class Worker;

// What the burns of a lot came to, for the window's production mode (which keeps it in the
// settings, so that it survives a restart). A burn of another lot starts the counts anew.
struct ProductionTally {
    SString lot;
    bool restored = false;   // the window has read the kept counts
    int done = 0;
    int failed = 0;
    SString lastSerial;   // as the format writes it; "" before the first number
    SString runSerial;    // the last burn's number; "" when it took none
    SString lastReason;   // why the last burn failed; "" after one that succeeded
    bool lastFailed = false;   // lastSerial went to a board whose burn failed
    bool lastLotDone = false;  // the last run was refused before any byte: the lot was done
    // With a database: the series' next number and its last as the database said them last
    // (seriesRead false before it was asked).
    bool seriesRead = false;
    uint64_t seriesNext = 0;
    std::optional<uint64_t> seriesLast;
};

class ProductionRun {
public:
    // Registers itself with the worker for the burn's ways (Worker::programmerAnswered).
    ProductionRun(Worker& worker, const PossibleBoard& board);
    ~ProductionRun();
    ProductionRun(const ProductionRun&) = delete;
    ProductionRun& operator=(const ProductionRun&) = delete;

    bool wantsSerial() const { return serialWanted; }
    bool wantsLog() const { return logWanted; }
    // Before any port is used: the log opened for appending; the serial number's place,
    // format, lot and counter file, that the place lies in its memory and covers no byte of
    // the program files; the firmware checksum as a line. images are the ones the burn
    // writes (the number goes into them later). False with the line that says why.
    bool check(Images& images, const PartFamily& part);
    // Once the programmer has answered, just before the first byte: takes the number from
    // the counter file, writes the intent record and merges the number into the images.
    // False with the line that says why (then nothing may be written).
    bool programmerAnswered();
    // What a way confirmed written of a memory ("flash", "eeprom", "userrow"): bytes, or -1
    // for all of its image (written and verified). Once a way says it of one memory, the
    // record claims of each memory only what was confirmed; a way that says nothing claims
    // the images whole.
    void confirmWritten(const char* memory, int bytes);
    // After the burn: the result record (when a log is chosen, with how the burn stopped)
    // and the session's tally. False when the record could not be written (said as an
    // error line).
    bool finish(const FuseSet& fuses, bool ok, StopWord stop);

    // The window's production mode with a database, when it starts: the lot's totals and the
    // series' numbers as the database has them now, into the worker's tally. False with the
    // line that says why (the tally as it was).
    static bool readTally(Worker& worker, SString& error);
    // A burn that ended so counts among the lot's failed boards: it reached the board. A
    // programmer that never answered, a run refused or one after the lot's end touched none.
    static bool failedBoard(StopWord stop);

    bool hasSerial() const { return taken; }
    uint64_t serial() const { return number; }

    // A signature as a programmer gives it ("0x1e9307", "1E 93 07") as the log writes it
    // ("1E9307"); a text that holds no three bytes stays as it is.
    static SString signatureText(const SString& given);
    // Merges bytes into a memory image at address: the image grows with 0xFF, the bytes count
    // among those the image gives. label names the memory's source when no file was chosen.
    // False (the image unchanged) for an unknown memory or bytes that would end past 16 MB.
    static bool merge(Images& images, const SString& memory, uint32_t address, const std::vector<uint8_t>& bytes,
                      const SString& label);

private:
    // The record's fields that intent and result share.
    BurnLog::Entry entry() const;
    void sayError(const SString& line, bool nothingBurnt);
    // The database's part (when one is chosen): connected, its spool written out, the series'
    // next number before the first byte; the number and the intent row in one transaction;
    // the row's end after the burn.
    bool checkDb(uint64_t& next, SString& error);
    bool startDb(uint64_t& next, SString& error);
    void finishDb(StopWord stop, long long bytesWritten);

    Worker& worker;
    const PossibleBoard& board;
    bool serialWanted = false;
    bool logWanted = false;
    SString counterFile;
    SString logFile;
    SString lot;
    SString operatorName;
    uint64_t last = UINT64_MAX;   // the lot's last number
    uint64_t first = 1;           // a new series' first number (database)
    SString dbConnection;
    std::unique_ptr<ProductionDb> db;
    BurnLog log;
    SString logRefusal;           // why the log took no line, as said; "" while it takes them
    Images* images = nullptr;     // from check on
    std::string firmware;         // the firmware checksum, from check on
    bool writing = false;         // the way came to its first write
    bool counted = false;         // the way confirmed what it wrote (confirmWritten)
    std::map<std::string, int> confirmed;
    SerialNumber::Place place;
    SerialNumber::Format format;
    bool taken = false;
    bool lotDone = false;         // refused before any byte: the lot's last number was given
    uint64_t number = 0;
    std::chrono::system_clock::time_point startTime;
    std::chrono::steady_clock::time_point startClock;
};
