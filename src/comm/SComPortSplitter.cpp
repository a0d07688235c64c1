#include "SComPortSplitter.h"

void SComPortSplitter::onByteReceived(uint8_t byte)
{
    onStreamData(byte);
}

SComPortSplitter::~SComPortSplitter()
{
    // The reader thread feeds the splitter part, which goes first: stop it before.
    closeAndWait();
}
