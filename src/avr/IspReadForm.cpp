#include "IspReadForm.h"

#include "DudeConf.h"

#include <array>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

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
        text.format("~~errorLockNotReadable~~Der %1$s hat keinen Befehl der seriellen Programmierung, der sein "
                    "Lock-Byte liest.~~The %1$s has no serial programming instruction that reads its lock byte.",
                    mcu.c_str());
    else
        text.format("~~errorFuseNotReadable~~Der %1$s hat keinen Befehl der seriellen Programmierung, der sein "
                    "Fuse-Byte %2$s liest.~~The %1$s has no serial programming instruction that reads its fuse byte "
                    "%2$s.",
                    mcu.c_str(), memory.c_str());
    return text;
}

// ---- writes ------------------------------------------------------------------------------------

namespace {

bool isFuse(const SString& memory)
{
    return memory == "lfuse" || memory == "fuse" || memory == "hfuse" || memory == "efuse";
}

// The bits of the model's byte a serial write sets from the value, and those it sends as 1
// whatever the value, as the write instructions of the data sheets give them.
struct WriteBits {
    uint8_t fromValue;
    uint8_t fixedOnes;
};

WriteBits writeBitsOf(const SString& mcu, const SString& memory)
{
    if (memory == "lock") {
        // "1111 1211" and the like: lock bits 1 and 2 in the instruction's second byte.
        if (mcu.isOneOf({"AT90S1200", "AT90S2313", "AT90S2323", "AT90S2333", "AT90S2343", "AT90S4414", "AT90S4433",
                         "AT90S4434", "AT90S8515", "AT90S8535", "ATtiny12", "ATtiny15", "ATmega103"}, true))
            return {0x06, 0x00};
        if (mcu.isOneOf({"ATtiny26", "ATtiny261", "ATtiny261A", "ATtiny461", "ATtiny461A", "ATtiny861", "ATtiny861A"},
                        true))
            return {0x03, 0xFC};
        return {0x3F, 0xC0};   // "11ii iiii"
    }
    if (!isFuse(memory) || mcu.isOneOf({"AT90S1200", "AT90S2313", "AT90S4414", "AT90S8515"}, true))
        return {0x00, 0x00};
    const bool low = memory == "lfuse" || memory == "fuse";
    if (mcu.isOneOf({"AT90S2323", "AT90S2343", "AT90S4434", "AT90S8535"}, true))
        return low ? WriteBits{0x01, 0x00} : WriteBits{0x00, 0x00};   // "1011 111F"
    if (mcu.isOneOf({"AT90S2333", "AT90S4433"}, true))
        return low ? WriteBits{0x1F, 0x00} : WriteBits{0x00, 0x00};   // "101i iiii"
    if (mcu.isOneOf({"ATmega103"}, true))
        return low ? WriteBits{0x0B, 0x04} : WriteBits{0x00, 0x00};   // "1011 i1ii"
    if (mcu.isOneOf({"ATtiny12"}, true))
        return low ? WriteBits{0xFF, 0x00} : WriteBits{0x00, 0x00};
    if (mcu.isOneOf({"ATtiny15"}, true))
        return low ? WriteBits{0xF3, 0x0C} : WriteBits{0x00, 0x00};   // "iiii 11ii"
    if (mcu.isOneOf({"ATmega161"}, true))
        return low ? WriteBits{0x5F, 0xA0} : WriteBits{0x00, 0x00};   // "1i1i iiii"
    if (mcu.isOneOf({"ATmega163"}, true))
        return low ? WriteBits{0xCF, 0x30} : WriteBits{0x07, 0xF8};   // "ii11 iiii", "1111 1iii"
    return {0xFF, 0x00};
}

// The bits of the answer the read gives, as "7, 6".
SString answerBitsText(const BitSources& sources)
{
    SString text;
    for (int bit = 7; bit >= 0; --bit) {
        bool given = false;
        for (int8_t source : sources)
            given = given || source == bit;
        if (!given)
            continue;
        if (!text.isEmpty())
            text += ", ";
        text += bit;
    }
    return text;
}

SString bitListText(uint8_t mask)
{
    SString text;
    for (int bit = 7; bit >= 0; --bit) {
        if (!((mask >> bit) & 1))
            continue;
        if (!text.isEmpty())
            text += ", ";
        text += bit;
    }
    return text;
}

} // namespace

uint8_t IspReadForm::sentValue(const SString& mcu, const SString& memory, uint8_t value)
{
    return uint8_t(value | writeBitsOf(mcu, memory).fixedOnes);
}

uint8_t IspReadForm::verifiedBits(const SString& mcu, const SString& memory)
{
    const Read read = readOf(mcu, memory);
    if (!read.exists)
        return 0;
    uint8_t readable = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (read.sources[size_t(bit)] >= 0)
            readable = uint8_t(readable | (1 << bit));
    return uint8_t(readable & writeBitsOf(mcu, memory).fromValue);
}

SString IspReadForm::fixedBitsText(const SString& mcu, const SString& memory, uint8_t value)
{
    const uint8_t sent = sentValue(mcu, memory, value);
    if (sent == value)
        return SString();
    const uint8_t fixed = uint8_t(sent & ~value);
    const SString bits = bitListText(fixed);
    const bool one = (fixed & (fixed - 1)) == 0;
    SString text;
    if (mcu.isEmpty() && one)
        text.format("~~fuseFixedBitAny~~%1$s: Das Datenblatt legt Bit %2$s auf 1 fest: 0x%3$02X wird als 0x%4$02X "
                    "geschrieben.~~%1$s: the data sheet fixes bit %2$s to 1: 0x%3$02X is written as 0x%4$02X.",
                    memory.c_str(), bits.c_str(), value, sent);
    else if (mcu.isEmpty())
        text.format("~~fuseFixedBitsAny~~%1$s: Das Datenblatt legt die Bits %2$s auf 1 fest: 0x%3$02X wird als "
                    "0x%4$02X geschrieben.~~%1$s: the data sheet fixes bits %2$s to 1: 0x%3$02X is written as "
                    "0x%4$02X.",
                    memory.c_str(), bits.c_str(), value, sent);
    else if (one)
        text.format("~~fuseFixedBit~~%1$s: Das Datenblatt des %2$s legt Bit %3$s auf 1 fest: 0x%4$02X wird als "
                    "0x%5$02X geschrieben.~~%1$s: the data sheet of the %2$s fixes bit %3$s to 1: 0x%4$02X is written "
                    "as 0x%5$02X.",
                    memory.c_str(), mcu.c_str(), bits.c_str(), value, sent);
    else
        text.format("~~fuseFixedBits~~%1$s: Das Datenblatt des %2$s legt die Bits %3$s auf 1 fest: 0x%4$02X wird als "
                    "0x%5$02X geschrieben.~~%1$s: the data sheet of the %2$s fixes bits %3$s to 1: 0x%4$02X is written "
                    "as 0x%5$02X.",
                    memory.c_str(), mcu.c_str(), bits.c_str(), value, sent);
    return text;
}

SString IspReadForm::writtenText(const SString& mcu, const SString& memory, uint8_t sent)
{
    SString text;
    text.format("~~fuseWrittenNoReadBack~~%1$s: 0x%2$02X geschrieben; der %3$s kann das Byte nicht zur\xFC" "cklesen, "
                "es wurde nicht verglichen.~~%1$s: 0x%2$02X written; the %3$s cannot read the byte back, it was not "
                "compared.",
                memory.c_str(), sent, mcu.c_str());
    return text;
}

SString IspReadForm::verifyText(const SString& mcu, const SString& memory, uint8_t sent, uint8_t back, bool& match)
{
    const uint8_t bits = verifiedBits(mcu, memory);
    match = ((sent ^ back) & bits) == 0;
    const SString compared = bitListText(bits);
    SString text;
    if (match && bits == 0xFF)
        text.format("~~fuseVerified~~%1$s: 0x%2$02X geschrieben, 0x%3$02X zur\xFC" "ckgelesen: gepr\xFC" "ft.~~%1$s: "
                    "0x%2$02X written, 0x%3$02X read back: verified.",
                    memory.c_str(), sent, back);
    else if (match)
        text.format("~~fuseVerifiedBits~~%1$s: 0x%2$02X geschrieben, 0x%3$02X zur\xFC" "ckgelesen (verglichene Bits: "
                    "%4$s): gepr\xFC" "ft.~~%1$s: 0x%2$02X written, 0x%3$02X read back (bits compared: %4$s): "
                    "verified.",
                    memory.c_str(), sent, back, compared.c_str());
    else if (bits == 0xFF)
        text.format("~~fuseVerifyError~~Fehler: %1$s: 0x%2$02X geschrieben, aber 0x%3$02X zur\xFC" "ckgelesen: "
                    "Pr\xFC" "ffehler.~~Error: %1$s: 0x%2$02X written, but 0x%3$02X read back: verification error.",
                    memory.c_str(), sent, back);
    else
        text.format("~~fuseVerifyErrorBits~~Fehler: %1$s: 0x%2$02X geschrieben, aber 0x%3$02X zur\xFC" "ckgelesen "
                    "(verglichene Bits: %4$s): Pr\xFC" "ffehler.~~Error: %1$s: 0x%2$02X written, but 0x%3$02X read "
                    "back (bits compared: %4$s): verification error.",
                    memory.c_str(), sent, back, compared.c_str());
    return text;
}

// ---- avrdude.conf's reads ------------------------------------------------------------------------

namespace {

// The four bytes of an instruction pattern, eight characters each ("0101.0000--xxxx.xxxx...").
bool patternBytes(const SString& pattern, std::string bytes[4])
{
    std::string bits;
    for (int i = 0; i < pattern.getLength(); ++i) {
        const char c = pattern.charAt(i);
        if (c == '.' || c == '-' || c == ' ')
            continue;
        bits += c;
    }
    if (bits.size() != 32)
        return false;
    for (int i = 0; i < 4; ++i)
        bytes[i] = bits.substr(size_t(i) * 8, 8);
    return true;
}

// The byte a pattern byte sends: "1" bits set, every other bit 0 (avrdude sends 0 for "x").
int sentByte(const std::string& bits)
{
    int value = 0;
    for (size_t i = 0; i < 8; ++i)
        if (bits[i] == '1')
            value |= 1 << (7 - i);
        else if (bits[i] != '0' && bits[i] != 'x')
            return -1;
    return value;
}

} // namespace

SString IspReadForm::dudeReadOf(const SString& confText, const SString& part, const SString& memory)
{
    return DudeConf(std::string(confText.getBuffer(), size_t(confText.getLength()))).memoryRead(part, memory);
}

bool IspReadForm::dudeReadAgrees(const SString& mcu, const SString& memory, const SString& dudeRead, SString& why)
{
    why = SString();
    if (!hasOwnForm(mcu))
        return true;
    const Read read = readOf(mcu, memory);
    if (!read.exists) {
        why = unreadableText(mcu, memory);
        return false;
    }
    std::string bytes[4];
    bool agrees = patternBytes(dudeRead, bytes) && sentByte(bytes[0]) == read.first && sentByte(bytes[1]) == read.second;
    // Every bit of the answer the data sheet gives must be one avrdude takes ("o" in the
    // fourth byte, at the same place of its value): a bit avrdude leaves out it shows as 0,
    // a made-up programmed bit. Its value then holds the answer's bits, and modelValue puts
    // them where the model keeps them.
    for (int8_t source : read.sources)
        if (agrees && source >= 0)
            agrees = bytes[3][size_t(7 - source)] == 'o';
    if (agrees)
        return true;
    const SString bits = answerBitsText(read.sources);
    why.format("~~dudeReadContradicts~~Die avrdude.conf liest das Byte %1$s des %2$s mit \"%3$s\"; sein Datenblatt "
               "liest es mit %4$02X %5$02X 00 00 und gibt die Bits %6$s der Antwort. Ein so gelesenes Byte w\xE4re "
               "erfunden: es wird nicht angezeigt.~~avrdude.conf reads the byte %1$s of the %2$s with \"%3$s\"; its "
               "data sheet reads it with %4$02X %5$02X 00 00 and gives bits %6$s of the answer. A byte read that way "
               "would be made up: it is not shown.",
               memory.c_str(), mcu.c_str(), dudeRead.c_str(), read.first, read.second, bits.c_str());
    return false;
}
