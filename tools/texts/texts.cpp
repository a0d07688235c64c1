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

#include "Cp1252.h"

#include <algorithm>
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

// German's and English's plural rule, as gettext writes it.
constexpr const char* kGermanicPlurals = "nplurals=2; plural=(n != 1);";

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
    std::map<std::string, std::vector<std::string>> places;    // key -> every literal of it
    std::vector<std::string> problems;
    std::set<std::string> plurals;       // keys of texts that count
    std::set<std::string> pluralForms;   // their further forms' keys (key.1)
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
        texts.places[literal.key].push_back(where);
        // A text that counts: its forms are the keys key, key.1 (as the language files hold them).
        struct Given {
            std::string key;
            const char* language;
            const std::string* text;
        };
        std::vector<Given> given = {
            {literal.key, "de", literal.hasGerman ? &literal.german : nullptr},
            {literal.key, "en", literal.hasEnglish ? &literal.english : nullptr},
        };
        if (!literal.englishForms.empty()) {
            texts.plurals.insert(literal.key);
            for (size_t form = 1; form < literal.englishForms.size(); ++form) {
                const std::string formKey = literal.key + "." + std::to_string(form);
                texts.pluralForms.insert(formKey);
                texts.firstUse.emplace(formKey, where);
                given.push_back({formKey, "de", &literal.germanForms[form]});
                given.push_back({formKey, "en", &literal.englishForms[form]});
            }
        }
        for (const auto& [givenKey, language, text] : given) {
            if (!text || text->empty())
                continue;
            auto& byLanguage = texts.keys[givenKey];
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
                texts.problems.push_back(where + ": the key " + givenKey + " has two " + languageName(language) +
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

// A file's new content, put in place whole (never half written).
bool writeWhole(const fs::path& target, const std::string& content)
{
    std::error_code ec;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    const fs::path temp = target.string() + "." + std::to_string(::getpid()) + ".tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
        std::cerr << "zentrim_texts: cannot write " << temp.string() << "\n";
        return false;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::cerr << "zentrim_texts: cannot replace " << target.string() << ": " << ec.message() << "\n";
        return false;
    }
    return true;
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

    for (const std::string& language : texts.languages) {
        std::string content = "; Zentrim's " + languageName(language) +
                              " texts, made by the build (tools/texts) from the source's literals and " +
                              fileName(languageShown, language) +
                              ".\n; key=text, one per line; \\r \\n \\t \\\\ and \\x20 are escapes.\n";
        // The rule by which SLanguage::translatePlural picks a counting text's form.
        if (!texts.plurals.empty() && (language == "de" || language == "en"))
            content += std::string("Plural-Forms=") + std::string(kGermanicPlurals) + "\n";
        for (const auto& entry : texts.keys)
            content += entry.first + "=" + writtenText(texts, entry.first, language) + "\n";
        if (!writeWhole(fs::path(outputFolder) / ("zentrim_" + language + ".lng"), content))
            return 1;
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

// ---- the translations: PO files ----------------------------------------------------------------

std::string utf8(const std::string& cp1252Text)
{
    return cp1252::toUtf8(cp1252Text);
}

// A text quoted as a PO file writes it (UTF-8).
std::string poQuoted(const std::string& utf8Text)
{
    std::string out = "\"";
    for (char c : utf8Text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 32) {
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += octal;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// A key's text as the program shows it; "" when the language has none.
std::string plainText(const Texts& texts, const std::string& key, const std::string& language)
{
    const auto& byLanguage = texts.keys.at(key);
    auto found = byLanguage.find(language);
    if (found == byLanguage.end())
        return std::string();
    return found->second.fromFile ? unwritten(found->second.written) : found->second.text;
}

// A text whose every line break is CR LF.
bool crlfOnly(const std::string& text)
{
    bool any = false;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            if (i == 0 || text[i - 1] != '\r')
                return false;
            any = true;
        } else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) {
            return false;
        }
    return any;
}

std::string withoutCr(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}

std::string withCr(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The note on a text whose line breaks the program writes as CR LF.
const char* const kCrLfNote = "#. Its line breaks are written \\n; the program ends its lines with CR LF.\n";

// The template every translation starts from: per key (msgctxt) its English text (msgid), the
// German text and notes for the translator, the places in the source.
int writeTemplate(const Texts& texts, const std::string& target)
{
    for (const std::string& problem : texts.problems)
        std::cerr << "zentrim_texts: " << problem << "\n";
    if (!texts.problems.empty())
        return 1;
    std::string content =
        "# Zentrim's texts: the template of every translation, po/<language>.po.\n"
        "# Made by the build from the program's source (tools/texts): do not edit it. A new\n"
        "# translation starts as a copy of it (msginit), msgmerge brings a translation up to date.\n"
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Project-Id-Version: Zentrim\\n\"\n"
        "\"Report-Msgid-Bugs-To: \\n\"\n"
        "\"Language: \\n\"\n"
        "\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n"
        "\"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\\n\"\n";
    for (const auto& [key, byLanguage] : texts.keys) {
        if (texts.pluralForms.count(key))
            continue;   // a further form of a counting text: with its first
        const std::string english = plainText(texts, key, "en");
        const std::string german = plainText(texts, key, "de");
        if (english.empty())
            continue;   // refused by write, which names it
        // A developer's text names a function of the program ("SFile::open"): not a translator's
        // task; every other language shows it in English.
        if (english.find("::") != std::string::npos)
            continue;
        const bool plural = texts.plurals.count(key) > 0;
        std::string englishOther = plural ? plainText(texts, key + ".1", "en") : std::string();
        std::string germanOther = plural ? plainText(texts, key + ".1", "de") : std::string();
        if (crlfOnly(english)) {
            englishOther = withoutCr(englishOther);
            germanOther = withoutCr(germanOther);
        }
        content += "\n";
        if (!german.empty() && plural)
            content += "#. German: " + poQuoted(utf8(crlfOnly(german) ? withoutCr(german) : german)) + " / " +
                       poQuoted(utf8(germanOther)) +
                       "\n#. It counts: give each form of your language (msgstr[0], msgstr[1] ... as its "
                       "Plural-Forms in the head of the file orders them).\n";
        else if (!german.empty())
            content += "#. German: " + poQuoted(utf8(crlfOnly(german) ? withoutCr(german) : german)) + "\n";
        // A text the program joins with others: its blanks at the ends belong to the sentence.
        const std::string base = key.substr(0, key.find_last_not_of("0123456789") + 1);
        const bool piece = (base != key && texts.keys.count(base)) || texts.keys.count(key + "2");
        if (piece)
            content += "#. A piece of a sentence: the program joins it with the text of " +
                       (base != key ? base : key) + "2 (and further numbers) and the words between.\n";
        if (english.front() == ' ' || english.back() == ' ')
            content += "#. It begins or ends with a blank: keep the blank.\n";
        // A text that ends in a colon heads what follows it: a list, a field, a link or a line
        // of values the program shows after it, not words of the same sentence.
        if (const size_t last = english.find_last_not_of(" \r\n"); last != std::string::npos && english[last] == ':')
            content += "#. A label: the program shows a list, a field or a value after it (on its own, not as part "
                       "of this sentence).\n";
        // Line ends as a translator writes them ("\n"); the program's CR LF comes back when
        // the language's file is written.
        std::string shownEnglish = english;
        if (crlfOnly(english)) {
            content += kCrLfNote;
            shownEnglish = withoutCr(english);
        }
        std::vector<std::string> types;
        const bool format = formatargs::read(english, types) && !types.empty();
        if (format)
            content += "#. %1$s, %2$d ...: the values the program fills in; keep each (any order).\n";
        const auto places = texts.places.find(key);
        if (places != texts.places.end()) {
            for (const std::string& place : places->second)
                content += "#: " + place + "\n";
        } else {
            content += "#: " + texts.firstUse.at(key) + "\n";
        }
        if (format)
            content += "#, c-format\n";
        content += "msgctxt " + poQuoted(key) + "\n";
        content += "msgid " + poQuoted(utf8(shownEnglish)) + "\n";
        if (plural)
            content += "msgid_plural " + poQuoted(utf8(englishOther)) + "\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n";
        else
            content += "msgstr \"\"\n";
    }
    return writeWhole(target, content) ? 0 : 1;
}

struct PoEntry {
    bool hasContext = false;
    std::string context;
    std::string id;
    std::string idPlural;
    std::vector<std::string> strs;
    bool fuzzy = false;
    bool obsolete = false;
    bool crlf = false;   // the template's note: the program's line ends are CR LF
    int line = 0;
};

// The text of a PO file's quoted string, appended to out: a C string literal, escapes resolved
// as the compiler resolves them.
void poUnquoted(const std::string& text, std::string& out)
{
    const size_t quote = text.find('"');
    if (quote == std::string::npos)
        return;
    const auto literals = stringLiterals(text.substr(quote));
    if (!literals.empty())
        out += literals.front().second;
}

// The entries of a PO file that msgfmt --check has passed.
std::vector<PoEntry> poEntries(const std::string& text)
{
    std::vector<PoEntry> entries;
    PoEntry entry;
    std::string* field = nullptr;
    auto finish = [&] {
        if (!entry.strs.empty())
            entries.push_back(entry);
        entry = PoEntry();
        field = nullptr;
    };
    size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        number++;
        bool obsolete = false;
        if (line.compare(0, 2, "#~") == 0) {
            obsolete = true;
            line = line.substr(line.size() > 2 && line[2] == ' ' ? 3 : 2);
        }
        if (line.empty() || (line[0] == '#' && !obsolete)) {
            if (!entry.strs.empty())
                finish();
            if (line.compare(0, 2, "#,") == 0 && line.find("fuzzy") != std::string::npos)
                entry.fuzzy = true;
            if (line + "\n" == kCrLfNote)
                entry.crlf = true;
            continue;
        }
        if (line[0] == '"') {
            if (field)
                poUnquoted(line, *field);
            continue;
        }
        const std::string word = line.substr(0, line.find_first_of(" \t"));
        if ((word == "msgctxt" || word == "msgid") && !entry.strs.empty())
            finish();
        entry.obsolete = entry.obsolete || obsolete;
        if (!entry.line)
            entry.line = number;
        if (word == "msgctxt") {
            entry.hasContext = true;
            field = &entry.context;
        } else if (word == "msgid") {
            field = &entry.id;
        } else if (word == "msgid_plural") {
            field = &entry.idPlural;
        } else if (word.compare(0, 6, "msgstr") == 0) {
            entry.strs.emplace_back();
            field = &entry.strs.back();
        } else {
            field = nullptr;
            continue;
        }
        poUnquoted(line.substr(word.size()), *field);
    }
    finish();
    return entries;
}

// A language's file the program loads, from its translation merged with the template: a text
// translated and not marked fuzzy as the translation says it, every other text in English
// (never a stale translation, never German beside the language). Refuses a translation that
// reads other printf arguments than its English text, naming the key; says how many texts are
// translated, fuzzy and missing, and which keys the source no longer has.
int writeLanguage(const std::string& language, const std::string& merged, const std::string& shownName,
                  const std::string& outputFolder)
{
    std::string text;
    if (!readFile(merged, text)) {
        std::cerr << "zentrim_texts: cannot read " << merged << "\n";
        return 1;
    }
    int translated = 0;
    int fuzzy = 0;
    int missing = 0;
    bool failed = false;
    std::string content = "; Zentrim's texts in \"" + language + "\", made by the build (tools/texts) from " +
                          shownName + ".\n; key=text, one per line; \\r \\n \\t \\\\ and \\x20 are escapes.\n";
    const std::vector<PoEntry> entries = poEntries(text);
    // The language's plural rule, from the head (msgfmt --check has read it).
    for (const PoEntry& entry : entries) {
        if (entry.hasContext || !entry.id.empty() || entry.strs.empty())
            continue;
        const std::string& head = entry.strs.front();
        const size_t at = head.find("Plural-Forms:");
        if (at == std::string::npos)
            break;
        const size_t begin = head.find_first_not_of(' ', at + 13);
        const size_t end = head.find('\n', at);
        content += "Plural-Forms=" + head.substr(begin, end == std::string::npos ? std::string::npos : end - begin) + "\n";
        break;
    }
    for (const PoEntry& entry : entries) {
        if (!entry.hasContext)
            continue;   // the header
        if (entry.obsolete) {
            std::cerr << (shownName + ": the program no longer has the text " + entry.context + ": delete its entry\n");
            continue;
        }
        if (!isKey(entry.context)) {
            std::cerr << shownName << ":" << entry.line << ": \"" << entry.context << "\" is no key of the program\n";
            failed = true;
            continue;
        }
        const bool done = !entry.fuzzy && !entry.strs.empty() &&
                          std::none_of(entry.strs.begin(), entry.strs.end(), [](const std::string& form) {
                              return form.empty();
                          });
        if (done)
            translated++;
        else if (entry.fuzzy)
            fuzzy++;
        else
            missing++;
        // A text that counts: its forms as key, key.1, key.2 ...; untranslated it stands out
        // of the file, and the program shows the English form for the count.
        const bool plural = !entry.idPlural.empty();
        if (plural && !done)
            continue;
        const std::vector<std::string> words = done ? entry.strs : std::vector<std::string>{entry.id};
        std::vector<std::string> englishTypes;
        bool refused = false;
        for (const std::string& form : words) {
            std::vector<std::string> types;
            if (done && formatargs::read(entry.id, englishTypes) &&
                (!formatargs::read(form, types) || types != englishTypes)) {
                std::cerr << (shownName + ": the text " + entry.context + " (\"" + form +
                              "\") reads other values than its English (\"" + entry.id +
                              "\"): keep each %... of the English (numbered %1$s, %2$d ... in any order); "
                              "\"%n\" and unknown conversions are refused, a percent sign is written %%\n");
                refused = true;
            }
        }
        if (refused) {
            failed = true;
            continue;
        }
        for (size_t form = 0; form < words.size(); ++form) {
            const std::string text = entry.crlf ? withCr(words[form]) : words[form];
            content += entry.context;
            if (form) {
                content += '.';
                content += std::to_string(form);
            }
            content += '=';
            content += written(cp1252::fromOs(text));
            content += '\n';
        }
    }
    std::cout << shownName << ": " << translated << " translated, " << fuzzy << " fuzzy, " << missing
              << " missing (fuzzy and missing texts are shown in English)\n";
    if (failed)
        return 1;
    return writeWhole(fs::path(outputFolder) / ("zentrim_" + language + ".lng"), content) ? 0 : 1;
}

int usage()
{
    std::cerr << "usage: zentrim_texts write <source folder> <language folder> <output folder>\n"
                 "       zentrim_texts missing <source folder> <language folder> <language>\n"
                 "       zentrim_texts pot <source folder> <language folder> <template>\n"
                 "       zentrim_texts lng <language> <merged PO file> <name of the PO file> <output folder>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "lng" && argc == 6) {
        const std::string language = argv[2];
        if (!isKey(language) || language.find('.') != std::string::npos)
            return usage();
        return writeLanguage(language, argv[3], argv[4], argv[5]);
    }
    if (argc != 5)
        return usage();
    if (command != "write" && command != "missing" && command != "pot")
        return usage();
    Texts texts;
    if (!read(argv[2], argv[3], texts))
        return 1;
    if (command == "write")
        return writeFiles(texts, argv[3], argv[4]);
    if (command == "pot")
        return writeTemplate(texts, argv[4]);
    const std::string language = argv[4];
    if (!isKey(language) || language.find('.') != std::string::npos)
        return usage();
    return listMissing(texts, language);
}
