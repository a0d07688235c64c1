#include "IspReadForm.h"

#include <array>

namespace {

// For each bit of the model's byte (index 0 = bit 0), the bit of the answer it is read from;
// -1 for a bit the instruction does not give.
using BitSources = std::array<int8_t, 8>;

constexpr BitSources sameBits(uint8_t mask)
{
    BitSources sources{};
    for (int bit = 0; bit < 8; ++bit)
        sources[size_t(bit)] = int8_t((mask >> bit) & 1 ? bit : -1);
    return sources;
}

// One byte's read: its instruction's first two bytes (the last two are 0), the bits it gives.
struct Read {
    bool exists;
    uint8_t first;
    uint8_t second;
    BitSources sources;
};

constexpr Read kNone = {false, 0, 0, sameBits(0)};

struct Form {
    const char* names[4];
    Read fuse;   // "lfuse" and "fuse": the only fuse byte of these controllers
    Read lock;
};

// "Read Lock and Fuse Bits" $58: 12Sx xxxF (1, 2 the lock bits, S SPIEN, F FSTRT or RCEN).
// The model keeps LB1 and LB2 as bits 1 and 2 of the lock byte, as their write takes them.
constexpr BitSources kLockOfCombined = {-1, 7, 6, -1, -1, -1, -1, -1};

// From the data sheets' serial programming instruction sets (document numbers in brackets).
const Form kForms[] = {
    // AT90S2323/2343 (1004), AT90S4434/8535 (1041): one instruction for fuse and lock bits.
    {{"AT90S2323", "AT90S2343", "AT90S4434", "AT90S8535"},
     {true, 0x58, 0x00, sameBits(0x21)},
     {true, 0x58, 0x00, kLockOfCombined}},
    // AT90S2333/4433 (1042): fuse bits "xx87 6543", lock bits "xxxx x21x".
    {{"AT90S2333", "AT90S4433"}, {true, 0x50, 0x00, sameBits(0x3F)}, {true, 0x58, 0x00, sameBits(0x06)}},
    // ATmega103 (0945): fuse bits SPIEN (5), EESAVE (3), SUT1..0, bit 2 reads 1.
    {{"ATmega103"}, {true, 0x50, 0x00, sameBits(0x2B)}, {true, 0x58, 0x00, sameBits(0x06)}},
    // ATmega161 (1228): fuse bits "xDCB A987", lock bits "xx65 4321".
    {{"ATmega161"}, {true, 0x50, 0x00, sameBits(0x7F)}, {true, 0x58, 0x00, sameBits(0x3F)}},
    // ATtiny12 (1006): all eight fuse bits, lock bits "xxxx x21x".
    {{"ATtiny12"}, {true, 0x50, 0x00, sameBits(0xFF)}, {true, 0x58, 0x00, sameBits(0x06)}},
    // ATtiny15 (1187): fuse bits "8765 xx43", lock bits "xxxx x21x".
    {{"ATtiny15"}, {true, 0x50, 0x00, sameBits(0xF3)}, {true, 0x58, 0x00, sameBits(0x06)}},
    // AT90S1200 (0838), AT90S2313 (0839), AT90S4414/8515 (0841): no read of fuse or lock bits.
    {{"AT90S1200", "AT90S2313", "AT90S4414", "AT90S8515"}, kNone, kNone},
};

const Form* formOf(const SString& mcu)
{
    for (const Form& form : kForms)
        for (const char* name : form.names)
            if (name && mcu.compare(SString(name), true) == 0)
                return &form;
    return nullptr;
}

// The ATmega generation: every byte whole.
Read usualRead(const SString& memory)
{
    if (memory == "hfuse")
        return {true, 0x58, 0x08, sameBits(0xFF)};
    if (memory == "efuse")
        return {true, 0x50, 0x08, sameBits(0xFF)};
    if (memory == "lock")
        return {true, 0x58, 0x00, sameBits(0xFF)};
    if (memory == "lfuse" || memory == "fuse")
        return {true, 0x50, 0x00, sameBits(0xFF)};
    return kNone;
}

Read readOf(const SString& mcu, const SString& memory)
{
    const Form* form = formOf(mcu);
    if (!form)
        return usualRead(memory);
    if (memory == "lock")
        return form->lock;
    if (memory == "lfuse" || memory == "fuse")
        return form->fuse;
    // These controllers have one fuse byte.
    return kNone;
}

} // namespace

bool IspReadForm::instruction(const SString& mcu, const SString& memory, uint8_t spi[4])
{
    const Read read = readOf(mcu, memory);
    spi[0] = read.first;
    spi[1] = read.second;
    spi[2] = 0x00;
    spi[3] = 0x00;
    return read.exists;
}

uint8_t IspReadForm::modelValue(const SString& mcu, const SString& memory, uint8_t answer)
{
    const Read read = readOf(mcu, memory);
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int source = read.sources[size_t(bit)];
        const bool one = source < 0 || ((answer >> source) & 1) != 0;
        if (one)
            value = uint8_t(value | (1 << bit));
    }
    return value;
}

bool IspReadForm::hasOwnForm(const SString& mcu)
{
    return formOf(mcu) != nullptr;
}

SString IspReadForm::unreadableText(const SString& mcu, const SString& memory)
{
    SString text;
    if (memory == "lock")
        text.format("~~errorLockNotReadable~~Der %s hat keinen Befehl der seriellen Programmierung, der sein Lock-Byte "
                    "liest.~~The %s has no serial programming instruction that reads its lock byte.",
                    mcu.c_str(), mcu.c_str());
    else
        text.format("~~errorFuseNotReadable~~Der %s hat keinen Befehl der seriellen Programmierung, der sein "
                    "Fuse-Byte %s liest.~~The %s has no serial programming instruction that reads its fuse byte %s.",
                    mcu.c_str(), memory.c_str(), mcu.c_str(), memory.c_str());
    return text;
}
