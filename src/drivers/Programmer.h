#pragma once
// Programmer: base of the drivers of the family's USB programmers. It gives a driver
//  - the output channel to the page (OutputSender: sendError, sendLine, sendText, ...),
//  - a queue of named jobs (name, data, number) that the driver's operations fill,
//  - a work thread (SThread) that runs the queued jobs while the caller, the GUI thread,
//    keeps serving its messages in runJobs,
//  - the error code of the last run and an abort flag that the running jobs poll.
//
// A driver operation follows one pattern:
//
//     if (!port.isOpen()) return 0;
//     addJob("enterPM", 0, -1);
//     addJob("readFlash", image, size);
//     addJob("leavePM", 0, -1);
//     runJobs();                      // 1 when the thread ran, whatever the jobs did
//     bool ok = getErrorCode() == 0;  // the outcome, and the data the jobs filled
//     clearJobs();
//
// A driver overrides onWorkThread (SThread's body) with `return workJobs();` and executeJob,
// which runs one job by its name; workJobs is the job loop with the progress reports, the
// abort check and the stop at the first failed job. The device operations of this base are
// placeholders that log a "TODO" line and return 0; a driver overrides those it supports.
//
// A job carries an SMem or an SString owned by the caller (who keeps it alive until runJobs
// has returned), or a plain value such as a fuse byte; the queue never owns the caller's data.

#include "ImageSpans.h"
#include "OutputSender.h"
#include "SComPort.h"
#include "SMapStringToMem.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "SString.h"
#include "SThread.h"

#include <atomic>
#include <cstdint>
#include <vector>

class Programmer : public OutputSender, public SThread {
public:
    // Error codes of a run (getErrorCode).
    static constexpr int ERROR_NONE = 0;
    static constexpr int ERROR_NO_THREAD = 5;      // the work thread could not be started
    static constexpr int ERROR_TIMEOUT = 7;        // no reply in time, or fewer bytes than asked
    static constexpr int ERROR_REPLY = 8;          // the programmer answered "error"
    static constexpr int ERROR_CHECKSUM = 9;       // verification: checksums differ
    static constexpr int ERROR_REFUSED = 10;       // the programmer refused a data transfer
    static constexpr int ERROR_LINE_LOST = 11;     // the line closed: the programmer was unplugged

    Programmer();
    Programmer(const Programmer&) = delete;
    Programmer& operator=(const Programmer&) = delete;

    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "Programmer"; }
    // Stops a work thread that is still alive (only possible when the caller of runJobs was
    // itself torn down); a driver whose body uses its own members calls stop() in its own
    // destructor as well.
    ~Programmer() override;

    // ---- device operations: placeholders here (a "TODO" debug line, result 0) --------------
    virtual int config(const SMapStringToString& settings);
    virtual int connect();
    virtual int disconnect();
    virtual int readData(SMapStringToMem& memories);
    virtual int readEEprom(SMem& data);
    virtual int readFlash(SMem& data);
    virtual int readSignature();
    virtual int sendCmd(const SString& command, SString* reply = nullptr);
    virtual int setMode(const SString& mode);
    virtual int testConnection();
    virtual int writeData(SMapStringToMem& memories);
    virtual int writeEeprom(const SMem& data);
    virtual int writeFile(const SString& fileName);
    virtual int writeFlash(const SMem& data);

    // Runs the queue on the work thread and returns when it has ended, serving the calling
    // thread's messages meanwhile (one at a time, sleeping 1 ms when none is pending).
    // 1 when the thread ran, whatever its jobs did; 0 with error code 5 when no thread could
    // be started (the queue stays). A call made while this object's run is going on (from a
    // message served during the wait) is refused with 0 and changes nothing.
    virtual int runJobs();

    // ---- the queue ------------------------------------------------------------------------------
    // One queued job: its name; the caller's block or text that it reads or fills (at most
    // one of them); a plain value (a fuse byte); a number (a count, a selector; -1 for none).
    struct Job {
        SString name;
        SMem* memory = nullptr;
        SString* text = nullptr;
        int value = 0;
        int number = -1;
    };
    // Adding and clearing are refused (debug line only) while a run of this object goes on:
    // the work thread is reading the queue.
    void addJob(const SString& name, int value, int number);
    void addJob(const SString& name, SMem& memory, int number);
    void addJob(const SString& name, SString& text, int number);
    void clearJobs();
    int getJobCount() const { return static_cast<int>(jobs.size()); }
    // A job without name or data for an index out of range.
    Job getJob(int index) const;
    SString getJobName(int index) const { return getJob(index).name; }
    int getJobNumber(int index) const { return getJob(index).number; }

    // Asks the running jobs to stop at their next poll; from any thread. A run clears the
    // flag when it starts, so an abort asked for before runJobs is forgotten.
    void abort();
    bool isAbortRequested() const { return abortFlag.load() != 0; }

    int getErrorCode() const { return errorCode.load(); }
    void setErrorCode(int code) { errorCode.store(code); }

    // The EEPROM bytes the file gives: only they are written and verified (empty: the whole
    // image).
    ImageSpans eepromSpans;
    // The flash bytes the file gives, and the flash page size: a driver that can address its
    // writes leaves out the pages that hold none of them (no page size: the whole image).
    ImageSpans flashSpans;
    int flashPageSize = 0;

    // The bytes of a memory the programmer took and acknowledged in the last write (a line
    // cut during it leaves the count where it stopped); 0 before any.
    int acknowledged(bool flash) const { return (flash ? acknowledgedFlash : acknowledgedEeprom).load(); }

    // What a memory step did, for the line that closes it with its time.
    enum class Step { Write, Read, Verify };
    // "Flash geschrieben in 1.23 s" / "EEPROM read in 0.04 s": the memory, the step and its
    // seconds, in the language loaded.
    static SString durationLine(bool flash, Step step, double seconds);

protected:
    // A driver counts each block the programmer acknowledged (from its work thread); start
    // clears the count of a memory before its write.
    void noteAcknowledged(bool flash, int bytes, bool start = false)
    {
        std::atomic<int>& count = flash ? acknowledgedFlash : acknowledgedEeprom;
        count.store(start ? bytes : count.load() + bytes);
    }

    // The job loop every driver's onWorkThread runs: resets the error code, reports 0 %,
    // then runs the jobs in order through executeJob; stops with "~~userAbort~~Abbruch durch
    // Nutzer" when the abort flag is set, and at the first job that fails (which has reported
    // its own message). After each job it reports the total and the job percentage. Returns
    // 1 when every job ran and succeeded.
    int workJobs();
    // Runs one job; false when it failed. The base knows no job: a failure without message.
    virtual bool executeJob(const Job& job);
    // Queues the write of an image that holds bytes ("writeFlash" or "writeEeprom") and its
    // verification job, after the output line that says how much is written. An absent or
    // empty image queues nothing.
    void addWriteJobs(SMem* image, bool flash, const char* verifyJob);
    // The address runs a memory's image is written and verified in: the flash pages that
    // hold the file's bytes (the bytes between them are 0xFF in its image, and the flash is
    // erased before), the EEPROM only where the file gives bytes.
    std::vector<ImageSpans::Span> writeRuns(bool flash, const SMem& image) const;
    // Queues the read of a whole memory into its block, after the output line that names it.
    // A size below 1 (the database does not know the controller's memory) would go out as a
    // negative count: then unknownSize is said as an error, the queue is emptied and the
    // result is false.
    bool addReadJob(bool flash, SMem& into, int size, const SString& unknownSize);
    // Starts the work thread (SThread::start); a test can make it fail.
    virtual bool startWorkThread();
    // A verify read compared with the image it was written from: a length mismatch or the
    // first differing byte as a text line. True when both are equal.
    bool sameAsImage(const SMem& image, const SMem& back);
    // After a failed checksum: a length mismatch, or each differing byte with both values,
    // up to limit of them, as error lines. The number of differences reported (1 for a
    // length mismatch).
    int reportDifferences(const SMem& image, const SMem& back, int limit);
    // A checksum of the programmer that differs from the image's: the memory's progress as
    // failed, the error line and ERROR_CHECKSUM; for the flash also the line that it is read
    // back to name the differing bytes. True when the caller goes on to read the flash back.
    bool reportSumMismatch(bool flash, int size);
    // After a failed job: when the port's line has closed, says that the programmer was
    // disconnected (in place of the job's time-out message) and sets ERROR_LINE_LOST. True
    // then.
    bool reportLineLost(const SComPort& port);

    // What a driver's config takes for its line: "port" into portName, "comConfig" into the
    // port's settings and, when the driver has one, "mcu" into expectedMcu (emptied first).
    // Other keys have no effect.
    static void takePortSettings(const SMapStringToString& settings, SString& portName, SComPort& port,
                                 SString* expectedMcu = nullptr);
    // Opens the configured port for a driver's connect; with keepOpen a line that is open
    // already (taken over from the link that asked the programmer first) is used as it is.
    // False, with a debug line, without a port name or when the port does not open.
    static bool openPort(const SString& portName, SComPort& port, bool keepOpen);
    // The debug line of a connect that checks the controller: "<who>::connect(..) expected:
    // <mcu>, real: <found> (sig=<signature>)".
    static void logMcuCheck(const char* who, const SString& expectedMcu, const SString& foundMcu,
                            const SString& signature);

private:
    int placeholder(const char* operation);

    void queue(Job job);

    std::atomic<int> errorCode{ERROR_NONE};
    std::atomic<int> acknowledgedFlash{0};
    std::atomic<int> acknowledgedEeprom{0};
    std::atomic<int> abortFlag{0};
    std::vector<Job> jobs;
    std::atomic<bool> inRunJobs{false};
};
