#pragma once
// ProductionDb: a line of stations on one PostgreSQL database. The numbers of a series and a
// row for every burn live in the schema "zentrim" (made on first use, in one transaction under
// an advisory lock, with its version in zentrim.meta); a station takes a number and writes
// its burn's intent row in one transaction, committed before the first byte, and writes the
// row's end when the burn has ended. A result the database cannot take then (the link lost
// during the burn) goes to a spool file in the user's state folder, written through to the
// disk, and the next run that reaches the database writes it there first.
//
// libpq is opened with dlopen when a run names a database (-db): a run without one loads
// nothing of it. Connecting has a time limit (connect_timeout, 10 s unless the connection
// says otherwise) and so has every statement (statement_timeout 15 s): a station never hangs.
// Error lines are libpq's and the server's, which never hold the password.

#include "RunOutcome.h"
#include "SString.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ProductionDb {
public:
    // The schema's version this program writes and reads.
    static constexpr int kSchemaVersion = 1;

    ProductionDb();
    ~ProductionDb();
    ProductionDb(const ProductionDb&) = delete;
    ProductionDb& operator=(const ProductionDb&) = delete;

    // Connects (libpq's "host=... dbname=..." or a postgresql:// URI), sets the time limits,
    // makes the schema when it is missing and refuses one newer than kSchemaVersion. False
    // with the line that says why.
    bool connect(const SString& connection, SString& error);
    bool isConnected() const;
    // The spool file (made when missing) opened for appending, and what it holds for this
    // database written to it (then taken out of the file). False with the line that says why;
    // written counts the results that went to the database.
    bool openSpool(SString& error, int& written);

    // The series' next number and its last (none when open), without taking one; a series
    // that does not exist yet starts at first.
    bool peek(const SString& series, uint64_t first, uint64_t& next, std::optional<uint64_t>& last, SString& error);

    // What a burn's intent row holds.
    struct Burn {
        bool numbered = false;   // with a number of series
        SString series;
        SString lot;
        SString operatorName;
        SString station;
        SString port;
        SString mcu;
        std::string firmwareSha256;
        std::chrono::system_clock::time_point started;
    };
    enum class Take { taken, lotDone, failed };
    // One transaction: the series' next number (the series made with first when new; never
    // past its last nor past last) and the burn's intent row. taken when it was committed;
    // lotDone when the series has no number left (nothing written); failed with the reason.
    // A burn without a number gets its row alone.
    Take start(const Burn& burn, uint64_t first, uint64_t last, uint64_t& number, SString& error);
    bool hasStarted() const { return burnId >= 0; }
    // The burn's end in its row; when the database cannot take it, in the spool (synced). False
    // only when neither could; spooled says the spool took it.
    bool finish(StopWord stop, long long bytesWritten, std::chrono::system_clock::time_point ended, bool& spooled,
                SString& error);

    // A row of zentrim.burns as the report counts it (times in seconds since 1970).
    struct Row {
        double started = 0;
        std::optional<double> ended;
        std::string stop;   // "" while the burn has no end
    };
    // The rows of a series and/or a lot ("" for either: not asked).
    bool rows(const SString& series, const SString& lot, std::vector<Row>& out, SString& error);

    // A text that may hold a connection (libpq's words or a URI) with every password in it
    // replaced by "***": password=..., and the password of user:password@ in a URI.
    static SString withoutPassword(const SString& text);
    // The spool file: $XDG_STATE_HOME/zentrim/spool.jsonl (~/.local/state/zentrim/...).
    static std::string spoolFile();
    // The line that says libpq cannot be loaded and which package brings it.
    static SString missingLibraryText();

private:
    struct Impl;
    Impl* impl;
    long long burnId = -1;
    std::string databaseId;   // zentrim.meta's mark of this database, for the spool's lines
    int spoolFd = -1;
};
