#pragma once
// SSmartCmd: the smart command that every programmer of the family accepts in whatever
// firmware mode it runs: the 7-byte command-mode preamble D3 C1 A8 B4 E2 AF BB followed by
// the command, written in one piece, and answered by a line that ends in LF. The answer's
// information follows the first byte 0xB1, which comes after 0x7F or 0xF7.
//
// The senders (SComPort::sendSmartCmd, the drivers) differ in the baud rates they try, how
// long they wait for the line and how they judge it; they share the frame and one try at a
// rate, which live here.

#include "SString.h"

#include <cstdint>

class SComPort;

class SSmartCmd {
public:
    static constexpr int PREAMBLE_SIZE = 7;
    static const uint8_t preamble[PREAMBLE_SIZE];

    // The preamble followed by the command's bytes.
    static SString buildFrame(const SString& command);

    // One try at a baud rate on an open port: sets the settings' baud rate, applies the
    // settings, purges both directions, writes the frame and reads up to a line feed for at
    // most waitMs. reply gets what came (a zero byte as 0xFF). Returns true when a line
    // ending in LF arrived; written (when given) tells whether the frame went out. A closed
    // port fails the try at once, without touching its settings.
    static bool exchange(SComPort& port, int baud, const SString& frame, int waitMs, SString& reply,
                         bool* written = nullptr);

    // Index of the marker 0x7F 0xB1 in the reply, else of 0xF7 0xB1; -1 when it has neither.
    static int findMarker(const SString& reply);

    // The reply as the drivers hand it out: every 0x7F made 0xF7, trimmed of the bytes 0 to
    // 32 at both ends.
    static SString cleanAnswer(const SString& reply);
};
