#include "FormatArguments.h"

#include <cstring>

namespace formatargs {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIn(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

class Reader {
public:
    explicit Reader(std::vector<std::string>& types) : types(types) { types.clear(); }

    // An argument read as type: at the numbered position, or (0) the next plain one.
    bool take(size_t position, const std::string& type)
    {
        const int kind = position ? 1 : 0;
        if (numbered < 0)
            numbered = kind;
        else if (numbered != kind)
            return false;
        if (!position)
            position = ++plain;
        if (types.size() < position)
            types.resize(position);
        std::string& slot = types[position - 1];
        if (!slot.empty() && slot != type)
            return false;
        slot = type;
        return true;
    }

    // Every argument up to the last one read is read.
    bool complete() const
    {
        for (const std::string& type : types)
            if (type.empty())
                return false;
        return true;
    }

    bool isNumbered() const { return numbered == 1; }

private:
    std::vector<std::string>& types;
    int numbered = -1;   // not known yet, 0 plain, 1 numbered
    size_t plain = 0;
};

// A position "<n>$" at f[i]: its number, i past it; 0 (i unchanged) when none stands there,
// -1 for "0$" or a number too large to be an argument.
long positionAt(std::string_view f, size_t& i)
{
    size_t j = i;
    long n = 0;
    while (j < f.size() && isDigit(f[j])) {
        n = n * 10 + (f[j] - '0');
        if (n > 9999)
            n = 10000;
        j++;
    }
    if (j == i || j >= f.size() || f[j] != '$')
        return 0;
    i = j + 1;
    return n >= 1 && n <= 9999 ? n : -1;
}

} // namespace

bool read(std::string_view f, std::vector<std::string>& types, bool* numbered)
{
    Reader reader(types);
    const size_t length = f.size();
    size_t i = 0;
    // A width or a precision: "*" (an int argument, "*<n>$" numbered) or digits.
    auto count = [&]() {
        if (i < length && f[i] == '*') {
            i++;
            const long position = positionAt(f, i);
            if (position < 0 || !reader.take(size_t(position), "i"))
                return false;
        }
        while (i < length && isDigit(f[i]))
            i++;
        return true;
    };
    for (; i < length; i++) {
        if (f[i] != '%')
            continue;
        i++;
        if (i >= length)
            return false;
        if (f[i] == '%')
            continue;
        const long position = positionAt(f, i);
        if (position < 0)
            return false;
        while (i < length && isIn(f[i], "-+ #0'I"))
            i++;
        if (!count())
            return false;
        if (i < length && f[i] == '.') {
            i++;
            if (!count())
                return false;
        }
        std::string mod;
        while (i < length && isIn(f[i], "hlLqjzt"))
            mod += f[i++];
        if (i >= length)
            return false;
        const char c = f[i];
        const std::string size = (mod == "h" || mod == "hh") ? "" : mod;
        std::string type;
        if (isIn(c, "diouxXc"))
            type = size + "i";
        else if (isIn(c, "eEfFgGaA"))
            type = size + "f";
        else if (c == 's')
            type = mod + "s";
        else if (c == 'p')
            type = "p";
        else
            return false;   // %n and unknown conversions are never accepted
        if (!reader.take(size_t(position), type))
            return false;
    }
    if (numbered)
        *numbered = reader.isNumbered();
    return reader.complete();
}

} // namespace formatargs
