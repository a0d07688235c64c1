/*
 * Cuts texts into lists of pieces and joins lists back into one text, with several rules for what
 * separates. A split into words goes through forEachWord, which hands each word to a callback; the
 * other splits scan the text themselves and add pieces to the list. Some splits empty the list
 * first, while addSplit adds to what is there. The two comparisons differ: one follows the list's
 * ignore-case flag, the other doesn't.
 */
#include "SStringList.h"

#include <vector>

bool forEachWord(const SString& text, bool commaSeparates, const std::function<bool(SString& word)>& visit)
{
    SString work(text);
    work.trim();
    // The added blank ends the last word, which would otherwise never reach visit.
    work += ' ';
    const char* p = work.c_str();
    int length = work.getLength();
    bool quoted = false;
    int start = 0;
    for (int i = 0; i < length; ++i) {
        // Unsigned, so that bytes above 127 count as text and not as control bytes.
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '"')
            quoted = !quoted;
        if (quoted || (c > 32 && !(commaSeparates && c == ',')))
            continue;
        // Two separators in a row give visit an empty word: "a  b" yields "a", "" and "b".
        SString word = work.mid(start, i - start);
        word.trim();
        start = i + 1;
        if (!visit(word))
            return false;
    }
    return true;
}

SStringList::SStringList() : SObjectArrayList<SString>(SListRange::BoxClamp, 10) {}

int SStringList::compareAt(int index, const SString& value)
{
    int c = slots.list[index]->compare(value, bIgnoreCase != 0);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int SStringList::compareItems(int i, int j)
{
    const SString& a = *slots.list[i];
    const SString& b = *slots.list[j];
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

int SStringList::split(const SString& text, const SString& separator, bool emptyGivesNone)
{
    if (text.isEmpty() && emptyGivesNone)
        return 0;
    removeAll();
    int sepLength = separator.getLength();
    // Without a separator the whole text becomes the single item.
    if (sepLength <= 0) {
        add(text);
        return getCount();
    }
    int pos = 0;
    for (;;) {
        int hit = text.find(separator, pos, false);
        if (hit < 0) {
            add(text.mid(pos, text.getLength() - pos));
            break;
        }
        add(text.mid(pos, hit - pos));
        // "a;b;" cut at ";" ends with pos 4, so the last item added is empty.
        pos = hit + sepLength;
    }
    return getCount();
}

SString SStringList::join(const SString& separator) const
{
    SString result;
    for (int i = 0; i < slots.nCount; ++i) {
        if (i > 0)
            result += separator;
        result += *slots.list[i];
    }
    return result;
}

int SStringList::splitArguments(const SString& text)
{
    removeAll();
    forEachWord(text, false, [this](SString& piece) {
        int n = piece.getLength();
        // Only quotes around the whole word go; a word like x="a b" keeps them.
        if (n >= 2 && piece.getAt(0) == '"' && piece.getAt(n - 1) == '"') {
            piece = piece.mid(1, n - 2);
            piece.trim();
        }
        if (!piece.isEmpty())
            add(piece);
        return true;
    });
    return getCount();
}

int SStringList::addSplit(const SString& text, const SString& separator, bool unique)
{
    SString rest(text);
    int added = 0;
    while (!rest.isEmpty()) {
        SString piece = rest.splitOff(separator);
        // With unique, add may leave the list as it was, so the count tells whether the piece went
        // in.
        int before = getCount();
        add(piece, unique);
        if (getCount() > before)
            ++added;
    }
    return added;
}

int SStringList::splitBracketed(const SString& text, char separator, const SString& brackets,
                                bool apostrophe)
{
    removeAll();
    // Closing bytes still awaited, innermost last; "f(a,b),c" with "()" thus gives "f(a,b)" and
    // "c".
    std::vector<char> expected;
    const char* p = text.c_str();
    int length = text.getLength();
    const char* pairs = brackets.c_str();
    // An odd last byte has no partner and is ignored.
    int pairBytes = brackets.getLength() - brackets.getLength() % 2;
    SString piece;
    for (int i = 0; i < length; ++i) {
        char c = p[i];
        if (c == separator && expected.empty()) {
            add(piece);
            piece.clear();
            continue;
        }
        piece += c;
        if (apostrophe && c == '\'') {
            if (i + 1 < length)
                piece += p[++i];
            continue;
        }
        // Tested before the opening bytes, so a pair may use the same byte for both.
        if (!expected.empty() && c == expected.back()) {
            expected.pop_back();
            continue;
        }
        for (int k = 0; k < pairBytes; k += 2)
            if (c == pairs[k]) {
                expected.push_back(pairs[k + 1]);
                break;
            }
    }
    // An empty last piece is dropped, though empty ones before a separator are added.
    if (!piece.isEmpty())
        add(piece);
    return getCount();
}
