/*
 * Queues named jobs for a programmer driver and runs them in order on a work thread while the
 * calling thread serves its messages. The add functions fill one vector; runJobs claims the object
 * through inRunJobs, starts the thread and joins it; workJobs hands each job to executeJob and
 * stops at the first failure. Queue changes are refused while inRunJobs is set, so the thread can
 * read the vector without a lock. The outcome travels through the error code, as runJobs only
 * tells whether the thread ran. The other functions compare images, word reports and open the
 * port.
 */
#include "Programmer.h"

#include "RunLoop.h"
#include "SDebug.h"

#include <algorithm>
#include <utility>

Programmer::Programmer() = default;

SString Programmer::durationLine(bool flash, Step step, double seconds)
{
    // Under a second in milliseconds: a quick step is not said to have taken no time.
    SString number;
    // 0.0404 gives "0.040" and 1.234 gives "1.23". The choice is made before rounding, so 0.9996
    // still takes three decimals and reads "1.000".
    number.format(seconds < 1.0 ? "%.3f" : "%.2f", seconds);
    SString line;
    // The verify texts are split after \xFC because a hex escape takes every hex digit that
    // follows, and the "f" of the next piece would become part of it.
    if (step == Step::Write)
        line.format(flash ? "~~durationFlashWrite~~Flash geschrieben in %1$s s~~Flash written in %1$s s"
                          : "~~durationEepromWrite~~EEPROM geschrieben in %1$s s~~EEPROM written in %1$s s",
                    number.c_str());
    else if (step == Step::Read)
        line.format(flash ? "~~durationFlashRead~~Flash gelesen in %1$s s~~Flash read in %1$s s"
                          : "~~durationEepromRead~~EEPROM gelesen in %1$s s~~EEPROM read in %1$s s",
                    number.c_str());
    else
        line.format(flash ? "~~durationFlashVerify~~Flash gepr\xFC" "ft in %1$s s~~Flash verified in %1$s s"
                          : "~~durationEepromVerify~~EEPROM gepr\xFC" "ft in %1$s s~~EEPROM verified in %1$s s",
                    number.c_str());
    return line;
}

Programmer::~Programmer()
{
    stop();
}

// The 0 is the same value runJobs gives for a run that did not happen, so a caller that tests the
// result sees an operation the driver lacks as not done.
int Programmer::placeholder(const char* operation)
{
    SDebug::instance().printf("TODO Programmer::%s(..)", operation);
    return 0;
}

int Programmer::config(const SMapStringToString&) { return placeholder("config"); }
int Programmer::connect() { return placeholder("connect"); }
int Programmer::disconnect() { return placeholder("disconnect"); }
int Programmer::readData(SMapStringToMem&) { return placeholder("readData"); }
int Programmer::readEEprom(SMem&) { return placeholder("readEEprom"); }
int Programmer::readFlash(SMem&) { return placeholder("readFlash"); }
int Programmer::readSignature() { return placeholder("readSignature"); }
int Programmer::sendCmd(const SString&, SString*) { return placeholder("sendCmd"); }
int Programmer::setMode(const SString&) { return placeholder("setMode"); }
int Programmer::testConnection() { return placeholder("testConnection"); }
int Programmer::writeData(SMapStringToMem&) { return placeholder("writeData"); }
int Programmer::writeEeprom(const SMem&) { return placeholder("writeEeprom"); }
int Programmer::writeFile(const SString&) { return placeholder("writeFile"); }
int Programmer::writeFlash(const SMem&) { return placeholder("writeFlash"); }

// ---- the queue --------------------------------------------------------------------------------

void Programmer::queue(Job job)
{
    // Logged before the check below, so a refused job shows up in the debug output too, followed
    // by the refusal.
    SString line("Programmer::addJob(..) job=");
    line += job.name;
    SDebug::instance().print(line);
    // The work thread reads the queue while a run goes on.
    if (inRunJobs.load()) {
        SDebug::instance().print("Programmer::addJob(..) abgewiesen: ein Lauf ist aktiv");
        return;
    }
    jobs.push_back(std::move(job));
}

void Programmer::addJob(const SString& name, int value, int number)
{
    queue(Job{name, nullptr, nullptr, value, number});
}

// Only the address of the block is queued. The block must stay in place until the run has ended,
// and a job that reads from the device fills the caller's own object.
void Programmer::addJob(const SString& name, SMem& memory, int number)
{
    queue(Job{name, &memory, nullptr, 0, number});
}

void Programmer::addJob(const SString& name, SString& text, int number)
{
    queue(Job{name, nullptr, &text, 0, number});
}

// The line and the two jobs may carry different numbers: for a 512 byte EEPROM image whose file
// names 3 bytes, the line says 3 while both jobs get 512. The job that writes has to ask writeRuns
// for the parts itself.
void Programmer::addWriteJobs(SMem* image, bool flash, const char* verifyJob)
{
    if (!image || image->getSize() <= 0)
        return;
    // The bytes that go out: an EEPROM file that names a few bytes writes only those.
    const int bytes = ImageSpans::bytesIn(writeRuns(flash, *image));
    SString line;
    line.formatPlural(unsigned(bytes),
                      flash ? "~~writeFlash~~schreibe Flash: %1$d Byte~~schreibe Flash: %1$d Bytes~~writing flash: "
                              "%1$d byte~~writing flash: %1$d bytes"
                            : "~~writeEeprom~~schreibe EEPROM: %1$d Byte~~schreibe EEPROM: %1$d Bytes~~writing "
                              "EEPROM: %1$d byte~~writing EEPROM: %1$d bytes",
                      bytes);
    sendLine(line);
    addJob(flash ? "writeFlash" : "writeEeprom", *image, image->getSize());
    addJob(verifyJob, *image, image->getSize());
}

std::vector<ImageSpans::Span> Programmer::writeRuns(bool flash, const SMem& image) const
{
    // A negative page size is raised to 0 before the cast, as it would otherwise wrap to a huge
    // unsigned page.
    const uint32_t size = uint32_t(image.getSize());
    if (flash)
        return flashSpans.pagesWithin(size, uint32_t(std::max(flashPageSize, 0)));
    return eepromSpans.withinOrWhole(size);
}

bool Programmer::addReadJob(bool flash, SMem& into, int size, const SString& unknownSize)
{
    if (size < 1) {
        outError(unknownSize);
        // Jobs queued earlier for the same operation go as well, so a caller that gets false has
        // nothing left to run.
        clearJobs();
        return false;
    }
    sendText(flash ? "~~readFlash~~lese Flash ..." : "~~readEeprom~~lese EEPROM ...");
    addJob(flash ? "readFlash" : "readEeprom", into, size);
    return true;
}

// Jobs stay queued after a run, whether it succeeded or not; without this call the next runJobs
// would execute them again.
void Programmer::clearJobs()
{
    if (inRunJobs.load()) {
        SDebug::instance().print("Programmer::clearJobs(..) abgewiesen: ein Lauf ist aktiv");
        return;
    }
    jobs.clear();
}

// Called after a job has failed, it replaces the error code that job had set, so the lost line is
// what the caller of the run finds.
bool Programmer::reportLineLost(const SComPort& port)
{
    if (!port.isLineLost())
        return false;
    outError(port.getLineLostText());
    setErrorCode(ERROR_LINE_LOST);
    return true;
}

// The result is a copy, but its memory and text pointers still lead to the caller's data. The
// size_t cast comes after the range check, since a negative index would turn into a very large
// one.
Programmer::Job Programmer::getJob(int index) const
{
    return index >= 0 && index < getJobCount() ? jobs[size_t(index)] : Job();
}

// Sets the flag and returns at once. workJobs looks at it before each job, so a job under way goes
// on unless the driver's own code polls the flag too.
void Programmer::abort()
{
    SDebug::instance().print("Programmer::abort(..)");
    abortFlag.store(1);
}

// ---- running --------------------------------------------------------------------------------------

bool Programmer::startWorkThread()
{
    return start();
}

// The order matters: claim the object, forget an old abort, start the thread, wait, join, release.
// The error code is reset on the thread by workJobs, so it must not be read as the outcome before
// this returns.
int Programmer::runJobs()
{
    // While the caller waits below it serves messages, and one of them may reach this very
    // object again: a second run over the running queue would corrupt it.
    bool idle = false;
    // Test and set in one atomic step, so of two callers just one gets the run. The loser must
    // leave the flag alone, because it belongs to the run in progress.
    if (!inRunJobs.compare_exchange_strong(idle, true)) {
        SDebug::instance().printf("%s::runJobs(..) abgewiesen: ein Lauf ist schon aktiv", getClassName());
        return 0;
    }
    abortFlag.store(0);
    if (!startWorkThread()) {
        setErrorCode(ERROR_NO_THREAD);
        // Released on this path too; otherwise every later run and every change to the queue would
        // be refused.
        inRunJobs.store(false);
        return 0;
    }
    // The thread's end wakes its starter, this thread: no clock is needed.
    platform::RunLoop::pumpWhile([this] { return isRunning(); }, platform::RunLoop::kUntilWoken);
    // The join comes before the release below, so nobody can change the vector while the thread
    // might still be using it.
    stop();   // joins the ended thread
    inRunJobs.store(false);
    return 1;
}

bool Programmer::executeJob(const Job&)
{
    return false;
}

int Programmer::workJobs()
{
    SString line(getClassName());
    line += "::onWorkThread(..)";
    SDebug::instance().print(line);
    setErrorCode(ERROR_NONE);
    sendTotalPercent(0);
    sendJobPercent(0);

    // The count can be taken once because the queue does not change during a run. With no jobs the
    // loop is skipped, the total stays at 0 percent and the result is 1.
    const int count = getJobCount();
    for (int i = 0; i < count; ++i) {
        int expected = 1;
        // Swapping 1 for 0 consumes the request as it is noticed, so isAbortRequested reads false
        // again after the abort has been reported.
        if (abortFlag.compare_exchange_strong(expected, 0)) {
            outError("~~userAbort~~Abbruch durch Nutzer");
            return 0;
        }
        if (!executeJob(jobs[size_t(i)]))
            return 0;
        // In whole numbers, so that the last job of any count reports exactly 100.
        sendTotalPercent(static_cast<int>((static_cast<long long>(i) + 1) * 100 / count));
        sendJobPercent(100);
    }
    return 1;
}

bool Programmer::sameAsImage(const SMem& image, const SMem& back)
{
    const int n = image.getSize();
    // Lengths are compared first, so the loop below never reads past the end of the shorter block.
    if (back.getSize() != n) {
        sendText("~~dataLength~~Original- und gelesene Daten haben unterschiedliche L\xE4ngen."
                 "~~The original and the data read differ in length.");
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (image.getAt(i) != back.getAt(i)) {
            SString text;
            text.format("~~byteDifference~~Unterschied bei Byte %1$d~~Difference at byte %1$d", i);
            text += " ";
            sendText(text);
            return false;
        }
    }
    return true;
}

bool Programmer::reportSumMismatch(bool flash, int size)
{
    SString progress;
    // Position and maximum are both the size, as in "flash|Fehler|1024|1024": the pass had reached
    // its end when the sums were compared.
    progress.format("%s|Fehler|%d|%d", flash ? "flash" : "eeprom", size, size);
    sendProgress(progress);
    outError("~~checkSumError~~Die Pr\xFC" "fsumme der gebrannten Daten stimmt nicht \xFC" "berein.");
    setErrorCode(ERROR_CHECKSUM);
    if (!flash)
        return false;
    sendText("~~readFlashError~~lese Flash, um Fehler zu ermitteln");
    return true;
}

// A result of 0 means that no byte differed, or that limit was below 1. A length mismatch is
// reported whatever the limit is.
int Programmer::reportDifferences(const SMem& image, const SMem& back, int limit)
{
    const int n = image.getSize();
    if (back.getSize() != n) {
        SString text;
        text.format("~~dataLengthCounts~~Original- und gelesene Daten haben unterschiedliche L\xE4ngen. (org: %d, read: %d)",
                    n, back.getSize());
        outError(text);
        return 1;
    }
    int reported = 0;
    for (int i = 0; i < n && reported < limit; ++i) {
        if (image.getAt(i) == back.getAt(i))
            continue;
        SString text;
        text.format("~~byteDifferenceValues~~Unterschied bei Byte %1$d (org: 0x%2$X != read: 0x%3$X)~~Difference at "
                    "byte %1$d (org: 0x%2$X != read: 0x%3$X)",
                    i, image.getAt(i), back.getAt(i));
        outError(text);
        ++reported;
    }
    return reported;
}

// ---- the line of a driver -----------------------------------------------------------------------

void Programmer::takePortSettings(const SMapStringToString& settings, SString& portName, SComPort& port,
                                  SString* expectedMcu)
{
    // Emptied even when the settings have no "mcu", so a controller expected by an earlier
    // configuration does not linger. portName is different: without a "port" key it keeps its
    // value.
    if (expectedMcu)
        *expectedMcu = "";
    SString value;
    if (settings.lookup("port", value)) {
        portName = "";
        portName.append(value);
    }
    // The same string serves all three lookups and is emptied between them, so no key can pick up
    // the value of the one before.
    value = "";
    if (expectedMcu && settings.lookup("mcu", value))
        expectedMcu->append(value);
    value = "";
    if (settings.lookup("comConfig", value))
        port.settings.fromString(value);
}

bool Programmer::openPort(const SString& portName, SComPort& port, bool keepOpen)
{
    if (portName.isEmpty()) {
        SDebug::instance().print("Fehler: Es wurde noch kein Port eingestellt.");
        return false;
    }
    // Tested before open is called, so a line that was taken over is not opened a second time.
    // Without keepOpen the port is opened whatever its state.
    if (keepOpen && port.isOpen())
        return true;
    if (!port.open(portName, nullptr)) {
        SString line("Fehler: ");
        line += port.sLastError;
        line += ".";
        SDebug::instance().print(line);
        // A port that did not open for a reason of its own keeps its text: the way's failure
        // line says it.
        if (!port.isOpenFailed())
            port.sLastError = "";
        return false;
    }
    return true;
}

void Programmer::logMcuCheck(const char* who, const SString& expectedMcu, const SString& foundMcu,
                             const SString& signature)
{
    SString line(who);
    line += "::connect(..) expected: ";
    line += expectedMcu;
    line += ", real: ";
    line += foundMcu;
    line += " (sig=";
    line += signature;
    line += ")";
    SDebug::instance().print(line);
}
