#pragma once
// The resource pack of resources/ and the README, made by the pack builder's own code as the
// build makes it (with the language files and pages the build makes), so that a test reads the
// resources from a pack (their names, their contents) as the program reads its own. Made
// once; it stays for the whole test program.
#include "ResourcePackFormat.h"

#include <filesystem>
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
        std::error_code ec;
        for (const auto& made : std::filesystem::directory_iterator(ZENTRIM_BINARY_DIR "/texts", ec)) {
            const std::string name = made.path().filename().string();
            if (made.path().extension() != ".lng" && made.path().extension() != ".htm")
                continue;
            std::erase_if(entries, [&name](const respack::Entry& entry) { return entry.name == name; });
            if (!respack::addFile(made.path(), entries, error))
                return std::string();
        }
        return respack::buildPack(entries);
    }();
    return pack;
}
