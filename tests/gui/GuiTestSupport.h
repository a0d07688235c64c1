#pragma once
// What the headless GUI tests share: the headless window host, fresh process-wide objects
// (error protocol, resources in a temporary folder, application), a scripted presenter.
#include "DisplayHost.h"
#include "Presenter.h"
#include "RunLoop.h"
#include "SApplication.h"
#include "SError.h"
#include "SResources.h"
#include "TempFolder.h"
#include "WindowCore.h"

#include <gtest/gtest.h>

#include <memory>

class GuiTest : public ::testing::Test {
protected:
    GuiTest()
    {
        platform::startHeadless();
        // Test programs carry no resource pack: the folders only.
        SResources::buildMarker[10] = '0';
        resources.setProgramFolder(SString(folder.path().c_str()));
        resources.init();
    }
    ~GuiTest() override
    {
        platform::destroyAllWindows();
        platform::RunLoop::pumpPending();
    }

    TempFolder folder;
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    SError error;
    SResources resources;
    SApplication app;
};
