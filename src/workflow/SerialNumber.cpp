#include "SerialNumber.h"

#include "Cp1252.h"
#include "HomeOwner.h"
#include "SError.h"
#include "SFile.h"
#include "SharedFile.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Why the counter's folder walk stopped at a link another user planted, naming it.
SString plantedReason(const SharedFile::Folder& folder)
{
    const std::string link = cp1252::fromOs(folder.plantedLink());
    SString named;
    named.append(link.data(), int(link.size()));
    return SFile::refusedLinkReason(named);
}

std::string lower(const SString& text)
{
    std::string out(text.getBuffer(), size_t(text.getLength()));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// A decimal or 0x hexadecimal number below limit; false for anything else.
bool parseNumber(const std::string& text, uint64_t limit, uint64_t& value)
{
    size_t at = 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        at = 2;
    }
    if (at >= text.size())
        return false;
    uint64_t number = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (number > (limit - uint64_t(digit)) / uint64_t(base))
            return false;
        number = number * uint64_t(base) + uint64_t(digit);
    }
    value = number;
    return true;
}

// What a counter file's text holds.
enum class CounterText { number, noNumber, tooLarge };

// The counter file's text: one decimal number, blanks and line ends around it. digits gets
// the number's text.
CounterText parseCounter(const std::string& text, uint64_t& value, std::string& digits)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return CounterText::noNumber;
    const size_t last = text.find_last_not_of(" \t\r\n");
    digits = text.substr(first, last + 1 - first);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return CounterText::noNumber;
    // One below the largest, so that the next number can be written.
    return parseNumber(digits, UINT64_MAX - 1, value) ? CounterText::number : CounterText::tooLarge;
}

const char* const kCounterMissing =
    "~~serialCounterMissing~~Die Z\xE4hlerdatei '%1$s' gibt es nicht. Schreiben Sie die erste Seriennummer hinein "
    "(z. B. 1).~~The counter file '%1$s' does not exist. Write the first serial number into it (e.g. 1).";
const char* const kCounterUnreadable =
    "~~serialCounterUnreadable~~Die Z\xE4hlerdatei '%1$s' kann nicht gelesen werden: %2$s~~The counter file '%1$s' "
    "cannot be read: %2$s";
const char* const kCounterNoNumber =
    "~~serialCounterNoNumber~~Die Z\xE4hlerdatei '%1$s' enth\xE4lt keine Zahl: Sie enth\xE4lt die n\xE4" "chste "
    "Seriennummer als Dezimalzahl (z. B. 1000).~~The counter file '%1$s' holds no number: it holds the next serial "
    "number as a decimal number (e.g. 1000).";
const char* const kCounterTooLarge =
    "~~serialCounterTooLarge~~Die Z\xE4hlerdatei '%1$s' enth\xE4lt %2$s: Die Zahl ist zu gro\xDF, die Nummer danach "
    "l\xE4sst sich nicht mehr z\xE4hlen (h\xF6" "chstens 18446744073709551614).~~The counter file '%1$s' holds %2$s: "
    "the number is too large, the one after it cannot be counted (at most 18446744073709551614).";
const char* const kCounterNotRegular =
    "~~serialCounterNotRegular~~Die Z\xE4hlerdatei '%1$s' ist keine gew\xF6hnliche Datei.~~The counter file '%1$s' is "
    "no regular file.";
const char* const kCounterLocked =
    "~~serialCounterLocked~~Die Z\xE4hlerdatei '%1$s' ist von einem anderen Lauf gesperrt, der sie nicht "
    "freigibt.~~The counter file '%1$s' is locked by another run that does not let it go.";
const char* const kCounterNotAdvanced =
    "~~serialCounterNotAdvanced~~Die Z\xE4hlerdatei '%1$s' konnte nicht weitergez\xE4hlt werden: %2$s~~The counter "
    "file '%1$s' could not be advanced: %2$s";
const char* const kCounterNotWritable =
    "~~serialCounterNotWritable~~Die Z\xE4hlerdatei '%1$s' k\xF6nnte nicht weitergez\xE4hlt werden: Neben ihr l\xE4sst "
    "sich keine neue Datei schreiben: %2$s~~The counter file '%1$s' could not be advanced: no new file can be written "
    "beside it: %2$s";
const char* const kCounterLocksUnshared =
    "~~serialCounterLocksUnshared~~Die Z\xE4hlerdatei '%1$s' liegt auf %2$s: Die Sperren dieses Dateisystems sehen "
    "andere Rechner nicht, zwei Stationen k\xF6nnten eine Nummer vergeben.~~The counter file '%1$s' lies on %2$s: "
    "other machines do not see the locks of this file system, two stations could give one number.";
const char* const kCounterLockFile =
    "~~serialCounterLockFile~~Die Sperrdatei der Z\xE4hlerdatei '%1$s' kann nicht angelegt werden: %2$s~~The lock file "
    "of the counter file '%1$s' cannot be made: %2$s";

// Reads the counter file's number (the file as it is now).
bool readCounter(const SString& file, const SharedFile::Folder& folder, uint64_t& value, SString& error)
{
    // A link is resolved before (the folder's open): one here came after, and is not followed.
    const int fd = folder.fd() < 0 ? -1 : openat(folder.fd(), folder.name().c_str(),
                                                   O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT)
            error.format(kCounterMissing, file.c_str());
        else
            error.format(kCounterUnreadable, file.c_str(), SError::getSystemText(e).c_str());
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error.format(kCounterNotRegular, file.c_str());
        return false;
    }
    // A counter is a number and a line end; anything much longer is not one.
    char buffer[128];
    size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            error.format(kCounterUnreadable, file.c_str(), SError::getSystemText(e).c_str());
            return false;
        }
        if (n == 0 || got + size_t(n) == sizeof buffer) {
            got += size_t(n);
            break;
        }
        got += size_t(n);
    }
    ::close(fd);
    std::string digits;
    const CounterText read = got == sizeof buffer ? CounterText::noNumber
                                                  : parseCounter(std::string(buffer, got), value, digits);
    if (read == CounterText::tooLarge) {
        error.format(kCounterTooLarge, file.c_str(), digits.c_str());
        return false;
    }
    if (read == CounterText::noNumber) {
        error.format(kCounterNoNumber, file.c_str());
        return false;
    }
    return true;
}

} // namespace

bool SerialNumber::parsePlace(const SString& text, Place& place, SString& error)
{
    const std::string value = lower(text);
    const size_t colon = value.find(':');
    const std::string memory = value.substr(0, colon);
    uint64_t address = 0;
    if (colon == std::string::npos || (memory != "flash" && memory != "eeprom" && memory != "userrow") ||
        !parseNumber(value.substr(colon + 1), 0xFFFFFFFFu, address)) {
        error = SString();
        error.format("~~serialPlaceWrong~~Der Ort der Seriennummer '%1$s' ist nicht Speicher:Adresse mit dem "
                     "Speicher eeprom, flash oder userrow (z. B. eeprom:0x10).~~The place of the serial number "
                     "'%1$s' is not memory:address with the memory eeprom, flash or userrow (e.g. eeprom:0x10).",
                     text.c_str());
        return false;
    }
    place.memory = SString();
    place.memory.append(memory.c_str());
    place.address = uint32_t(address);
    return true;
}

bool SerialNumber::parseFormat(const SString& text, Format& format, SString& error)
{
    const std::string value(text.getBuffer(), size_t(text.getLength()));
    const std::string name = lower(text);
    Format parsed;
    if (name == "u16le" || name == "u32le" || name == "u32be") {
        parsed.kind = name == "u16le" ? Format::U16LE : name == "u32le" ? Format::U32LE : Format::U32BE;
        format = parsed;
        return true;
    }
    // A text with one %0Nd; "%%" is a percent sign; only printable ASCII.
    parsed.kind = Format::TEXT;
    bool good = !value.empty();
    bool seen = false;
    std::string* part = &parsed.before;
    for (size_t i = 0; good && i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c > 0x7E) {
            good = false;
        } else if (c != '%') {
            *part += char(c);
        } else if (i + 1 < value.size() && value[i + 1] == '%') {
            *part += '%';
            ++i;
        } else if (!seen && i + 1 < value.size() && value[i + 1] == '0') {
            size_t end = i + 2;
            while (end < value.size() && value[end] >= '0' && value[end] <= '9')
                ++end;
            const std::string digits = value.substr(i + 2, end - i - 2);
            good = end < value.size() && value[end] == 'd' && !digits.empty() && digits.size() <= 2;
            if (good) {
                parsed.width = std::atoi(digits.c_str());
                good = parsed.width >= 1 && parsed.width <= 19;
            }
            seen = true;
            part = &parsed.after;
            i = end;
        } else {
            good = false;
        }
    }
    if (!good || !seen) {
        error = SString();
        error.format("~~serialFormatWrong~~Das Format der Seriennummer '%1$s' ist keins von u16le, u32le, u32be "
                     "und kein ASCII-Text mit genau einem %%0Nd (z. B. ZT-%%06d).~~The format of the serial "
                     "number '%1$s' is none of u16le, u32le, u32be nor an ASCII text with exactly one %%0Nd (e.g. "
                     "ZT-%%06d).",
                     text.c_str());
        return false;
    }
    format = parsed;
    return true;
}

int SerialNumber::sizeOf(const Format& format)
{
    switch (format.kind) {
    case Format::U16LE:
        return 2;
    case Format::U32LE:
    case Format::U32BE:
        return 4;
    case Format::TEXT:
        break;
    }
    return int(format.before.size() + format.after.size()) + format.width;
}

bool SerialNumber::encode(const Format& format, uint64_t number, std::vector<uint8_t>& bytes, SString& error)
{
    bytes.clear();
    uint64_t largest = 0xFFFFFFFFu;
    if (format.kind == Format::U16LE)
        largest = 0xFFFF;
    if (format.kind == Format::TEXT) {
        largest = 9;
        for (int i = 1; i < format.width; ++i)
            largest = largest * 10 + 9;
    }
    if (number > largest) {
        error = SString();
        error.format("~~serialTooLarge~~Die Seriennummer %1$llu passt nicht in ihr Format (h\xF6" "chstens %2$llu)."
                     "~~The serial number %1$llu does not fit its format (at most %2$llu).",
                     (unsigned long long)number, (unsigned long long)largest);
        return false;
    }
    switch (format.kind) {
    case Format::U16LE:
        bytes = {uint8_t(number), uint8_t(number >> 8)};
        break;
    case Format::U32LE:
        bytes = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
        break;
    case Format::U32BE:
        bytes = {uint8_t(number >> 24), uint8_t(number >> 16), uint8_t(number >> 8), uint8_t(number)};
        break;
    case Format::TEXT: {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%0*llu", format.width, (unsigned long long)number);
        const std::string text = format.before + digits + format.after;
        bytes.assign(text.begin(), text.end());
        break;
    }
    }
    return true;
}

SString SerialNumber::shown(const Format& format, uint64_t number)
{
    SString text;
    if (format.kind != Format::TEXT) {
        text.format("%llu", (unsigned long long)number);
        return text;
    }
    std::vector<uint8_t> bytes;
    SString ignored;
    if (encode(format, number, bytes, ignored))
        text.append(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    return text;
}

bool SerialNumber::peek(const SString& counterFile, uint64_t& next, SString& error)
{
    SharedFile::Folder folder;
    if (!folder.open(counterFile.toOs(), true)) {
        if (!folder.plantedLink().empty())
            error = plantedReason(folder);
        else if (errno == ENOENT)
            error.format(kCounterMissing, counterFile.c_str());
        else
            error.format(kCounterUnreadable, counterFile.c_str(), SError::getSystemText(errno).c_str());
        return false;
    }
    return readCounter(counterFile, folder, next, error);
}

SString SerialNumber::lotDoneText(uint64_t last, uint64_t next)
{
    SString text;
    text.format("~~serialLotDone~~Das Los ist fertig: Seine letzte Nummer %1$llu ist vergeben (der Z\xE4hler steht "
                "auf %2$llu).~~The lot is done: its last number %1$llu has been given (the counter holds %2$llu).",
                (unsigned long long)last, (unsigned long long)next);
    return text;
}

namespace {

// The counter's file behind the path (a link of our own leads to it) in its folder, opened
// without following a link from now on, and its lock file opened and locked within
// lockWaitMs. The lock's descriptor (closing it lets the lock go), -1 with the reason.
int lockCounter(const SString& counterFile, SharedFile::Folder& folder, SString& error, int lockWaitMs)
{
    // A link another user planted in a shared folder is never followed; a link of our own
    // leads to the file that is replaced.
    if (!folder.open(counterFile.toOs(), true)) {
        if (!folder.plantedLink().empty())
            error = plantedReason(folder);
        else if (errno == ENOENT)
            error.format(kCounterMissing, counterFile.c_str());
        else
            error.format(kCounterUnreadable, counterFile.c_str(), SError::getSystemText(errno).c_str());
        return -1;
    }

    // Without a counter no lock file is made beside where it should be, and none beside a
    // device, a pipe or a folder (/dev/full.lock).
    struct stat counter {};
    const int looked = folder.look(counter);
    if (looked == ENOENT || (looked == 0 && S_ISLNK(counter.st_mode))) {
        error.format(kCounterMissing, counterFile.c_str());
        return -1;
    }
    if (looked == 0 && !S_ISREG(counter.st_mode)) {
        error.format(kCounterNotRegular, counterFile.c_str());
        return -1;
    }
    // A lock other stations do not see would let two of them take one number.
    const std::string mount = SharedFile::unsharedLockMountOf(folder);
    if (!mount.empty()) {
        const std::string held = cp1252::fromOs(mount);
        error.format(kCounterLocksUnshared, counterFile.c_str(), held.c_str());
        return -1;
    }
    // The lock belongs to the counter, not to one version of its file: a lock file beside it,
    // shared with the group where the folder is.
    const int lock = folder.openFile(O_RDWR | O_NOCTTY | O_CLOEXEC, 0600, nullptr, ".lock");
    if (lock < 0) {
        error.format(kCounterLockFile, counterFile.c_str(), SError::getSystemText(errno).c_str());
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMs);
    while (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(lock);
            error.format(kCounterLocked, counterFile.c_str());
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return lock;
}

} // namespace

bool SerialNumber::check(const SString& counterFile, uint64_t last, uint64_t& next, SString& error, int lockWaitMs)
{
    // In another user's home during a root run, as that user.
    const HomeOwner::AsOwner asOwner(counterFile.toOs());
    SharedFile::Folder folder;
    const int lock = lockCounter(counterFile, folder, error, lockWaitMs);
    if (lock < 0)
        return false;
    bool good = readCounter(counterFile, folder, next, error);
    if (good && next > last) {
        error = lotDoneText(last, next);
        good = false;
    }
    if (good) {
        // Advancing writes a new file beside the counter: the same is done now, short of the
        // rename, so that a folder or disk that takes none is found before the burn.
        char text[32];
        std::snprintf(text, sizeof text, "%llu\n", (unsigned long long)(next + 1));
        std::string probe;
        const int e = folder.writeBeside(text, 0600, uid_t(-1), probe);
        if (e == 0)
            unlinkat(folder.fd(), probe.c_str(), 0);
        if (e != 0) {
            error.format(kCounterNotWritable, counterFile.c_str(), SError::getSystemText(e).c_str());
            good = false;
        }
    }
    ::close(lock);
    return good;
}

bool SerialNumber::take(const SString& counterFile, uint64_t& number, SString& error, int lockWaitMs, uint64_t last,
                        const std::function<bool(uint64_t, SString&)>& record)
{
    // In another user's home during a root run, as that user.
    const HomeOwner::AsOwner asOwner(counterFile.toOs());
    SharedFile::Folder folder;
    const int lock = lockCounter(counterFile, folder, error, lockWaitMs);
    if (lock < 0)
        return false;
    uint64_t next = 0;
    bool taken = readCounter(counterFile, folder, next, error);
    if (taken && next > last) {
        error = lotDoneText(last, next);
        number = next;
        taken = false;
    }
    // The record first, under the counter's lock: a number the counter has gone past always
    // has one, whatever ends the process; a record that cannot be written leaves the counter.
    if (taken && record && !record(next, error))
        taken = false;
    if (taken) {
        char text[32];
        std::snprintf(text, sizeof text, "%llu\n", (unsigned long long)(next + 1));
        const int e = folder.replace(text);
        if (e != 0) {
            error.format(kCounterNotAdvanced, counterFile.c_str(), SError::getSystemText(e).c_str());
            taken = false;
        }
    }
    // Closing lets the lock go.
    ::close(lock);
    if (taken)
        number = next;
    return taken;
}
