#pragma once
// Child processes started with posix_spawn (never through a shell), optionally with pipes
// for standard input, output and error; plus what the running program knows of itself.
#include <string>
#include <vector>
#include <sys/types.h>

namespace platform {

// Splits a command-line text into arguments by the Windows C-runtime rules: blanks and tabs
// separate, double quotes group (and may sit inside a word, as in flash:w:"x.hex":i),
// 2n backslashes before a quote give n backslashes, 2n+1 give n and a literal quote,
// "" inside quotes gives one quote; other backslashes are plain characters.
std::vector<std::string> splitCommandLine(const std::string& text);

// The arguments this process was started with (from /proc/self/cmdline), UTF-8 as given.
std::vector<std::string> ownArguments();

// The bytes of the regular file at path, read with plain reads (no stream, whose first use
// costs more than a small file's reading); false when it cannot be opened or is no regular
// file (a FIFO or a device is not waited on), what was read when a read fails later.
bool readWholeFile(const char* path, std::string& bytes);
// The same, "" when it cannot be read.
std::string readWholeFile(const char* path);

// The absolute path of the running executable (/proc/self/exe); "" when unknown.
std::string ownExecutablePath();

class Process {
public:
    static constexpr int STILL_RUNNING = 259;   // exit code reported while the child runs

    struct Options {
        std::vector<std::string> argv;           // argv[0] is the program; searched on PATH when it holds no '/'
        std::string workingDirectory;            // "" keeps the current one
        const std::vector<std::string>* environment = nullptr;  // "NAME=value" lines; null inherits ours
        bool redirect = false;                   // pipes for stdin, stdout and stderr
        bool nullInput = false;                  // without redirect: stdin from /dev/null
        // The child is killed when the thread that started it ends (with the process, at
        // the latest): it is never left running as an orphan.
        bool dieWithParent = false;
    };

    Process() = default;
    ~Process();                                  // closes the pipes; a running child is left alone
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts the child. False when it could not be started (missing program, bad folder ...);
    // lastError() then holds the errno.
    bool start(const Options& options);
    int lastError() const { return m_error; }

    bool isStarted() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // A descriptor that turns readable when the child ends (a pidfd; -1 where the kernel
    // has none). Owned by the Process; a run loop may watch it.
    int endFd() const { return m_pidfd; }
    // True once the end has been collected; no system call.
    bool hasEnded() const { return m_pid > 0 && m_ended; }

    // Non-blocking: true while the child runs (collects its status once it has ended). With
    // a pidfd the status is asked for only when the child has ended.
    bool isRunning();
    // Exit status; STILL_RUNNING while it runs; -1 when never started. A child ended by a
    // signal reports 128 + the signal number.
    int exitCode();
    // Waits up to timeoutMs (negative: no limit), sleeping between tests; true when ended.
    bool waitFor(int timeoutMs);
    // Ends the child: SIGTERM, after graceMs SIGKILL; waits for it. True when it has ended.
    bool terminate(int graceMs = 500);

    // Non-blocking reads of whatever is waiting in the pipe; bytes appended, count returned.
    // closed (when given) turns true once the writing end has closed and all is read.
    int readOutput(std::string& out, bool* closed = nullptr);
    int readError(std::string& out, bool* closed = nullptr);
    // Writes all bytes to the child's stdin; false when not all could be written.
    bool write(const std::string& data);
    void closeInput();
    void closePipes();

    int outputFd() const { return m_out; }
    int errorFd() const { return m_err; }
    int inputFd() const { return m_in; }

private:
    static int readAll(int fd, std::string& out, bool* closed);
    void collect(int status);
    void closeEndFd();

    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = -1;
    int m_error = 0;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    int m_pidfd = -1;
};

}  // namespace platform
