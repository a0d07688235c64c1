// SourceTexts: the program's texts as the source writes them ("~~key~~German~~English"
// literals) and as the language files hold them (key=text lines). Read by the build's text
// tool, which makes the language files the program carries, and by the tests that check
// them. Uses the standard library only.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sourcetexts {

// A text literal of the source: the key and the texts it gives itself (cp1252 bytes, as the
// program holds them).
struct Literal {
    std::string file;   // as the caller named the folder, then the path below it
    int line = 0;
    std::string key;
    bool hasGerman = false;
    std::string german;
    bool hasEnglish = false;
    std::string english;
    // A text that counts gives two forms in each language ("~~key~~German one~~German
    // other~~English one~~English other"); german and english are then its first forms.
    std::vector<std::string> germanForms;
    std::vector<std::string> englishForms;
};

// The string literals of a C++ source, adjacent ones joined as the compiler joins them,
// escapes decoded; each with the line it starts on.
std::vector<std::pair<int, std::string>> stringLiterals(const std::string& source);

// A literal that begins with "~~" split as the language table splits it: the key up to the
// second "~~", German up to the third, English after it; a literal of four texts is a text
// that counts, its forms split as SLanguage::translatePlural splits them.
Literal splitLiteral(const std::string& text);

// A key as the texts name it: letters, digits, '_', '-' and '.'.
bool isKey(const std::string& key);

// Every literal under folder (.cpp, .c and .h files, also in subfolders) that begins with
// "~~", in the order of the sorted paths; its file named shown + "/" + the path below folder.
// False (with the reason) when a folder cannot be read.
bool collectLiterals(const std::string& folder, const std::string& shown, std::vector<Literal>& out,
                     std::string& error);

// One key=text line of a language file, as the program reads it: the key and the text
// trimmed, the text still in its written form (escapes not resolved).
struct FileEntry {
    std::string key;
    std::string written;
    int line = 0;
};

// The entries of a language file's text; lines that are comments (";", "#", "[") or blank
// are passed over, a line without "=" or with an empty key is put into problems.
std::vector<FileEntry> fileEntries(const std::string& text, std::vector<std::string>& problems);

// A text in the written form of a language file: backslash, line ends, tabs and other
// control characters escaped, and the blanks at its ends, which reading would trim.
std::string written(const std::string& text);

// The text a written form stands for (the reverse of written: \\ \r \n \t \xHH).
std::string unwritten(const std::string& writtenText);

// A file's bytes; false when it cannot be read.
bool readFile(const std::string& path, std::string& text);

} // namespace sourcetexts
