// Zentrim's texts in both languages. The language files hold German and English with the
// same keys and the same printf conversions, and nothing a merge left behind; every
// translatable literal of the source tree ("~~key~~German" or "~~key~~German~~English")
// has a German and an English text, from the literal itself or from the language file, and
// a language file does not give one of them another text than the literal says.
#include "SLanguage.h"
#include "SString.h"

#include <gtest/gtest.h>

#include <cctype>
#include <dirent.h>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string languageFilePath(const std::string& code)
{
    return std::string(ZENTRIM_SOURCE_DIR) + "/resources/zentrim_" + code + ".lng";
}

std::map<std::string, std::string> readLanguage(const std::string& code)
{
    std::map<std::string, std::string> table;
    std::string text = fileText(languageFilePath(code));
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

// One language file loaded by the program's own language table.
class LoadedLanguage {
public:
    explicit LoadedLanguage(const std::string& code)
    {
        std::string text = fileText(languageFilePath(code));
        SString loaded;
        loaded.append(text.data(), static_cast<int>(text.size()));
        table.load(loaded);
    }
    // The file's text for the key; false when the file has none.
    bool find(const std::string& key, std::string& text)
    {
        const char* found = key.c_str();
        int length = static_cast<int>(key.size());
        if (!table.findKey(&found, &length) || found == key.c_str() + 3)
            return false;   // the "obj" rule finds every key that starts so; not a file entry
        text.assign(found, static_cast<size_t>(length));
        return true;
    }
    SLanguage table;
};

// ---- the literals of the source tree ----------------------------------------------------------

struct Literal {
    std::string file;
    int line = 0;
    std::string key;
    bool hasGerman = false;
    std::string german;
    bool hasEnglish = false;
    std::string english;
};

// The string literals of a C++ source, adjacent ones joined as the compiler joins them,
// escapes decoded (cp1252 bytes as the program holds them). Each with the line it starts on.
std::vector<std::pair<int, std::string>> stringLiterals(const std::string& src)
{
    std::vector<std::pair<int, std::string>> out;
    bool open = false;
    std::string current;
    int currentLine = 0;
    int line = 1;
    auto finish = [&] {
        if (open)
            out.emplace_back(currentLine, current);
        open = false;
        current.clear();
    };
    auto add = [&](const std::string& piece, int at) {
        if (!open) {
            open = true;
            currentLine = at;
        }
        current += piece;
    };
    size_t i = 0;
    const size_t n = src.size();
    while (i < n) {
        const char c = src[i];
        if (c == '\n') {
            line++;
            i++;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        if (src.compare(i, 2, "//") == 0) {
            size_t end = src.find('\n', i);
            i = end == std::string::npos ? n : end;
            continue;
        }
        if (src.compare(i, 2, "/*") == 0) {
            size_t end = src.find("*/", i + 2);
            end = end == std::string::npos ? n : end + 2;
            for (size_t k = i; k < end; ++k)
                line += src[k] == '\n';
            i = end;
            continue;
        }
        const bool wordBefore = i > 0 && (std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_');
        if (c == 'R' && i + 1 < n && src[i + 1] == '"' && !wordBefore) {
            size_t paren = src.find('(', i + 2);
            std::string delimiter = ")" + src.substr(i + 2, paren - (i + 2)) + "\"";
            size_t end = src.find(delimiter, paren);
            std::string body = src.substr(paren + 1, end - paren - 1);
            add(body, line);
            for (char b : body)
                line += b == '\n';
            i = end + delimiter.size();
            continue;
        }
        if (c == '"') {
            std::string piece;
            size_t k = i + 1;
            while (k < n && src[k] != '"') {
                if (src[k] != '\\') {
                    piece += src[k++];
                    continue;
                }
                const char e = k + 1 < n ? src[k + 1] : '\\';
                k += 2;
                if (e == 'x') {
                    int value = 0;
                    while (k < n && std::isxdigit(static_cast<unsigned char>(src[k])))
                    {
                        const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(src[k++])));
                        value = value * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
                    }
                    piece += static_cast<char>(value);
                } else if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int d = 0; d < 2 && k < n && src[k] >= '0' && src[k] <= '7'; ++d)
                        value = value * 8 + (src[k++] - '0');
                    piece += static_cast<char>(value);
                } else {
                    static const std::map<char, char> simple = {{'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'a', '\a'},
                                                                {'b', '\b'}, {'f', '\f'}, {'v', '\v'}};
                    auto found = simple.find(e);
                    piece += found == simple.end() ? e : found->second;
                }
            }
            add(piece, line);
            i = k + 1;
            continue;
        }
        if (c == '\'' && !wordBefore) {   // a character literal (not a digit separator)
            size_t k = i + 1;
            while (k < n && src[k] != '\'')
                k += src[k] == '\\' ? 2 : 1;
            finish();
            i = k + 1;
            continue;
        }
        finish();
        i++;
    }
    finish();
    return out;
}

// Splits a literal as the language table does: key up to the second "~~", German up to
// the third, English after it.
Literal splitLiteral(const std::string& text)
{
    Literal literal;
    size_t second = text.find("~~", 2);
    if (second == std::string::npos) {
        literal.key = text.substr(2);
        return literal;
    }
    literal.key = text.substr(2, second - 2);
    literal.hasGerman = true;
    size_t third = text.find("~~", second + 2);
    if (third == std::string::npos) {
        literal.german = text.substr(second + 2);
        return literal;
    }
    literal.german = text.substr(second + 2, third - second - 2);
    literal.hasEnglish = true;
    literal.english = text.substr(third + 2);
    return literal;
}

void collectLiterals(const std::string& folder, const std::string& shown, std::vector<Literal>& out)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    static const std::regex literalStart("^~~\\w");
    for (const std::string& name : names) {
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        const std::string relative = shown + "/" + name;
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            collectLiterals(path, relative, out);
            continue;
        }
        auto endsWith = [&name](const std::string& end) {
            return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
        };
        if (!endsWith(".cpp") && !endsWith(".h"))
            continue;
        for (const auto& [line, text] : stringLiterals(fileText(path))) {
            if (!std::regex_search(text, literalStart))
                continue;
            Literal literal = splitLiteral(text);
            literal.file = relative;
            literal.line = line;
            out.push_back(literal);
        }
    }
}

std::vector<Literal> sourceLiterals()
{
    std::vector<Literal> out;
    collectLiterals(std::string(ZENTRIM_SOURCE_DIR) + "/src", "src", out);
    return out;
}

std::string where(const Literal& literal)
{
    return literal.file + ":" + std::to_string(literal.line) + " ~~" + literal.key + "~~";
}

std::string shown(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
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

// A line without "=" (a merge's conflict marker, a text broken over two lines) or with
// an empty key would be loaded as a key of its own, or reported and dropped.
TEST(LanguageFiles, EveryLineIsAKeyWithAText)
{
    for (const char* code : {"de", "en"}) {
        std::istringstream lines(fileText(languageFilePath(code)));
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            number++;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == ';')
                continue;
            const size_t eq = line.find('=');
            EXPECT_TRUE(eq != std::string::npos && eq > 0 && eq + 1 < line.size())
                << "zentrim_" << code << ".lng line " << number << ": " << line;
        }
        LoadedLanguage loaded(code);
        EXPECT_TRUE(loaded.table.loadMessages.isEmpty()) << loaded.table.loadMessages.c_str();
    }
}

// The texts of the application shell that carry no English of their own have one in the
// English file.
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
        // Adjacent literals are one text, as the compiler joins them.
        static const std::regex seam("\"[ \t\r\n]*\"");
        std::string text = std::regex_replace(fileText(folder + "/" + name), seam, "");
        for (std::sregex_iterator i(text.begin(), text.end(), literal), e; i != e; ++i)
            if (!(*i)[3].matched)   // a literal with its own English needs no table entry
                keys.insert((*i)[1].str());
    }
    closedir(dir);
    EXPECT_GT(keys.size(), 20u);
    for (const std::string& key : keys)
        EXPECT_TRUE(en.count(key)) << key;
}

TEST(LanguageLiterals, TheScannerReadsLiteralsAsTheCompilerJoinsThem)
{
    const std::string source = "// \"~~commented~~no\"\n"
                               "a(\"~~k1~~Gr\\xF6\" \"\\xDF\" \"e~~Size\");\n"
                               "b(\"~~k2~~zwei \"   // a comment between the pieces\n"
                               "  \"Zeilen\\r\\n\", 'x', \"plain\");\n"
                               "c(R\"(~~k3~~roh)\", 1'000);\n";
    auto literals = stringLiterals(source);
    ASSERT_EQ(literals.size(), 4u);
    EXPECT_EQ(literals[0].first, 2);
    EXPECT_EQ(literals[0].second, "~~k1~~Gr\xF6\xDF" "e~~Size");
    EXPECT_EQ(literals[1].first, 3);
    EXPECT_EQ(literals[1].second, "~~k2~~zwei Zeilen\r\n");
    EXPECT_EQ(literals[2].second, "plain");
    EXPECT_EQ(literals[3].second, "~~k3~~roh");
    Literal split = splitLiteral(literals[0].second);
    EXPECT_EQ(split.key, "k1");
    EXPECT_EQ(split.german, "Gr\xF6\xDF" "e");
    EXPECT_TRUE(split.hasEnglish);
    EXPECT_EQ(split.english, "Size");
}

// Every literal can be shown in both languages: its English from the literal or the
// English file, its German from the literal or the German file.
TEST(LanguageLiterals, EveryLiteralHasGermanAndEnglish)
{
    LoadedLanguage de("de");
    LoadedLanguage en("en");
    auto literals = sourceLiterals();
    ASSERT_GT(literals.size(), 300u);
    std::string lacking;
    for (const Literal& literal : literals) {
        std::string text;
        const bool english = literal.hasEnglish || en.find(literal.key, text);
        const bool german = (literal.hasGerman && !literal.german.empty()) || de.find(literal.key, text);
        if (!english)
            lacking += "\n  " + where(literal) + " has no English text";
        if (!german)
            lacking += "\n  " + where(literal) + " has no German text";
    }
    EXPECT_TRUE(lacking.empty()) << "Literals without a text in one language (give it in the literal as "
                                    "~~key~~German~~English, or in resources/zentrim_en.lng):"
                                 << lacking;
}

// The language file wins over the literal: where it gives a key another text than a
// literal of that key says, one of them shows the wrong words, and a printf format with
// other conversions would fall back to the German of the literal.
TEST(LanguageLiterals, TheLanguageFilesAgreeWithTheLiterals)
{
    LoadedLanguage de("de");
    LoadedLanguage en("en");
    std::string differing;
    for (const Literal& literal : sourceLiterals()) {
        std::string text;
        if (literal.hasGerman && de.find(literal.key, text) && text != literal.german)
            differing += "\n  " + where(literal) + " German \"" + shown(literal.german) + "\", zentrim_de.lng \"" +
                         shown(text) + "\"";
        if (literal.hasEnglish && en.find(literal.key, text) && text != literal.english)
            differing += "\n  " + where(literal) + " English \"" + shown(literal.english) + "\", zentrim_en.lng \"" +
                         shown(text) + "\"";
        if (literal.hasGerman && en.find(literal.key, text) && conversions(text) != conversions(literal.german))
            differing += "\n  " + where(literal) + " printf conversions of \"" + shown(literal.german) +
                         "\" and of zentrim_en.lng \"" + shown(text) + "\" differ";
    }
    EXPECT_TRUE(differing.empty()) << "One key, two texts (give the literal a key of its own):" << differing;
}

} // namespace
