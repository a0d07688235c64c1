/*
 * Fills new records in the generator's typed lists and looks records up. The add methods share one
 * pattern: addNew gives the index of a new element, getAt its address, the fields are written in
 * place and the index goes back to the caller. The find methods scan from the start, so among
 * equal keys the first wins, and -1 means none.
 */
#include "SPdfLists.h"

int SPdfLinkList::add(int page, float y)
{
    int i = addNew();
    SPdfLink* link = getAt(i);
    link->page = page;
    link->y = y;
    return i;
}

int SPdfPageLinkList::add(float x, float y, float width, float height, const SString& link, int page)
{
    int i = addNew();
    SPdfPageLink* area = getAt(i);
    area->x = x;
    area->y = y;
    area->width = width;
    area->height = height;
    area->link = link;
    area->page = page;
    return i;
}

bool SPdfPageLinkList::getByPage(int page, SPdfPageLinkList& out)
{
    // out must not be this list, since it is emptied before the scan.
    out.removeAll();
    for (int i = 0; i < getCount(); ++i)
        if (getAt(i)->page == page)
            out.add(*getAt(i));
    return out.getCount() > 0;
}

int SPdfFontList::find(const SString& key)
{
    for (int i = 0; i < getCount(); ++i)
        if (getAt(i)->key == key)
            return i;
    return -1;
}

int SPdfFontFileList::add(const SString& name, int length1, int length2, int objectNumber)
{
    int i = addNew();
    SPdfFontFile* file = getAt(i);
    file->name = name;
    file->length1 = length1;
    file->length2 = length2;
    file->objectNumber = objectNumber;
    return i;
}

int SPdfFontFileList::find(const SString& name)
{
    for (int i = 0; i < getCount(); ++i)
        if (getAt(i)->name == name)
            return i;
    return -1;
}

int SPdfImageList::find(const SString& file)
{
    for (int i = 0; i < getCount(); ++i)
        if (getAt(i)->file == file)
            return i;
    return -1;
}

int SPdfLineStyleList::add(float width, const SString& cap, const SString& dash, const SString& join,
                           float phase, int color)
{
    int i = addNew();
    // set takes join before dash, this method dash before join, hence the changed order; both are
    // texts, so the compiler would not notice a mix-up.
    getAt(i)->set(width, cap, join, dash, phase, color);
    return i;
}

int SPointFloatList::add(float x, float y)
{
    int i = addNew();
    SPointFloat* point = getAt(i);
    point->x = x;
    point->y = y;
    return i;
}
