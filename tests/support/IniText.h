#pragma once
// The keys and values of one section of a settings file's text, for the tests that read what
// the program saved.

#include <map>
#include <string>

inline std::map<std::string, std::string> iniSection(const std::string& text, const std::string& name)
{
    std::map<std::string, std::string> values;
    bool inside = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inside = line == "[" + name + "]";
            continue;
        }
        size_t equals = line.find('=');
        if (inside && equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}
