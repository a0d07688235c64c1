// zentrim_respack: appends the resource pack made from a folder to a program file.
//
//   zentrim_respack <program file> <resource folder> [file ...]
//
// Every regular file directly inside the folder, and every file named after it, becomes an
// entry under its own name (names that differ only in case are refused). A pack the program file already carries
// is replaced. The file is rewritten through a temporary file beside it, so a failed run
// leaves it untouched.
#include "PartIndex.h"
#include "ResourcePackFormat.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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
        return fail("usage: zentrim_respack <program file> <resource folder> [file ...]");
    const fs::path program = argv[1];
    const fs::path folder = argv[2];

    std::vector<respack::Entry> entries;
    std::vector<std::string> skipped;
    std::string error;
    if (!respack::collectFolder(folder, entries, skipped, error))
        return fail(error);
    for (const std::string& name : skipped)
        std::cerr << "zentrim_respack: not packed (not a plain file): " << name << "\n";
    for (int i = 3; i < argc; ++i)
        if (!respack::addFile(argv[i], entries, error))
            return fail(error);
    // The controller database gets its index (PartIndex.h) when it is in its written form.
    std::string index;
    for (const respack::Entry& entry : entries) {
        std::vector<partindex::Part> parts;
        if (entry.name == partindex::kDatabaseName && partindex::indexDatabase(entry.data, parts))
            index = partindex::indexText(static_cast<uint32_t>(entry.data.size()), parts);
    }
    if (!index.empty())
        entries.push_back({partindex::kIndexName, std::move(index)});

    std::string image;
    {
        std::ifstream in(program, std::ios::binary);
        if (!in)
            return fail("cannot read " + program.string());
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            return fail("cannot read " + program.string());
    }
    const size_t start = respack::programLength(image);
    if (start > 0xFFFFFFF0u)
        return fail("program file too large for a pack: " + program.string());
    image.resize(start);
    image += respack::buildPack(entries, static_cast<uint32_t>(start));
    if (image.size() > 0xFFFFFFFFu)
        return fail("pack too large");

    std::error_code ec;
    const fs::perms perms = fs::status(program, ec).permissions();
    const fs::path temp = program.string() + ".respack-tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(image.data(), static_cast<std::streamsize>(image.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            return fail("cannot write " + temp.string());
        }
    }
    fs::permissions(temp, perms, ec);
    fs::rename(temp, program, ec);
    if (ec) {
        const std::string reason = ec.message();
        fs::remove(temp, ec);
        return fail("cannot replace " + program.string() + ": " + reason);
    }
    std::cout << "zentrim_respack: " << entries.size() << " resources appended to "
              << program.filename().string() << "\n";
    return 0;
}
