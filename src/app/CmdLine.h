#pragma once
// CmdLine: the rules of Zentrim's command line. A calling program presets the programmer,
// port, controller, program files and fuse values and switches on the unattended modes
// (batch, closeonok, config, fuses, outfile). The main window parses the process's
// arguments against these rules while it is created and applies them at its first show.

#include "SCmdLineParser.h"

class CmdLine : public SCmdLineParser {
public:
    // The board keys a command line may name; the leading comma admits the empty value.
    static constexpr const char* BOARD_VALUES =
        ",Tobrix,Tobrix2,TobrixMk3,TobrixLight,Wendak,QueltBoard1,avrispmkII,stk500v2,dragon_isp,jtag2isp,sonst";

    CmdLine();
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "CmdLine"; }
    ~CmdLine() override;
};
