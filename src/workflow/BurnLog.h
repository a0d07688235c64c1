#pragma once
// BurnLog: a record of every burn, one JSON object a line (JSON Lines), appended with one
// write on a descriptor opened with O_APPEND, under the log's lock, so that the lines of
// processes burning at once never mix. Every record starts on a line of its own, also after
// a line a full disk or a hand edit left without its end. The log is opened, and its lock
// tried, before the burn, and stays open until the burn has ended: a log that cannot be
// written refuses the burn before the first byte. A burn with a serial number writes two
// records: the intent when the number is taken ("result":"started"), the result when the
// burn has ended. Text from outside (ports, file names, avrdude's lines) is escaped as JSON
// strings take it; the program's cp1252 text goes out as UTF-8.

#include "RunOutcome.h"
#include "SString.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class BurnLog {
public:
    struct Image {
        bool burnt = false;
        std::string sha256;   // of the image as burnt, lower-case hex
        int bytes = 0;        // from address 0 to its last byte
    };
    struct Entry {
        std::chrono::system_clock::time_point start;
        SString host;
        SString version;
        SString board;
        SString programmer;
        SString port;
        SString controller;
        SString lot;          // "" when none was given
        SString operatorName;
        // SHA-256 of the flash image as the files give it, before the serial number goes
        // in: the same for every board of a lot; "" when no flash is burnt.
        std::string firmwareSha256;
        SString signature;    // "1E9307"; "" when none was read
        Image flash;
        Image eeprom;
        Image userrow;
        // The configuration and lock bytes written, by name, each as "0xE4" (a wide lock
        // key "0x5C,0xC5,0xC5,0xC5").
        std::vector<std::pair<SString, SString>> bytes;
        bool hasSerial = false;
        uint64_t serial = 0;
        SString serialText;   // as the format writes it, when that is a text
        SString result;       // "ok" or why the burn failed
        StopWord stop = StopWord::failed;   // how the burn stopped ("stop")
        int exitCode = 1;
        double seconds = 0;
    };

    // The entry as one line of JSON, ending in LF: the burn's result record.
    static std::string line(const Entry& entry);
    // The intent record of a burn that has taken its number and is about to write it: time,
    // where, lot, operator, firmware checksum, the number, "result":"started" and "stop":null
    // (the burn has not stopped yet).
    static std::string intentLine(const Entry& entry);

    BurnLog() = default;
    ~BurnLog();
    BurnLog(const BurnLog&) = delete;
    BurnLog& operator=(const BurnLog&) = delete;
    // Opens the log for appending (made when missing; a new one follows its folder, see
    // SharedFile) and takes and lets go its lock once. False with the reason: a FIFO, a
    // device, a folder, a missing or read-only folder, a lock that cannot be had.
    bool open(const SString& file, SString& error, int lockWaitMs = 10000);
    bool isOpen() const { return fd >= 0; }
    // Appends the line with one write under the log's lock, on a line of its own. A lock
    // that cannot be had within lockWaitMs, or a short write (cut back off the file), fails
    // with the reason; the line is never written without the lock.
    bool append(const std::string& line, SString& error);
    // Opens the file, appends the line, closes it.
    static bool append(const SString& file, const std::string& line, SString& error);

    // What a line is made of: a JSON string of cp1252 text, SHA-256 in hex, ISO 8601 time
    // with the zone ("2024-05-03T14:02:11.250+02:00").
    static std::string jsonString(const SString& text);
    static std::string sha256(const uint8_t* data, size_t size);
    static std::string isoTime(std::chrono::system_clock::time_point time);
    // The machine's name.
    static SString hostName();

private:
    SString file;
    int fd = -1;
    int lockWait = 10000;
};
