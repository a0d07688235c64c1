#include "HtmlViewFileDialog.h"

#include "CommonDialogs.h"
#include "SWindow.h"

#include <vector>

bool chooseFile(SWindow* owner, bool save, const SString& filter, const SString& defaultExtension,
                const SString& title, SString& path)
{
    // The record wants the pairs separated by zero bytes and a second zero at the end.
    std::vector<char> filters(filter.getBuffer(), filter.getBuffer() + filter.getLength());
    for (char& c : filters)
        if (c == '|')
            c = '\0';
    filters.push_back('\0');
    filters.push_back('\0');

    std::vector<char> file(4096, '\0');
    OPENFILENAMEA record{};
    record.lStructSize = sizeof record;
    record.hwndOwner = owner ? owner->getHandle() : nullptr;
    record.lpstrFilter = filters.data();
    record.nFilterIndex = 1;
    record.lpstrFile = file.data();
    record.nMaxFile = static_cast<DWORD>(file.size());
    record.lpstrTitle = title.c_str();
    record.lpstrDefExt = defaultExtension.isEmpty() ? nullptr : defaultExtension.c_str();
    record.Flags = save ? (OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY) : (OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    BOOL chosen = save ? GetSaveFileNameA(&record) : GetOpenFileNameA(&record);
    if (!chosen)
        return false;
    path = SString();
    path.append(file.data());
    return !path.isEmpty();
}
