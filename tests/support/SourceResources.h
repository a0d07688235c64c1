#pragma once
// The resources a test reads without a pack: the source tree's, with the language files and
// pages the build makes in place of the hand-written ones (the language files from the
// source's literals and resources/zentrim_<xx>.lng, the pages from pages/), all in one folder
// of links the build makes (tests/support/TestResources.cmake), since a page loads its styles,
// scripts and pictures from beside it. Set before init.
#include "SResources.h"

inline void useSourceResources(SResources& resources)
{
    resources.setSourceResourceFolder(ZENTRIM_BINARY_DIR "/test-resources");
}
