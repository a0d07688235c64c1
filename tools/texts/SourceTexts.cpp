/*
 * Scans C++ source for string literals and turns the ones starting with "~~" into keyed texts, and
 * reads and writes the key=text lines of language files. collectLiterals drives the source side:
 * it walks a folder, loads each file with readFile, has stringLiterals tokenize it and passes
 * matching literals to splitLiteral. On the language file side, fileEntries cuts text into entries
 * but leaves their escapes alone, so a caller applies unwritten to get the plain text, and written
 * makes the escaped form. The functions share no state; results go back by value or through the
 * caller's output parameters.
 */
#include "SourceTexts.h"

#include "HexDigit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sourcetexts {

namespace {

bool isWordChar(char c)
{
    // Plain ASCII ranges, so the answer doesn't depend on the locale and cp1252 letters such as
    // 0xFC are no word characters. Both the tokenizer and isKey rely on this.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The body of an ordinary string or character literal from src[i] (after its opening quote)
// up to the closing quote, escapes decoded; i ends after the quote. The program's texts are
// cp1252 bytes, written with "\x" escapes: a universal character name ("\u00FC") has no
// place in them and is not read as one.
std::string quotedBody(const std::string& src, size_t& i, char quote)
{
    std::string out;
    const size_t n = src.size();
    // A line end also stops the scan and stays unread, so an unclosed quote costs at most its own
    // line and the caller still counts that line.
    while (i < n && src[i] != quote && src[i] != '\n') {
        if (src[i] != '\\') {
            out += src[i++];
            continue;
        }
        // A backslash as the very last byte stands for itself. The step of two can then leave i
        // one past n, which is why later accesses test i < n first.
        const char e = i + 1 < n ? src[i + 1] : '\\';
        i += 2;
        if (e == 'x') {
            // Like the compiler, this takes as many hex digits as follow, not just two: "\xFCb"
            // reads 0xFCB, and the mask below keeps 0xCB.
            unsigned long value = 0;
            while (i < n && platform::hexValue(src[i]) >= 0)
                value = value * 16 + static_cast<unsigned long>(platform::hexValue(src[i++]));
            out += static_cast<char>(value & 0xFF);
        } else if (e >= '0' && e <= '7') {
            // At most three octal digits count, this one and two more: "\101" goes 1, 8, 65 and
            // gives 'A'.
            int value = e - '0';
            for (int d = 0; d < 2 && i < n && src[i] >= '0' && src[i] <= '7'; ++d)
                value = value * 8 + (src[i++] - '0');
            out += static_cast<char>(value & 0xFF);
        } else {
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            default: out += e; break;   // \\ \" \' \?
            }
        }
    }
    if (i < n && src[i] == quote)
        i++;
    return out;
}

} // namespace

std::vector<std::pair<int, std::string>> stringLiterals(const std::string& src)
{
    std::vector<std::pair<int, std::string>> out;
    bool open = false;
    std::string current;
    int currentLine = 0;
    int line = 1;
    auto finish = [&] {
        // Calling this with no open run adds nothing, so each non-literal token can call it
        // freely. An empty literal "" still counts, since open and not the length of current
        // decides.
        if (open)
            out.emplace_back(currentLine, current);
        open = false;
        current.clear();
    };
    auto add = [&](const std::string& piece, int at) {
        // Only the first piece sets the line; later pieces of the run just extend the text.
        if (!open) {
            open = true;
            currentLine = at;
        }
        current += piece;
    };
    // For tokens that are skipped in one jump and may span lines; the main loop counts only the
    // line ends it meets itself.
    auto countLines = [&line, &src](size_t from, size_t to) {
        line += static_cast<int>(std::count(src.begin() + static_cast<std::ptrdiff_t>(from),
                                            src.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
    };
    const size_t n = src.size();
    size_t i = 0;
    while (i < n) {
        const char c = src[i];
        if (c == '\n') {
            line++;
            i++;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            i++;
            continue;
        }
        if (src.compare(i, 2, "//") == 0) {
            const size_t end = src.find('\n', i);
            // Stops on the line end rather than behind it, so the branch above counts it.
            i = end == std::string::npos ? n : end;
            continue;
        }
        if (src.compare(i, 2, "/*") == 0) {
            size_t end = src.find("*/", i + 2);
            end = end == std::string::npos ? n : end + 2;
            countLines(i, end);
            i = end;
            continue;
        }
        // A word: a literal's prefix (R, u8, L, u8R ...) when a quote follows it at once.
        std::string prefix;
        size_t at = i;
        // Words are read whole, so the R in a name like FOR is never mistaken for a raw string's
        // prefix.
        if (isWordChar(c) && !(c >= '0' && c <= '9')) {
            size_t end = i;
            while (end < n && isWordChar(src[end]))
                end++;
            prefix = src.substr(i, end - i);
            const bool quoted = end < n && (src[end] == '"' || src[end] == '\'');
            static const char* const kPrefixes[] = {"R", "u8", "u", "U", "L", "u8R", "uR", "UR", "LR"};
            const bool isPrefix = std::find_if(std::begin(kPrefixes), std::end(kPrefixes), [&prefix](const char* p) {
                                      return prefix == p;
                                  }) != std::end(kPrefixes);
            // A macro name between two literals ends the run: "a" NAME "b" gives two texts, as
            // macros are not expanded here.
            if (!quoted || !isPrefix) {
                finish();
                i = end;
                continue;
            }
            at = end;
        } else if (c >= '0' && c <= '9') {
            // A number, digit separators ("1'000") and exponents included.
            finish();
            i++;
            // The apostrophe must be consumed here, or 1'000 would open a character literal. A
            // sign belongs to the number only right after an exponent letter, as in 1e+5; src[i -
            // 1] is valid because the first digit has been passed.
            while (i < n && (isWordChar(src[i]) || src[i] == '.' || src[i] == '\'' ||
                             ((src[i] == '+' || src[i] == '-') && (src[i - 1] == 'e' || src[i - 1] == 'E' ||
                                                                   src[i - 1] == 'p' || src[i - 1] == 'P'))))
                i++;
            continue;
        }
        const char quote = src[at];
        // Raw strings need their own path: backslashes and quotes inside are plain text, and only
        // the full closing sequence ends them.
        if (quote == '"' && !prefix.empty() && prefix.back() == 'R') {
            const size_t paren = src.find('(', at + 1);
            if (paren == std::string::npos)
                break;
            // Builds the closing sequence from what stands between the quote and the parenthesis:
            // R"ab(x)ab" ends at )ab" and its text is x.
            std::string delimiter = ")";
            delimiter.append(src, at + 1, paren - at - 1);
            delimiter += '"';
            size_t end = src.find(delimiter, paren);
            if (end == std::string::npos)
                end = n;
            // Saved before counting, because the literal is reported at its first line while line
            // must move on past its body.
            const int startLine = line;
            countLines(i, end);
            add(src.substr(paren + 1, end - paren - 1), startLine);
            i = std::min(n, end + delimiter.size());
            continue;
        }
        if (quote == '"') {
            size_t k = at + 1;
            add(quotedBody(src, k, '"'), line);
            i = k;
            continue;
        }
        if (quote == '\'') {
            size_t k = at + 1;
            // The body is dropped; the call only moves k past the literal, so that a '"' in it
            // doesn't open a string.
            quotedBody(src, k, '\'');
            finish();
            i = k;
            continue;
        }
        finish();
        i++;
    }
    finish();
    return out;
}

// Expects text to begin with "~~", which collectLiterals checks first. For "~~ok~~Ja~~Yes" second
// is 4, so the key is "ok"; the next mark is at 8, which gives German "Ja" and English "Yes".
Literal splitLiteral(const std::string& text)
{
    Literal literal;
    const size_t second = text.find("~~", 2);
    if (second == std::string::npos) {
        literal.key = text.substr(2);
        return literal;
    }
    literal.key = text.substr(2, second - 2);
    literal.hasGerman = true;
    std::vector<std::string> parts;
    for (size_t begin = second + 2;;) {
        const size_t next = text.find("~~", begin);
        parts.push_back(text.substr(begin, next == std::string::npos ? std::string::npos : next - begin));
        if (next == std::string::npos)
            break;
        begin = next + 2;
    }
    // Exactly four texts make a counting text. With any other number above two, the code below
    // splits at the third mark only, and English keeps every later "~~" as part of its text.
    if (parts.size() == 4) {
        literal.germanForms = {parts[0], parts[1]};
        literal.englishForms = {parts[2], parts[3]};
        literal.german = parts[0];
        literal.hasEnglish = true;
        literal.english = parts[2];
        return literal;
    }
    const size_t third = text.find("~~", second + 2);
    if (third == std::string::npos) {
        literal.german = text.substr(second + 2);
        return literal;
    }
    literal.german = text.substr(second + 2, third - second - 2);
    literal.hasEnglish = true;
    literal.english = text.substr(third + 2);
    return literal;
}

bool isKey(const std::string& key)
{
    if (key.empty())
        return false;
    for (char c : key)
        if (!isWordChar(c) && c != '-' && c != '.')
            return false;
    return true;
}

bool readFile(const std::string& path, std::string& text)
{
    // Binary mode keeps the bytes as they are, CR LF included.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Appends to out without clearing it, and a failure while reading a file leaves the literals of
// earlier files in it.
bool collectLiterals(const std::string& folder, const std::string& shown, std::vector<Literal>& out,
                     std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file(ec) && (ext == ".cpp" || ext == ".c" || ext == ".h"))
            files.push_back(it->path());
    }
    if (ec) {
        error = "cannot read the folder " + folder + ": " + ec.message();
        return false;
    }
    // Directory iteration has no defined order; sorting makes the results the same on each run.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        std::string source;
        if (!readFile(path.string(), source)) {
            error = "cannot read " + path.string();
            return false;
        }
        const std::string name = shown + "/" + path.lexically_relative(folder).generic_string();
        for (const auto& [line, text] : stringLiterals(source)) {
            // Also keeps out texts shorter than two bytes, for which the substr(2) in splitLiteral
            // could throw.
            if (text.compare(0, 2, "~~") != 0)
                continue;
            Literal literal = splitLiteral(text);
            literal.file = name;
            literal.line = line;
            out.push_back(std::move(literal));
        }
    }
    return true;
}

std::vector<FileEntry> fileEntries(const std::string& text, std::vector<std::string>& problems)
{
    // The cast matters where char is signed: cp1252 bytes from 0x80 up would be negative and count
    // as blanks. The CR of a CR LF line end is trimmed by this too.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    auto trimmed = [&blank](std::string s) {
        size_t b = 0;
        size_t e = s.size();
        while (b < e && blank(s[b]))
            b++;
        while (e > b && blank(s[e - 1]))
            e--;
        return s.substr(b, e - b);
    };
    std::vector<FileEntry> entries;
    size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trimmed(text.substr(at, end - at));
        at = end + 1;
        // Counted before any line is skipped, so entry.line and the problem messages match the
        // file's real line numbers.
        number++;
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[')
            continue;
        // Only the first '=' separates: "a = b=c" gives the key "a" and the text "b=c".
        const size_t eq = line.find('=');
        FileEntry entry;
        entry.key = trimmed(line.substr(0, eq));
        entry.line = number;
        // Must come before eq + 1 is used: npos + 1 wraps to 0 and would take the whole line as
        // text. An empty text after '=' is accepted here.
        if (eq == std::string::npos || entry.key.empty()) {
            problems.push_back("line " + std::to_string(number) + " is no key=text line: " + line);
            continue;
        }
        entry.written = trimmed(line.substr(eq + 1));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string written(const std::string& text)
{
    // first and last bound the part between the outer blanks. In a text of blanks only, both equal
    // its size, so each blank is escaped.
    size_t first = 0;
    while (first < text.size() && text[first] == ' ')
        first++;
    size_t last = text.size();
    while (last > first && text[last - 1] == ' ')
        last--;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            // Inner blanks stay readable: " a b " becomes \x20a b\x20. Bytes from 0x80 up pass
            // unchanged.
            out += "\\t";
        } else if (c < 32 || (c == ' ' && (i < first || i >= last))) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unwritten(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char e = text[++i];
        if (e == 'r') {
            out += '\r';
        } else if (e == 'n') {
            out += '\n';
        } else if (e == 't') {
            // Takes exactly two digits, matching what written puts out and unlike quotedBody:
            // \x20a is a blank followed by 'a'.
            out += '\t';
        } else if (e == 'x' && i + 2 < text.size() && platform::hexValue(text[i + 1]) >= 0 &&
                   platform::hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(platform::hexValue(text[i + 1]) * 16 + platform::hexValue(text[i + 2]));
            i += 2;
        } else {
            // Resolves the doubled backslash, and drops the backslash before any other character.
            // Since both bytes of a pair are consumed together, \\n gives a backslash and an n,
            // not a line end.
            out += e;
        }
    }
    return out;
}

} // namespace sourcetexts
