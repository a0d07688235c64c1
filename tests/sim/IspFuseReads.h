// How a simulated controller answers the serial programming instructions that read its fuse
// and lock bits ($50 ..., $58 ...), as the "Serial Programming Instruction Set" table of its
// data sheet gives them. The simulators keep a controller's fuse and lock bytes as the fuse
// model shows them (the AT90S8535's lock bits 1 and 2 as bits 1 and 2); the answer puts each
// bit where the data sheet has it. Bits a data sheet gives as "x" come out 0, the way a
// reader that takes them would see a made-up programmed bit.
#pragma once

#include <cstdint>
#include <string>

namespace ispsim {

struct FuseCells {
    uint8_t lfuse;   // also the one fuse byte of the controllers that have one
    uint8_t hfuse;
    uint8_t efuse;
    uint8_t lock;
};

// The byte the controller named mcu shifts out during the fourth byte of the read
// instruction c ($50 or $58 in c[0]). known is false when the controller has no such
// instruction: it answers 0x00 then.
uint8_t readAnswer(const std::string& mcu, const uint8_t c[4], const FuseCells& cells, bool& known);

} // namespace ispsim
