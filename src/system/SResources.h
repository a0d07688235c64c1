#pragma once
// SResources: the one resource manager. Pages, scripts, images, data files, language and
// style files are looked up by file name: from the resource pack the program carries as
// read-only data (ResourcePackFormat.h), or from files installed beside the program. At
// start-up only the pack's table of entries is read; an entry is read, in place, when it is
// first used, and written to a file (in the run's temporary folder) only for a consumer
// that needs a path. It also builds the style table (colours, button looks) and loads the
// language files.

#include "SFileIni.h"
#include "SMapStringToString.h"
#include "SString.h"
#include "SStringList.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class SLanguage;

class SResources {
public:
    SResources();
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SResources"; }
    virtual ~SResources();
    SResources(const SResources&) = delete;
    SResources& operator=(const SResources&) = delete;

    // The object main() constructed, or (no such object, as in tests) a default one.
    // The newest constructed object wins; its destruction brings back the one before.
    static SResources& instance();

    // Set by the application start before init.
    void setProgramFolder(const SString& folder) { programFolder = folder; }
    void setProgramPath(const SString& path) { programPath = path; }
    const SString& getProgramFolder() const { return programFolder; }
    const SString& getProgramPath() const { return programPath; }
    // The pack's bytes (the program's own, or a test's), which stay where they are while
    // this object reads them; set before init. Without one there is no pack. fromFile: they
    // are read-only pages of a mapped file (the program's own section), which the system may
    // read again at any time: what was read of them is let go of (a run keeps in memory
    // only its copies).
    void setPack(const void* data, size_t size, bool fromFile = false);
    // A folder searched after program folder + "/resources" (tests: their own resources
    // without a pack); set before init.
    void setSourceResourceFolder(const SString& folder) { sourceResourceFolder = folder; }

    // Sets everything up once: pack or folders, resource.ini, controlpos.ini (the styles on
    // first use).
    void init();
    bool isInitialised() const { return initialised != 0; }
    // True when no pack was read (the frames offer control positioning only then).
    bool isFolderMode() const { return folderMode != 0; }
    bool isPackLoaded() const { return packLoaded != 0; }

    // Path of a resource file for a consumer that opens it itself, "" when there is none (no
    // message). A pack entry is written to the run's temporary folder on its first such use;
    // a page together with every entry a page may load beside it (styles, scripts, pictures).
    SString getFile(const SString& name);
    // True when the resource exists; nothing is written.
    bool hasFile(const SString& name);
    // The name of a page in the language of the texts: stem + "_" + language + ".htm", or the
    // English page when the language has none.
    SString languagePage(const SString& stem);
    // The resource's bytes: a pack entry read straight from the program file, anything else
    // from the file getFile finds. False when there is none or it cannot be read.
    bool getContent(const SString& name, SString& content);
    // The resource's size in bytes, -1 when there is none.
    long long getContentSize(const SString& name);
    // Up to length bytes of the resource from offset (fewer at its end), read the same way:
    // a large resource is read piece by piece, each piece only when it is needed.
    bool getContent(const SString& name, long long offset, int length, SString& content);
    // The resource as a read-only INI file (never saved); false when there is none.
    bool openIni(const SString& name, SFileIni& ini);
    // Where a page host that reads pages itself finds a page without a copy on disk:
    // contentScheme + the entry's name for a pack entry, else the file's path ("" for none).
    SString getPageAddress(const SString& name);
    static constexpr const char* contentScheme = "qoxres:";
    // The bytes of a page address: an address of contentScheme, or a file.
    bool readPageAddress(const SString& address, SString& content);
    // Appends the full paths of the files matching pattern in every search and further
    // folder (with subfolders) and, when asked, in the program folder; returns how many.
    int findFiles(const SString& pattern, SStringList& list, bool withProgramFolder);
    // Appends a folder to the search folders (search true) or to the further folders.
    void addDirectory(const SString& folder, bool search);
    // Removes the unpacked files and their folder (pack mode) or saves resource.ini.
    void cleanup();

    // Style value, "" when there is none.
    SString getStyle(const SString& name);
    // Builds the style table; getStyle calls it when it is first asked after init.
    void initStyles();
    // Loads the language files of a language code into the language table.
    void loadLanguage(const SString& language);

    // Reads the pack's table of entries (once); true when it was read completely. Otherwise
    // getPackError says why, and packProblemLine is what the program tells its user.
    bool extractPack();
    const SString& getPackError() const { return packError; }
    // One line, in the user's language, that the program file's pack is missing or damaged.
    SString packProblemLine() const;
    // Names of the pack's entries, as stored, in their order.
    int getPackEntries(SStringList& names) const;

    // resource.ini (search folders, record of used resources, build count).
    SFileIni& getResourceList() { return resourceList; }
    // controlpos.ini (control positions and styles).
    SFileIni& getControlPositions() { return controlPositions; }
    const SStringList& getSearchFolders() const { return searchFolders; }
    const SStringList& getFurtherFolders() const { return furtherFolders; }

    // Build marker: 11 characters, the last '1' when a pack is to be read, '0' when not.
    static char buildMarker[12];

private:
    // An entry of the pack: where its data lie in the program file, and where it was written.
    struct PackEntry {
        SString name;
        SString key;   // the name in lower case
        uint32_t offset = 0;
        uint32_t length = 0;
        SString path;
    };

    bool notInitialised(const SString& text);
    void removeUnpacked();
    PackEntry* findEntry(const SString& name);
    // getFile without writing: the pack entry (then path stays "") or the file's path.
    PackEntry* locate(const SString& name, SString& path);
    bool readEntry(const PackEntry& entry, SString& content, uint32_t offset = 0, uint32_t length = 0xFFFFFFFFu);
    // Gives the table a language file of the program's pack through the index the build packed
    // beside it; false when there is none (the file is then read whole).
    bool takeIndexed(SLanguage& table, const PackEntry& entry);
    // Writes the entry into the run's temporary folder (once); its path, "" on failure.
    SString writeEntry(PackEntry& entry);
    void openList(SFileIni& ini, const char* name, const char* defaultText);

    SFileIni controlPositions;
    int folderMode = 1;
    SFileIni resourceList;
    SString programFolder;
    SString programPath;
    const unsigned char* packData = nullptr;
    bool packFromFile = false;
    // With packFromFile: the whole pages of these pack bytes leave the process's memory.
    void releasePackPages(const unsigned char* from, size_t length) const;
    size_t packSize = 0;
    SString packError;
    SStringList searchFolders;
    SMapStringToString styles;
    std::mutex stylesLock;
    bool stylesMade = false;
    std::vector<PackEntry> packEntries;
    int packLoaded = 0;
    int initialised = 0;
    SStringList furtherFolders;
    SString sourceResourceFolder;
    SResources* previous = nullptr;
};
