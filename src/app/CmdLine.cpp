#include "CmdLine.h"

#include "BoardList.h"
#include "FuseSet.h"
#include "SApplicationBasic.h"
#include "SFileSystem.h"
#include "SResources.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Every option of the command line: its rule and, beside it, its line of the help (--help)
// with its place there. A production run's options come last in the help, in a group of
// their own.
struct Option {
    const char* longName;
    const char* shortName;
    int type;
    const char* defaultValue;
    bool production;
    int place;   // in its group of the help, from 1
    const char* help;
};

const Option kOptions[] = {
    {"config", "cfg", SCmdLineRule::TYPE_SWITCH, "FALSE", false, 18,
     "~~optionHelpConfig~~  -cfg, -config              nur Programmer, Port und Controller w\xE4hlen und speichern~~"
     "  -cfg, -config              only choose programmer, port and controller and save them"},
    {"burn", "burn", SCmdLineRule::TYPE_SWITCH, "FALSE", false, 1,
     "~~optionHelpBurn~~  -burn                      die folgenden Dateien und Fuse-Bytes brennen~~"
     "  -burn                      burn the files and fuse bytes given below"},
    {"flash", "f", SCmdLineRule::TYPE_VALUE, "", false, 2,
     "~~optionHelpFlash~~  -f, -flash <Datei>         Flash-Datei (.hex, .elf, .bin, .raw)~~"
     "  -f, -flash <file>          flash file (.hex, .elf, .bin, .raw)"},
    {"eeprom", "e", SCmdLineRule::TYPE_VALUE, "", false, 3,
     "~~optionHelpEeprom~~  -e, -eeprom <Datei>        EEPROM-Datei (.eep, .hex, .bin, .raw, .elf)~~"
     "  -e, -eeprom <file>         EEPROM file (.eep, .hex, .bin, .raw, .elf)"},
    {"efuse", "fe", SCmdLineRule::TYPE_FUSE_VALUE, "", false, 6,
     "~~optionHelpEfuse~~  -fe, -efuse <Hex>          Extended-Fuse~~"
     "  -fe, -efuse <hex>          extended fuse"},
    {"hfuse", "fh", SCmdLineRule::TYPE_FUSE_VALUE, "", false, 5,
     "~~optionHelpHfuse~~  -fh, -hfuse <Hex>          High-Fuse~~"
     "  -fh, -hfuse <hex>          high fuse"},
    {"lfuse", "fl", SCmdLineRule::TYPE_FUSE_VALUE, "", false, 4,
     "~~optionHelpLfuse~~  -fl, -lfuse <Hex>          Low-Fuse, zwei Hex-Ziffern (-fl=E4)~~"
     "  -fl, -lfuse <hex>          low fuse, two hex digits (-fl=E4)"},
    {"lock", "l", SCmdLineRule::TYPE_FUSE_VALUE, "", false, 7,
     "~~optionHelpLock~~  -l, -lock <Hex>            Lock-Byte~~"
     "  -l, -lock <hex>            lock byte"},
    {"fuseByName", "F", SCmdLineRule::TYPE_VALUE, "", false, 8,
     "~~optionHelpFuseByName~~  -F <Name>:<Hex>            Konfigurationsbyte nach Namen, wiederholbar (-F=bodcfg:54)~~"
     "  -F <name>:<hex>            configuration byte by name, repeatable (-F=bodcfg:54)"},
    {"fuses", "fuse", SCmdLineRule::TYPE_SWITCH, "FALSE", false, 19,
     "~~optionHelpFuses~~  -fuse, -fuses              nur Fuse- und Lock-Bytes bearbeiten~~"
     "  -fuse, -fuses              only edit fuse and lock bytes"},
    {"board", "p", SCmdLineRule::TYPE_VALUE, "", false, 11,
     "~~optionHelpBoard~~  -p, -board <Board>         ~~"
     "  -p, -board <board>         "},
    {"progSonst", "ps", SCmdLineRule::TYPE_VALUE, "", false, 12,
     "~~optionHelpProgSonst~~  -ps, -progSonst <id>       Programmer von avrdude zum Board sonst (-ps=usbasp)~~"
     "  -ps, -progSonst <id>       the avrdude programmer of board sonst (-ps=usbasp)"},
    {"port", "c", SCmdLineRule::TYPE_VALUE, "", false, 13,
     "~~optionHelpPort~~  -c, -port <Port>           /dev/ttyUSB0, /dev/ttyACM0, usb, com1 ...~~"
     "  -c, -port <port>           /dev/ttyUSB0, /dev/ttyACM0, usb, com1 ..."},
    {"mcu", "m", SCmdLineRule::TYPE_VALUE, "", false, 14,
     "~~optionHelpMcu~~  -m, -mcu <Controller>      Controller, wie ihn die Liste nennt (ATmega8)~~"
     "  -m, -mcu <controller>      the controller as the list names it (ATmega8)"},
    {"batch", "b", SCmdLineRule::TYPE_SWITCH, "", false, 15,
     "~~optionHelpBatch~~  -b, -batch                 sofort brennen~~"
     "  -b, -batch                 burn at once"},
    {"closeonok", "k", SCmdLineRule::TYPE_SWITCH, "", false, 16,
     "~~optionHelpCloseonok~~  -k, -closeonok             nach erfolgreichem Brennen beenden~~"
     "  -k, -closeonok             end after a successful burn"},
    {"outfile", "o", SCmdLineRule::TYPE_VALUE, "", false, 17,
     "~~optionHelpOutfile~~  -o, -outfile <Datei>       Ergebnisdatei~~"
     "  -o, -outfile <file>        result file"},
    // Production runs: a serial number per board, the burn log.
    {"serialFile", "sn", SCmdLineRule::TYPE_VALUE, "", true, 1,
     "~~optionHelpSerialFile~~  -sn <Datei>                Z\xE4hlerdatei: die n\xE4" "chste Seriennummer als Text~~"
     "  -sn <file>                 counter file: the next serial number as text"},
    {"serialPlace", "sna", SCmdLineRule::TYPE_VALUE, "", true, 2,
     "~~optionHelpSerialPlace~~  -sna <Speicher>:<Adresse>  Ort der Seriennummer: eeprom, flash, userrow (-sna=eeprom:0x10)~~"
     "  -sna <memory>:<address>    place of the serial number: eeprom, flash, userrow (-sna=eeprom:0x10)"},
    {"serialFormat", "snf", SCmdLineRule::TYPE_VALUE, "", true, 3,
     "~~optionHelpSerialFormat~~  -snf <Format>              u16le, u32le (Vorgabe), u32be oder Text mit %0Nd (-snf=ZT-%06d)~~"
     "  -snf <format>              u16le, u32le (default), u32be or text with %0Nd (-snf=ZT-%06d)"},
    {"log", "log", SCmdLineRule::TYPE_VALUE, "", true, 4,
     "~~optionHelpLog~~  -log <Datei>               jeden Brennvorgang als JSON-Zeile anh\xE4ngen~~"
     "  -log <file>                append every burn as a JSON line"},
    // A chip erase before the burn (avrdude's -e).
    {"chiperase", "ce", SCmdLineRule::TYPE_SWITCH, "FALSE", false, 9,
     "~~optionHelpChiperase~~  -ce, -chiperase            vor dem Brennen den Chip l\xF6schen (Flash und EEPROM; entsperrt ihn)~~"
     "  -ce, -chiperase            erase the chip before the burn (flash and EEPROM; unlocks it)"},
    // A lot: its last number, its name and the operator, in every record of the log.
    {"serialLast", "snlast", SCmdLineRule::TYPE_VALUE, "", true, 5,
     "~~optionHelpSerialLast~~  -snlast <Zahl>             letzte Nummer des Loses: danach h\xE4lt die Station an~~"
     "  -snlast <number>           the lot's last number: after it the station stops"},
    {"lot", "lot", SCmdLineRule::TYPE_VALUE, "", true, 6,
     "~~optionHelpLot~~  -lot <Name>                Name des Loses, in jedem Eintrag des Protokolls~~"
     "  -lot <name>                the lot's name, in every record of the log"},
    {"operator", "operator", SCmdLineRule::TYPE_VALUE, "", true, 7,
     "~~optionHelpOperator~~  -operator <Name>           wer die Station bedient, in jedem Eintrag des Protokolls~~"
     "  -operator <name>           who runs the station, in every record of the log"},
    // A line of stations on one database: its connection, a new series' first number; the
    // lot report and its PDF.
    {"db", "db", SCmdLineRule::TYPE_VALUE, "", true, 8,
     "~~optionHelpDb~~  -db <Verbindung>           PostgreSQL (host=... dbname=... oder postgresql://...): Nummern und\n"
     "                             eine Zeile je Brennvorgang; -sn nennt dann die Serie~~"
     "  -db <connection>           PostgreSQL (host=... dbname=... or postgresql://...): numbers and\n"
     "                             a row for every burn; -sn then names the series"},
    {"serialFirst", "snfirst", SCmdLineRule::TYPE_VALUE, "", true, 9,
     "~~optionHelpSerialFirst~~  -snfirst <Zahl>            erste Nummer einer neuen Serie (Vorgabe 1)~~"
     "  -snfirst <number>          the first number of a new series (default 1)"},
    {"report", "report", SCmdLineRule::TYPE_SWITCH, "FALSE", true, 10,
     "~~optionHelpReport~~  -report                    Bericht des Loses (-db mit -sn oder -lot, oder -log) zeigen~~"
     "  -report                    print the lot's report (-db with -sn or -lot, or -log)"},
    {"pdf", "pdf", SCmdLineRule::TYPE_VALUE, "", true, 11,
     "~~optionHelpPdf~~  -pdf <Datei>               mit -report: den Bericht als PDF schreiben~~"
     "  -pdf <file>                with -report: write the report as a PDF"},
    // The bytes whose values that cut off programming or lock the chip a batch run may write.
    {"confirm", "confirm", SCmdLineRule::TYPE_VALUE, "", false, 10,
     "~~optionHelpConfirm~~  -confirm <Byte>,...        Werte dieser Bytes schreiben, die ISP abschneiden oder den Chip sperren\n"
     "                             (-confirm=hfuse,lock); ohne sie verweigert -b sie~~"
     "  -confirm <byte>,...        write values of these bytes that cut off ISP or lock the chip\n"
     "                             (-confirm=hfuse,lock); without it -b refuses them"},
};

} // namespace

CmdLine::CmdLine()
{
    for (const Option& option : kOptions)
        addRule(option.longName, option.shortName, option.type, option.defaultValue, "", "");
}

SStringList CmdLine::helpLines(bool production, const SString& boardKeys)
{
    std::vector<const Option*> group;
    for (const Option& option : kOptions)
        if (option.production == production)
            group.push_back(&option);
    std::sort(group.begin(), group.end(), [](const Option* a, const Option* b) { return a->place < b->place; });
    SStringList lines;
    for (const Option* option : group) {
        SString line(option->help);
        if (std::string_view(option->longName) == "board")
            line += boardKeys;
        lines.add(line);
    }
    return lines;
}

CmdLine::~CmdLine() = default;

SString CmdLine::boardValues()
{
    SString allowed(",");
    BoardList list;
    if (list.load())
        allowed += list.keys(",", ",");
    return allowed;
}

bool CmdLine::takeBoardKeys()
{
    if (!SResources::instance().isInitialised())
        return false;
    const SString allowed = boardValues();
    for (int r = 0; r < rules.getCount(); ++r)
        if (rules.getAt(r).longName == "board")
            rules.getAt(r).allowedValues = allowed;
    return true;
}

int CmdLine::parseCmdLine(const SStringList& commandLine)
{
    boardSettled = takeBoardKeys();
    parsed = true;
    return parseResult = SCmdLineParser::parseCmdLine(commandLine);
}

int CmdLine::parseCmdLine()
{
    boardSettled = takeBoardKeys();
    parsed = true;
    return parseResult = SCmdLineParser::parseCmdLine();
}

int CmdLine::readOnce()
{
    if (!parsed)
        return parseCmdLine();
    if (boardSettled || !SResources::instance().isInitialised())
        return parseResult;
    boardSettled = true;
    return parseResult = settleValues("board", boardValues());
}

bool CmdLine::checkProductionOptions()
{
    auto refuse = [this](const SString& text) {
        errorKind = ERROR_REFUSED;
        errorArgument = SString();
        errorText = text;
        return false;
    };
    for (int r = 0; r < rules.getCount(); ++r) {
        const SCmdLineRule& rule = rules.getAt(r);
        if (rule.count < 2 || !(rule.longName == "board" || rule.longName == "mcu"))
            continue;
        SString text;
        text.format("~~optionTwice~~-%1$s steht mehrmals in der Kommandozeile: Ein Lauf brennt ein Board und "
                    "einen Controller, an jedem Port dieselben.~~-%1$s is given more than once: a run burns one "
                    "board and one controller, the same on every port.",
                    rule.shortName.c_str());
        return refuse(text);
    }
    SString value;
    if (!values.lookup("serialFile", value) &&
        (values.lookup("serialPlace", value) || values.lookup("serialFormat", value) ||
         values.lookup("serialLast", value)))
        return refuse("~~serialWithoutCounter~~-sna, -snf und -snlast gelten nur mit -sn (der Z\xE4hlerdatei): ohne "
                      "sie w\xFCrden die Boards ohne Seriennummer gebrannt.~~-sna, -snf and -snlast need -sn (the "
                      "counter file): without it the boards would be burnt without serial numbers.");
    if (values.lookup("serialFirst", value) && !(values.lookup("db", value) && values.lookup("serialFile", value)))
        return refuse("~~serialFirstWithoutDb~~-snfirst gilt nur mit -db und -sn (der Serie in der Datenbank).~~"
                      "-snfirst needs -db and -sn (the series in the database).");
    if (values.lookup("pdf", value) && !values.lookup("report", value))
        return refuse("~~pdfWithoutReport~~-pdf gilt nur mit -report.~~-pdf needs -report.");
    return true;
}

bool CmdLine::checkFreeArguments()
{
    if (!checkProductionOptions())
        return false;
    SString value;
    SString named;
    SString bad;
    if (!namedBytes(SApplicationBasic::instance().getArguments(), named, bad)) {
        errorKind = ERROR_VALUE;
        errorArgument = bad;
        return false;
    }
    // -confirm names bytes ("hfuse,lock"), nothing else: a name mistyped with another sign
    // would confirm nothing without a word.
    if (values.lookup("confirm", value)) {
        SStringList names;
        names.split(value, ",", true);
        bool good = names.getCount() > 0;
        for (int i = 0; good && i < names.getCount(); ++i)
            good = FuseSet::isByteName(names.getAt(i));
        if (!good) {
            errorKind = ERROR_VALUE;
            errorArgument = SString("-confirm=");
            errorArgument.append(value);
            return false;
        }
    }
    if (arguments.getCount() == 0 || !values.lookup("flash", value))
        return true;
    errorKind = ERROR_FILE_BESIDE_FLASH;
    errorArgument = SString();
    errorArgument.append(arguments.getAt(0));
    return false;
}

SString CmdLine::fromStartFolder(const SString& path)
{
    SString full;
    if (!path.isEmpty() && path.getAt(0) != '/') {
        full = SFileSystem::getCurrentDirectory();
        if (!full.endsWith("/"))
            full += "/";
    }
    // Appended, not assigned: the text is taken byte for byte.
    full.append(path);
    return full;
}

SString CmdLine::getLoneFile() const
{
    SString file;
    if (arguments.getCount() == 1)
        file.append(const_cast<SStringList&>(arguments).getAt(0));
    return file;
}

bool CmdLine::isUnattended() const
{
    SMapStringToString& options = const_cast<CmdLine*>(this)->values;
    SString value;
    return options.lookup("batch", value) && !options.lookup("config", value) && !options.lookup("fuses", value);
}

void CmdLine::readLeniently(const SStringList& commandLine, SMapStringToString& found, SStringList& free)
{
    found.removeAll();
    free.removeAll();
    // Plain bytes throughout: arguments are the user's, never translated.
    auto text = [&commandLine](int index) {
        const SString& argument = const_cast<SStringList&>(commandLine).getAt(index);
        return std::string(argument.getBuffer(), size_t(argument.getLength()));
    };
    auto user = [](const std::string& bytes) {
        SString out;
        out.append(bytes.data(), int(bytes.size()));
        return out;
    };
    for (int i = 1; i < commandLine.getCount(); ++i) {
        const std::string argument = text(i);
        if (argument.empty() || argument[0] != '-') {
            free.add(user(argument));
            continue;
        }
        std::string name = argument.substr(argument.size() > 1 && argument[1] == '-' ? 2 : 1);
        std::string value;
        const size_t split = name.find_first_of("=:");
        if (split != std::string::npos) {
            value = name.substr(split + 1);
            name.resize(split);
        }
        for (int r = 0; r < rules.getCount(); ++r) {
            SCmdLineRule& rule = rules.getAt(r);
            if (!(rule.shortName == name.c_str()) && !(rule.longName == name.c_str()))
                continue;
            if (rule.takesValue() && split == std::string::npos && i + 1 < commandLine.getCount() &&
                text(i + 1).rfind('-', 0) != 0)
                value = text(++i);
            if (value.size() > 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            found.set(rule.longName, user(value));
            break;
        }
    }
}

bool CmdLine::namedBytes(const SStringList& commandLine, SString& text, SString& badArgument)
{
    text = SString();
    std::vector<std::pair<std::string, std::string>> bytes;   // name, two digits; in order
    auto argumentAt = [&commandLine](int index) {
        const SString& argument = const_cast<SStringList&>(commandLine).getAt(index);
        return std::string(argument.getBuffer(), size_t(argument.getLength()));
    };
    for (int i = 1; i < commandLine.getCount(); ++i) {
        const std::string argument = argumentAt(i);
        std::string name = argument.substr(argument.rfind("--", 0) == 0 ? 2 : argument.rfind("-", 0) == 0 ? 1 : 0);
        if (argument.empty() || argument[0] != '-')
            continue;
        std::string value;
        const size_t split = name.find_first_of("=:");
        if (split != std::string::npos) {
            value = name.substr(split + 1);
            name.resize(split);
        }
        if (name != "F" && name != "fuseByName")
            continue;
        std::string written = argument;
        if (split == std::string::npos && i + 1 < commandLine.getCount() && argumentAt(i + 1).rfind("-", 0) != 0) {
            value = argumentAt(++i);
            written += " " + value;
        }
        if (value.size() > 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // name:HH or name=HH; the name as avrdude and the fuse editor know it.
        const size_t at = value.find_first_of(":=");
        bool good = at != std::string::npos && at > 0 && value.size() == at + 3 &&
                    std::isalpha(static_cast<unsigned char>(value[0]));
        for (size_t k = 0; good && k < at; ++k)
            good = std::isalnum(static_cast<unsigned char>(value[k])) || value[k] == '_';
        for (size_t k = at + 1; good && k < value.size(); ++k)
            good = std::isxdigit(static_cast<unsigned char>(value[k])) != 0;
        if (!good) {
            badArgument = SString();
            badArgument.append(written.data(), int(written.size()));
            return false;
        }
        std::string byteName = value.substr(0, at);
        for (char& c : byteName)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string digits = value.substr(at + 1);
        for (char& c : digits)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // A name given twice keeps its place and takes the later value.
        bool replaced = false;
        for (auto& byte : bytes)
            if (byte.first == byteName) {
                byte.second = digits;
                replaced = true;
            }
        if (!replaced)
            bytes.emplace_back(byteName, digits);
    }
    std::string out;
    for (const auto& byte : bytes)
        out += (out.empty() ? "" : ";") + byte.first + "=0x" + byte.second;
    text.append(out.data(), int(out.size()));
    return true;
}
