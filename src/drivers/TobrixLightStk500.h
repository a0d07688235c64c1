#pragma once
// TobrixLightStk500: the driver of a family programmer whose firmware speaks STK500 version 2
// (the light model, and the MK2 in its STK500 mode). Made for one operation:
//
//     TobrixLightStk500 stk;
//     stk.config(settings);            // "port", "comConfig" ("com1,115200"), "mcu"
//     stk.outputManager = &output;     // where lines, errors and progress go
//     if (stk.connect())               // sign-on "STK500_2", then the target's signature
//         ok = stk.writeData(memories);
//     stk.disconnect();
//
// Each operation queues named jobs (Programmer), runs them on the work thread while the
// caller serves its messages, and clears them again; the jobs speak through the Stk500
// commands. Flash and EEPROM move in blocks of 256 bytes; a flash write erases the chip
// first and is verified by reading it back, an EEPROM write by comparing byte sums.

#include "Programmer.h"
#include "SMapStringToMem.h"
#include "SMapStringToString.h"
#include "SMem.h"
#include "SString.h"
#include "Stk500.h"

#include <atomic>
#include <cstdint>
#include <vector>

class FuseSet;

class TobrixLightStk500 : public Programmer, public Stk500 {
public:
    // Bytes of one flash or EEPROM block.
    static constexpr int BLOCK_SIZE = 256;
    // Differences of a failed flash sum check that are listed one by one.
    static constexpr int MAX_DIFFERENCES = 21;

    // How the last connect ended (getConnectResult), so that the caller can say why.
    enum ConnectResult {
        CONNECT_OK = 0,
        CONNECT_NO_PORT,         // no port name, or the port did not open
        CONNECT_NO_PROGRAMMER,   // no sign-on answer, or not "STK500_2"
        CONNECT_NO_TARGET,       // programming mode or the signature could not be read
        CONNECT_OTHER_MCU,       // the target is not the expected controller
    };

    TobrixLightStk500();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "TobrixLightStk500"; }
    // Stops a work thread that is still alive and closes the port.
    ~TobrixLightStk500() override;

    // Takes "port", "mcu" (the expected controller; none: no signature check) and
    // "comConfig" (the port's settings text); other keys are ignored. 1.
    int config(const SMapStringToString& settings) override;
    // Opens the port, signs on and, with an expected controller, compares the target's
    // signature with it. 1 when the programmer (and the target) can be used.
    int connect() override;
    // Closes the port. 1.
    int disconnect() override;

    // Writes and verifies "flash", "eeprom" and "fuses" (a text "lfuse=0xE1;lock=0xFF"), in
    // this order whatever the map's order, so that the chip erase of the flash write comes
    // before everything else. 1 when every job succeeded.
    int writeData(SMapStringToMem& memories) override;
    // The same with the fuse and lock bytes given as a set (a "fuses" entry is left alone).
    int writeData(SMapStringToMem& memories, const FuseSet& fuses);
    // Reads "flash" and "eeprom" whole into their blocks. 1 when every job succeeded.
    int readData(SMapStringToMem& memories) override;
    // Reads "lfuse" (or "fuse"), "hfuse", "efuse", "lock" into byte 0 of their blocks and
    // "calibration" into as many bytes as its block has. 1 when every read succeeded.
    int readFuseLock(SMapStringToMem& fuses);
    // Programs "lock", "lfuse" (or "fuse"), "hfuse", "efuse" with byte 0 of their blocks.
    // 1 when every byte was programmed.
    int burnFuseLock(SMapStringToMem& fuses);
    // The signature as a number (0x1E9307), 0 when it could not be read.
    int readSignature() override;
    // The firmware version "major.minor", "" when it could not be read.
    SString readVersion();

    // A text frame of the programmer becomes a line of the output.
    void onTextFrame(const SString& text) override;

    ConnectResult getConnectResult() const { return connectResult; }
    // What the last connect found: the signature text ("0x1e9307") and its controller name.
    const SString& getFoundSignature() const { return foundSignature; }
    const SString& getFoundMcu() const { return foundMcu; }

    SString portName;
    SString expectedMcu;

protected:
    int onWorkThread() override;
    bool executeJob(const Job& job) override;

    bool work_enterPM();
    bool work_leavePM();
    bool work_readSignature(SString& signature);
    bool work_readVersion(SString& version);
    bool work_readFuseLock(SString& selectors);
    bool work_readCalibration(SString& indexes);
    bool work_burnFuseLock(uint8_t value, char selector);
    bool work_writeFlash(const SMem& data);
    bool work_writeEeprom(const SMem& data);
    bool work_readFlash(SMem& result, uint32_t start, int count);
    bool work_readEeprom(SMem& result, uint32_t start, int count);

private:
    // Runs the queue; 1 when the thread ran, every job succeeded and no error code is set
    // (a run the user stopped has no error code, yet it has not done its jobs).
    int runQueued();
    bool writeBlocks(bool flash, const SMem& data);
    bool readBlocks(bool flash, SMem& result, uint32_t start, int count);
    // A read-out: the blocks, then the line with the time it took.
    bool readOut(bool flash, SMem& result, uint32_t start, int count);
    bool sumOf(bool flash, uint32_t& sum, const std::vector<ImageSpans::Span>& runs);
    bool verifySum(bool flash, const SMem& data);
    bool verifyFlashRead(const SMem& data);
    // Size of a memory of the expected controller (of the current one when none is set);
    // below 1 when the database does not know it.
    int memorySize(bool flash);
    // The load address of a flash word: with bit 31 for a flash above 64K words.
    uint32_t flashAddress(uint32_t word);

    ConnectResult connectResult = CONNECT_NO_PORT;
    SString foundSignature;
    SString foundMcu;
    std::atomic<bool> jobsSucceeded{false};
};
