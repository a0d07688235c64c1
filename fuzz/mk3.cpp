// Command-mode replies of the MK3 programmer: reply lines, speed scans and settings.
#include "FuzzSupport.h"
#include "OutputManager.h"
#include "PortPeer.h"
#include "TobrixMk3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    static fuzz::PortPeer* peer = new fuzz::PortPeer();
    static OutputManager* output = new OutputManager();
    static TobrixMk3* mk3 = [] {
        TobrixMk3* m = new TobrixMk3();
        m->outputManager = output;
        m->port.settings.fromString(SString(peer->path().c_str()) + ",500000");
        m->port.open();
        TobrixMk3::Waits& w = m->waits;
        w.smartReply = w.poll = 5;
        w.progSide = w.programMode = w.single = w.sum = w.flashRequest = w.eepromRequest = 20;
        w.flashBlock = w.flashFinal = w.eepromBlock = w.eepromFinal = w.scan = w.command = 20;
        return m;
    }();
    peer->load(data, size);
    SString reply;
    mk3->sendCmd("@main ver", &reply);
    mk3->readReply(reply, 20);
    mk3->scanIspSpeed();
    mk3->setIspSpeed(3);
    mk3->scanParSpeed();
    mk3->work_readSignature(reply);
    mk3->work_readFuseLock(reply);
    int sum = 0;
    mk3->work_sumFlash(&sum, 256);
    SMem memory(0u);
    mk3->work_readEeprom(memory, 0, 32);
    mk3->work_readFlash(memory, 0, 64);
    SString text;
    while (output->takeOutput(text, 1) || output->takeOutput(text, 2) || output->takeOutput(text, 3))
        text = "";
    while (output->takeProgress(text))
        text = "";
    peer->clear();
    return 0;
}
