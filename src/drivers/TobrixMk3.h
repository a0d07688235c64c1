#pragma once
// TobrixMk3: the driver of the Tobrix USB programmer in its text command mode (kaMode).
//
//     TobrixMk3 mk3;
//     mk3.config(settings);            // "port", "comConfig" (port,500000), "mcu" (optional)
//     mk3.outputManager = &output;
//     if (mk3.connect())               // smart command 'm', then the target's signature
//         ok = mk3.writeData(memories);
//     mk3.disconnect();
//
// kaMode: a command is a text line ending in LF; the programmer answers with a line "ok" or
// "ok,<value>" (success), "error ..." (failure, error code 8) or a line that begins with 0xBB
// (failure, no error code). Other lines are skipped. Flash and EEPROM are written by a
// handshake in which the programmer asks for each block ("send N"), verified by byte sums
// (with a read-back after a flash mismatch), and read as one raw stream followed by "ok".
//
// The operations that program the target queue jobs that run on the work thread
// (Programmer); the speed operations, sendCmd, connect and disconnect run on the caller's
// thread. Every wait is bounded by its time-out, which a test can shorten (waits).

#include "Programmer.h"
#include "SComPort.h"
#include "SMapStringToMem.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "SString.h"

#include <atomic>
#include <cstdint>

class FuseSet;

class TobrixMk3 : public Programmer {
public:
    // Time-outs in milliseconds.
    struct Waits {
        int smartReply = 200;     // answer to a smart command, per baud rate
        int poll = 100;           // one poll of the reply reader
        int progSide = 2000;      // "m:prog", "m:main"
        int programMode = 3000;   // "enterPm", "leavePm"
        int single = 3000;        // signature, version, fuse and calibration commands
        int sum = 10000;          // one byte-sum reply
        int flashRequest = 30000; // each "send N" request of a flash write
        int eepromRequest = 40000;
        int flashBlock = 20000;   // each block of a flash read
        int flashFinal = 200;     // the line after a flash read's data
        int eepromBlock = 5000;
        int eepromFinal = 2000;
        int scan = 5000;          // each line of a speed scan
        int command = 2000;       // sendCmd
    };

    TobrixMk3();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "TobrixMk3"; }
    // Disconnects first.
    ~TobrixMk3() override;

    // ---- link (caller's thread) --------------------------------------------------------------
    // Empties the expected processor, then takes "port", "mcu" and "comConfig". 1.
    int config(const SMapStringToString& settings) override;
    // Opens the port, switches the programmer into kaMode (smart command 'm', keeping the
    // rate that answered; a second pass when the first fails) and, when a processor is
    // expected, reads the signature and compares it. Reasons go to the debug log;
    // foundMcu and mcuMismatch tell the caller what was found.
    int connect() override;
    // Closes the port, its line state restored. 1.
    int disconnect() override;
    bool isConnected() const { return port.isOpen(); }

    // Sends the smart command at 500000, 250000, 115200 and 19200 baud until the programmer
    // answers 0x7F/0xF7 0xB1 command CR LF. Unless keepSettings, the port's state is saved
    // before and restored after.
    bool sendSmartCmd(char command, bool keepSettings);
    // The reply reader: reply gets the value of an "ok" line, or the failure text ("E1:" or
    // "E2:" and the line, "timeout %dms", "extern cancel"). 1 on "ok".
    int readReply(SString& reply, int timeoutMs);
    // Writes the command and its LF and reads the reply (waits.command).
    int sendCmd(const SString& command, SString* reply = nullptr) override;

    // ---- speed settings of the programmer (caller's thread, output to the page) --------------
    int scanIspSpeed();
    int setIspSpeed(int speed);
    int scanParSpeed();
    int setParSpeed(int speed);

    // ---- jobs on the work thread --------------------------------------------------------------
    // Writes and verifies "flash", then "eeprom" (whatever the map's order: a programmer may
    // erase the chip when a flash write begins), then the fuse and lock bytes of the text
    // "fuses" ("lfuse=0xE1;hfuse=0xD9"). 1 when every job ran and succeeded.
    int writeData(SMapStringToMem& memories) override;
    // The same with the fuse and lock bytes given as a set (a "fuses" entry is left alone).
    int writeData(SMapStringToMem& memories, const FuseSet& fuses);
    // Reads "flash" and "eeprom" over their whole size (of the expected processor, else the
    // database's current one) into the map's values. 0 when a size is unknown.
    int readData(SMapStringToMem& memories) override;
    // Reads the fuse and lock bytes named by the keys ("lfuse"/"fuse", "hfuse", "efuse",
    // "lock") into byte 0 of their values, and as many calibration bytes as "calibration"
    // holds. The values are filled only when every job succeeded; 1 then.
    int readFuseLock(SMapStringToMem& values);
    // Writes byte 0 of each fuse and lock value. 1 when every job succeeded.
    int burnFuseLock(SMapStringToMem& values);
    // The target's signature as a number (0x1E9307), 0 when it could not be read.
    int readSignature() override;
    // The firmware's version text; "" when it could not be read.
    SString readVersion();

    // ---- job operations (work thread; connect uses work_readSignature directly) --------------
    int work_enterPM();
    int work_leavePM();
    int work_readFlash(SMem& data, int start, int count);
    int work_readSignature(SString& text);
    int work_sumFlash(int* sum, int count);
    int work_writeFlash(const SMem& image);
    int work_readFuseLock(SString& text);
    int work_burnFuseLock(char selector, uint8_t value);
    int work_writeEeprom(const SMem& image);
    int work_readEeprom(SMem& data, int start, int count);
    int work_sumEeprom(int* sum, int count);
    int work_readVersion(SString& text);
    int work_readCalibration(SString& text);

    SString portName;
    SComPort port;
    SString expectedMcu;
    Waits waits;

    // What connect found: the processor the database names for the signature, the
    // signature text, and whether it differs from the expected processor.
    SString foundMcu;
    SString foundSignature;
    bool mcuMismatch = false;

    // The failure text of the last reply that failed (see readReply).
    SString lastFailure;

protected:
    int onWorkThread() override;
    bool executeJob(const Job& job) override;

private:
    // One command line and its reply.
    int command(const SString& text, SString& reply, int timeoutMs);
    int writeMemory(bool flash, const SMem& image);
    int readMemory(bool flash, SMem& data, int start, int count);
    // The byte sum of count bytes from begin.
    int sumMemory(bool flash, int* sum, int begin, int count);
    // Sum verification job (flash: read-back after a mismatch).
    bool verifySum(bool flash, const SMem& image);
    bool verifyRead(const SMem& image);
    int scanSpeed(bool isp);
    int setSpeed(bool isp, int speed);
    // Runs the queue; true when the thread ran, every job succeeded and no error code is
    // left. Empties the queue.
    bool runQueue();
    // The reason of a job that failed on a reply the programmer sent, or on an abort.
    void reportFailureReason();
    void reportJobPercent(long done, long total);

    std::atomic<int> jobsDone{0};
};
