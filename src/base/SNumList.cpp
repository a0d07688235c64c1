/*
 * Turns text into lists of integers and back: plain separated lists, column widths and free-form
 * number words. The two size and split readers empty the list first, while parseNumbers can append
 * to what is there.
 */
#include "SNumList.h"

#include "SRegExp.h"
#include "SStringList.h"

#include <cmath>
#include <cstdlib>

SNumList::SNumList() : SValueArrayList<int>(SListRange::LogClamp, 10) {}

int SNumList::split(const SString& text, const SString& separator)
{
    removeAll();
    int sepLength = separator.getLength();
    int pos = 0;
    int length = text.getLength();
    // An empty separator skips this loop, so the whole text is read as one number.
    while (sepLength > 0) {
        int hit = text.find(separator, pos, false);
        if (hit < 0)
            break;
        add(text.mid(pos, hit - pos).toLong());
        pos = hit + sepLength;
    }
    // A trailing separator adds no entry: "1,2," split at "," gives 1 and 2.
    if (pos < length)
        add(text.mid(pos, length - pos).toLong());
    return getCount();
}

SString SNumList::join(const SString& separator) const
{
    SString result;
    for (int i = 0; i < slots.nCount; ++i) {
        if (i > 0)
            result += separator;
        result += slots.list[i];
    }
    return result;
}

int SNumList::parseSizes(int total, const SString& sizes, float scale)
{
    removeAll();
    SString rest(sizes);
    rest += ',';
    int star = -1;
    while (!rest.isEmpty()) {
        SString piece = rest.splitOff(",");
        if (piece == "*") {
            star = add(0);
        } else if (piece.endsWith("%", false)) {
            double percent = std::atof(piece.left(piece.getLength() - 1).c_str());
            // Adding 0.5 before floor rounds to the nearest integer: 20% of 333 is 66.6 and
            // becomes 67.
            add(static_cast<int>(std::floor(percent * total / 100.0 + 0.5)));
        } else {
            add(static_cast<int>(piece.toInt() * scale));
        }
    }
    if (star >= 0) {
        // The star still holds 0 here, so it does not reduce the rest: "100,*,20%" of 500 gives
        // 100, 300, 100. With several stars the last one takes the rest, and with nothing left it
        // stays 0.
        int rest = total;
        for (int i = 0; i < slots.nCount; ++i)
            rest -= slots.list[i];
        if (rest > 0)
            slots.list[star] = rest;
    }
    return getCount();
}

bool SNumList::parseNumbers(const SString& text, bool clearFirst, SString* badWord)
{
    if (clearFirst)
        removeAll();
    SRegExp number;
    if (badWord)
        number.compile("/(0b[01]+)|(0x[0-9a-f]+)|(#[0-9a-f]{6})|([0-9]+)/i");
    return forEachWord(text, true, [&](SString& word) {
        int n = word.getLength();
        if (n >= 2 && word.getAt(0) == '"' && word.getAt(n - 1) == '"') {
            for (int k = 1; k < n - 1; ++k)
                add(static_cast<int>(word.charAt(k)));
            return true;
        }
        if (n == 0)
            return true;
        if (badWord) {
            // The match must span the whole word, so "12x" and "-5" are refused; numbers added
            // before the bad word stay in the list.
            bool whole = number.match(word, 0, 0) && number.getOffset(0) == 0 && number.getOffset(1) == n;
            if (!whole) {
                *badWord = word;
                return false;
            }
        }
        add(word.toInt());
        return true;
    });
}
