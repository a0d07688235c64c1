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

// A way the user chose but this program cannot take yet says so in the output.
int notBuiltFuses(OutputManager& output, const char* operation)
{
    SDebug::instance().printf("Worker::%s(..) FEHLER: nicht vorhanden", operation);
    output.outLine(SString("~~fuseWayMissing~~Fehler: Fuse-Bits k\xF6nnen \xFC" "ber diesen Programmer noch nicht gelesen oder geschrieben werden."));
    return 0;
}

} // namespace

// ---- burn ways of the maker's programmers ------------------------------------------------------
bool Worker::brenneQuelt(const SString&, const SString&, const SString&)
{
    return notBuilt(outputManager, "brenneQuelt");
}

// ---- reading memories -------------------------------------------------------------------------
int Worker::auslesenQuelt(SMem&, const SString&)
{
    return notBuilt(outputManager, "auslesenQuelt") ? 1 : 0;
}

// ---- fuse jobs of the maker's programmers ------------------------------------------------
int Worker::fusesTobrix2(const SString&, SMapStringToMem&)
{
    return notBuiltFuses(outputManager, "fusesTobrix2");
}

// ---- hardware search ----------------------------------------------------------------------------
int Worker::readStk500Signature(const SString&)
{
    return notBuilt(outputManager, "readStk500Signature") ? 0 : -1;
}
