#include "BoardList.h"

#include "PageText.h"
#include "ProgrammerWay.h"
#include "SDebug.h"
#include "SFileIni.h"
#include "SLanguage.h"
#include "SResources.h"
#include "SStringList.h"
#include "Worker.h"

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

bool BoardList::load()
{
    boards.clear();
    SResources& resources = SResources::instance();
    if (!resources.isInitialised())
        return false;
    SFileIni ini;
    if (!resources.openIni("processor.ini", ini)) {
        SDebug::instance().print("BoardList::load(..) FEHLER: processor.ini nicht lesbar");
        return false;
    }
    return load(ini);
}

bool BoardList::load(SFileIni& ini)
{
    boards.clear();
    SStringList sections;
    ini.findSections(sections, "Board_*");
    for (int i = 0; i < sections.getCount(); ++i) {
        const SString& section = sections.getAt(i);
        Board board;
        board.id = ini.getValue(section, "id", "");
        board.id.trim();
        if (!isValidId(board.id)) {
            SDebug::instance().print(SString("BoardList::load(..) Eintrag ohne brauchbare id: ") + section);
            continue;
        }
        board.progType = ini.getValue(section, "progType", "");
        board.progSubType = ini.getValue(section, "progSubType", "");
        board.text = ini.getValue(section, "text", "");
        board.portKey = ini.getValue(section, "portKey", "");
        board.onePort = ini.getValue(section, "onePort", "");
        board.card = ini.getValue(section, "card", "1") != "0";
        boards.push_back(board);
    }
    return true;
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
