/*
 * Starts child programs, follows them to their end, and reads what the running program can learn
 * of itself from /proc. A start goes through posix_spawn, or through vfork and exec when the child
 * must die with its parent; both leave the same state behind: the pid, a pidfd where the kernel
 * gives one and, with redirect, our three pipe ends. The child's status is collected once and then
 * kept, normally by isRunning, on which exitCode, waitFor and terminate build. A new start on the
 * same object first drops the pipes and pidfd of the one before.
 */
#include "Process.h"

#include "WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <iterator>
#include <spawn.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace platform {

// Text of blanks alone gives no argument, while a pair of quotes with nothing between gives an
// empty one, since an argument is stored as soon as a non-blank has been met.
std::vector<std::string> splitCommandLine(const std::string& text)
{
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < n) {
        while (i < n && blank(text[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = text[i];
            if (c == '\\') {
                // The whole run is counted first because its meaning hangs on what follows: three
                // backslashes before a quote give one backslash and a literal quote, three before
                // a letter stay three.
                size_t count = 0;
                while (i < n && text[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && text[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2) {
                        arg += '"';
                        ++i;
                    }
                    // an even run leaves the quote to the branch below
                } else {
                    arg.append(count, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < n && text[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            // Inside quotes a blank is an ordinary character, so a quote left open takes the rest
            // of the text into this argument.
            if (!quoted && blank(c))
                break;
            arg += c;
            ++i;
        }
        args.push_back(arg);
    }
    return args;
}

std::vector<std::string> ownArguments()
{
    std::vector<std::string> args;
    const std::string all = readWholeFile("/proc/self/cmdline");
    size_t start = 0;
    while (start < all.size()) {
        // The kernel ends each argument with a NUL, so two in a row keep an empty argument; a last
        // one without its NUL runs to the end.
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

bool readWholeFile(const char* path, std::string& bytes)
{
    bytes.clear();
    // Never waits on a FIFO or a device put where a file belongs.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[65536];
    // Reads until nothing more comes instead of trusting st_size, which is 0 for /proc files such
    // as the one ownArguments reads.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, size_t(got));
    }
    ::close(fd);
    return true;
}

std::string readWholeFile(const char* path)
{
    std::string bytes;
    readWholeFile(path, bytes);
    return bytes;
}

std::string ownExecutablePath()
{
    std::string buf(4096, '\0');
    ssize_t len = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (len <= 0)
        return std::string();
    buf.resize(static_cast<size_t>(len));
    return buf;
}

namespace {

// The descriptor becomes -1, so a second call does nothing and cannot close a number the system
// has since given to something else.
void closeFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void sleepMs(int ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in ts, so the next round sleeps just the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The errno of a failed start goes to the parent through the report pipe.
[[noreturn]] void failChild(int report, int error)
{
    ssize_t written = ::write(report, &error, sizeof error);
    (void)written;
    // _exit skips the exit handlers and the flushing of stdio buffers, which belong to the parent
    // whose memory is shared here.
    _exit(127);
}

// The child's side of a start with dieWithParent: only system calls between vfork and exec
// (the child runs in the parent's memory until its exec, with every signal blocked).
[[noreturn]] void runChild(const Process::Options& options, char* const* argv, char* const* env, pid_t parent,
                           const int* inPipe, const int* outPipe, const int* errPipe, int report)
{
    auto fail = [report](int error) { failChild(report, error); };
    // No handler of the parent's may run in the shared memory: caught signals go back to
    // their default before any is unblocked; SIGPIPE and SIGCHLD, which we ignore, as well.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    // SIGKILL and SIGSTOP cannot be changed, and numbers for which sigaction fails are passed
    // over. Other signals the parent ignores stay ignored in the child, as across any exec.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (signal == SIGKILL || signal == SIGSTOP || sigaction(signal, nullptr, &current) != 0)
            continue;
        if (signal == SIGPIPE || signal == SIGCHLD || (current.sa_flags & SA_SIGINFO) != 0 ||
            (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
            sigaction(signal, &defaultAction, nullptr);
    }
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail(errno);
    // The parent may have gone before the line above took effect.
    if (getppid() != parent)
        _exit(127);
    // The signal mask survives an exec: without this the new program would start with signals
    // blocked and not react to SIGTERM.
    sigset_t empty;
    sigemptyset(&empty);
    sigprocmask(SIG_SETMASK, &empty, nullptr);
    if (options.redirect) {
        if (dup2(inPipe[0], 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0)
            fail(errno);
    } else if (options.nullInput) {
        int fd = open("/dev/null", O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0)
            fail(errno);
        // If descriptor 0 was closed before, open returns 0 itself, and closing it would undo the
        // redirection.
        if (fd != 0)
            close(fd);
    }
    // The folder changes before the exec, so a relative program path such as ./tool is looked up
    // in the new folder.
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
        fail(errno);
    if (options.argv[0].find('/') == std::string::npos)
        execvpe(argv[0], argv, env);
    else
        execve(argv[0], argv, env);
    // Reached when exec has failed. After a successful exec the report pipe closes by its
    // close-on-exec flag, and that end of file tells the parent the start worked.
    failChild(report, errno);
}

// vfork in a frame of its own, so that no variable of the caller lives across it.
[[gnu::noinline]] pid_t startChild(const Process::Options& options, char* const* argv, char* const* env, pid_t parent,
                                   const int* inPipe, const int* outPipe, const int* errPipe, int report)
{
    // The parent thread stands still until the child execs or exits. The child must not return
    // from this frame, which the noreturn runChild ensures.
    const pid_t pid = vfork();
    if (pid == 0)
        runChild(options, argv, env, parent, inPipe, outPipe, errPipe, report);
    return pid;
}

}  // namespace

Process::~Process()
{
    closePipes();
    closeEndFd();
}

void Process::closeEndFd()
{
    closeFd(m_pidfd);
}

bool Process::start(const Options& options)
{
    // An earlier child that still runs is neither ended nor waited for; this object just lets go
    // of it.
    closePipes();
    closeEndFd();
    m_pid = -1;
    m_ended = false;
    m_status = -1;
    m_error = 0;
    if (options.argv.empty() || options.argv[0].empty()) {
        m_error = ENOENT;
        return false;
    }

    // The value -1 marks an end not opened yet, so closeAll works whichever of the pipe2 calls
    // failed.
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* p : {inPipe, outPipe, errPipe}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
    };
    if (options.redirect) {
        if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
            m_error = errno;
            closeAll();
            return false;
        }
    }

    // These actions and attributes serve the posix_spawn path. The vfork path does the same steps
    // by hand in runChild, so a change to one needs its counterpart in the other.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.redirect) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    } else if (options.nullInput) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    // The child starts with default signal handling (we ignore SIGPIPE) and no blocked signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const std::string& a : options.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    char** env = environ;
    // A null environment hands on our own; a list that is given but empty starts the child with no
    // variables at all.
    if (options.environment) {
        for (const std::string& e : *options.environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        env = envp.data();
    }

    pid_t pid = -1;
    int rc = 0;
    if (options.dieWithParent) {
        // posix_spawn cannot ask for the death signal: vfork, set it, exec. vfork, as
        // posix_spawn does, neither copies nor write-protects our memory for the child,
        // which a fork does at a cost that grows with the process and that every later
        // write to a page pays again.
        int report[2] = {-1, -1};
        if (pipe2(report, O_CLOEXEC) != 0) {
            rc = errno;
        } else {
            const pid_t parent = getpid();
            sigset_t all, previous;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &previous);
            pid = startChild(options, argv.data(), env, parent, inPipe, outPipe, errPipe, report[1]);
            const int forkError = errno;
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            if (pid < 0)
                rc = forkError;
            // Our writing end must be closed before the read. While it is open the pipe has no end
            // of file, and after a successful exec the read would wait forever.
            closeFd(report[1]);
            if (pid > 0) {
                int childError = 0;
                ssize_t got;
                while ((got = read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
                }
                // A whole int means the child reported a failure; a read of 0 bytes means the exec
                // closed the pipe.
                if (got == static_cast<ssize_t>(sizeof childError)) {
                    // exec failed: the child has ended, its status is taken here.
                    int status = 0;
                    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                    }
                    rc = childError != 0 ? childError : ENOEXEC;
                }
            }
            closeFd(report[0]);
        }
    } else {
        // The posix_spawn calls return the error number itself, so errno is not consulted here.
        rc = options.argv[0].find('/') == std::string::npos
                 ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env)
                 : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        m_error = rc;
        closeAll();
        return false;
    }
    m_pid = pid;
    // The child is not collected before this: the descriptor names it and no other (it is
    // made close-on-exec).
    m_pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    // The child's ends are closed on our side. If we kept the writing end of its output, readAll
    // would not see the end of the stream after the child has gone.
    if (options.redirect) {
        closeFd(inPipe[0]);
        closeFd(outPipe[1]);
        closeFd(errPipe[1]);
        m_in = inPipe[1];
        m_out = outPipe[0];
        m_err = errPipe[0];
        // Only our reading ends become non-blocking, which readAll relies on to stop when the pipe
        // is empty. m_in stays blocking.
        fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
        fcntl(m_err, F_SETFL, fcntl(m_err, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

// An exit with 3 is kept as 3, an end by SIGKILL (9) as 137.
void Process::collect(int status)
{
    m_ended = true;
    if (WIFEXITED(status))
        m_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        m_status = 128 + WTERMSIG(status);
    else
        m_status = -1;
}

bool Process::isRunning()
{
    if (m_pid <= 0 || m_ended)
        return false;
    // A result of 0 means the child has not ended. An event or a failed poll goes on to waitpid,
    // which decides.
    if (m_pidfd >= 0) {
        pollfd end{m_pidfd, POLLIN, 0};
        if (poll(&end, 1, 0) == 0)
            return true;
    }
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        collect(status);
        return false;
    }
    if (r < 0 && errno == ECHILD) {   // reaped elsewhere: its status is lost
        m_ended = true;
        m_status = -1;
        return false;
    }
    return true;
}

int Process::exitCode()
{
    if (m_pid <= 0)
        return -1;
    // STILL_RUNNING (259) cannot be taken for a real status: exit codes end at 255, and 128 plus a
    // signal number stays below that.
    if (isRunning())
        return STILL_RUNNING;
    return m_status;
}

bool Process::waitFor(int timeoutMs)
{
    if (m_pid <= 0)
        return true;
    if (m_pidfd >= 0 && !m_ended) {
        // Woken by the child's end itself, not by a clock.
        const auto start = std::chrono::steady_clock::now();
        int r;
        do {
            // The time left is worked out anew after each interruption: with a limit of 500 ms and
            // a signal after 200, the next poll waits 300. A value of -1 means no limit.
            int left = -1;
            if (timeoutMs >= 0) {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start).count();
                left = int(std::max<long long>(0, timeoutMs - spent));
            }
            pollfd end{m_pidfd, POLLIN, 0};
            r = poll(&end, 1, left);
        } while (r < 0 && errno == EINTR);
        return !isRunning();
    }
    // Without a pidfd the end is found by asking repeatedly. The pauses double from 1 to 32 ms and
    // the last is cut to the limit: a timeout of 10 sleeps 1, 2, 4 and 3 ms.
    int waited = 0;
    int step = 1;
    while (isRunning()) {
        if (timeoutMs >= 0 && waited >= timeoutMs)
            return false;
        int s = step;
        if (timeoutMs >= 0 && timeoutMs - waited < s)
            s = timeoutMs - waited;
        sleepMs(s);
        waited += s;
        if (step < 20)
            step *= 2;
    }
    return true;
}

bool Process::terminate(int graceMs)
{
    if (!isRunning())
        return true;
    // A child not yet collected keeps its pid, so the signal cannot reach an unrelated process
    // that was given the same number.
    kill(m_pid, SIGTERM);
    if (waitFor(graceMs))
        return true;
    kill(m_pid, SIGKILL);
    int status = 0;
    pid_t r;
    while ((r = waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // If the status was taken elsewhere, waitpid fails; the child still counts as ended and
    // m_status keeps the -1 set by start.
    if (r == m_pid)
        collect(status);
    else
        m_ended = true;
    return true;
}

// Reads until the pipe is empty, ended or failing. closed is set to true at the end of the stream
// and otherwise left as it was, so the caller starts it at false.
int Process::readAll(int fd, std::string& out, bool* closed)
{
    if (fd < 0)
        return 0;
    int total = 0;
    char buf[4096];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r > 0) {
            out.append(buf, static_cast<size_t>(r));
            total += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0 && closed)
            *closed = true;
        break;   // 0: end of stream; EAGAIN: nothing more waiting
    }
    return total;
}

int Process::readOutput(std::string& out, bool* closed)
{
    return readAll(m_out, out, closed);
}

int Process::readError(std::string& out, bool* closed)
{
    return readAll(m_err, out, closed);
}

bool Process::write(const std::string& data)
{
    if (m_in < 0)
        return false;
    // A child that has gone must not kill us with SIGPIPE: block it for this thread while
    // writing and take a signal raised meanwhile off the thread again.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const int error = writeAll(m_in, data.data(), data.size());
    const bool ok = error == 0;
    // Only a SIGPIPE raised by this write is taken off. One that was pending before belongs to
    // someone else and stays. This must come before the old mask returns, or the signal would be
    // delivered then.
    if (error == EPIPE && !alreadyPending) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

// The child reads end of file on its stdin, which programs that consume their whole input wait
// for; later calls of write return false.
void Process::closeInput()
{
    closeFd(m_in);
}

void Process::closePipes()
{
    closeFd(m_in);
    closeFd(m_out);
    closeFd(m_err);
}

}  // namespace platform
