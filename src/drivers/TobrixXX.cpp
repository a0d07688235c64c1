/*
 * Looks for the baud rate at which a programmer answers a smart command, and hands back its
 * cleaned reply. config stores the port name and settings that connect opens, and sendSmartCmd
 * then works on that port. The rate that answered is kept in an atomic shared by the instances, so
 * a later command, even from a new object, starts there.
 */
#include "TobrixXX.h"

#include "SDebug.h"
#include "SSmartCmd.h"
#include "STime.h"

std::atomic<uint32_t> TobrixXX::lastGoodBaud{0};
std::atomic<int> TobrixXX::replyWait{TobrixXX::REPLY_WAIT_MS};

TobrixXX::TobrixXX() = default;

TobrixXX::~TobrixXX() = default;

int TobrixXX::config(const SMapStringToString& settings)
{
    takePortSettings(settings, portName, port);
    return 1;
}

int TobrixXX::connect()
{
    return openPort(portName, port, false) ? 1 : 0;
}

int TobrixXX::disconnect()
{
    port.close(false);
    return 1;
}

bool TobrixXX::sendSmartCmd(char command, SString* answer)
{
    const DWORD started = STime::getTickCount();
    const SString frame = SSmartCmd::buildFrame(SString(command));

    // The rate that answered last first, then the fixed list without it.
    const uint32_t lastGood = lastGoodBaud.load();
    // Five slots cover a remembered rate plus the four fixed ones. With 115200 remembered the
    // order is 115200, 19200, 500000, 250000.
    uint32_t rates[5];
    int rateCount = 0;
    if (lastGood != 0)
        rates[rateCount++] = lastGood;
    for (uint32_t rate : {19200u, 115200u, 500000u, 250000u}) {
        if (rate != lastGood)
            rates[rateCount++] = rate;
    }

    bool ok = false;
    SString reply;
    for (int i = 0; i < rateCount && !ok; ++i) {
        const bool line = SSmartCmd::exchange(port, static_cast<int>(rates[i]), frame, replyWait.load(), reply);
        // A line end alone is no proof, since noise at a wrong rate can contain one; the marker
        // must be there too.
        ok = line && SSmartCmd::findMarker(reply) >= 0;
        SString log;
        log.format(" ... Baud=%d, reply=", static_cast<int>(rates[i]));
        log += reply;
        SDebug::instance().print(log);
        if (ok)
            lastGoodBaud.store(rates[i]);
    }

    SString log;
    log.format("TobrixXX::sendSmartCmd(..) CMD: %c, Dauer: %d ms,ok=%d, Answer: ", command,
               static_cast<int>(STime::ticksSince(started)), ok ? 1 : 0);
    log += reply;
    SDebug::instance().print(log);

    if (ok && answer)
        *answer = SSmartCmd::cleanAnswer(reply);
    return ok;
}
