#include "DudeConf.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The words of the file: quoted strings (kind '"', without their quotes), the signs
// ';', '=' and ',', and every other run of characters (kind 'w'). Comments run from '#'
// to the end of the line.
struct Token {
    char kind = 0;   // 0 at the end of the text
    std::string_view text;
};

class Tokens {
public:
    explicit Tokens(std::string_view text) : text(text) {}

    Token next()
    {
        for (;;) {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
                ++at;
            if (at < text.size() && text[at] == '#') {
                while (at < text.size() && text[at] != '\n')
                    ++at;
                continue;
            }
            break;
        }
        if (at >= text.size())
            return Token{};
        const char c = text[at];
        if (c == ';' || c == '=' || c == ',')
            return Token{c, text.substr(at++, 1)};
        if (c == '"') {
            const size_t start = ++at;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\\' && at + 1 < text.size())
                    ++at;
                ++at;
            }
            Token token{'"', text.substr(start, at - start)};
            if (at < text.size())
                ++at;
            return token;
        }
        const size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])) &&
               std::string_view(";=,\"#").find(text[at]) == std::string_view::npos)
            ++at;
        return Token{'w', text.substr(start, at - start)};
    }

private:
    std::string_view text;
    size_t at = 0;
};

struct Part {
    bool programmer = false;
    std::string id;
    std::vector<std::string> ids;       // a programmer may have several
    std::string desc;
    std::string parent;
    std::vector<std::string> modes;     // prog_modes without "PM_"; empty when not given
    bool hasModes = false;
    std::vector<std::string> added;     // memories and their aliases, in file order
    std::vector<std::string> removed;   // memory "x" = NULL;
};

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Skips the rest of a statement up to and with its ';'.
void skipStatement(Tokens& tokens)
{
    for (Token t = tokens.next(); t.kind != 0 && t.kind != ';'; t = tokens.next()) {
    }
}

// The statements of a block up to the ';' that closes it. In a part, "memory" blocks are
// read into the part; every other statement (name = values ;) is passed over, apart from a
// part's id and desc and a memory's aliases.
void readBlock(Tokens& tokens, Part* part, std::vector<std::string>* aliases)
{
    for (Token t = tokens.next(); t.kind != 0; t = tokens.next()) {
        if (t.kind == ';')
            return;
        if (t.kind != 'w') {
            skipStatement(tokens);
            continue;
        }
        if (t.text == "memory" && part) {
            Token name = tokens.next();
            if (name.kind != '"')
                return;
            const std::string memory(name.text);
            // A memory may also be removed where it is named: memory "efuse" = NULL;
            Token after = tokens.next();
            if (after.kind == '=') {
                skipStatement(tokens);
                part->removed.push_back(memory);
                part->added.erase(std::remove(part->added.begin(), part->added.end(), memory), part->added.end());
                continue;
            }
            part->added.push_back(memory);
            std::vector<std::string> names;
            // The token after the name opens the block: put it back by reading the block
            // from it on.
            if (after.kind == ';')
                continue;
            if (after.kind == 'w' && after.text == "alias") {
                Token alias = tokens.next();
                if (alias.kind == '"')
                    names.push_back(std::string(alias.text));
                skipStatement(tokens);
            } else if (after.kind != 0) {
                skipStatement(tokens);
            }
            readBlock(tokens, nullptr, &names);
            part->added.insert(part->added.end(), names.begin(), names.end());
            continue;
        }
        if (t.text == "alias" && aliases) {
            Token alias = tokens.next();
            if (alias.kind == '"')
                aliases->push_back(std::string(alias.text));
            skipStatement(tokens);
            continue;
        }
        Token sign = tokens.next();
        if (part && sign.kind == '=' && t.text == "prog_modes") {
            // PM_SPM | PM_UPDI ;
            part->modes.clear();
            part->hasModes = true;
            for (Token value = tokens.next(); value.kind != 0 && value.kind != ';'; value = tokens.next())
                if (value.kind == 'w' && value.text.substr(0, 3) == "PM_")
                    part->modes.push_back(std::string(value.text.substr(3)));
            continue;
        }
        if (part && sign.kind == '=' && t.text == "id") {
            // id = "a", "b" ; (a programmer goes by every one of them)
            for (Token value = tokens.next(); value.kind != 0 && value.kind != ';'; value = tokens.next()) {
                if (value.kind != '"')
                    continue;
                if (part->id.empty())
                    part->id = std::string(value.text);
                part->ids.push_back(std::string(value.text));
            }
            continue;
        }
        if (part && sign.kind == '=' && t.text == "desc") {
            Token value = tokens.next();
            if (value.kind == '"')
                part->desc = std::string(value.text);
            if (value.kind == ';')
                continue;
        }
        if (sign.kind != ';')
            skipStatement(tokens);
    }
}

std::vector<Part> readParts(std::string_view text)
{
    std::vector<Part> parts;
    Tokens tokens(text);
    for (Token t = tokens.next(); t.kind != 0; t = tokens.next()) {
        if (t.kind != 'w') {
            if (t.kind != ';')
                skipStatement(tokens);
            continue;
        }
        const bool isPart = t.text == "part";
        if (isPart || t.text == "programmer") {
            Part part;
            Tokens mark = tokens;
            Token next = tokens.next();
            if (next.kind == 'w' && next.text == "parent") {
                Token parent = tokens.next();
                if (parent.kind == '"')
                    part.parent = std::string(parent.text);
            } else {
                tokens = mark;
            }
            part.programmer = !isPart;
            readBlock(tokens, &part, nullptr);
            parts.push_back(std::move(part));
            continue;
        }
        skipStatement(tokens);
    }
    return parts;
}

// The entries of a text, read once: a burn asks the same avrdude.conf several times.
std::shared_ptr<const std::vector<Part>> entriesOf(const SString& text)
{
    static std::mutex lock;
    static std::string lastText;
    static std::shared_ptr<const std::vector<Part>> lastEntries;
    const std::string_view view(text.getBuffer(), size_t(text.getLength()));
    std::lock_guard<std::mutex> guard(lock);
    if (!lastEntries || view != lastText) {
        lastEntries = std::make_shared<const std::vector<Part>>(readParts(view));
        lastText = std::string(view);
    }
    return lastEntries;
}

bool named(const Part& entry, const std::string& wanted)
{
    for (const std::string& id : entry.ids)
        if (lower(id) == wanted)
            return true;
    return !entry.programmer && lower(entry.desc) == wanted;
}

// The memories of part: its parent's (found by id), then its own changes.
void collect(const std::vector<Part>& parts, const Part& part, std::vector<std::string>& memories, int depth)
{
    if (!part.parent.empty() && depth < 16) {
        const std::string parent = lower(part.parent);
        for (const Part& candidate : parts)
            if (candidate.programmer == part.programmer && named(candidate, parent)) {
                collect(parts, candidate, memories, depth + 1);
                break;
            }
    }
    for (const std::string& removed : part.removed)
        memories.erase(std::remove(memories.begin(), memories.end(), removed), memories.end());
    for (const std::string& added : part.added)
        if (std::find(memories.begin(), memories.end(), added) == memories.end())
            memories.push_back(added);
}

} // namespace

SString DudeConf::descriptionOf(const SString& text, const SString& id)
{
    const std::vector<Part> parts = readParts(std::string_view(text.getBuffer(), size_t(text.getLength())));
    const std::string wanted = lower(std::string_view(id.getBuffer(), size_t(id.getLength())));
    SString out;
    for (const Part& candidate : parts) {
        if (lower(candidate.id) == wanted && !candidate.desc.empty()) {
            out.append(candidate.desc.data(), int(candidate.desc.size()));
            break;
        }
    }
    return out;
}

bool DudeConf::memoriesOf(const SString& text, const SString& part, SStringList& memories)
{
    const auto entries = entriesOf(text);
    const std::vector<Part>& parts = *entries;
    const std::string wanted = lower(std::string_view(part.getBuffer(), size_t(part.getLength())));
    for (const Part& candidate : parts) {
        if (candidate.programmer || !named(candidate, wanted))
            continue;
        std::vector<std::string> names;
        collect(parts, candidate, names, 0);
        for (const std::string& name : names) {
            SString item;
            item.append(name.data(), int(name.size()));
            memories.add(item);
        }
        return true;
    }
    return false;
}

namespace {

// The modes of the entry named id, or of its nearest parent that names them.
bool modesOf(const std::vector<Part>& entries, const SString& id, bool programmer, SStringList& modes)
{
    std::string wanted = lower(std::string_view(id.getBuffer(), size_t(id.getLength())));
    for (int depth = 0; depth < 16 && !wanted.empty(); ++depth) {
        const Part* found = nullptr;
        for (const Part& candidate : entries)
            if (candidate.programmer == programmer && named(candidate, wanted)) {
                found = &candidate;
                break;
            }
        if (!found)
            return depth > 0;
        if (found->hasModes) {
            for (const std::string& mode : found->modes) {
                SString item;
                item.append(mode.data(), int(mode.size()));
                modes.add(item);
            }
            return true;
        }
        wanted = lower(found->parent);
    }
    return false;
}

} // namespace

bool DudeConf::progModesOf(const SString& text, const SString& id, bool programmer, SStringList& modes)
{
    return modesOf(*entriesOf(text), id, programmer, modes);
}

bool DudeConf::isUpdiLine(const SString& text, const SString& programmer, const SString& part)
{
    const auto entries = entriesOf(text);
    SStringList programmerModes, partModes;
    if (!modesOf(*entries, programmer, true, programmerModes) || !modesOf(*entries, part, false, partModes))
        return false;
    return programmerModes.find("UPDI") >= 0 && partModes.find("UPDI") >= 0;
}

namespace {

// The interface a part is programmed over, by the first of its modes that a programmer
// uses from outside; "" when it names none of them.
std::string mainInterface(SStringList& modes)
{
    for (const char* mode : {"UPDI", "PDI", "TPI", "ISP", "HVPP", "HVSP", "JTAG"})
        if (modes.find(mode) >= 0)
            return mode;
    return {};
}

} // namespace

SString DudeConf::interfaceError(const SString& text, const SString& programmer, const SString& part,
                                 const SString& programmerName, const SString& partName)
{
    const auto entries = entriesOf(text);
    SStringList programmerModes, partModes;
    if (!modesOf(*entries, programmer, true, programmerModes) || !modesOf(*entries, part, false, partModes))
        return SString();
    if (programmerModes.getCount() == 0 || partModes.getCount() == 0)
        return SString();
    for (int i = 0; i < programmerModes.getCount(); ++i)
        if (partModes.find(programmerModes.getAt(i)) >= 0)
            return SString();
    const std::string needed = mainInterface(partModes);
    if (needed.empty())
        return SString();
    // What the programmer speaks; TPI goes over the ISP header of the same programmers and
    // is not named beside ISP.
    SString speaks;
    const bool isp = programmerModes.find("ISP") >= 0;
    for (int i = 0; i < programmerModes.getCount(); ++i) {
        const SString& mode = programmerModes.getAt(i);
        if (isp && mode == "TPI")
            continue;
        if (!speaks.isEmpty())
            speaks += i + 1 == programmerModes.getCount() ? " & " : ", ";
        speaks += mode;
    }
    return interfaceLine(partName, SString(needed.c_str()), programmerName, speaks);
}

SString DudeConf::interfaceLine(const SString& partName, const SString& needed, const SString& programmerName,
                                const SString& speaks)
{
    SString use;
    if (needed == "UPDI")
        use = "~~dudeUseUpdi~~einen UPDI-Programmer wie SerialUPDI~~a UPDI programmer such as SerialUPDI";
    else if (needed == "PDI")
        use = "~~dudeUsePdi~~einen PDI-Programmer wie den AVR ISP mkII~~a PDI programmer such as the AVR ISP mkII";
    else if (needed == "TPI")
        use = "~~dudeUseTpi~~einen TPI-Programmer wie den STK500 v2 oder usbasp~~a TPI programmer such as the STK500 "
              "v2 or usbasp";
    else if (needed == "ISP")
        use = "~~dudeUseIsp~~einen ISP-Programmer wie den STK500 v2~~an ISP programmer such as the STK500 v2";
    else
        use.format("~~dudeUseOther~~einen Programmer f\xFCr %s~~a programmer for %s", needed.c_str(), needed.c_str());
    SString line;
    line.format("~~errorDudeInterface~~Fehler: Der %s wird \xFC" "ber %s programmiert; der %s spricht %s; nehmen Sie %s."
                "~~Error: the %s is programmed over %s; the %s speaks %s; use %s.",
                partName.c_str(), needed.c_str(), programmerName.c_str(), speaks.c_str(), use.c_str(), partName.c_str(),
                needed.c_str(), programmerName.c_str(), speaks.c_str(), use.c_str());
    return line;
}
