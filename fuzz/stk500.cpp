// STK500 version 2 answer frames: every command reads and checks the programmer's answers.
#include "FuzzSupport.h"
#include "PortPeer.h"
#include "Stk500.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::PortPeer* peer = new fuzz::PortPeer();
    static Stk500* stk = [] {
        Stk500* s = new Stk500();
        s->port.settings.fromString(SString(peer->path().c_str()) + ",115200");
        s->port.open();
        s->setAnswerTimeout(15);
        return s;
    }();
    peer->load(data, size);
    SString text;
    uint8_t value = 0;
    SMem memory(0u);
    SMem spi(4u);
    stk->cmdSignOn(text);
    stk->cmdGetParameter(0x90, value);
    stk->cmdEnterProgMode();
    stk->cmdReadSignature(0, value);
    stk->cmdReadFuse("2", value);
    stk->cmdReadLock(value);
    stk->cmdReadFlash(memory, 64);
    stk->cmdReadEeprom(memory, 16);
    stk->cmdSpiMulti(spi, 4, 0);
    stk->cmdProgramFlash(memory);
    stk->cmdLeaveProgMode();
    peer->clear();
    return 0;
}
