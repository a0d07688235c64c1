// Answers of the board bootloader's line protocol: identification fields, start frames,
// block answers, sums and the end.
#include "FuzzSupport.h"
#include "PortPeer.h"
#include "SWendakBurnWnd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    static fuzz::PortPeer* peer = new fuzz::PortPeer();
    peer->load(data, size);
    SWendakBurnWnd wnd;
    wnd.portSettings = SString(peer->path().c_str()) + ",19200,N,8,1";
    wnd.timing = {10, 2, 15, 15, 15, 15, 0};
    SMem flash(300u);
    for (int i = 0; i < flash.getSize(); ++i)
        flash.setAt(i, uint8_t(i * 3));
    SMem eeprom(20u);
    wnd.burn(flash, eeprom);
    wnd.comPort.close();
    peer->clear();
    return 0;
}
