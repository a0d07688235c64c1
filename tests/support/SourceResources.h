#pragma once
// The resources a test reads without a pack: the source tree's, and the language files the
// build makes from the source's literals and resources/zentrim_<xx>.lng, which the program
// carries in place of the hand-written ones (they hold only what no literal gives). Set
// before init.
#include "SResources.h"

inline void useSourceResources(SResources& resources)
{
    resources.setSourceResourceFolder(ZENTRIM_SOURCE_DIR "/resources");
    resources.addDirectory(ZENTRIM_BINARY_DIR "/texts", false);
}
