#include "SResources.h"

#include "Cp1252.h"
#include "ResourcePackFormat.h"
#include "SDebug.h"
#include "SError.h"
#include "SFile.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SLanguage.h"
#include "SMem.h"
#include "STime.h"
#include "TempFolderCleanup.h"
#include "WinTypes.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<SResources*> currentResources {nullptr};

// Texts of the boxes shown when a lookup comes before init.
const char* const kBeforeInitTail =
    " kann erst nach der Initialisierung des globalResources-Objektes verwendet werden.\r\n"
    "Sie sollten sie z.B. nicht im Konstrukor des Main-Fensters";

SString joinPath(const SString& folder, const SString& name)
{
    SString path = folder;
    if (!path.isEmpty() && path.getAt(path.getLength() - 1) != '/')
        path += '/';
    path += name;
    return path;
}

std::string utf8(const SString& text)
{
    return cp1252::toOs(std::string_view(text.getBuffer(), size_t(text.getLength())));
}

// One u32 read from the program file; false when fewer than four bytes came.
bool readU32(SFile& file, uint32_t& value)
{
    unsigned char bytes[4];
    if (file.read(bytes, 4) != 4)
        return false;
    value = respack::readU32(bytes);
    return true;
}

// The body of a section as SFileIni::getSectionText gives it (leading line breaks
// skipped, ending in CR LF), but empty for an empty section: the body comes from the
// entry search, which ends a body at the next head even when it follows at once.
SString sectionBody(SFileIni& ini, const SString& section)
{
    SFileIni::Location location;
    if (!ini.findEntry(section, "", location))
        return SString();
    const SString text = ini.getText();
    int start = location.bodyStart;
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
        int eq = line.findChar('=');
        SString name;
        SString value;
        if (eq >= 0) {
            name.append(line.getBuffer(), eq);
            value.append(line.getBuffer() + eq + 1, line.getLength() - eq - 1);
        } else {
            value = line;
        }
        name.trim();
        value.trim();
        names.add(name);
        values.add(value);
    }
}

}  // namespace

char SResources::buildMarker[12] = "qoxResPack1";

SResources::SResources()
{
    previous = currentResources.exchange(this);
}

SResources::~SResources()
{
    cleanup();
    SResources* expected = this;
    currentResources.compare_exchange_strong(expected, previous);
}

SResources& SResources::instance()
{
    if (SResources* current = currentResources.load())
        return *current;
    static SResources fallback;
    return fallback;
}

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
    int last = path.getLength() - 1;
    if (last > 0 && (path.getAt(last) == '/' || path.getAt(last) == '\\'))
        path.removeAt(last, 1);
    if (search)
        searchFolders.add(path);
    else
        furtherFolders.add(path);
}

void SResources::init()
{
    initialised = 1;
    addDirectory(joinPath(programFolder, "resources"), false);
    if (!sourceResourceFolder.isEmpty())
        addDirectory(sourceResourceFolder, false);

    packLoaded = extractPack() ? 1 : 0;
    folderMode = packLoaded ? 0 : 1;

    const SString qoxFolder = joinPath(programFolder, "Qox-Resourcen");
    if (!packLoaded) {
        if (!SFileFind::exists(qoxFolder))
            SFileSystem::createDirectory(qoxFolder, false);
        const SString controlPath = joinPath(qoxFolder, "controlpos.ini");
        if (!SFileFind::exists(controlPath))
            SFile::writeAllText(controlPath, "\r\n");
        const SString listPath = joinPath(qoxFolder, "resource.ini");
        if (!SFileFind::exists(listPath))
            SFile::writeAllText(listPath, "[StandardResourcePath]\r\n");
    }
    addDirectory(qoxFolder, true);

    SString path = getFile("resource.ini");
    bool writable = false;
    if (!path.isEmpty()) {
        SFile probe;
        writable = probe.open(path, "r+", true);
    }
    if (path.isEmpty() || !resourceList.open(path, false, !writable)) {
        SError::instance().messageBox(
            SString("Fehler: resource.ini konnte nicht verwendet werden.\r\n") + path, 0, SError::kCaption,
            MB_ICONERROR);
    } else {
        SStringList names;
        SStringList values;
        sectionLines(resourceList, "StandardResourcePath", names, values);
        for (int i = 0; i < values.getCount(); ++i)
            addDirectory(values.getAt(i), true);
    }

    path = getFile("controlpos.ini");
    if (path.isEmpty() || !controlPositions.open(path, false, false)) {
        SError::instance().messageBox(
            SString("Fehler: controlpos.ini konnte nicht verwendet werden.\r\n") + path, 0,
            SError::kCaption, MB_ICONERROR);
    }

    initStyles();
}

SString SResources::packSourcePath() const
{
    // The running program is read through /proc/self/exe (argument 0 may be a bare name
    // found on PATH); only another existing regular program file named as the program
    // path is read as given.
    const char* self = "/proc/self/exe";
    struct stat a {};
    struct stat b {};
    if (programPath.isEmpty() || ::stat(utf8(programPath).c_str(), &a) != 0 || !S_ISREG(a.st_mode))
        return self;
    if (::stat(self, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return self;
    return programPath;
}

void SResources::removeUnpacked()
{
    for (int i = 0; i < packEntries.getCount(); ++i)
        SFileSystem::deleteFile(*packEntries.getValueAt(i), true);
    packEntries.removeAll();
    if (!packFolder.isEmpty()) {
        ::rmdir(utf8(packFolder).c_str());
        platform::releaseTempFolder(utf8(packFolder));
        for (int i = searchFolders.getCount() - 1; i >= 0; --i) {
            if (searchFolders.getAt(i) == packFolder)
                searchFolders.removeAt(i);
        }
        packFolder.clear();
    }
}

bool SResources::extractPack()
{
    if (buildMarker[10] == '0')
        return false;

    SString error;
    SFile file;
    SFile entryFile;
    bool ok = false;
    bool foundBySearch = false;
    int fileSize = 0;
    int packEnd = 0;

    char endMagic[respack::kMagicLength];
    char headMagic[respack::kMagicLength];
    respack::endMagic(endMagic);
    respack::headMagic(headMagic);
    const int trailerLength = static_cast<int>(respack::kTrailerLength);

    do {
        if (!file.open(packSourcePath(), "rb", false)) {
            error = "Programmdatei konnte nicht ge\xF6" "ffnet werden.";
            break;
        }
        fileSize = file.getSize();
        packEnd = fileSize;

        char magic[respack::kMagicLength] = {};
        bool atEnd = fileSize >= trailerLength && file.seek(fileSize - trailerLength, 0)
            && file.read(magic, 6) == 6 && std::memcmp(magic, endMagic, 6) == 0;
        if (!atEnd) {
            error = "Ressourcen-Endekennung nicht vorhanden.";
            // Search from the end for the last trailer that really closes a pack; the
            // program's own code and data never count as one.
            SMem image(static_cast<unsigned>(fileSize));
            if (!file.seek(0, 0) || file.read(image.getBuffer(), fileSize) != fileSize)
                break;
            const unsigned char* bytes = image.getBuffer();
            int found = image.findReverse(reinterpret_cast<const unsigned char*>(endMagic), 6, -1);
            while (found > 0) {
                if (found + trailerLength <= fileSize) {
                    uint32_t start = respack::readU32(bytes + found + 6);
                    if (start >= respack::kMinStartOffset
                        && start + respack::kMagicLength + 4 <= static_cast<uint32_t>(found)
                        && std::memcmp(bytes + start, headMagic, 6) == 0) {
                        uint32_t headerLength = respack::readU32(bytes + start + 6);
                        if (headerLength >= 4 && start + 6 + headerLength <= static_cast<uint32_t>(found)) {
                            packEnd = found + trailerLength;
                            foundBySearch = true;
                            break;
                        }
                    }
                }
                found = image.findReverse(reinterpret_cast<const unsigned char*>(endMagic), 6, found - 1);
            }
            if (!foundBySearch)
                break;
            error.clear();
        }

        uint32_t start = 0;
        if (!file.seek(packEnd - 4, 0) || !readU32(file, start)) {
            error = "Konnte Startoffset nicht lesen.";
            break;
        }
        const uint32_t trailerStart = static_cast<uint32_t>(packEnd - trailerLength);
        if (start < respack::kMinStartOffset || start > static_cast<uint32_t>(fileSize)
            || start + 10 > trailerStart) {
            error.format("Ung\xFCltiger Startoffset: %u", start);
            break;
        }

        uint32_t headerLength = 0;
        uint32_t field = 0;
        if (!file.seek(static_cast<int>(start), 0) || file.read(magic, 6) != 6
            || std::memcmp(magic, headMagic, 6) != 0 || !readU32(file, headerLength)
            || !readU32(file, field) || !readU32(file, field)) {
            error = "Ressourcen-Kopf nicht vorhanden.";
            break;
        }
        uint32_t position = start + 6 + headerLength;
        if (headerLength > trailerStart || position > trailerStart || !file.seek(static_cast<int>(position), 0)) {
            error = "Ressourcen-Kopf nicht vorhanden.";
            break;
        }

        // A fresh folder for the entries, made atomically so that no other program
        // (or user) can have put anything into it.
        const SString tempPath = SFileSystem::getTempPath();
        const long long now = static_cast<long long>(STime().getTimeValue());
        bool made = false;
        for (int n = 0; n < 10000 && !made; ++n) {
            SString candidate;
            candidate.format("%s_tmpQoxRes%d_%lld", tempPath.c_str(), n, now);
            if (::mkdir(utf8(candidate).c_str(), 0700) == 0) {
                packFolder = candidate;
                // Gone also when the program is ended by a signal; marked as in use.
                platform::holdTempFolder(utf8(candidate));
                made = true;
            } else if (errno != EEXIST) {
                error = SString("Fehler beim Anlegen des Verzeichnisses: ") + candidate;
                break;
            }
        }
        if (!made) {
            if (error.isEmpty())
                error = "Fehler beim Anlegen des Verzeichnisses.";
            break;
        }
        searchFolders.add(packFolder);

        // The blocks, each checked against the end of the pack before anything is read.
        for (;;) {
            unsigned char tag = 0;
            if (position >= trailerStart + 1 || file.read(&tag, 1) != 1) {
                error = "Fehler beim Lesen der Kennung";
                break;
            }
            position += 1;
            if (tag == 0x71) {
                ok = true;
                break;
            }
            if (tag != 0) {
                error.format("unbekannte Blockkennung: %d", tag);
                break;
            }
            uint32_t nameLength = 0;
            if (trailerStart - position < 4 || !readU32(file, nameLength)) {
                error = "Fehler beim Lesen der Namens-L\xE4nge";
                break;
            }
            position += 4;
            if (nameLength > trailerStart - position) {
                error.format("Namens-L\xE4nge %u reicht \xFC" "ber das Ende der Ressourcen hinaus.", nameLength);
                break;
            }
            std::string rawName(nameLength, '\0');
            if (nameLength > 0 && file.read(rawName.data(), static_cast<int>(nameLength)) != static_cast<int>(nameLength)) {
                error = "Fehler beim Lesen des Namens";
                break;
            }
            position += nameLength;
            SString name;
            name.append(rawName.data(), static_cast<int>(rawName.size()));
            if (rawName.find('\0') != std::string::npos || !respack::isSafeEntryName(rawName)) {
                error = SString("Unzul\xE4ssiger Eintragsname: ") + name;
                break;
            }
            uint32_t dataLength = 0;
            if (trailerStart - position < 4 || !readU32(file, dataLength)) {
                error = "Fehler beim Lesen der Daten-L\xE4nge";
                break;
            }
            position += 4;
            if (dataLength > trailerStart - position) {
                error.format("Daten-L\xE4nge %u von ", dataLength);
                error += name;
                error += " reicht \xFC" "ber das Ende der Ressourcen hinaus.";
                break;
            }
            SMem data(0u);
            if (!data.setSize(dataLength)) {
                error.format("Speicheranforderung schlug fehl: %u", dataLength);
                break;
            }
            if (dataLength > 0 && file.read(data.getBuffer(), static_cast<int>(dataLength)) != static_cast<int>(dataLength)) {
                error.format("Fehler beim Lesen der Daten: %s %u", name.c_str(), dataLength);
                break;
            }
            position += dataLength;
            respack::scramble(data.getBuffer(), dataLength);

            const SString path = joinPath(packFolder, name);
            if (!entryFile.openWrite(path, true)) {
                error = SString("Fehler beim Anlegen des Tempfiles: ") + path;
                break;
            }
            // Unpacked under its own name (pages ask for it so); looked up ignoring case.
            SString key = name;
            key.toLower();
            packEntries.set(key, path);
            if (dataLength > 0 && !entryFile.write(data.getBuffer(), static_cast<int>(dataLength))) {
                entryFile.close();
                error = SString("Fehler beim Schreiben des Tempfiles: ") + path;
                break;
            }
            entryFile.close();
        }
    } while (false);

    if (!ok) {
        // Nothing of a broken pack stays behind.
        removeUnpacked();
        SString text("~~resourceReadError~~Fehler beim Lesen der Resourcen.~~Error reading the resources.");
        text += "\r\n";
        text += error;
        text += "\r\n";
        text += file.getErrorText();
        text += "\r\n";
        text += entryFile.getErrorText();
        SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
    } else if (foundBySearch) {
        SString text;
        text.format("Fehler beim Lesen der Resourcen.\r\nDie Datei ist um %d Byte zu gro\xDF, "
                    "Ursache kann ein Virenbefall sein.",
                    fileSize - packEnd);
        SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
    }
    file.close();
    return ok;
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
    if (packLoaded) {
        SString key = name;
        key.toLower();
        packEntries.lookup(key, result);
    } else {
        for (int i = 0; i < searchFolders.getCount() && result.isEmpty(); ++i) {
            SString path = joinPath(searchFolders.getAt(i), name);
            if (SFileFind::exists(path))
                result = path;
        }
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
        if (!programFolder.isEmpty() && SFileFind::exists(path))
            result = path;
    }
    if (result.isEmpty() && !name.isEmpty() && SFileFind::exists(name))
        result = name;
    return result;
}

int SResources::findFiles(const SString& pattern, SStringList& list, bool withProgramFolder)
{
    if (!initialised) {
        SString text("Die Funktion SResources::findFiles(..)");
        text += kBeforeInitTail;
        text += " sondern besser in onPreCreateWindow() verwenden.";
        notInitialised(text);
    }
    const int before = list.getCount();
    const int flags = SFileFind::LIST_FILES | SFileFind::LIST_UNIQUE;
    for (int i = 0; i < searchFolders.getCount(); ++i)
        SFileFind::list(searchFolders.getAt(i), list, "*.*", pattern, flags);
    for (int i = 0; i < furtherFolders.getCount(); ++i)
        SFileFind::list(furtherFolders.getAt(i), list, "*.*", pattern, flags);
    if (withProgramFolder && !programFolder.isEmpty())
        SFileFind::list(programFolder, list, "", pattern, flags);
    return list.getCount() - before;
}

void SResources::cleanup()
{
    if (packLoaded) {
        // The two lists live in the pack folder: let go of them before it goes.
        resourceList.close(false);
        controlPositions.close(false);
        removeUnpacked();
        packLoaded = 0;
    } else if (resourceList.isOpen() && resourceList.isChanged()) {
        resourceList.save();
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
    }
    SString value;
    styles.lookup(name, value);
    return value;
}

void SResources::initStyles()
{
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

    readSection("Standard-Styles");

    const char* selected = "{{qox_color_win_back_contrast}},{{qox_color_ctrl_border1}},"
                           "{{qox_color_ctrl_border2}},{{qox_color_ctrl_text}}";
    setStyle("SButton-form", "0,0");
    setStyle("SButton-normal", "{{qox_color_win_back}},{{qox_color_ctrl_border1}},"
                               "{{qox_color_ctrl_border2}},{{qox_color_ctrl_text}}");
    setStyle("SButton-selected", selected);
    setStyle("SButton-mouseover", selected);
    setStyle("SButton-disabled", "#f0f0f0,#a0a0a0,#f0f0f0,#a0a0a0");

    readSection("Control-Styles");

    SStringList files;
    findFiles("*.sty", files, true);
    files.sort(1);
    for (int i = 0; i < files.getCount(); ++i) {
        SFileIni ini;
        if (!ini.open(files.getAt(i), false, false))
            continue;
        SStringList sections;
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

void SResources::loadLanguage(const SString& language)
{
    SLanguage& table = SLanguage::instance();
    table.clear();
    if (!language.isEmpty())
        table.language = language;
    const SString pattern = SString("*_") + table.language + ".lng";

    SStringList files;
    if (!programFolder.isEmpty())
        SFileFind::list(programFolder, files, "", pattern, SFileFind::LIST_FILES | SFileFind::LIST_UNIQUE);
    for (int i = 0; i < searchFolders.getCount(); ++i)
        SFileFind::list(searchFolders.getAt(i), files, "*.*", pattern, SFileFind::LIST_FILES);
    for (int i = 0; i < furtherFolders.getCount(); ++i)
        SFileFind::list(furtherFolders.getAt(i), files, "*.*", pattern, SFileFind::LIST_FILES);
    SFileFind::list(joinPath(programFolder, "Qox-Resourcen"), files, "", pattern,
                    SFileFind::LIST_FILES | SFileFind::LIST_UNIQUE);

    SDebug& debug = SDebug::instance();
    for (int i = 0; i < files.getCount(); ++i) {
        SString text = SFile::readAllText(files.getAt(i));
        table.load(text);
        debug.print(SString("SResources::loadLanguage(..) Datei: ") + files.getAt(i));
    }
    debug.printf("SResources::loadLanguage(..) %d Sprachdateien geladen", files.getCount());
    if (!table.loadMessages.isEmpty())
        debug.print(SString("SResources::loadLanguage(..) #### FEHLER #### ") + table.loadMessages);
}
