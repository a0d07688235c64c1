#include "SConsolenAgent.h"

#include "Cp1252.h"
#include "RunLoop.h"
#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SError.h"
#include "STime.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <glib-unix.h>
#include <glib.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::atomic<unsigned int> g_cancels{0};
std::atomic<bool> g_startsRefused{false};

// The threads waiting for a child right now: a cancel wakes them, so that each ends its
// child at once.
struct Waiters {
    std::mutex mutex;
    std::multiset<platform::ThreadId> threads;
};

Waiters& waiters()
{
    static Waiters* shared = new Waiters;
    return *shared;
}

void dropSource(GSource*& source)
{
    if (!source)
        return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

bool isAscii(std::string_view bytes)
{
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// A line the child wrote in UTF-8 becomes cp1252 (characters cp1252 lacks kept in their
// escaped form, so a file name reads as the user wrote it); a line that is not valid UTF-8
// is kept byte for byte. Appended to out.
void appendFromChild(std::string& out, std::string_view bytes)
{
    // Plain ASCII reads the same either way: nearly every line a console program prints.
    if (!isAscii(bytes) && cp1252::isUtf8(bytes))
        out += cp1252::fromOs(bytes);
    else
        out.append(bytes);
}

// The bytes without any carriage return or line feed (a progress bar's, or a line end that
// came with a line) appended to text.
void appendWithoutLineEnds(SString& text, std::string_view bytes)
{
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
        const char* stop = at;
        while (stop < end && *stop != '\r' && *stop != '\n')
            ++stop;
        if (stop > at)
            text.append(at, static_cast<int>(stop - at));
        if (stop == end)
            break;
        at = stop + 1;
    }
}

// Starts as a text of the program's own ("~~key~~..."), which an assignment translates.
bool startsWithTildes(std::string_view bytes)
{
    return bytes.size() >= 2 && bytes[0] == '~' && bytes[1] == '~';
}

// What the held lines may keep of their buffer's memory once all are handed out: a burst of
// long lines gives the rest back.
constexpr size_t kKeptLineBytes = size_t(1) << 20;

// Finds an executable on the given PATH value; "" when none.
std::string findOnPath(const std::string& program, const std::string& pathValue)
{
    size_t start = 0;
    while (start <= pathValue.size()) {
        size_t end = pathValue.find(':', start);
        if (end == std::string::npos)
            end = pathValue.size();
        // An empty entry means the current folder.
        std::string candidate = end > start ? pathValue.substr(start, end - start) : std::string(1, '.');
        candidate.push_back('/');
        candidate.append(program);
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

}  // namespace

SConsolenAgent::SConsolenAgent()
{
    sConsoleTitle = "Qox-Console";
    sLineSeparator = "\n";
}

SConsolenAgent::~SConsolenAgent()
{
    killAllTimers();
    unwatchChild();
    // A child that outlives its runner would be left unreaped.
    if (process.isStarted() && process.isRunning())
        process.terminate(200);
    closePipes();
}

void SConsolenAgent::cancelAll()
{
    g_startsRefused = true;
    ++g_cancels;
    std::lock_guard<std::mutex> lock(waiters().mutex);
    for (platform::ThreadId thread : waiters().threads)
        platform::RunLoop::wake(thread);
}

void SConsolenAgent::allowStart()
{
    g_startsRefused = false;
}

bool SConsolenAgent::start(const SString& program, const SString& arguments, const SString& folder)
{
    SString args(arguments);
    args.trim();
    return startArguments(program, platform::splitCommandLine(args.toOs()), folder, args);
}

bool SConsolenAgent::start(const SString& program, const SStringList& arguments, const SString& folder)
{
    SStringList given(arguments);
    std::vector<std::string> list;
    SString shown;
    for (int i = 0; i < given.getCount(); ++i) {
        list.push_back(given.getAt(i).toOs());
        // The debug line shows each argument in brackets: where one ends is visible.
        if (i > 0)
            shown += " ";
        shown += "[";
        shown += given.getAt(i);
        shown += "]";
    }
    return startArguments(program, list, folder, shown);
}

bool SConsolenAgent::startArguments(const SString& program, const std::vector<std::string>& arguments,
                                    const SString& folder, const SString& shown)
{
    // Taken before the test: a cancel between the two still reaches this child.
    cancelsAtStart = g_cancels.load();
    lastOutputTick = STime::getTickCount();
    if (g_startsRefused.load()) {
        sLastError = "~~userAbort~~Abbruch durch Nutzer";
        return false;
    }
    if (process.isStarted() && process.isRunning()) {
        // Starting over a running child would lose track of it.
        sLastError = SError::getSystemText(EBUSY);
        return false;
    }
    SString workFolder(folder);
    if (workFolder.isEmpty())
        workFolder = SApplicationBasic::instance().getProgramFolder();

    // The child's environment: ours with the changes applied; ours stays as it is.
    std::map<std::string, std::string> env;
    bool ownEnvironment = !sEnvironment.isEmpty();
    if (ownEnvironment) {
        for (char** e = environ; e && *e; ++e) {
            std::string entry(*e);
            size_t eq = entry.find('=');
            if (eq != std::string::npos && eq > 0)
                env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        SString text(sEnvironment);
        text.replace("\r\n", "\n", true);
        SStringList changes;
        changes.split(text, "\n");
        for (int i = 0; i < changes.getCount(); ++i) {
            std::string line = changes.getAt(i).toOs();
            size_t eq = line.find('=');
            if (line.empty() || eq == std::string::npos || eq == 0)
                continue;
            std::string name = line.substr(0, eq);
            std::string value = line.substr(eq + 1);
            size_t second = value.find('=');
            if (second != std::string::npos)
                value.resize(second);
            if (name.back() == '+') {
                name.pop_back();
                const std::string current = env.count(name) ? env[name] : std::string();
                bool endsWith = current.size() >= value.size() &&
                                current.compare(current.size() - value.size(), value.size(), value) == 0;
                value = endsWith ? current : current + value;
            }
            env[name] = value;
        }
    }
    std::vector<std::string> envLines;
    for (const auto& [name, value] : env)
        envLines.push_back(name + "=" + value);

    // The program: a bare name is looked up on the child's PATH, a relative path is taken
    // from our current folder (the child starts in its own).
    std::string programPath = program.toOs();
    if (programPath.find('/') == std::string::npos) {
        std::string pathValue;
        if (ownEnvironment)
            pathValue = env.count("PATH") ? env["PATH"] : std::string();
        else if (const char* p = getenv("PATH"))
            pathValue = p;
        std::string found = findOnPath(programPath, pathValue);
        if (!found.empty())
            programPath = found;
    }
    if (!programPath.empty() && programPath[0] != '/' && programPath.find('/') != std::string::npos) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            programPath = std::string(cwd) + "/" + programPath;
    }

    platform::Process::Options options;
    options.argv.push_back(programPath);
    for (const std::string& a : arguments)
        options.argv.push_back(a);
    options.workingDirectory = workFolder.toOs();
    options.environment = ownEnvironment ? &envLines : nullptr;
    options.redirect = !bNoRedirect;
    // A console program (avrdude) ends with us: never left running alone on a port.
    options.dieWithParent = true;

    SString msg("SConsolenAgent::start(..) \"");
    msg += program;
    msg += "\" ";
    msg += shown;
    SDebug::instance().print(msg);

    if (!process.start(options)) {
        sLastError = SError::getSystemText(process.lastError());
        return false;
    }
    // The silence counts from when the child exists: making it may take a while.
    lastOutputTick = STime::getTickCount();
    sOutput = "";
    sErrorOutput = "";
    nState = 1;
    bInPoll = false;
    endPending = false;
    outputClosed = false;
    errorClosed = false;
    lineHungUp = false;
    watchChild();
    // Without a descriptor of the child's end, a timer looks for it.
    if (process.endFd() < 0)
        timerId = startTimer(200, 0, 0, 0);
    return true;
}

void SConsolenAgent::watchChild()
{
    unwatchChild();
    GMainContext* context = platform::RunLoop::context();
    auto attach = [&](int fd, GSourceFunc callback) -> GSource* {
        if (fd < 0)
            return nullptr;
        GSource* source = g_unix_fd_source_new(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(source, callback, this, nullptr);
        g_source_attach(source, context);
        return source;
    };
    if (!bNoRedirect) {
        const GSourceFunc onPipe = G_SOURCE_FUNC(+[](int, GIOCondition, gpointer self) -> gboolean {
            static_cast<SConsolenAgent*>(self)->onPipeEvent();
            return G_SOURCE_CONTINUE;
        });
        outputSource = attach(process.outputFd(), onPipe);
        if (bReadError)
            errorSource = attach(process.errorFd(), onPipe);
        // GLib takes a source that may not recurse out of the poll while it runs and puts it
        // back after, and each of the two wakes the loop's next poll at once: a pipe event
        // would cost two polls. A pipe may recurse: the pipes are read before anything is
        // handed on, and what a nested pump reads is handed on by the outer delivery.
        for (GSource* pipe : {outputSource, errorSource})
            if (pipe)
                g_source_set_can_recurse(pipe, TRUE);
    }
    endSource = attach(process.endFd(), G_SOURCE_FUNC(+[](int, GIOCondition, gpointer self) -> gboolean {
                           static_cast<SConsolenAgent*>(self)->onEndEvent();
                           return G_SOURCE_CONTINUE;
                       }));
}

void SConsolenAgent::unwatchChild()
{
    dropSource(outputSource);
    dropSource(errorSource);
    dropSource(endSource);
    dropSource(hangUpSource);
}

// The line's hang-up, watched from the first wait of a run to its end: a source made for
// every wait would be added to and taken from the loop's descriptors each time.
void SConsolenAgent::watchHangUp()
{
    if (hangUpFd < 0 || hangUpSource || lineHungUp)
        return;
    hangUpSource = g_unix_fd_source_new(hangUpFd, GIOCondition(G_IO_HUP | G_IO_ERR));
    g_source_set_callback(hangUpSource, G_SOURCE_FUNC(+[](int, GIOCondition, gpointer self) -> gboolean {
                              auto* agent = static_cast<SConsolenAgent*>(self);
                              agent->lineHungUp = true;
                              // Returning REMOVE destroys the source; the reference is ours.
                              g_source_unref(agent->hangUpSource);
                              agent->hangUpSource = nullptr;
                              return G_SOURCE_REMOVE;
                          }),
                          this, nullptr);
    g_source_attach(hangUpSource, platform::RunLoop::context());
}

// While the end source watches the child, its end is known when the loop has seen it: no
// system call per look. Without that source, or once it has reported, the kernel is asked.
bool SConsolenAgent::childRunning()
{
    if (endSource && !process.hasEnded())
        return true;
    return process.isStarted() && process.isRunning();
}

bool SConsolenAgent::haveOutput() const
{
    return bLineMode ? linesHeld() > 0 : !(sOutput.isEmpty() && sErrorOutput.isEmpty());
}

// What the child wrote is taken as it comes; a pipe whose writing end has closed would be
// readable for ever and is no longer watched. onOutput and onFinished are not called again
// from inside themselves (a handler that pumps): the end is then handed on when they return.
void SConsolenAgent::onPipeEvent()
{
    ++events;
    readFromStream();
    if (outputClosed)
        dropSource(outputSource);
    if (errorClosed)
        dropSource(errorSource);
    deliver(false);
}

// The child has ended: what is left in the pipes is taken, then onFinished.
void SConsolenAgent::onEndEvent()
{
    ++events;
    if (process.isRunning())
        return;
    dropSource(endSource);
    dropSource(hangUpSource);
    readFromStream();
    deliver(true);
}

void SConsolenAgent::deliver(bool ended)
{
    if (ended)
        endPending = true;
    if (bInPoll) {
        // Read while onOutput ran (a handler that pumps): handed on when it returns.
        deliverAgain = true;
        return;
    }
    bInPoll = true;
    do {
        deliverAgain = false;
        if (haveOutput())
            onOutput();
    } while (deliverAgain);
    if (endPending) {
        endPending = false;
        onFinished();
    }
    bInPoll = false;
}

void SConsolenAgent::cutLines(SString& buffer, int newFrom)
{
    if (!bLineMode || sLineSeparator.isEmpty())
        return;
    // Every whole line first, then the text they took cut off once: a chunk of many short
    // lines costs its length, not its length times its lines. The text before the chunk
    // holds no line end (it was cut before): only the new bytes are searched, and a long
    // line that comes in many chunks (a progress bar of carriage returns) costs its length.
    int from = 0;
    int pos;
    const int searchFrom = std::max(0, newFrom - (sLineSeparator.getLength() - 1));
    while ((pos = buffer.find(sLineSeparator, std::max(from, searchFrom))) >= 0) {
        holdLine(buffer.getBuffer() + from, static_cast<size_t>(pos - from), true);
        from = pos + sLineSeparator.getLength();
    }
    if (from > 0)
        buffer.removeAt(0, from);
}

void SConsolenAgent::holdLine(const char* bytes, size_t length, bool fromChild)
{
    const std::string_view line(bytes, length);
    if (fromChild)
        appendFromChild(lineBytes, line);
    else
        lineBytes.append(line);
    lineEnds.push_back(lineBytes.size());
}

void SConsolenAgent::readFromStream()
{
    if (bNoRedirect)
        return;
    // Looked at before reading: once the child has ended, all it wrote is in the pipes.
    const bool ended = process.isStarted() && !childRunning();
    auto take = [](const std::string& chunk, SString& buffer) {
        // A zero byte would end the text early: it is left out, the rest is kept.
        const char* at = chunk.data();
        const char* const end = at + chunk.size();
        while (at < end) {
            const char* zero = static_cast<const char*>(std::memchr(at, '\0', static_cast<size_t>(end - at)));
            const char* stop = zero ? zero : end;
            buffer.append(at, static_cast<int>(stop - at));
            if (!zero)
                break;
            at = zero + 1;
        }
    };
    // New output is a sign of life unless all of it is quiet: whole lines and the start of
    // the line still open are judged by quietOutput.
    auto judge = [this](const std::string& chunk, SString& buffer, size_t linesBefore) {
        if (chunk.empty())
            return;
        bool alive = !quietOutput;
        for (size_t i = linesBefore; !alive && i < lineEnds.size(); ++i) {
            const size_t begin = i == 0 ? 0 : lineEnds[i - 1];
            probe = nullptr;
            probe.append(lineBytes.data() + begin, static_cast<int>(lineEnds[i] - begin));
            alive = !quietOutput(probe);
        }
        if (!alive && !buffer.isEmpty())
            alive = !quietOutput(buffer);
        if (alive)
            lastOutputTick = STime::getTickCount();
    };
    std::string chunk;
    if (bReadError && process.errorFd() >= 0) {
        process.readError(chunk, &errorClosed);
        const int held = sErrorOutput.getLength();
        take(chunk, sErrorOutput);
        const size_t before = lineEnds.size();
        cutLines(sErrorOutput, held);
        judge(chunk, sErrorOutput, before);
    }
    chunk.clear();
    process.readOutput(chunk, &outputClosed);
    const int held = sOutput.getLength();
    take(chunk, sOutput);
    const size_t before = lineEnds.size();
    cutLines(sOutput, held);
    judge(chunk, sOutput, before);

    // Once the child has ended no line end will follow: a last line without one is a line.
    if (bLineMode && ended) {
        for (SString* rest : {&sErrorOutput, &sOutput}) {
            if (rest->isEmpty())
                continue;
            holdLine(rest->getBuffer(), static_cast<size_t>(rest->getLength()), true);
            *rest = "";
        }
    }
}

bool SConsolenAgent::getOutput(SString& text)
{
    text = "";
    // Lines still waiting are handed out first: a read for each line would cost two calls
    // into the kernel per line of a long output.
    if (!bLineMode || linesHeld() == 0)
        readFromStream();
    if (bLineMode) {
        if (linesHeld() == 0)
            return false;
        const size_t begin = linesTaken == 0 ? 0 : lineEnds[linesTaken - 1];
        const size_t end = lineEnds[linesTaken++];
        appendWithoutLineEnds(text, std::string_view(lineBytes).substr(begin, end - begin));
        dropTakenLines();
        return true;
    }
    if (sErrorOutput.isEmpty() && sOutput.isEmpty())
        return false;
    std::string bytes(sErrorOutput.getBuffer(), static_cast<size_t>(sErrorOutput.getLength()));
    bytes.append(sOutput.getBuffer(), static_cast<size_t>(sOutput.getLength()));
    std::string converted;
    appendFromChild(converted, bytes);
    text.append(converted.data(), static_cast<int>(converted.size()));
    sErrorOutput = "";
    sOutput = "";
    return true;
}

void SConsolenAgent::onTimer(unsigned int id, unsigned int, unsigned int, unsigned int)
{
    if (bInPoll)
        return;
    const bool ended = getState() == 3;
    if (ended)
        killTimer(id);
    readFromStream();
    deliver(ended);
}

int SConsolenAgent::getState()
{
    return lookAtState(true);
}

// exact: the kernel is asked whether the child runs; otherwise its end counts once the run
// loop has seen it (the waits, which pump the loop between their looks).
int SConsolenAgent::lookAtState(bool exact)
{
    if (process.isStarted() && g_cancels.load() != cancelsAtStart && process.isRunning()) {
        SDebug::instance().print("SConsolenAgent::getState(..) Abbruch: das Programm wird beendet");
        process.terminate(200);
    }
    if (process.isStarted())
        nState = (exact ? process.isRunning() : childRunning()) ? 2 : 3;
    return nState;
}

bool SConsolenAgent::isFinished()
{
    return getState() == 3;
}

int SConsolenAgent::getExitCode()
{
    if (!process.isStarted())
        return -1;
    return process.exitCode();
}

bool SConsolenAgent::terminate()
{
    if (!process.isStarted() || !process.isRunning())
        return true;
    return process.terminate(200);
}

bool SConsolenAgent::write(const SString& text)
{
    return process.write(std::string(text.getBuffer(), static_cast<size_t>(text.getLength())));
}

bool SConsolenAgent::waitForOutput(int timeoutMs)
{
    // The child's sources count what they see; the wait ends at the first news. Only where
    // the kernel gave no descriptor of the child's end is that end looked for every 20 ms.
    const unsigned seen = events;
    const bool endWatched = process.endFd() >= 0;
    auto waiting = [&] {
        // A cancel ends the wait, so the caller's next state query ends the child.
        const bool cancelled = g_cancels.load() != cancelsAtStart;
        if (events != seen || lineHungUp || cancelled || haveOutput() || !process.isStarted())
            return false;
        return endWatched ? !process.hasEnded() : process.isRunning();
    };
    waitPumped = false;
    if (!waiting())
        return true;

    // Only the hang-up of the line: what arrives on it is the child's to read.
    watchHangUp();
    const platform::ThreadId self = platform::RunLoop::currentThreadId();
    {
        std::lock_guard<std::mutex> lock(waiters().mutex);
        waiters().threads.insert(self);
    }
    // The caller has just pumped and looked: the wait begins with the sleep.
    const bool woken =
        platform::RunLoop::sleepWhile(waiting, endWatched ? platform::RunLoop::kUntilWoken : 20, timeoutMs);
    waitPumped = true;
    {
        std::lock_guard<std::mutex> lock(waiters().mutex);
        waiters().threads.erase(waiters().threads.find(self));
    }
    return woken;
}

bool SConsolenAgent::waitForEnd(int silenceMs, const std::function<bool()>& take)
{
    bool ended = false;
    // After a wait that pumped, the end source has had its say; after one that returned at
    // once (output nobody took), only the kernel knows.
    waitPumped = false;
    while (lookAtState(!waitPumped) != 3) {
        if (!take()) {
            ended = true;
            terminate();
            break;
        }
        int left = -1;
        if (silenceMs >= 0) {
            const DWORD quiet = STime::ticksSince(lastOutputTick);
            if (quiet > DWORD(silenceMs)) {
                ended = true;
                terminate();
                break;
            }
            left = int(DWORD(silenceMs) - quiet) + 1;
        }
        waitForOutput(left);
    }
    take();
    dropSource(hangUpSource);
    return !ended;
}

bool SConsolenAgent::runAndWait(const SString& program, const SString& arguments, const SString& folder)
{
    bool ok = start(program, arguments, folder);
    waitPumped = false;
    while (ok && lookAtState(!waitPumped) != 3)
        waitForOutput(-1);
    return ok;
}

void SConsolenAgent::addOutput(const SString& text)
{
    // A text of the program's own ("~~key~~...") is translated, and so is each piece that
    // starts as one: as often as its text still starts as one, up to five times (the piece
    // cut off and each copy kept of it); any other piece is kept as it is.
    SString translated;
    const SString* whole = &text;
    if (startsWithTildes(std::string_view(text.getBuffer(), static_cast<size_t>(text.getLength())))) {
        translated = text;
        whole = &translated;
    }
    const std::string_view all(whole->getBuffer(), static_cast<size_t>(whole->getLength()));
    size_t from = 0;
    for (;;) {
        const size_t hit = all.find("\r\n", from);
        const std::string_view piece = all.substr(from, hit == std::string_view::npos ? std::string_view::npos : hit - from);
        if (startsWithTildes(piece)) {
            SString kept;
            kept.assign(piece.data(), static_cast<int>(piece.size()));
            for (int copies = 0;
                 copies < 4 && startsWithTildes(std::string_view(kept.getBuffer(), static_cast<size_t>(kept.getLength())));
                 ++copies) {
                const SString copy(kept);
                kept = nullptr;
                kept.append(copy);
            }
            holdLine(kept.getBuffer(), static_cast<size_t>(kept.getLength()), false);
        } else {
            holdLine(piece.data(), piece.size(), false);
        }
        if (hit == std::string_view::npos)
            break;
        from = hit + 2;
    }
    onOutput();
}

void SConsolenAgent::clearOutput()
{
    readFromStream();
    sOutput = "";
    sErrorOutput = "";
    lineBytes.clear();
    lineEnds.clear();
    linesTaken = 0;
}

// Lines handed out leave the buffer all at once: when every line is taken, or when the
// taken ones are the larger part of many, in their number and in their bytes (a child that
// writes as fast as it is read). Removing each from the front would move the rest for every
// line; so what is moved is never more than what goes.
void SConsolenAgent::dropTakenLines()
{
    const size_t count = lineEnds.size();
    if (linesTaken == 0)
        return;
    if (linesTaken == count) {
        lineEnds.clear();
        lineBytes.clear();
        linesTaken = 0;
        if (lineBytes.capacity() > kKeptLineBytes)
            std::string().swap(lineBytes);
        if (lineEnds.capacity() * sizeof(size_t) > kKeptLineBytes)
            std::vector<size_t>().swap(lineEnds);
        return;
    }
    const size_t cut = lineEnds[linesTaken - 1];
    if ((linesTaken >= 1024 || cut >= 65536) && linesTaken * 2 >= count && cut * 2 >= lineBytes.size()) {
        lineBytes.erase(0, cut);
        lineEnds.erase(lineEnds.begin(), lineEnds.begin() + static_cast<std::ptrdiff_t>(linesTaken));
        for (size_t& end : lineEnds)
            end -= cut;
        linesTaken = 0;
    }
}

void SConsolenAgent::setEnvironment(const SString& text)
{
    sEnvironment = text;
}

void SConsolenAgent::closePipes()
{
    dropSource(outputSource);
    dropSource(errorSource);
    process.closePipes();
}
