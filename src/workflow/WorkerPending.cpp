// Runs of the Worker that are not built yet. Each one fails with a failure line on the
// output channel (so the user learns why nothing happened) and a debug line, and changes
// nothing; remove a function here when its real one is added in its own file.
#include "Worker.h"

#include "PossibleBoard.h"
#include "SDebug.h"
#include "SMapStringToMem.h"
#include "SMem.h"

namespace {

bool notBuilt(OutputManager& output, const char* operation)
{
    output.outError("~~errorNotAvailable~~Fehler: Diese Funktion steht f\xFCr das gew\xE4hlte Board in dieser "
                    "Version nicht zur Verf\xFCgung.");
    SDebug::instance().printf("Worker::%s(..) FEHLER: nicht vorhanden", operation);
    return false;
}

} // namespace

// ---- burn ways of the maker's programmers ------------------------------------------------------
bool Worker::brenneWendak(const SString&, const SString&, const SString&)
{
    return notBuilt(outputManager, "brenneWendak");
}

// ---- hardware search ----------------------------------------------------------------------------
int Worker::sucheWendak(SMapStringToString&, Cp210x&, const SString&, const SString&)
{
    return notBuilt(outputManager, "sucheWendak") ? 1 : 0;
}
