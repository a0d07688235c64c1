// Makes the man page zentrim(1) of one language from the built program's own --help, so that
// the page lists exactly the options --help lists, and from the language's texts (man.* keys
// of the language file the build made, whose German and English stand in resources/ and whose
// other languages come from po/):
//   zentrim_manpage <program> <language> <language file> <version> <date> <readme path> <output file>
// The program runs with a settings folder of its own that chooses the page's language (the
// builder's setting or locale would choose otherwise) in a UTF-8 locale. The date is the
// release's (YYYY-MM-DD). The README's path stands in a text line of its own (after a font
// change, so no character of it can start a request); the build passes a placeholder there,
// which the install replaces with the path under its prefix.
#include "Cp1252.h"
#include "SourceTexts.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The page's texts: the language file the build made for the page's language (the program's
// own form, cp1252 with escapes), as UTF-8.
struct Texts {
    std::map<std::string, std::string> byKey;
    std::vector<std::string> missing;

    const std::string& operator()(const std::string& key)
    {
        static const std::string none;
        auto found = byKey.find(key);
        if (found != byKey.end())
            return found->second;
        missing.push_back(key);
        return none;
    }
};

bool readTexts(const std::string& path, Texts& texts)
{
    std::string content;
    if (!sourcetexts::readFile(path, content))
        return false;
    std::vector<std::string> problems;
    for (const sourcetexts::FileEntry& entry : sourcetexts::fileEntries(content, problems))
        texts.byKey[entry.key] = cp1252::toUtf8(sourcetexts::unwritten(entry.written));
    return problems.empty();
}

// The examples' commands, the same in every language; their texts are man.example<name>.
const std::pair<const char*, const char*> kExamples[] = {
    {"man.exampleBurn",
     "zentrim -burn -b -k -p=stk500v2 -c=/dev/ttyUSB0 -m=ATmega8 -f=blink.hex -fl=E4 -o=result.ini\necho $?"},
    {"man.exampleAvrdude", "zentrim -burn -b -k -p=sonst -ps=usbasp -c=usb -m=ATmega328P -f=blink.hex"},
    {"man.exampleElf", "zentrim -burn -b -k -p=serialupdi -c=/dev/ttyUSB0 -m=ATtiny1614 -f=blink.elf"},
    {"man.exampleWindow", "zentrim -p=stk500v2 -m=ATmega8 -f=blink.hex"}};

// Text as roff shows it literally: backslashes, minus signs and a leading dot or quote escaped.
std::string roff(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// An option's term: the option names bold, their values italic.
std::string term(const std::string& text)
{
    std::string out;
    std::string::size_type from = 0;
    while (from < text.size()) {
        std::string::size_type end = text.find(' ', from);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(from, end - from);
        std::string tail;
        if (!word.empty() && word.back() == ',') {
            tail = ",";
            word.pop_back();
        }
        if (!out.empty())
            out += ' ';
        if (!word.empty())
            out += (word[0] == '-' ? "\\fB" : "\\fI") + roff(word) + "\\fR" + tail;
        from = end + 1;
    }
    return out;
}

std::string trimmed(const std::string& text)
{
    const std::string::size_type first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A section heading: the words of a .SH request, quoted (a heading may have blanks).
std::string heading(const std::string& words)
{
    std::string out;
    for (char c : roff(words))
        out += c == '"' ? std::string("\\(dq") : std::string(1, c);
    return "\"" + out + "\"";
}

// The program's --help in the language of the page; false when it did not end with 0.
bool helpOf(const std::string& program, const std::string& language, std::string& help)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zentrim-manpage-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return false;
    const std::string home = name.data();
    bool settled = false;
    {
        std::error_code ec;
        std::filesystem::create_directories(home + "/config/Qox", ec);
        std::ofstream settings(home + "/config/Qox/zentrim.cfg", std::ios::binary);
        settings << "[setup]\r\nlanguage=" << language << "\r\n";
        settled = !ec && settings.good();
    }
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    const std::string command = "'" + program + "' --help </dev/null";
    FILE* pipe = settled && program.find('\'') == std::string::npos ? popen(command.c_str(), "r") : nullptr;
    if (pipe) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            help.append(buffer, n);
    }
    const int status = pipe ? pclose(pipe) : -1;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::cerr << "usage: zentrim_manpage <program> <language> <language file> <version> <date> <readme path> "
                     "<output file>\n";
        return 2;
    }
    const std::string language = argv[2];
    Texts text;
    if (!readTexts(argv[3], text)) {
        std::cerr << "zentrim_manpage: cannot read the language file " << argv[3] << "\n";
        return 1;
    }
    const std::string version = argv[4];
    const std::string date = argv[5];
    const std::string readme = argv[6];
    std::string help;
    if (!helpOf(argv[1], language, help) || help.empty()) {
        std::cerr << "zentrim_manpage: " << argv[1] << " --help failed\n";
        return 1;
    }

    std::vector<std::string> lines;
    for (std::string::size_type from = 0; from < help.size();) {
        std::string::size_type end = help.find('\n', from);
        if (end == std::string::npos)
            end = help.size();
        lines.push_back(help.substr(from, end - from));
        from = end + 1;
    }
    // The first line is the usage: what follows the program's name is the synopsis.
    const std::string::size_type named = lines[0].find("zentrim");
    const std::string synopsis = named == std::string::npos ? std::string() : trimmed(lines[0].substr(named + 7));

    std::string page = "'\\\" -*- coding: UTF-8 -*-\n";
    page += ".TH ZENTRIM 1 \"" + date + "\" \"Zentrim " + version + "\" \"" + text("man.section") + "\"\n";
    page += ".nh\n.ad l\n";
    page += ".SH " + heading(text("man.headingName")) + "\n";
    page += "zentrim \\- " + roff(text("man.name")) + "\n";
    page += ".SH " + heading(text("man.headingSynopsis")) + "\n";
    page += ".B zentrim\n" + roff(synopsis) + "\n";
    page += ".SH " + heading(text("man.headingDescription")) + "\n";
    page += roff(text("man.description")) + "\n.PP\n" + roff(text("man.readme")) + "\n\\fI" + roff(readme) + "\\fR.\n";
    page += ".SH " + heading(text("man.headingOptions")) + "\n";
    // An option line begins with two spaces and a minus; the text after its first gap of two
    // spaces or more is its description, which deeper indented lines below it continue.
    bool inOption = false;
    std::string description;
    auto endOption = [&] {
        if (inOption)
            page += roff(description) + "\n";
        inOption = false;
    };
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (trimmed(line).empty()) {
            endOption();
            continue;
        }
        if (line.rfind("  -", 0) == 0) {
            endOption();
            const std::string rest = line.substr(2);
            const std::string::size_type gap = rest.find("  ");
            page += ".TP\n" + term(rest.substr(0, gap)) + "\n";
            description = gap == std::string::npos ? std::string() : trimmed(rest.substr(gap));
            inOption = true;
        } else if (inOption && line.rfind("    ", 0) == 0) {
            description += " " + trimmed(line);
        } else {
            endOption();
            page += ".PP\n" + roff(trimmed(line)) + "\n";
        }
    }
    endOption();
    page += ".SH " + heading(text("man.headingExitStatus")) + "\n";
    page += ".TP\n.B 0\n" + roff(text("man.exitOk")) + "\n.TP\n.B 1\n" + roff(text("man.exitFailed")) + "\n";
    page += ".TP\n.B 128+n\n" + roff(text("man.exitSignal")) + "\n";
    page += ".SH " + heading(text("man.headingFiles")) + "\n";
    page += ".TP\n.I ~/.config/Qox/zentrim.cfg\n" + roff(text("man.userSettings")) +
            " (\\fI$XDG_CONFIG_HOME/Qox/zentrim.cfg\\fR)\n";
    page += ".TP\n.I /etc/xdg/Qox/zentrim.cfg\n" + roff(text("man.machineSettings")) + "\n";
    page += ".TP\n.I ~/.cache/zentrim\n" + roff(text("man.browserCache")) + "\n";
    page += ".TP\n.I ~/.local/share/zentrim\n" + roff(text("man.browserData")) + "\n";
    page += ".SH " + heading(text("man.headingExamples")) + "\n";
    for (const auto& [key, command] : kExamples)
        page += ".PP\n" + roff(text(key)) + "\n.PP\n.RS\n.nf\n" + roff(command) + "\n.fi\n.RE\n";
    page += ".SH " + heading(text("man.headingSeeAlso")) + "\n.BR avrdude (1)\n";
    if (!text.missing.empty()) {
        for (const std::string& key : text.missing)
            std::cerr << "zentrim_manpage: " << argv[3] << " has no text of " << key << "\n";
        return 1;
    }

    const std::string output = argv[7];
    std::filesystem::create_directories(std::filesystem::path(output).parent_path());
    std::ofstream out(output + ".new", std::ios::binary);
    out << page;
    out.close();
    if (!out) {
        std::cerr << "zentrim_manpage: cannot write " << output << "\n";
        return 1;
    }
    std::filesystem::rename(output + ".new", output);
    return 0;
}
