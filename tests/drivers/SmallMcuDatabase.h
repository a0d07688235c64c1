// A controller database with only the controllers a test needs, cut out of the source tree's
// avr.cxf: loading the whole file takes seconds under the sanitizers, and every test runs in
// a process of its own.
#pragma once

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

// The text of an avr.cxf holding the named controllers (those the database has).
inline std::string smallMcuDatabase(std::initializer_list<const char*> names)
{
    std::ifstream in(ZENTRIM_SOURCE_DIR "/resources/avr.cxf", std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string all = whole.str();
    std::string out = "<AVR>\n";
    for (const char* name : names) {
        const size_t start = all.find(std::string("<AVRPART mcu=\"") + name + "\"");
        const size_t end = all.find("</AVRPART>", start);
        if (start == std::string::npos || end == std::string::npos)
            continue;
        out += all.substr(start, end + 10 - start) + "\n";
    }
    return out + "</AVR>\n";
}
