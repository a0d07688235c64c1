#include "SFileDialog.h"

#include "CommonDialogs.h"
#include "SApplicationBasic.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SWindow.h"

#include <cstring>

namespace {

// A path as it is (no ~~key~~ translation of file names).
SString joinPath(const SString& folder, const SString& name)
{
    SString p = folder;
    if (!p.endsWith("/"))
        p += "/";
    p.append(name);
    return p;
}

} // namespace

SFileDialog::SFileDialog() : filterBuffer(0u), fileBuffer(static_cast<uint32_t>(FILE_BUFFER_SIZE))
{
    filter = "alle Dateien|*.*";
    record.lStructSize = sizeof record;
}

void SFileDialog::prepare(HWND owner)
{
    record.lStructSize = sizeof record;
    record.hwndOwner = owner;
    record.hInstance = nullptr;

    if (!filter.isEmpty()) {
        int n = filter.getLength();
        filterBuffer.setSize(static_cast<uint32_t>(n + 2));
        memcpy(filterBuffer.getBuffer(), filter.getBuffer(), static_cast<size_t>(n));
        filterBuffer.replace('|', 0);
        filterBuffer.setAt(n, 0);
        filterBuffer.setAt(n + 1, 0);
        record.lpstrFilter = reinterpret_cast<const char*>(filterBuffer.getBuffer());
    } else {
        record.lpstrFilter = nullptr;
    }
    record.lpstrCustomFilter = nullptr;
    record.nMaxCustFilter = 0;
    record.nFilterIndex = static_cast<DWORD>(filterIndex);

    record.nMaxFile = FILE_BUFFER_SIZE - 1;
    if (fileBuffer.getSize() != FILE_BUFFER_SIZE) {
        fileBuffer.setSize(FILE_BUFFER_SIZE);
        fileBuffer.setZero();
    }
    // A folder text that does not fit is not used (a cut path would name another place).
    if (folder.getLength() < FILE_BUFFER_SIZE)
        memcpy(fileBuffer.getBuffer(), folder.getBuffer(), static_cast<size_t>(folder.getLength()) + 1);
    else
        fileBuffer.setAt(0, 0);
    record.lpstrFile = reinterpret_cast<char*>(fileBuffer.getBuffer());

    record.nMaxFileTitle = 1000;
    fileTitle.clear();
    fileTitle.appendRepeated(" ", 1000);
    record.lpstrFileTitle = fileTitle.getBuffer();
    record.lpstrInitialDir = nullptr;
    // The flags of each dialog start afresh; those of an earlier call do not stay.
    record.Flags = BASE_FLAGS;
    record.lpstrDefExt = defaultExtension.isEmpty() ? nullptr : defaultExtension.getBuffer();
}

int SFileDialog::takeResult()
{
    const char* buffer = record.lpstrFile;
    path = rawCopy(buffer);
    fileName = rawCopy(buffer + record.nFileOffset);
    extension = rawCopy(buffer + record.nFileExtension);
    // The dialog leaves the type the user chose in the record.
    if (record.nFilterIndex > 0)
        filterIndex = static_cast<int>(record.nFilterIndex);
    SString title = rawCopy(fileTitle.getBuffer());
    fileTitle = title;
    return 1;
}

SFileIni* SFileDialog::lastFolderSetting(SString& key) const
{
    if (name.isEmpty())
        return nullptr;
    SApplicationBasic& basic = SApplicationBasic::instance();
    if (!basic.openUserConfigFile())
        return nullptr;
    key = name;
    key += "_lastFolder";
    return &basic.getUserConfig();
}

void SFileDialog::loadLastFolder()
{
    if (!folder.isEmpty())
        return;
    SString key;
    SFileIni* settings = lastFolderSetting(key);
    if (!settings)
        return;
    folder = settings->getValue("SFileDialog", key, "");
    if (!folder.isEmpty() && !SFileFind::exists(folder))
        folder.clear();
}

void SFileDialog::saveLastFolder(const SString& chosenFolder)
{
    SString key;
    SFileIni* settings = lastFolderSetting(key);
    if (!settings)
        return;
    settings->setValue("SFileDialog", key, chosenFolder);
    settings->save();
}

int SFileDialog::openFile(HWND owner, const SString& title)
{
    loadLastFolder();
    prepare(owner);
    record.lpstrTitle = title.getBuffer();
    record.Flags |= OFN_FILEMUSTEXIST;
    int ok = GetOpenFileNameA(&record) ? 1 : 0;
    if (ok)
        ok = takeResult();
    if (ok)
        saveLastFolder(SFileSystem::getDirectory(path));
    return ok;
}

int SFileDialog::openFile(SWindow* owner, const SString& title)
{
    return openFile(owner ? owner->handle : nullptr, title);
}

int SFileDialog::saveFile(HWND owner, const SString& title)
{
    prepare(owner);
    record.lpstrTitle = title.getBuffer();
    record.Flags |= OFN_OVERWRITEPROMPT;
    int ok = GetSaveFileNameA(&record) ? 1 : 0;
    if (ok)
        ok = takeResult();
    return ok;
}

int SFileDialog::saveFile(SWindow* owner, const SString& title)
{
    return saveFile(owner ? owner->handle : nullptr, title);
}

int SFileDialog::openFiles(HWND owner, SStringList& files, const SString& title)
{
    loadLastFolder();
    prepare(owner);
    record.lpstrTitle = title.getBuffer();
    record.Flags |= OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT;
    // A buffer of its own for the list of names; it starts in the folder, as one file does.
    SMem buffer(static_cast<uint32_t>(MULTI_BUFFER_SIZE));
    if (folder.getLength() < MULTI_BUFFER_SIZE - 1)
        memcpy(buffer.getBuffer(), folder.getBuffer(), static_cast<size_t>(folder.getLength()));
    record.lpstrFile = reinterpret_cast<char*>(buffer.getBuffer());
    record.nMaxFile = MULTI_BUFFER_SIZE;

    int ok = GetOpenFileNameA(&record) ? 1 : 0;
    SStringList pieces;
    if (ok) {
        ok = takeResult();
        const char* p = record.lpstrFile;
        const char* end = p + MULTI_BUFFER_SIZE;
        while (p < end && *p) {
            size_t n = strnlen(p, static_cast<size_t>(end - p));
            SString piece;
            piece.append(p, static_cast<int>(n));
            pieces.add(piece);
            p += n + 1;
        }
        if (pieces.getCount() == 1) {
            files.add(pieces.getAt(0));
        } else {
            for (int i = 1; i < pieces.getCount(); ++i)
                files.add(joinPath(pieces.getAt(0), pieces.getAt(i)));
        }
    }
    record.lpstrFile = reinterpret_cast<char*>(fileBuffer.getBuffer());
    record.nMaxFile = FILE_BUFFER_SIZE - 1;
    // With several files the first piece is their folder itself.
    if (ok && pieces.getCount() > 0)
        saveLastFolder(pieces.getCount() > 1 ? pieces.getAt(0) : SFileSystem::getDirectory(pieces.getAt(0)));
    return ok;
}

int SFileDialog::openFiles(SWindow* owner, SStringList& files, const SString& title)
{
    return openFiles(owner ? owner->handle : nullptr, files, title);
}
