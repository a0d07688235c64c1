#include "SFileIni.h"

#include <cstring>

#include "Cp1252.h"
#include "HomeOwner.h"
#include "Process.h"
#include "SError.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SMapNumToString.h"
#include "SMapStringToNum.h"
#include "SMapStringToString.h"
#include "SSystem.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kMaskPlain = "[qoxContentMask-";
const char* const kMaskStored = "[qoxContentMask+";
constexpr int kMaskHeader = 22;

// Bytes of the text from start, count bytes (to the end when count < 0), untranslated:
// the held text is data, only values handed out are assigned like every SString.
SString rawMid(const SString& text, int start, int count = -1)
{
    SString out;
    int length = text.getLength();
    if (start < 0)
        start = 0;
    if (start >= length)
        return out;
    if (count < 0 || start + count > length)
        count = length - start;
    if (count > 0)
        out.append(text.getBuffer() + start, count);
    return out;
}

bool holdsLineBreak(const SString& s)
{
    return s.findChar('\r') >= 0 || s.findChar('\n') >= 0;
}

// A key that can stand at the start of a line before "=" without ending the section.
bool isValidKey(const SString& key)
{
    return !key.isEmpty() && !holdsLineBreak(key) && key.findChar('=') < 0 && key.getAt(0) != '[';
}

// A value or list entry stays on its line: line breaks become blanks.
SString oneLine(const SString& value)
{
    if (!holdsLineBreak(value))
        return rawCopy(value);
    SString out = rawCopy(value);
    out.replace("\r\n", " ");
    out.replaceChar('\r', ' ');
    out.replaceChar('\n', ' ');
    return out;
}

// The mask byte of a masked file, from the number in its header.
unsigned char maskByte(int number)
{
    uint32_t h = uint32_t(number) * 2654435761u;
    return static_cast<unsigned char>((h >> 24) ^ 0xA5);
}

int headerNumber(const SString& text)
{
    return rawMid(text, 16, 10).toInt();
}

void xorFrom(SString& text, int start, unsigned char mask)
{
    char* p = text.getBuffer();
    for (int i = start; i < text.getLength(); ++i)
        p[i] = char(static_cast<unsigned char>(p[i]) ^ mask);
}

// Every LF not preceded by CR gets one: the text is held with CR LF line ends, whichever
// the file on disk has.
void normaliseLineEnds(SString& text)
{
    // The line ends are found by memchr and the lines between them copied whole: a file is
    // read at every start, and most have no bare LF at all.
    const char* p = text.getBuffer();
    const size_t n = size_t(text.getLength());
    size_t bare = 0;
    for (const char* at = static_cast<const char*>(std::memchr(p, '\n', n)); at;
         at = static_cast<const char*>(std::memchr(at + 1, '\n', size_t(p + n - at - 1))))
        bare += at == p || at[-1] != '\r' ? 1 : 0;
    if (bare == 0)
        return;
    std::string out(n + bare, '\0');
    char* to = out.data();
    size_t from = 0;
    for (const char* at = static_cast<const char*>(std::memchr(p, '\n', n)); at;
         at = static_cast<const char*>(std::memchr(at + 1, '\n', size_t(p + n - at - 1)))) {
        const size_t lf = size_t(at - p);
        std::memcpy(to, p + from, lf - from);
        to += lf - from;
        if (lf == 0 || p[lf - 1] != '\r')
            *to++ = '\r';
        *to++ = '\n';
        from = lf + 1;
    }
    std::memcpy(to, p + from, n - from);
    text.clear();
    text.append(out.data(), int(out.size()));
}

// A text of nothing but line ends (a new or empty file) is no text: a first section
// starts the file, without blank lines before it.
void dropBlankStart(SString& text)
{
    for (int i = 0; i < text.getLength(); ++i)
        if (text.getAt(i) != '\r' && text.getAt(i) != '\n')
            return;
    text.clear();
}

// True when the text holds bytes above 127 and all of them form valid UTF-8.
bool isUtf8Text(const SString& text)
{
    const std::string_view bytes(text.getBuffer(), size_t(text.getLength()));
    // Eight bytes at a time: a plain ASCII text (the common case) is passed over quickly.
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        high |= word;
    }
    high &= 0x8080808080808080ULL;
    for (; i < bytes.size(); ++i)
        high |= static_cast<unsigned char>(bytes[i]) & 0x80U;
    return high != 0 && cp1252::isUtf8(bytes);
}

bool endsWithCrLf(const SString& text)
{
    int n = text.getLength();
    return n >= 2 && text.getAt(n - 2) == '\r' && text.getAt(n - 1) == '\n';
}

// The UTF-8 byte-order mark that Windows editors and many tools put before the text.
const char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int kByteOrderMarkLength = 3;

// A section appended to the text stands after exactly one blank line.
void separateNewSection(SString& text)
{
    dropBlankStart(text);
    if (text.isEmpty())
        return;
    if (!endsWithCrLf(text))
        text.append("\r\n", 2);
    if (!text.endsWith("\r\n\r\n"))
        text.append("\r\n", 2);
}

// A text's bytes kept apart from SString, whose copies translate "~~" texts: a noted change
// is replayed with exactly the bytes it was made with.
std::string bytesOf(const SString& text)
{
    return std::string(text.getBuffer(), size_t(text.getLength()));
}

SString textOf(const std::string& bytes)
{
    SString out;
    if (!bytes.empty())
        out.append(bytes.data(), int(bytes.size()));
    return out;
}

// The lock held while a file is read, merged and replaced, so that two processes saving the
// same file one after the other each see the other's keys: a lock file beside it (".name.lock",
// mode 0600, never followed through a link, made and removed by whoever holds the lock), which
// no other user can open and so never take. The file is replaced by a rename, so it cannot
// carry the lock itself. Nobody waits long for it: after a short wait the lock is not had.
// A lock file that cannot be made (a folder this user may not write) or that is not this
// user's is no lock: the save goes on without (it fails there, or has nobody to wait for).
class SaveLock {
public:
    explicit SaveLock(const std::string& file)
    {
        const size_t slash = file.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
        path = folder + "." + file.substr(slash == std::string::npos ? 0 : slash + 1) + ".lock";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
        for (;;) {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
            struct stat own {};
            if (fd < 0 || fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != geteuidForFiles()) {
                release(false);
                return;
            }
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // Still the file at that name: not one its last holder removed meanwhile.
                struct stat now {};
                if (lstat(path.c_str(), &now) == 0 && now.st_dev == own.st_dev && now.st_ino == own.st_ino) {
                    held = true;
                    return;
                }
                release(false);
                continue;
            }
            release(false);
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                busy = errno == EWOULDBLOCK;
                return;
            }
            usleep(10 * 1000);
        }
    }
    ~SaveLock() { release(held); }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    // Another process holds the lock still after the wait.
    bool isBusy() const { return busy; }
    const std::string& getPath() const { return path; }

    // How long a save waits for another process's lock, on the clock.
    static constexpr int waitMilliseconds = 500;

private:
    // The owner a file made now gets (the file system user, which a root run in another
    // user's home has switched).
    static uid_t geteuidForFiles()
    {
        const uid_t fs = uid_t(setfsuid(uid_t(-1)));
        return fs;
    }
    void release(bool remove)
    {
        const int error = errno;
        if (remove)
            unlink(path.c_str());
        if (fd >= 0)
            ::close(fd);   // the lock goes with the descriptor
        fd = -1;
        held = false;
        errno = error;
    }

    std::string path;
    int fd = -1;
    bool held = false;
    bool busy = false;
};

}  // namespace

// ---- file -------------------------------------------------------------------------------------

SFileIni::SFileIni() = default;

SFileIni::~SFileIni()
{
    if (errorText.isEmpty() && changed)
        save();
}

SString SFileIni::getText() const
{
    return rawCopy(text);
}

// Saves the file held so far before another is taken on. Changes to a file that was never
// opened, or that is read-only, have nowhere to go and are dropped.
bool SFileIni::saveHeldFirst()
{
    if (!changed || path.isEmpty() || readOnly)
        return true;
    return save();
}

bool SFileIni::open(const SString& newPath, bool createIt, bool readOnlyFlag)
{
    if (!saveHeldFirst())
        return false;
    changed = false;
    readOnly = readOnlyFlag;
    errorText = SString();
    notMadeYet = false;
    path = rawCopy(newPath);

    SFile file;
    bool opened = createIt && !SFileFind::exists(newPath) ? file.open(newPath, "w+b", true)
                                                          : file.open(newPath, "rb", true);
    if (!opened) {
        errorText = SSystem::getErrorText(uint32_t(errno));
        path = SString();
        return false;
    }
    // Only a regular file of a plausible size is read: a pipe would never end, a device
    // or a huge file would cost time and memory for no settings at all.
    struct stat st {};
    if (fstat(fileno(file.getStream()), &st) != 0 || !S_ISREG(st.st_mode)
        || (maxFileSize > 0 && st.st_size > maxFileSize)) {
        errorText = S_ISREG(st.st_mode) ? SString("~~fileTooLarge~~die Datei ist zu gro\xDF~~the file is too large")
                                        : SFile::notRegularReason(st.st_mode);
        path = SString();
        return false;
    }
    int size = file.getSize();
    SString content;
    if (size > 0) {
        content = file.readText(size);
    }
    file.close();
    diskBytes.assign(content.getBuffer(), size_t(content.getLength()));
    diskThere = true;
    edits.clear();
    hold(content);
    return true;
}

bool SFileIni::openText(const SString& name, const SString& bytes)
{
    if (!saveHeldFirst())
        return false;
    changed = false;
    readOnly = true;
    notMadeYet = false;
    errorText = SString();
    path = rawCopy(name);
    SString content = rawCopy(bytes);
    edits.clear();
    diskBytes.clear();
    diskThere = false;
    hold(content);
    return true;
}

void SFileIni::hold(SString& content)
{
    // The mark is no part of the first line (it would hide the first section); it is
    // written back when the file is saved.
    byteOrderMark = content.startsWith(kByteOrderMark);
    if (byteOrderMark)
        content.removeAt(0, kByteOrderMarkLength);
    if (content.startsWith(kMaskStored)) {
        xorFrom(content, kMaskHeader, maskByte(headerNumber(content)));
        content.setAt(15, '-');
    } else if (isUtf8Text(content)) {
        // UTF-8 as written; characters cp1252 lacks are kept in their escaped form, so
        // that a section this program never touches is written back as it was.
        const std::string held = cp1252::fromOs(std::string_view(content.getBuffer(), size_t(content.getLength())));
        content.clear();
        content.append(held.data(), int(held.size()));
    }
    normaliseLineEnds(content);
    if (!endsWithCrLf(content))
        content.append("\r\n", 2);
    text = std::move(content);
}

bool SFileIni::openOrStart(const SString& newPath, const SString& seedPath)
{
    if (SFileFind::exists(newPath))
        return open(newPath, false, false);
    if (!saveHeldFirst())
        return false;
    // The seed's text, when it can be read, else none; either way nothing on disk yet.
    if (seedPath.isEmpty() || !SFileFind::exists(seedPath) || !open(seedPath, false, true)) {
        text = SString("\r\n");
        byteOrderMark = false;
    }
    errorText = SString();
    changed = false;
    readOnly = false;
    path = rawCopy(newPath);
    notMadeYet = true;
    edits.clear();
    diskBytes.clear();
    diskThere = false;
    return true;
}

bool SFileIni::create(const SString& newPath)
{
    if (errorText.isEmpty() && !saveHeldFirst())
        return false;
    changed = false;
    notMadeYet = false;
    byteOrderMark = false;
    path = rawCopy(newPath);
    SFile file;
    if (!file.open(newPath, "w+b", true)) {
        errorText = SSystem::getErrorText(uint32_t(errno));
        return false;
    }
    file.close();
    errorText = SString();
    edits.clear();
    diskBytes.clear();
    diskThere = true;
    return true;
}

void SFileIni::close(bool saveFirst)
{
    if (saveFirst)
        save();
    edits.clear();
    diskBytes.clear();
    diskThere = false;
    changed = false;
    path = SString();
    text = SString();
    readOnly = false;
    byteOrderMark = false;
    notMadeYet = false;
}

void SFileIni::note(std::function<void(SFileIni&)> edit)
{
    if (!replaying)
        edits.push_back(std::move(edit));
}

bool SFileIni::readDisk(std::string& bytes) const
{
    const HomeOwner::AsOwner asOwner(path.toOs());
    return platform::readWholeFile(path.toOs().c_str(), bytes);
}

void SFileIni::replayOver(const std::string& bytes, bool there)
{
    if (there) {
        SString content;
        content.append(bytes.data(), int(bytes.size()));
        hold(content);
        notMadeYet = false;
    } else {
        text = SString("\r\n");
        byteOrderMark = false;
    }
    replaying = true;
    for (const auto& edit : edits)
        edit(*this);
    replaying = false;
}

bool SFileIni::save()
{
    errorText = SString();
    if (path.isEmpty() || readOnly)
        return false;
    const SString folder = SFileSystem::getDirectory(path);
    // In another user's home during a root run, as that user (folders, lock, file).
    const HomeOwner::AsOwner asOwner(path.toOs());
    if (notMadeYet)
        SFileSystem::createDirectory(folder, true);
    const SaveLock lock(path.toOs());
    if (lock.isBusy()) {
        // Another program is saving (or holds the lock for longer): this save waits no
        // longer; the changes stay here for the next save.
        errorText = "~~settingsInUse~~die Datei wird gerade von einem anderen Programm gespeichert, die \xC4nderung "
                    "wird beim n\xE4" "chsten Speichern geschrieben~~the file is being saved by another program; the change "
                    "is written at the next save";
        return false;
    }
    // Another process may have saved the file since it was read here: what it wrote stays,
    // what was changed here is laid over it.
    std::string now;
    const bool there = readDisk(now);
    if (there != diskThere || (there && now != diskBytes))
        replayOver(now, there);
    bool ok;
    std::string written;
    if (text.startsWith(kMaskPlain)) {
        SString stored = rawCopy(text);
        xorFrom(stored, kMaskHeader, maskByte(headerNumber(stored)));
        stored.setAt(15, '+');
        ok = SFile::writeReplacing(path, stored.getBuffer(), stored.getLength(), errorText, false);
        written.assign(stored.getBuffer(), size_t(stored.getLength()));
    } else {
        // Written as UTF-8 with Linux line ends, for the user and every program that reads
        // the file (a shell script reading a value must not get its CR).
        std::string utf8 = cp1252::toUtf8(std::string_view(text.getBuffer(), size_t(text.getLength())));
        size_t kept = 0;
        for (size_t i = 0; i < utf8.size(); ++i)
            if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n'))
                utf8[kept++] = utf8[i];
        utf8.resize(kept);
        if (byteOrderMark)
            utf8.insert(0, kByteOrderMark, kByteOrderMarkLength);
        ok = SFile::writeReplacing(path, utf8.data(), int(utf8.size()), errorText, false);
        written = std::move(utf8);
    }
    if (ok) {
        changed = false;
        notMadeYet = false;
        edits.clear();
        diskBytes = std::move(written);
        diskThere = true;
    }
    return ok;
}

// ---- finding ----------------------------------------------------------------------------------

bool SFileIni::findEntry(const SString& section, const SString& key, Location& loc) const
{
    loc = Location();
    SString head("[");
    head.append(section);
    head += ']';
    // The head at the start of the text or of a line: only the '[' of the text are looked at.
    int headPos = -1;
    const char* all = text.getBuffer();
    const int size = text.getLength();
    for (const char* at = static_cast<const char*>(std::memchr(all, '[', size_t(size))); at;
         at = static_cast<const char*>(std::memchr(at + 1, '[', size_t(all + size - at - 1)))) {
        const int q = int(at - all);
        const bool lineStart = q == 0 || (q >= 2 && all[q - 2] == '\r' && all[q - 1] == '\n');
        if (lineStart && size - q >= head.getLength() &&
            std::memcmp(at, head.getBuffer(), size_t(head.getLength())) == 0) {
            headPos = q;
            break;
        }
    }
    if (headPos < 0)
        return false;
    int p = headPos + head.getLength();
    while (text.getAt(p) == ' ')
        ++p;
    if (text.getAt(p) == '\r')
        ++p;
    if (text.getAt(p) == '\n')
        ++p;
    int bodyStart = p;
    int bodyEnd;
    if (text.getAt(bodyStart) == '[') {
        bodyEnd = bodyStart - 1;
    } else {
        int m = text.find("\r\n[", bodyStart);
        bodyEnd = m >= 0 ? m + 1 : text.getLength();
    }
    loc.head = headPos;
    loc.bodyStart = bodyStart;
    loc.bodyEnd = bodyEnd;
    if (key.isEmpty())
        return true;

    SString search("\r\n");
    search.append(key);
    search += '=';
    int m = text.find(search, bodyStart - 2 < 0 ? 0 : bodyStart - 2);
    if (m < 0 || m >= bodyEnd)
        return false;
    loc.keyStart = m + 2;
    loc.valueStart = m + 3 + key.getLength();
    int cr = text.findChar('\r', loc.valueStart);
    loc.valueEnd = cr >= 0 ? cr - 1 : text.getLength() - 1;
    return true;
}

// ---- values -----------------------------------------------------------------------------------

SString SFileIni::getValue(const SString& section, const SString& key, const SString& defaultValue)
{
    Location loc;
    if (key.isEmpty() || !findEntry(section, key, loc))
        return defaultValue;
    // Assigned, so a ~~key~~ literal comes back translated.
    return text.mid(loc.valueStart, loc.valueEnd - loc.valueStart + 1);
}

int SFileIni::getIntValue(const SString& section, const SString& key, int defaultValue)
{
    SString def;
    def = defaultValue;
    return getValue(section, key, def).toInt();
}

void SFileIni::setValue(const SString& section, const SString& key, const SString& value)
{
    changed = true;
    note([section = bytesOf(section), key = bytesOf(key), value = bytesOf(value)](SFileIni& ini) {
        ini.setValue(textOf(section), textOf(key), textOf(value));
    });
    if (!isValidKey(key) || holdsLineBreak(section))
        return;
    SString line = oneLine(value);
    Location loc;
    if (findEntry(section, key, loc)) {
        if (line.isEmpty()) {
            // The whole line goes: key, value and the CR LF after it.
            int end = loc.valueEnd + 1;
            if (text.getAt(end) == '\r')
                ++end;
            if (text.getAt(end) == '\n')
                ++end;
            text.removeAt(loc.keyStart, end - loc.keyStart);
        } else {
            int count = loc.valueEnd - loc.valueStart + 1;
            if (count > 0)
                text.removeAt(loc.valueStart, count);
            text.insertAt(loc.valueStart, line);
        }
        return;
    }
    SString entry = rawCopy(key);
    entry += '=';
    entry.append(line);
    entry.append("\r\n", 2);
    if (loc.head >= 0) {
        // Section found, key missing: after the body's last line, before the blank lines
        // that part it from the next head.
        int at = loc.bodyEnd < loc.bodyStart ? loc.bodyStart : loc.bodyEnd;
        if (at >= text.getLength()) {
            if (!text.isEmpty() && text.getAt(text.getLength() - 1) != '\n')
                text.append("\r\n", 2);
            at = text.getLength();
        } else if (loc.bodyEnd >= loc.bodyStart) {
            ++at;   // after the LF that ends the body
        }
        auto lineEndAt = [this](int p) { return p >= 0 && text.getAt(p) == '\r' && text.getAt(p + 1) == '\n'; };
        while (at - 2 >= loc.bodyStart && lineEndAt(at - 2) && lineEndAt(at - 4))
            at -= 2;
        if (at >= text.getLength())
            text.append(entry);
        else
            text.insertAt(at, entry);
        return;
    }
    separateNewSection(text);
    text += '[';
    text.append(section);
    text.append("]\r\n", 3);
    text.append(entry);
}

void SFileIni::setIntValue(const SString& section, const SString& key, int value)
{
    SString v;
    v = value;
    setValue(section, key, v);
}

bool SFileIni::renameSection(const SString& oldName, const SString& newName)
{
    changed = true;
    note([oldName = bytesOf(oldName), newName = bytesOf(newName)](SFileIni& ini) {
        ini.renameSection(textOf(oldName), textOf(newName));
    });
    Location loc;
    if (!findEntry(oldName, "", loc))
        return false;
    if (holdsLineBreak(newName))
        return true;
    text.removeAt(loc.head + 1, oldName.getLength());
    text.insertAt(loc.head + 1, newName);
    return true;
}

// ---- sections ---------------------------------------------------------------------------------

SString SFileIni::getSectionText(const SString& section)
{
    SString all("\r\n");
    all.append(text);
    SString head("\r\n[");
    head.append(section);
    head += ']';
    int m = all.find(head, 0);
    if (m < 0)
        return SString();
    int p = m + head.getLength();
    while (all.getAt(p) == ' ' || all.getAt(p) == '\t')
        ++p;
    while (all.getAt(p) == '\r' || all.getAt(p) == '\n')
        ++p;
    // A head right after the blank lines: this section is empty.
    if (all.getAt(p) == '[' && (all.getAt(p - 1) == '\n' || all.getAt(p - 1) == '\r'))
        return SString();
    int end = all.find("\r\n[", p);
    SString body = rawMid(all, p, end < 0 ? -1 : end - p);
    if (!body.isEmpty() && !endsWithCrLf(body))
        body.append("\r\n", 2);
    return body;
}

bool SFileIni::setSectionText(const SString& section, const SString& body)
{
    if (holdsLineBreak(section))
        return false;
    note([section = bytesOf(section), body = bytesOf(body)](SFileIni& ini) {
        ini.setSectionText(textOf(section), textOf(body));
    });
    SString newBody = rawCopy(body);
    if (!endsWithCrLf(newBody))
        newBody.append("\r\n", 2);
    Location loc;
    if (findEntry(section, "", loc)) {
        int oldLength = loc.bodyEnd >= loc.bodyStart
                            ? (loc.bodyEnd >= text.getLength() ? text.getLength() - loc.bodyStart
                                                               : loc.bodyEnd - loc.bodyStart + 1)
                            : 0;
        SString oldBody = rawMid(text, loc.bodyStart, oldLength);
        // The blank line that parts the section from the next one stays.
        const bool followed = loc.bodyEnd < text.getLength();
        if (followed && (oldBody == "\r\n" || oldBody.endsWith("\r\n\r\n")) && !newBody.endsWith("\r\n\r\n"))
            newBody.append("\r\n", 2);
        if (oldBody != newBody) {
            if (oldLength > 0)
                text.removeAt(loc.bodyStart, oldLength);
            if (loc.bodyStart >= text.getLength()) {
                if (text.getAt(text.getLength() - 1) != '\n')
                    text.append("\r\n", 2);   // a head that ended the text without a line end
                text.append(newBody);
            } else {
                text.insertAt(loc.bodyStart, newBody);
            }
            changed = true;
        }
        return true;
    }
    separateNewSection(text);
    text += '[';
    text.append(section);
    text.append("]\r\n", 3);
    text.append(newBody);
    changed = true;
    return false;
}

bool SFileIni::removeSection(const SString& section)
{
    Location loc;
    if (holdsLineBreak(section) || !findEntry(section, "", loc))
        return false;
    note([section = bytesOf(section)](SFileIni& ini) { ini.removeSection(textOf(section)); });
    // The body ends with the line end before the next head, or runs to the end.
    const int end = loc.bodyEnd >= text.getLength() ? text.getLength() : loc.bodyEnd + 1;
    text.removeAt(loc.head, end - loc.head);
    changed = true;
    return true;
}

namespace {

// Splits a line at its first "="; a line without one is a name with an empty value.
void splitLine(const SString& line, SString& key, SString& value)
{
    int eq = line.findChar('=');
    if (eq < 0) {
        key = rawCopy(line);
        value = SString();
    } else {
        key = rawMid(line, 0, eq);
        value = rawMid(line, eq + 1);
    }
    key.trim();
    value.trim();
}

}  // namespace

template <typename Map, typename Store>
static int readSectionValues(SFileIni& ini, const SString& section, Map& map, bool clearFirst, Store store)
{
    if (clearFirst)
        map.removeAll();
    SString body = ini.getSectionText(section);
    body.trim();
    int pos = 0;
    int stored = 0;
    for (SString line = SFileIni::nextLine(body, pos); !line.isEmpty(); line = SFileIni::nextLine(body, pos)) {
        if (line.getAt(0) == ';')
            continue;
        SString key, value;
        splitLine(line, key, value);
        store(map, key, value);
        ++stored;
    }
    return stored;
}

int SFileIni::getSectionValues(const SString& section, SMapStringToString& map, bool clearFirst)
{
    return readSectionValues(*this, section, map, clearFirst,
                             [](SMapStringToString& m, const SString& k, const SString& v) { m.set(k, v); });
}

int SFileIni::getSectionValues(const SString& section, SMapStringToNum& map, bool clearFirst)
{
    return readSectionValues(*this, section, map, clearFirst,
                             [](SMapStringToNum& m, const SString& k, const SString& v) { m.set(k, v.toInt()); });
}

int SFileIni::getSectionValues(const SString& section, SMapNumToString& map, bool clearFirst)
{
    return readSectionValues(*this, section, map, clearFirst,
                             [](SMapNumToString& m, const SString& k, const SString& v) { m.set(k.toInt(), v); });
}

// The text of a section: a line key=value for every entry of the map with a valid key;
// append writes the value.
template <class Value, class Map, class Append>
static SString sectionBody(const Map& map, Append append)
{
    SString body;
    SString key;
    Value value{};
    for (int i = 0; i < map.getCount(); ++i) {
        if (!map.getAt(i, key, value) || !isValidKey(key))
            continue;
        if (!body.isEmpty())
            body.append("\r\n", 2);
        body.append(key);
        body += '=';
        append(body, value);
    }
    return body;
}

bool SFileIni::setSectionValues(const SString& section, const SMapStringToString& map)
{
    return setSectionText(section, sectionBody<SString>(map, [](SString& body, const SString& value) {
                              body.append(oneLine(value));
                          }));
}

bool SFileIni::setSectionValues(const SString& section, const SMapStringToNum& map)
{
    return setSectionText(section, sectionBody<int>(map, [](SString& body, int value) { body += value; }));
}

SString SFileIni::nextLine(const SString& text, int& position)
{
    int n = text.getLength();
    int p = position < 0 ? 0 : position;
    while (p < n && text.getAt(p) <= 32)
        ++p;
    int start = p;
    while (p < n && text.getAt(p) != '\r' && text.getAt(p) != '\n')
        ++p;
    SString line = rawMid(text, start, p - start);
    position = p + 1;
    line.trim();
    return line;
}

// ---- entry lists ------------------------------------------------------------------------------

int SFileIni::getSectionLines(const SString& section, SStringList& names, SStringList* values, bool skipComments)
{
    names.removeAll();
    if (values)
        values->removeAll();
    SString body = getSectionText(section);
    body.trim();
    int pos = 0;
    int taken = 0;
    for (SString line = nextLine(body, pos); !line.isEmpty(); line = nextLine(body, pos)) {
        if (skipComments && line.getAt(0) == ';')
            continue;
        if (!values) {
            names.add(line);
        } else {
            SString key, value;
            splitLine(line, key, value);
            names.add(key);
            values->add(value);
        }
        ++taken;
    }
    return taken;
}

int SFileIni::getRecentEntries(const SString& section, SStringList& list)
{
    getSectionLines(section, list, nullptr, true);
    if (list.getCount() > 0 && list.getAt(0).startsWith("maxEntries="))
        list.removeAt(0);
    return list.getCount();
}

namespace {

void storeRecent(SFileIni& ini, const SString& section, SStringList& list, int limit)
{
    SString head("maxEntries=");
    head += limit;
    list.insertAt(0, head);
    ini.setSectionText(section, list.join("\r\n"));
}

}  // namespace

void SFileIni::addRecentEntry(const SString& section, const SString& entry)
{
    int limit = getIntValue(section, "maxEntries", 10);
    SStringList list;
    getRecentEntries(section, list);
    SString line = oneLine(entry);
    list.insertAt(0, line);

    // The same entry, or an older value of the same key, goes; longer names that merely
    // begin with it stay.
    int eq = line.findChar('=');
    SString key = eq < 0 ? rawCopy(line) : rawMid(line, 0, eq);
    SString keyed = rawCopy(key);
    keyed += '=';
    for (int i = list.getCount() - 1; i >= 1; --i) {
        const SString& older = list.getAt(i);
        if (older == key || older.startsWith(keyed))
            list.removeAt(i);
    }
    while (list.getCount() > (limit < 0 ? 0 : limit))
        list.removeAt(list.getCount() - 1);
    storeRecent(*this, section, list, limit);
}

void SFileIni::removeRecentEntry(const SString& section, const SString& entry)
{
    int limit = getIntValue(section, "maxEntries", 10);
    SStringList list;
    getRecentEntries(section, list);
    for (int i = list.getCount() - 1; i >= 0; --i)
        if (list.getAt(i) == entry)
            list.removeAt(i);
    storeRecent(*this, section, list, limit);
}

// ---- filters, copies, imports -----------------------------------------------------------------

int SFileIni::findSections(SStringList& names, const SString& filter, SStringList* bodies)
{
    names.removeAll();
    if (bodies)
        bodies->removeAll();
    SString rest = rawCopy(filter);
    int added = 0;
    while (!rest.isEmpty()) {
        int bar = rest.findChar('|');
        SString item = bar < 0 ? rawCopy(rest) : rawMid(rest, 0, bar);
        rest = bar < 0 ? SString() : rawMid(rest, bar + 1);
        if (item.isEmpty())
            break;
        bool negate = false;
        if (item.getAt(0) == '!') {
            negate = true;
            item.removeAt(0, 1);
        }
        SString suffix, prefix;
        if (item.getAt(0) == '*')
            suffix = rawMid(item, 1);
        if (item.getLength() > 0 && item.getAt(item.getLength() - 1) == '*')
            prefix = rawMid(item, 0, item.getLength() - 1);

        int p = 0;
        int n = text.getLength();
        while (p < n) {
            int open = text.findChar('[', p);
            if (open < 0)
                break;
            p = open + 1;
            if (open != 0 && !(open >= 2 && text.getAt(open - 2) == '\r' && text.getAt(open - 1) == '\n'))
                continue;
            // The name runs to the "]" on the same line; a line without one is no head.
            int close = text.findChar(']', open + 1);
            int eol = text.findChar('\r', open + 1);
            if (close < 0 || (eol >= 0 && eol < close))
                continue;
            SString name = rawMid(text, open + 1, close - open - 1);
            bool match = item == "*" || item == name || (!prefix.isEmpty() && name.startsWith(prefix)) ||
                         (!suffix.isEmpty() && name.endsWith(suffix));
            if (negate)
                match = !match;
            if (!match || names.find(name) >= 0)
                continue;
            names.add(name);
            ++added;
            if (bodies) {
                int next = text.find("\r\n[", close);
                SString body = rawMid(text, close + 1, next < 0 ? -1 : next - close - 1);
                body.trim();
                bodies->add(body);
            }
        }
    }
    return added;
}

void SFileIni::copySections(SFileIni& other, const SString& filter)
{
    SStringList names;
    other.findSections(names, filter);
    for (int i = 0; i < names.getCount(); ++i)
        setSectionText(names.getAt(i), other.getSectionText(names.getAt(i)));
}

void SFileIni::mergeSections(SFileIni& other, const SString& filter)
{
    SStringList names;
    other.findSections(names, filter);
    for (int i = 0; i < names.getCount(); ++i) {
        SMapStringToString map;
        getSectionValues(names.getAt(i), map, true);
        other.getSectionValues(names.getAt(i), map, false);
        setSectionValues(names.getAt(i), map);
    }
}

bool SFileIni::importSections()
{
    SStringList chain;
    return importSections(chain);
}

// Lines of the section "import": kind=file,filter,mode with kind "sections" (mode "ignore"
// keeps ours, "addContent" appends theirs, else theirs replace ours) or "entries" (key by
// key; "ignore" keeps our values, else theirs win). Files are relative to this one's folder
// and run their own imports first; a file already being imported is not entered again.
bool SFileIni::importSections(SStringList& chain)
{
    bool result = true;
    SString folder = SFileSystem::getDirectory(path);
    chain.add(SFileSystem::getFullPath(path));
    SStringList lines;
    getSectionLines("import", lines, nullptr, true);
    for (int li = 0; li < lines.getCount(); ++li) {
        SString line = rawCopy(lines.getAt(li));
        int eq = line.findChar('=');
        SString kind = eq < 0 ? rawCopy(line) : rawMid(line, 0, eq);
        SString rest = eq < 0 ? SString() : rawMid(line, eq + 1);
        SString pieces[3];
        for (SString& piece : pieces) {
            int comma = rest.findChar(',');
            piece = comma < 0 ? rawCopy(rest) : rawMid(rest, 0, comma);
            rest = comma < 0 ? SString() : rawMid(rest, comma + 1);
            piece.trim();
        }
        kind.trim();
        const SString& file = pieces[0];
        const SString& filter = pieces[1];
        const SString& mode = pieces[2];

        SString otherPath = folder;
        if (!otherPath.isEmpty() && otherPath.getAt(otherPath.getLength() - 1) != '/')
            otherPath += '/';
        otherPath.append(file);
        if (chain.find(SFileSystem::getFullPath(otherPath)) >= 0) {
            result = false;   // leads back to a file being imported
            continue;
        }
        SFileIni other;
        if (!other.open(otherPath, false, true)) {
            result = false;
            break;
        }
        result = other.importSections(chain);
        chain.removeAt(chain.getCount() - 1);

        SStringList names;
        other.findSections(names, filter);
        for (int i = 0; i < names.getCount(); ++i) {
            const SString& name = names.getAt(i);
            Location loc;
            if (!findEntry(name, "", loc)) {
                setSectionText(name, other.getSectionText(name));
            } else if (kind == "sections") {
                if (mode == "ignore")
                    continue;
                if (mode == "addContent") {
                    SString body = getSectionText(name);
                    body.append(other.getSectionText(name));
                    setSectionText(name, body);
                } else {
                    setSectionText(name, other.getSectionText(name));
                }
            } else if (kind == "entries") {
                SMapStringToString map;
                if (mode == "ignore") {
                    other.getSectionValues(name, map, true);
                    getSectionValues(name, map, false);
                } else {
                    getSectionValues(name, map, true);
                    other.getSectionValues(name, map, false);
                }
                setSectionValues(name, map);
            } else {
                result = false;
                break;
            }
        }
    }
    return result;
}
