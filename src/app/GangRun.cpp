#include "GangRun.h"

#include "BatchReport.h"
#include "BoardList.h"
#include "CmdLine.h"
#include "Cp1252.h"
#include "Process.h"
#include "RunOutcome.h"
#include "SComPortSettings.h"
#include "SDebug.h"
#include "SError.h"
#include "SFileIni.h"
#include "SFileSystem.h"
#include "SMapStringToString.h"
#include "SharedFile.h"
#include "TempFolderCleanup.h"
#include "Terminal.h"
#include "ZentrimConfig.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace GangRun {

namespace {

bool isWordChar(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}


void say(std::FILE* stream, const SString& text)
{
    SString line = rawCopy(text);
    line += "\n";
    platform::writeTerminal(stream, cp1252::toUtf8(std::string_view(line.getBuffer(), size_t(line.getLength()))));
}

// The signal that ends the gang, where no signal descriptor could be had.
volatile sig_atomic_t g_endingSignal = 0;

void noteEndingSignal(int signal)
{
    g_endingSignal = signal;
}

// One run of the gang: its port, process, pipes and what it has said of a line so far.
struct PortRun {
    SString port;
    SString resultFile;
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    std::string pendingOut;
    std::string pendingErr;
    bool ended = false;
    int status = 0;
};

// Passes the complete lines of what came from a run on, each prefixed with its port, each
// with one write so that the lines of the runs never mix.
void passLines(std::string& pending, const std::string& prefix, int target, bool all)
{
    size_t at;
    while ((at = pending.find('\n')) != std::string::npos) {
        SharedFile::writeAll(target, prefix + pending.substr(0, at + 1));
        pending.erase(0, at + 1);
    }
    if (all && !pending.empty()) {
        SharedFile::writeAll(target, prefix + pending + "\n");
        pending.clear();
    }
}

// Reads what a pipe holds now; false once it is closed.
bool drain(int& fd, std::string& pending, const std::string& prefix, int target)
{
    if (fd < 0)
        return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, size_t(n));
            passLines(pending, prefix, target, false);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        passLines(pending, prefix, target, true);
        ::close(fd);
        fd = -1;
        return false;
    }
}

// Starts the program for one run; false with the reason.
bool start(PortRun& run, const std::string& program, const SStringList& arguments, const sigset_t& oldMask,
           std::string& why)
{
    std::vector<std::string> args;
    args.push_back(program);
    for (int i = 1; i < arguments.getCount(); ++i)
        args.push_back(const_cast<SStringList&>(arguments).getAt(i).toOs());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Each run is a run without a display: its protocol comes here.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        why = SError::getSystemText(errno).c_str();
        return false;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        why = SError::getSystemText(errno).c_str();
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }
    const bool merged = BatchReport::streamsMerged();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The run ends with the gang: a gang killed outright leaves no run behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        sigprocmask(SIG_SETMASK, &oldMask, nullptr);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Where the gang's stdout and stderr lead to one place, so do the run's: it says each
        // failure line once, and the gang passes it on once.
        const int err = merged ? outPipe[1] : errPipe[1];
        if (in < 0 || dup2(in, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        why = SError::getSystemText(errno).c_str();
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return false;
    }
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    run.pid = pid;
    run.out = outPipe[0];
    run.err = errPipe[0];
    return true;
}

// Writes the gang's outcome, or its start, into the result file; false with the reason.
bool writeResult(ZentrimConfig& config, const SMapStringToString& overall, const std::vector<SMapStringToString>& ports,
                 SString& error)
{
    return config.editOutFile(
        [&](SFileIni& ini) {
            ini.setSectionValues("result", overall);
            for (size_t i = 0; i < ports.size(); ++i) {
                SString section;
                section.format("port%d", int(i + 1));
                ini.setSectionValues(section, ports[i]);
            }
        },
        error);
}

} // namespace

std::vector<Option> optionsOf(const SStringList& given)
{
    SStringList& arguments = const_cast<SStringList&>(given);
    CmdLine rules;
    std::vector<Option> options;
    for (int i = 1; i < arguments.getCount(); ++i) {
        const SString& argument = arguments.getAt(i);
        if (argument.getAt(0) != '-')
            continue;
        Option option;
        option.first = option.last = i;
        const int begin = argument.getAt(1) == '-' ? 2 : 1;
        int end = begin;
        while (end < argument.getLength() && isWordChar(argument.getAt(end)))
            ++end;
        SString name;
        name.append(argument.getBuffer() + begin, end - begin);
        const bool inlineValue = end < argument.getLength() && (argument.getAt(end) == '=' || argument.getAt(end) == ':');
        if (inlineValue)
            option.value.append(argument.getBuffer() + end + 1);
        for (int r = 0; r < rules.rules.getCount() && option.name.isEmpty(); ++r) {
            SCmdLineRule& rule = rules.rules.getAt(r);
            if (!(name == rule.shortName) && !(name == rule.longName))
                continue;
            option.name = rawCopy(rule.longName);
            if (rule.takesValue() && !inlineValue && i + 1 < arguments.getCount() &&
                arguments.getAt(i + 1).getAt(0) != '-') {
                option.value = rawCopy(arguments.getAt(i + 1));
                option.last = ++i;
            }
        }
        const int length = option.value.getLength();
        if (length > 2 && option.value.getAt(0) == '"' && option.value.getAt(length - 1) == '"') {
            SString inner;
            inner.append(option.value.getBuffer() + 1, length - 2);
            option.value = rawCopy(inner);
        }
        options.push_back(option);
    }
    return options;
}

std::vector<SString> portsOf(const SStringList& arguments)
{
    std::vector<SString> ports;
    for (const Option& option : optionsOf(arguments))
        if (option.name == "port")
            ports.push_back(rawCopy(option.value));
    return ports;
}

bool isGang(CmdLine& parsed)
{
    // A command line the checks refuse is said as such by the single run. The parse counted
    // each option as given.
    if (!parsed.checkProductionOptions())
        return false;
    for (int r = 0; r < parsed.rules.getCount(); ++r)
        if (parsed.rules.getAt(r).longName == "port")
            return parsed.rules.getAt(r).count > 1;
    return false;
}

SStringList argumentsFor(const SStringList& given, const SString& port, const SString& resultFile)
{
    SStringList& arguments = const_cast<SStringList&>(given);
    std::vector<bool> dropped(size_t(arguments.getCount()), false);
    for (const Option& option : optionsOf(given))
        if (option.name == "port" || option.name == "outfile")
            for (int i = option.first; i <= option.last; ++i)
                dropped[size_t(i)] = true;
    SStringList out;
    for (int i = 0; i < arguments.getCount(); ++i)
        if (!dropped[size_t(i)])
            out.add(rawCopy(arguments.getAt(i)));
    SString portOption("-c=");
    portOption.append(port);
    out.add(portOption);
    if (!resultFile.isEmpty()) {
        SString resultOption("-o=");
        resultOption.append(resultFile);
        out.add(resultOption);
    }
    return out;
}

int run(const SStringList& arguments)
{
    const std::vector<Option> options = optionsOf(arguments);
    const std::vector<SString> ports = portsOf(arguments);
    SString board, progSonst, outFile, flash, eeprom;
    bool batch = false;
    bool person = false;
    for (const Option& option : options) {
        if (option.name == "board")
            board = rawCopy(option.value);
        else if (option.name == "progSonst")
            progSonst = rawCopy(option.value);
        else if (option.name == "outfile")
            outFile = CmdLine::fromStartFolder(option.value);
        else if (option.name == "flash")
            flash = CmdLine::fromStartFolder(option.value);
        else if (option.name == "eeprom")
            eeprom = CmdLine::fromStartFolder(option.value);
        else if (option.name == "batch")
            batch = true;
        else if (option.name == "config" || option.name == "fuses")
            person = true;
    }
    ZentrimConfig config;
    config.setDefaults();
    // Without -p the runs burn with the board of the user's settings.
    if (board.isEmpty()) {
        config.load();
        board = config.getPriorityValue("board");
        if (progSonst.isEmpty())
            progSonst = config.getPriorityValue("progSonst");
    }
    config.outFile = rawCopy(outFile);
    config.setValue("dateiFlash", flash);
    config.setValue("dateiEEprom", eeprom);

    // What refuses the gang before any run starts: said, written into the result file.
    SString refusal;
    if (!batch || person) {
        refusal = "~~gangNeedsBatch~~Auf mehreren Ports (-c mehrfach) brennt Zentrim nur unbeaufsichtigt: mit -b, ohne "
                  "-cfg und -fuse.~~Zentrim burns on several ports (-c more than once) only unattended: with -b, "
                  "without -cfg and -fuse.";
    }
    // What takes one port only, the board list says (its column onePort): the board's entry,
    // or for the entry without a way of its own (the other avrdude programmers) the entry of
    // the programmer chosen.
    BoardList list;
    list.load();
    SString onePort;
    for (const BoardList::Board& entry : list.getBoards())
        if (entry.id == board) {
            onePort = entry.onePort;
            if (entry.progType.isEmpty() && !progSonst.isEmpty())
                for (const BoardList::Board& other : list.getBoards())
                    if (other.progSubType == progSonst && !other.onePort.isEmpty())
                        onePort = other.onePort;
            break;
        }
    if (refusal.isEmpty() && onePort == "bootloader")
        refusal.format("~~gangOnePortBoard~~Das Board %1$s brennt \xFC" "ber seinen Bootloader und nimmt nur "
                       "einen Port: -c darf nur einmal stehen.~~The board %1$s burns through its bootloader "
                       "and takes one port only: give -c once.",
                       board.c_str());
    for (size_t i = 0; i < ports.size() && refusal.isEmpty(); ++i) {
        if (SComPortSettings::isParallelPort(ports[i]) || onePort == "parallel")
            refusal.format("~~gangOnePortParallel~~Der Parallelport nimmt nur einen Port: -c darf nur einmal "
                           "stehen (%1$s).~~The parallel port takes one port only: give -c once (%1$s).",
                           ports[i].c_str());
        for (size_t j = 0; j < i && refusal.isEmpty(); ++j)
            if (ports[i] == ports[j] || SFileSystem::isSameFile(ports[i], ports[j]))
                refusal.format("~~gangPortTwice~~Der Port %1$s steht zweimal in der Kommandozeile.~~The port %1$s "
                               "is given twice.",
                               ports[i].c_str());
    }
    // A result file that must not be written is refused as a single run refuses it.
    SString resultRefusal;
    if (!outFile.isEmpty()) {
        const SString programFile = config.programFileOfOutFile();
        resultRefusal =
            programFile.isEmpty() ? config.refusedOutFileText() : ZentrimConfig::outFileIsProgramFileText(programFile);
    }
    SMapStringToString overall;
    overall.set("exitCode", "1");
    if (!refusal.isEmpty() || !resultRefusal.isEmpty()) {
        say(stderr, refusal.isEmpty() ? resultRefusal : refusal);
        overall.set("error", refusal);
        overall.set("stop", stopWordText(StopWord::refused));
        SString error;
        if (resultRefusal.isEmpty() && !writeResult(config, overall, {}, error))
            say(stderr, error);
        return 1;
    }
    // The runs' result files: in a folder of their own, as the run's own folder is held
    // locked while the gang lives, and a result file is written under a lock on its folder.
    // Without it no port's outcome could be read: the gang does not start.
    std::string folder = platform::runTempFolder();
    int folderError = folder.empty() ? EACCES : 0;
    if (folderError == 0 && mkdir((folder += "/ports").c_str(), 0700) != 0)
        folderError = errno;
    if (folderError != 0) {
        SString line;
        line.format("~~gangNoResultFolder~~Es kann kein tempor\xE4rer Ordner f\xFCr die Ergebnisse der Ports "
                    "angelegt werden (%1$s); es wurde nichts gebrannt.~~No temporary folder can be made for the "
                    "results of the ports (%1$s); nothing was burnt.",
                    SError::getSystemText(folderError).c_str());
        say(stderr, line);
        overall.set("error", line);
        overall.set("stop", stopWordText(StopWord::refused));
        SString error;
        if (!outFile.isEmpty() && !writeResult(config, overall, {}, error))
            say(stderr, error);
        return 1;
    }
    // From the start until the gang has ended, the result file says "failed".
    overall.set("error", "~~runNotFinished~~Der Lauf ist nicht zu Ende gegangen.~~The run did not come to its end.");
    overall.set("stop", stopWordText(StopWord::failed));
    SString resultError;
    if (!outFile.isEmpty())
        writeResult(config, overall, {}, resultError);
    std::string program = platform::ownExecutablePath();
    if (program.empty())
        program = "/proc/self/exe";

    // The signals that end a run go to every run of the gang; the gang waits for them. The
    // end of a run wakes the gang as well.
    sigset_t ending, oldMask;
    sigemptyset(&ending);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, &oldMask);
    const int signals = signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
    struct sigaction noted {};
    struct sigaction previous[3] {};
    const int endingSignals[3] = {SIGTERM, SIGINT, SIGHUP};
    if (signals < 0) {
        // Without the descriptor the signals come as they are: a handler notes the first,
        // and the wait below looks for it (and for the runs' ends) on a clock.
        noted.sa_handler = noteEndingSignal;
        sigemptyset(&noted.sa_mask);
        for (int i = 0; i < 3; ++i)
            sigaction(endingSignals[i], &noted, &previous[i]);
        sigset_t unblocked = oldMask;
        for (int signal : endingSignals)
            sigdelset(&unblocked, signal);
        sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    }

    std::vector<PortRun> runs(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        PortRun& run = runs[i];
        run.port = rawCopy(ports[i]);
        if (!folder.empty()) {
            std::string file = folder + "/port" + std::to_string(i + 1) + ".ini";
            const std::string held = cp1252::fromOs(file);
            run.resultFile.append(held.data(), int(held.size()));
        }
        std::string why;
        if (!start(run, program, argumentsFor(arguments, run.port, run.resultFile), oldMask, why)) {
            SString line;
            line.format("~~gangStartFailed~~Der Lauf f\xFCr den Port %1$s konnte nicht gestartet werden: %2$s~~The "
                        "run for the port %1$s could not be started: %2$s",
                        run.port.c_str(), why.c_str());
            say(stderr, line);
            run.ended = true;
            run.status = 127 << 8;
        }
        SDebug::instance().printf("GangRun::run(..) Port %s pid %d", run.port.c_str(), int(run.pid));
    }

    int endedBy = 0;
    for (;;) {
        std::vector<pollfd> watched;
        for (PortRun& run : runs) {
            if (run.out >= 0)
                watched.push_back({run.out, POLLIN, 0});
            if (run.err >= 0)
                watched.push_back({run.err, POLLIN, 0});
        }
        if (signals >= 0)
            watched.push_back({signals, POLLIN, 0});
        bool open = false;
        for (PortRun& run : runs)
            open = open || !run.ended || run.out >= 0 || run.err >= 0;
        if (!open)
            break;
        // A run's output and its end (SIGCHLD) wake the gang; only without the signal
        // descriptor is the end looked for on a clock.
        poll(watched.data(), nfds_t(watched.size()), signals >= 0 ? -1 : 100);
        if (signals < 0 && g_endingSignal != 0 && endedBy == 0) {
            endedBy = int(g_endingSignal);
            for (PortRun& run : runs)
                if (!run.ended && run.pid > 0)
                    kill(run.pid, endedBy);
        }
        if (signals >= 0) {
            signalfd_siginfo info {};
            while (::read(signals, &info, sizeof info) == ssize_t(sizeof info)) {
                if (info.ssi_signo == SIGCHLD)
                    continue;
                endedBy = int(info.ssi_signo);
                for (PortRun& run : runs)
                    if (!run.ended && run.pid > 0)
                        kill(run.pid, endedBy);
            }
        }
        for (PortRun& run : runs) {
            std::string prefix = "[";
            prefix += run.port.toOs();
            prefix += "] ";
            drain(run.out, run.pendingOut, prefix, 1);
            drain(run.err, run.pendingErr, prefix, 2);
            if (!run.ended && run.pid > 0 && waitpid(run.pid, &run.status, WNOHANG) == run.pid) {
                run.ended = true;
                // What is left in the pipes comes now; a pipe a left-over process holds
                // open does not keep the gang waiting.
                drain(run.out, run.pendingOut, prefix, 1);
                drain(run.err, run.pendingErr, prefix, 2);
                for (int* fd : {&run.out, &run.err})
                    if (*fd >= 0) {
                        ::close(*fd);
                        *fd = -1;
                    }
            }
        }
    }
    if (signals >= 0)
        ::close(signals);
    else
        for (int i = 0; i < 3; ++i)
            sigaction(endingSignals[i], &previous[i], nullptr);

    if (endedBy != 0) {
        // Ended as a single run ends on the signal: the result file keeps its "failed".
        platform::removeRunTempFolder();
        signal(endedBy, SIG_DFL);
        sigprocmask(SIG_SETMASK, &oldMask, nullptr);
        raise(endedBy);
        return 128 + endedBy;
    }
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);

    // One line per port, and the result file's section of each.
    std::vector<SMapStringToString> sections(runs.size());
    int succeeded = 0;
    SString failures;
    // How the gang stopped: none when every port burnt; the ports' word when the failed ones
    // share it, else failed.
    std::optional<StopWord> gangStop;
    for (size_t i = 0; i < runs.size(); ++i) {
        PortRun& run = runs[i];
        SString exitCode("1"), error, serial, word;
        SFileIni ini;
        // A run that ended with its own failure code and left no result file to read could
        // not write it.
        if (run.resultFile.isEmpty() || !ini.open(run.resultFile, false, true)) {
            if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1)
                word = stopWordText(StopWord::outFile);
        } else {
            exitCode = ini.getValue("result", "exitCode", "1");
            error = ini.getValue("result", "error", "");
            serial = ini.getValue("result", "serial", "");
            word = ini.getValue("result", "stop", "");
        }
        const bool ok = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0 && exitCode == "0";
        // The port's own word; a run ended by a signal was cancelled, one that wrote none failed.
        StopWord stop = stopWordFromText(std::string_view(word.getBuffer(), size_t(word.getLength())))
                            .value_or(StopWord::failed);
        if (ok)
            stop = StopWord::none;
        else if (WIFSIGNALED(run.status))
            stop = StopWord::cancelled;
        else if (stop == StopWord::none)
            stop = StopWord::failed;
        if (!ok)
            gangStop = !gangStop || *gangStop == stop ? stop : StopWord::failed;
        if (WIFSIGNALED(run.status))
            error.format("~~gangSignal~~beendet durch das Signal %1$d~~ended by the signal %1$d",
                         WTERMSIG(run.status));
        else if (!ok && error.isEmpty())
            error.format("~~gangExitCode~~beendet mit dem Exit-Code %1$d~~ended with the exit code %1$d",
                         WEXITSTATUS(run.status));
        SString line;
        if (ok) {
            ++succeeded;
            if (serial.isEmpty())
                line.format("~~gangOk~~%1$s: OK~~%1$s: OK", run.port.c_str());
            else
                line.format("~~gangSerial~~%1$s: OK, Seriennummer %2$s~~%1$s: OK, serial number %2$s",
                            run.port.c_str(), serial.c_str());
            say(stdout, line);
        } else {
            line.format("~~gangFailed~~%1$s: FEHLER: %2$s~~%1$s: FAILED: %2$s", run.port.c_str(), error.c_str());
            say(stderr, line);
            if (!failures.isEmpty())
                failures += " | ";
            failures.append(run.port);
            failures += ": ";
            failures.append(error);
        }
        SMapStringToString& section = sections[i];
        section.set("port", run.port);
        section.set("exitCode", ok ? "0" : "1");
        section.set("error", ok ? SString() : error);
        section.set("stop", stopWordText(stop));
        if (!serial.isEmpty())
            section.set("serial", serial);
    }
    SString total;
    total.formatPlural(runs.size(),
                       "~~gangTotal~~%1$d von %2$d Port erfolgreich.~~%1$d von %2$d Ports erfolgreich.~~%1$d of %2$d "
                       "port succeeded.~~%1$d of %2$d ports succeeded.",
                       succeeded, int(runs.size()));
    say(succeeded == int(runs.size()) ? stdout : stderr, total);

    const bool allOk = succeeded == int(runs.size());
    overall.set("exitCode", allOk ? "0" : "1");
    overall.set("error", failures);
    overall.set("stop", stopWordText(gangStop.value_or(StopWord::none)));
    if (!outFile.isEmpty() && !writeResult(config, overall, sections, resultError)) {
        say(stderr, resultError);
        return 1;
    }
    return allOk ? 0 : 1;
}

} // namespace GangRun
