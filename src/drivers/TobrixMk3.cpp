/*
 * Drives a Tobrix programmer over a serial port with short text commands, to read, write, burn and
 * verify the memories and fuse bytes of an AVR chip. The memory and fuse operations queue named
 * jobs between enterPM and leavePM and then wait in runQueue(); on the work thread executeJob()
 * looks up the name and calls the matching work_ method. These methods mostly send one line with
 * command() and get the outcome from readReply(), while block reads take raw bytes from the port.
 * connect() has to succeed before jobs can be queued. The port, lastFailure, the error code and
 * jobsDone carry the outcome from one layer to the next.
 */
#include "TobrixMk3.h"

#include "AvrMcuXml.h"
#include "FuseSet.h"
#include "IspReadForm.h"
#include "SDebug.h"
#include "SSmartCmd.h"
#include "STime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr uint8_t kEsc = 27;
// The two block sizes don't go to the programmer, which is asked for the whole range at once. They
// set how many bytes one read time-out covers and how often progress and an abort are looked at.
constexpr int kFlashBlock = 1024;
constexpr int kEepromBlock = 128;
// Upper limit for the byte count of one sum command, so that a large memory is summed in several
// short waits.
constexpr int kSumChunk = 10240;
// Differing bytes named after a failed flash verification.
constexpr int kMaxDifferences = 21;

const char* const kTimeOutStartProgMode = "~~timeOutStartProgMode~~Timeout beim Starten des Programmiermodus.";
const char* const kTimeOutLeaveProgMode = "~~timeOutLeaveProgMode~~Timeout beim Beenden des Programmiermodus.";
const char* const kTimeOutReadSig = "~~timeOutReadSig~~Timeout beim Lesen der Signatur.";
const char* const kTimeOutReadVer = "~~timeOutReadVer~~Timeout beim Lesen der Versionsnummer.";
const char* const kTimeOutWriteFlash = "~~timeOutWriteFlash~~Timeout beim Schreiben des Flash.";
const char* const kTimeOutWriteEeprom = "~~timeOutWritEeprom~~Timeout beim Schreiben des EEPROM.";
const char* const kTimeOutReadFuses = "~~timeOutReadFuses~~Timeout beim Lesen der Fuse-Bits.";
const char* const kTimeOutReadCalibration = "~~timeOutReadCalibration~~Timeout beim Lesen des Calibration-Bytes.";
const char* const kTimeOutWriteFuses = "~~timeOutWriteFuses~~Timeout beim Schreiben der Fuse-Bits.";
const char* const kTimeOutReadFlash = "~~timeOutReadFlash~~Timeout beim Lesen des Flash.";
const char* const kTimeOutReadEeprom = "~~timeOutReadEeprom~~Timeout beim Lesen des EEPROM.";

// Selector character of a fuse or lock name; 0 for any other name.
char selectorOf(const SString& name)
{
    // Both names share selector '1', so a set of values should hold one of them, not both: each
    // entry would be handled as the same byte.
    if (name == "lfuse" || name == "fuse")
        return '1';
    if (name == "hfuse")
        return '2';
    if (name == "efuse")
        return '3';
    if (name == "lock")
        return 'L';
    return 0;
}

// Reverse of selectorOf(), except that "fuse" comes back as "lfuse". The result is the name used
// for the IspReadForm look-ups and in the progress text.
const char* resultNameOf(char selector)
{
    switch (selector) {
    case '1': return "lfuse";
    case '2': return "hfuse";
    case '3': return "efuse";
    case 'L': return "lock";
    default: return "";
    }
}

// The memory's bytes as a text (what the "fuses" entry carries).
SString textOf(const SMem& data)
{
    SString text;
    if (data.getSize() > 0)
        text.append(reinterpret_cast<const char*>(data.getBuffer()), data.getSize());
    return text;
}

// The blank-separated items of a reply, taken one after the other.
class Items {
public:
    explicit Items(const SString& text) : text(text) {}
    // For "225 217" the first call takes positions 0 to 3 and leaves at on the blank; the second
    // skips it and takes 217. Past the end the item is empty and at stays where it is, so extra
    // calls do no harm to the position.
    int next()
    {
        while (at < text.getLength() && text.getAt(at) == ' ')
            ++at;
        int end = at;
        while (end < text.getLength() && text.getAt(end) != ' ')
            ++end;
        SString item = text.mid(at, end - at);
        at = end;
        return item.toInt();
    }

private:
    // A copy, not a reference: readFuseLock() may pass a temporary string that is gone once the
    // constructor call is over.
    SString text;
    int at = 0;
};

double secondsSince(DWORD started)
{
    return static_cast<double>(STime::ticksSince(started)) / 1000.0;
}


} // namespace

TobrixMk3::TobrixMk3() = default;

TobrixMk3::~TobrixMk3()
{
    disconnect();
    stop();
}

int TobrixMk3::config(const SMapStringToString& settings)
{
    takePortSettings(settings, portName, port, &expectedMcu);
    return 1;
}

// Opens the port, switches the programmer's mode and, if an MCU is configured, checks the chip's
// signature against it. It runs on the caller's thread and calls work_readSignature() directly,
// without a job. The found values are cleared first, so a failed attempt never shows the chip of
// an earlier one.
int TobrixMk3::connect()
{
    foundMcu = "";
    foundSignature = "";
    mcuMismatch = false;
    if (!openPort(portName, port, true))
        return 0;
    // The second call is made only if the first found no answer at any rate, which makes up to
    // eight exchanges before giving up. The settings are kept, so the port stays as the successful
    // exchange left it.
    if (!sendSmartCmd('m', true) && !sendSmartCmd('m', true)) {
        SDebug::instance().print("TobrixMk3::connect(..) Fehler: Schalten in den kaMode fehlgeschlagen.");
        port.close(false);
        return 0;
    }
    // With no configured MCU there is nothing to compare, so the signature isn't read and foundMcu
    // stays empty.
    if (expectedMcu.isEmpty())
        return 1;

    SString signature;
    const int read = work_readSignature(signature);
    AvrMcuXml& database = AvrMcuXml::instance();
    if (read) {
        foundSignature = signature;
        foundMcu = database.getMcuNameBySignature(signature);
    }
    // Logged before the result is judged, so that a failed read and a wrong chip both leave a
    // trace.
    logMcuCheck("TobrixMk3", expectedMcu, foundMcu, signature);
    if (!read)
        return 0;
    if (!database.isSameMcu(expectedMcu, foundMcu)) {
        // Tells this cause apart from the other reasons for a return of 0.
        mcuMismatch = true;
        port.close(false);
        return 0;
    }
    return 1;
}

int TobrixMk3::disconnect()
{
    port.close(false);
    return 1;
}

// Sends a one-character command at falling rates until a reply starts with one of two accepted
// headers, which repeat the command character. With keepSettings false the port's settings are
// saved before and restored after, so the rates tried here don't affect later traffic.
bool TobrixMk3::sendSmartCmd(char command, bool keepSettings)
{
    const DWORD started = STime::getTickCount();
    const SString frame = SSmartCmd::buildFrame(SString(command));
    // For 'm' the headers are 7F B1 6D 0D 0A and F7 B1 6D 0D 0A. The sixth byte is just a
    // terminator and is left out of the comparison by the length of 5 below.
    const char accepted[2][6] = {{'\x7F', '\xB1', command, 13, 10, 0}, {'\xF7', '\xB1', command, 13, 10, 0}};

    if (!keepSettings)
        port.save();
    bool ok = false;
    SString reply;
    // Every rate gets the full waits.smartReply, so a silent programmer costs up to four of these
    // waits.
    for (int rate : {500000, 250000, 115200, 19200}) {
        SSmartCmd::exchange(port, rate, frame, waits.smartReply, reply);
        SString first;
        SString second;
        first.append(accepted[0], 5);
        second.append(accepted[1], 5);
        if (reply.startsWith(first) || reply.startsWith(second)) {
            ok = true;
            break;
        }
    }
    // Done after a failure too; otherwise the port would be left at the last rate tried.
    if (!keepSettings)
        port.restore();

    SString log;
    log.format("TobrixMk3::sendSmartCmd(..) CMD: %c, Dauer: %d ms, Answer: ", command,
               static_cast<int>(STime::ticksSince(started)));
    log += reply;
    SDebug::instance().print(log);
    return ok;
}

// Reads lines until one decides the command. Returns 1 with the text after the first comma of an
// "ok" line, or 0 with the reason in both reply and lastFailure. The prefixes "E1:" and "E2:" mark
// the programmer's own refusals; scanSpeed() and reportFailureReason() depend on these exact
// texts.
int TobrixMk3::readReply(SString& reply, int timeoutMs)
{
    const DWORD started = STime::getTickCount();
    int elapsed = 0;
    SString line;
    for (;;) {
        // Looked at once per poll, so a cancel takes effect after about one waits.poll instead of
        // the whole time-out.
        if (isAbortRequested()) {
            reply = "extern cancel";
            lastFailure = reply;
            return 0;
        }
        SString part;
        // A line may arrive in pieces over several polls. Each piece is added to line before the
        // result is looked at, so the start of a reply isn't lost when a poll ends early.
        const bool complete = port.readUntil(part, waits.poll, "\n");
        line += part;
        if (!complete && port.isLineLost()) {
            // No reply can come over a closed line: no need to wait for the time-out.
            setErrorCode(ERROR_LINE_LOST);
            reply = "line lost";
            lastFailure = reply;
            return 0;
        }
        if (!complete) {
            // Counts whole polls, so the limit is rounded up: with a poll of 100 ms and a time-out
            // of 250 ms the third poll ends the wait and the text says "timeout 300ms".
            elapsed += waits.poll;
            if (elapsed >= timeoutMs) {
                setErrorCode(ERROR_TIMEOUT);
                reply.format("timeout %dms", elapsed);
                lastFailure = reply;
                return 0;
            }
            continue;
        }

        SString trimmed(line);
        trimmed.trim();
        if (line.startsWith("ok")) {
            reply = "";
            // Only the first comma separates: "ok,send 256" gives "send 256", "ok,a,b" gives
            // "a,b", and a bare "ok" gives an empty reply that still counts as success.
            const int comma = line.findChar(',');
            if (comma >= 0) {
                reply.append(line.mid(comma + 1));
                reply.trim();
            }
            return 1;
        }
        // Leaves the error code alone, unlike the "error" case below, because scanSpeed() receives
        // its interim results as lines of this kind and goes on reading.
        if (line.getAt(0) == 0xBB) {
            reply = "E1:";
            reply += trimmed;
            lastFailure = reply;
            return 0;
        }
        if (line.startsWith("error")) {
            setErrorCode(ERROR_REPLY);
            reply = "E2:";
            reply += trimmed;
            lastFailure = reply;
            return 0;
        }
        // Any other line (an echo, a status text) is skipped. Such lines add nothing to the
        // polls counted, so the clock bounds the wait: a programmer that keeps talking
        // without answering still times out.
        const int spent = static_cast<int>(STime::ticksSince(started));
        if (spent >= timeoutMs) {
            setErrorCode(ERROR_TIMEOUT);
            reply.format("timeout %dms", spent);
            lastFailure = reply;
            return 0;
        }
        // Without this the next line would be joined to the skipped one and its "ok" would no
        // longer stand at the start.
        line = "";
    }
}

// Adds the newline that ends a command, so callers pass the text without one. On failure reply
// holds the reason, not an answer.
int TobrixMk3::command(const SString& text, SString& reply, int timeoutMs)
{
    SString line(text);
    line += "\n";
    port.write(line);
    return readReply(reply, timeoutMs);
}

// Runs command() with the general time-out and logs how long it took. reply may be null if the
// answer doesn't matter; otherwise it is filled on failure as well.
int TobrixMk3::sendCmd(const SString& text, SString* reply)
{
    SDebug::instance().print("TobrixMk3::sendCmd(..)");
    const DWORD started = STime::getTickCount();
    SString answer;
    const int ok = command(text, answer, waits.command);
    if (reply) {
        *reply = "";
        reply->append(answer);
    }
    SString log("TobrixMk3::sendCmd(..) ");
    log += text;
    log.appendFormat(" Dauer: %d ms", static_cast<int>(STime::ticksSince(started)));
    SDebug::instance().print(log);
    return ok;
}

// ---- speed settings ------------------------------------------------------------------------------

namespace {

// The texts in which ISP and parallel speed differ, so that scanSpeed() and setSpeed() need one
// body for both. setCommand must end in a blank, because the speed is appended directly to it.
struct SpeedTexts {
    const char* scanCommand;
    const char* linePrefix;
    const char* scanFailure;
    const char* setCommand;
    const char* setFailure;
};

const SpeedTexts kIsp = {
    "@prog ispSpeed scan",
    "ISP-Speed: ",
    "~~errorIspSpeedTest~~Die ISP-Geschwindigkeit konnte nicht getestet werden.",
    "@prog ispSpeed ",
    "~~errorIspSpeedSet~~Die ISP-Geschwindigkeit konnte nicht gesetzt werden.",
};

const SpeedTexts kPar = {
    "@prog parSpeed scan",
    "Parallel-Speed: ",
    "~~errorParSpeedTest~~Die Parallel-Geschwindigkeit konnte nicht getestet werden.",
    "@prog parSpeed ",
    "~~errorParSpeedSet~~Die Parallel-Geschwindigkeit konnte nicht gesetzt werden.",
};

} // namespace

int TobrixMk3::scanIspSpeed() { return scanSpeed(true); }
int TobrixMk3::setIspSpeed(int speed) { return setSpeed(true, speed); }
int TobrixMk3::scanParSpeed() { return scanSpeed(false); }
int TobrixMk3::setParSpeed(int speed) { return setSpeed(false, speed); }

// Starts a speed scan and passes on results as they arrive, until an "ok" line brings the current
// speed. On a closed port it returns 1 and sends nothing.
int TobrixMk3::scanSpeed(bool isp)
{
    const SpeedTexts& texts = isp ? kIsp : kPar;
    if (!port.isOpen())
        return 1;
    // Called with keepSettings false, so the scan command below goes out with the port's own
    // settings again.
    if (!sendSmartCmd('m', false))
        return 0;
    // The purge comes before the ESC: a purge also drops what has not gone out yet.
    port.resizeRing(8192);
    port.purge();
    port.write(kEsc);
    SString line(texts.scanCommand);
    line += "\n";
    port.write(line);

    SString reply;
    for (;;) {
        // Each call starts its own waits.scan, so the time-out limits the gap between two results
        // and not the length of the whole scan.
        if (readReply(reply, waits.scan)) {
            SString text;
            text.format(isp ? "~~currentIspSpeed~~Die aktuelle ISP-Geschwindigkeit ist %1$s Baud.~~The current ISP "
                              "speed is %1$s Baud."
                            : "~~currentParSpeed~~Die aktuelle Parallel-Geschwindigkeit ist %1$s Baud.~~The current "
                              "parallel speed is %1$s Baud.",
                        reply.c_str());
            sendText(text);
            return 1;
        }
        // One tested speed per line that begins with 0xBB.
        if (!reply.startsWith("E1:\xBB"))
            break;
        SString tested(texts.linePrefix);
        // Cuts off "E1:" together with the 0xBB mark: the mark is at index 3, so the text from
        // index 4 follows the prefix, as in "ISP-Speed: 125000".
        tested += reply.mid(reply.findChar(static_cast<char>(0xBB)) + 1);
        sendText(tested);
    }
    // Reached on a time-out, an abort, a lost line or an "error" line; reply then holds the reason
    // for the log.
    SString log("TobrixMk3::scanSpeed(..) ");
    log += reply;
    SDebug::instance().print(log);
    outError(texts.scanFailure);
    return 0;
}

int TobrixMk3::setSpeed(bool isp, int speed)
{
    const SpeedTexts& texts = isp ? kIsp : kPar;
    if (!port.isOpen())
        return 1;
    if (!sendSmartCmd('m', false))
        return 0;
    port.write(kEsc);
    SString line(texts.setCommand);
    line += speed;
    SString reply;
    if (!sendCmd(line, &reply)) {
        outError(texts.setFailure);
        return 0;
    }
    // The speed shown is the one the programmer answered with, which need not equal the one asked
    // for.
    SString text;
    text.format(isp ? "~~newIspSpeed~~Die neue ISP-Geschwindigkeit ist %1$s Baud.~~The new ISP speed is %1$s Baud."
                    : "~~newParSpeed~~Die neue Parallel-Geschwindigkeit ist %1$s Baud.~~The new parallel speed is %1$s "
                      "Baud.",
                reply.c_str());
    sendText(text);
    return 1;
}

// ---- operations that queue jobs --------------------------------------------------------------------

bool TobrixMk3::runQueue()
{
    // Reset first, so that a run which never gets to onWorkThread() can't pass with the success of
    // the run before. Success takes three things: the jobs ran, the work thread stored a nonzero
    // result, and no error code was set.
    jobsDone.store(0);
    const int ran = runJobs();
    const bool ok = ran && jobsDone.load() && getErrorCode() == ERROR_NONE;
    // Jobs refer to strings owned by the calling operation, so they are dropped here, after
    // success and failure alike, before those strings go out of scope.
    clearJobs();
    return ok;
}

int TobrixMk3::writeData(SMapStringToMem& memories)
{
    if (!isConnected())
        return 0;
    // "lfuse=0xE1;hfuse=0xD9": a value that is no byte stops the write before anything runs.
    FuseSet fuses;
    if (memories.hasKey("fuses")) {
        SString error;
        if (!FuseSet::parse(textOf(*memories.getValue("fuses")), fuses, error)) {
            outError(error);
            return 0;
        }
    }
    return writeData(memories, fuses);
}

// Queues the whole write as one sequence: program mode on, flash, EEPROM, fuse and lock bytes,
// program mode off. Entries with an unknown name are logged and don't stop the rest.
int TobrixMk3::writeData(SMapStringToMem& memories, const FuseSet& fuses)
{
    if (!isConnected())
        return 0;
    addJob("enterPM", 0, -1);

    // Flash before EEPROM, whatever the map's order.
    SMem* flash = nullptr;
    SMem* eeprom = nullptr;
    for (int i = 0; i < memories.getCount(); ++i) {
        SString key(*memories.getKeyAt(i));
        SMem* value = memories.getValueAt(i);
        if (key == "flash")
            flash = value;
        else if (key == "eeprom")
            eeprom = value;
        else if (key != "fuses")
            SDebug::instance().print(SString("Unbekannter Memorytyp '") + key + "'.");
    }
    // The last argument names the verify job; it must match a name in executeJob()'s table, or the
    // job fails without a message. Flash and EEPROM come before the fuse loop because on an AVR a
    // burned lock byte can bar later writing and reading of these memories.
    addWriteJobs(flash, true, "verifyFlashSum");
    addWriteJobs(eeprom, false, "verifyEepromSum");
    // One job per byte with a fuse or lock name.
    for (const FuseSet::Byte& fuse : fuses) {
        // Names without a selector are skipped. The job carries the byte as its value and the
        // selector as its number: hfuse 0xD9 becomes value 217 and number '2', which executeJob()
        // turns back into a char.
        if (const char selector = selectorOf(fuse.name))
            addJob("burnFuseLock", fuse.value, selector);
    }
    addJob("leavePM", 0, -1);
    SDebug::instance().print("TobrixMk3::writeData(..) starte Verarbeitung");
    return runQueue() ? 1 : 0;
}

int TobrixMk3::readData(SMapStringToMem& memories)
{
    if (!isConnected())
        return 0;
    AvrMcuXml& database = AvrMcuXml::instance();
    addJob("enterPM", 0, -1);
    for (int i = 0; i < memories.getCount(); ++i) {
        SString key(*memories.getKeyAt(i));
        const bool flash = key == "flash";
        if (!flash && key != "eeprom") {
            SDebug::instance().print(SString("Unbekannter Memorytyp '") + key + "'.");
            continue;
        }
        // The size comes from the database under the configured MCU, not from the block passed in
        // or from the chip found by connect().
        const int size = flash ? database.getFlashSize(expectedMcu) : database.getEepromSize(expectedMcu);
        SString unknownSize;
        // The literal is split after \xDF because a hex escape takes in every hex digit that
        // follows, and the "e" is one. The split in verifySum() before "fsumme" has the same
        // reason.
        unknownSize.format("~~unknownMemorySize~~Die Gr\xF6\xDF" "e des Speichers '%s' ist f\xFCr den Controller '%s' nicht bekannt.",
                           key.c_str(), expectedMcu.c_str());
        if (!addReadJob(flash, *memories.getValueAt(i), size, unknownSize))
            return 0;
    }
    addJob("leavePM", 0, -1);
    return runQueue() ? 1 : 0;
}

// Turns the map's keys into one selector string, lets a single job read all those bytes, and hands
// the answer's items back to the keys. lfuse, hfuse and lock give "12L". For calibration, the size
// of the entry's block says how many bytes are wanted.
int TobrixMk3::readFuseLock(SMapStringToMem& values)
{
    if (!isConnected())
        return 0;
    SString selectors;
    int calibration = 0;
    for (int i = 0; i < values.getCount(); ++i) {
        SString key(*values.getKeyAt(i));
        if (key == "calibration")
            calibration = values.getValueAt(i)->getSize();
        else if (const char selector = selectorOf(key))
            selectors += selector;
    }
    // Goes into the job as the selectors and comes back as the reply, so selectors is kept apart
    // for the tests that follow.
    SString fuseText(selectors);
    SString indexes;
    if (!selectors.isEmpty()) {
        addJob("enterPM", 0, -1);
        addJob("readFuseLock", fuseText, selectors.getLength());
        if (calibration > 0) {
            // Lists the wanted indexes in a row: three bytes give "012".
            for (int j = 0; j < calibration; ++j)
                indexes += j;
            addJob("readCalibration", indexes, calibration);
        }
        addJob("leavePM", 0, -1);
    }
    if (!runQueue())
        return 0;

    // The items come in the order the selectors were built.
    Items fuseItems(selectors.isEmpty() ? SString() : fuseText);
    // This loop walks the map in the same order as the first one, which is what pairs the nth item
    // with the nth fuse key. A change to one loop's order or filter must be made in the other too.
    Items calibrationItems(indexes);
    for (int i = 0; i < values.getCount(); ++i) {
        SString key(*values.getKeyAt(i));
        SMem* value = values.getValueAt(i);
        if (key == "calibration") {
            for (int j = 0; j < calibration; ++j)
                value->setAt(j, static_cast<uint8_t>(calibrationItems.next()));
        } else if (selectorOf(key)) {
            value->setAt(0, static_cast<uint8_t>(fuseItems.next()));
        }
    }
    return 1;
}

// Burns the first byte of every entry whose name has a selector; other names are passed over
// without a message. All burns share one stay in program mode.
int TobrixMk3::burnFuseLock(SMapStringToMem& values)
{
    if (!isConnected())
        return 0;
    addJob("enterPM", 0, -1);
    for (int i = 0; i < values.getCount(); ++i) {
        SString key(*values.getKeyAt(i));
        if (const char selector = selectorOf(key))
            addJob("burnFuseLock", values.getValueAt(i)->getAt(0), selector);
    }
    addJob("leavePM", 0, -1);
    const bool ok = runQueue();
    if (ok)
        SDebug::instance().print("TobrixMk3::burnFuseLock(..) ok");
    return ok ? 1 : 0;
}

// Returns the signature as a number, or 0 if it couldn't be read. It needs no enterPM job, since
// the command is sent on its own.
int TobrixMk3::readSignature()
{
    if (!isConnected())
        return 0;
    port.write(kEsc);
    SString text;
    addJob("readSignature", text, -1);
    const int ran = runJobs();
    clearJobs();
    // strtol in base 16 accepts a "0x" prefix, so the eight characters "0x1E950F" give 2004239. A
    // reply of another length is logged and not converted.
    if (ran && text.getLength() == 8)
        return static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
    if (ran)
        SDebug::instance().print("Die Signatur konnte nicht gelesen werden");
    return 0;
}

// An empty result stands for no connection, a failed job or an empty answer; only the last is
// logged here.
SString TobrixMk3::readVersion()
{
    SString text;
    if (!isConnected())
        return text;
    port.write(kEsc);
    addJob("readVersion", text, -1);
    const int ran = runJobs();
    clearJobs();
    if (!ran)
        return SString();
    if (text.isEmpty())
        SDebug::instance().print("TobrixMk3::readVersion(..) Die Version konnte nicht gelesen werden.");
    return text;
}

// ---- the work thread ------------------------------------------------------------------------------------

int TobrixMk3::onWorkThread()
{
    // The result has to cross from the work thread to the caller waiting in runQueue(), which
    // reads it from jobsDone.
    const int ok = workJobs();
    jobsDone.store(ok);
    return ok;
}

bool TobrixMk3::executeJob(const Job& job)
{
    // Each job: its name, the message when it fails (none: the job reports its own), and
    // what it runs with the job's block, text, value and number. A job without the block or
    // text it needs fails with its message.
    struct Run {
        const char* name;
        const char* failure;
        int (*run)(TobrixMk3& self, const Job& job);
    };
    // The lambdas capture nothing, so they convert to plain function pointers and one static table
    // serves all objects; that is why the driver is passed in as self. A new job needs an entry
    // here under the exact name given to addJob().
    static const Run runs[] = {
        {"enterPM", kTimeOutStartProgMode, [](TobrixMk3& self, const Job&) { return self.work_enterPM(); }},
        {"leavePM", kTimeOutLeaveProgMode, [](TobrixMk3& self, const Job&) { return self.work_leavePM(); }},
        {"readSignature", kTimeOutReadSig,
         [](TobrixMk3& self, const Job& j) { return j.text ? self.work_readSignature(*j.text) : 0; }},
        {"readVersion", kTimeOutReadVer,
         [](TobrixMk3& self, const Job& j) { return j.text ? self.work_readVersion(*j.text) : 0; }},
        {"writeFlash", kTimeOutWriteFlash,
         [](TobrixMk3& self, const Job& j) { return j.memory ? self.work_writeFlash(*j.memory) : 0; }},
        {"writeEeprom", kTimeOutWriteEeprom,
         [](TobrixMk3& self, const Job& j) { return j.memory ? self.work_writeEeprom(*j.memory) : 0; }},
        {"readFuseLock", kTimeOutReadFuses,
         [](TobrixMk3& self, const Job& j) { return j.text ? self.work_readFuseLock(*j.text) : 0; }},
        {"readCalibration", kTimeOutReadCalibration,
         [](TobrixMk3& self, const Job& j) { return j.text ? self.work_readCalibration(*j.text) : 0; }},
        {"burnFuseLock", kTimeOutWriteFuses,
         [](TobrixMk3& self, const Job& j) {
             return self.work_burnFuseLock(static_cast<char>(j.number & 0xFF), static_cast<uint8_t>(j.value & 0xFF));
         }},
        {"readFlash", kTimeOutReadFlash,
         [](TobrixMk3& self, const Job& j) { return j.memory ? self.work_readFlash(*j.memory, 0, j.number) : 0; }},
        {"readEeprom", kTimeOutReadEeprom,
         [](TobrixMk3& self, const Job& j) { return j.memory ? self.work_readEeprom(*j.memory, 0, j.number) : 0; }},
        {"verifyFlashSum", nullptr,
         [](TobrixMk3& self, const Job& j) { return int(j.memory && self.verifySum(true, *j.memory)); }},
        {"verifyEepromSum", nullptr,
         [](TobrixMk3& self, const Job& j) { return int(j.memory && self.verifySum(false, *j.memory)); }},
        {"verifyFlashRead", nullptr,
         [](TobrixMk3& self, const Job& j) { return int(j.memory && self.verifyRead(*j.memory)); }},
    };

    // Cleared for each job, so that reportFailureReason() can't give an earlier job's reason for
    // this one.
    lastFailure = "";
    for (const Run& entry : runs) {
        if (job.name != entry.name)
            continue;
        const bool ok = entry.run(*this, job) != 0;
        // A lost line is looked at first, because it would otherwise be reported as a time-out of
        // whichever job was running.
        if (!ok && reportLineLost(port))
            return false;
        // A checksum error was already explained by work_burnFuseLock(), so the time-out message
        // would be wrong there. The verify jobs have no text in the table because they print their
        // own.
        if (!ok && entry.failure && getErrorCode() != ERROR_CHECKSUM) {
            outError(entry.failure);
            reportFailureReason();
        }
        return ok;
    }
    // No entry has this name: the job fails without a message.
    return false;
}

void TobrixMk3::reportFailureReason()
{
    // The programmer's own refusal ("error ..." or a line beginning with 0xBB) says more
    // than the job's time-out message.
    if (lastFailure.startsWith("E1:") || lastFailure.startsWith("E2:")) {
        SString text("~~noCommExecMk3~~Der Tobrix konnte das Kommando nicht ausf\xFChren");
        // Drops the three-character tag: "E2:error 5" is shown as 'error 5'. A plain time-out has
        // no tag and adds nothing to the job's message.
        SString line = lastFailure.mid(3);
        if (!line.isEmpty()) {
            text += " '";
            text += line;
            text += "'";
        }
        outError(text);
    } else if (lastFailure == "extern cancel") {
        outError("~~userAbort~~Abbruch durch Nutzer");
    }
}

void TobrixMk3::reportJobPercent(long done, long total)
{
    // Rounds up, so the first bytes already show progress: 1024 of 32768 is 3.125 percent and is
    // sent as 4. A total of 0 is skipped, as it would divide by zero.
    if (total > 0)
        sendJobPercent(static_cast<int>(std::ceil(static_cast<double>(done) / (static_cast<double>(total) / 100.0))));
}

// Two steps that must come in this order: first the switch to the prog side, then program mode
// itself. work_leavePM() undoes them in reverse and, like this one, stops at the first step that
// fails.
int TobrixMk3::work_enterPM()
{
    SString reply;
    if (!command("m:prog", reply, waits.progSide))
        return 0;
    return command("enterPm", reply, waits.programMode);
}

int TobrixMk3::work_leavePM()
{
    SString reply;
    if (!command("leavePm", reply, waits.programMode))
        return 0;
    return command("m:main", reply, waits.progSide);
}

int TobrixMk3::work_readSignature(SString& text)
{
    return command("@prog readSig", text, waits.single);
}

int TobrixMk3::work_readVersion(SString& text)
{
    return command("@main ver", text, waits.single);
}

// text is input and output: it brings the selectors, such as "12L", and takes the reply. It is
// copied into the command line before it is cleared.
int TobrixMk3::work_readFuseLock(SString& text)
{
    SString line("readFuseLock ");
    line += text;
    text = "";
    return command(line, text, waits.single);
}

int TobrixMk3::work_readCalibration(SString& text)
{
    SString line("readCalibration ");
    line += text;
    text = "";
    return command(line, text, waits.single);
}

// Burns one fuse or lock byte, reads it back where the chip allows that, and reports the outcome.
// expectedMcu decides which bits are fixed and which can be compared.
int TobrixMk3::work_burnFuseLock(char selector, uint8_t value)
{
    const SString memory(resultNameOf(selector));
    // Bits the data sheet fixes go out as 1: the user is told so.
    const SString fixed = IspReadForm::fixedBitsText(expectedMcu, memory, value);
    if (!fixed.isEmpty())
        sendLine(fixed);
    const uint8_t sent = IspReadForm::sentValue(expectedMcu, memory, value);
    SString line;
    // For hfuse with 0xD9 this gives "burnFuseLock 2 0xd9". The value sent, not the one asked for,
    // is also the one compared below, so fixed bits don't count as a mismatch.
    line.format("burnFuseLock %c 0x%02x", selector, sent);
    SString reply;
    int ok = command(line, reply, waits.single);
    // As avrdude's verify does: the byte is read back and compared where the chip reads it.
    if (ok && IspReadForm::verifiedBits(expectedMcu, memory) == 0) {
        sendLine(IspReadForm::writtenText(expectedMcu, memory, sent));
    } else if (ok) {
        SString back;
        back += selector;
        // If the read-back itself fails, ok becomes 0 with no text here, and executeJob() gives
        // the job's time-out message.
        ok = work_readFuseLock(back);
        if (ok) {
            back.trim();
            bool match = false;
            const SString text =
                IspReadForm::verifyText(expectedMcu, memory, sent, static_cast<uint8_t>(back.toInt()), match);
            if (match) {
                sendLine(text);
            } else {
                outError(text);
                // Makes runQueue() fail and keeps executeJob() from adding a time-out message to
                // the text just shown.
                setErrorCode(ERROR_CHECKSUM);
                ok = 0;
            }
        }
    }
    SString result(memory);
    result += ok ? "|ok" : "|error";
    sendProgress(result);
    return ok;
}

int TobrixMk3::work_writeFlash(const SMem& image) { return writeMemory(true, image); }
int TobrixMk3::work_writeEeprom(const SMem& image) { return writeMemory(false, image); }

// The programmer sets the pace: after the burn command it asks for bytes with "send N", gets N raw
// bytes, and answers again. A run of 300 bytes might go as "send 256", "send 44" and a final "ok"
// without a request, which ends the run.
int TobrixMk3::writeMemory(bool flash, const SMem& image)
{
    const DWORD started = STime::getTickCount();
    const std::vector<ImageSpans::Span> runs = writeRuns(flash, image);
    const long total = ImageSpans::bytesIn(runs);
    long done = 0;
    noteAcknowledged(flash, 0, true);
    // Each run goes out as a write of its own, from its address.
    for (const ImageSpans::Span& run : runs) {
        const long begin = long(run.begin);
        const long count = long(run.end - run.begin);
        SString line;
        line.format(flash ? "burnFlash %ld %ld" : "burnEeprom %ld %ld", begin, count);
        SString reply;
        int ok = command(line, reply, flash ? waits.flashRequest : waits.eepromRequest);
        long sent = 0;
        // Zero on the first pass, so the answer to the command itself doesn't count as written
        // data.
        long request = 0;
        for (;;) {
            if (!ok)
                return 0;
            // The programmer's answer after a request's bytes says it took them.
            sent += request;
            done += request;
            noteAcknowledged(flash, int(request));
            // Comes after the counting, so bytes the programmer has confirmed are recorded even
            // when the user stops the write.
            if (isAbortRequested())
                return 0;
            reportJobPercent(done, total);
            SString progress(flash ? "flash|write|" : "eeprom|write|");
            progress.appendFormat("%ld|%ld", done, total);
            sendProgress(progress);

            const int at = reply.find("send ");
            request = at >= 0 ? reply.mid(at + 5).toInt() : 0;
            if (request <= 0)
                break;
            // With a run of 300 bytes and 256 sent, a request for 128 would reach 384 and is
            // refused before anything is read from the image.
            if (sent + request > count) {
                // Bytes beyond the run would be whatever follows it in memory.
                SString text;
                text.format("~~sendBeyondImage~~Der Tobrix verlangt %ld Bytes ab %ld, die Daten haben aber nur %d Bytes.",
                            request, begin + sent, int(begin + count));
                outError(text);
                setErrorCode(ERROR_REFUSED);
                return 0;
            }
            // The image is indexed by chip address, so the run's start is also its offset in the
            // buffer: a run from 256 with 256 bytes sent goes on at 512.
            port.write(image.getBuffer() + begin + sent, static_cast<int>(request));
            ok = readReply(reply, flash ? waits.flashRequest : waits.eepromRequest);
        }
    }
    sendText(durationLine(flash, Step::Write, secondsSince(started)));
    return 1;
}

int TobrixMk3::work_readFlash(SMem& data, int start, int count) { return readMemory(true, data, start, count); }
int TobrixMk3::work_readEeprom(SMem& data, int start, int count) { return readMemory(false, data, start, count); }

// Asks for the whole range with one command, then takes the raw bytes block by block and finally a
// closing line that must start with "ok". data is emptied first and may hold a part of the range
// after a failure.
int TobrixMk3::readMemory(bool flash, SMem& data, int start, int count)
{
    const DWORD started = STime::getTickCount();
    // The programmer sends the whole range without being asked again, so the ring has room for all
    // of it plus the closing line. The purge drops leftovers of earlier replies, which would be
    // taken for memory bytes.
    port.resizeRing(count + 100);
    port.purge();
    data.setSize(0);
    // An empty range counts as a failure. Without this test the loop would be skipped and the size
    // comparison at the end would pass.
    if (count <= 0) {
        setErrorCode(ERROR_TIMEOUT);
        return 0;
    }
    int block = std::min(flash ? kFlashBlock : kEepromBlock, count);
    SString line;
    line.format(flash ? "readFlash %d %d\n" : "readEeprom %d %d\n", start, count);
    port.write(line);
    int done = 0;
    while (block > 0) {
        SMem part;
        if (!port.read(part, flash ? waits.flashBlock : waits.eepromBlock, block) || isAbortRequested())
            break;
        done += block;
        reportJobPercent(done, count);
        SString progress(flash ? "flash|read|" : "eeprom|read|");
        progress.appendFormat("%d|%d", done, count);
        sendProgress(progress);
        data.append(part);
        // The last block shrinks to what is left: 300 bytes of EEPROM are read as 128, 128 and 44.
        // Then block is 0, which leads to the closing line and ends the loop.
        block = std::min(block, count - done);
        if (block > 0)
            continue;
        SString closing;
        if (!port.readUntil(closing, flash ? waits.flashFinal : waits.eepromFinal, "\n")) {
            setErrorCode(ERROR_TIMEOUT);
            return 0;
        }
        if (!closing.startsWith("ok")) {
            setErrorCode(ERROR_REFUSED);
            return 0;
        }
    }
    // Catches the early exits from the loop, a block that didn't arrive and an abort; both leave
    // data shorter than count.
    if (data.getSize() != count) {
        setErrorCode(ERROR_TIMEOUT);
        return 0;
    }
    sendText(durationLine(flash, Step::Read, secondsSince(started)));
    return 1;
}

int TobrixMk3::work_sumFlash(int* sum, int count) { return sumMemory(true, sum, 0, count); }
int TobrixMk3::work_sumEeprom(int* sum, int count) { return sumMemory(false, sum, 0, count); }

// Has the programmer add up the bytes from begin on and collects the partial sums in *sum. With
// count 0 nothing is sent, and the result is 0 with success.
int TobrixMk3::sumMemory(bool flash, int* sum, int begin, int count)
{
    *sum = 0;
    int offset = 0;
    // 25000 bytes are summed as 10240, 10240 and 4520; each answer is added to the total.
    int chunk = std::min(count, kSumChunk);
    if (flash) {
        port.resizeRing(100);
        port.purge();
    }
    while (chunk > 0) {
        SString line;
        line.format(flash ? "sumFlash %d %d" : "sumEeprom %d %d", begin + offset, chunk);
        SString reply;
        if (!command(line, reply, waits.sum) || isAbortRequested())
            return 0;
        offset += chunk;
        reportJobPercent(offset, count);
        *sum += static_cast<int>(reply.toLong());
        chunk = std::min(chunk, count - offset);
    }
    return 1;
}

// Compares the sum of the written bytes with the sum the programmer computes over the same address
// runs. When they differ, it can read the flash back to name the bytes.
bool TobrixMk3::verifySum(bool flash, const SMem& image)
{
    // The size of the whole image, gaps included; it is needed for the read-back, while written
    // holds just the bytes in the runs.
    const int n = image.getSize();
    // The bar counts the bytes written, not the image's size.
    const int written = ImageSpans::bytesIn(writeRuns(flash, image));
    const char* memory = flash ? "flash" : "eeprom";
    SString progress;
    progress.format("%s|verify|%d|%d", memory, written, written);
    sendProgress(progress);

    // The bytes written are the bytes compared.
    const DWORD started = STime::getTickCount();
    uint32_t own = 0;
    int theirs = 0;
    int ok = 1;
    for (const ImageSpans::Span& run : writeRuns(flash, image)) {
        for (uint32_t i = run.begin; i < run.end; ++i)
            own += image.getAt(int(i));
        int part = 0;
        // Once a run has failed, the && keeps further sum commands from being sent; the loop then
        // just finishes without asking the programmer.
        ok = ok && sumMemory(flash, &part, int(run.begin), int(run.end - run.begin));
        theirs += part;
    }
    SDebug::instance().printf("TobrixMk3::verifySum(..) %s: org=%u, tobrix=%u", memory, own,
                              static_cast<uint32_t>(theirs));
    if (!ok) {
        // A closed line is named by the job's caller.
        if (!port.isLineLost()) {
            outError("~~timeOutCheckSum~~Timeout beim Ermitteln der Pr\xFC" "fsumme.");
            reportFailureReason();
        }
        return false;
    }
    // Both sides are compared as unsigned 32-bit values, the type in which own is added up.
    if (own == static_cast<uint32_t>(theirs)) {
        sendText(durationLine(flash, Step::Verify, secondsSince(started)));
        progress.format("%s|ok|%d|%d", memory, written, written);
        sendProgress(progress);
        return true;
    }
    // A false result ends the check here, without a read-back.
    if (!reportSumMismatch(flash, written))
        return false;

    // Which bytes differ: read the flash back.
    SMem back;
    // Starts at address 0, so that an index in back and in image means the same chip address. The
    // differences are reported even if the read failed, but success needs a complete read with no
    // difference, which then overrules the unequal sums.
    const int read = work_readFlash(back, 0, n);
    return reportDifferences(image, back, kMaxDifferences) == 0 && read;
}

// Verifies by reading the flash over the image's full size and comparing the bytes, with no sum
// involved. The comparison is evaluated before the read result, so it still runs after a read that
// failed for a reason other than a lost line; success needs both.
bool TobrixMk3::verifyRead(const SMem& image)
{
    SMem back;
    const int read = work_readFlash(back, 0, image.getSize());
    if (!read && port.isLineLost())
        return false;   // named by the job's caller
    return sameAsImage(image, back) && read;
}
