#include "PossibleBoard.h"

namespace {

// Field copies take the bytes as they are (no second translation).
void copyRaw(SString& to, const SString& from)
{
    to.clear();
    to.append(from);
}

} // namespace

PossibleBoard::PossibleBoard(const PossibleBoard& other)
{
    *this = other;
}

PossibleBoard& PossibleBoard::operator=(const PossibleBoard& other)
{
    if (this == &other)
        return *this;
    copyRaw(progType, other.progType);
    copyRaw(text, other.text);
    copyRaw(progSubType, other.progSubType);
    copyRaw(id, other.id);
    copyRaw(inputFilter, other.inputFilter);
    copyRaw(portKey, other.portKey);
    listed = other.listed;
    return *this;
}
