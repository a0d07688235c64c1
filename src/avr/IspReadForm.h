#pragma once
// IspReadForm: how a controller's fuse and lock bytes are read over its serial programming
// interface, as the "Serial Programming Instruction Set" table of its data sheet gives it,
// and where the bits of the chip's answer go in the byte the fuse model shows. The controllers
// of the ATmega generation read each byte whole ($50 $00, $58 $08, $50 $08, $58 $00); the
// older ones read fewer bits, some in other places (the AT90S4434/8535 and AT90S2323/2343
// give lock and fuse bits in one answer, the lock bits in bits 7 and 6), and some have no
// such instruction at all.

#include "SString.h"

#include <cstdint>

class IspReadForm {
public:
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "IspReadForm"; }
    virtual ~IspReadForm() = default;

    // The instruction that reads the byte ("lfuse" or "fuse", "hfuse", "efuse", "lock");
    // false when the controller has no serial instruction that reads it.
    static bool instruction(const SString& mcu, const SString& memory, uint8_t spi[4]);
    // The byte as the model holds it, from the answer (the byte the chip shifts out while
    // the instruction's fourth byte goes in): each bit the instruction gives at its place in
    // the model, every other bit 1 (unprogrammed).
    static uint8_t modelValue(const SString& mcu, const SString& memory, uint8_t answer);
    // True for a controller whose reads differ from the ATmega generation's: a programmer's
    // own fuse commands, made for that generation, do not fit it.
    static bool hasOwnForm(const SString& mcu);
    // "The AT90S8515 has no serial programming instruction that reads its lock byte."
    static SString unreadableText(const SString& mcu, const SString& memory);

    // ---- writes: what the serial write instruction of the data sheet carries ----------------
    // The byte as it goes out: the bits the data sheet fixes to 1 are 1 whatever was given.
    static uint8_t sentValue(const SString& mcu, const SString& memory, uint8_t value);
    // The bits a read after the write compares (in the model's places): those the write sets
    // from the value and the read gives back; 0 when the byte cannot be read back.
    static uint8_t verifiedBits(const SString& mcu, const SString& memory);
    // "" when the value goes out as given; else the line that says which bits the data sheet
    // fixes and what goes out in its place.
    static SString fixedBitsText(const SString& mcu, const SString& memory, uint8_t value);
    // The line after a byte was written and read back ("lfuse: 0xE4 written, 0xE4 read back:
    // verified."), or written where the byte cannot be read back; match tells which.
    static SString verifyText(const SString& mcu, const SString& memory, uint8_t sent, uint8_t back, bool& match);
    static SString writtenText(const SString& mcu, const SString& memory, uint8_t sent);

    // avrdude.conf's read instruction of the byte ("0101.0000--xxxx.xxxx--xxxx.xxxx--xxoo.oooo")
    // against the data sheet's: true when avrdude sends the data sheet's instruction and takes
    // every bit of the answer the data sheet gives (modelValue of avrdude's byte is then the
    // model's byte). Controllers of the ATmega generation are not checked. When it
    // contradicts, why says so in a line.
    static bool dudeReadAgrees(const SString& mcu, const SString& memory, const SString& dudeRead, SString& why);
    // The read instruction of a part's memory in an avrdude.conf text ("" when the part or the
    // memory has none); the part is found by id or description, without regard to case.
    static SString dudeReadOf(const SString& confText, const SString& part, const SString& memory);
};
