// Makes the man page zentrim(1) from the built program's own --help, so that the page lists
// exactly the options --help lists:
//   zentrim_manpage <program> <en|de> <version> <date> <readme path> <output file>
// The program runs with a settings folder of its own (the builder's language setting would
// choose the language otherwise) and the locale of the page's language. The date is the
// release's (YYYY-MM-DD). The README's path stands in a text line of its own (after a font
// change, so no character of it can start a request); the build passes a placeholder there,
// which the install replaces with the path under its prefix.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Texts {
    const char* locale;
    const char* section;
    const char* name;
    const char* description;
    const char* readme;
    const char* files;
    const char* userSettings;
    const char* machineSettings;
    const char* browserCache;
    const char* browserData;
    const char* examples;
    struct Example {
        const char* what;
        const char* command;
    } example[4];
    const char* seeAlso;
    const char* exitStatus;
    const char* exitOk;
    const char* exitFailed;
    const char* exitSignal;
};

const Texts kEnglish = {
    "C", "User Commands", "write, verify and read AVR microcontrollers",
    "Zentrim programs AVR microcontrollers: it writes and verifies flash and EEPROM, reads "
    "signature and calibration bytes, and edits fuse and lock bytes. It talks to the Tobrix USB "
    "programmers and the Wendak boards with a bootloader over their serial line itself, and to every "
    "programmer avrdude knows (STK500v2, AVRISP mkII, USBasp, SerialUPDI and others) through avrdude. "
    "Without -b it opens its "
    "window; with -b it burns at once, also without a display, and ends with an exit code "
    "(0 when the burn succeeded).",
    "The exit codes, the result file, the settings and what Zentrim does not do are described in",
    "FILES", "the user's settings",
    "the machine's settings, read-only unless writable",
    "the cache of the window's browser (WebKitGTK); may be deleted at any time",
    "what the window's browser (WebKitGTK) keeps of the pages",
    "EXAMPLES",
    {{"Burn blink.hex and the low fuse byte into an ATmega8 behind an STK500v2 programmer, without a "
      "window, write the result file and show the exit code:",
      "zentrim -burn -b -k -p=stk500v2 -c=/dev/ttyUSB0 -m=ATmega8 -f=blink.hex -fl=E4 -o=result.ini\necho $?"},
     {"Burn through avrdude's programmer usbasp (board sonst names avrdude's programmer with -ps):",
      "zentrim -burn -b -k -p=sonst -ps=usbasp -c=usb -m=ATmega328P -f=blink.hex"},
     {"Burn an ELF file, with its EEPROM data and configuration bytes, into an ATtiny1614 over SerialUPDI:",
      "zentrim -burn -b -k -p=serialupdi -c=/dev/ttyUSB0 -m=ATtiny1614 -f=blink.elf"},
     {"Open the window with the programmer, controller and flash file chosen:",
      "zentrim -p=stk500v2 -m=ATmega8 -f=blink.hex"}},
    "SEE ALSO", "EXIT STATUS",
    "the burn succeeded; with -cfg: the choice was saved; with -fuse: the editor ended",
    "the burn failed or was not started, the result file could not be written, the command line "
    "was wrong, or the run needed a display",
    "ended by a signal (143 for SIGTERM, 130 for SIGINT, 129 for SIGHUP)"};

const Texts kGerman = {
    "de_DE.UTF-8", "Benutzerbefehle", "AVR-Mikrocontroller beschreiben, pr\xC3\xBC" "fen und auslesen",
    "Zentrim programmiert AVR-Mikrocontroller: Es beschreibt und pr\xC3\xBC" "ft Flash und EEPROM, liest "
    "Signatur- und Kalibrierbytes und bearbeitet Fuse- und Lock-Bytes. Mit den USB-Programmern Tobrix und "
    "den Wendak-Boards mit Bootloader spricht es selbst \xC3\xBC" "ber deren serielle Leitung, mit jedem "
    "Programmer, den avrdude kennt (STK500v2, AVRISP mkII, USBasp, SerialUPDI und andere), \xC3\xBC" "ber "
    "avrdude. Ohne -b \xC3\xB6" "ffnet es sein "
    "Fenster; mit -b brennt es sofort, auch ohne Bildschirm, und endet mit einem Exit-Code (0, wenn "
    "das Brennen gelang).",
    "Die Exit-Codes, die Ergebnisdatei, die Einstellungen und was Zentrim nicht tut, beschreibt (auf "
    "Englisch)",
    "DATEIEN", "die Einstellungen des Benutzers",
    "die Einstellungen des Rechners, nur gelesen, au\xC3\x9F" "er wenn sie beschreibbar sind",
    "der Zwischenspeicher des Browsers im Fenster (WebKitGTK); darf jederzeit gel\xC3\xB6" "scht werden",
    "was der Browser im Fenster (WebKitGTK) von den Seiten beh\xC3\xA4" "lt",
    "BEISPIELE",
    {{"blink.hex und das untere Fuse-Byte in einen ATmega8 hinter einem STK500v2-Programmer brennen, ohne "
      "Fenster, die Ergebnisdatei schreiben und den Exit-Code zeigen:",
      "zentrim -burn -b -k -p=stk500v2 -c=/dev/ttyUSB0 -m=ATmega8 -f=blink.hex -fl=E4 -o=result.ini\necho $?"},
     {"\xC3\x9C" "ber den Programmer usbasp von avrdude brennen (Board sonst nennt mit -ps den Programmer von "
      "avrdude):",
      "zentrim -burn -b -k -p=sonst -ps=usbasp -c=usb -m=ATmega328P -f=blink.hex"},
     {"Eine ELF-Datei mit ihren EEPROM-Daten und Konfigurationsbytes \xC3\xBC" "ber SerialUPDI in einen "
      "ATtiny1614 brennen:",
      "zentrim -burn -b -k -p=serialupdi -c=/dev/ttyUSB0 -m=ATtiny1614 -f=blink.elf"},
     {"Das Fenster mit gew\xC3\xA4" "hltem Programmer, Controller und Flash-Datei \xC3\xB6" "ffnen:",
      "zentrim -p=stk500v2 -m=ATmega8 -f=blink.hex"}},
    "SIEHE AUCH",
    "EXIT-STATUS",
    "das Brennen gelang; mit -cfg: die Wahl wurde gespeichert; mit -fuse: der Editor endete",
    "das Brennen misslang oder begann nicht, die Ergebnisdatei lie\xC3\x9F" " sich nicht schreiben, die "
    "Kommandozeile war falsch, oder der Lauf brauchte einen Bildschirm",
    "durch ein Signal beendet (143 bei SIGTERM, 130 bei SIGINT, 129 bei SIGHUP)"};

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

// The program's --help in the language of the page; false when it did not end with 0.
bool helpOf(const std::string& program, const Texts& texts, std::string& help)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zentrim-manpage-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return false;
    const std::string home = name.data();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("LC_ALL", texts.locale, 1);
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    const std::string command = "'" + program + "' --help </dev/null";
    FILE* pipe = program.find('\'') == std::string::npos ? popen(command.c_str(), "r") : nullptr;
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
    if (argc != 7 || (std::string(argv[2]) != "en" && std::string(argv[2]) != "de")) {
        std::cerr << "usage: zentrim_manpage <program> <en|de> <version> <date> <readme path> <output file>\n";
        return 2;
    }
    const Texts& texts = std::string(argv[2]) == "de" ? kGerman : kEnglish;
    const std::string version = argv[3];
    const std::string date = argv[4];
    const std::string readme = argv[5];
    std::string help;
    if (!helpOf(argv[1], texts, help) || help.empty()) {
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
    page += ".TH ZENTRIM 1 \"" + date + "\" \"Zentrim " + version + "\" \"" + texts.section + "\"\n";
    page += ".nh\n.ad l\n";
    page += std::string(".SH ") + (texts.locale[0] == 'C' ? "NAME" : "BEZEICHNUNG") + "\n";
    page += "zentrim \\- " + roff(texts.name) + "\n";
    page += std::string(".SH ") + (texts.locale[0] == 'C' ? "SYNOPSIS" : "\xC3\x9C" "BERSICHT") + "\n";
    page += ".B zentrim\n" + roff(synopsis) + "\n";
    page += std::string(".SH ") + (texts.locale[0] == 'C' ? "DESCRIPTION" : "BESCHREIBUNG") + "\n";
    page += roff(texts.description) + "\n.PP\n" + roff(texts.readme) + "\n\\fI" + roff(readme) + "\\fR.\n";
    page += std::string(".SH ") + (texts.locale[0] == 'C' ? "OPTIONS" : "OPTIONEN") + "\n";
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
    page += std::string(".SH ") + texts.exitStatus + "\n";
    page += ".TP\n.B 0\n" + roff(texts.exitOk) + "\n.TP\n.B 1\n" + roff(texts.exitFailed) + "\n";
    page += ".TP\n.B 128+n\n" + roff(texts.exitSignal) + "\n";
    page += std::string(".SH ") + texts.files + "\n";
    page += ".TP\n.I ~/.config/Qox/zentrim.cfg\n" + roff(texts.userSettings) + " (\\fI$XDG_CONFIG_HOME/Qox/zentrim.cfg\\fR)\n";
    page += ".TP\n.I /etc/xdg/Qox/zentrim.cfg\n" + roff(texts.machineSettings) + "\n";
    page += ".TP\n.I ~/.cache/zentrim\n" + roff(texts.browserCache) + "\n";
    page += ".TP\n.I ~/.local/share/zentrim\n" + roff(texts.browserData) + "\n";
    page += std::string(".SH ") + texts.examples + "\n";
    for (const Texts::Example& example : texts.example) {
        page += ".PP\n" + roff(example.what) + "\n.PP\n.RS\n.nf\n" + roff(example.command) + "\n.fi\n.RE\n";
    }
    page += std::string(".SH ") + texts.seeAlso + "\n.BR avrdude (1)\n";

    const std::string output = argv[6];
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
