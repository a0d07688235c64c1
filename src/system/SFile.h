#pragma once
// SFile: one file opened through the C runtime's buffered streams, read and written in
// bytes. Failures leave a text for the caller; open (unless quiet), read and getSize on a
// closed file also show a box. Static operations read or write a whole file in one call.

#include "SString.h"

#include <atomic>
#include <cstdio>

class SMem;

class SFile {
public:
    SFile() = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SFile"; }
    virtual ~SFile();
    SFile(const SFile&) = delete;
    SFile& operator=(const SFile&) = delete;

    // Modes as fopen takes them; without "t" or "b" the file is opened binary ("r" -> "rb").
    bool open(const SString& path, const SString& mode, bool quiet = false);
    void close();
    bool isOpen() const { return stream != nullptr; }

    int read(void* buffer, int count);
    // count bytes from the current position (-1: getSize bytes); "" when not open.
    SString readText(int count = -1);
    bool write(const void* buffer, int count);
    bool write(const SString& text);
    // origin 0 start, 1 current, 2 end (5 and -5 both mean five bytes before the end).
    bool seek(int offset, int origin = 0);
    int tell();
    int getSize();
    bool setLength(int length);

    bool openWrite(const SString& path, bool quiet = false);
    // A new empty file with a unique name (prefix: its first three characters) in folder, or
    // in the run's temporary folder when folder is ""; created atomically and opened for writing.
    bool openTemp(const SString& prefix, const SString& folder = "");
    bool reopenEmpty();

    SString getPath() const { return path; }
    SString getFileName() const;
    SString getErrorText() const { return errorText; }
    FILE* getStream() const { return stream; }

    static void flushAll();

    // Whole files. The text forms stay silent without an error pointer; the byte forms
    // stay silent with one.
    static SString readAllText(const SString& path, SString* error = nullptr);
    static bool writeAllText(const SString& path, const SString& text, SString* error = nullptr);
    static bool readAllBytes(const SString& path, SMem& data, SString* error = nullptr);
    static bool writeAllBytes(const SString& path, const SMem& data, SString* error = nullptr);
    // Writes the whole file through a temporary file beside it, renamed over the old one, so
    // that a crash or kill never leaves half a file. Keeps the old file's permissions and
    // writes through a link to a regular file. A device, pipe, socket or folder in the
    // file's place, and a file without any write permission (made read-only by its owner),
    // are refused untouched. False with the reason in error, after the file's name unless
    // namePath is false.
    static bool writeReplacing(const SString& path, const void* data, int size, SString& error, bool namePath = true);
    // Why a file is not written over: it is read-only.
    static SString readOnlyReason();
    // Why a file of this st_mode is no regular file ("this is a pipe (FIFO) ...").
    static SString notRegularReason(unsigned mode);
    // The link on the way to path (the path itself or a folder on it) that is not followed:
    // one in a folder others may write to (its group, as a team's setgid folder, or everyone)
    // that is not ours; in a sticky folder (/tmp) one of the folder's owner is followed, as
    // the kernel's guard against planted links has it. "" when there is none. A file is never
    // written through one.
    static SString refusedLink(const SString& path);
    // Why such a link is not followed, naming it.
    static SString refusedLinkReason(const SString& link);

    SString errorText;

private:
    static bool writeWhole(const SString& path, const void* data, int size, SString* error, bool quiet);

    FILE* stream = nullptr;
    SString path;
};

// The bytes of a whole file to read through: a regular file is mapped, so they are neither
// copied nor put into fresh memory; anything else is read. Empty when the file cannot be
// read. A mapped file that another program cuts shorter meanwhile gives zero bytes where
// its end was (and wasCut() is true), not a bus error.
class SFileView {
public:
    explicit SFileView(const SString& path);
    ~SFileView();
    SFileView(const SFileView&) = delete;
    SFileView& operator=(const SFileView&) = delete;

    const char* data() const { return mapped ? mapped : text.c_str(); }
    int size() const { return mapped ? mappedSize : text.getLength(); }
    // A mapped file's pages that were read leave the process's memory; they come back from
    // the file when they are read again. The bytes stay the same.
    void release() const;
    // True once a page of the mapped file was read after the file had been cut shorter.
    bool wasCut() const { return cutShort.load(); }

private:
    char* mapped = nullptr;
    int mappedSize = 0;
    int slot = -1;
    std::atomic<bool> cutShort{false};
    SString text;
};
