#include "SFileSystem.h"

#include "Cp1252.h"
#include "HomeOwner.h"
#include "Presenter.h"
#include "Process.h"
#include "RunLoop.h"
#include "SError.h"
#include "SFileFind.h"
#include "SSystem.h"
#include "STime.h"
#include "TempFolderCleanup.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Bytes of a text piece, without the translation an assignment would do.
// A path from the system in cp1252, characters cp1252 lacks kept reversibly.
bool fromOs(const std::string& bytes, SString& out)
{
    out = rawCopy(cp1252::fromOs(bytes));
    return true;
}

SString errorText(int error)
{
    return SSystem::getErrorText(uint32_t(error));
}

// The position of the last "/" in path, -1 when there is none.
int lastSeparator(const SString& path)
{
    return path.findLastChar('/');
}

// Splits the file-name part of a path into name and extension (from its last ".").
void splitName(const SString& path, SString& name, SString& ext)
{
    int sep = lastSeparator(path);
    SString file = rawCopy(path.getBuffer() + sep + 1, path.getLength() - sep - 1);
    int dot = file.findLastChar('.');
    if (dot < 0) {
        name = file;
        ext = SString();
        return;
    }
    name = rawCopy(file.getBuffer(), dot);
    ext = rawCopy(file.getBuffer() + dot, file.getLength() - dot);
}

void showError(const SString& text, int error)
{
    SError::instance().messageBox(text, error, SError::kCaption, MB_ICONERROR);
}

}  // namespace

// ---- path texts ---------------------------------------------------------------------------------

SString SFileSystem::getDirectory(const SString& path)
{
    int sep = lastSeparator(path);
    if (sep < 0)
        return SString();
    // The folder part keeps no final separators, except the root itself.
    int end = sep;
    while (end > 0 && path.getAt(end - 1) == '/')
        --end;
    if (end == 0)
        return rawCopy("/", 1);
    return rawCopy(path.getBuffer(), end);
}

SString SFileSystem::getFileName(const SString& path)
{
    int sep = lastSeparator(path);
    return rawCopy(path.getBuffer() + sep + 1, path.getLength() - sep - 1);
}

SString SFileSystem::getBaseName(const SString& path)
{
    SString name, ext;
    splitName(path, name, ext);
    return name;
}

SString SFileSystem::getExtension(const SString& path)
{
    SString name, ext;
    splitName(path, name, ext);
    if (!ext.isEmpty())
        ext.removeAt(0, 1);
    ext.trim();
    ext.toLower();
    return ext;
}

bool SFileSystem::isSameFile(const SString& first, const SString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return false;
    struct stat a;
    struct stat b;
    if (stat(first.toOs().c_str(), &a) == 0 && stat(second.toOs().c_str(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return getFullPath(first) == getFullPath(second);
}

SString SFileSystem::getFullPath(const SString& path)
{
    if (path.isEmpty())
        return SString();
    std::string in(path.getBuffer(), size_t(path.getLength()));
    std::string base;
    if (in[0] != '/') {
        SString cwd = getCurrentDirectory();
        if (cwd.isEmpty())
            return SString();
        base.assign(cwd.getBuffer(), size_t(cwd.getLength()));
    }
    std::string all = base.empty() ? in : base + "/" + in;
    bool trailing = all.size() > 1 && all.back() == '/';

    // Resolve "." and ".." by text, as the path need not exist.
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t next = all.find('/', pos);
        if (next == std::string::npos)
            next = all.size();
        std::string part = all.substr(pos, next - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    std::string out;
    for (const std::string& part : parts) {
        out.push_back('/');
        out.append(part);
    }
    if (out.empty() || trailing)
        out.push_back('/');
    return rawCopy(out);
}

SString SFileSystem::getRelativePath(const SString& path, const SString& base)
{
    SString p(path), b(base);
    p.replaceChar('\\', '/');
    b.replaceChar('\\', '/');
    if (b.isEmpty())
        return path;
    if (p == b)
        return SString();
    if (b.getAt(b.getLength() - 1) != '/')
        b += '/';
    if (p.getLength() <= b.getLength() || strncmp(p.getBuffer(), b.getBuffer(), size_t(b.getLength())) != 0)
        return path;
    return rawCopy(path.getBuffer() + b.getLength(), path.getLength() - b.getLength());
}

SString SFileSystem::getCurrentDirectory()
{
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf))
        return SString();
    SString out;
    if (!fromOs(buf, out))
        return SString();
    return out;
}

bool SFileSystem::setCurrentDirectory(const SString& path)
{
    return chdir(path.toOs().c_str()) == 0;
}

SString SFileSystem::getTempPath()
{
    SString folder;
    if (!fromOs(platform::tempBase().path, folder) || folder.isEmpty())
        folder = "/tmp";
    if (folder.getAt(folder.getLength() - 1) != '/')
        folder += '/';
    return folder;
}

SString SFileSystem::getRunTempFolder()
{
    platform::TempBase used;
    const std::string path = platform::runTempFolder(&used);
    if (used.error != 0) {
        // Said once per run, where the user looks when nobody watches the page.
        static std::atomic<bool> told {false};
        if (!told.exchange(true)) {
            SString tmpdir;
            fromOs(used.tmpdir, tmpdir);
            SString line;
            line.format("~~tmpdirUnusable~~TMPDIR (%1$s) ist nicht nutzbar (%2$s): Tempor\xE4re Dateien kommen "
                        "nach /tmp.~~TMPDIR (%1$s) cannot be used (%2$s): temporary files go to /tmp.",
                        tmpdir.c_str(), SSystem::getErrorText(uint32_t(used.error)).c_str());
            const std::string shown = cp1252::toUtf8(std::string_view(line.getBuffer(), size_t(line.getLength())));
            std::fprintf(stderr, "%s\n", shown.c_str());
        }
    }
    SString folder;
    if (path.empty() || !fromOs(path, folder))
        return SString();
    folder += '/';
    return folder;
}

SString SFileSystem::getTempFileName(const SString& prefix, DWORD unique)
{
    SString pre = rawCopy(prefix.getBuffer(), prefix.getLength() < 3 ? prefix.getLength() : 3);
    SString folder = getRunTempFolder();
    if (folder.isEmpty())
        return SString();
    if (unique != 0) {
        SString name;
        name.format("%s%s%X.tmp", folder.getBuffer(), pre.getBuffer(), unsigned(unique & 0xFFFF));
        return name;
    }
    std::string templ = folder.toOs() + pre.toOs() + "XXXXXX.tmp";
    int fd = mkstemps(templ.data(), 4);
    if (fd < 0)
        return SString();
    close(fd);
    SString out;
    if (!fromOs(templ, out)) {
        unlink(templ.c_str());
        return SString();
    }
    return out;
}

// ---- files and folders ------------------------------------------------------------------------

bool SFileSystem::createDirectory(const SString& path, bool quiet)
{
    SString p(path);
    while (p.getLength() > 1 && p.getAt(p.getLength() - 1) == '/')
        p.removeAt(p.getLength() - 1, 1);
    std::string os = p.toOs();
    const int error = [&] {
        // In another user's home during a root run, as that user: the folders are that user's.
        const HomeOwner::AsOwner asOwner(os);
        int rc = p.isEmpty() ? -1 : mkdir(os.c_str(), 0777);
        int failed = p.isEmpty() ? ENOENT : (rc == 0 ? 0 : errno);
        if (rc != 0 && failed == ENOENT) {
            int sep = lastSeparator(p);
            if (sep > 0 && createDirectory(rawCopy(p.getBuffer(), sep), true)) {
                rc = mkdir(os.c_str(), 0777);
                failed = rc == 0 ? 0 : errno;
            }
        }
        struct stat st;
        if (rc != 0 && failed == EEXIST && stat(os.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return 0;
        return failed;
    }();
    if (error == 0)
        return true;
    // The box comes as the program itself: the whole main loop runs while it is shown.
    if (!quiet) {
        SString text;
        text.format("~~folderCreateError~~Fehler beim Anlegen des Verzeichnisses:\r\n%1$s\r\n%2$s~~Error creating the "
                    "folder:\r\n%1$s\r\n%2$s",
                    path.c_str(), errorText(error).c_str());
        MessageBoxA(nullptr, text, SString(SError::kCaption), MB_ICONERROR);
    }
    errno = error;
    return false;
}

bool SFileSystem::deleteFolder(const SString& path, WORD /*flags*/)
{
    std::error_code ec;
    std::filesystem::path p(path.toOs());
    const HomeOwner::AsOwner asOwner(p.string());
    if (path.isEmpty() || !std::filesystem::is_directory(std::filesystem::symlink_status(p, ec)))
        return false;
    std::filesystem::remove_all(p, ec);
    return !ec;
}

bool SFileSystem::copyFile(const SString& from, const SString& to, bool overwrite, bool quiet)
{
    std::error_code ec;
    auto options = overwrite ? std::filesystem::copy_options::overwrite_existing
                             : std::filesystem::copy_options::none;
    const bool ok = [&] {
        const HomeOwner::AsOwner asOwner(from.toOs(), to.toOs());
        return std::filesystem::copy_file(from.toOs(), to.toOs(), options, ec) && !ec;
    }();
    if (ok)
        return true;
    if (!quiet) {
        SString text;
        text.format("~~fileCopyError~~Fehler beim Kopieren der Datei:\r\n%1$s\r\nnach\r\n%2$s~~Error copying the "
                    "file:\r\n%1$s\r\nto\r\n%2$s",
                    from.c_str(), to.c_str());
        showError(text, ec ? ec.value() : EIO);
    }
    return false;
}

bool SFileSystem::moveFile(const SString& from, const SString& to, bool quiet)
{
    std::string src = from.toOs(), dst = to.toOs();
    const int error = [&] {
        const HomeOwner::AsOwner asOwner(src, dst);
        struct stat st;
        if (from.isEmpty() || to.isEmpty())
            return ENOENT;
        if (lstat(dst.c_str(), &st) == 0)
            return EEXIST;   // like a move on Windows: never over an existing file
        if (rename(src.c_str(), dst.c_str()) == 0)
            return 0;
        if (errno != EXDEV)
            return errno;
        // Across file systems: copy, then remove the original.
        std::error_code ec;
        if (!std::filesystem::copy_file(src, dst, std::filesystem::copy_options::none, ec) || ec)
            return ec ? ec.value() : EIO;
        if (unlink(src.c_str()) == 0)
            return 0;
        const int failed = errno;
        unlink(dst.c_str());
        return failed;
    }();
    if (error == 0)
        return true;
    if (!quiet) {
        SString text;
        text.format("~~fileRenameError~~Fehler beim Umbenennen der Datei:\r\n%1$s\r\nnach\r\n%2$s~~Error renaming the "
                    "file:\r\n%1$s\r\nto\r\n%2$s",
                    from.c_str(), to.c_str());
        showError(text, error);
    }
    errno = error;
    return false;
}

bool SFileSystem::deleteFile(const SString& path, bool quiet)
{
    const int error = [&] {
        const HomeOwner::AsOwner asOwner(path.toOs());
        if (path.isEmpty())
            return ENOENT;
        return unlink(path.toOs().c_str()) == 0 ? 0 : errno;
    }();
    if (error == 0)
        return true;
    if (!quiet) {
        SString text;
        text.format("~~fileDeleteError~~Fehler beim L" "\xF6" "schen der Datei:\r\n%1$s~~Error deleting the file:\r\n%1$s",
                    path.c_str());
        showError(text, error);
    }
    errno = error;
    return false;
}

SString SFileSystem::getFileVersion(const SString& path, SString* error)
{
    if (path.isEmpty())
        return SString();
    struct stat st;
    if (stat(path.toOs().c_str(), &st) == 0)
        return rawCopy("0.0.0.0", 7);
    SString text("[[MEMBBER]]: Fehler bei GetFileVersionInfoSize\r\n");
    text += errorText(errno);
    if (error)
        *error = text;
    else
        SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
    return SString();
}

bool SFileSystem::createShortcut(const SString&, const SString&, const SString&, const SString&,
                                 const SString&, int)
{
    return false;
}

// ---- programs ---------------------------------------------------------------------------------

namespace {

// The program as a path: surrounding double quotes dropped.
std::string programPath(const SString& program)
{
    SString p(program);
    p.trim();
    if (p.getLength() >= 2 && p.getAt(0) == '"' && p.getAt(p.getLength() - 1) == '"')
        p = rawCopy(p.getBuffer() + 1, p.getLength() - 2);
    return p.toOs();
}

std::vector<std::string> argumentsOf(const std::string& program, const SString& parameters)
{
    std::vector<std::string> argv{program};
    for (std::string& a : platform::splitCommandLine(parameters.toOs()))
        argv.push_back(std::move(a));
    return argv;
}

void reportRunError(SString* error, const SString& text, const SString& commandLine)
{
    if (error) {
        *error = text;
        return;
    }
    SString box("~~runError~~Fehler bei SFileSystem:run(..)\r\n~~Error in SFileSystem:run(..)\r\n");
    box += text;
    box += "\r\n";
    box += commandLine;
    SError::instance().messageBox(box, 0, SError::kCaption, MB_ICONERROR);
}

}  // namespace

bool SFileSystem::run(const SString& program, const SString& parameters, const SString& folder,
                      WORD /*showWindow*/, SString* error, int timeoutSeconds, DWORD* exitCode)
{
    SString workFolder = folder.isEmpty() ? getCurrentDirectory() : folder;
    if (error)
        *error = SString();
    SString commandLine(program);
    commandLine += " ";
    commandLine += parameters;

    platform::Process process;
    platform::Process::Options options;
    options.argv = argumentsOf(programPath(program), parameters);
    options.workingDirectory = workFolder.toOs();
    options.nullInput = true;

    SString failure;
    DWORD code = DWORD(platform::Process::STILL_RUNNING);
    bool ok = process.start(options);
    if (!ok) {
        failure = errorText(process.lastError());
    } else {
        DWORD start = STime::getTickCount();
        // A negative time-out waits without limit.
        DWORD limit = timeoutSeconds > 0 ? DWORD(timeoutSeconds) * 1000u : 0u;
        platform::RunLoop::pumpWhile(
            [&] { return process.isRunning() && (timeoutSeconds < 0 || STime::ticksSince(start) <= limit); }, 10);
        if (process.isRunning()) {
            // Time is up: the child is ended; its exit code stays "still running".
            process.terminate();
            failure = "~~runTimeout~~TimeOut-Fehler bei der Ausf" "\xFC" "hrung von \r\n~~Time-out while running\r\n";
            failure += commandLine;
            ok = false;
        } else {
            code = DWORD(process.exitCode());
        }
    }
    if (exitCode)
        *exitCode = code;
    if (!ok)
        reportRunError(error, failure, commandLine);
    return ok;
}

bool SFileSystem::run(const SString& file, const SString& parameters, const SString& folder,
                      WORD /*showWindow*/, SString* error)
{
    std::string target = programPath(file);
    int failure = 0;
    std::vector<std::string> argv;
    struct stat st;
    bool isUrl = target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0;
    if (target.empty()) {
        failure = ENOENT;
    } else if (isUrl) {
        argv = {"xdg-open", target};
    } else if (stat(target.c_str(), &st) != 0) {
        failure = errno;
    } else if (S_ISREG(st.st_mode) && access(target.c_str(), X_OK) == 0) {
        argv = argumentsOf(target, parameters);
    } else {
        argv = {"xdg-open", target};
    }

    if (failure == 0) {
        platform::Process process;
        platform::Process::Options options;
        options.argv = argv;
        options.workingDirectory = folder.toOs();
        options.nullInput = true;
        if (process.start(options)) {
            // Not waited for; a thread collects its exit so no zombie stays behind.
            pid_t pid = process.pid();
            std::thread([pid] {
                int status = 0;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return true;
        }
        failure = process.lastError();
    }

    SString text = errorText(failure);
    if (error) {
        if (error->isEmpty())
            *error = text;
        return false;
    }
    SString box("~~runError~~Fehler bei SFileSystem:run(..)\r\n~~Error in SFileSystem:run(..)\r\n");
    box += text;
    box += "\r\n";
    box += file;
    box += " ";
    box += parameters;
    SError::instance().messageBox(box, 0, SError::kCaption, MB_ICONERROR);
    return false;
}
