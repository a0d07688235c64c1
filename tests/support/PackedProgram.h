#pragma once
// The resource pack of resources/ and the README, made by the pack builder's own code as the
// build makes it, so that a test reads the resources from a pack (their names, their
// contents) as the program reads its own. Made once; it stays for the whole test program.
#include "ResourcePackFormat.h"

#include <string>
#include <vector>

inline const std::string& packedResources()
{
    static const std::string pack = [] {
        std::vector<respack::Entry> entries;
        std::vector<std::string> skipped;
        std::string error;
        if (!respack::collectFolder(ZENTRIM_SOURCE_DIR "/resources", entries, skipped, error) ||
            !respack::addFile(ZENTRIM_SOURCE_DIR "/README.md", entries, error))
            return std::string();
        return respack::buildPack(entries);
    }();
    return pack;
}
