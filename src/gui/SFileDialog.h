#pragma once
// SFileDialog: the open dialog for one file, the open dialog for several files and the
// save dialog. It keeps the settings (filter as "description|pattern|description|
// pattern", a pattern may list several separated by ";"; the preselected filter; the
// folder or path to start with; the default extension) and the results (path, file name,
// extension). A dialog with a name remembers the folder of the last file opened with it
// in the user settings file (section "SFileDialog", key name + "_lastFolder").
#include "SMem.h"
#include "SString.h"
#include "SStringList.h"
#include "WinTypes.h"

class SFileIni;

class SWindow;

class SFileDialog {
public:
    static constexpr int FILE_BUFFER_SIZE = 4001;
    static constexpr int MULTI_BUFFER_SIZE = 0x8000;
    static constexpr DWORD BASE_FLAGS = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;

    SFileDialog();
    SFileDialog(const SFileDialog&) = delete;
    SFileDialog& operator=(const SFileDialog&) = delete;

    // Non-zero when the person chose a file (the results are then set), 0 when cancelled.
    virtual int openFile(HWND owner, const SString& title);
    virtual int openFile(SWindow* owner, const SString& title);
    virtual int saveFile(HWND owner, const SString& title);
    virtual int saveFile(SWindow* owner, const SString& title);
    // Adds every chosen file as a full path to files (which is not cleared first).
    virtual int openFiles(HWND owner, SStringList& files, const SString& title);
    virtual int openFiles(SWindow* owner, SStringList& files, const SString& title);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SFileDialog"; }
    virtual ~SFileDialog() = default;
    // Fills the dialog record from the settings.
    virtual void prepare(HWND owner);
    // Path, file name and extension from the file buffer.
    virtual int takeResult();

    const OPENFILENAMEA& getRecord() const { return record; }
    const SMem& getFilterBuffer() const { return filterBuffer; }

    SString path;
    SString filter;
    int filterIndex = 1;
    SString folder;
    SString fileTitle;
    SString defaultExtension;
    SString fileName;
    SString extension;
    SString name;

private:
    // The remembered folder goes into folder when the caller set none.
    void loadLastFolder();
    void saveLastFolder(const SString& chosenFolder);
    // The user settings that keep the dialog's last folder, and its key there; null for a
    // dialog without a name or when the settings cannot be opened.
    SFileIni* lastFolderSetting(SString& key) const;

    OPENFILENAMEA record{};
    SMem filterBuffer;
    SMem fileBuffer;
};
