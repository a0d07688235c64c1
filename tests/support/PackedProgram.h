#pragma once
// A stand-in program file with the resource pack of resources/ and the README appended, made by the pack
// builder's own code as the build makes it, so that a test reads the resources unpacked
// from a pack (their names, their contents) as the program does.
#include "ResourcePackFormat.h"

#include <cstdio>
#include <string>
#include <vector>

inline bool writePackedProgram(const std::string& path)
{
    std::vector<respack::Entry> entries;
    std::vector<std::string> skipped;
    std::string error;
    if (!respack::collectFolder(ZENTRIM_SOURCE_DIR "/resources", entries, skipped, error) ||
        !respack::addFile(ZENTRIM_SOURCE_DIR "/README.md", entries, error))
        return false;
    std::string image(4096, '\x90');
    image += respack::buildPack(entries, static_cast<uint32_t>(image.size()));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    return std::fclose(file) == 0 && written;
}
