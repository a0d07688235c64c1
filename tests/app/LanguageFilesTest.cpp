// Zentrim's language files: German and English with the same keys, the same printf
// conversions in both, and every text of the application shell that has no English of its
// own in its literal.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::map<std::string, std::string> readLanguage(const std::string& code)
{
    std::map<std::string, std::string> table;
    std::string text = readFile(std::string(ZENTRIM_SOURCE_DIR) + "/resources/zentrim_" + code + ".lng");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            table[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return table;
}

std::string conversions(const std::string& text)
{
    static const std::regex pattern(R"(%[-+ #0]*[0-9]*(\.[0-9]+)?[a-zA-Z%])");
    std::string out;
    for (std::sregex_iterator i(text.begin(), text.end(), pattern), e; i != e; ++i)
        out += i->str();
    return out;
}

TEST(LanguageFiles, GermanAndEnglishHaveTheSameKeysAndConversions)
{
    auto de = readLanguage("de");
    auto en = readLanguage("en");
    ASSERT_GT(de.size(), 50u);
    EXPECT_EQ(de.size(), en.size());
    for (const auto& [key, text] : de) {
        auto other = en.find(key);
        ASSERT_NE(other, en.end()) << key;
        EXPECT_FALSE(other->second.empty()) << key;
        EXPECT_EQ(conversions(text), conversions(other->second)) << key;
    }
}

TEST(LanguageFiles, EveryTextOfTheShellIsTranslated)
{
    auto en = readLanguage("en");
    std::string folder = std::string(ZENTRIM_SOURCE_DIR) + "/src/app";
    DIR* dir = opendir(folder.c_str());
    ASSERT_TRUE(dir);
    static const std::regex literal("\"~~(\\w+)~~([^\"~]*)(~~)?");
    std::set<std::string> keys;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        auto endsWith = [&name](const std::string& end) {
            return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
        };
        if (!endsWith(".cpp") && !endsWith(".h"))
            continue;
        std::string text = readFile(folder + "/" + name);
        for (std::sregex_iterator i(text.begin(), text.end(), literal), e; i != e; ++i)
            if (!(*i)[3].matched)   // a literal with its own English needs no table entry
                keys.insert((*i)[1].str());
    }
    closedir(dir);
    EXPECT_GT(keys.size(), 20u);
    for (const std::string& key : keys)
        EXPECT_TRUE(en.count(key)) << key;
}

} // namespace
