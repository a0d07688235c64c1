#pragma once
// The open and save dialogs of the page controller.
#include "SString.h"

class SWindow;

// filter: pairs of display name and pattern, each followed by "|" ("a|*.x|b|*.y");
// defaultExtension without the point ("" for none). True when the user chose a file,
// whose path is then in path; filterIndex, when given, receives the 1-based filter pair
// the user chose. folder, when not empty, is where the dialog starts.
bool chooseFile(SWindow* owner, bool save, const SString& filter, const SString& defaultExtension,
                const SString& title, SString& path, int* filterIndex = nullptr, const SString& folder = SString());
