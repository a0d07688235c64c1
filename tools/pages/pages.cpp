// zentrim_pages: the pages of one language, made from the page templates and the language file
// the build made for it (the program's own form, as it carries it):
//
//   zentrim_pages <language> <language file> <output folder> <template> ...
//
// Each template <stem>.htm becomes <output folder>/<stem>_<language>.htm. A template holds its
// texts by key:
//   {{key}}              the key's text
//   {{key|arg|...}}      the key's text, each {{1}}, {{2}} ... in it replaced by the template's
//                        first, second ... argument (markup of the page, which may hold markers)
//   {{@lang}}            the language's code as HTML names it (fr_CA -> fr-CA)
//   {{@otherLanguage}}   the language the page's switch offers (English; German on the English page)
//   {{@otherLanguageName}}  that language's name in its own words
// A text is text, never markup: every character that could start markup, and every character
// outside ASCII, is written as a character reference, so a page is ASCII whatever its letters.
// An unknown key, a marker left open, or a text that leaves out an argument of its template or
// names one the template lacks fails the run with a line naming the template, the key and the
// language.
#include "Cp1252.h"
#include "SourceTexts.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Page {
    std::string language;
    std::map<std::string, std::string> texts;   // key -> text in the program's form (cp1252)
    std::string templateName;
    std::vector<std::string> problems;
};

// A text as HTML text (also inside an attribute's quotes).
std::string asHtml(const std::string& programText)
{
    std::string out;
    cp1252::forEachCharacter(programText, [&out](char32_t c) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '\'')
            out += "&#39;";
        else if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F))
            out += static_cast<char>(c);
        else if (c < 0x20 || c == 0x7F)
            out += ' ';
        else
            out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
    });
    return out;
}

int lineAt(const std::string& text, size_t at)
{
    int line = 1;
    for (size_t i = 0; i < at && i < text.size(); ++i)
        line += text[i] == '\n';
    return line;
}

std::string expand(Page& page, const std::string& text, size_t& i, bool inArgument);

// The marker that starts at text[i] ("{{"); i ends after its "}}".
std::string marker(Page& page, const std::string& text, size_t& i)
{
    const size_t start = i;
    const std::string where = page.templateName + ":" + std::to_string(lineAt(text, start));
    i += 2;
    size_t end = i;
    while (end < text.size() && text[end] != '|' && text.compare(end, 2, "}}") != 0 && text[end] != '\n')
        ++end;
    const std::string key = text.substr(i, end - i);
    i = end;
    std::vector<std::string> arguments;
    while (i < text.size() && text[i] == '|') {
        ++i;
        arguments.push_back(expand(page, text, i, true));
    }
    if (text.compare(i, 2, "}}") != 0) {
        page.problems.push_back(where + ": the marker {{" + key + " is not closed with }}");
        i = text.size();
        return std::string();
    }
    i += 2;

    if (key == "@lang") {
        std::string code = page.language;
        for (char& c : code)
            if (c == '_')
                c = '-';
        return code;
    }
    const bool english = page.language == "en" || page.language.rfind("en_", 0) == 0;
    if (key == "@otherLanguage")
        return english ? "de" : "en";
    if (key == "@otherLanguageName")
        return english ? "Deutsch" : "English";
    if (!sourcetexts::isKey(key)) {
        page.problems.push_back(where + ": \"" + key + "\" is no key");
        return std::string();
    }
    auto found = page.texts.find(key);
    if (found == page.texts.end()) {
        page.problems.push_back(where + ": the key " + key + " has no text in the language " + page.language);
        return std::string();
    }
    const std::string& words = found->second;
    std::string out;
    std::vector<bool> used(arguments.size(), false);
    size_t from = 0;
    for (size_t at = words.find("{{"); at != std::string::npos; at = words.find("{{", from)) {
        const size_t close = words.find("}}", at + 2);
        const std::string number = close == std::string::npos ? std::string() : words.substr(at + 2, close - at - 2);
        if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos)
            break;
        const size_t n = std::stoul(number);
        if (n < 1 || n > arguments.size()) {
            page.problems.push_back(where + ": the " + page.language + " text of " + key + " names {{" + number +
                                    "}}, which the page does not give (it gives " +
                                    std::to_string(arguments.size()) + ")");
            return std::string();
        }
        out += asHtml(words.substr(from, at - from)) + arguments[n - 1];
        used[n - 1] = true;
        from = close + 2;
    }
    out += asHtml(words.substr(from));
    for (size_t n = 0; n < used.size(); ++n)
        if (!used[n])
            page.problems.push_back(where + ": the " + page.language + " text of " + key + " leaves out {{" +
                                    std::to_string(n + 1) + "}}, which the page shows there");
    return out;
}

// Template text from text[i] on with its markers replaced; in an argument, up to the "|" or
// "}}" that ends it.
std::string expand(Page& page, const std::string& text, size_t& i, bool inArgument)
{
    std::string out;
    while (i < text.size()) {
        if (inArgument && (text[i] == '|' || text.compare(i, 2, "}}") == 0))
            break;
        if (text.compare(i, 2, "{{") == 0) {
            out += marker(page, text, i);
            continue;
        }
        out += text[i++];
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::cerr << "usage: zentrim_pages <language> <language file> <output folder> <template> ...\n";
        return 2;
    }
    Page page;
    page.language = argv[1];
    std::string content;
    if (!sourcetexts::readFile(argv[2], content)) {
        std::cerr << "zentrim_pages: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::vector<std::string> lineProblems;
    for (const sourcetexts::FileEntry& entry : sourcetexts::fileEntries(content, lineProblems))
        page.texts[entry.key] = sourcetexts::unwritten(entry.written);
    for (const std::string& problem : lineProblems)
        std::cerr << "zentrim_pages: " << argv[2] << ": " << problem << "\n";
    if (!lineProblems.empty())
        return 1;

    const fs::path folder = argv[3];
    bool failed = false;
    for (int t = 4; t < argc; ++t) {
        const fs::path path = argv[t];
        std::string text;
        if (!sourcetexts::readFile(path.string(), text)) {
            std::cerr << "zentrim_pages: cannot read " << path.string() << "\n";
            return 1;
        }
        page.templateName = path.filename().string();
        page.problems.clear();
        size_t i = 0;
        const std::string made = expand(page, text, i, false);
        for (const std::string& problem : page.problems)
            std::cerr << "zentrim_pages: " << problem << "\n";
        if (!page.problems.empty()) {
            failed = true;
            continue;
        }
        const fs::path output = folder / (path.stem().string() + "_" + page.language + path.extension().string());
        std::ofstream out(output.string() + ".new", std::ios::binary);
        out << made;
        out.close();
        std::error_code ec;
        if (!out || (fs::rename(output.string() + ".new", output, ec), ec)) {
            std::cerr << "zentrim_pages: cannot write " << output.string() << "\n";
            return 1;
        }
    }
    return failed ? 1 : 0;
}
