// The fuse editor window.
#include "FusesDlg.h"

#include "SDebug.h"
#include "WindowCore.h"

FusesDlg::FusesDlg()
{
    style |= WS_CLIPCHILDREN;
    control.dialog = this;
}

namespace {
FusesDlg* shownDialog = nullptr;
}

FusesDlg::~FusesDlg()
{
    pageFilled();
    if (shownDialog == this)
        shownDialog = nullptr;
}

void FusesDlg::showBusy(HWND caller)
{
    if (!caller)
        return;
    platform::setWindowBusy(caller, true);
    busyWindows.push_back(caller);
}

void FusesDlg::pageFilled()
{
    for (HWND window : busyWindows)
        platform::setWindowBusy(window, false);
    busyWindows.clear();
}

FusesDlg* FusesDlg::shown()
{
    return shownDialog;
}

bool FusesDlg::loadFuses()
{
    control.worker = worker;
    if (control.loadFuseModel())
        return true;
    errorText = control.errorText;
    return false;
}

void FusesDlg::navigate(const SString& url)
{
    control.navigate(url);
}

void FusesDlg::takeValues(int result)
{
    if (control.isBusy()) {
        SDebug::instance().print("FusesDlg::takeValues(..) abgewiesen: ein Auftrag l\xE4uft");
        return;
    }
    values.removeAll();
    checks.removeAll();
    control.fuses.getValueMap(values);
    SString key;
    SMem block;
    for (int i = 0; i < values.getCount(); ++i) {
        values.getAt(i, key, block);
        checks.add(control.readCheckboxes(key));
    }
    if (SWindow* owner = getParent())
        owner->setFocus();
    setModalResult(result);
    close();
}

void FusesDlg::onFirstShow()
{
    shownDialog = this;
    // Shown before its page: busy until the page is filled.
    if (!busyWindows.empty())
        showBusy(handle);
    control.createCtrl(this, "Fuses Control", getClientRect(), 1);
    // The browser makes its window its own way; marked as made, the frame does not make it
    // again among its positioned controls.
    if (control.hasBrowser())
        control.created = 1;
}

void FusesDlg::loadWindowPos()
{
    rect = SRect(-1, -1, 780, 660);
    SFrameWindow::loadWindowPos();
    showLogo = 0;
    title = "~~fuseEditorTitle~~Fuse- & Lock-Bits~~Fuse & Lock Bits";
}

int FusesDlg::onClose()
{
    if (control.isBusy())
        return 0;
    return SFrameWindow::onClose();
}
