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
};
