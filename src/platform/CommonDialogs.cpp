#include "CommonDialogs.h"

#include "Cp1252.h"
#include "Presenter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

thread_local DWORD lastDialogError = 0;

std::string trimmed(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// "desc\0pattern\0desc\0pattern\0\0" into filters; "a;b" patterns are split.
std::vector<FileDialogRequest::Filter> parseFilters(const char* list)
{
    std::vector<FileDialogRequest::Filter> out;
    if (!list)
        return out;
    const char* p = list;
    while (*p) {
        std::string description = p;
        p += description.size() + 1;
        FileDialogRequest::Filter f;
        f.description = cp1252::toUtf8(description);
        if (!*p) {   // a description without a pattern ends the list
            out.push_back(f);
            break;
        }
        std::string patterns = p;
        p += patterns.size() + 1;
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos)
                end = patterns.size();
            std::string one = trimmed(patterns.substr(start, end - start));
            if (one == "*.*")
                one = "*";
            if (!one.empty())
                f.patterns.push_back(cp1252::toUtf8(one));
            start = end + 1;
        }
        out.push_back(f);
    }
    return out;
}

size_t nameOffset(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string folderOf(const std::string& path)
{
    size_t offset = nameOffset(path);
    if (offset == 0)
        return std::string();
    if (offset == 1)
        return "/";
    return path.substr(0, offset - 1);
}

BOOL runDialog(OPENFILENAMEA* record, bool save)
{
    lastDialogError = 0;
    if (!record || !record->lpstrFile || record->nMaxFile < 2) {
        lastDialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    FileDialogRequest request;
    request.owner = record->hwndOwner;
    request.save = save;
    request.multiSelect = !save && (record->Flags & OFN_ALLOWMULTISELECT);
    request.fileMustExist = (record->Flags & OFN_FILEMUSTEXIST) != 0;
    request.overwritePrompt = save && (record->Flags & OFN_OVERWRITEPROMPT);
    request.title = cp1252::toUtf8(record->lpstrTitle ? record->lpstrTitle : "");
    request.filters = parseFilters(record->lpstrFilter);
    request.filterIndex = record->nFilterIndex > 0 ? static_cast<int>(record->nFilterIndex) : 1;
    std::string start(record->lpstrFile, strnlen(record->lpstrFile, record->nMaxFile));
    if (start.empty() && record->lpstrInitialDir)
        start = record->lpstrInitialDir;
    request.initialPath = cp1252::toOs(start);
    request.defaultExtension = cp1252::toUtf8(record->lpstrDefExt ? record->lpstrDefExt : "");

    FileDialogResult result;
    if (!activePresenter().fileDialog(request, result) || result.paths.empty())
        return FALSE;

    std::vector<std::string> paths;
    // The chosen names are the user's bytes, kept reversibly whatever their characters.
    for (const std::string& chosen : result.paths)
        paths.push_back(cp1252::fromOs(chosen));
    // A saved name without an extension gets that of the chosen type, or the default one;
    // as in Win32, only when the caller asked for a default extension at all.
    if (save && record->lpstrDefExt && *record->lpstrDefExt) {
        std::string& p = paths.front();
        std::string extension = cp1252::fromUtf8Lossy(saveExtension(request, result.filterIndex));
        if (p.substr(nameOffset(p)).find('.') == std::string::npos && !extension.empty())
            p += "." + extension;
    }

    // The text that goes into the file buffer.
    std::string buffer;
    WORD fileOffset = 0, extensionOffset = 0;
    if (paths.size() == 1) {
        buffer = paths.front();
        buffer.push_back('\0');
        fileOffset = static_cast<WORD>(nameOffset(paths.front()));
        size_t dot = paths.front().find_last_of('.');
        extensionOffset = static_cast<WORD>(dot != std::string::npos && dot >= fileOffset ? dot + 1 : paths.front().size());
    } else {
        std::string folder = folderOf(paths.front());
        buffer = folder;
        buffer.push_back('\0');
        for (const std::string& p : paths) {
            buffer += p.substr(nameOffset(p));
            buffer.push_back('\0');
        }
        fileOffset = static_cast<WORD>(folder.size() + 1);
    }
    buffer.push_back('\0');
    if (buffer.size() > record->nMaxFile) {
        // As Win32 does: the size needed goes into the first two bytes.
        record->lpstrFile[0] = static_cast<char>(buffer.size() & 0xFF);
        record->lpstrFile[1] = static_cast<char>((buffer.size() >> 8) & 0xFF);
        lastDialogError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    memcpy(record->lpstrFile, buffer.data(), buffer.size());
    record->nFileOffset = fileOffset;
    record->nFileExtension = extensionOffset;
    record->nFilterIndex = static_cast<DWORD>(result.filterIndex > 0 ? result.filterIndex : 1);
    if (record->lpstrFileTitle && record->nMaxFileTitle > 0) {
        std::string title = paths.size() == 1 ? paths.front().substr(fileOffset) : std::string();
        size_t n = std::min<size_t>(title.size(), record->nMaxFileTitle - 1);
        memcpy(record->lpstrFileTitle, title.data(), n);
        record->lpstrFileTitle[n] = 0;
    }
    return TRUE;
}

} // namespace

BOOL GetOpenFileNameA(OPENFILENAMEA* record)
{
    return runDialog(record, false);
}

BOOL GetSaveFileNameA(OPENFILENAMEA* record)
{
    return runDialog(record, true);
}

DWORD CommDlgExtendedError()
{
    return lastDialogError;
}
