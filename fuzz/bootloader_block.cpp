// Answers of the board bootloader's block protocol: banner, handshake, echoes, block
// acknowledgements and the checksum. The first reply comes unasked, as the banner after
// the reset does.
#include "FuzzSupport.h"
#include "PortPeer.h"
#include "SAvrBoardData.h"
#include "SAvrProgControl.h"
#include "SComPort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    static fuzz::PortPeer* peer = new fuzz::PortPeer();
    static SComPort* port = [] {
        SComPort* p = new SComPort();
        p->settings.fromString(SString(peer->path().c_str()) + ",9600");
        p->open();
        return p;
    }();
    static SAvrBoardData* board = [] {
        SAvrBoardData* b = new SAvrBoardData();
        b->comPort = port;
        return b;
    }();
    peer->load(data, size);
    SAvrProgControl prog;
    prog.init(board);
    prog.timeouts = {20, 15, 15};
    SMem image(600u);
    for (int i = 0; i < image.getSize(); ++i)
        image.setAt(i, uint8_t(i * 7));
    port->setState(SString(peer->path().c_str()) + ",9600");
    peer->sendNextAtBaud(19200, 20);
    prog.writeData(image);
    peer->clear();
    return 0;
}
