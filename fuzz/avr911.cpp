// AVR911 programmer answers: identification, reads, sums, fuses and calibration.
#include "FuzzSupport.h"
#include "PortPeer.h"
#include "SAvrBoardData.h"
#include "SAvrProg911.h"
#include "SComPort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    static fuzz::PortPeer* peer = new fuzz::PortPeer();
    static SComPort* port = [] {
        SComPort* p = new SComPort();
        p->settings.fromString(SString(peer->path().c_str()) + ",19200");
        p->open();
        return p;
    }();
    static SAvrBoardData* board = [] {
        SAvrBoardData* b = new SAvrBoardData();
        b->comPort = port;
        return b;
    }();
    peer->load(data, size);
    SAvrProg911 prog;
    prog.init(board);
    prog.port = port;   // a run takes it from the board data; the single operations need it set
    prog.timeoutLimit = 15;
    SMem memory(0u);
    uint8_t value = 0;
    uint32_t sum = 0;
    prog.readInfo();
    prog.readFlash(memory, 64);
    prog.readEeprom(memory, 16);
    prog.readCheckSum(64, sum);
    prog.readFuseLow(value);
    prog.readLock(value);
    prog.readCalibration(2, memory);
    prog.universalCommand(0x30, 0, 0, value);
    prog.chipErase();
    peer->clear();
    return 0;
}
