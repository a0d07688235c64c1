/*
 * Shows an open or save dialog and hands its results back only on success; otherwise path and
 * filterIndex stay as the caller set them.
 */
#include "HtmlViewFileDialog.h"

#include "SFileDialog.h"

bool chooseFile(SWindow* owner, bool save, const SString& filter, const SString& defaultExtension,
                const SString& title, SString& path, int* filterIndex, const SString& folder)
{
    SFileDialog dialog;
    dialog.filter = filter;
    dialog.defaultExtension = defaultExtension;
    dialog.folder.append(folder);
    int chosen = save ? dialog.saveFile(owner, title) : dialog.openFile(owner, title);
    // An accepted dialog with an empty path also counts as nothing chosen.
    if (!chosen || dialog.path.isEmpty())
        return false;
    path = dialog.path;
    if (filterIndex)
        *filterIndex = dialog.filterIndex;
    return true;
}
