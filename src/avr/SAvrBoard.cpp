#include "SAvrBoard.h"

#include "SDebug.h"
#include "SGiveio.h"

SAvrBoard::SAvrBoard() = default;

SAvrBoard::~SAvrBoard()
{
    // A driver that already ran when this object was made stays running.
    if (giveioStarted) {
        SDebug::instance().print("SAvrBoard::~SAvrBoard(..) giveio wird beendet");
        SGiveio giveio;
        giveio.stopService();
    }
}
