#include "CmdLine.h"

#include "BoardList.h"
#include "SResources.h"

#include <string>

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
    addRule("fuses", "fuse", SCmdLineRule::TYPE_SWITCH, "FALSE", "", "");
    addRule("board", "p", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("progSonst", "ps", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("port", "c", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("mcu", "m", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("batch", "b", SCmdLineRule::TYPE_SWITCH, "", "", "");
    addRule("closeonok", "k", SCmdLineRule::TYPE_SWITCH, "", "", "");
    addRule("outfile", "o", SCmdLineRule::TYPE_VALUE, "", "", "");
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

bool CmdLine::checkFreeArguments()
{
    SString value;
    if (arguments.getCount() == 0 || !values.lookup("flash", value))
        return true;
    errorKind = ERROR_FILE_BESIDE_FLASH;
    errorArgument = SString();
    errorArgument.append(arguments.getAt(0));
    return false;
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
