#pragma once
// What the display tests share: the process-wide objects of a program whose resources
// come from a temporary folder, with a scripted presenter for its boxes.
#include "../GuiTestSupport.h"
#include "SApplicationBasic.h"

// Resources read from the folder only (no pack), ready when constructed.
struct FolderResources : SResources {
    explicit FolderResources(const TempFolder& folder)
    {
        buildMarker[10] = '0';
        setProgramFolder(SString(folder.path().c_str()));
        init();
    }
};

struct DisplayProgram {
    TempFolder folder;
    ScriptedPresenter presenter;
    ScopedPresenter scoped{presenter};
    SError error;
    FolderResources resources{folder};
    SApplicationBasic basic;
    SApplication app;
};
