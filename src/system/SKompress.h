#pragma once
// LZSS compression in the program's own format: the identifier 0x74 0x72 0x0C followed
// by an LZSS stream with a 4096-byte window, matches of 3 to 18 bytes and groups of eight
// items behind a flag byte (bit set: literal, bit clear: match), lowest bit first.
// The encoder keeps binary search trees over the window so that a match search costs
// the depth of a tree, not the size of the window.

#include "SMem.h"
#include "SString.h"

#include <cstdint>

class SKompress {
public:
    SKompress();
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SKompress"; }
    virtual ~SKompress();

    SKompress(const SKompress&) = delete;
    SKompress& operator=(const SKompress&) = delete;

    // The returned block belongs to this object and stays valid until the next operation.
    SMem& compress(const uint8_t* data, uint32_t length);
    SMem& compress(const SMem& data);
    // Size 0 and an error text when the data does not carry the identifier.
    SMem& expand(const uint8_t* data, uint32_t length);
    SMem& expand(const SMem& data);

    // Part of the input consumed so far, in whole percent.
    int getProgress() const;

    const SString& getErrorText() const { return errorText; }
    bool isOk() const { return ok; }

    static constexpr int N = 4096;          // window size
    static constexpr int F = 18;            // longest match
    static constexpr int THRESHOLD = 2;     // matches of this length or less go as literals
    static constexpr int NIL = N;           // empty tree mark
    static constexpr uint8_t ID0 = 0x74, ID1 = 0x72, ID2 = 0x0C;

private:
    void begin(const uint8_t* data, uint32_t length);
    int readByte();
    bool putByte(uint8_t b);
    void finish();
    void initTrees();
    void insertNode(int r);
    void deleteNode(int p);

    SString errorText;
    uint8_t ring[N + F - 1];
    int lson[N + 1];
    int rson[N + 257];
    int dad[N + 1];
    int matchPosition = 0;
    int matchLength = 0;

    const uint8_t* input = nullptr;
    uint32_t inputRemaining = 0;
    uint32_t inputSize = 0;

    SMem output;
    int32_t outputPos = 0;
    int32_t outputCapacity = 0;
    bool ok = true;
};
