#pragma once
// The index of the controller database (avr.cxf): each controller's head as written and
// where its content lies. The pack builder writes it beside the database, so that a run
// reads the heads from a few kilobytes instead of walking megabytes; without it (or with
// one made for another database) the database itself is walked. Standard types only: the
// pack builder uses it too.
//
// The database is indexed only in the form it is written in: "<AVR>", then one AVRPART
// element after the other, each marked parseOnlyWhenUse="1", with no AVRPART inside
// another, then "</AVR>" and nothing but blanks.
//
// Index text: "avr.cxf <database size>\n", then per controller
// "<content start> <content end> <head>\n" (offsets in bytes, the head with its "<" and ">").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace partindex {

inline constexpr const char* kDatabaseName = "avr.cxf";
inline constexpr const char* kIndexName = "avr.cxf.idx";

struct Part {
    std::string head;     // "<AVRPART ...>"
    uint32_t start = 0;   // the content: from the byte after the head
    uint32_t end = 0;     // to the "</AVRPART>" (exclusive)
};

namespace detail {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline size_t skipBlanks(std::string_view text, size_t from)
{
    while (from < text.size() && isBlank(text[from]))
        ++from;
    return from;
}

inline bool startsWith(std::string_view text, size_t at, std::string_view what)
{
    return at <= text.size() && text.substr(at, what.size()) == what;
}

} // namespace detail

// The parts of a database in its written form; false when it is in another form.
inline bool indexDatabase(std::string_view db, std::vector<Part>& parts)
{
    using namespace detail;
    parts.clear();
    if (db.size() >= UINT32_MAX)
        return false;
    size_t position = skipBlanks(db, 0);
    if (!startsWith(db, position, "<AVR>"))
        return false;
    position += 5;
    for (;;) {
        const size_t tag = db.find('<', position);
        if (tag == std::string_view::npos)
            return false;
        if (startsWith(db, tag, "</AVR>"))
            return skipBlanks(db, tag + 6) == db.size();
        if (!startsWith(db, tag, "<AVRPART "))
            return false;
        const size_t headEnd = db.find('>', tag);
        if (headEnd == std::string_view::npos)
            return false;
        const std::string_view head = db.substr(tag, headEnd + 1 - tag);
        const size_t end = db.find("</AVRPART>", headEnd + 1);
        const size_t nested = db.find("<AVRPART", headEnd + 1);
        if (end == std::string_view::npos || (nested != std::string_view::npos && nested < end)
            || head.find("parseOnlyWhenUse=\"1\"") == std::string_view::npos || head.size() < 2
            || head[head.size() - 2] == '/')
            return false;
        parts.push_back({std::string(head), uint32_t(headEnd + 1), uint32_t(end)});
        position = end + 10;
    }
}

// The index text of a database of size bytes with these parts; "" when a head spans lines
// (the index holds one part per line).
inline std::string indexText(uint32_t size, const std::vector<Part>& parts)
{
    for (const Part& part : parts)
        if (part.head.find_first_of("\r\n") != std::string::npos)
            return std::string();
    std::string text = std::string(kDatabaseName) + " " + std::to_string(size) + "\n";
    for (const Part& part : parts)
        text += std::to_string(part.start) + " " + std::to_string(part.end) + " " + part.head + "\n";
    return text;
}

// The parts an index text gives for a database of size bytes; false when it is no index of
// such a database (another size, a part outside it or out of order, a faulty line).
inline bool readIndex(std::string_view text, uint32_t size, std::vector<Part>& parts)
{
    parts.clear();
    auto number = [&text](size_t& at, char stop, uint32_t& out) {
        const size_t begin = at;
        uint64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value <= UINT32_MAX)
            value = value * 10 + uint32_t(text[at++] - '0');
        if (at == begin || at - begin > 10 || value > UINT32_MAX || at >= text.size() || text[at] != stop)
            return false;
        ++at;
        out = uint32_t(value);
        return true;
    };
    const std::string first = std::string(kDatabaseName) + " ";
    if (text.substr(0, first.size()) != first)
        return false;
    size_t at = first.size();
    uint32_t indexed = 0;
    if (!number(at, '\n', indexed) || indexed != size)
        return false;
    uint32_t last = 0;
    while (at < text.size()) {
        Part part;
        if (!number(at, ' ', part.start) || !number(at, ' ', part.end))
            return false;
        const size_t lineEnd = text.find('\n', at);
        if (lineEnd == std::string_view::npos)
            return false;
        part.head = std::string(text.substr(at, lineEnd - at));
        at = lineEnd + 1;
        if (part.start < last || part.end < part.start || part.end > size
            || part.head.compare(0, 9, "<AVRPART ") != 0 || part.head.back() != '>')
            return false;
        last = part.end;
        parts.push_back(std::move(part));
    }
    return !parts.empty();
}

} // namespace partindex
