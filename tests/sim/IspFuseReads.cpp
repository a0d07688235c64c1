#include "IspFuseReads.h"

#include <initializer_list>

namespace ispsim {

namespace {

bool isOneOf(const std::string& mcu, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (mcu == name)
            return true;
    return false;
}

uint8_t bit(uint8_t byte, int index)
{
    return uint8_t((byte >> index) & 1);
}

} // namespace

uint8_t readAnswer(const std::string& mcu, const uint8_t c[4], const FuseCells& cells, bool& known)
{
    known = true;
    const bool fuseRead = c[0] == 0x50;
    const bool lockRead = c[0] == 0x58;
    if (isOneOf(mcu, {"AT90S2323", "AT90S2343", "AT90S4434", "AT90S8535"})) {
        // 1004, 1041: only "Read Lock and Fuse Bits", 0101 1000 ... 12Sx xxxF.
        if (!lockRead) {
            known = false;
            return 0x00;
        }
        return uint8_t(bit(cells.lock, 1) << 7 | bit(cells.lock, 2) << 6 | bit(cells.lfuse, 5) << 5 |
                       bit(cells.lfuse, 0));
    }
    if (isOneOf(mcu, {"AT90S1200", "AT90S2313", "AT90S4414", "AT90S8515"})) {
        // 0838, 0839, 0841: no instruction reads fuse or lock bits.
        known = false;
        return 0x00;
    }
    // The others of the older generation: one fuse byte ($50) and the lock bits ($58).
    struct Older {
        const char* name;
        uint8_t fuseBits;   // the bits "Read Fuse Bits" gives, each in its own place
        uint8_t fuseOnes;   // bits it gives as 1
        uint8_t lockBits;
    };
    static const Older older[] = {
        {"AT90S2333", 0x3F, 0x00, 0x06},   // 1042: xx87 6543, xxxx x21x
        {"AT90S4433", 0x3F, 0x00, 0x06},
        {"ATmega103", 0x2B, 0x04, 0x06},   // 0945: xxSx E1TT, xxxx x21x
        {"ATmega161", 0x7F, 0x00, 0x3F},   // 1228: xDCB A987, xx65 4321
        {"ATtiny12", 0xFF, 0x00, 0x06},    // 1006: A987 6543, xxxx x21x
        {"ATtiny15", 0xF3, 0x00, 0x06},    // 1187: 8765 xx43, xxxx x21x
    };
    for (const Older& part : older) {
        if (mcu != part.name)
            continue;
        if (fuseRead && c[1] == 0x00)
            return uint8_t((cells.lfuse & part.fuseBits) | part.fuseOnes);
        if (lockRead && c[1] == 0x00)
            return uint8_t(cells.lock & part.lockBits);
        known = false;
        return 0x00;
    }
    // The ATmega generation: $50 $00 low, $58 $08 high, $50 $08 extended fuse, $58 $00 lock.
    if (fuseRead)
        return c[1] == 0x08 ? cells.efuse : cells.lfuse;
    if (lockRead)
        return c[1] == 0x08 ? cells.hfuse : cells.lock;
    known = false;
    return 0x00;
}

} // namespace ispsim
