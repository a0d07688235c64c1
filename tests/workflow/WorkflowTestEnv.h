#pragma once
// A program "zentrim" in a temporary folder: its user settings under a temporary
// XDG_CONFIG_HOME, its resources from the source tree's resources/ folder (processor.ini,
// avr.cxf), message boxes recorded by a scripted presenter.
#include "Presenter.h"
#include "SApplicationBasic.h"
#include "SResources.h"
#include "SString.h"
#include "TempFolder.h"
#include "SStringText.h"
#include "SourceResources.h"

#include <filesystem>
#include <string>

struct WorkflowEnv {
    TempFolder dir;
    ScopedEnv home{"HOME", dir.path() + "/home"};
    ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path() + "/config"};
    ScopedEnv tmp{"TMPDIR", dir.path()};
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    SApplicationBasic app;
    SResources resources;

    WorkflowEnv()
    {
        std::filesystem::create_directories(programFolder());
        dir.write("prog/zentrim", "no pack here");
        app.setProgramPath((programFolder() + "/zentrim").c_str());
        app.setProgramFolder(programFolder().c_str());
        resources.setProgramFolder(programFolder().c_str());
        resources.setProgramPath((programFolder() + "/zentrim").c_str());
        useSourceResources(resources);
        resources.init();
    }

    std::string programFolder() const { return dir.path() + "/prog"; }
    std::string userConfigPath() const { return dir.path() + "/config/Qox/zentrim.cfg"; }
};
