// The family programmer MK2 as seen from the serial line: it answers the smart commands that
// ask for its model ('v', "Tobrix MK2b V4.2" unless told otherwise) and its mode ('i', the
// mode letter after 0x7F 0xB1) at every baud rate, and speaks the programming protocol of
// its firmware mode through the simulator of that protocol: AVR911 (Avr910Sim), the command
// mode kaMode (TobrixMk3Sim, which gets the mode's own smart command 'm') or STK500v2
// (Stk500v2Sim). Other smart commands are answered with their letter. A test reaches the
// memories and faults of the protocol simulators directly.
//
// A smart command is recognised at the beginning of a chunk of bytes (the clients write its
// eight bytes at once); every other byte goes to the protocol simulator of the mode.
#pragma once

#include "Avr910Sim.h"
#include "Stk500v2Sim.h"
#include "TobrixMk3Sim.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Tobrix2Sim
{
public:
    enum class Protocol { Avr911, KaMode, Stk500 };

    // The protocol follows the mode letter: "m" kaMode, "s" STK500, anything else AVR911.
    explicit Tobrix2Sim(const std::string& mode = "a");
    // The same with another controller behind each protocol's simulator.
    Tobrix2Sim(const std::string& mode, const Avr910Sim::Config& avr911Target, const TobrixMk3Sim::Target& kaModeTarget,
               const Stk500v2Sim::Target& stk500Target);

    std::vector<uint8_t> receive(const uint8_t* data, size_t length, unsigned baud);

    // The text after 0xB1 in the answer to 'i' (the mode letter, or anything a test wants).
    void setModeAnswer(const std::string& text);
    void setVersion(const std::string& version);
    void setProtocol(Protocol protocol);

    // The smart command letters received, in order.
    std::string smartCommands() const;

    Avr910Sim avr911;
    TobrixMk3Sim kaMode;
    Stk500v2Sim stk500;

private:
    std::vector<uint8_t> forward(const uint8_t* data, size_t length, unsigned baud);
    std::vector<uint8_t> smartAnswer(char command, unsigned baud);

    mutable std::mutex m_lock;
    Protocol m_protocol = Protocol::Avr911;
    std::string m_modeAnswer;
    std::string m_version = "Tobrix MK2b V4.2";
    std::string m_smart;
    std::vector<uint8_t> m_pending;   // the beginning of a smart command cut by the line
};
