#include "BurnLog.h"

#include "Cp1252.h"
#include "HomeOwner.h"
#include "SError.h"
#include "SFile.h"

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

std::string BurnLog::line(const Entry& entry)
{
    auto text = [](const SString& value) { return value.isEmpty() ? std::string("null") : jsonString(value); };
    std::string out = "{";
    out += field("time") + "\"" + isoTime(entry.start) + "\",";
    out += field("host") + jsonString(entry.host) + ",";
    out += field("version") + jsonString(entry.version) + ",";
    out += field("board") + jsonString(entry.board) + ",";
    out += field("programmer") + jsonString(entry.programmer) + ",";
    out += field("port") + jsonString(entry.port) + ",";
    out += field("controller") + jsonString(entry.controller) + ",";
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
    out += field("serial") + (entry.hasSerial ? std::to_string(entry.serial) : std::string("null")) + ",";
    if (entry.hasSerial && !entry.serialText.isEmpty())
        out += field("serialText") + jsonString(entry.serialText) + ",";
    // A line fits one page (see append): a long reason is cut.
    SString result;
    result.append(entry.result, 1500);
    if (entry.result.getLength() > 1500)
        result += " ...";
    out += field("result") + jsonString(result) + ",";
    out += field("exitCode") + std::to_string(entry.exitCode) + ",";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", entry.seconds < 0 ? 0.0 : entry.seconds);
    out += field("seconds") + seconds;
    out += "}\n";
    return out;
}

bool BurnLog::append(const SString& file, const std::string& line, SString& error)
{
    auto fail = [&](int e) {
        error = SString();
        error.format(SString("~~burnLogNotWritten~~Die Zeile des Brennprotokolls '%s' konnte nicht geschrieben "
                             "werden: %s~~The line of the burn log '%s' could not be written: %s")
                         .c_str(),
                     file.c_str(), SError::getSystemText(e).c_str(), file.c_str(), SError::getSystemText(e).c_str());
        return false;
    };
    const SString planted = SFile::refusedLink(file);
    if (!planted.isEmpty()) {
        error = SFile::refusedLinkReason(planted);
        return false;
    }
    const std::string path = file.toOs();
    // In another user's home during a root run, as that user.
    const HomeOwner::AsOwner asOwner(path);
    const bool existed = access(path.c_str(), F_OK) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = SString();
        error.format(SString("~~burnLogNotRegular~~Das Brennprotokoll '%s' ist keine gew\xF6hnliche Datei.~~The burn "
                             "log '%s' is no regular file.")
                         .c_str(),
                     file.c_str(), file.c_str());
        return false;
    }
    if (!existed)
        HomeOwner::adopt(path, fd);
    // The appenders of one log take turns, so that each knows where its line will land.
    for (int waited = 0; flock(fd, LOCK_EX | LOCK_NB) != 0 && waited < 10000; waited += 5)
        usleep(5000);
    fstat(fd, &st);
    // A process killed in the middle of a write leaves the pages written before the kill: a line
    // that crosses no page boundary is written whole or not at all. A line that would cross
    // one starts on the next page, the rest of this one blanks in front of it (JSON allows
    // white space before a value); the line before has its line end already.
    const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    const off_t inPage = st.st_size % page;
    std::string pad;
    if (inPage > 0 && inPage + off_t(line.size()) > page && off_t(line.size()) <= page) {
        pad.assign(size_t(page - inPage), ' ');
        char last = '\n';
        if (pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n' && last != ' ')
            pad[0] = '\n';
    }
    // A full disk must not leave half a line: the room for it is taken first where the file
    // system can.
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, off_t(pad.size() + line.size())) != 0 && errno == ENOSPC) {
        ::close(fd);
        return fail(ENOSPC);
    }
    ssize_t written = 0;
    if (!pad.empty()) {
        do
            written = ::write(fd, pad.data(), pad.size());
        while (written < 0 && errno == EINTR);
    }
    // The line itself in one write: with O_APPEND the kernel puts it whole at the end, never
    // between the bytes of another process's line.
    if (written >= 0) {
        do
            written = ::write(fd, line.data(), line.size());
        while (written < 0 && errno == EINTR);
    }
    const int e = written < 0 ? errno : written != ssize_t(line.size()) ? ENOSPC : 0;
    if (e == 0 && fdatasync(fd) != 0 && errno != EINVAL) {
        const int synced = errno;
        ::close(fd);
        return fail(synced);
    }
    ::close(fd);
    return e == 0 ? true : fail(e);
}
