#include "CmdLine.h"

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
    addRule("board", "p", SCmdLineRule::TYPE_VALUE, "", "", BOARD_VALUES);
    addRule("progSonst", "ps", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("port", "c", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("mcu", "m", SCmdLineRule::TYPE_VALUE, "", "", "");
    addRule("batch", "b", SCmdLineRule::TYPE_SWITCH, "", "", "");
    addRule("closeonok", "k", SCmdLineRule::TYPE_SWITCH, "", "", "");
    addRule("outfile", "o", SCmdLineRule::TYPE_VALUE, "", "", "");
}

CmdLine::~CmdLine() = default;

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
