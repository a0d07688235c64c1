#pragma once
// Helpers of the device-library tests: a resource folder that SResources searches (files put
// into it are what getFile finds), the AVR tool chain found on PATH, and file bytes.
#include "Presenter.h"
#include "SResources.h"
#include "TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace avrtest {

// True when an executable of that name is found on PATH.
inline bool onPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / tool;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec))
            return true;
        start = end + 1;
    }
    return false;
}

// Runs a shell command line (test side only: compilers and converters); true on exit code 0.
inline bool shell(const std::string& commandLine)
{
    return std::system(commandLine.c_str()) == 0;
}

inline std::string quote(const std::string& path)
{
    return "'" + path + "'";
}

inline std::vector<unsigned char> bytesOf(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// A program folder without a pack, set up as the running program's resources. Files put
// into it are found by SResources::getFile; message boxes are recorded, not shown.
class ResourceFolder {
public:
    ResourceFolder() : tmpEnv("TMPDIR", tmp.path())
    {
        dir.write("prog", "no pack here");
        resources.setProgramFolder(dir.path().c_str());
        resources.setProgramPath(dir.file("prog").c_str());
        resources.init();
    }
    // Writes a resource file; returns its path.
    std::string put(const std::string& name, const std::string& bytes)
    {
        return dir.write("Qox-Resourcen/" + name, bytes);
    }
    std::string copy(const std::string& name, const std::string& from)
    {
        return put(name, TempFolder::read(from));
    }

    TempFolder dir;
    TempFolder tmp;
    ScopedEnv tmpEnv;
    ScriptedPresenter presenter;
    ScopedPresenter scoped {presenter};
    SResources resources;
};

} // namespace avrtest
