#pragma once
// SResources: the one resource manager. Pages, scripts, images, data files, language and
// style files are looked up by file name and answered with the path of a real file:
// from the resource pack appended to the program file (unpacked into one temporary
// folder at start-up), or, without a pack, from the folders beside the program.
// It also builds the style table (colours, button looks) and loads the language files.

#include "SFileIni.h"
#include "SMapStringToString.h"
#include "SString.h"
#include "SStringList.h"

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
    // The source tree's resources/ folder, searched after program folder + "/resources" so
    // that a developer build without a pack runs from its build folder; set before init.
    void setSourceResourceFolder(const SString& folder) { sourceResourceFolder = folder; }
    const SString& getProgramPath() const { return programPath; }

    // Sets everything up once: pack or folders, resource.ini, controlpos.ini, styles.
    void init();
    bool isInitialised() const { return initialised != 0; }
    // True when no pack was read (the frames offer control positioning only then).
    bool isFolderMode() const { return folderMode != 0; }
    bool isPackLoaded() const { return packLoaded != 0; }
    const SString& getPackFolder() const { return packFolder; }

    // Path of a resource file, "" when there is none (no message).
    SString getFile(const SString& name);
    // Appends the full paths of the files matching pattern in every search and further
    // folder (with subfolders) and, when asked, in the program folder; returns how many.
    int findFiles(const SString& pattern, SStringList& list, bool withProgramFolder);
    // Appends a folder to the search folders (search true) or to the further folders.
    void addDirectory(const SString& folder, bool search);
    // Removes the unpacked files and their folder (pack mode) or saves resource.ini.
    void cleanup();

    // Style value, "" when there is none.
    SString getStyle(const SString& name);
    // Builds the style table; called at the end of init.
    void initStyles();
    // Loads the language files of a language code into the language table.
    void loadLanguage(const SString& language);

    // Reads the pack from the program file; true when it was read completely.
    bool extractPack();

    // resource.ini (search folders, record of used resources, build count).
    SFileIni& getResourceList() { return resourceList; }
    // controlpos.ini (control positions and styles).
    SFileIni& getControlPositions() { return controlPositions; }
    const SStringList& getSearchFolders() const { return searchFolders; }
    const SStringList& getFurtherFolders() const { return furtherFolders; }

    // Build marker: 11 characters, the last '1' when a pack is to be read, '0' when not.
    static char buildMarker[12];

private:
    bool notInitialised(const SString& text);
    void removeUnpacked();
    SString packSourcePath() const;

    SFileIni controlPositions;
    int folderMode = 1;
    SFileIni resourceList;
    SString programFolder;
    SString programPath;
    SString packFolder;
    SStringList searchFolders;
    SMapStringToString styles;
    SMapStringToString packEntries;
    int packLoaded = 0;
    int initialised = 0;
    SStringList furtherFolders;
    SString sourceResourceFolder;
    SResources* previous = nullptr;
};
