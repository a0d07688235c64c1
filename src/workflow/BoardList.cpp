#include "BoardList.h"
#include "BoardName.h"

#include "PageText.h"
#include "ProgrammerWay.h"
#include "SDebug.h"
#include "SFileIni.h"
#include "SLanguage.h"
#include "SResources.h"
#include "SStringList.h"
#include "Worker.h"

#include <algorithm>
#include <mutex>
#include <string_view>

namespace {

// The language file's text of key, or fallback when the file has none.
SString languageText(const SString& key, const SString& fallback)
{
    const char* text = key.c_str();
    int length = key.getLength();
    SString out;
    if (SLanguage::instance().findKey(&text, &length) && text != key.c_str() + 3)
        out.append(text, length);
    else
        out.append(fallback);
    return out;
}

} // namespace

SString shownBoardName(const SString& id, const SString& text)
{
    return languageText(SString("boardName_") + id, text);
}

bool BoardList::isValidId(const SString& id)
{
    if (id.isEmpty())
        return false;
    for (int i = 0; i < id.getLength(); ++i) {
        const char c = id.getAt(i);
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '.';
        if (!fits)
            return false;
    }
    return true;
}

SString BoardList::Section::value(const char* key, const char* fallback) const
{
    for (const auto& [name, text] : lines) {
        if (name == key) {
            SString out;
            out.assign(text.data(), int(text.size()));
            return out;
        }
    }
    return SString(fallback);
}

namespace {

// The lines "key=value" of a section's body as SFileIni::findEntry finds a key's line:
// "\r\n" + key + "=" from the head's line end to the body's end; a value runs to the next CR.
void bodyLines(std::string_view text, int bodyStart, int bodyEnd, BoardList::Section& section)
{
    const size_t end = size_t(bodyEnd < 0 ? 0 : bodyEnd);
    size_t at = text.find("\r\n", size_t(bodyStart >= 2 ? bodyStart - 2 : 0));
    for (; at != std::string_view::npos && at < end; at = text.find("\r\n", at + 2)) {
        const size_t lineStart = at + 2;
        size_t cr = text.find('\r', lineStart);
        if (cr == std::string_view::npos)
            cr = text.size();
        const size_t eq = text.find('=', lineStart);
        if (eq == std::string_view::npos || eq >= cr)
            continue;
        section.lines.emplace_back(std::string(text.substr(lineStart, eq - lineStart)),
                                   std::string(text.substr(eq + 1, cr - eq - 1)));
    }
}

} // namespace

std::vector<BoardList::Section> BoardList::sectionsOf(SFileIni& ini)
{
    std::vector<Section> out;
    const SString all = ini.getText();
    const std::string_view text(all.getBuffer(), size_t(all.getLength()));
    constexpr char kTextMark[] = {'~', '~', '\0'};   // what begins a text looked up in the language file
    if (text.find(kTextMark) != std::string_view::npos) {
        // A name may be a translated text: the sections as SFileIni names and finds them.
        SStringList names;
        ini.findSections(names, "Board_*");
        for (int i = 0; i < names.getCount(); ++i) {
            Section section;
            section.name = rawCopy(names.getAt(i));
            SFileIni::Location location;
            if (ini.findEntry(section.name, "", location))
                bodyLines(text, location.bodyStart, location.bodyEnd, section);
            out.push_back(std::move(section));
        }
        return out;
    }
    // One pass over the heads, as SFileIni::findSections("Board_*") names the sections (a
    // "[" at a line's start up to the first "]" before the line's end; each name once, in
    // the order of its first head) and SFileIni::findEntry finds each one's body (after its
    // first head: blanks, one line end, then up to the next line that begins with "[").
    auto byteAt = [&](size_t at) { return at < text.size() ? text[at] : '\0'; };
    std::vector<std::string_view> seen;
    for (size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open + 1)) {
        if (open != 0 && !(open >= 2 && text[open - 2] == '\r' && text[open - 1] == '\n'))
            continue;
        const size_t close = text.find(']', open + 1);
        const size_t eol = text.find('\r', open + 1);
        if (close == std::string_view::npos || (eol != std::string_view::npos && eol < close))
            continue;
        const std::string_view name = text.substr(open + 1, close - open - 1);
        if (name.substr(0, 6) != "Board_" || std::find(seen.begin(), seen.end(), name) != seen.end())
            continue;
        seen.push_back(name);
        Section section;
        section.name = rawCopy(name);
        size_t p = close + 1;
        while (byteAt(p) == ' ')
            ++p;
        if (byteAt(p) == '\r')
            ++p;
        if (byteAt(p) == '\n')
            ++p;
        size_t bodyEnd = text.size();
        if (byteAt(p) == '[') {
            bodyEnd = p - 1;
        } else if (const size_t next = p < text.size() ? text.find("\r\n[", p) : std::string_view::npos;
                   next != std::string_view::npos) {
            bodyEnd = next + 1;
        }
        bodyLines(text, int(p), int(bodyEnd), section);
        out.push_back(std::move(section));
    }
    return out;
}

std::shared_ptr<const std::vector<BoardList::Section>> BoardList::processorSections()
{
    // The command line's keys, the board table and the page read the same file: it is split
    // once, and read again only to see that its bytes are still those it was split from.
    static std::mutex lock;
    static std::string splitFrom;
    static std::shared_ptr<const std::vector<Section>> split;
    SResources& resources = SResources::instance();
    if (!resources.isInitialised())
        return nullptr;
    SString bytes;
    if (!resources.getContent("processor.ini", bytes)) {
        SDebug::instance().print("BoardList::processorSections(..) FEHLER: processor.ini nicht lesbar");
        return nullptr;
    }
    const std::string_view now(bytes.getBuffer(), size_t(bytes.getLength()));
    std::lock_guard<std::mutex> guard(lock);
    if (split && now == splitFrom)
        return split;
    SFileIni ini;
    if (!ini.openText("processor.ini", bytes))
        return nullptr;
    split = std::make_shared<const std::vector<Section>>(sectionsOf(ini));
    splitFrom.assign(now);
    return split;
}

bool BoardList::load()
{
    boards.clear();
    const auto sections = processorSections();
    if (!sections)
        return false;
    take(*sections);
    return true;
}

bool BoardList::load(SFileIni& ini)
{
    boards.clear();
    take(sectionsOf(ini));
    return true;
}

void BoardList::take(const std::vector<Section>& sections)
{
    for (const Section& section : sections) {
        Board board;
        board.id = section.value("id");
        board.id.trim();
        if (!isValidId(board.id)) {
            SDebug::instance().print(SString("BoardList::load(..) Eintrag ohne brauchbare id: ") + section.name);
            continue;
        }
        board.progType = section.value("progType");
        board.progSubType = section.value("progSubType");
        board.text = section.value("text");
        board.portKey = section.value("portKey");
        board.onePort = section.value("onePort");
        board.card = section.value("card", "1") != "0";
        boards.push_back(board);
    }
}

SString BoardList::keys(const char* separator, const char* lastSeparator) const
{
    SString out;
    for (size_t i = 0; i < boards.size(); ++i) {
        if (i > 0)
            out += i + 1 == boards.size() ? lastSeparator : separator;
        out.append(boards[i].id);
    }
    return out;
}

SString BoardList::cardsHtml() const
{
    SString out;
    for (const Board& board : boards)
        if (board.card)
            out += cardHtml(board);
    return out;
}

SString BoardList::cardHtml(const Board& board) const
{
    const SString id = pagetext::html(board.id);
    // A board without a picture of its own shows the general one.
    SString picture = board.id + ".png";
    if (!SResources::instance().hasFile(picture))
        picture = "nopic.jpg";
    SString portKey = Worker::boardPortKey(board.id, board.progType, board.portKey, true);
    if (portKey.isEmpty())
        portKey = "portSonst";
    const ProgrammerWay* way = ProgrammerWay::named(board.progType);

    SString card("<div class=\"board\">\n");
    card += SString("<input type=\"radio\" name=\"board\" value=\"") + id + "\" id=\"board_" + id + "\">\n";
    card += SString("<img src=\"") + pagetext::html(picture) + "\" alt=\"\">\n";
    card += SString("<label for=\"board_") + id + "\"><span class=\"title\">" +
            pagetext::html(languageText(SString("boardTitle_") + board.id, board.text)) + "</span><span class=\"hint\">" +
            pagetext::html(languageText(SString("boardHint_") + board.id, SString())) + "</span></label>\n";
    // A board without a programmer type of its own takes one from avrdude's list.
    if (board.progType.isEmpty())
        card += "<select id=\"progSonst\"></select>\n";
    card += SString("<input type=\"text\" id=\"") + pagetext::html(portKey) + "\" title=\"Port\">";
    if (way && way->search) {
        card += SString("<button type=\"button\" class=\"small\" data-search=\"") + pagetext::html(board.progType) +
                "\">" + pagetext::html(SString("~~boardSearch~~Suchen")) + "</button>";
    }
    card += "\n</div>\n";
    return card;
}
