#pragma once
// The zentrim program run from a test as a user starts it from a shell: without a display,
// its settings in a home folder of the test's, its output (both channels) collected.
#include <cstdio>
#include <string>
#include <sys/wait.h>

inline const std::string kProgram = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

// zentrim without a display, its settings in home, started in folder; ended after 120 s.
inline ProgramRun runZentrim(const std::string& arguments, const std::string& home, const std::string& folder)
{
    const std::string command = "cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home +
                                "' XDG_CONFIG_HOME='" + home + "/config' timeout -s KILL 120 '" + kProgram + "' " +
                                arguments + " </dev/null 2>&1";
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
