#include "BurnLog.h"

#include "Cp1252.h"
#include "HomeOwner.h"
#include "SError.h"
#include "SFile.h"
#include "SharedFile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <linux/falloc.h>
#include <glib.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The link another user planted that the log's folder walk stopped at.
SString plantedName(const SharedFile::Folder& folder)
{
    const std::string link = cp1252::fromOs(folder.plantedLink());
    SString named;
    named.append(link.data(), int(link.size()));
    return named;
}

std::string field(const char* name)
{
    return std::string("\"") + name + "\":";
}

std::string imageFields(const char* name, const BurnLog::Image& image)
{
    std::string out = field((std::string(name) + "Sha256").c_str());
    out += image.burnt ? "\"" + image.sha256 + "\"" : "null";
    out += ",";
    out += field((std::string(name) + "Bytes").c_str());
    out += image.burnt ? std::to_string(image.bytes) : "null";
    return out;
}

} // namespace

std::string BurnLog::jsonString(const SString& text)
{
    const std::string utf8 = cp1252::toUtf8(std::string_view(text.getBuffer(), size_t(text.getLength())));
    std::string out = "\"";
    for (const char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(u));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += "\"";
    return out;
}

std::string BurnLog::sha256(const uint8_t* data, size_t size)
{
    static const uint8_t none = 0;
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, data ? data : &none, gsize(size));
    std::string out = hex ? hex : "";
    g_free(hex);
    return out;
}

std::string BurnLog::isoTime(std::chrono::system_clock::time_point time)
{
    const auto since = time.time_since_epoch();
    const time_t seconds = time_t(std::chrono::duration_cast<std::chrono::seconds>(since).count());
    const int millis = int(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const int offset = int(local.tm_gmtoff / 60) % (24 * 60);
    const int minutes = offset < 0 ? -offset : offset;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    char out[64];
    std::snprintf(out, sizeof out, "%s.%03d%s", stamp, millis < 0 ? 0 : millis, zone);
    return out;
}

SString BurnLog::hostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        name[0] = 0;
    SString out;
    const std::string held = cp1252::fromOs(name);
    out.append(held.data(), int(held.size()));
    return out;
}

namespace {

// The fields every record begins with: when, where, what lot.
std::string headFields(const BurnLog::Entry& entry)
{
    auto text = [](const SString& value) { return value.isEmpty() ? std::string("null") : BurnLog::jsonString(value); };
    std::string out = field("time") + "\"" + BurnLog::isoTime(entry.start) + "\",";
    out += field("host") + BurnLog::jsonString(entry.host) + ",";
    out += field("version") + BurnLog::jsonString(entry.version) + ",";
    out += field("board") + BurnLog::jsonString(entry.board) + ",";
    out += field("programmer") + BurnLog::jsonString(entry.programmer) + ",";
    out += field("port") + BurnLog::jsonString(entry.port) + ",";
    out += field("controller") + BurnLog::jsonString(entry.controller) + ",";
    out += field("lot") + text(entry.lot) + ",";
    out += field("operator") + text(entry.operatorName) + ",";
    out += field("firmwareSha256") +
           (entry.firmwareSha256.empty() ? std::string("null") : "\"" + entry.firmwareSha256 + "\"") + ",";
    return out;
}

std::string serialFields(const BurnLog::Entry& entry)
{
    std::string out = field("serial") + (entry.hasSerial ? std::to_string(entry.serial) : std::string("null")) + ",";
    if (entry.hasSerial && !entry.serialText.isEmpty())
        out += field("serialText") + BurnLog::jsonString(entry.serialText) + ",";
    return out;
}

const char* const kLogNotOpened = "~~burnLogNotOpened~~Das Brennprotokoll '%1$s' kann nicht zum Anh\xE4ngen "
                                  "ge\xF6" "ffnet werden: %2$s~~The burn log '%1$s' cannot be opened for appending: "
                                  "%2$s";
const char* const kLogNotWritten = "~~burnLogNotWritten~~Die Zeile des Brennprotokolls '%1$s' konnte nicht geschrieben "
                                   "werden: %2$s~~The line of the burn log '%1$s' could not be written: %2$s";
const char* const kLogLocked = "~~burnLogLocked~~Das Brennprotokoll '%1$s' ist von einem anderen Lauf gesperrt, der es "
                               "nicht freigibt (%2$s).~~The burn log '%1$s' is locked by another run that does not let "
                               "it go (%2$s).";

// Takes the log's lock within waitMs; 0 or the errno of the failure (EWOULDBLOCK: held by
// another run all that time).
int lockWithin(int fd, int waitMs)
{
    for (int waited = 0;; waited += 5) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        if (waited >= waitMs)
            return EWOULDBLOCK;
        usleep(5000);
    }
}

} // namespace

std::string BurnLog::line(const Entry& entry)
{
    auto text = [](const SString& value) { return value.isEmpty() ? std::string("null") : jsonString(value); };
    std::string out(1, '{');
    out += headFields(entry);
    out += field("signature") + text(entry.signature) + ",";
    out += imageFields("flash", entry.flash) + ",";
    out += imageFields("eeprom", entry.eeprom) + ",";
    if (entry.userrow.burnt)
        out += imageFields("userrow", entry.userrow) + ",";
    out += field("bytes") + "{";
    for (size_t i = 0; i < entry.bytes.size(); ++i) {
        if (i)
            out += ",";
        out += jsonString(entry.bytes[i].first);
        out += ":";
        out += jsonString(entry.bytes[i].second);
    }
    out += "},";
    out += serialFields(entry);
    // A line fits one page (see append): a long reason is cut.
    SString result;
    result.append(entry.result, 1500);
    if (entry.result.getLength() > 1500)
        result += " ...";
    out += field("result") + jsonString(result) + ",";
    out += field("stop") + "\"" + stopWordText(entry.stop) + "\",";
    out += field("exitCode") + std::to_string(entry.exitCode) + ",";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", entry.seconds < 0 ? 0.0 : entry.seconds);
    out += field("seconds") + seconds;
    out += "}\n";
    return out;
}

std::string BurnLog::intentLine(const Entry& entry)
{
    std::string out(1, '{');
    out += headFields(entry);
    out += serialFields(entry);
    out += field("result");
    out += "\"started\",";
    out += field("stop") + "null}\n";
    return out;
}

BurnLog::~BurnLog()
{
    if (fd >= 0)
        ::close(fd);
}

bool BurnLog::open(const SString& name, SString& error, int lockWaitMs)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    file = SString();
    file.append(name);
    lockWait = lockWaitMs;
    const std::string path = file.toOs();
    // In another user's home during a root run, as that user.
    const HomeOwner::AsOwner asOwner(path);
    auto notRegular = [&] {
        error = SString();
        error.format("~~burnLogNotRegular~~Das Brennprotokoll '%1$s' ist keine gew\xF6hnliche Datei.~~The burn "
                     "log '%1$s' is no regular file.",
                     file.c_str());
        return false;
    };
    // The folder is opened first, no link on its way followed from now on; the log is looked
    // at and opened in it, so what was looked at is what is opened.
    // A link another user planted in a shared folder on the way is never followed.
    SharedFile::Folder folder;
    if (!folder.open(path, true)) {
        if (!folder.plantedLink().empty())
            error = SFile::refusedLinkReason(plantedName(folder));
        else
            error.format(kLogNotOpened, file.c_str(), SError::getSystemText(errno).c_str());
        return false;
    }
    // What is there is looked at before it is opened: opening a device can already act on it.
    struct stat st {};
    const bool there = folder.look(st) == 0;
    if (there && S_ISDIR(st.st_mode)) {
        error.format(kLogNotOpened, file.c_str(), SError::getSystemText(EISDIR).c_str());
        return false;
    }
    if (there && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return notRegular();
    // Not blocking: a FIFO nobody reads is refused at once, not waited on. Read as well, to
    // find the end of the last line; a log we may only append to is appended to. A link put
    // there since it was looked at is not followed.
    const int flags = O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int opened = folder.openFile(O_RDWR | flags, 0644);
    if (opened < 0 && errno == EACCES)
        opened = folder.openFile(O_WRONLY | flags, 0644);
    if (opened < 0) {
        error.format(kLogNotOpened, file.c_str(), SError::getSystemText(errno).c_str());
        return false;
    }
    if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(opened);
        return notRegular();
    }
    // A file system without locks, or a run that holds the lock and does not let it go,
    // refuses the burn now, not after it.
    const int locked = lockWithin(opened, lockWaitMs);
    if (locked != 0) {
        ::close(opened);
        error.format(kLogLocked, file.c_str(), SError::getSystemText(locked).c_str());
        return false;
    }
    flock(opened, LOCK_UN);
    fd = opened;
    return true;
}

bool BurnLog::append(const SString& name, const std::string& line, SString& error)
{
    BurnLog log;
    return log.open(name, error) && log.append(line, error);
}

bool BurnLog::append(const std::string& line, SString& error)
{
    if (fd < 0) {
        error.format(kLogNotWritten, file.c_str(), SError::getSystemText(EBADF).c_str());
        return false;
    }
    // The appenders of one log take turns, so that each knows where its line will land; a
    // line is never written without the lock.
    const int locked = lockWithin(fd, lockWait);
    if (locked != 0) {
        error.format(kLogLocked, file.c_str(), SError::getSystemText(locked).c_str());
        return false;
    }
    auto fail = [&](int e) {
        flock(fd, LOCK_UN);
        error.format(kLogNotWritten, file.c_str(), SError::getSystemText(e).c_str());
        return false;
    };
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return fail(errno);
    // A record starts on a line of its own: after a last line without its end (a full disk,
    // a hand edit) a line end comes first. Blanks after the last line end are the padding
    // of a run killed before its line.
    std::string head;
    if (st.st_size > 0) {
        char tail[4096];
        const off_t from = st.st_size > off_t(sizeof tail) ? st.st_size - off_t(sizeof tail) : 0;
        const ssize_t got = pread(fd, tail, size_t(st.st_size - from), from);
        ssize_t at = got;
        while (at > 0 && tail[at - 1] == ' ')
            --at;
        if (got > 0 && (at == 0 ? from > 0 : tail[at - 1] != '\n'))
            head.push_back('\n');
    }
    // A process killed in the middle of a write leaves the pages written before the kill: a line
    // that crosses no page boundary is written whole or not at all. A line that would cross
    // one starts on the next page, the rest of this one blanks in front of it (JSON allows
    // white space before a value).
    const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    const off_t inPage = (st.st_size + off_t(head.size())) % page;
    if (inPage > 0 && inPage + off_t(line.size()) > page && off_t(line.size()) <= page)
        head.append(size_t(page - inPage), ' ');
    const std::string text = head + line;
    // A full disk must not leave half a line: the room for it is taken first where the file
    // system can.
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, off_t(text.size())) != 0 && errno == ENOSPC)
        return fail(ENOSPC);
    // With O_APPEND the kernel puts it at the end; under the lock no other line comes between.
    size_t written = 0;
    int e = SharedFile::writeAll(fd, text, &written);
    if (e == 0 && fdatasync(fd) != 0 && errno != EINVAL)
        e = errno;
    // What a write that failed half-way left is cut back off: the next line finds the log as
    // it was.
    if (e != 0 && written > 0 && ftruncate(fd, st.st_size) != 0) {
    }
    if (e != 0)
        return fail(e);
    flock(fd, LOCK_UN);
    return true;
}
