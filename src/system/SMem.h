#pragma once
// SMem: the program's container for raw bytes (memory images, file contents, serial frames,
// replies, network and compressed data). The block is exactly as large as its size (no
// spare capacity); every byte added by growing is 0. A default block holds 100 zero bytes.
//
// Index and position errors are never reported: reads give 0, writes return false and
// change nothing.

#include "SString.h"

#include <cstdint>

class SMapStringToString;

class SMem {
public:
    SMem();                              // 100 zero bytes
    explicit SMem(uint32_t size);        // size zero bytes
    SMem(const SString& text);           // the text's bytes, no terminating 0
    SMem(const SMem& other);
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SMem"; }
    virtual ~SMem();

    // ---- storage --------------------------------------------------------------------------
    // Resizes to exactly newSize bytes, keeping the leading bytes; new bytes are 0. False
    // (and nothing changed) when the memory cannot be had.
    bool setSize(uint32_t newSize);
    int getSize() const { return nSize; }
    uint8_t* getBuffer() { return pBuffer; }
    const uint8_t* getBuffer() const { return pBuffer; }
    uint8_t getAt(int index) const;             // 0 out of range
    bool setAt(int index, uint8_t value);       // false out of range
    void setZero();
    // Below needed: grows to needed + extra. Otherwise, when shrinkTo is not -1, lies above
    // needed and the size is above it: shrinks to shrinkTo. True unless a resize failed.
    bool ensureSize(int needed, uint32_t extra, int shrinkTo = -1);

    // ---- copying and appending ------------------------------------------------------------
    SMem& operator=(const SMem& other);
    SMem& operator=(const SString& text);
    bool append(const void* data, uint32_t length);
    bool append(const SMem& other);
    bool append(const SString& text);
    SMem& operator+=(const SMem& other);
    SMem& operator+=(const SString& text);
    // Integers are appended little-endian; the one-byte forms add single bytes.
    SMem& operator+=(uint8_t value);
    SMem& operator+=(int8_t value);
    SMem& operator+=(char value);
    SMem& operator+=(uint16_t value);
    SMem& operator+=(int16_t value);
    SMem& operator+=(uint32_t value);
    SMem& operator+=(int32_t value);
    // Inserts length bytes at pos (0..size); false for a position outside.
    bool insert(int pos, const void* data, uint32_t length);
    // Removes count bytes from pos; false unless the whole range lies inside the block.
    bool remove(int pos, uint32_t count);
    // Grows to the other's size when smaller and copies its bytes over the first bytes.
    void overlay(const SMem& other);
    // out becomes exactly the bytes from start: count -1 to the end, a larger count is cut
    // at the end. False (out unchanged) when start is negative or not below the size, or
    // count is below -1.
    bool getRange(int start, int count, SMem& out) const;
    // Replaces every byte equal to from by to; returns how many.
    int replace(uint8_t from, uint8_t to);

    // ---- searching (-1: not found) ----------------------------------------------------------
    int findByte(uint8_t value, int start = 0) const;
    int find(const uint8_t* pattern, int length, int start = 0) const;
    // Last occurrence starting at or before start; start < 0 means from the end.
    int findReverse(const uint8_t* pattern, int length, int start = -1) const;

    // ---- text forms ---------------------------------------------------------------------------
    // Offset, hex bytes and characters per line, lines ending in CR LF.
    SString toHexDump(int bytesPerLine = 16) const;
    // Every byte as 0x%02X with the separator between them.
    SString toHexList(const SString& separator) const;
    SString toBase64() const;
    // Decodes Base64 (standard alphabet, "=" fill, groups of four, no line breaks). False
    // and the block unchanged for any other text.
    bool fromBase64(const SString& text);
    // Appends bytes written as text: numbers (0b.., 0x.., decimal, 0 to 255) and quoted
    // strings with escapes, separated by blanks, control bytes, "," or ";". False at the
    // first bad item; bytes appended before it stay.
    bool parseBytes(const SString& text);
    // Reads the bytes as entries key + keyValueSep + value, each ended by entrySep, into the
    // map; stops when the byte after a separator is endMark. Returns the entries stored.
    int parseKeyValues(SMapStringToString& map, uint8_t entrySep, uint8_t keyValueSep, uint8_t endMark);

protected:
    uint8_t* pBuffer = nullptr;
    int nSize = 0;
};
