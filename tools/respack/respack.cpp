// zentrim_respack: writes the resource pack made from a folder into a file of its own, from
// which the build puts it into the program's section (src/app/ResourcePack.S).
//
//   zentrim_respack <pack file> <resource folder> [file ...]
//
// Every regular file directly inside the folder, and every file named after it, becomes an
// entry under its own name (names that differ only in case are refused); a file named after
// the folder takes the place of the folder's file of the same name (the language files the
// build makes replace the hand-written ones they are made from). The file is written
// through a temporary file beside it, so a failed run leaves it untouched.
#include "LanguageIndex.h"
#include "PartIndex.h"
#include "ResourcePackFormat.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static int fail(const std::string& text)
{
    std::cerr << "zentrim_respack: " << text << "\n";
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: zentrim_respack <pack file> <resource folder> [file ...]");
    const fs::path packFile = argv[1];
    const fs::path folder = argv[2];

    std::vector<respack::Entry> entries;
    std::vector<std::string> skipped;
    std::string error;
    if (!respack::collectFolder(folder, entries, skipped, error))
        return fail(error);
    for (const std::string& name : skipped)
        std::cerr << "zentrim_respack: not packed (not a plain file): " << name << "\n";
    for (int i = 3; i < argc; ++i) {
        const std::string name = fs::path(argv[i]).filename().string();
        std::erase_if(entries, [&name](const respack::Entry& entry) { return entry.name == name; });
        if (!respack::addFile(argv[i], entries, error))
            return fail(error);
    }
    // The controller database gets its index (PartIndex.h) when it is in its written form.
    std::string index;
    for (const respack::Entry& entry : entries) {
        std::vector<partindex::Part> parts;
        if (entry.name == partindex::kDatabaseName && partindex::indexDatabase(entry.data, parts))
            index = partindex::indexText(static_cast<uint32_t>(entry.data.size()), parts);
    }
    if (!index.empty())
        entries.push_back({partindex::kIndexName, std::move(index)});
    // Each language file gets its index (LanguageIndex.h): a run reads only the texts it says.
    const size_t files = entries.size();
    for (size_t i = 0; i < files; ++i) {
        const std::string& name = entries[i].name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lng") == 0) {
            std::string languageIndex = languageindex::build(entries[i].data);
            if (!languageIndex.empty())
                entries.push_back({name + languageindex::kSuffix, std::move(languageIndex)});
        }
    }

    const std::string pack = respack::buildPack(entries);
    if (pack.size() > 0xFFFFFFFFu)
        return fail("pack too large");
    std::error_code ec;
    const fs::path temp = packFile.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(pack.data(), static_cast<std::streamsize>(pack.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            return fail("cannot write " + temp.string());
        }
    }
    fs::rename(temp, packFile, ec);
    if (ec) {
        const std::string reason = ec.message();
        fs::remove(temp, ec);
        return fail("cannot replace " + packFile.string() + ": " + reason);
    }
    std::cout << "zentrim_respack: " << entries.size() << " resources packed into "
              << packFile.filename().string() << "\n";
    return 0;
}
