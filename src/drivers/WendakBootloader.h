#pragma once
// WendakBootloader: burns a flash image, and optionally an EEPROM image, into a Wendak board
// through its bootloader's line protocol on a serial line. It opens the line, waits for the
// board after its reset, checks the identification, sends the passes and checks their sums,
// ends the run and closes the line. What happens is told to an Events object (status text,
// picture, progress, the identification, the last block); an abort flag that another
// thread may set is checked between the steps. Failures come back as text, never thrown.
//
// The line protocol (answers are lines read up to "\n"; frames go out raw and a length byte
// may be anything, 0x0A included):
//
//   host                                        bootloader
//   0xAB "kaBurn" 0xBB   (up to 20 tries)        identification, fields ended by "\r":
//                                                kaBurn, board type, hardware version,
//                                                software version "V1.10", controller, clock,
//                                                block size, maximum flash size, baud (0 keep)
//   'B' 0 0 size0 size1 "\n"       (version 1)   "B..."
//   'F' 0 0 0 size0 size1 size2 "\n" (version 2) "F..."
//   'b' len0 "\n", 20 ms, bytes     (version 1)   "b..."
//   'f' len0 len1 "\n", 20 ms, bytes (version 2)  "f..."
//   "e\n"                                        "e0" + sum of the pass's bytes
//   'M' 0 0 0 size0 size1 size2 "\n", 'm' blocks, "e\n" for the EEPROM in the same way
//   "X\n"  (only when a baud rate was given)     "X..."
//
// A software version above 1.09 selects version 2. Version 1 carries an 8-bit block length
// and a 16-bit size, so a board that asks for more under it is refused rather than sent
// wrong headers.

#include "SComPort.h"
#include "SMem.h"
#include "SString.h"
#include "SStringList.h"

#include <atomic>
#include <cstdint>
#include <optional>

class WendakBootloader {
public:
    // Waits of the line protocol in milliseconds; tests shorten them.
    struct Timing {
        int handshake = 200;       // per try
        int handshakeTries = 20;
        int start = 1000;          // answer to a start frame
        int block = 10000;         // answer to a block
        int sum = 10000;           // answer to "e\n"
        int end = 1000;            // answer to "X\n"
        int baudSettle = 100;      // after the baud change
    };

    static constexpr uint32_t COLOR_BLUE = 0xFF0000;   // red in the low byte: blue
    static constexpr int MAX_EEPROM_SIZE = 4096;

    // What the run tells its owner, on the burning thread.
    class Events {
    public:
        virtual ~Events() = default;
        virtual void onStatus(const SString& text, uint32_t color, bool bold) = 0;
        // The picture to show: the reset request, then the board's own.
        virtual void onPicture(const SString& name) = 0;
        // The progress bar appears with this maximum (bytes of both passes).
        virtual void onProgressMax(int maximum) = 0;
        virtual void onProgress(int pos) = 0;
        // The identification's fields before anything is written; 0 stops the run.
        virtual int onInfo(SStringList& fields) = 0;
        // The last block of the last pass is in: from here a cancel no longer undoes it.
        virtual void onLastBlockIn() = 0;
    };

    WendakBootloader(SComPort& port, const Timing& timing, const std::atomic<int>& abortFlag, Events& events);

    // The whole run on the line that portSettings names ("COM3,19200,N,8,1"); true on
    // success. On failure getErrorText() says why, unless the run was aborted or
    // onInfo refused it.
    bool burn(const SString& portSettings, const SMem& flash, const SMem& eeprom);

    SString getErrorText() const { return errorText; }
    // 1 or 2 once the identification is read; 0 before.
    int getProtocolVersion() const { return protocolVersion; }
    // The run up to the end frame in ms.
    uint32_t getRunTime() const { return runTime; }
    // The transfer of the last pass that reached its sum, in ms; none without such a pass.
    std::optional<uint32_t> getBurnTime() const { return burnTime; }
    // The bytes of the flash or the EEPROM image whose blocks the bootloader answered.
    int getBytesTaken(bool flash) const { return bytesTaken[flash ? 0 : 1]; }

    // The picture that the board type selects.
    static SString pictureFor(const SString& boardType);

private:
    enum class Pass { Flash, Eeprom };

    bool aborted() const { return abortFlag.load() != 0; }
    void fail(const SString& text);
    // fail for an answer that did not come: with the closed line when that is why.
    void failAnswer(const SString& text);
    bool readLine(SString& answer, int timeoutMs);
    // Sends a frame and reads the answer line; true when it came and starts with one of letters.
    bool ask(const SMem& frame, int timeoutMs, const char* letters, SString& answer);
    bool handshake(SString& answer);
    // Checks the identification and takes the block size and baud rate from it.
    bool checkInfo(const SString& answer, const SMem& flash, const SMem& eeprom, int& blockSize, int& baud);
    bool changeBaud(int baud, bool ok);
    bool runPass(Pass pass, const SMem& image, int blockSize, int progressBase, bool lastPass);
    bool sendEnd();

    SComPort& comPort;
    const Timing& timing;
    const std::atomic<int>& abortFlag;
    Events& events;

    SString errorText;
    int protocolVersion = 0;
    bool finalConfirmed = false;
    uint32_t runTime = 0;
    std::optional<uint32_t> burnTime;
    int bytesTaken[2] = {0, 0};   // flash, EEPROM
};
