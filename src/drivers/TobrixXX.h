#pragma once
// TobrixXX: the small driver that sends smart commands (SSmartCmd) to any programmer of the
// family, whatever firmware mode it runs. Made for one exchange:
//
//     TobrixXX tbx;
//     tbx.config(settings);          // "port" = port name, "comConfig" = "com1,19200"
//     if (tbx.connect()) {           // opens the port
//         SString answer;
//         ok = tbx.sendSmartCmd('i', &answer);
//         tbx.disconnect();
//     }
//
// The programmer may run at any of several baud rates; a smart command tries the rate that
// answered last (shared by every TobrixXX of the process), then 19200, 115200, 500000 and
// 250000, waiting 150 ms (getReplyWait) at each for a line ending in LF that holds 0x7F 0xB1
// or 0xF7 0xB1.
// It queues no jobs and uses no work thread: GUI thread only.

#include "Programmer.h"
#include "SComPort.h"
#include "SMapStringToString.h"
#include "SString.h"

#include <atomic>
#include <cstdint>

class TobrixXX : public Programmer {
public:
    // How long a try waits for the answer line.
    static constexpr int REPLY_WAIT_MS = 150;
    // The wait of every TobrixXX of the process (tests shorten or lengthen it); 0 puts
    // REPLY_WAIT_MS back.
    static void setReplyWait(int milliseconds) { replyWait.store(milliseconds > 0 ? milliseconds : REPLY_WAIT_MS); }
    static int getReplyWait() { return replyWait.load(); }

    TobrixXX();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "TobrixXX"; }
    ~TobrixXX() override;

    // Takes "port" and "comConfig" (the port's settings text); other keys have no effect.
    int config(const SMapStringToString& settings) override;
    // Opens the port (no window gets its bytes); false without a port name or when the port
    // does not open (debug line only; the caller reports it).
    int connect() override;
    // Closes the port; true.
    int disconnect() override;

    // Sends the smart command at the rates in turn until one answers. On success the answer
    // (when asked for) gets the reply line with 0x7F made 0xF7, trimmed; on failure it stays
    // as it was. The port stays at the rate of the last try.
    bool sendSmartCmd(char command, SString* answer = nullptr);

    // The rate at which a smart command of this process last got its answer; 0 for none.
    static uint32_t getLastGoodBaud() { return lastGoodBaud.load(); }
    // Forgets it (a new run of tests, or a programmer that was swapped).
    static void resetLastGoodBaud() { lastGoodBaud.store(0); }

    SString portName;
    SComPort port;

private:
    static std::atomic<uint32_t> lastGoodBaud;
    static std::atomic<int> replyWait;
};
