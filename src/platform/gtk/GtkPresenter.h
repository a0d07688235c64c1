#pragma once
// The presenter for a person at a display: message boxes as GtkMessageDialog, open and
// save dialogs as GtkFileChooserDialog. Both are modal over the owner's window and run
// inside the run loop (window messages and timers go on meanwhile). A call from another
// thread is carried out on the GUI thread.
#include "Presenter.h"

namespace platform {

// Shown by the module beside its entry point: tests drive the presenter themselves.
class __attribute__((visibility("default"))) GtkPresenter : public Presenter {
public:
    int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) override;
    bool fileDialog(const FileDialogRequest& request, FileDialogResult& result) override;
};

// The process's GTK presenter (made on first use).
__attribute__((visibility("default"))) GtkPresenter& gtkPresenter();

// "*.hex" matching "*.HEX" as well, as patterns do on Windows.
__attribute__((visibility("default"))) std::string caseFreePattern(const std::string& pattern);

} // namespace platform
