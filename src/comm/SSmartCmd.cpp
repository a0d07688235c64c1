/*
 * Builds the smart command's frame, tries it once at a given baud rate and examines the answer. A
 * frame from buildFrame can go to exchange again for each rate, and findMarker and cleanAnswer
 * then work on the reply. No state is kept between calls.
 */
#include "SSmartCmd.h"

#include "SComPort.h"

const uint8_t SSmartCmd::preamble[SSmartCmd::PREAMBLE_SIZE] = {0xD3, 0xC1, 0xA8, 0xB4, 0xE2, 0xAF, 0xBB};

SString SSmartCmd::buildFrame(const SString& command)
{
    SString frame;
    frame.append(reinterpret_cast<const char*>(preamble), PREAMBLE_SIZE);
    frame.append(command);
    return frame;
}

bool SSmartCmd::exchange(SComPort& port, int baud, const SString& frame, int waitMs, SString& reply, bool* written)
{
    reply = "";
    if (written)
        *written = false;
    // Applying settings to a closed port would raise an error box per try.
    if (!port.isOpen())
        return false;
    port.settings.nBaudRate = baud;
    port._setState();
    // Purged after the rate change and before the write, so that bytes left from an earlier try
    // are not read as this answer.
    port.purge();
    const bool ok = port.write(frame);
    if (written)
        *written = ok;
    if (!ok)
        return false;
    return port.readUntil(reply, waitMs, "\n");
}

int SSmartCmd::findMarker(const SString& reply)
{
    const int n = reply.getLength();
    // 0x7F is sought through the whole reply first: with F7 B1 at 2 and 7F B1 at 10, the result is
    // 10.
    for (uint8_t lead : {uint8_t(0x7F), uint8_t(0xF7)}) {
        for (int i = 0; i + 1 < n; ++i) {
            if (reply.getAt(i) == lead && reply.getAt(i + 1) == 0xB1)
                return i;
        }
    }
    return -1;
}

SString SSmartCmd::cleanAnswer(const SString& reply)
{
    SString answer;
    answer.append(reply);
    answer.replaceChar(static_cast<char>(0x7F), static_cast<char>(0xF7));
    answer.trim();
    return answer;
}
