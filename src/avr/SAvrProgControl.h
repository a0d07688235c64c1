#pragma once
// SAvrProgControl: the back end for the Wendak board's bootloader in the device library. It
// can only write the flash ("write-flash-file" and "write-flash" jobs) and speaks the
// bootloader's block protocol at 19200 baud:
//
//   host                                   bootloader
//                                          banner line ending in "\r" that contains "Wendak"
//   "kaBurn"                               10 bytes that contain "kaBoot"
//   'W' addrH addrL lenH lenL              " A%02X%02XS%02X%02X" (echo, upper case)
//   len keyed bytes                        "E1"
//   ...                                    (blocks of 512 bytes from address 0)
//   'C' 0 0 sizeH sizeL                    checksum as two hex digits
//   'X'                                    one byte
//
// Every image byte is XORed with the transfer key 0xA7; on the line, byte j of a block of
// length n is further XORed with (n - j) modulo 256. The checksum starts at 0x24 and XORs
// every keyed byte. Address and size are 16-bit, so images above 65,535 bytes are refused.

#include "SAvrProg.h"

class SMem;

class SAvrProgControl : public SAvrProg {
public:
    static constexpr uint8_t TRANSFER_KEY = 0xA7;
    static constexpr int BLOCK_SIZE = 512;
    static constexpr int MAX_IMAGE_SIZE = 0xFFFF;

    // Waits of one exchange, in milliseconds; tests shorten them.
    struct Timeouts {
        int banner = 5000;      // the bootloader's banner after the reset
        int answer = 5000;      // handshake, echo, checksum and end answers
        int block = 10000;      // the "E1" after a block's bytes
    };

    SAvrProgControl();
    explicit SAvrProgControl(SAvrBoardData* boardData);

    int execute(SMapStringToMem& jobs) override;
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SAvrProgControl"; }
    ~SAvrProgControl() override = default;

    // Loads the Intel HEX file named by fileName's bytes into image; 0 (and a message) when
    // the file is missing or cannot be read.
    int readHexFileToMem(const SMem& fileName, SMem& image);
    // Writes the image into the flash; 1 on success. The image is keyed in place.
    int writeData(SMem& image);

    Timeouts timeouts;
};
