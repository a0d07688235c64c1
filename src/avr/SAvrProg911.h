#pragma once
// SAvrProg911: the back end for programmers that speak the AVR910/AVR911 serial protocol
// ("AVR ISP"; the Tobrix programmer in its AVR911 firmware mode among them). One execute
// runs a job map over the board's open serial port at 19200 baud: programming mode on,
// identify the programmer ('S', 'V', 's', 'a', 'b'), the jobs, programming mode off.
// Every command is a byte (with a few argument bytes) answered by a fixed number of bytes
// or a CR within a time-out.
//
// A run that writes flash erases the chip once, before its first write, and writes the
// EEPROM after the flash (a chip erase clears the EEPROM too). Without block mode the flash
// is loaded word by word ('c', 'C') and each page is committed with 'A' + 'm', the page
// size taken from the controller database. Flash is verified by the programmer's checksum
// when it offers one (block mode and firmware 2.3 or later), otherwise by reading back.

#include "ImageSpans.h"
#include "SAvrProg.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

class SComPort;
class SMem;

class SAvrProg911 : public SAvrProg {
public:
    SAvrProg911();
    explicit SAvrProg911(SAvrBoardData* boardData);
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SAvrProg911"; }
    ~SAvrProg911() override;

    int execute(SMapStringToMem& jobs) override;

    // The steps of a run, one per command group; each appends its error text to message.
    bool readInfo();
    bool chipErase();
    bool writeFlash(const SMem& image);    // write and verify
    bool writeEeprom(const SMem& image);   // write and verify
    bool readFlash(SMem& out, int size);
    bool readEeprom(SMem& out, int size);
    bool readCheckSum(int size, uint32_t& sum);
    bool readFuseLow(uint8_t& value);
    bool readFuseHigh(uint8_t& value);
    bool readFuseExtended(uint8_t& value);
    bool readLock(uint8_t& value);
    bool writeFuseLow(uint8_t value);
    bool writeFuseHigh(uint8_t value);
    bool writeFuseExtended(uint8_t value);
    bool writeLock(uint8_t value);
    bool readCalibration(int count, SMem& out);
    bool universalCommand(uint8_t a, uint8_t b, uint8_t c, uint8_t& result);
    bool newUniversalCommand(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t& result);
    // The image of a "file" write job, read by the program files' one loader (McuFile) for
    // the memory of the job (memoryOfFile), no larger than the controller's memory.
    bool loadFile(const SString& name, SMem& out);
    SString memoryOfFile = "flash";
    // The data of a "file" read job as Intel HEX, trailing 0xFF bytes left out.
    bool saveFile(const SString& name, const SMem& data);

    int getBlockSize() const { return blockSizeHigh * 256 + blockSizeLow; }

    SComPort* port = nullptr;       // the board's port, taken at the start of every run
    uint8_t signature0 = 0;
    int blockMode = 0;
    uint8_t swMajor = 0;
    int autoIncrement = 0;
    uint8_t blockSizeHigh = 0;
    uint8_t blockSizeLow = 0;
    uint8_t signature1 = 0;
    uint8_t signature2 = 0;
    uint8_t swMinor = 0;

    // 0: the protocol's own time-outs; otherwise no wait lasts longer than this (tests).
    int timeoutLimit = 0;

private:
    int timeout(int milliseconds) const;
    bool send(std::initializer_list<uint8_t> bytes);
    bool sendSingly(std::initializer_list<uint8_t> bytes);
    bool expectCR(int milliseconds);
    bool receive(SMem& out, int count, int milliseconds);
    bool checksumVerify() const;
    // 'H', 0, 0, 0 for images above 0x1FFFF bytes, else 'A', 0, 0 (word addresses).
    bool setFlashAddress(int imageSize, int wordAddress);
    // The address runs of the flash image that are written.
    std::vector<ImageSpans::Span> flashRuns(const SMem& image);
    bool writeFlashBlocks(const SMem& image);
    bool writeFlashWords(const SMem& image);
    // The bytes [begin, end) of both agree (end -1: to the end of written); else the first
    // difference goes into message.
    bool compare(const SMem& written, const SMem& read, int begin = 0, int end = -1);
    // The whole read of the flash or the EEPROM: block reads in block mode, else a byte
    // (EEPROM) or a word (flash) a command.
    bool readMemory(SMem& out, int size, bool flash);
    int pageSize();
    // The bytes of the write under way that the programmer has taken (its answers came, a
    // page write committed them), of bytesToWrite that go out; what a failed write shows as
    // done, and what the board's data keeps as acknowledged.
    int bytesTaken = 0;
    int bytesToWrite = 0;
    void startWrite(bool flash, int total);
    void took(bool flash, int bytes);
    int memorySize(const SString& memory);
    bool readFuseByte(uint8_t command, const char* error, uint8_t& value);
    // Writes a fuse or lock byte in the form the controller's data sheet gives (IspReadForm),
    // reads it back where the controller can and compares; false with the reason in message.
    bool writeFuseOrLock(const SString& memory, uint8_t given);
    // A fuse or lock byte of a controller with a read form of its own (IspReadForm).
    bool readOwnForm(const SString& memory, uint8_t& value);
    bool writeFuseByte(uint8_t command, uint8_t value, const char* error, const char* event);
};
