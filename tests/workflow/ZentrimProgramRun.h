#pragma once
// The zentrim program as a user starts it from a terminal: without a display, its settings
// under a home folder of the test, in a working folder; its exit code and everything it
// printed. A run is ended after 120 s.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

inline const std::string& zentrimProgram()
{
    static const std::string path = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";
    return path;
}

inline bool zentrimBuilt()
{
    struct stat st;
    return stat(zentrimProgram().c_str(), &st) == 0;
}

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

inline ProgramRun runZentrim(const std::string& arguments, const std::string& home, const std::string& folder)
{
    const std::string command = "cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home +
                                "' XDG_CONFIG_HOME='" + home + "/config' timeout -s KILL 120 '" + zentrimProgram() +
                                "' " + arguments + " </dev/null 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
