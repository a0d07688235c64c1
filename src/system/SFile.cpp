#include "SFile.h"

#include "Cp1252.h"
#include "HomeOwner.h"
#include "Presenter.h"
#include "SDebug.h"
#include "SError.h"
#include "SFileSystem.h"
#include "SMem.h"
#include "SSystem.h"
#include "SharedFile.h"
#include "WriteAll.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

SString errorText(int error)
{
    return SSystem::getErrorText(uint32_t(error));
}

SString openErrorText(const SString& path, const SString& reason)
{
    SString text;
    text.format("~~fileOpenError~~Fehler beim " "\xF6" "ffnen der Datei '%1$s'\r\n%2$s~~Error opening the file "
                "'%1$s'\r\n%2$s",
                path.c_str(), reason.c_str());
    return text;
}

SString writeErrorText(int error)
{
    SString text;
    text.format("~~fileWriteError~~Fehler beim Schreiben: %1$s~~Error writing: %1$s",
                SSystem::getErrorText(uint32_t(error)).c_str());
    return text;
}

SString fromOsPath(const std::string& path)
{
    const std::string held = cp1252::fromOs(path);
    SString out;
    out.append(held.data(), int(held.size()));
    return out;
}

// The link on the way to path (the path itself, or a folder on it) that may have been planted
// by another user: in a folder that others may write to (its group or everyone), a link is
// followed only when it belongs to us, or, in a sticky folder (/tmp), to the folder's owner
// (the kernel's own guard, fs.protected_symlinks, covers only the sticky folders). The shared
// files' folder walk judges each link as it goes. "" when no such link lies on the way.
std::string plantedLink(const std::string& path)
{
    SharedFile::Folder folder;
    folder.open(path, true);
    return folder.plantedLink();
}

}  // namespace

SString SFile::refusedLink(const SString& path)
{
    if (path.isEmpty())
        return SString();
    const std::string link = plantedLink(path.toOs());
    return link.empty() ? SString() : fromOsPath(link);
}

SString SFile::refusedLinkReason(const SString& link)
{
    SString text;
    text.format("~~linkNotFollowedShared~~dem Verweis wird nicht gefolgt, er geh\xF6rt einem anderen Benutzer und "
                "liegt in einem Ordner, in den auch andere schreiben d\xFCrfen: %1$s~~the link is not followed: it "
                "belongs to another user and lies in a folder others may write to: %1$s",
                link.c_str());
    return text;
}

SFile::~SFile()
{
    close();
}

bool SFile::open(const SString& newPath, const SString& mode, bool quiet)
{
    close();
    errorText = SString();
    if (newPath.isEmpty()) {
        errorText = "~~fileNoName~~Fehler beim " "\xF6" "ffnen der Datei, es wurde kein Dateiname " "\xFC" "bergeben."
                    "~~Error opening the file: no file name was given.";
        if (!quiet)
            MessageBoxA(nullptr, errorText, SString("~~fileOpenCaption~~Fehler SFile::open(..)~~Error SFile::open(..)"),
                        MB_ICONHAND);
        return false;
    }
    // Binary unless text mode is asked for; the C library here knows no "t".
    std::string m(mode.getBuffer(), size_t(mode.getLength()));
    if (m.find('t') == std::string::npos && m.find('b') == std::string::npos)
        m += 'b';
    std::string osMode;
    for (char c : m)
        if (c != 't')
            osMode += c;

    // Opened without waiting (a pipe with nobody at its other end would hang the open) and
    // without truncating: what is to be written must be a regular file before anything
    // happens to it; a device, pipe or socket is never written.
    const bool writes = osMode.find_first_of("wa+") != std::string::npos;
    // In another user's home during a root run, as that user.
    const HomeOwner::AsOwner asOwner(newPath.toOs());
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (osMode[0] == 'r')
        flags |= writes ? O_RDWR : O_RDONLY;
    else
        flags |= (osMode.find('+') != std::string::npos ? O_RDWR : O_WRONLY) | O_CREAT
            | (osMode[0] == 'a' ? O_APPEND : 0);
    int error = 0;
    SString reason;
    FILE* f = nullptr;
    const std::string target = newPath.toOs();
    struct stat before;
    int fd = -1;
    if (writes) {
        // The folder is walked through descriptors, each link on the way judged as it is
        // followed, and the file opened in the folder the walk holds without following a
        // link: what was judged is what is written, even when a link is planted meanwhile.
        SharedFile::Folder folder;
        const bool walked = folder.open(target, true);
        if (!walked && !folder.plantedLink().empty()) {
            error = EACCES;
            reason = refusedLinkReason(fromOsPath(folder.plantedLink()));
        } else if (!walked && errno == ENOENT) {
            // A folder that is not there, or a link of ours to a file yet to be made: the
            // open says which (and makes the file the link names, as a write always has).
            fd = ::open(target.c_str(), flags, 0666);
            if (fd < 0)
                error = errno;
        } else if (!walked) {
            error = errno;
        } else if (folder.look(before) == 0 && !S_ISREG(before.st_mode)) {
            // Not even opened: opening a device can already act on it.
            error = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
            if (error == EINVAL)
                reason = notRegularReason(before.st_mode);
        } else {
            fd = openat(folder.fd(), folder.name().c_str(), flags | O_NOFOLLOW, 0666);
            if (fd < 0)
                error = errno;
        }
    } else {
        fd = ::open(target.c_str(), flags, 0666);
        if (fd < 0)
            error = errno;
    }
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) != 0) {
            error = errno;
        } else if (S_ISDIR(st.st_mode)) {
            error = EISDIR;   // a folder opens for reading here but is no file
        } else if (writes && !S_ISREG(st.st_mode)) {
            error = EINVAL;
            reason = notRegularReason(st.st_mode);
        } else if (osMode[0] == 'w' && ftruncate(fd, 0) != 0) {
            error = errno;
        } else {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            f = fdopen(fd, osMode.c_str());
            if (!f)
                error = errno;
        }
        if (!f)
            ::close(fd);
    }
    if (!f) {
        errorText = openErrorText(newPath, reason.isEmpty() ? ::errorText(error) : reason);
        if (!quiet)
            MessageBoxA(nullptr, errorText, SString("~~fileOpenCaption~~Fehler SFile::open(..)~~Error SFile::open(..)"),
                        MB_ICONHAND);
        errno = error;
        return false;
    }
    stream = f;
    path = SFileSystem::getFullPath(newPath);
    return true;
}

void SFile::close()
{
    if (stream)
        fclose(stream);
    stream = nullptr;
    path = SString();
}

int SFile::read(void* buffer, int count)
{
    if (!stream) {
        errorText = "~~fileNotOpen~~Fehler beim Lesen der Datei.\r\nDie Datei wurde noch nicht ge" "\xF6" "ffnet."
                    "~~Error reading the file.\r\nThe file has not been opened.";
        MessageBoxA(nullptr, errorText, SString("~~fileReadCaption~~Fehler SFile::read(..)~~Error SFile::read(..)"),
                    MB_ICONHAND);
        return 0;
    }
    if (count <= 0)
        return 0;
    size_t n = fread(buffer, 1, size_t(count), stream);
    if (ferror(stream)) {
        errorText = ::errorText(errno);
        clearerr(stream);
        return 0;
    }
    return int(n);
}

SString SFile::readText(int count)
{
    SString text;
    if (!stream)
        return text;
    if (count < 0)
        count = getSize();
    if (count <= 0)
        return text;
    // Read straight into the text: no zero-filled buffer and no second copy.
    text.reserve(count);
    const int n = read(text.getBuffer(), count);
    text.setLength(n > 0 ? n : 0);
    return text;
}

bool SFile::write(const void* buffer, int count)
{
    errorText = SString();
    if (!stream)
        return false;
    if (count <= 0)
        return true;
    size_t n = fwrite(buffer, 1, size_t(count), stream);
    if (n < size_t(count) || ferror(stream)) {
        int error = errno;
        clearerr(stream);
        errorText = writeErrorText(error);
        return false;
    }
    return true;
}

bool SFile::write(const SString& text)
{
    return write(text.getBuffer(), text.getLength());
}

bool SFile::seek(int offset, int origin)
{
    if (!stream)
        return false;
    int whence = origin == 1 ? SEEK_CUR : (origin == 2 ? SEEK_END : SEEK_SET);
    if (origin == 2 && offset > 0)
        offset = -offset;
    if (fseek(stream, offset, whence) != 0) {
        errorText = ::errorText(errno);
        return false;
    }
    return true;
}

int SFile::tell()
{
    errorText = SString();
    if (!stream)
        return 0;
    long pos = ftell(stream);
    if (pos < 0) {
        errorText = ::errorText(errno);
        return 0;
    }
    return int(pos);
}

int SFile::getSize()
{
    if (!stream) {
        SError::instance().messageBox(
            "~~fileSizeNotOpen~~Fehler, SFile::getSize()\r\nDiese Funktion kann nur auf eine ge" "\xF6" "ffnete Datei "
            "angewendet werden.~~Error, SFile::getSize()\r\nThis function works only on an open file.",
            0, SError::kCaption, MB_ICONERROR);
        return 0;
    }
    int pos = tell();
    seek(0, 2);
    int size = tell();
    seek(pos, 0);
    return size;
}

bool SFile::setLength(int length)
{
    if (!stream)
        return false;
    bool sought = seek(length, 0);
    fflush(stream);
    if (ftruncate(fileno(stream), length) != 0) {
        errorText = ::errorText(errno);
        return false;
    }
    return sought;
}

bool SFile::openWrite(const SString& newPath, bool quiet)
{
    return open(newPath, "w+b", quiet);
}

bool SFile::openTemp(const SString& prefix, const SString& folder)
{
    close();
    errorText = SString();
    SString dir = folder.isEmpty() ? SFileSystem::getRunTempFolder() : folder;
    if (dir.isEmpty()) {
        errorText = ::errorText(ENOENT);
        return false;
    }
    if (dir.getAt(dir.getLength() - 1) != '/')
        dir += '/';
    SString pre;
    pre.append(prefix.getBuffer(), prefix.getLength() < 3 ? prefix.getLength() : 3);
    std::string templ = dir.toOs() + pre.toOs() + "XXXXXX.tmp";
    int fd = mkstemps(templ.data(), 4);
    if (fd < 0) {
        errorText = ::errorText(errno);
        return false;
    }
    // Opened on the descriptor just made, so no other process can slip in between.
    FILE* f = fdopen(fd, "w+b");
    if (!f) {
        errorText = ::errorText(errno);
        ::close(fd);
        unlink(templ.c_str());
        return false;
    }
    stream = f;
    const std::string text = cp1252::fromOs(templ);
    SString made;
    made.append(text.data(), int(text.size()));
    path = SFileSystem::getFullPath(made);
    return true;
}

bool SFile::reopenEmpty()
{
    SString keep = path;
    close();
    return open(keep, "w+", false);
}

SString SFile::getFileName() const
{
    return SFileSystem::getFileName(path);
}

void SFile::flushAll()
{
    fflush(nullptr);
}

SString SFile::readAllText(const SString& path, SString* error)
{
    SFile file;
    SString text;
    if (!file.open(path, "rb", error == nullptr)) {
        if (error)
            *error = file.errorText;
        return text;
    }
    int size = file.getSize();
    if (size > 0)
        text = file.readText(size);
    file.close();
    return text;
}

namespace {

// The mapped views, for the bus error handler: a page of a mapped file that has been cut
// shorter raises SIGBUS when it is read. The handler puts a page of zero bytes in its place
// and marks the view cut, so the reader sees a file that ends early (an entry that breaks
// off) and the run goes on to a refusal instead of dying of the signal. Slots are claimed
// and freed with atomics only: the handler may run on any thread at any moment.
struct MappedSlot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool>* cut = nullptr;
};
constexpr int kMappedSlots = 64;
MappedSlot mappedSlots[kMappedSlots];
std::atomic<bool> mappedSlotBusy[kMappedSlots];
uintptr_t pageSize = 4096;
struct sigaction previousBusAction;

void onBusError(int signal, siginfo_t* info, void* context)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (MappedSlot& slot : mappedSlots) {
        const uintptr_t begin = slot.begin.load();
        if (begin == 0 || at < begin || at >= slot.end.load())
            continue;
        void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
        if (mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot.cut->store(true);
            return;
        }
    }
    // Not a page of a view: as it was before (the default ends the process).
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        previousBusAction.sa_sigaction(signal, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
    } else {
        ::signal(SIGBUS, SIG_DFL);
        raise(SIGBUS);
    }
}

// A slot for a mapping, the handler installed on first use; -1 when every slot is taken
// (the file is then read instead).
int claimMappedSlot(char* mapped, int size, std::atomic<bool>* cut)
{
    static const bool installed = [] {
        pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &previousBusAction) == 0;
    }();
    if (!installed)
        return -1;
    for (int i = 0; i < kMappedSlots; ++i) {
        bool expected = false;
        if (!mappedSlotBusy[i].compare_exchange_strong(expected, true))
            continue;
        mappedSlots[i].cut = cut;
        mappedSlots[i].end.store(reinterpret_cast<uintptr_t>(mapped) + uintptr_t(size));
        mappedSlots[i].begin.store(reinterpret_cast<uintptr_t>(mapped));
        return i;
    }
    return -1;
}

void freeMappedSlot(int i)
{
    mappedSlots[i].begin.store(0);
    mappedSlots[i].end.store(0);
    mappedSlotBusy[i].store(false);
}

} // namespace

SFileView::SFileView(const SString& path)
{
    const HomeOwner::AsOwner asOwner(path.toOs());
    const int fd = ::open(path.toOs().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < INT_MAX) {
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            slot = claimMappedSlot(static_cast<char*>(p), int(st.st_size), &cutShort);
            if (slot >= 0) {
                mapped = static_cast<char*>(p);
                mappedSize = int(st.st_size);
            } else {
                munmap(p, size_t(st.st_size));
            }
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (!mapped)
        text = SFile::readAllText(path);
}

SFileView::~SFileView()
{
    if (mapped) {
        freeMappedSlot(slot);
        munmap(mapped, size_t(mappedSize));
    }
}

void SFileView::release() const
{
    if (mapped)
        madvise(mapped, size_t(mappedSize), MADV_DONTNEED);
}

bool SFile::writeAllText(const SString& path, const SString& text, SString* error)
{
    return writeWhole(path, text.getBuffer(), text.getLength(), error, error == nullptr);
}

bool SFile::readAllBytes(const SString& path, SMem& data, SString* error)
{
    SFile file;
    bool ok = file.open(path, "rb", error != nullptr);
    if (ok) {
        int size = file.getSize();
        data.setSize(size);
        ok = size == 0 || file.read(data.getBuffer(), size) == size;
        if (!ok && file.errorText.isEmpty())
            file.errorText = "~~fileReadError~~Fehler beim Lesen der Datei.~~Error reading the file.";
    }
    if (!ok && error)
        *error = file.errorText;
    return ok;
}

bool SFile::writeAllBytes(const SString& path, const SMem& data, SString* error)
{
    return writeWhole(path, data.getBuffer(), data.getSize(), error, error != nullptr);
}

// Only a regular file (or a new one) is written, replaced whole; a device, a pipe, a
// socket or a folder in its place is an error and stays untouched.
bool SFile::writeWhole(const SString& path, const void* data, int size, SString* error, bool quiet)
{
    SString text;
    const bool ok = writeReplacing(path, data, size, text);
    if (!ok) {
        if (error)
            *error = text;
        if (!quiet)
            MessageBoxA(nullptr, text, SString("~~fileOpenCaption~~Fehler SFile::open(..)~~Error SFile::open(..)"), MB_ICONHAND);
    }
    return ok;
}

SString SFile::readOnlyReason()
{
    return SString("~~fileReadOnly~~die Datei ist schreibgesch\xFCtzt~~the file is read-only");
}

SString SFile::notRegularReason(unsigned mode)
{
    if (S_ISDIR(mode))
        return SString("~~fileIsFolder~~das ist ein Ordner, keine Datei~~this is a folder, not a file");
    if (S_ISFIFO(mode))
        return SString("~~fileIsFifo~~das ist eine Pipe (FIFO), keine gew\xF6hnliche Datei~~this is a pipe (FIFO), "
                       "not a regular file");
    return SString("~~fileIsDevice~~das ist ein Ger\xE4t oder Socket, keine gew\xF6hnliche Datei~~this is a device or "
                   "socket, not a regular file");
}

namespace {

// Writes all bytes to fd and waits for the disk; 0 or the errno of the failure.
int writeFully(int fd, const void* data, int size)
{
    if (const int e = platform::writeAll(fd, data, size > 0 ? size_t(size) : 0); e != 0)
        return e;
    return fsync(fd) != 0 ? errno : 0;
}

}  // namespace

// Writes the file through a temporary file beside it, renamed over the old one, so that a
// crash never leaves half a file. Keeps the old file's owner, group and permissions and
// writes through a link whose target is a regular file. Anything else in the file's place
// is refused before it is opened: a device or pipe must never be replaced, nor written to.
bool SFile::writeReplacing(const SString& path, const void* data, int size, SString& error, bool namePath)
{
    // The reason alone when the caller names the file itself.
    auto openErrorText = [namePath](const SString& path, const SString& reason) {
        return namePath ? ::openErrorText(path, reason) : SString(reason);
    };
    if (path.isEmpty()) {
        error = openErrorText(path, SSystem::getErrorText(uint32_t(ENOENT)));
        return false;
    }
    const SString planted = refusedLink(path);
    if (!planted.isEmpty()) {
        error = openErrorText(path, refusedLinkReason(planted));
        return false;
    }
    std::string target = path.toOs();
    // In another user's home during a root run, as that user: a new file is that user's.
    const HomeOwner::AsOwner asOwner(target);
    char resolved[PATH_MAX];
    struct stat lst;
    if (lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && realpath(target.c_str(), resolved))
        target = resolved;
    struct stat st;
    bool existed = stat(target.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        error = openErrorText(path, notRegularReason(st.st_mode));
        return false;
    }
    // A file its owner made read-only (no write permission for anyone) is kept, also for a
    // user whom the system would let replace it.
    if (existed && (st.st_mode & 0222) == 0) {
        error = openErrorText(path, readOnlyReason());
        return false;
    }

    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        int e = errno;
        if ((e == EACCES || e == EPERM) && existed) {
            // The folder is locked, the file perhaps not: write it in place, but only
            // when what opens is still a regular file (never wait on a pipe).
            int in = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (in < 0)
                in = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (in < 0) {
                error = openErrorText(path, SSystem::getErrorText(uint32_t(errno)));
                return false;
            }
            struct stat now;
            int w = fstat(in, &now) != 0 ? errno : (!S_ISREG(now.st_mode) ? -1 : 0);
            if (w < 0) {
                ::close(in);
                error = openErrorText(path, notRegularReason(now.st_mode));
                return false;
            }
            // What the file held is kept, and written back when the new text does not fit
            // (a full disk): a failed save leaves the old file as it was.
            std::string old;
            bool held = w == 0;
            if (held) {
                char buffer[65536];
                ssize_t n;
                while ((n = pread(in, buffer, sizeof buffer, off_t(old.size()))) > 0)
                    old.append(buffer, size_t(n));
                held = n == 0 && old.size() == size_t(now.st_size);
            }
            bool emptied = false;
            if (w == 0 && ftruncate(in, 0) != 0)
                w = errno;
            else if (w == 0)
                emptied = true;
            if (w == 0)
                w = writeFully(in, data, size);
            if (w != 0 && emptied && held && ftruncate(in, 0) == 0 &&
                pwrite(in, old.data(), old.size(), 0) == ssize_t(old.size()))
                fsync(in);
            if (::close(in) != 0 && w == 0)
                w = errno;
            if (w != 0)
                error = writeErrorText(w);
            return w == 0;
        }
        error = openErrorText(path, SSystem::getErrorText(uint32_t(e)));
        return false;
    }
    if (existed) {
        // The new file is the old one's: same owner and group (a run as root must not take
        // the user's file), then its mode, set after the owner, as a change of owner clears
        // the set-id bits. Where the owner or group cannot be given away, ours stay.
        if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, uid_t(-1), st.st_gid) != 0)
            SDebug::instance().print("SFile::writeReplacing(..) owner not kept");
        fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    int e = writeFully(fd, data, size);
    if (::close(fd) != 0 && e == 0)
        e = errno;
    if (e == 0 && rename(temp.c_str(), target.c_str()) != 0)
        e = errno;
    if (e != 0) {
        unlink(temp.c_str());
        error = writeErrorText(e);
        return false;
    }
    return true;
}
