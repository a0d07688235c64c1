#pragma once
// Direct access to the data registers of the parallel ports ("lpt1" 0x378, "lpt2" 0x278,
// "lpt3" 0x3BC) behind the "giveio" port driver service. Every port operation does
// nothing (reads give 0) until the driver runs and its device has been opened.
#include "SString.h"
#include "WinTypes.h"

#include <cstdint>

class SGiveio {
public:
    SGiveio();
    SGiveio(const SGiveio&) = delete;
    SGiveio& operator=(const SGiveio&) = delete;

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SGiveio"; }
    virtual ~SGiveio();

    bool install(const SString& driverFile);
    bool isInstalled();
    bool isRunning();
    bool startService();
    bool stopService();
    bool uninstall();

    void writeLpt(const SString& lpt, uint8_t value);
    uint8_t readLpt(const SString& lpt);
    void outByte(uint16_t port, uint8_t value);
    uint8_t inByte(uint16_t port);

    bool hasPortAccess() const { return bPortAccess; }

    // The data port address of "lpt1".."lpt3" (any case); 0 for other names.
    static uint16_t getPortAddress(const SString& lpt);

private:
    bool openDevice();

    bool bPortAccess = false;
};
