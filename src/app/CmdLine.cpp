#include "CmdLine.h"

#include "BoardList.h"
#include "FuseSet.h"
#include "SApplicationBasic.h"
#include "SFileSystem.h"
#include "SResources.h"

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

CmdLine::CmdLine()
{
    addRule("config", "cfg", SCmdLineRule::TYPE_SWITCH, "FALSE", "", "");
    addRule("burn", "burn", SCmdLineRule::TYPE_SWITCH, "FALSE", "", "");
    addRule("flash", "f", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("eeprom", "e", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("efuse", "fe", SCmdLineRule::TYPE_FUSE_VALUE, "", "", "");
    addRule("hfuse", "fh", SCmdLineRule::TYPE_FUSE_VALUE, "", "", "");
    addRule("lfuse", "fl", SCmdLineRule::TYPE_FUSE_VALUE, "", "", "");
    addRule("lock", "l", SCmdLineRule::TYPE_FUSE_VALUE, "", "", "");
    addRule("fuseByName", "F", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("fuses", "fuse", SCmdLineRule::TYPE_SWITCH, "FALSE", "", "");
    addRule("board", "p", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("progSonst", "ps", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("port", "c", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("mcu", "m", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("batch", "b", SCmdLineRule::TYPE_SWITCH, "", "", "");
    addRule("closeonok", "k", SCmdLineRule::TYPE_SWITCH, "", "", "");
    addRule("outfile", "o", SCmdLineRule::TYPE_VALUE, "", "", "");
    // Production runs: a serial number per board, the burn log.
    addRule("serialFile", "sn", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("serialPlace", "sna", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("serialFormat", "snf", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("log", "log", SCmdLineRule::TYPE_VALUE, "", "", "");
    // A chip erase before the burn (avrdude's -e).
    addRule("chiperase", "ce", SCmdLineRule::TYPE_SWITCH, "FALSE", "", "");
    // A lot: its last number, its name and the operator, in every record of the log.
    addRule("serialLast", "snlast", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("lot", "lot", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("operator", "operator", SCmdLineRule::TYPE_VALUE, "", "", "");
    // The bytes whose values that cut off programming or lock the chip a batch run may write.
    addRule("confirm", "confirm", SCmdLineRule::TYPE_VALUE, "", "", "");
}

CmdLine::~CmdLine() = default;

void CmdLine::takeBoardKeys()
{
    if (!SResources::instance().isInitialised())
        return;
    // The leading comma admits the empty value; a list that cannot be read admits no board.
    SString allowed(",");
    BoardList list;
    if (list.load())
        allowed += list.keys(",", ",");
    for (int r = 0; r < rules.getCount(); ++r)
        if (rules.getAt(r).longName == "board")
            rules.getAt(r).allowedValues = allowed;
}

int CmdLine::parseCmdLine(const SStringList& commandLine)
{
    takeBoardKeys();
    return SCmdLineParser::parseCmdLine(commandLine);
}

int CmdLine::parseCmdLine()
{
    takeBoardKeys();
    return SCmdLineParser::parseCmdLine();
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
