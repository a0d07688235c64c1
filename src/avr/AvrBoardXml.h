#pragma once
// AvrBoardXml: the board list boards.xml (from the resources). The root's first child holds
// the <board> elements; each has <boardId>, <displayName> and <options>, whose children
// are options with <optId> and <aktWert> (the current value). Values saved by the user in
// the settings section "boardoptions" under boardId + "_" + optId replace the file's values
// when the list is loaded.
//
// For the pages it builds one HTML text per board from a template: %NAME% and %BOARDID%
// become the board id, %DISPLAYNAME% its display name and %BILD% the file name of its
// picture (boardId + ".jpg", ".gif" or ".png", whichever the resources hold first), or
// "nopic.jpg".

#include "SArrayList.h"
#include "SMapStringToString.h"
#include "SString.h"
#include "SStringList.h"
#include "SXmlData.h"

class AvrBoardXml {
public:
    AvrBoardXml();
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "AvrBoardXml"; }
    virtual ~AvrBoardXml();
    AvrBoardXml(const AvrBoardXml&) = delete;
    AvrBoardXml& operator=(const AvrBoardXml&) = delete;

    // The object main() constructed, or (no such object, as in tests) a default one.
    static AvrBoardXml& instance();

    // Loads boards.xml (a second call replaces what the first loaded) and applies the
    // user's saved option values; non-zero when the file was loaded.
    int loadBoardData();
    int getBoardIds(SStringList& ids);
    int getBoardList(SStringList& ids, SStringList& names);
    // Index of the board whose id equals boardId exactly; -1 when none.
    int findBoard(const SString& boardId);
    void getOptions(const SString& boardId, SMapStringToString& options);
    // Text of the board's first child element of that name; "" when missing.
    SString getBoardValue(const SString& boardId, const SString& name);
    // One HTML text per board (per key of html when it holds keys already).
    void getBoardHtml(const SString& htmlTemplate, SMapStringToString& html);

    int getCount() const { return boards.getCount(); }

private:
    // The board elements; the document owns them. List messages name "AvrBoardXml".
    class BoardList : public SValueArrayList<SXmlTag*> {
    public:
        BoardList() : SValueArrayList<SXmlTag*>(SListRange::BoxClamp, 10) {}
        const char* getClassName() const override { return "AvrBoardXml"; }
    };

    SXmlTag* boardAt(int index);
    static SString childText(SXmlTag* tag, const char* name);

    SXmlFile document;
    BoardList boards;
    AvrBoardXml* previous = nullptr;
};
