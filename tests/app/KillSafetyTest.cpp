// A run killed with SIGKILL at any moment leaves every file it writes whole: the old text or
// the new one, never a part. Two kinds of runs are killed: writers that save a settings file,
// a read-back HEX file and a read-back binary file over and over (killed at each step of a
// write: the temporary file made, written, closed, renamed), and the zentrim program in
// batch mode burning into the command-mode simulator with a result file named (killed at
// moments spread over the run and at the first change in the folders of its files).
#include "../workflow/DudeWorkerSupport.h"
#include "PtyDevice.h"
#include "SFile.h"
#include "SFileIni.h"
#include "SHexFile.h"
#include "SMem.h"
#include "TempFolder.h"
#include "TobrixMk3Sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::string kProgram = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";

// Waits for the count-th file event of the kinds in mask in folder (whose name begins with
// prefix) or for the end of the process; then kills it. True when it was killed by us.
bool killOnEvent(pid_t pid, const std::string& folder, uint32_t mask, const std::string& prefix, int count,
                 int delayUs = 0)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, folder.c_str(), mask) < 0) {
        if (fd >= 0)
            close(fd);
        kill(pid, SIGKILL);
        return true;
    }
    int seen = 0;
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!killed && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            close(fd);
            return false;   // ended by itself
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        for (ssize_t at = 0; n > 0 && at < n && !killed;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = e->len ? std::string(e->name) : std::string();
            if (name.rfind(prefix, 0) == 0 && ++seen >= count) {
                if (delayUs > 0)
                    usleep(useconds_t(delayUs));
                kill(pid, SIGKILL);
                killed = true;
            }
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    if (!killed)
        kill(pid, SIGKILL);
    close(fd);
    waitpid(pid, nullptr, 0);
    return true;
}

// The moments of a write that a writer is killed at: each step the folder sees, the first
// and a later write, and a little after each.
struct Moment {
    const char* name;
    uint32_t mask;
    int count;
    int delayUs;
};
const Moment kMoments[] = {
    {"temporary file made", IN_CREATE, 1, 0},
    {"being written", IN_MODIFY, 1, 0},
    {"being written, later", IN_MODIFY, 3, 50},
    {"closed", IN_CLOSE_WRITE, 1, 0},
    {"renamed", IN_MOVED_FROM | IN_MOVED_TO, 1, 0},
    {"second write begun", IN_CREATE, 2, 0},
    {"some writes on", IN_CREATE, 5, 200},
    {"many writes on", IN_CLOSE_WRITE, 9, 1000},
};

struct Writer {
    const char* name;
    std::string file;
    // Writes version (0 or 1) of the file.
    std::function<void(const std::string& path, int version)> write;
};

std::string bigText(char c, size_t size)
{
    std::string text;
    text.reserve(size);
    while (text.size() < size)
        text += std::string(60, c) + "\r\n";
    return text;
}

SMem memOf(char c, uint32_t size)
{
    SMem mem(size);
    for (uint32_t i = 0; i < size; ++i)
        mem.setAt(int(i), uint8_t(c + i * 7));
    return mem;
}

std::vector<Writer> writers()
{
    return {
        {"settings file", "zentrim.cfg",
         [](const std::string& path, int version) {
             SFileIni ini;
             ini.open(path.c_str(), true);
             ini.setValue("setup", "board", version ? "TobrixMk3" : "stk500v2");
             ini.setSectionText("history", bigText(version ? 'b' : 'a', 1 << 20).c_str());
             ini.save();
         }},
        {"read-back HEX file", "read.hex",
         [](const std::string& path, int version) {
             SHexFile hex;
             hex.save(path.c_str(), memOf(version ? 'b' : 'a', 256 * 1024));
         }},
        {"read-back binary file", "read.bin",
         [](const std::string& path, int version) {
             SFile::writeAllBytes(path.c_str(), memOf(version ? 'b' : 'a', 2 << 20));
         }},
    };
}

TEST(KillSafety, AWriterKilledAtEveryStepOfAWriteLeavesTheOldOrTheNewFile)
{
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        // The two versions, as the writer makes them.
        TempFolder reference;
        w.write(reference.file("v0"), 0);
        const std::string v0 = TempFolder::read(reference.file("v0"));
        std::rename(reference.file("v0").c_str(), reference.file("v1").c_str());
        w.write(reference.file("v1"), 1);
        const std::string v1 = TempFolder::read(reference.file("v1"));
        ASSERT_GT(v0.size(), 100000u);
        ASSERT_NE(v0, v1);

        for (const Moment& m : kMoments) {
            SCOPED_TRACE(m.name);
            TempFolder folder;
            const std::string path = folder.file(w.file);
            w.write(path, 0);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (int i = 1;; ++i)
                    w.write(path, i % 2);
            }
            EXPECT_TRUE(killOnEvent(pid, folder.path(), m.mask, "", m.count, m.delayUs));
            const std::string now = TempFolder::read(path);
            EXPECT_TRUE(now == v0 || now == v1) << "a file of " << now.size() << " bytes is neither version";
        }
    }
}

// ---- the program in batch mode ---------------------------------------------------------------

// Runs until the process ends, reading each file whenever a whole version of it lands
// (renamed into place, or closed after writing); returns the exit code.
int collectVersions(pid_t pid, const std::vector<std::string>& paths, std::vector<std::set<std::string>>& versions)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::vector<int> watches;
    for (const std::string& path : paths)
        watches.push_back(inotify_add_watch(fd, path.substr(0, path.rfind('/')).c_str(), IN_MOVED_TO | IN_CLOSE_WRITE));
    versions.assign(paths.size(), {});
    int status = 0;
    for (;;) {
        const bool ended = waitpid(pid, &status, WNOHANG) == pid;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ended ? 0 : 20) > 0) {
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            for (ssize_t at = 0; n > 0 && at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                for (size_t i = 0; i < paths.size(); ++i)
                    if (e->wd == watches[i] && e->len && paths[i].substr(paths[i].rfind('/') + 1) == e->name)
                        versions[i].insert(TempFolder::read(paths[i]));
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
            continue;
        }
        if (ended)
            break;
    }
    close(fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t spawnZentrim(const std::vector<std::string>& args, const std::string& home, const std::string& folder)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME="})
            if (entry.rfind(drop, 0) == 0)
                entry.clear();
        if (!entry.empty())
            env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {kProgram};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitExit(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KillSafety, ABatchRunKilledAtAnyMomentLeavesWholeFiles)
{
    struct stat st;
    if (stat(kProgram.c_str(), &st) != 0)
        GTEST_SKIP() << "the zentrim program is not built: " << kProgram;
    // Each run finds the programmer fresh: a run killed in the middle of a command leaves the
    // simulator waiting for the rest of it, and the next run would not be able to connect.
    std::mutex simLock;
    auto sim = std::make_unique<TobrixMk3Sim>();
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
        std::lock_guard<std::mutex> lk(simLock);
        return sim->receive(d, n, line.baud);
    }));
    auto freshProgrammer = [&] {
        std::lock_guard<std::mutex> lk(simLock);
        sim = std::make_unique<TobrixMk3Sim>();
    };
    TempFolder home;
    TempFolder work;
    std::vector<uint8_t> flash(2000);
    for (size_t i = 0; i < flash.size(); ++i)
        flash[i] = uint8_t(i * 13 + 1);
    work.write("prog.hex", intelHex(flash));
    const std::string oldResult = "[setup]\r\nboard=old\r\nport=COM9\r\n";
    const std::string oldSettings = "[setup]\r\nlanguage=en\r\nboard=stk500v2\r\n";
    const std::string settingsPath = home.file("config/Qox/zentrim.cfg");
    const std::string resultPath = work.file("result.ini");
    const std::vector<std::string> args = {"-burn", "-b", "-k", "-p=TobrixMk3", "-c=" + device.path(),
                                           "-m=ATmega8", "-f=prog.hex", "-o=" + resultPath};
    auto reset = [&] {
        freshProgrammer();
        home.write("config/Qox/zentrim.cfg", oldSettings);
        work.write("result.ini", oldResult);
    };

    // An undisturbed run gives the versions each file goes through.
    reset();
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = spawnZentrim(args, home.path(), work.path());
    ASSERT_GT(pid, 0);
    std::vector<std::set<std::string>> versions;
    ASSERT_EQ(collectVersions(pid, {resultPath, settingsPath}, versions), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    versions[0].insert(oldResult);
    versions[0].insert(TempFolder::read(resultPath));
    versions[1].insert(oldSettings);
    versions[1].insert(TempFolder::read(settingsPath));

    auto check = [&] {
        const std::string result = TempFolder::read(resultPath);
        const std::string settings = TempFolder::read(settingsPath);
        EXPECT_EQ(versions[0].count(result), 1u) << "result file: " << result;
        EXPECT_EQ(versions[1].count(settings), 1u) << "settings file: " << settings;
    };

    // Killed at moments spread over the run: the start, the burn, the end.
    for (int part = 1; part <= 9; part += 3) {
        SCOPED_TRACE(part);
        reset();
        pid = spawnZentrim(args, home.path(), work.path());
        ASSERT_GT(pid, 0);
        usleep(useconds_t(whole.count() * part / 10));
        kill(pid, SIGKILL);
        waitExit(pid);
        check();
    }
    // Killed at the first change the program makes in the folder of each file.
    const uint32_t change = IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE;
    for (const std::string& folder : {work.path(), home.file("config/Qox")}) {
        SCOPED_TRACE(folder);
        reset();
        pid = spawnZentrim(args, home.path(), work.path());
        ASSERT_GT(pid, 0);
        killOnEvent(pid, folder, change, "", 1);
        check();
    }
}

} // namespace
