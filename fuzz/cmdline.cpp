// The program's command line: arguments are the input's lines.
#include "CmdLine.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SStringList arguments;
    arguments.add("zentrim");
    size_t begin = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            arguments.add(fuzz::text(data + begin, i - begin));
            begin = i + 1;
        }
    }
    CmdLine cmdLine;
    cmdLine.parseCmdLine(arguments);
    return 0;
}
