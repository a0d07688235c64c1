// zentrim_texts: the language files the program carries, made from the texts of the source and
// the hand-written language files, each text from its one place.
//
//   zentrim_texts write <source folder> <language folder> <output folder>
//   zentrim_texts missing <source folder> <language folder> <language>
//
// A text literal of the source ("~~key~~German~~English") gives its key's German and English
// text; <language folder>/zentrim_<xx>.lng gives a language's texts of the keys whose literals
// have none in it (the English of a literal that is German only, the texts of keys made at run
// time such as boardTitle_<board>, and every text of a language the literals do not speak).
// The languages are German, English and every other one that has a file there.
//
// write makes <output folder>/zentrim_<xx>.lng for each language with every key, and fails,
// naming each key, when a language lacks a text, a key has two texts in a language (two
// literals that differ, or a literal and a file line), a key's texts read other printf
// arguments in one language than in another, a literal with both texts reads printf
// arguments without numbering them, or a file line is no key=text line.
//
// missing lists the keys a language lacks, as key=text lines with their English text: the
// start of its language file for a translator (a new language lacks every key).
#include "FormatArguments.h"
#include "SourceTexts.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace sourcetexts;

namespace {

// A language's text of a key and where it stands.
struct Text {
    std::string text;      // as the program shows it (a literal's), or
    std::string written;   // in a file's written form
    bool fromFile = false;
    std::string where;     // "src/a.cpp:12" or "resources/zentrim_de.lng:7"
};

struct Texts {
    std::vector<std::string> languages;
    std::map<std::string, std::map<std::string, Text>> keys;   // key -> language -> text
    std::map<std::string, std::string> firstUse;               // key -> where it stands first
    std::vector<std::string> problems;
};

std::string languageName(const std::string& language)
{
    if (language == "de")
        return "German";
    if (language == "en")
        return "English";
    return "\"" + language + "\"";
}

std::string shown(const std::string& text)
{
    std::string out = written(text);
    return out.size() > 70 ? out.substr(0, 67) + "..." : out;
}

std::string fileName(const std::string& folderShown, const std::string& language)
{
    return folderShown + "/zentrim_" + language + ".lng";
}

bool read(const std::string& sourceFolder, const std::string& languageFolder, Texts& texts)
{
    const std::string sourceShown = fs::path(sourceFolder).lexically_normal().filename().string();
    const std::string languageShown = fs::path(languageFolder).lexically_normal().filename().string();
    std::vector<Literal> literals;
    std::string error;
    if (!collectLiterals(sourceFolder, sourceShown.empty() ? "src" : sourceShown, literals, error)) {
        std::cerr << "zentrim_texts: " << error << "\n";
        return false;
    }
    for (const Literal& literal : literals) {
        const std::string where = literal.file + ":" + std::to_string(literal.line);
        if (!isKey(literal.key)) {
            texts.problems.push_back(where + ": the text \"~~" + shown(literal.key) +
                                     "\" has no key (letters, digits, '_', '-' or '.' up to the next \"~~\")");
            continue;
        }
        texts.firstUse.emplace(literal.key, where);
        auto& byLanguage = texts.keys[literal.key];
        const std::pair<const char*, const std::string*> given[] = {
            {"de", literal.hasGerman ? &literal.german : nullptr},
            {"en", literal.hasEnglish ? &literal.english : nullptr},
        };
        for (const auto& [language, text] : given) {
            if (!text || text->empty())
                continue;
            // A literal with both texts is one format to the compiler: numbered, its call
            // passes each argument once and the compiler checks it against both texts.
            std::vector<std::string> types;
            bool numbered = false;
            if (literal.hasEnglish && formatargs::read(*text, types, &numbered) && !types.empty() && !numbered)
                texts.problems.push_back(where + ": the " + languageName(language) + " text of " + literal.key +
                                         " (\"" + shown(*text) + "\") reads printf arguments without numbers: "
                                         "a literal with both texts numbers them in both (%1$s, %2$d ...), and its "
                                         "call passes each argument once");
            auto found = byLanguage.find(language);
            if (found == byLanguage.end())
                byLanguage[language] = Text{*text, std::string(), false, where};
            else if (found->second.text != *text)
                texts.problems.push_back(where + ": the key " + literal.key + " has two " + languageName(language) +
                                         " texts: \"" + shown(*text) + "\" here and \"" + shown(found->second.text) +
                                         "\" at " + found->second.where + "; give one of them a key of its own");
        }
    }

    // The hand-written files: German, English, and every other language that has one.
    std::set<std::string> languages = {"de", "en"};
    std::error_code ec;
    for (fs::directory_iterator it(languageFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 12 && name.compare(0, 8, "zentrim_") == 0 && it->path().extension() == ".lng")
            languages.insert(name.substr(8, name.size() - 12));
    }
    if (ec) {
        std::cerr << "zentrim_texts: cannot read the folder " << languageFolder << ": " << ec.message() << "\n";
        return false;
    }
    texts.languages.assign(languages.begin(), languages.end());
    for (const std::string& language : texts.languages) {
        const std::string path = (fs::path(languageFolder) / ("zentrim_" + language + ".lng")).string();
        const std::string shownPath = fileName(languageShown, language);
        std::string content;
        if (!readFile(path, content)) {
            if (fs::exists(path)) {
                std::cerr << "zentrim_texts: cannot read " << path << "\n";
                return false;
            }
            continue;
        }
        std::vector<std::string> lineProblems;
        const std::vector<FileEntry> entries = fileEntries(content, lineProblems);
        for (const std::string& problem : lineProblems)
            texts.problems.push_back(shownPath + ": " + problem);
        for (const FileEntry& entry : entries) {
            const std::string where = shownPath + ":" + std::to_string(entry.line);
            if (!isKey(entry.key)) {
                texts.problems.push_back(where + ": \"" + shown(entry.key) +
                                         "\" is no key (letters, digits, '_', '-' or '.')");
                continue;
            }
            auto& byLanguage = texts.keys[entry.key];
            texts.firstUse.emplace(entry.key, where);
            auto found = byLanguage.find(language);
            if (found != byLanguage.end()) {
                texts.problems.push_back(where + ": the " + languageName(language) + " text of " + entry.key +
                                         " stands at " + found->second.where +
                                         " already; a text has one place: remove one of them");
                continue;
            }
            if (entry.written.empty()) {
                texts.problems.push_back(where + ": the key " + entry.key + " has an empty text");
                continue;
            }
            byLanguage[language] = Text{std::string(), entry.written, true, where};
        }
    }
    // A printf format reads the same arguments in every language; numbered ones leave none
    // out and are not mixed with plain ones (printf could not know an argument's type).
    for (const auto& [key, byLanguage] : texts.keys) {
        const std::vector<std::string>* first = nullptr;
        const Text* firstText = nullptr;
        std::string firstLanguage;
        std::vector<std::vector<std::string>> arguments(byLanguage.size());
        size_t index = 0;
        for (const auto& [language, text] : byLanguage) {
            const std::string& words = text.fromFile ? text.written : text.text;
            std::vector<std::string>& types = arguments[index++];
            if (!formatargs::read(words, types)) {
                if (words.find('$') != std::string::npos && words.find('%') != std::string::npos)
                    texts.problems.push_back(text.where + ": the " + languageName(language) + " text of " + key +
                                             " (\"" + shown(words) + "\") leaves a numbered argument out or mixes "
                                             "numbered and plain ones");
                continue;
            }
            if (!first) {
                first = &types;
                firstText = &text;
                firstLanguage = language;
            } else if (*first != types) {
                const std::string& firstWords = firstText->fromFile ? firstText->written : firstText->text;
                texts.problems.push_back(text.where + ": the " + languageName(language) + " text of " + key +
                                         " reads other printf arguments (\"" + shown(words) + "\") than the " +
                                         languageName(firstLanguage) + " text at " + firstText->where + " (\"" +
                                         shown(firstWords) + "\")");
            }
        }
    }
    return true;
}

// The key's text in the written form of a language file; "" when the language has none.
std::string writtenText(const Texts& texts, const std::string& key, const std::string& language)
{
    const auto& byLanguage = texts.keys.at(key);
    auto found = byLanguage.find(language);
    if (found == byLanguage.end())
        return std::string();
    return found->second.fromFile ? found->second.written : written(found->second.text);
}

int writeFiles(const Texts& texts, const std::string& languageFolder, const std::string& outputFolder)
{
    const std::string languageShown = fs::path(languageFolder).lexically_normal().filename().string();
    bool lacking = false;
    for (const auto& [key, byLanguage] : texts.keys)
        for (const std::string& language : texts.languages)
            if (!byLanguage.count(language)) {
                std::cerr << "zentrim_texts: " << texts.firstUse.at(key) << ": the key " << key << " has no "
                          << languageName(language) << " text: give it "
                          << (language == "de" || language == "en" ? "in the literal (~~key~~German~~English) or " : "")
                          << "in " << fileName(languageShown, language) << "\n";
                lacking = true;
            }
    for (const std::string& problem : texts.problems)
        std::cerr << "zentrim_texts: " << problem << "\n";
    if (lacking || !texts.problems.empty())
        return 1;

    std::error_code ec;
    fs::create_directories(outputFolder, ec);
    for (const std::string& language : texts.languages) {
        std::string content = "; Zentrim's " + languageName(language) +
                              " texts, made by the build (tools/texts) from the source's literals and " +
                              fileName(languageShown, language) +
                              ".\n; key=text, one per line; \\r \\n \\t \\\\ and \\x20 are escapes.\n";
        for (const auto& entry : texts.keys)
            content += entry.first + "=" + writtenText(texts, entry.first, language) + "\n";
        const fs::path target = fs::path(outputFolder) / ("zentrim_" + language + ".lng");
        const fs::path temp = target.string() + "." + std::to_string(::getpid()) + ".tmp";
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        if (!out) {
            std::cerr << "zentrim_texts: cannot write " << temp.string() << "\n";
            return 1;
        }
        fs::rename(temp, target, ec);
        if (ec) {
            std::cerr << "zentrim_texts: cannot replace " << target.string() << ": " << ec.message() << "\n";
            return 1;
        }
    }
    return 0;
}

int listMissing(const Texts& texts, const std::string& language)
{
    std::cout << "; The keys zentrim_" << language << ".lng lacks, with their English text: translate each.\n";
    for (const auto& [key, byLanguage] : texts.keys) {
        if (byLanguage.count(language))
            continue;
        std::string text = writtenText(texts, key, "en");
        if (text.empty())
            text = writtenText(texts, key, "de");
        std::cout << key << "=" << text << "\n";
    }
    return 0;
}

int usage()
{
    std::cerr << "usage: zentrim_texts write <source folder> <language folder> <output folder>\n"
                 "       zentrim_texts missing <source folder> <language folder> <language>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return usage();
    const std::string command = argv[1];
    if (command != "write" && command != "missing")
        return usage();
    Texts texts;
    if (!read(argv[2], argv[3], texts))
        return 1;
    if (command == "write")
        return writeFiles(texts, argv[3], argv[4]);
    const std::string language = argv[4];
    if (!isKey(language) || language.find('.') != std::string::npos)
        return usage();
    return listMissing(texts, language);
}
