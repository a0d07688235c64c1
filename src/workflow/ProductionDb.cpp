/*
 * Records burns in a PostgreSQL schema that several stations share, hands out serial numbers from
 * one row per series, and spools results the database did not take. Every statement goes through
 * Impl::run, on a libpq loaded at run time. connect comes first: it opens the link and reads
 * databaseId, which openSpool needs to pick the lines it sends. start commits a burn's row and
 * keeps its id in burnId; finish completes that row or appends a line to the file openSpool left
 * open. peek and rows only read.
 */
#include "ProductionDb.h"

#include "BurnLog.h"
#include "Cp1252.h"
#include "SDebug.h"

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace {

// The few of libpq's C interface the stations need, declared here: the program does not
// link libpq and needs none of its headers.
struct PgConn;
// Stays incomplete, as PgConn does: libpq makes the objects, and they go back to it through clear
// and finish.
struct PgResult;
// These repeat libpq's CONNECTION_OK, PGRES_COMMAND_OK and PGRES_TUPLES_OK. No header checks them
// here, so they must be kept equal by hand.
constexpr int kConnectionOk = 0;
constexpr int kCommandOk = 1;
constexpr int kTuplesOk = 2;

// Each pointer's type must agree with libpq's function of that name: the addresses are cast from
// dlsym, so the compiler cannot notice a wrong signature.
struct LibPq {
    PgConn* (*connectdbParams)(const char* const*, const char* const*, int) = nullptr;
    int (*status)(const PgConn*) = nullptr;
    char* (*errorMessage)(const PgConn*) = nullptr;
    void (*finish)(PgConn*) = nullptr;
    PgResult* (*execParams)(PgConn*, const char*, int, const unsigned*, const char* const*, const int*, const int*,
                            int) = nullptr;
    int (*resultStatus)(const PgResult*) = nullptr;
    char* (*resultErrorMessage)(const PgResult*) = nullptr;
    void (*clear)(PgResult*) = nullptr;
    int (*ntuples)(const PgResult*) = nullptr;
    char* (*getvalue)(const PgResult*, int, int) = nullptr;
    int (*getisnull)(const PgResult*, int, int) = nullptr;
    std::string problem;   // why it could not be opened
};

// libpq, opened the first time a run names a database.
const LibPq& libPq()
{
    // A static local is set up once, even with several threads. A failure is kept too: after
    // installing the library the program must be started again.
    static const LibPq library = [] {
        LibPq found;
        // The handle is never closed, because the function pointers stay in use until the program
        // ends.
        void* handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            found.problem = why ? why : "libpq.so.5";
            return found;
        }
        // Goes on after a missing function but keeps only the first name, for example "libpq.so.5:
        // PQstatus". connect refuses to work as soon as problem is not empty.
        auto resolve = [&](auto& pointer, const char* name) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(handle, name));
            if (!pointer && found.problem.empty())
                found.problem = std::string("libpq.so.5: ") + name;
        };
        resolve(found.connectdbParams, "PQconnectdbParams");
        resolve(found.status, "PQstatus");
        resolve(found.errorMessage, "PQerrorMessage");
        resolve(found.finish, "PQfinish");
        resolve(found.execParams, "PQexecParams");
        resolve(found.resultStatus, "PQresultStatus");
        resolve(found.resultErrorMessage, "PQresultErrorMessage");
        resolve(found.clear, "PQclear");
        resolve(found.ntuples, "PQntuples");
        resolve(found.getvalue, "PQgetvalue");
        resolve(found.getisnull, "PQgetisnull");
        return found;
    }();
    return library;
}

// A message of libpq or the server (UTF-8, maybe several lines) as one line of ours.
SString oneLine(const char* message)
{
    std::string text = message ? message : "";
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    // Takes a space only behind another character, which drops leading and doubled ones: "ERROR:
    // a\nb\n" becomes "ERROR: a b " here and loses its last space below.
    std::string squeezed;
    for (char c : text)
        if (!(c == ' ' && (squeezed.empty() || squeezed.back() == ' ')))
            squeezed += c;
    while (!squeezed.empty() && squeezed.back() == ' ')
        squeezed.pop_back();
    const std::string cp = cp1252::fromUtf8Lossy(squeezed);
    SString line;
    line.append(cp.data(), int(cp.size()));
    return line;
}

// Our strings are in code page 1252, while connect sets the link to UTF-8, so text must pass
// through here before it becomes a parameter.
std::string utf8(const SString& text)
{
    return cp1252::toUtf8(std::string_view(text.getBuffer(), size_t(text.getLength())));
}

std::string timeText(std::chrono::system_clock::time_point time)
{
    return BurnLog::isoTime(time);
}

// A field of a spool line: the text of a string, the digits of a number.
std::string spoolField(const std::string& line, const std::string& name)
{
    // A plain search is enough for the lines finish writes, whose values hold no escaped quotes.
    // In {"database":"ab","burn":7} the name database gives ab and burn gives 7; an absent name
    // gives "". Numbers stay text, since they go on as statement parameters.
    const std::string key = "\"" + name + "\":";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return "";
    size_t begin = at + key.size();
    if (begin < line.size() && line[begin] == '"') {
        const size_t end = line.find('"', begin + 1);
        return end == std::string::npos ? "" : line.substr(begin + 1, end - begin - 1);
    }
    size_t end = begin;
    while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '-'))
        ++end;
    return line.substr(begin, end - begin);
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    // A write may take only part of the bytes, so the rest is offered again. A signal is no
    // failure; a result of 0 is, or the loop might not end.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The spool's lock, waited for at most 10 s (another run of this user writes a line).
bool lockSpool(int fd)
{
    // 1000 tries with 10 ms between them make the 10 s. The lock is asked for without blocking
    // because a plain flock would wait without limit.
    for (int i = 0; i < 1000; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A number as the server writes it, whatever the process's locale.
double number(const char* text)
{
    double value = 0;
    // A text that is no number leaves value at 0.
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

SString systemError(int code)
{
    SString text;
    text.append(std::strerror(code));
    return text;
}

} // namespace

// Owns the link. conn is null until connect has succeeded, and run then reports an error instead
// of calling libpq.
struct ProductionDb::Impl {
    PgConn* conn = nullptr;

    // A statement with its parameters (null for SQL NULL). The result, or null with error
    // set from the server's or libpq's message.
    PgResult* run(const char* sql, const std::vector<const char*>& params, SString& error)
    {
        const LibPq& pq = libPq();
        if (!conn) {
            error = "~~dbNotConnected~~Keine Verbindung zur Datenbank.~~No connection to the database.";
            return nullptr;
        }
        // Without given types the server infers each parameter's type from the statement. The last
        // 0 asks for results as text, which the callers' number conversions rely on.
        PgResult* result = pq.execParams(conn, sql, int(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
        // libpq may give no result at all, for instance when the link is lost; -1 equals neither
        // good status, and the message then comes from the connection.
        const int status = result ? pq.resultStatus(result) : -1;
        if (status == kCommandOk || status == kTuplesOk)
            return result;
        // Has to be read before clear, since the message belongs to the result.
        const SString message = oneLine(result ? pq.resultErrorMessage(result) : pq.errorMessage(conn));
        error.format("~~dbError~~Die Datenbank meldet: %1$s~~The database says: %1$s", message.c_str());
        if (result)
            pq.clear(result);
        return nullptr;
    }
    bool exec(const char* sql, SString& error, const std::vector<const char*>& params = {})
    {
        PgResult* result = run(sql, params, error);
        if (result)
            libPq().clear(result);
        return result != nullptr;
    }
    // The first column of the first row, or nullopt (NULL, no row, an error).
    std::optional<std::string> value(const char* sql, const std::vector<const char*>& params, SString& error,
                                      bool& failed)
    {
        const LibPq& pq = libPq();
        PgResult* result = run(sql, params, error);
        // Tells an error from a missing row or a NULL, which all return nullopt; start needs this
        // to tell a failure from a finished lot.
        failed = !result;
        if (!result)
            return std::nullopt;
        std::optional<std::string> out;
        // Copied into out, because the text belongs to the result and is gone after clear.
        if (pq.ntuples(result) > 0 && !pq.getisnull(result, 0, 0))
            out = pq.getvalue(result, 0, 0);
        pq.clear(result);
        return out;
    }
    void rollback()
    {
        // The rollback's own message is dropped, so the caller's error still names the statement
        // that failed first.
        SString ignored;
        exec("ROLLBACK", ignored);
    }
};

ProductionDb::ProductionDb() : impl(new Impl) {}

ProductionDb::~ProductionDb()
{
    // conn is set only after libpq was loaded, so finish can be called here. Closing the link also
    // makes the server undo a transaction still open.
    if (impl->conn)
        libPq().finish(impl->conn);
    delete impl;
    if (spoolFd >= 0)
        ::close(spoolFd);
}

SString ProductionDb::missingLibraryText()
{
    SString text;
    text.format("~~dbNoLibrary~~Die Datenbank kann nicht genutzt werden: libpq l\xE4sst sich nicht laden (%1$s). "
                "Installieren Sie das Paket libpq5.~~The database cannot be used: libpq cannot be loaded (%1$s). "
                "Install the package libpq5.",
                libPq().problem.c_str());
    return text;
}

bool ProductionDb::isConnected() const
{
    // Asks libpq for its last known state and sends nothing: a link that has silently died still
    // counts as connected until libpq notices.
    return impl->conn && libPq().status(impl->conn) == kConnectionOk;
}

bool ProductionDb::connect(const SString& connection, SString& error)
{
    const LibPq& pq = libPq();
    if (!pq.problem.empty()) {
        error = missingLibraryText();
        return false;
    }
    // Our limits come before the connection's own words, which may set others; the keep-alive
    // and the user timeout end a TCP link that went silent.
    const std::string given = connection.toOs();
    // Keys and values are parallel and both end with null. Where a parameter comes twice the later
    // one counts, so client_encoding stands behind dbname: the connection's own words cannot
    // change the encoding the text conversions expect.
    const char* keys[] = {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                          "tcp_user_timeout", "fallback_application_name", "dbname", "client_encoding", nullptr};
    // On a silent link probing starts after 5 s, and 3 probes 2 s apart end it after about 11 s.
    // tcp_user_timeout is in milliseconds, so unacknowledged data waits 15 s at most.
    const char* values[] = {"10", "5", "2", "3", "15000", "zentrim", given.c_str(), "UTF8", nullptr};
    // The final 1 lets dbname hold a whole connection string or URI, not just a database's name.
    impl->conn = pq.connectdbParams(keys, values, 1);
    if (!impl->conn || pq.status(impl->conn) != kConnectionOk) {
        const SString message = oneLine(impl->conn ? pq.errorMessage(impl->conn) : "out of memory");
        error.format("~~dbNoConnection~~Keine Verbindung zur Datenbank: %1$s~~No connection to the database: %1$s",
                     message.c_str());
        if (impl->conn)
            pq.finish(impl->conn);
        // A failed connection also has to be finished; the null keeps the destructor from
        // finishing it a second time.
        impl->conn = nullptr;
        return false;
    }
    // A station stopped inside its transaction holds the series' row no longer than that.
    if (!impl->exec("SET statement_timeout = '15s'", error) ||
        !impl->exec("SET idle_in_transaction_session_timeout = '30s'", error))
        return false;
    bool failed = false;
    // The schema: read when it is there (a role that may only write rows needs no more);
    // made in one transaction under a lock when not, so that stations starting together
    // make it once.
    auto present = [&] {
        // to_regclass gives NULL for an absent table instead of an error, so "f" means the schema
        // must be made. An error yields "f" too, which is why failed is checked before the answer
        // is used.
        return impl->value("SELECT to_regclass('zentrim.meta') IS NOT NULL", {}, error, failed).value_or("f") == "t";
    };
    bool there = present();
    if (failed)
        return false;
    if (!there) {
        if (!impl->exec("BEGIN", error))
            return false;
        // The lock is taken first and ends with the transaction. A station that waited for it then
        // meets finished tables: IF NOT EXISTS passes over them, and WHERE NOT EXISTS keeps it
        // from adding a second meta row. The random database_id later tells this database's spool
        // lines from those of others.
        static const char* const made[] = {
            "SELECT pg_advisory_xact_lock(7301099)",
            "CREATE SCHEMA IF NOT EXISTS zentrim",
            "CREATE TABLE IF NOT EXISTS zentrim.meta (version integer NOT NULL, database_id text NOT NULL)",
            "CREATE TABLE IF NOT EXISTS zentrim.series (name text PRIMARY KEY, next bigint NOT NULL, "
            "first bigint NOT NULL, last bigint)",
            "CREATE TABLE IF NOT EXISTS zentrim.burns (id bigserial PRIMARY KEY, serial bigint, series text, lot text, "
            "operator text, station text NOT NULL, port text, mcu text, firmware_sha256 text, "
            "started_at timestamptz NOT NULL, ended_at timestamptz, stop text, bytes_written bigint, "
            "UNIQUE (series, serial))",
            "CREATE INDEX IF NOT EXISTS burns_lot ON zentrim.burns (lot)",
            "INSERT INTO zentrim.meta (version, database_id) SELECT 1, md5(random()::text || clock_timestamp()::text) "
            "WHERE NOT EXISTS (SELECT 1 FROM zentrim.meta)",
            "COMMIT"};
        for (const char* statement : made)
            if (!impl->exec(statement, error)) {
                // Ends the transaction and with it the lock, so other stations need not wait for
                // this one.
                impl->rollback();
                return false;
            }
    }
    // The aggregates return one row even from an empty table, so row 0 can be read without a
    // count. The NULLs of an empty table become version 0 and an empty id, which are refused
    // below.
    PgResult* meta = impl->run("SELECT max(version), min(database_id) FROM zentrim.meta", {}, error);
    if (!meta)
        return false;
    const int version = pq.getisnull(meta, 0, 0) ? 0 : std::atoi(pq.getvalue(meta, 0, 0));
    databaseId = pq.getisnull(meta, 0, 1) ? "" : pq.getvalue(meta, 0, 1);
    pq.clear(meta);
    if (version > kSchemaVersion) {
        error.format("~~dbSchemaNewer~~Das Schema zentrim der Datenbank hat die Version %1$d, dieses Zentrim kennt "
                     "nur bis Version %2$d: Es braucht ein neueres Zentrim.~~The database's schema zentrim is of "
                     "version %1$d; this Zentrim knows up to version %2$d: a newer Zentrim is needed.",
                     version, kSchemaVersion);
        return false;
    }
    if (version < 1 || databaseId.empty()) {
        error = "~~dbSchemaBroken~~Das Schema zentrim der Datenbank hat keine Versionszeile (zentrim.meta).~~The "
                "database's schema zentrim has no version row (zentrim.meta).";
        return false;
    }
    return true;
}

std::string ProductionDb::spoolFile()
{
    // Only an absolute path counts; otherwise HOME is used, so /home/u gives
    // /home/u/.local/state/zentrim/spool.jsonl.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string folder;
    if (state && state[0] == '/')
        folder = state;
    else
        folder = std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.local/state";
    return folder + "/zentrim/spool.jsonl";
}

// Walks once through a copy of the text and replaces passwords by *** in two forms, the word
// password with a value and the user part of a URI. Other text stays as it is.
SString ProductionDb::withoutPassword(const SString& text)
{
    std::string out(text.getBuffer(), size_t(text.getLength()));
    // Compares without regard to case, but only the text is lowered: word itself must be given in
    // lower case.
    auto lower = [&out](size_t at, const char* word) {
        for (size_t i = 0; word[i]; ++i)
            if (at + i >= out.size() || std::tolower(static_cast<unsigned char>(out[at + i])) != word[i])
                return false;
        return true;
    };
    for (size_t at = 0; at < out.size(); ++at) {
        // Also matches at the end of a longer key such as sslpassword. Without an equals sign
        // behind it the word is left alone.
        if (lower(at, "password")) {
            // password = value, password='quoted value', ?password=value&...
            size_t from = at + 8;
            while (from < out.size() && out[from] == ' ')
                ++from;
            if (from >= out.size() || out[from] != '=')
                continue;
            ++from;
            while (from < out.size() && out[from] == ' ')
                ++from;
            size_t end = from;
            if (end < out.size() && out[end] == '\'') {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the value. An unclosed quote can carry end past the text, which the min below
                // brings back.
                for (++end; end < out.size() && out[end] != '\''; ++end)
                    if (out[end] == '\\')
                        ++end;
                end = std::min(out.size(), end + 1);
            } else {
                while (end < out.size() && !std::isspace(static_cast<unsigned char>(out[end])) && out[end] != '&')
                    ++end;
            }
            out.replace(from, end - from, "***");
            // In "password=abc host=x" the value begins at 9, the stars fill 9 to 11, and at
            // becomes 11; the loop's own step then goes on right behind them.
            at = from + 2;
        } else if (lower(at, "postgres://") || lower(at, "postgresql://")) {
            // user:password@host: the password up to the last '@' before the host's end.
            const size_t begin = out.find("//", at) + 2;
            size_t end = begin;
            while (end < out.size() && !std::isspace(static_cast<unsigned char>(out[end])) && out[end] != '/' &&
                   out[end] != '?')
                ++end;
            const size_t atSign = out.rfind('@', end);
            const size_t colon = out.find(':', begin);
            if (atSign != std::string::npos && atSign >= begin && atSign < end && colon < atSign)
                out.replace(colon + 1, atSign - colon - 1, "***");
            // Only the scheme is skipped, so a password parameter later in the same URI is still
            // met.
            at = begin;
        }
    }
    SString shown;
    shown.append(out.data(), int(out.size()));
    return shown;
}

// Call it after connect, whose databaseId picks the lines to send. It leaves spoolFd open for
// finish, and written counts the lines the database accepted, even when a later one fails.
bool ProductionDb::openSpool(SString& error, int& written)
{
    written = 0;
    const std::string file = spoolFile();
    auto fail = [&](int code) {
        SString name;
        name.append(cp1252::fromOs(file).c_str());
        error.format("~~dbSpoolUnwritable~~Die Spool-Datei '%1$s' kann nicht geschrieben werden: %2$s. Ein Ergebnis, "
                     "das die Datenbank w\xE4hrend des Brennens nicht nimmt, h\xE4tte keinen Platz.~~The spool file "
                     "'%1$s' cannot be written: %2$s. A result the database does not take during the burn would "
                     "have no place.",
                     name.c_str(), systemError(code).c_str());
        return false;
    };
    // The folders up to it, made for this user alone as the state folder wants.
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        // Takes each prefix of the path that ends before a slash, from the top down; a folder that
        // exists already is no failure.
        const std::string folder = file.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(errno);
    }
    // O_APPEND puts every write at the file's current end, also after the truncation below.
    // O_NOFOLLOW refuses a symbolic link in the file's place. A descriptor from an earlier call is
    // used again.
    if (spoolFd < 0)
        spoolFd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (spoolFd < 0)
        return fail(errno);
    struct stat st;
    if (fstat(spoolFd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(fstat(spoolFd, &st) != 0 ? errno : EINVAL);
    if (!lockSpool(spoolFd))
        return fail(EWOULDBLOCK);
    // What earlier runs spooled for this database goes to it now; lines of other databases
    // stay.
    std::string text;
    char buffer[8192];
    ssize_t n;
    // Reads at explicit offsets, so the whole file is read wherever the descriptor's position
    // stands.
    while ((n = pread(spoolFd, buffer, sizeof buffer, off_t(text.size()))) > 0)
        text.append(buffer, size_t(n));
    std::string kept;
    bool good = true;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        const bool whole = end != std::string::npos;
        if (!whole)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!whole || line.empty())
            continue;   // a line a killed run left half-written never held a whole result
        // After one failed update good is false and the remaining lines are kept without being
        // tried.
        if (spoolField(line, "database") != databaseId || !good) {
            kept += line + "\n";
            continue;
        }
        const std::string id = spoolField(line, "burn");
        const std::string ended = spoolField(line, "endedAt");
        const std::string stop = spoolField(line, "stop");
        const std::string bytes = spoolField(line, "bytesWritten");
        // A row that already has its end is not changed, yet the statement succeeds, so the line
        // counts as written and leaves the file.
        if (impl->exec("UPDATE zentrim.burns SET ended_at = $2, stop = $3, bytes_written = $4 "
                       "WHERE id = $1 AND ended_at IS NULL",
                       error, {id.c_str(), ended.c_str(), stop.c_str(), bytes.c_str()})) {
            ++written;
        } else {
            good = false;
            kept += line + "\n";
        }
    }
    // The sizes also differ when only a half-written line was dropped. If nothing was sent or
    // dropped, the file is not touched.
    if (written > 0 || kept.size() != text.size()) {
        // The file anew: what stays, synced; a run killed here leaves lines the next run
        // writes again, which changes nothing (a row's end is written once).
        if (ftruncate(spoolFd, 0) != 0 || !writeAll(spoolFd, kept) || fsync(spoolFd) != 0) {
            // Saved first, because unlocking may change errno.
            const int code = errno;
            flock(spoolFd, LOCK_UN);
            return fail(code);
        }
    }
    flock(spoolFd, LOCK_UN);
    // False here means an update failed; error holds the database's message and the lines not sent
    // are still in the file.
    return good;
}

// Takes no number: another station may get next before this one calls start. A series without a
// row reports first and no upper end.
bool ProductionDb::peek(const SString& series, uint64_t first, uint64_t& next, std::optional<uint64_t>& last,
                        SString& error)
{
    const std::string name = utf8(series);
    PgResult* result = impl->run("SELECT next, last FROM zentrim.series WHERE name = $1", {name.c_str()}, error);
    if (!result)
        return false;
    const LibPq& pq = libPq();
    next = first;
    last.reset();
    if (pq.ntuples(result) > 0) {
        next = std::strtoull(pq.getvalue(result, 0, 0), nullptr, 10);
        if (!pq.getisnull(result, 0, 1))
            last = std::strtoull(pq.getvalue(result, 0, 1), nullptr, 10);
    }
    pq.clear(result);
    return true;
}

ProductionDb::Take ProductionDb::start(const Burn& burn, uint64_t first, uint64_t last, uint64_t& number,
                                       SString& error)
{
    const std::string series = utf8(burn.series);
    const std::string firstText = std::to_string(first);
    const std::string lastText = std::to_string(last);
    // UINT64_MAX stands for a series without an end and becomes SQL NULL, which both the column
    // last and the test in the update read as no limit.
    const char* lastParam = last == UINT64_MAX ? nullptr : lastText.c_str();
    if (!impl->exec("BEGIN", error))
        return Take::failed;
    std::string numberText;
    // An existing series keeps its row as it is: first and last are stored only by the run that
    // creates it.
    if (burn.numbered) {
        // The series' row is held until the commit: a second station waits for it and takes
        // the number after this one.
        if (!impl->exec("INSERT INTO zentrim.series (name, next, first, last) VALUES ($1, $2, $2, $3) "
                        "ON CONFLICT (name) DO NOTHING",
                        error, {series.c_str(), firstText.c_str(), lastParam})) {
            impl->rollback();
            return Take::failed;
        }
        bool failed = false;
        // With next and last both 7 the test passes, next becomes 8 and 7 is returned; the
        // following call finds 8 > 7, updates no row and so reports the lot as done. The stored
        // end and the caller's end both apply.
        const std::optional<std::string> taken = impl->value(
            "UPDATE zentrim.series SET next = next + 1 WHERE name = $1 AND (last IS NULL OR next <= last) "
            "AND ($2::bigint IS NULL OR next <= $2::bigint) RETURNING next - 1",
            {series.c_str(), lastParam}, error, failed);
        if (failed || !taken) {
            // Also withdraws a series row inserted just above.
            impl->rollback();
            return failed ? Take::failed : Take::lotDone;
        }
        numberText = *taken;
    }
    const std::string lot = utf8(burn.lot);
    const std::string operatorName = utf8(burn.operatorName);
    const std::string station = utf8(burn.station);
    const std::string port = utf8(burn.port);
    const std::string mcu = utf8(burn.mcu);
    const std::string started = timeText(burn.started);
    // Empty text is stored as NULL. The pointer leads into the string passed in, so that string
    // must live until the statement has run; a temporary would not.
    auto optional = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    bool failed = false;
    // A burn without a number stores NULL for serial and series, and rows with NULL there do not
    // collide under UNIQUE (series, serial).
    const std::optional<std::string> id = impl->value(
        "INSERT INTO zentrim.burns (serial, series, lot, operator, station, port, mcu, firmware_sha256, started_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
        {burn.numbered ? numberText.c_str() : nullptr, burn.numbered ? series.c_str() : nullptr, optional(lot),
         optional(operatorName), station.c_str(), optional(port), optional(mcu), optional(burn.firmwareSha256),
         started.c_str()},
        error, failed);
    if (failed || !id) {
        // Undoes the step of next as well, so a burn that was not recorded uses up no number.
        impl->rollback();
        return Take::failed;
    }
    // Only a commit the server confirmed lets the burn go on.
    if (!impl->exec("COMMIT", error))
        return Take::failed;
    // Set only after the commit, so finish never refers to a row that was rolled back; while it is
    // negative finish has nothing to do.
    burnId = std::atoll(id->c_str());
    number = burn.numbered ? std::strtoull(numberText.c_str(), nullptr, 10) : 0;
    SDebug::instance().printf("ProductionDb::start(..) burn %lld", burnId);
    return Take::taken;
}

// Tries the database, then the spool file, and returns false only when both failed. When the
// result went to the spool it returns true with spooled set, and error still holds the database's
// message.
bool ProductionDb::finish(StopWord stop, long long bytesWritten, std::chrono::system_clock::time_point ended,
                          bool& spooled, SString& error)
{
    spooled = false;
    if (burnId < 0)
        return true;
    const std::string id = std::to_string(burnId);
    const std::string endedText = timeText(ended);
    const std::string bytes = std::to_string(bytesWritten);
    if (impl->exec("UPDATE zentrim.burns SET ended_at = $2, stop = $3, bytes_written = $4 WHERE id = $1",
                   error, {id.c_str(), endedText.c_str(), stopWordText(stop), bytes.c_str()}))
        return true;
    // The link is lost: the result waits in the spool, written through to the disk.
    const std::string line = "{\"database\":\"" + databaseId + "\",\"burn\":" + id + ",\"endedAt\":\"" + endedText +
                             "\",\"stop\":\"" + stopWordText(stop) + "\",\"bytesWritten\":" + bytes + "}\n";
    if (spoolFd >= 0 && lockSpool(spoolFd)) {
        // Counts as spooled only after fsync has succeeded, so the result does not merely sit in
        // the system's cache.
        const bool written = writeAll(spoolFd, line) && fsync(spoolFd) == 0;
        flock(spoolFd, LOCK_UN);
        if (written) {
            spooled = true;
            return true;
        }
    }
    // A copy, since format writes into the same string its argument would come from.
    SString why = error;
    error.format("~~dbResultLost~~Das Ergebnis des Brennens konnte weder in die Datenbank noch in die Spool-Datei "
                 "geschrieben werden: %1$s~~The burn's result could be written neither to the database nor to the "
                 "spool file: %1$s",
                 why.c_str());
    return false;
}

// Appends to out without clearing it, oldest start first. An empty series or lot sets no
// condition, as its parameter becomes NULL.
bool ProductionDb::rows(const SString& series, const SString& lot, std::vector<Row>& out, SString& error)
{
    const std::string seriesText = utf8(series);
    const std::string lotText = utf8(lot);
    // The casts to text give the server a type for a parameter that is only tested for NULL;
    // float8 makes the times seconds since 1970 with a fraction.
    PgResult* result = impl->run(
        "SELECT extract(epoch FROM started_at)::float8, extract(epoch FROM ended_at)::float8, stop "
        "FROM zentrim.burns WHERE ($1::text IS NULL OR series = $1) AND ($2::text IS NULL OR lot = $2) "
        "ORDER BY started_at",
        {series.isEmpty() ? nullptr : seriesText.c_str(), lot.isEmpty() ? nullptr : lotText.c_str()}, error);
    if (!result)
        return false;
    const LibPq& pq = libPq();
    for (int i = 0; i < pq.ntuples(result); ++i) {
        Row row;
        row.started = number(pq.getvalue(result, i, 0));
        // ended stays unset for a burn that is still running or whose result has not reached the
        // database.
        if (!pq.getisnull(result, i, 1))
            row.ended = number(pq.getvalue(result, i, 1));
        if (!pq.getisnull(result, i, 2))
            row.stop = pq.getvalue(result, i, 2);
        out.push_back(row);
    }
    pq.clear(result);
    return true;
}
