/*
 * Finds the program's resources by name, either in a pack held in memory or as files in a list of
 * folders, and builds the style and language tables from them. setPack names the pack, and init
 * reads its table and sets up the folders. After that the lookups by name go through locate, which
 * yields a pack entry or a disk path. readEntry decodes an entry into memory, while writeEntry
 * makes a temporary file for callers that need a path. cleanup removes these files and forgets the
 * entries.
 */
#include "SResources.h"

#include "LanguageIndex.h"
#include "ResourcePackFormat.h"
#include "SDebug.h"
#include "SError.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SLanguage.h"
#include "SMem.h"
#include "SSystem.h"
#include "STime.h"
#include "TempFolderCleanup.h"
#include "WinTypes.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The object constructed last, which instance() hands out; each object remembers the one before it
// in previous.
std::atomic<SResources*> currentResources {nullptr};

// Texts of the boxes shown when a lookup comes before init.
const char* const kBeforeInitTail =
    " kann erst nach der Initialisierung des globalResources-Objektes verwendet werden.\r\n"
    "Sie sollten sie z.B. nicht im Konstrukor des Main-Fensters";

// An empty folder gives the bare name, which is a relative path; locate tests programFolder for
// this reason.
SString joinPath(const SString& folder, const SString& name)
{
    SString path = folder;
    if (!path.isEmpty() && path.getAt(path.getLength() - 1) != '/')
        path += '/';
    path += name;
    return path;
}

// The browser loads what a page names from the page's own folder: these entries are
// written beside a page that is written.
bool pageMayLoad(const SString& key)
{
    // The endings are in lower case and compared exactly, so the argument must be an entry's
    // lowered key and not its name.
    static const char* const kinds[] = {".htm", ".html", ".css", ".js", ".png", ".gif", ".jpg", ".jpeg", ".svg", ".ico"};
    for (const char* kind : kinds)
        if (key.endsWith(kind))
            return true;
    return false;
}

// The body of a section as SFileIni::getSectionText gives it (leading line breaks
// skipped, ending in CR LF), but empty for an empty section: the body comes from the
// entry search, which ends a body at the next head even when it follows at once.
SString sectionBody(SFileIni& ini, const SString& section)
{
    SFileIni::Location location;
    // A missing section gives the same empty text as an empty one; callers cannot tell them apart.
    if (!ini.findEntry(section, "", location))
        return SString();
    const SString text = ini.getText();
    int start = location.bodyStart;
    // bodyEnd is taken as the index of the last character and end as the one behind it, limited to
    // the length of the text.
    int end = location.bodyEnd < text.getLength() ? location.bodyEnd + 1 : text.getLength();
    while (start < end && (text.getAt(start) == '\r' || text.getAt(start) == '\n'))
        ++start;
    SString body;
    if (start < end)
        body.append(text.getBuffer() + start, end - start);
    if (!body.isEmpty() && !body.endsWith("\r\n"))
        body.append("\r\n", 2);
    return body;
}

// name=value lines of a section, trimmed, comments (';') skipped; a line without "="
// has an empty name.
void sectionLines(SFileIni& ini, const SString& section, SStringList& names, SStringList& values)
{
    // The two lists run in parallel: the name at an index belongs to the value at the same index.
    // Both are emptied first, so callers may use them again.
    names.removeAll();
    values.removeAll();
    SString body = sectionBody(ini, section);
    body.trim();
    int position = 0;
    for (;;) {
        SString line = SFileIni::nextLine(body, position);
        if (line.isEmpty())
            break;
        if (line.getAt(0) == ';')
            continue;
        // The first "=" divides the line: "a=b=c" gives the name "a" and the value "b=c".
        int eq = line.findChar('=');
        SString name;
        SString value;
        if (eq >= 0) {
            name.append(line.getBuffer(), eq);
            value.append(line.getBuffer() + eq + 1, line.getLength() - eq - 1);
        } else {
            // The whole line becomes the value. init relies on this for StandardResourcePath,
            // where it uses just the values as folders.
            value = line;
        }
        name.trim();
        value.trim();
        names.add(name);
        values.add(value);
    }
}

}  // namespace

// The character at index 10, here '1', is a switch: extractPack refuses to load a pack when it is
// '0'. A change to the text must keep that position.
char SResources::buildMarker[12] = "qoxResPack1";

SResources::SResources()
{
    previous = currentResources.exchange(this);
}

SResources::~SResources()
{
    cleanup();
    SResources* expected = this;
    // The former object comes back just if this one is still current; when a later object has
    // taken its place, that one stays.
    currentResources.compare_exchange_strong(expected, previous);
}

SResources& SResources::instance()
{
    if (SResources* current = currentResources.load())
        return *current;
    // Built on the first call that finds no object. Its constructor enters it in currentResources,
    // so later calls return it through the branch above.
    static SResources fallback;
    return fallback;
}

// Shows the box and returns true when init has not run. getFile, findFiles and getStyle use it as
// a warning and go on with whatever folders and tables exist by then.
bool SResources::notInitialised(const SString& text)
{
    if (initialised)
        return false;
    SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
    return true;
}

void SResources::addDirectory(const SString& folder, bool search)
{
    SString path = folder;
    path.trim();
    if (path.isEmpty())
        return;   // an empty folder would stand for the root of the file system
    // One separator at the end is removed, since joinPath adds its own; the test last > 0 keeps a
    // lone "/" whole.
    int last = path.getLength() - 1;
    if (last > 0 && (path.getAt(last) == '/' || path.getAt(last) == '\\'))
        path.removeAt(last, 1);
    // The two lists differ in locate: searchFolders is asked just in a run without a pack,
    // furtherFolders in both cases.
    if (search)
        searchFolders.add(path);
    else
        furtherFolders.add(path);
}

// The steps build on each other. The pack and the first folders must be known before openList can
// locate resource.ini, and that list may add more folders. programFolder and, where used, setPack
// must come before this call.
void SResources::init()
{
    initialised = 1;
    addDirectory(joinPath(programFolder, "resources"), false);

    packLoaded = extractPack() ? 1 : 0;
    folderMode = packLoaded ? 0 : 1;
    // The source folder stands in for the pack and is added just when no pack could be loaded.
    if (!packLoaded && !sourceResourceFolder.isEmpty())
        addDirectory(sourceResourceFolder, false);

    // Qox-Resourcen beside the program is searched when someone made it; the program itself
    // never writes beside itself.
    addDirectory(joinPath(programFolder, "Qox-Resourcen"), true);

    openList(resourceList, "resource.ini", "[StandardResourcePath]\r\n");
    if (resourceList.isOpen()) {
        SStringList names;
        SStringList values;
        sectionLines(resourceList, "StandardResourcePath", names, values);
        for (int i = 0; i < values.getCount(); ++i)
            addDirectory(values.getAt(i), true);
    }
    // Opened after the folders named in resource.ini were added, so that without a pack a
    // controlpos.ini in one of them is found.
    openList(controlPositions, "controlpos.ini", "\r\n");

    // The style table is built when a window first asks for a style: a run without one needs
    // none.
    stylesMade = false;
}

void SResources::openList(SFileIni& ini, const char* name, const char* defaultText)
{
    // Read-only: in the pack it cannot change, and beside the program nothing is written.
    // A list that is nowhere is the one a first start would have found: empty.
    SString path;
    // Three outcomes follow: an entry is opened from its decoded text, a path is opened from disk,
    // and neither of them means the default text.
    PackEntry* entry = locate(name, path);
    bool opened = false;
    if (entry) {
        SString content;
        opened = readEntry(*entry, content) && ini.openText(entry->name, content);
        // From here path serves the error box alone, so that it names the entry.
        path = entry->name;
    } else if (path.isEmpty()) {
        opened = ini.openText(name, defaultText);
    } else {
        opened = ini.open(path, false, true);
    }
    if (!opened) {
        SString text("Fehler: ");
        text += name;
        text += " konnte nicht verwendet werden.\r\n";
        text += path;
        SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
    }
}

// Keeps the pointer without copying the bytes, so the memory must stay valid while entries are
// read. fromFile must be true just for a mapping of a file, because releasePackPages and
// takeIndexed depend on it.
void SResources::setPack(const void* data, size_t size, bool fromFile)
{
    packData = static_cast<const unsigned char*>(data);
    packFromFile = data && fromFile;
    packSize = data ? size : 0;
    // The entries hold offsets into the former data and would point to wrong bytes in the new
    // pack; extractPack builds the table again.
    packEntries.clear();
    packLoaded = 0;
    packError.clear();
}

void SResources::removeUnpacked()
{
    bool wrote = false;
    for (PackEntry& entry : packEntries) {
        // path is set by writeEntry alone, so just files written from the pack are deleted here.
        if (entry.path.isEmpty())
            continue;
        SFileSystem::deleteFile(entry.path, true);
        // Cleared so that writeEntry makes a new file when the entry is wanted again.
        entry.path.clear();
        wrote = true;
    }
    // The run's folder goes with the last file in it.
    if (wrote)
        platform::removeRunTempFolderIfEmpty();
}

void SResources::releasePackPages(const unsigned char* from, size_t length) const
{
    // Memory that is not mapped from a file has nothing to be read back from: the same madvise
    // call would turn private anonymous pages into zeros and destroy the pack.
    if (!packFromFile)
        return;
    // The whole pages in the range leave the run's memory; they are the file's, and come back
    // from it when they are read again. The copies the run made of them stay.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so that pages shared with neighbouring data stay.
    // With pages of 4096 bytes, a start at 5000 and a length of 10000, first is 8192 and end is
    // 12288: one page is released. A range without a whole page releases nothing.
    const uintptr_t first = (uintptr_t(from) + page - 1) / page * page;
    const uintptr_t end = (uintptr_t(from) + length) / page * page;
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

// Finds the pack from its end: the trailer begins with the end magic, and its last four bytes give
// the offset of the head. Behind the head lie the entries, each with a tag, a name and its data,
// until the closing tag. The result is the table of names, offsets and lengths; on failure
// packError says what was wrong.
bool SResources::extractPack()
{
    if (packLoaded)
        return true;
    packError.clear();
    if (buildMarker[10] == '0')
        return false;

    SString error;
    bool ok = false;
    std::vector<PackEntry> entries;
    char endMagic[respack::kMagicLength];
    char headMagic[respack::kMagicLength];
    respack::endMagic(endMagic);
    respack::headMagic(headMagic);
    const unsigned char* const pack = packData;
    const size_t size = packSize;
    // The loop runs once; it lets each failed check leave by break to the common error handling
    // below.
    do {
        if (!pack || size == 0) {
            error = "Kein Ressourcenpaket vorhanden.";
            break;
        }
        // Offsets and lengths are kept in 32 bits, so a larger pack is refused before size is
        // narrowed.
        if (size < respack::kTrailerLength || size > 0xFFFFFFFFu
            || std::memcmp(pack + size - respack::kTrailerLength, endMagic, respack::kMagicLength) != 0) {
            error = "Ressourcen-Endekennung nicht vorhanden.";
            break;
        }
        const uint32_t trailerStart = static_cast<uint32_t>(size - respack::kTrailerLength);
        const uint32_t start = respack::readU32(pack + size - 4);
        // start is compared first, because the unsigned difference after it would wrap if start
        // lay behind the trailer.
        if (start > trailerStart || trailerStart - start < respack::kMagicLength + 12) {
            error.format("Ung\xFCltiger Startoffset: %u", start);
            break;
        }
        if (std::memcmp(pack + start, headMagic, respack::kMagicLength) != 0) {
            error = "Ressourcen-Kopf nicht vorhanden.";
            break;
        }
        const uint32_t headerLength = respack::readU32(pack + start + respack::kMagicLength);
        if (headerLength > trailerStart - start - respack::kMagicLength) {
            error = "Ressourcen-Kopf nicht vorhanden.";
            break;
        }
        // headerLength is counted from its own length field on, so just the magic is added to it
        // to reach the first entry.
        uint32_t position = start + uint32_t(respack::kMagicLength) + headerLength;

        // The table of entries: every block checked against the end of the pack. The data
        // are not looked at now, only passed over.
        for (;;) {
            if (position > trailerStart) {
                error = "Fehler beim Lesen der Kennung";
                break;
            }
            const unsigned char tag = pack[position];
            position += 1;
            // The closing tag is the one way out of this loop that sets ok; a pack that breaks off
            // earlier is refused as a whole.
            if (tag == 0x71) {
                ok = true;
                break;
            }
            if (tag != 0) {
                error.format("unbekannte Blockkennung: %d", tag);
                break;
            }
            if (trailerStart - position < 4) {
                error = "Fehler beim Lesen der Namens-L\xE4nge";
                break;
            }
            const uint32_t nameLength = respack::readU32(pack + position);
            position += 4;
            if (nameLength > trailerStart - position) {
                error.format("Namens-L\xE4nge %u reicht \xFC" "ber das Ende der Ressourcen hinaus.", nameLength);
                break;
            }
            const std::string_view rawName(reinterpret_cast<const char*>(pack + position), nameLength);
            position += nameLength;
            SString name;
            name.append(rawName.data(), static_cast<int>(rawName.size()));
            // writeEntry appends the name to the path of the temporary folder, so it must not lead
            // elsewhere. One unacceptable name refuses the whole pack, not just its entry.
            if (rawName.find('\0') != std::string_view::npos || !respack::isSafeEntryName(rawName)) {
                error = SString("Unzul\xE4ssiger Eintragsname: ") + name;
                break;
            }
            if (trailerStart - position < 4) {
                error = "Fehler beim Lesen der Daten-L\xE4nge";
                break;
            }
            const uint32_t dataLength = respack::readU32(pack + position);
            position += 4;
            // Compared with the bytes that remain, since position + dataLength could pass 32 bits
            // and wrap to a small number.
            if (dataLength > trailerStart - position) {
                error.format("Daten-L\xE4nge %u von ", dataLength);
                error += name;
                error += " reicht \xFC" "ber das Ende der Ressourcen hinaus.";
                break;
            }
            PackEntry entry;
            entry.name = name;
            // Looked up ignoring case; a later entry of the same name stands for it.
            entry.key = name;
            entry.key.toLower();
            // Just the place of the data is noted; the bytes stay scrambled in the pack until
            // readEntry copies them.
            entry.offset = position;
            entry.length = dataLength;
            // Earlier rounds kept the keys unique, so at most one entry matches, and going on
            // after the erase skips nothing that matters.
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries[i].key == entry.key)
                    entries.erase(entries.begin() + long(i));
            entries.push_back(entry);
            position += dataLength;
        }
    } while (false);

    if (!ok) {
        packError = error;
        SDebug::instance().print(SString("SResources::extractPack(..) FEHLER: ") + programPath + ": " + error);
        return false;
    }
    // The table was built in a local list and is taken over here, after the closing tag was
    // reached, so a damaged pack leaves no half-filled table.
    packEntries = std::move(entries);
    packLoaded = 1;
    // Walking the entries' heads brought pages of the whole pack in; each entry is read again
    // when it is used.
    releasePackPages(packData, packSize);
    return true;
}

// Chooses between the texts for a missing and a damaged pack by packData and packSize alone. It
// does not look at packLoaded, so it makes sense just after extractPack has failed.
SString SResources::packProblemLine() const
{
    SString line;
    if (!packData || packSize == 0)
        line.format("~~resourcePackMissing~~Die Programmdatei %1$s enth\xE4lt ihr Ressourcenpaket nicht; installieren "
                    "Sie Zentrim neu.~~The program file %1$s does not contain its resource pack; install Zentrim "
                    "again.",
                    programPath.c_str());
    else
        line.format("~~resourcePackDamaged~~Das Ressourcenpaket der Programmdatei %1$s ist besch\xE4" "digt; "
                    "installieren Sie Zentrim neu.~~The resource pack of the program file %1$s is damaged; install "
                    "Zentrim again.",
                    programPath.c_str());
    return line;
}

int SResources::getPackEntries(SStringList& names) const
{
    names.removeAll();
    for (const PackEntry& entry : packEntries)
        names.add(entry.name);
    return names.getCount();
}

// Compares the lowered name with the keys, so case does not matter. The pointer leads into
// packEntries and is valid until setPack, extractPack or cleanup changes that list.
SResources::PackEntry* SResources::findEntry(const SString& name)
{
    if (!packLoaded)
        return nullptr;
    SString key = name;
    key.toLower();
    for (PackEntry& entry : packEntries)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

bool SResources::readEntry(const PackEntry& entry, SString& content, uint32_t offset, uint32_t length)
{
    // Emptied but not shrunk: a buffer read into again and again keeps its memory.
    content.setLength(0);
    if (!packLoaded)
        return false;
    // The range is cut to the entry: with 100 bytes, offset 90 and length 50 give the last 10
    // bytes. An offset behind the end gives an empty content and still true.
    if (offset > entry.length)
        offset = entry.length;
    if (length > entry.length - offset)
        length = entry.length - offset;
    if (length == 0)
        return true;
    if (content.getCapacity() < int(length))
        content.reserve(int(length));
    content.setLength(int(length));
    auto* bytes = reinterpret_cast<unsigned char*>(content.getBuffer());
    std::memcpy(bytes, packData + entry.offset + offset, length);
    // Works on the copy and leaves the pack as it is. The entry's full length and the offset are
    // passed along so that a part can be decoded without the bytes before it.
    respack::scrambleAt(bytes, length, entry.length, offset);
    // The system brings a file's pages in by the block, far beyond the bytes read: all of the
    // pack goes again.
    releasePackPages(packData, packSize);
    return true;
}

SString SResources::writeEntry(PackEntry& entry)
{
    // A file written earlier is used again, but just while it still exists, as something else may
    // have emptied the temporary folder.
    if (!entry.path.isEmpty() && SFileFind::exists(entry.path))
        return entry.path;
    entry.path.clear();
    const SString folder = SFileSystem::getRunTempFolder();
    SString content;
    if (folder.isEmpty() || !readEntry(entry, content))
        return SString();
    const SString path = folder + entry.name;
    SFile file;
    // For an empty entry, opening the file is enough to create it, so the write is left out.
    bool written = file.openWrite(path, true)
        && (content.isEmpty() || file.write(content.getBuffer(), content.getLength()));
    file.close();
    if (!written) {
        SDebug::instance().print(SString("SResources::writeEntry(..) FEHLER: ") + path + " " + file.getErrorText());
        // A file written in part is removed, and entry.path stays empty, so the next call tries
        // again from the start.
        SFileSystem::deleteFile(path, true);
        return SString();
    }
    // Noted after the complete write; from now on removeUnpacked knows that the file has to go.
    entry.path = path;
    return path;
}

// Returns the entry when the pack has the name, and result stays empty. Otherwise it returns null,
// and result holds the path of the first file found, or stays empty when there is none. The order
// is pack, search folders, further folders, program folder.
SResources::PackEntry* SResources::locate(const SString& name, SString& result)
{
    result.clear();
    if (PackEntry* entry = findEntry(name))
        return entry;
    // With a pack loaded, the search folders cannot supply a file that the pack lacks; just the
    // further folders and the program folder are asked.
    if (!packLoaded) {
        for (int i = 0; i < searchFolders.getCount() && result.isEmpty(); ++i) {
            SString path = joinPath(searchFolders.getAt(i), name);
            if (SFileFind::exists(path))
                result = path;
        }
        // The two lists themselves are left out, since openList comes through here while it is
        // still opening them.
        if (!result.isEmpty() && name != "resource.ini" && name != "controlpos.ini"
            && resourceList.isOpen()) {
            SString key = name;
            key.toLower();
            key.trim();
            STime now;
            resourceList.setValue("usedResources", key, now.getDate() + " " + now.getTime());
        }
    }

    for (int i = 0; i < furtherFolders.getCount() && result.isEmpty(); ++i) {
        SString path = joinPath(furtherFolders.getAt(i), name);
        if (SFileFind::exists(path))
            result = path;
    }
    if (result.isEmpty()) {
        SString path = joinPath(programFolder, name);
        // With an empty programFolder the path would be the bare name, which the system looks up
        // in the current folder.
        if (!programFolder.isEmpty() && SFileFind::exists(path))
            result = path;
    }
    // Never the current folder: whoever made it may have put anything there.
    return nullptr;
}

SString SResources::getFile(const SString& name)
{
    if (!initialised) {
        SString text("Die Funktion SResources::getFile(\"");
        text += name;
        text += "\")";
        text += kBeforeInitTail;
        text += " sondern besser in onPreCreateWindow() verwenden.";
        notInitialised(text);
    }

    SString result;
    PackEntry* entry = locate(name, result);
    if (!entry)
        return result;
    result = writeEntry(*entry);
    // The page is not searched for the names it uses; all entries of the listed kinds are written
    // beside it. A failure with one of them does not change the result, which is the path of the
    // page.
    if (!result.isEmpty() && (entry->key.endsWith(".htm") || entry->key.endsWith(".html"))) {
        for (PackEntry& other : packEntries)
            if (pageMayLoad(other.key))
                writeEntry(other);
    }
    return result;
}

bool SResources::hasFile(const SString& name)
{
    SString path;
    // Asks for the place alone: a pack entry is neither decoded nor written to disk.
    return locate(name, path) != nullptr || !path.isEmpty();
}

bool SResources::getContent(const SString& name, SString& content)
{
    content.clear();
    SString path;
    if (PackEntry* entry = locate(name, path))
        return readEntry(*entry, content);
    if (path.isEmpty())
        return false;
    SMem data(0u);
    if (!SFile::readAllBytes(path, data, nullptr))
        return false;
    // An empty file counts as found: the result is true with an empty content.
    if (data.getSize() > 0)
        content.append(reinterpret_cast<const char*>(data.getBuffer()), data.getSize());
    return true;
}

// Gives the size without reading the content. -1 means that nothing was found or that the path is
// not a regular file, while 0 is an existing, empty resource.
long long SResources::getContentSize(const SString& name)
{
    SString path;
    if (PackEntry* entry = locate(name, path))
        return entry->length;
    struct stat info {};
    if (path.isEmpty() || ::stat(path.toOs().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

bool SResources::getContent(const SString& name, long long offset, int length, SString& content)
{
    content.setLength(0);
    if (offset < 0 || length < 0)
        return false;
    SString path;
    // The offset is tested before it is narrowed to 32 bits. An offset equal to the length gives
    // true and an empty content, a larger one false; with a file on disk a read behind the end
    // gives true and nothing.
    if (PackEntry* entry = locate(name, path))
        return offset <= entry->length && readEntry(*entry, content, uint32_t(offset), uint32_t(length));
    if (path.isEmpty())
        return false;
    const int fd = ::open(path.toOs().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // pread writes into the reserved memory while the length is still 0; setLength below declares
    // as many bytes valid as arrived.
    if (content.getCapacity() < length)
        content.reserve(length);
    ssize_t got = 0;
    // A signal can interrupt the read before any byte has come; this is no failure, and the same
    // read is tried again.
    do {
        got = ::pread(fd, content.getBuffer(), size_t(length), off_t(offset));
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got < 0)
        return false;
    // Near the end of the file got is smaller than length, so callers must go by the length of
    // content.
    content.setLength(int(got));
    return true;
}

bool SResources::openIni(const SString& name, SFileIni& ini)
{
    SString path;
    PackEntry* entry = locate(name, path);
    if (!entry)
        return !path.isEmpty() && ini.open(path, false, true);
    // The entry is opened from its text in memory, so no temporary file is made for it.
    SString content;
    return readEntry(*entry, content) && ini.openText(entry->name, content);
}

SString SResources::getPageAddress(const SString& name)
{
    SString path;
    // The address carries the name as it is spelled in the pack, not as the caller wrote it. A
    // resource that is nowhere gives an empty address.
    if (PackEntry* entry = locate(name, path))
        return SString(contentScheme) + entry->name;
    return path;
}

// The counterpart of getPageAddress: an address that starts with contentScheme names a pack entry,
// any other is taken as a path on disk. content is emptied in both cases, so a failure leaves no
// old text in it.
bool SResources::readPageAddress(const SString& address, SString& content)
{
    const int schemeLength = int(std::strlen(contentScheme));
    if (address.startsWith(contentScheme)) {
        PackEntry* entry = findEntry(address.mid(schemeLength));
        content.clear();
        return entry && readEntry(*entry, content);
    }
    SMem data(0u);
    content.clear();
    if (!SFile::readAllBytes(address, data, nullptr))
        return false;
    if (data.getSize() > 0)
        content.append(reinterpret_cast<const char*>(data.getBuffer()), data.getSize());
    return true;
}

int SResources::findFiles(const SString& pattern, SStringList& list, bool withProgramFolder)
{
    if (!initialised) {
        SString text("Die Funktion SResources::findFiles(..)");
        text += kBeforeInitTail;
        text += " sondern besser in onPreCreateWindow() verwenden.";
        notInitialised(text);
    }
    // The list is not emptied; the result counts just what this call added.
    const int before = list.getCount();
    const int flags = SFileFind::LIST_FILES | SFileFind::LIST_UNIQUE;
    // The pack's entries come first, as its folder would; a path means a file on disk.
    for (PackEntry& entry : packEntries) {
        // fnmatch without flags respects case, unlike findEntry, so "*.sty" does not match an
        // entry named "A.STY".
        if (::fnmatch(pattern.c_str(), entry.name.c_str(), 0) != 0)
            continue;
        // Callers get paths, so each matching entry is written to disk here; one that cannot be
        // written is left out.
        SString path = writeEntry(entry);
        if (!path.isEmpty())
            list.add(path);
    }
    // Unlike in locate, the search folders are gone through with a pack loaded too.
    for (int i = 0; i < searchFolders.getCount(); ++i)
        SFileFind::list(searchFolders.getAt(i), list, "*.*", pattern, flags);
    for (int i = 0; i < furtherFolders.getCount(); ++i)
        SFileFind::list(furtherFolders.getAt(i), list, "*.*", pattern, flags);
    if (withProgramFolder && !programFolder.isEmpty())
        SFileFind::list(programFolder, list, "", pattern, flags);
    return list.getCount() - before;
}

// The destructor calls this as well; a second call finds no written files and packLoaded at 0 and
// changes nothing. removeUnpacked must come first, because the paths of the written files are lost
// when packEntries is cleared.
void SResources::cleanup()
{
    // Nothing is saved: the lists are read-only (in the pack, or beside the program).
    removeUnpacked();
    if (packLoaded) {
        resourceList.close(false);
        controlPositions.close(false);
        packEntries.clear();
        packLoaded = 0;
    }
}

// ---- styles and language files --------------------------------------------------------------

SString SResources::getStyle(const SString& name)
{
    if (!initialised) {
        SString text("Die Funktion SResources::getStyle(\"");
        text += name;
        text += "\")";
        text += kBeforeInitTail;
        text += ", sondern besser in onPreCreateWindow() verwenden.";
        notInitialised(text);
    } else {
        // The first caller builds the table under the lock, and a second thread waits here until
        // it is complete.
        std::lock_guard<std::mutex> guard(stylesLock);
        if (!stylesMade)
            initStyles();
    }
    SString value;
    styles.lookup(name, value);
    return value;
}

// Runs under the lock that getStyle holds. Nothing called from here may use getStyle, since a
// std::mutex cannot be locked twice by the same thread.
void SResources::initStyles()
{
    stylesMade = true;
    // Placeholders are replaced when a style is set, so they see just the keys set before.
    // "{{qox_color_ctrl_border1}}" becomes "#a0a0ff" unless a list has changed that colour by
    // then; a later change does not reach styles already set.
    auto replaced = [this](const SString& text) { return styles.substitute(text, "{{", "}}"); };
    auto setStyle = [this, &replaced](const SString& key, const SString& value) {
        styles.set(key, replaced(value));
    };
    auto readSection = [this, &setStyle](const char* section) {
        if (!controlPositions.isOpen())
            return;
        SStringList names;
        SStringList values;
        sectionLines(controlPositions, section, names, values);
        for (int i = 0; i < names.getCount(); ++i)
            setStyle(names.getAt(i), values.getAt(i));
    };

    styles.set("qox_color_win_back", "#f0f0ff");
    styles.set("qox_color_win_back_contrast", "#d0d0ff;");
    styles.set("qox_color_ctrl_border1", "#a0a0ff");
    styles.set("qox_color_ctrl_border2", "#a0a0ff");
    styles.set("qox_color_ctrl_text", "#5050ff;");
    styles.set("qox_color_input_text", "#000000");
    styles.set("qox_color_input_back", "#ffffff");

    // Read between the colours and the buttons, so that colours changed in this section flow into
    // the button styles below.
    readSection("Standard-Styles");

    const char* selected = "{{qox_color_win_back_contrast}},{{qox_color_ctrl_border1}},"
                           "{{qox_color_ctrl_border2}},{{qox_color_ctrl_text}}";
    setStyle("SButton-form", "0,0");
    setStyle("SButton-normal", "{{qox_color_win_back}},{{qox_color_ctrl_border1}},"
                               "{{qox_color_ctrl_border2}},{{qox_color_ctrl_text}}");
    setStyle("SButton-selected", selected);
    setStyle("SButton-mouseover", selected);
    setStyle("SButton-disabled", "#f0f0f0,#a0a0a0,#f0f0f0,#a0a0a0");

    // Read after the built-in button styles, so that an entry here replaces the finished style.
    readSection("Control-Styles");

    SStringList files;
    // Pack entries that match are written to the temporary folder by this call, so the loop below
    // can open them all as files.
    findFiles("*.sty", files, true);
    // Sorted because the order counts: a key that several files set keeps the value from the file
    // read last.
    files.sort(1);
    for (int i = 0; i < files.getCount(); ++i) {
        SFileIni ini;
        if (!ini.open(files.getAt(i), false, false))
            continue;
        SStringList sections;
        // In these sections every line is a style of its own, while a css_ section further down
        // becomes one style, with the section's name as key and its whole body as value.
        ini.findSections(sections, "style_*");
        for (int s = 0; s < sections.getCount(); ++s) {
            SStringList names;
            SStringList values;
            sectionLines(ini, sections.getAt(s), names, values);
            for (int k = 0; k < names.getCount(); ++k)
                setStyle(names.getAt(k), values.getAt(k));
        }
        ini.findSections(sections, "css_*");
        for (int s = 0; s < sections.getCount(); ++s)
            setStyle(sections.getAt(s), sectionBody(ini, sections.getAt(s)));
        ini.close(false);
    }
}

// Returns a name for the lookup methods, not a path. With the stem "help" and the language "fr" it
// is "help_fr.htm" if that exists, otherwise "help_en.htm", whose existence is not tested.
SString SResources::languagePage(const SString& stem)
{
    const SString own = stem + "_" + SLanguage::instance().language + ".htm";
    return hasFile(own) ? own : stem + "_en.htm";
}

// Lets the table fetch its texts from the pack by means of an index entry, whose name is that of
// the language file plus a suffix. On false loadLanguage reads the whole file instead.
bool SResources::takeIndexed(SLanguage& table, const PackEntry& entry)
{
    // Only the program's own pack lies where it is for as long as the process runs: the table
    // reads it long after this call.
    if (!packFromFile)
        return false;
    const PackEntry* index = findEntry(entry.name + languageindex::kSuffix);
    if (!index)
        return false;
    // The readers hold the address and the size by value and no PackEntry, so they keep working
    // after cleanup has cleared packEntries.
    auto reader = [](const unsigned char* data, uint32_t size) {
        return [data, size](uint32_t offset, uint32_t length, std::string& bytes) {
            // offset is tested first, so that size - offset cannot wrap; a range outside the entry
            // gives false and leaves bytes as it was.
            if (offset > size || length > size - offset)
                return false;
            bytes.assign(reinterpret_cast<const char*>(data + offset), length);
            respack::scrambleAt(reinterpret_cast<unsigned char*>(bytes.data()), length, size, offset);
            return true;
        };
    };
    return table.loadIndexed(entry.length, reader(packData + entry.offset, entry.length),
                             reader(packData + index->offset, index->length));
}

void SResources::loadLanguage(const SString& language)
{
    SLanguage& table = SLanguage::instance();
    table.clear();
    const SString wanted = language.isEmpty() ? table.language : language;

    // Where each file is: its path, or the name of a pack entry (read without a copy).
    struct Source {
        SString path;
        PackEntry* entry;
    };
    // The sources point into packEntries, so that list must not change before the last loop of
    // this method has ended.
    std::vector<Source> sources;
    auto collect = [this, &sources](const SString& code) {
        const SString pattern = SString("*_") + code + ".lng";
        const size_t before = sources.size();
        SStringList files;
        // Moves the names into sources and empties files. Called between the groups, it keeps
        // files from the program folder ahead of the pack entries.
        auto takeFiles = [&files, &sources] {
            for (int i = 0; i < files.getCount(); ++i)
                sources.push_back({files.getAt(i), nullptr});
            files.removeAll();
        };
        if (!programFolder.isEmpty())
            SFileFind::list(programFolder, files, "", pattern, SFileFind::LIST_FILES | SFileFind::LIST_UNIQUE);
        takeFiles();
        // The pack stands first among the search folders.
        for (PackEntry& entry : packEntries)
            if (::fnmatch(pattern.c_str(), entry.name.c_str(), 0) == 0)
                sources.push_back({entry.name, &entry});
        for (int i = 0; i < searchFolders.getCount(); ++i)
            SFileFind::list(searchFolders.getAt(i), files, "*.*", pattern, SFileFind::LIST_FILES);
        for (int i = 0; i < furtherFolders.getCount(); ++i)
            SFileFind::list(furtherFolders.getAt(i), files, "*.*", pattern, SFileFind::LIST_FILES);
        SFileFind::list(joinPath(programFolder, "Qox-Resourcen"), files, "", pattern,
                        SFileFind::LIST_FILES | SFileFind::LIST_UNIQUE);
        takeFiles();
        // Tells whether this code added a source, which decides the language of the table below.
        return sources.size() > before;
    };
    // The language, then the language without its region ("fr_CA", then "fr"), then English:
    // a text a translation lacks is English, never German beside the language. The table's
    // code becomes the first of them that has files (the pages are chosen by it).
    std::vector<SString> chain{wanted};
    // "fr_CA" gives the chain fr_CA, fr, en, and "de_AT" gives de_AT, de. "en_US" gives en_US, en,
    // where the last comes from the base and is not added twice.
    const int region = wanted.findChar('_');
    const SString base = region > 0 ? wanted.left(region) : wanted;
    if (region > 0)
        chain.push_back(base);
    if (base != "de" && base != "en")
        chain.push_back("en");
    SString found;
    // collect must stand first in the condition: behind found.isEmpty() it would be skipped after
    // the first hit, and the files of the fallback languages would be missing.
    for (const SString& code : chain)
        if (collect(code) && found.isEmpty())
            found = code;
    // Without files for any code the wanted one stays, so languagePage still looks for its pages.
    table.language = found.isEmpty() ? wanted : found;

    SDebug& debug = SDebug::instance();
    for (const Source& source : sources) {
        // The sources stand in the order of the chain, so the files of the wanted language are
        // loaded before those of its fallbacks.
        if (source.entry && takeIndexed(table, *source.entry)) {
            debug.print(SString("SResources::loadLanguage(..) Datei: (Paket, Index) ") + source.path);
            continue;
        }
        SString text;
        if (source.entry)
            readEntry(*source.entry, text);
        else
            text = SFile::readAllText(source.path);
        table.load(text);
        debug.print(SString("SResources::loadLanguage(..) Datei: ") + (source.entry ? "(Paket) " : "") + source.path);
    }
    debug.printf("SResources::loadLanguage(..) %d Sprachdateien geladen", int(sources.size()));
    if (!table.loadMessages.isEmpty())
        debug.print(SString("SResources::loadLanguage(..) #### FEHLER #### ") + table.loadMessages);
}
