// A language file taken through its index gives every text as the file read whole does.
#include "LanguageIndex.h"
#include "SLanguage.h"
#include "SString.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads a copy of bytes as the program's pack gives an entry.
SLanguage::Reader readerOf(const std::string& bytes)
{
    return [bytes](uint32_t offset, uint32_t length, std::string& out) {
        if (offset > bytes.size() || length > bytes.size() - offset)
            return false;
        out = bytes.substr(offset, length);
        return true;
    };
}

bool takeIndexed(SLanguage& table, const std::string& file)
{
    return table.loadIndexed(uint32_t(file.size()), readerOf(file), readerOf(languageindex::build(file)));
}

void takeWhole(SLanguage& table, const std::string& file)
{
    SString text;
    text.append(file.data(), int(file.size()));
    table.load(text);
}

// The text the table gives for a key, or "(none)".
std::string indexTextOf(SLanguage& table, const std::string& key)
{
    const char* found = key.c_str();
    int length = int(key.size());
    if (!table.findKey(&found, &length))
        return "(none)";
    return std::string(found, size_t(length));
}

// Every key of the file, and keys near them: with a skipped byte, cut short, longer, in
// other case, with "obj" before them, and some no file has.
std::vector<std::string> indexKeysNear(const std::string& file)
{
    std::vector<std::string> keys = {"", "Plural-Forms", "nothing", "obj", "objNothing", "?", "\xF6"};
    languageindex::forEachLine(file.data(), file.size(), [&keys](const languageindex::Line& line) {
        const std::string key(line.keyBegin, line.keyEnd);
        keys.push_back(key);
        keys.push_back(key + "?");
        keys.push_back("?" + key + "\xC3\xB6");
        keys.push_back(key + "x");
        keys.push_back("obj" + key);
        if (!key.empty()) {
            keys.push_back(key.substr(0, key.size() - 1));
            std::string other = key;
            other[0] = char(other[0] ^ 0x20);
            keys.push_back(other);
        }
    });
    return keys;
}

std::string indexFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

const char* const kAwkwardFile =
    "; comment\n"
    "[de]\n"
    "a=1\n"
    "=2\n"
    "a=3\n"
    "  spaced key  =  value with blanks \t \r\n"
    "\n"
    "   # indented comment\n"
    "noEquals\n"
    "tab = A\\tB\\x20\n"
    "back=\\\\n\\r\\n\n"
    "eq = x=y\n"
    "Gr?sse=Size\nGr\xC3\xB6sser=Bigger\nMa\xC3\x9F=Measure\nGr\xF6sse=Second\n"
    "ends?=never found\n"
    "Plural-Forms=nplurals=2; plural=(n != 1);\n"
    "last=end";

} // namespace

TEST(LanguageIndex, EveryKeyReadsAsTheWholeFileGivesIt)
{
    std::vector<std::pair<std::string, std::string>> files = {
        {"awkward", kAwkwardFile}, {"empty", ""}, {"blanks", " \n\n\t\r\n"}, {"one", "k=v"}};
    // The carried files, as written and as the build makes them.
    for (const char* folder : {ZENTRIM_SOURCE_DIR "/resources", ZENTRIM_BINARY_DIR "/texts"}) {
        std::error_code ec;
        for (const auto& item : std::filesystem::directory_iterator(folder, ec))
            if (item.path().extension() == ".lng")
                files.emplace_back(item.path().string(), indexFileText(item.path()));
    }
    ASSERT_GE(files.size(), 6u);
    for (const auto& [name, file] : files) {
        SLanguage whole;
        takeWhole(whole, file);
        SLanguage indexed;
        ASSERT_TRUE(takeIndexed(indexed, file)) << name;
        for (const std::string& key : indexKeysNear(file))
            EXPECT_EQ(indexTextOf(indexed, key), indexTextOf(whole, key)) << name << ": " << key;
    }
}

TEST(LanguageIndex, FilesTakenEitherWayKeepTheirOrder)
{
    // The first file that holds a key gives its text, however each was taken.
    SLanguage table;
    takeWhole(table, "a=plain first\n");
    ASSERT_TRUE(takeIndexed(table, "a=indexed\nb=indexed second\n"));
    takeWhole(table, "b=plain\nc=plain third\n");
    ASSERT_TRUE(takeIndexed(table, "c=indexed\nd=indexed fourth\n"));
    EXPECT_EQ(indexTextOf(table, "a"), "plain first");
    EXPECT_EQ(indexTextOf(table, "b"), "indexed second");
    EXPECT_EQ(indexTextOf(table, "c"), "plain third");
    EXPECT_EQ(indexTextOf(table, "d"), "indexed fourth");
    EXPECT_EQ(str(SString("~~d~~x")), "indexed fourth");

    // Cleared, the table starts again from nothing.
    table.language = "en";
    table.clear();
    EXPECT_EQ(str(table.language), "de");
    EXPECT_EQ(indexTextOf(table, "d"), "(none)");
    ASSERT_TRUE(takeIndexed(table, "d=again\n"));
    EXPECT_EQ(indexTextOf(table, "d"), "again");
}

TEST(LanguageIndex, AnIndexOfAnotherFileIsRefused)
{
    const std::string file = "a=1\nb=2\n";
    const std::string index = languageindex::build(file);
    struct Case {
        const char* what;
        std::string index;
        uint32_t fileSize;
    } cases[] = {
        {"another size", index, uint32_t(file.size() + 1)},
        {"no index", "a=1\nb=2\n", uint32_t(file.size())},
        {"cut short", index.substr(0, index.size() - 1), uint32_t(file.size())},
        {"head only", index.substr(0, languageindex::kHeaderSize), uint32_t(file.size())},
        {"nothing", "", uint32_t(file.size())},
    };
    for (const Case& c : cases) {
        SLanguage table;
        EXPECT_FALSE(table.loadIndexed(c.fileSize, readerOf(file), readerOf(c.index))) << c.what;
        EXPECT_EQ(indexTextOf(table, "a"), "(none)") << c.what;
    }
    // Slots that point beyond the file find nothing.
    std::string wild = index;
    for (size_t at = languageindex::kHeaderSize + 12; at + 4 <= wild.size(); at += languageindex::kSlotSize)
        languageindex::writeU32(wild, at, 0xFFFFFFF0u);
    SLanguage table;
    ASSERT_TRUE(table.loadIndexed(uint32_t(file.size()), readerOf(file), readerOf(wild)));
    EXPECT_EQ(indexTextOf(table, "a"), "(none)");
    EXPECT_EQ(indexTextOf(table, "b"), "(none)");
}

TEST(LanguageIndex, ManyThreadsReadTheSameTexts)
{
    std::string file;
    for (int i = 0; i < 200; ++i)
        file += "key" + std::to_string(i) + "=text \\t" + std::to_string(i) + "\n";
    SLanguage table;
    ASSERT_TRUE(takeIndexed(table, file));
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&table, &wrong, t] {
            for (int i = 0; i < 200; ++i) {
                const int n = (i * 7 + t * 13) % 200;
                if (indexTextOf(table, "key" + std::to_string(n)) != "text \t" + std::to_string(n))
                    ++wrong[size_t(t)];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}
