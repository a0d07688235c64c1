/*
 * Reads boards.xml into a document and answers questions about the boards by walking that tree.
 * The list of boards holds bare pointers into the document, so the two are emptied and filled
 * together. loadBoardData() has to run first; before it, or after it failed, the list is empty and
 * look-ups find nothing. The user's option values are written into the tree while loading, so
 * getOptions() later reads one merged state. Objects register themselves on construction, which is
 * how instance() finds the current one.
 */
#include "AvrBoardXml.h"

#include "SApplicationBasic.h"
#include "SDebug.h"
#include "SResources.h"

#include <atomic>
#include <utility>

namespace {

std::atomic<AvrBoardXml*> currentBoards {nullptr};

} // namespace

AvrBoardXml::AvrBoardXml()
{
    // The object registered before is remembered, so that objects made one inside the other can
    // hand the place back in reverse order.
    previous = currentBoards.exchange(this);
}

AvrBoardXml::~AvrBoardXml()
{
    boards.removeAll();
    AvrBoardXml* expected = this;
    // The former object comes back only if this one is still registered; one made later keeps its
    // place. A failed exchange writes into expected, hence the local copy of this.
    currentBoards.compare_exchange_strong(expected, previous);
}

AvrBoardXml& AvrBoardXml::instance()
{
    if (AvrBoardXml* current = currentBoards.load())
        return *current;
    // Its constructor registers it too, so later calls already return at the load above.
    static AvrBoardXml fallback;
    return fallback;
}

SString AvrBoardXml::childText(SXmlTag* tag, const char* name)
{
    return tag->getChild(name)->getText();
}

SXmlTag* AvrBoardXml::boardAt(int index)
{
    return boards.getAt(index);
}

int AvrBoardXml::loadBoardData()
{
    // The list points into the document: empty it before the document is replaced.
    boards.removeAll();
    document.clear();

    SString content;
    // The document is parsed only when the resource could be read. On failure the list stays
    // empty, as it was cleared above.
    const bool loaded = SResources::instance().getContent("boards.xml", content)
        && document.loadText(std::move(content), "boards.xml") > 0;
    if (!loaded) {
        SDebug::instance().print(SString("AvrBoardXml::loadBoardData(..) boards.xml not loaded: ")
                                 + document.getErrorText());
        return 0;
    }

    SXmlTag* holder = document.getRoot()->getFirstChild();
    for (SXmlTag* tag = holder->getFirstChild(); tag->isValid(); tag = tag->getNext())
        if (tag->getName() == "board")
            boards.add(tag);

    SApplicationBasic& application = SApplicationBasic::instance();
    const bool haveSettings = application.openUserConfigFile();
    // Runs after the list is complete, because the settings key needs the id of the board as well
    // as that of the option: option "x" of board "b" is looked up as "b_x".
    for (int i = 0; i < boards.getCount(); ++i) {
        SXmlTag* board = boardAt(i);
        const SString boardId = childText(board, "boardId");
        SXmlTag* options = board->getChild("options");
        for (SXmlTag* option = options->getFirstChild(); option->isValid(); option = option->getNext()) {
            const SString optId = childText(option, "optId");
            // Without an id there is no settings key; getOptions() skips such options too.
            if (optId.isEmpty())
                continue;
            SXmlTag* current = option->getChild("aktWert");
            SString value = current->getText();
            // The file's own value is passed as the default, so an option the user has not saved
            // keeps it.
            if (haveSettings)
                value = application.getUserConfig().getValue("boardoptions", boardId + "_" + optId, value);
            current->setText(value);   // nothing happens for an option without <aktWert>
            SDebug::instance().print(SString("AvrBoardXml::loadBoardData(..) ") + boardId + " optId=" + optId
                                     + "; value=" + value);
        }
    }
    return 1;
}

int AvrBoardXml::getBoardIds(SStringList& ids)
{
    ids.removeAll();
    for (int i = 0; i < boards.getCount(); ++i)
        ids.add(childText(boardAt(i), "boardId"));
    return ids.getCount();
}

int AvrBoardXml::getBoardList(SStringList& ids, SStringList& names)
{
    ids.removeAll();
    names.removeAll();
    for (int i = 0; i < boards.getCount(); ++i) {
        // Both lists grow in the same step: one index means the same board in each.
        ids.add(childText(boardAt(i), "boardId"));
        names.add(childText(boardAt(i), "displayName"));
    }
    return ids.getCount();
}

int AvrBoardXml::findBoard(const SString& boardId)
{
    // When two boards carry the same id, the first in the file answers.
    for (int i = 0; i < boards.getCount(); ++i)
        if (childText(boardAt(i), "boardId") == boardId)
            return i;
    return -1;
}

void AvrBoardXml::getOptions(const SString& boardId, SMapStringToString& options)
{
    const int index = findBoard(boardId);
    // An unknown board leaves the caller's map as it is; the map is not emptied for a known one
    // either, entries are added to it.
    if (index < 0)
        return;
    SXmlTag* list = boardAt(index)->getChild("options");
    for (SXmlTag* option = list->getFirstChild(); option->isValid(); option = option->getNext()) {
        const SString optId = childText(option, "optId");
        if (optId.isEmpty())
            continue;
        const SString value = childText(option, "aktWert");
        options.set(optId, value);
        SDebug::instance().print(SString("AvrBoardXml::getOptions(..) optId=") + optId + ", value=" + value);
    }
}

SString AvrBoardXml::getBoardValue(const SString& boardId, const SString& name)
{
    const int index = findBoard(boardId);
    // An unknown board gives the same "" as a missing element; a caller that must tell them apart
    // asks findBoard().
    if (index < 0)
        return SString();
    return boardAt(index)->getChild(name)->getText();
}

void AvrBoardXml::getBoardHtml(const SString& htmlTemplate, SMapStringToString& html)
{
    if (html.getCount() == 0) {
        SStringList ids;
        getBoardIds(ids);
        for (int i = 0; i < ids.getCount(); ++i)
            html.set(ids.getAt(i), SString());
    }
    static const char* const extensions[] = {".jpg", ".gif", ".png"};
    for (int k = 0; k < html.getCount(); ++k) {
        const SString boardId = *html.getKeyAt(k);
        const int index = findBoard(boardId);
        // A key that names no board keeps the value it came with.
        if (index < 0)
            continue;
        SString text;
        text.append(htmlTemplate);
        text.replace("%NAME%", boardId, false);
        text.replace("%BOARDID%", boardId, false);
        text.replace("%DISPLAYNAME%", childText(boardAt(index), "displayName"), false);
        SString picture("nopic.jpg");
        for (const char* extension : extensions) {
            SString name = boardId + extension;
            if (SResources::instance().hasFile(name)) {
                picture = name;
                break;
            }
        }
        text.replace("%BILD%", picture, false);
        html.set(boardId, text);
    }
}
