/*
 * Collects error texts in a protocol and shows errors in message boxes, both with an optional
 * errno number and its description. The current reporter is a process-wide pointer: constructing
 * an object enters it there, destroying it brings back its predecessor, and instance() makes a
 * default one when there is none. log() and messageBox() describe an error number through
 * getSystemText(), which prefers the translated table to the C library's words. The protocol is
 * read and written under the mutex, and showProtocol() works on a copy so that the lock is free
 * again before the box opens.
 */
#include "SError.h"

#include "Cp1252.h"
#include "Presenter.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace {
std::atomic<SError*> g_current{nullptr};
}

SError::SError()
{
    // The exchange stores the new pointer and fetches the old one in one step, so objects built at
    // the same time on two threads still get different predecessors.
    previous = g_current.exchange(this);
}

SError::~SError()
{
    SError* self = this;
    // The pointer goes back only if it still names this object; when a newer one has taken over,
    // that one stays current. The call writes to its first argument on failure, hence the local
    // variable.
    g_current.compare_exchange_strong(self, previous);
}

SError& SError::instance()
{
    SError* current = g_current.load();
    if (current)
        return *current;
    // Built on first need. Its constructor enters it as the current object, so later calls already
    // return above, and an object made afterwards has it as predecessor.
    static SError fallback;
    return fallback;
}

namespace {

// The system's errors the program meets, in the user's language; the English is the C
// library's own text, so that an English line reads as before.
const char* systemText(int errorNo)
{
    switch (errorNo) {
    case EPERM:
        return "~~sysEPERM~~Vorgang nicht erlaubt~~Operation not permitted";
    case ENOENT:
        return "~~sysENOENT~~Datei oder Ordner nicht gefunden~~No such file or directory";
    case EINTR:
        return "~~sysEINTR~~Unterbrochener Systemaufruf~~Interrupted system call";
    case EIO:
        return "~~sysEIO~~Ein-/Ausgabefehler~~Input/output error";
    case ENXIO:
        return "~~sysENXIO~~Kein solches Ger\xE4t oder keine solche Adresse~~No such device or address";
    case EBADF:
        return "~~sysEBADF~~Ung\xFCltiger Dateideskriptor~~Bad file descriptor";
    case EAGAIN:
        return "~~sysEAGAIN~~Die Ressource ist zur Zeit nicht verf\xFCgbar~~Resource temporarily unavailable";
    case ENOMEM:
        return "~~sysENOMEM~~Nicht gen\xFCgend Hauptspeicher~~Cannot allocate memory";
    case EACCES:
        return "~~sysEACCES~~Keine Berechtigung~~Permission denied";
    case EBUSY:
        return "~~sysEBUSY~~Das Ger\xE4t oder die Ressource ist belegt~~Device or resource busy";
    case EEXIST:
        return "~~sysEEXIST~~Die Datei gibt es schon~~File exists";
    case EXDEV:
        // The literal is split after \xFC because a hex escape takes in all hex digits that
        // follow: in one piece, the "be" of "ber" would become part of the number.
        return "~~sysEXDEV~~Verkn\xFCpfung \xFC" "ber Ger\xE4tegrenzen hinweg~~Invalid cross-device link";
    case ENODEV:
        return "~~sysENODEV~~Kein solches Ger\xE4t~~No such device";
    case ENOTDIR:
        return "~~sysENOTDIR~~Ist kein Ordner~~Not a directory";
    case EISDIR:
        return "~~sysEISDIR~~Ist ein Ordner~~Is a directory";
    case EINVAL:
        return "~~sysEINVAL~~Ung\xFCltiges Argument~~Invalid argument";
    case ENFILE:
        return "~~sysENFILE~~Zu viele offene Dateien im System~~Too many open files in system";
    case EMFILE:
        return "~~sysEMFILE~~Zu viele offene Dateien~~Too many open files";
    case ENOTTY:
        return "~~sysENOTTY~~Ungeeigneter Steuerbefehl f\xFCr das Ger\xE4t~~Inappropriate ioctl for device";
    case ETXTBSY:
        return "~~sysETXTBSY~~Die Programmdatei ist belegt~~Text file busy";
    case EFBIG:
        return "~~sysEFBIG~~Die Datei ist zu gro\xDF~~File too large";
    case ENOSPC:
        return "~~sysENOSPC~~Auf dem Ger\xE4t ist kein Platz mehr frei~~No space left on device";
    case ESPIPE:
        return "~~sysESPIPE~~Unzul\xE4ssiges Positionieren~~Illegal seek";
    case EROFS:
        return "~~sysEROFS~~Das Dateisystem ist nur lesbar~~Read-only file system";
    case EPIPE:
        return "~~sysEPIPE~~Die Gegenseite der Leitung ist geschlossen~~Broken pipe";
    case ENAMETOOLONG:
        return "~~sysENAMETOOLONG~~Der Dateiname ist zu lang~~File name too long";
    case ENOLCK:
        return "~~sysENOLCK~~Keine Sperren verf\xFCgbar~~No locks available";
    case ENOSYS:
        return "~~sysENOSYS~~Die Funktion ist nicht umgesetzt~~Function not implemented";
    case ENOTEMPTY:
        return "~~sysENOTEMPTY~~Der Ordner ist nicht leer~~Directory not empty";
    case ELOOP:
        return "~~sysELOOP~~Zu viele Ebenen symbolischer Verkn\xFCpfungen~~Too many levels of symbolic links";
    case EOPNOTSUPP:
        return "~~sysEOPNOTSUPP~~Der Vorgang wird nicht unterst\xFCtzt~~Operation not supported";
    case ETIMEDOUT:
        return "~~sysETIMEDOUT~~Die Zeit der Verbindung ist abgelaufen~~Connection timed out";
    case ECONNREFUSED:
        return "~~sysECONNREFUSED~~Die Verbindung wurde abgelehnt~~Connection refused";
    case ESTALE:
        return "~~sysESTALE~~Veralteter Verweis auf die Datei (file handle)~~Stale file handle";
    case EDQUOT:
        return "~~sysEDQUOT~~Das Kontingent an Plattenplatz ist \xFC" "berschritten~~Disk quota exceeded";
    default:
        return nullptr;
    }
}

} // namespace

SString SError::getSystemText(int errorNo)
{
    // In the user's language; the system's own (English) words for an error not known here.
    if (const char* known = systemText(errorNo))
        return SString(known);
    // Null for a number the C library does not know, which becomes the empty string here.
    const char* text = strerrordesc_np(errorNo);
    if (!text)
        return SString();
    SString result;
    std::string converted = cp1252::fromUtf8Lossy(text);
    result.append(converted.data(), static_cast<int>(converted.size()));
    return result;
}

void SError::log(const SString& text, int errorNo)
{
    SString entry(text);
    if (errorNo != 0) {
        // With "Open failed" and error 2 in German the finished entry is "Open failed", then
        // "Fehlernummer: 2" and "Datei oder Ordner nicht gefunden", each of these two on a
        // tab-indented line.
        entry += "\r\n";
        entry += SString().format("~~errorNumber~~Fehlernummer: %1$d\r\n~~Error number: %1$d\r\n", errorNo);
        entry += getSystemText(errorNo);
    }
    entry.trim();
    entry.replace("\r\n", "\r\n\t");
    // Put in front only after the replace, which would otherwise indent the entry's first line
    // too.
    entry.insertAt(0, "\r\n");
    // Taken only now: the entry is built from local strings, so other threads wait just for the
    // search and the append.
    std::lock_guard<std::mutex> lock(mutex);
    // The leading line break belongs to the search, so "full" is not taken for present because
    // "Disk full" is.
    if (protocol.find(entry) < 0)
        protocol += entry;
}

void SError::messageBox(const SString& text, int errorNo, const SString& caption, UINT flags)
{
    SString message;
    message.append(text);
    if (errorNo != 0) {
        message += "\r\n ";
        message += SString().format("~~errorNumber~~Fehlernummer: %1$d\r\n~~Error number: %1$d\r\n", errorNo);
        // The number's format ends in a line break, which puts the system's text on a line of its
        // own.
        message += getSystemText(errorNo);
    }
    MessageBoxA(nullptr, message.getBuffer(), caption.getBuffer(), flags);
}

void SError::showProtocol()
{
    // getProtocol() has released the mutex when it returns. Held during the box, it would block
    // every log() call until the user closes it, and std::mutex cannot be locked twice by one
    // thread.
    SString copy = getProtocol();
    if (copy.isEmpty())
        return;
    SString text("~~errorProtocol~~Folgende Fehler sind w\xE4hrend der Abarbeitung des Programmes protokolliert "
                 "worden:\r\n~~These errors were logged while the program ran:\r\n");
    // No separator is needed, as each entry starts with its own line break. The protocol is not
    // emptied, so a second call shows it again.
    text += copy;
    messageBox(text, 0, kCaption, MB_ICONERROR);
}

SString SError::getProtocol() const
{
    std::lock_guard<std::mutex> lock(mutex);
    SString copy;
    copy.append(protocol);
    return copy;
}
