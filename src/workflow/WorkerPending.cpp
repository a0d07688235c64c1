// Runs of the Worker that are not built yet. Each one fails with a debug line and changes
// nothing; remove a function here when its real one is added in its own file.
#include "Worker.h"

#include "PossibleBoard.h"
#include "SDebug.h"
#include "SMem.h"

namespace {

bool notBuilt(const char* operation)
{
    SDebug::instance().printf("Worker::%s(..) FEHLER: nicht vorhanden", operation);
    return false;
}

} // namespace

// ---- burn ways of the maker's programmers ------------------------------------------------------
bool Worker::brenneQuelt(const SString&, const SString&, const SString&)
{
    return notBuilt("brenneQuelt");
}

bool Worker::brenneTobrixLight(const SString&, const SString&, const SString&)
{
    return notBuilt("brenneTobrixLight");
}

bool Worker::brenneWendak(const SString&, const SString&, const SString&)
{
    return notBuilt("brenneWendak");
}

// ---- reading memories -------------------------------------------------------------------------
int Worker::auslesenQuelt(SMem&, const SString&)
{
    return notBuilt("auslesenQuelt") ? 1 : 0;
}

int Worker::auslesenTobrixLight(SMem&, const SString&)
{
    return notBuilt("auslesenTobrixLight") ? 1 : 0;
}

// ---- hardware search ----------------------------------------------------------------------------
int Worker::readStk500Signature(const SString&)
{
    return notBuilt("readStk500Signature") ? 0 : -1;
}

int Worker::sucheWendak(SMapStringToString&, Cp210x&, const SString&, const SString&)
{
    return notBuilt("sucheWendak") ? 1 : 0;
}
