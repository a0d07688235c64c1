#pragma once
// The zentrim program as a user starts it from a terminal: without a display, its settings
// under a home folder of the test, in a working folder; its exit code and everything it
// printed. A run is ended after 120 s (the argument-list form: after timeoutSeconds).
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// A text of the program (Latin-1, as the code writes it) as the terminal shows it: UTF-8.
inline std::string terminalText(const std::string& latin1)
{
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// True when a line of the output is the result line "OK", not merely a part of a path or a
// temporary folder's random name that holds those letters.
inline bool hasOkLine(const std::string& output)
{
    size_t begin = 0;
    while (begin <= output.size()) {
        size_t end = output.find('\n', begin);
        if (end == std::string::npos)
            end = output.size();
        const size_t first = output.find_first_not_of(" \t\r", begin);
        if (first != std::string::npos && first < end) {
            const size_t last = output.find_last_not_of(" \t\r", end - 1);
            if (output.compare(first, last + 1 - first, "OK") == 0)
                return true;
        }
        begin = end + 1;
    }
    return false;
}

inline const std::string& zentrimProgram()
{
    static const std::string path = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";
    return path;
}

// A copy of the built program in folder/bin, found by the loader and by the module search
// with its libraries: folder/<libdir>/zentrim is a link to the build tree's. The copy's path.
inline std::string copyOfZentrim(const std::string& folder)
{
    namespace fs = std::filesystem;
    const fs::path program = fs::path(folder) / "bin" / "zentrim";
    fs::create_directories(program.parent_path());
    fs::copy_file(zentrimProgram(), program);
    fs::permissions(program, fs::perms::owner_all);
    const fs::path libraries = (program.parent_path() / ZENTRIM_MODULE_DIRS).lexically_normal();
    fs::create_directories(libraries.parent_path());
    fs::create_directory_symlink(ZENTRIM_MODULE_BUILD_DIR, libraries);
    return program;
}

inline bool zentrimBuilt()
{
    struct stat st;
    return stat(zentrimProgram().c_str(), &st) == 0;
}

struct ProgramRun {
    int exitCode = -1;
    std::string output;   // stdout and stderr together
    std::string errors;   // stderr alone (the argument-list form only)
    std::string standard;   // stdout alone (the argument-list form only)
    bool timedOut = false;
    long maxResidentKb = 0;   // the program's peak memory (the argument-list form only)
};

inline ProgramRun runZentrim(const std::string& arguments, const std::string& home, const std::string& folder)
{
    const std::string command = "cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CACHE_HOME HOME='" + home +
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

// Our environment without a display, with the settings and the cache in home and, when
// given, further NAME=value entries in place of ours.
inline std::vector<std::string> toolEnvironment(const std::string& home, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> env;
    std::vector<std::string> drops = {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME="};
    for (const std::string& e : extra)
        drops.push_back(e.substr(0, e.find('=') + 1));
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        for (const std::string& drop : drops)
            if (entry.rfind(drop, 0) == 0)
                entry.clear();
        if (!entry.empty())
            env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// What a started zentrim prints on its two pipes until it ends, or is ended after
// timeoutSeconds; its exit code and peak memory. Closes both pipes.
inline ProgramRun collectRun(pid_t pid, int outFd, int errFd, int timeoutSeconds)
{
    ProgramRun run;
    int waited = 0;
    char buffer[4096];
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        pollfd p[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
        int ready = poll(p, 2, 100);
        if (ready > 0) {
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = read(p[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    (i == 0 ? outOpen : errOpen) = false;
                    continue;
                }
                run.output.append(buffer, static_cast<size_t>(n));
                (i == 1 ? run.errors : run.standard).append(buffer, static_cast<size_t>(n));
            }
            continue;
        }
        waited += 100;
        if (waited > timeoutSeconds * 1000) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(outFd);
    close(errFd);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxResidentKb = usage.ru_maxrss;
    return run;
}

// The argument vector of a zentrim run: the program, then the arguments as they are.
inline std::vector<std::string> zentrimArgv(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {zentrimProgram()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

inline std::vector<char*> pointersOf(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs the program (zentrim or a copy of it) with the arguments (each handed over as it is),
// no display, the settings in home, stderr kept apart as well; ends it after timeoutSeconds.
inline ProgramRun runProgramArgs(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& home, const std::string& folder, int timeoutSeconds = 240,
                                 const std::vector<std::string>& extraEnv = {})
{
    ProgramRun run;
    std::vector<std::string> env = toolEnvironment(home, extraEnv);
    std::vector<char*> envp = pointersOf(env);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = pointersOf(all);

    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0)
        return run;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    return collectRun(pid, outPipe[0], errPipe[0], timeoutSeconds);
}

// runZentrimArgs as another user: the child gives up every group, takes gid and uid, and
// then starts the program. Only a process running as root can do that; a child that
// cannot ends with exit code 126 before the program starts.
inline ProgramRun runZentrimAs(uid_t uid, gid_t gid, const std::vector<std::string>& args, const std::string& home,
                               const std::string& folder, int timeoutSeconds = 240,
                               const std::vector<std::string>& extraEnv = {})
{
    ProgramRun run;
    // Everything the child needs is made before the fork: after it only plain system calls.
    std::vector<std::string> env = toolEnvironment(home, extraEnv);
    std::vector<char*> envp = pointersOf(env);
    std::vector<std::string> all = zentrimArgv(args);
    std::vector<char*> argv = pointersOf(all);
    const std::string program = zentrimProgram();

    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in < 0 || dup2(in, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0 || chdir(folder.c_str()) != 0 ||
            setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    return collectRun(pid, outPipe[0], errPipe[0], timeoutSeconds);
}

inline ProgramRun runZentrimArgs(const std::vector<std::string>& args, const std::string& home, const std::string& folder,
                                 int timeoutSeconds = 240, const std::vector<std::string>& extraEnv = {})
{
    return runProgramArgs(zentrimProgram(), args, home, folder, timeoutSeconds, extraEnv);
}
