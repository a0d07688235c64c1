#pragma once
// The built program, its display modules and the display's libraries they load, for the
// tests that run the program where those libraries are hidden. Needs ZENTRIM_BINARY_DIR.
#include <cstdio>
#include <string>

inline const std::string kProgram = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";
inline const std::string kModules = ZENTRIM_MODULE_BUILD_DIR;

// What a command prints on stdout.
inline std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The file a library name is loaded from, as ldd of the display modules shows it.
inline std::string libraryFile(const std::string& name)
{
    const std::string listing = commandOutput("ldd '" + kModules + "/libzentrim-display.so' '" + kModules +
                                              "/libzentrim-webkit.so'");
    std::string::size_type at = listing.find(name + " => ");
    if (at == std::string::npos)
        return {};
    at += name.size() + 4;
    return listing.substr(at, listing.find(' ', at) - at);
}
