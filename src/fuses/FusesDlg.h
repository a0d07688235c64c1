#pragma once
// FusesDlg: the fuse editor, a modal frame window "Fuse- & Lock-Bits" holding the fuse
// page. The caller sets the Worker, builds the model (loadFuses), creates the window,
// navigates it to the fuse page and runs it modally; modal result 1 hands back the edited
// values (byte key -> one byte) and, at the same index, "TRUE" for each byte ticked for
// writing; 2 means the editor was left without taking them.

#include "FusesIEControl.h"
#include "SFrameWindow.h"
#include "SMapStringToMem.h"
#include "SStringList.h"

#include <vector>

class Worker;

class FusesDlg : public SFrameWindow {
public:
    FusesDlg();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "FusesDlg"; }
    ~FusesDlg() override;

    bool loadFuses();
    void navigate(const SString& url);
    // Collects values and ticks, then ends the modal run with result.
    void takeValues(int result);

    void onFirstShow() override;
    // The editor window shown last and still alive, for whoever drives the running editor
    // from outside its modal run (a test); null when there is none.
    static FusesDlg* shown();
    void loadWindowPos() override;
    // Refused while a device job of the editor runs.
    int onClose() override;
    // The busy pointer over the caller's window (and then over the editor) from the request
    // until the editor's page is filled, however it ends before.
    void showBusy(HWND caller);
    void pageFilled();

    Worker* worker = nullptr;
    SString errorText;
    SMapStringToMem values;
    SStringList checks;
    FusesIEControl control;

private:
    std::vector<HWND> busyWindows;
};
