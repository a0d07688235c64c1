#include "McuFile.h"

#include "HomeOwner.h"
#include "SDebug.h"
#include "SElfFile.h"
#include "SFile.h"
#include "SFileSystem.h"
#include "SHexFile.h"
#include "SMem.h"
#include "SSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kHeadSize = 4096;   // enough for the longest record after a few blank lines
constexpr uint16_t kMachineAvr = 83;

// A program file opened for reading; in another user's home during a root run, as that
// user, so that no link there leads to what that user may not read.
int openAsOwner(const std::string& path)
{
    const HomeOwner::AsOwner asOwner(path);
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

SString systemReason(int error)
{
    return SSystem::getErrorText(uint32_t(error));
}

// A file descriptor that is closed when it goes.
struct FileHandle {
    int fd = -1;
    ~FileHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads up to count bytes at the file's position; -1 with errno on failure.
ssize_t readFully(int fd, uint8_t* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

bool hexDigit(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The line that begins at p: true when it is a marker character followed by hex digits
// only (at least minDigits), up to its line end or the end of the head.
bool recordLine(const uint8_t* p, const uint8_t* end, uint8_t marker, int minDigits)
{
    if (p >= end || *p != marker)
        return false;
    int digits = 0;
    for (++p; p < end && *p != '\r' && *p != '\n'; ++p) {
        if (*p == ' ' || *p == '\t')
            continue;
        if (!hexDigit(*p))
            return false;
        ++digits;
    }
    return digits >= minDigits;
}

SString extensionOf(const SString& path)
{
    SString extension = SFileSystem::getExtension(path);
    extension.toLower();
    return extension;
}

// What a file's identity is: the same device, inode, size and times mean the same bytes.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Images above this size are not kept for a second load.
constexpr int kKeptImageSize = 1024 * 1024;

// A file changed in the last moments may change again within the same tick of the file
// system's clock, with the same times: its image is not kept.
bool settled(const struct stat& file)
{
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const long long ageMs = (now.tv_sec - file.st_ctim.tv_sec) * 1000LL + (now.tv_nsec - file.st_ctim.tv_nsec) / 1000000;
    return ageMs > 100;
}

} // namespace

// The last image loaded of each memory: a run that shows a file and then burns it reads
// the file once. Taken again only while the file is still the same.
struct McuFile::Kept {
    std::string path;
    SString memory;
    int limit = 0;
    struct stat identity {};
    std::vector<uint8_t> image;
    int64_t imageSize = 0;
    int64_t fileSize = -1;
    Kind kind = KIND_NONE;
    bool plain = false;
    ImageSpans spans;
    std::vector<SString> notes;
};

namespace {

std::mutex keptLock;
std::vector<McuFile::Kept>& keptImages()
{
    static std::vector<McuFile::Kept> kept;
    return kept;
}

} // namespace

bool McuFile::isHexName(const SString& path)
{
    const SString extension = extensionOf(path);
    return extension == "hex" || extension == "eep" || extension == "ihx";
}

SString McuFile::checkRegularFile(const SString& path, int64_t* size)
{
    struct stat st;
    if (path.isEmpty() || ::stat(path.toOs().c_str(), &st) != 0)
        return systemReason(path.isEmpty() ? ENOENT : errno);
    if (size)
        *size = int64_t(st.st_size);
    if (S_ISREG(st.st_mode))
        return SString();
    return SFile::notRegularReason(st.st_mode);
}

bool McuFile::load(const SString& path, const SString& memoryName, SMem& out)
{
    struct stat before {};
    const std::string name = path.toOs();
    const bool regular = !path.isEmpty() && ::stat(name.c_str(), &before) == 0 && S_ISREG(before.st_mode);
    if (regular) {
        std::lock_guard<std::mutex> guard(keptLock);
        for (const Kept& kept : keptImages()) {
            if (kept.path != name || !(kept.memory == memoryName) || kept.limit != limit
                || !sameFile(kept.identity, before))
                continue;
            errorText = SString();
            tooLarge = false;
            imageSize = kept.imageSize;
            fileSize = kept.fileSize;
            kind = kept.kind;
            plain = kept.plain;
            spans = kept.spans;
            notes = kept.notes;
            out.setSize(uint32_t(kept.image.size()));
            if (!kept.image.empty())
                std::memcpy(out.getBuffer(), kept.image.data(), kept.image.size());
            return true;
        }
    }
    const bool loaded = loadFile(path, memoryName, out);
    if (loaded && regular && out.getSize() <= kKeptImageSize && settled(before)) {
        Kept kept;
        kept.path = name;
        kept.memory = memoryName;
        kept.limit = limit;
        kept.identity = before;
        kept.image.assign(out.getBuffer(), out.getBuffer() + out.getSize());
        kept.imageSize = imageSize;
        kept.fileSize = fileSize;
        kept.kind = kind;
        kept.plain = plain;
        kept.spans = spans;
        kept.notes = notes;
        std::lock_guard<std::mutex> guard(keptLock);
        std::vector<Kept>& all = keptImages();
        for (auto it = all.begin(); it != all.end(); ++it)
            if (it->memory == memoryName) {
                all.erase(it);
                break;
            }
        all.push_back(std::move(kept));
    }
    return loaded;
}

bool McuFile::loadFile(const SString& path, const SString& memoryName, SMem& out)
{
    errorText = SString();
    tooLarge = false;
    imageSize = 0;
    fileSize = -1;
    kind = KIND_NONE;
    plain = false;
    spans.clear();
    notes.clear();
    out.setSize(0);

    // Nothing but a regular file is opened: a FIFO would block the reader for ever.
    int64_t size = 0;
    errorText = checkRegularFile(path, &size);
    if (!errorText.isEmpty())
        return false;
    fileSize = size;

    FileHandle file;
    file.fd = openAsOwner(path.toOs());
    if (file.fd < 0) {
        errorText = systemReason(errno);
        return false;
    }
    struct stat st;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        errorText = checkRegularFile(path);
        if (errorText.isEmpty())
            errorText = systemReason(EINVAL);
        return false;
    }
    fileSize = size = int64_t(st.st_size);

    uint8_t head[kHeadSize];
    const ssize_t got = readFully(file.fd, head, sizeof head);
    if (got < 0) {
        errorText = systemReason(errno);
        return false;
    }
    const uint8_t* end = head + got;

    // An empty file is an empty image.
    if (got == 0 && size == 0) {
        kind = isHexName(path) ? KIND_HEX : KIND_RAW;
        return true;
    }

    const SString extension = extensionOf(path);
    const bool elfMagic = got >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    if (elfMagic) {
        if (isHexName(path)) {
            errorText = "~~fileElfNotHex~~der Name verspricht Intel HEX, die Datei ist aber eine ELF-Datei~~the name "
                        "promises Intel HEX, but the file is an ELF file";
            return false;
        }
        if (got >= 20) {
            const uint16_t machine = uint16_t(head[18] | head[19] << 8);
            if (machine != kMachineAvr) {
                errorText.format("~~elfOtherMachine~~eine ELF-Datei f\xFCr eine andere Architektur (Maschine %1$u), "
                                 "nicht f\xFCr AVR~~an ELF file for another architecture (machine %1$u), not for AVR",
                                 unsigned(machine));
                return false;
            }
        }
        return loadElf(path, memoryName, out);
    }

    // Past a byte-order mark and blank lines to the first character that counts.
    const uint8_t* p = head;
    if (got >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    while (p < end && *p <= 32)
        ++p;
    const bool preamble = p != head;

    if (extension == "elf") {
        errorText = "~~fileNotElf~~der Name verspricht eine ELF-Datei, sie beginnt aber nicht mit der ELF-Kennung~~the "
                    "name promises an ELF file, but it does not begin with the ELF mark";
        return false;
    }
    if (isHexName(path) || recordLine(p, end, ':', 10))
        return loadHex(path, preamble, out);
    if (recordLine(p, end, 'S', 5) && p + 1 < end && p[1] >= '0' && p[1] <= '9') {
        errorText = "~~fileSrecord~~Motorola-S-Records werden nicht gelesen; bitte als Intel HEX speichern~~Motorola "
                    "S-records are not read; please save the file as Intel HEX";
        return false;
    }
    return loadRaw(path, out);
}

bool McuFile::loadElf(const SString& path, const SString& memoryName, SMem& out)
{
    kind = KIND_ELF;
    if (fileSize > MAX_ELF_FILE_SIZE) {
        errorText.formatPlural((unsigned long long)fileSize,
                               "~~elfTooLarge~~die ELF-Datei ist mit %1$lld Byte zu gro\xDF (h\xF6" "chstens %2$lld)~~"
                               "die ELF-Datei ist mit %1$lld Bytes zu gro\xDF (h\xF6" "chstens %2$lld)~~the ELF file "
                               "is too large with %1$lld byte (at most %2$lld)~~the ELF file is too large with %1$lld "
                               "bytes (at most %2$lld)",
                               (long long)fileSize, (long long)MAX_ELF_FILE_SIZE);
        return false;
    }
    SDebug::instance().print(SString("McuFile::load(..) ") + memoryName + " fileName=" + path);
    SElfFile elf;
    bool ok = elf.load(path);
    SDebug::instance().printf("  ... ok=%d", ok ? 1 : 0);
    if (!ok) {
        errorText = elf.getErrorText();
        return false;
    }
    ok = elf.getMemory(memoryName, out);
    imageSize = out.getSize();
    if (!ok) {
        out.setSize(0);
        imageSize = 0;
        errorText = elf.getErrorText();
        if (errorText.isEmpty())
            errorText = "~~elfNoSection~~die ELF-Datei enth\xE4lt keine Daten f\xFCr diesen Speicher~~the ELF file "
                        "holds no data for this memory";
        return false;
    }
    if (limit > 0 && imageSize > limit) {
        tooLarge = true;
        errorText.formatPlural((unsigned long long)imageSize, "~~fileImageTooLarge~~das Abbild hat %1$lld Byte, der Speicher "
                               "fasst nur %2$d~~das Abbild hat %1$lld Bytes, der Speicher fasst nur %2$d~~the image "
                               "has %1$lld byte, the memory holds only %2$d~~the image has %1$lld bytes, the memory "
                               "holds only %2$d",
                               (long long)imageSize, limit);
        out.setSize(0);
        return false;
    }
    spans = elf.getSpans();
    return true;
}

bool McuFile::loadHex(const SString& path, bool preamble, SMem& out)
{
    kind = KIND_HEX;
    SHexFile hex;
    if (limit > 0)
        hex.setLimit(limit);
    if (!hex.load(path, out)) {
        out.setSize(0);
        if (hex.getErrorLine() > 0) {
            errorText.format("~~hexLine~~Zeile %1$d: %2$s~~line %1$d: %2$s", hex.getErrorLine(),
                             hex.getErrorReason().getBuffer());
            tooLarge = hex.isBeyondLimit();
        } else {
            errorText = hex.getErrorReason();
        }
        return false;
    }
    if (!hex.hasEndRecord()) {
        out.setSize(0);
        errorText = "~~hexNoEnd~~kein End-Datensatz: die Datei ist vielleicht abgeschnitten~~no end record: the file "
                    "may be cut short";
        return false;
    }
    imageSize = out.getSize();
    plain = !preamble && hex.isContiguous();
    spans = hex.getSpans();
    std::vector<int> noted;
    for (const SHexFile::Overlap& overlap : hex.getOverlaps()) {
        SString note;
        if (overlap.earlierLine > 0)
            note.format("~~hexOverlap~~Zeile %1$d gibt f\xFCr 0x%2$04X-0x%3$04X andere Bytes als Zeile %4$d; gebrannt "
                        "werden die aus Zeile %1$d.~~line %1$d gives other bytes for 0x%2$04X-0x%3$04X than line %4$d; "
                        "those of line %1$d are burnt.",
                        overlap.line, unsigned(overlap.begin), unsigned(overlap.end - 1), overlap.earlierLine);
        else
            note.format("~~hexOverlapUnknown~~Zeile %1$d gibt f\xFCr 0x%2$04X-0x%3$04X andere Bytes als eine "
                        "fr\xFChere Zeile; gebrannt werden die aus Zeile %1$d.~~line %1$d gives other bytes for "
                        "0x%2$04X-0x%3$04X than an earlier line; those of line %1$d are burnt.",
                        overlap.line, unsigned(overlap.begin), unsigned(overlap.end - 1));
        notes.push_back(note);
        if (noted.empty() || noted.back() != overlap.line)
            noted.push_back(overlap.line);
    }
    const int more = hex.getOverlapLines() - int(noted.size());
    if (more > 0) {
        SString note;
        note.formatPlural(unsigned(more),
                          "~~hexOverlapMore~~... und %1$d weitere Zeile, die andere Bytes f\xFCr fr\xFChere Adressen "
                          "gibt~~... und %1$d weitere Zeilen, die andere Bytes f\xFCr fr\xFChere Adressen geben~~... "
                          "and %1$d more line that gives other bytes for earlier addresses~~... and %1$d more lines "
                          "that give other bytes for earlier addresses",
                          more);
        notes.push_back(note);
    }
    return true;
}

bool McuFile::loadRaw(const SString& path, SMem& out)
{
    kind = KIND_RAW;
    imageSize = fileSize;
    if ((limit > 0 && fileSize > limit) || fileSize > SHexFile::MAX_IMAGE_SIZE) {
        // Refused unread: a file of hundreds of megabytes must not be taken into memory.
        tooLarge = limit > 0 && fileSize > limit;
        const int most = tooLarge ? limit : SHexFile::MAX_IMAGE_SIZE;
        errorText.formatPlural((unsigned long long)fileSize, "~~fileImageTooLarge~~das Abbild hat %1$lld Byte, der Speicher "
                               "fasst nur %2$d~~das Abbild hat %1$lld Bytes, der Speicher fasst nur %2$d~~the image "
                               "has %1$lld byte, the memory holds only %2$d~~the image has %1$lld bytes, the memory "
                               "holds only %2$d",
                               (long long)fileSize, most);
        return false;
    }
    FileHandle file;
    file.fd = openAsOwner(path.toOs());
    if (file.fd < 0) {
        errorText = systemReason(errno);
        return false;
    }
    if (!out.setSize(uint32_t(fileSize))) {
        errorText = systemReason(ENOMEM);
        return false;
    }
    const ssize_t got = readFully(file.fd, out.getBuffer(), size_t(fileSize));
    if (got < 0) {
        errorText = systemReason(errno);
        out.setSize(0);
        return false;
    }
    // A file that shrank while it was read is taken as far as it went.
    out.setSize(uint32_t(got));
    imageSize = got;
    plain = true;
    spans.add(0, uint32_t(got));
    return true;
}
