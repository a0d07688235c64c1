#pragma once
// BurnLog: a record of every burn, one JSON object a line (JSON Lines), appended with one
// write on a descriptor opened with O_APPEND, so that the lines of processes burning at once
// never mix. Text from outside (ports, file names, avrdude's lines) is escaped as JSON strings
// take it; the program's cp1252 text goes out as UTF-8.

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
        int exitCode = 1;
        double seconds = 0;
    };

    // The entry as one line of JSON, ending in LF.
    static std::string line(const Entry& entry);
    // Appends the line to the file (made when missing) with one write. False with the reason.
    static bool append(const SString& file, const std::string& line, SString& error);

    // What a line is made of: a JSON string of cp1252 text, SHA-256 in hex, ISO 8601 time
    // with the zone ("2024-05-03T14:02:11.250+02:00").
    static std::string jsonString(const SString& text);
    static std::string sha256(const uint8_t* data, size_t size);
    static std::string isoTime(std::chrono::system_clock::time_point time);
    // The machine's name.
    static SString hostName();
};
