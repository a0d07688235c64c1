// Storage, assignment, cutting, changing, search, comparison and splitting of SString.
#include "SLanguage.h"
#include "SString.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

} // namespace

// Each test builds its own strings, changes them and compares the result with a plain literal
// through str(), so no test depends on another. Larger groups of inputs stand in tables that one
// loop works through, with the input in the failure message. Texts are bytes of a single-byte code
// page, so \xE4 is one character of length 1. Two tests also create an SLanguage, because they use
// literals of the form ~~key~~Text, where it matters which operations translate and which copy raw
// bytes.
TEST(SString, StorageInvariants)
{
    SString s;
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_EQ(s.getCapacity(), 127);
    // An empty string still has a readable buffer. Only getBufferOrNull reports the emptiness as a
    // null pointer.
    EXPECT_NE(s.getBuffer(), nullptr);
    EXPECT_EQ(s.getBufferOrNull(), nullptr);
    EXPECT_EQ(s.nPrecision, 10);

    s.appendRepeated("x", 200);
    EXPECT_EQ(s.getLength(), 200);
    // Both capacities are one below a multiple of 128: 127 for the empty string and 255 for 200
    // bytes. The zero byte checked next stands behind the text at index 200.
    EXPECT_EQ(s.getCapacity(), 255);
    EXPECT_EQ(s.getBuffer()[200], 0);
    s = "short";   // every assignment reserves exactly the new length: shrinks again
    EXPECT_EQ(s.getCapacity(), 127);
    s.appendRepeated("y", 300);
    // Clearing gives the memory back as well: after 300 appended bytes the capacity is at its
    // smallest value again.
    s.clear();
    EXPECT_EQ(s.getCapacity(), 127);
    EXPECT_TRUE(s.isEmpty());
}

TEST(SString, AccessOutOfRange)
{
    SString s("a\xE4");
    // getAt returns the byte as an unsigned number, here 228. charAt returns a char, which is
    // negative for this byte where char is signed, hence the cast in the next check.
    EXPECT_EQ(s.getAt(1), 0xE4);
    EXPECT_EQ(s.charAt(1), static_cast<char>(0xE4));
    EXPECT_EQ(s.getAt(-1), 0);
    EXPECT_EQ(s.getAt(2), 0);
    EXPECT_EQ(s.charAt(5), 0);
    // Index 2 is the place of the closing zero byte. Writing there is refused with 0 and, as the
    // last check shows, leaves the text alone.
    EXPECT_EQ(s.setAt(2, 'x'), 0);
    EXPECT_EQ(s.setAt(-1, 'x'), 0);
    EXPECT_EQ(s.setAt(0, 'b'), 1);
    EXPECT_EQ(str(s), "b\xE4");
}

TEST(SString, AssignmentTranslatesButRawAppendDoesNot)
{
    SLanguage lang;   // no file: literals resolve to their own German text
    SString assigned("~~key~~Text");
    EXPECT_EQ(str(assigned), "Text");

    SString raw;
    raw.append("~~key~~Text");
    EXPECT_EQ(str(raw), "~~key~~Text");
    // Copying runs the text through translation, so a copy can differ from its source: the key is
    // gone although raw still holds it.
    SString copy(raw);
    EXPECT_EQ(str(copy), "Text");
    // Moving translates too and does not empty the source: raw is appended further down and must
    // still hold its key.
    SString moved(std::move(raw));
    EXPECT_EQ(str(moved), "Text");

    SString plus("a");
    plus += "~~k~~Ein l\xE4ngerer Text";   // translation longer than the literal's key
    EXPECT_EQ(str(plus), "aEin l\xE4ngerer Text");
    SString plusRaw("a");
    plusRaw += raw;   // SString += is raw
    plusRaw += copy;
    EXPECT_EQ(str(plusRaw), "a~~key~~TextText");
}

TEST(SString, AppendForms)
{
    SString s("ab");
    s.append(s);   // own text appended as a copy
    EXPECT_EQ(str(s), "abab");
    // The source pointer lies in the buffer being extended. The first two bytes must be read
    // correctly even if growing moves that buffer.
    s.append(s.getBuffer(), 2);
    EXPECT_EQ(str(s), "ababab");
    s.append(SString("xyz"), 2);
    EXPECT_EQ(str(s), "abababxy");
    s = "";
    s += 'c';
    // Integers are appended as decimal digits and a char as itself, so 'c', -12 and 7 run together
    // as "c-127".
    s += -12;
    s += 7L;
    EXPECT_EQ(str(s), "c-127");
    s.appendRepeated("-", 3);
    EXPECT_EQ(str(s), "c-127---");
    // The type decides here as well: the int 42 becomes two digits, not the character with code
    // 42.
    s = 42;
    EXPECT_EQ(str(s), "42");
    s = 'q';
    EXPECT_EQ(str(s), "q");
}

TEST(SString, FormatGrowsPastTheFirstTrial)
{
    std::string big(5000, 'x');
    SString s;
    s.format("%s|%d", big.c_str(), 7);
    EXPECT_EQ(s.getLength(), 5002);
    EXPECT_EQ(str(s), big + "|7");

    std::string large(250000, 'y');   // not cut at 1,000 or 100,000 bytes
    s.format("%s", large.c_str());
    EXPECT_EQ(s.getLength(), 250000);

    s = "A";
    // The argument is read as the old text "A", giving "A-005", which is then appended to that
    // same "A".
    s.appendFormat("%s-%03d", s.getBuffer(), 5);   // argument inside the target stays valid
    EXPECT_EQ(str(s), "AA-005");
}

TEST(SString, FormatKeepsTheMillionByteCap)
{
    std::string huge(1200000, 'z');
    SString s;
    s.format("%s", huge.c_str());
    // 999999 bytes and the closing zero fill exactly one million bytes. The remaining 201 thousand
    // or so bytes of the input are dropped without an error.
    EXPECT_EQ(s.getLength(), 999999);
}

TEST(SString, Cutting)
{
    // A negative start counts from the end: -2 in "abcde" is index 3. A negative count leaves that
    // many bytes off the end, so start 1 with count -1 gives "bcd". A start before the first byte
    // gives an empty text and is not moved to 0, as -7 and -6 show.
    struct Case {
        const char* text;
        int start;
        int count;   // -1000: the one-argument mid
        const char* expected;
    } cases[] = {
        {"abcde", -2, -1000, "de"},
        {"abcde", 1, -1, "bcd"},
        {"abcde", 1, 2, "bc"},
        {"abcde", 3, 10, "de"},
        {"abcde", -2, 1, "d"},
        {"abcde", -7, 2, ""},
        {"abcde", 6, 1, ""},
        {"abcde", 5, 1, ""},
        {"abcde", 2, -5, ""},
        {"abcde", -5, -1000, "abcde"},
        {"abcde", -6, -1000, ""},
        {"abcde", 9, -1000, ""},
    };
    for (const Case& c : cases) {
        SString s(c.text);
        SString got = c.count == -1000 ? s.mid(c.start) : s.mid(c.start, c.count);
        EXPECT_EQ(str(got), c.expected) << c.text << " mid(" << c.start << ", " << c.count << ")";
    }
    SString abc("abc");
    EXPECT_EQ(str(abc.left(10)), "abc");
    EXPECT_EQ(str(abc.left(2)), "ab");
    // A negative length means all but that many bytes: left(-1) drops the last one, and right(-2)
    // below drops the first two.
    EXPECT_EQ(str(abc.left(-1)), "ab");
    EXPECT_EQ(str(abc.left(-5)), "");
    // Unlike left, right gives nothing when more is asked for than the text holds.
    EXPECT_EQ(str(abc.right(10)), "");
    EXPECT_EQ(str(abc.right(2)), "bc");
    EXPECT_EQ(str(abc.right(3)), "abc");
    EXPECT_EQ(str(abc.right(0)), "");
    EXPECT_EQ(str(abc.right(-2)), "c");
    // The limit counts the dots as one place: with 4, three bytes stay and three dots follow, six
    // bytes in all. A text of exactly 4 bytes is not shortened.
    EXPECT_EQ(str(SString::shorten("abcdef", 4)), "abc...");
    EXPECT_EQ(str(SString::shorten("abc", 4)), "abc");
    EXPECT_EQ(str(SString::shorten("abcd", 4)), "abcd");
}

TEST(SString, RemoveAndInsert)
{
    // A count of -1 removes everything up to the end, and a count that is too large stops there.
    // An index of -1 or one equal to the length changes nothing.
    struct Case {
        int index;
        int count;
        const char* expected;
    } removes[] = {
        {2, -1, "ab"}, {2, 1, "abde"}, {3, 99, "abc"}, {-1, 1, "abcde"}, {5, 1, "abcde"}, {0, 5, ""},
    };
    for (const Case& c : removes) {
        SString s("abcde");
        s.removeAt(c.index, c.count);
        EXPECT_EQ(str(s), c.expected) << c.index << "," << c.count;
    }
    // A negative index counts from the end, so -1 in "abc" inserts before the 'c'. Past the end
    // the text is appended, but -4, which lies before the start, inserts nothing.
    struct Ins {
        int index;
        const char* expected;
    } inserts[] = {
        {-1, "abXc"}, {99, "abcX"}, {3, "abcX"}, {0, "Xabc"}, {-3, "Xabc"}, {-4, "abc"},
    };
    for (const Ins& c : inserts) {
        SString s("abc");
        s.insertAt(c.index, "X");
        EXPECT_EQ(str(s), c.expected) << c.index;
    }
}

TEST(SString, TrimRemovesBytesUpTo32Only)
{
    SString s;
    for (int b = 1; b <= 32; b++)
        s += static_cast<char>(b);
    s += "mid";
    for (int b = 32; b >= 1; b--)
        s += static_cast<char>(b);
    // The copies are made before trim, so each one still has the 32 bytes on the side its own
    // method leaves alone.
    SString left(s), right(s);
    s.trim();
    EXPECT_EQ(str(s), "mid");
    left.trimLeft();
    EXPECT_EQ(left.getLength(), 3 + 32);
    right.trimRight();
    EXPECT_EQ(right.getLength(), 32 + 3);

    SString nbsp("\xA0x\x21 \xA0");   // 0xA0 (no-break space) and '!' stay
    nbsp.trim();
    EXPECT_EQ(str(nbsp), "\xA0x\x21 \xA0");
    SString withZero;
    // The length must be given, because a C text would end at the leading zero byte. Trimming
    // takes zero bytes away too.
    withZero.append("\0a\0", 3);
    withZero.trim();
    EXPECT_EQ(str(withZero), "a");
}

TEST(SString, CaseOfUmlauts)
{
    // The umlauts differ from their capitals by 0x20, as 0xE4 and 0xC4 do. That step must not be
    // applied to 0xDF or 0xE9, which stay as they are in both directions.
    SString s("abc\xE4\xF6\xFC\xDF\xE9");
    s.toUpper();
    EXPECT_EQ(str(s), "ABC\xC4\xD6\xDC\xDF\xE9");   // sharp s and e-acute unchanged
    s.toLower();
    EXPECT_EQ(str(s), "abc\xE4\xF6\xFC\xDF\xE9");
    EXPECT_EQ(SString::upperForCompare('a'), 'A');
    EXPECT_EQ(SString::upperForCompare(0xFC), 0xDC);
    EXPECT_EQ(SString::upperForCompare(0xDF), 0xDF);
    EXPECT_EQ(SString::upperForCompare('1'), '1');
}

TEST(SString, Replace)
{
    // The count is the number of replacements over all passes. With repeat, "aaaa" becomes "aa" by
    // two replacements and "a" by a third, so 3. In "aab" each "bba" put in forms a new "ab" with
    // the text around it: "abba", "bbaba", "bbbbaa". An empty search text replaces nothing.
    struct Case {
        const char* text;
        const char* what;
        const char* with;
        bool repeat;
        int count;
        const char* expected;
    } cases[] = {
        {"banana", "a", "b", false, 3, "bbnbnb"},
        {"banana", "an", "", false, 2, "ba"},
        {"banana", "an", "AN", false, 2, "bANANa"},
        {"banana", "an", "<an>", false, 2, "b<an><an>a"},
        {"aaaa", "aa", "a", true, 3, "a"},
        {"aaaa", "aa", "a", false, 2, "aa"},
        {"abc", "", "x", true, 0, "abc"},
        {"abc", "x", "yy", false, 0, "abc"},
        // A replacement holding the searched text: one pass, each occurrence once.
        {"a-a", "a", "aa", true, 2, "aa-aa"},
        {"xx", "x", "<x>", true, 2, "<x><x>"},
        {"abab", "ab", "b", true, 2, "bb"},
        {"aab", "ab", "bba", true, 3, "bbbbaa"},
        // Shorter replacements among the text, at its ends and side by side.
        {"\r\rab\rc\r", "\r", "", true, 4, "abc"},
        {"a--b----c--", "--", "-", false, 4, "a-b--c-"},
        {"xyxyzxy", "xy", "", false, 3, "z"},
    };
    for (const Case& c : cases) {
        SString s(c.text);
        EXPECT_EQ(s.replace(c.what, c.with, c.repeat), c.count) << c.text << " " << c.what << "->" << c.with;
        EXPECT_EQ(str(s), c.expected) << c.text << " " << c.what << "->" << c.with;
    }
}

TEST(SString, ReplaceEnclosed)
{
    SString s("a[1]b[2]c");
    // The return value is the content of the last pair found, without its ends. The ends
    // themselves are replaced together with the content.
    EXPECT_EQ(str(s.replaceEnclosed("[", "]", "#")), "2");
    EXPECT_EQ(str(s), "a#b#c");

    SString none("abc");
    EXPECT_EQ(str(none.replaceEnclosed("[", "]", "#")), "");
    SString open("a[b");
    EXPECT_EQ(str(open.replaceEnclosed("[", "]", "#")), "");
    EXPECT_EQ(str(open), "a[b");

    SString self("x[1]y[2]z");   // replacement holding a pair ends
    // The search has to go on behind the inserted text. Otherwise the new "[0]" would be found
    // again and the call would not finish.
    EXPECT_EQ(str(self.replaceEnclosed("[", "]", "[0]")), "2");
    EXPECT_EQ(str(self), "x[0]y[0]z");
}

TEST(SString, CharMappingAndJoinLines)
{
    SString s("a.b,c");
    s.replaceChar('.', '-');
    EXPECT_EQ(str(s), "a-b,c");
    s.replaceChars("-,", '_');
    EXPECT_EQ(str(s), "a_b_c");
    SString m("abcabc");
    m.mapChars("ab", "xy");
    EXPECT_EQ(str(m), "xycxyc");
    SString blanks("abc");
    // When the two lists differ in length, each listed character becomes a blank, even 'a', which
    // has a partner in the second list.
    blanks.mapChars("ab", "x");
    EXPECT_EQ(str(blanks), "  c");

    // A hyphen at a line end disappears with the break, so the word closes up. Other breaks become
    // one blank, and runs of blanks shrink to one.
    SString lines("Zei-\r\nlen\r\nund   mehr\nEnde");
    lines.joinLines();
    EXPECT_EQ(str(lines), "Zeilen und mehr Ende");
}

TEST(SString, Search)
{
    SString s("abcABCabc");
    EXPECT_EQ(s.find("bc"), 1);
    EXPECT_EQ(s.find("bc", 2), 7);
    // A negative start means the beginning. Counted from the end, -5 would be index 4 and the
    // result 7.
    EXPECT_EQ(s.find("bc", -5), 1);
    EXPECT_EQ(s.find("bc", 9), -1);
    EXPECT_EQ(s.find(""), -1);
    EXPECT_EQ(s.find("BC", 2, true), 4);
    EXPECT_EQ(s.find("xyz"), -1);
    EXPECT_EQ(s.findChar('c', 3), 8);
    EXPECT_EQ(s.findChar('c', -1), 2);
    EXPECT_EQ(s.findChar('z'), -1);
    EXPECT_EQ(s.findLast("abc"), 6);
    EXPECT_EQ(s.findLast("ABC"), 3);
    EXPECT_EQ(s.findLast("Abc", true), 6);
    EXPECT_EQ(s.findLast("abc", -1), 0);   // text without its last byte
    // The result counts from the start of the cut piece: 4 there is index 6 of the whole text.
    EXPECT_EQ(s.findLast("abc", 2), 4);    // within mid(2) = "cABCabc"
    EXPECT_EQ(s.findLastChar('A'), 3);
    EXPECT_EQ(s.findLastChar('z'), -1);

    // The literals are split because a hex escape would take the following 'e' or 'E' as another
    // digit. Starting at 1 skips the match at 0, so the second word at 6 is found, with the umlaut
    // matched regardless of case.
    SString umlaut("Gr\xF6\xDF" "e GR\xD6\xDF" "E");
    EXPECT_EQ(umlaut.find("gr\xD6", 1, true), 6);

    EXPECT_EQ(SString("aaaa").countOf("aa"), 3);   // overlapping hits count
    EXPECT_EQ(SString("abc").countOf(""), 0);
    EXPECT_TRUE(s.startsWith("abcA"));
    EXPECT_FALSE(s.startsWith("ABC"));
    EXPECT_TRUE(s.startsWith("ABC", true));
    EXPECT_TRUE(s.endsWith("Cabc"));
    EXPECT_TRUE(s.endsWith("ABC", true));
    // The ending is longer than the text, which must give false without looking before the first
    // byte.
    EXPECT_FALSE(SString("ab").endsWith("xab"));
}

TEST(SString, Comparison)
{
    SString a("abc"), b("abd");
    EXPECT_LT(a.compare(b), 0);
    EXPECT_EQ(SString("ABC").compare("abc", true), 0);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a >= a);
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE("abc" == a);
    EXPECT_TRUE(a != b);
    EXPECT_EQ(str(a + b), "abcabd");
    EXPECT_EQ(str(a + "x"), "abcx");
    EXPECT_EQ(str("x" + a), "xabc");
    EXPECT_EQ(str(a + '!'), "abc!");

    SLanguage lang;
    SString ja("Ja");
    EXPECT_FALSE(ja == "~~k~~Ja");   // == compares the C text untranslated
    EXPECT_FALSE(ja != "~~k~~Ja");   // != translates it first
    // A text holding a zero byte is not the C text before it: == and != agree.
    SString zero("x");
    // The length of 2 carries the zero byte in, making a text of three bytes whose C text is just
    // "x".
    zero.append("\0y", 2);
    EXPECT_FALSE(zero == "x");
    EXPECT_FALSE("x" == zero);
    EXPECT_TRUE(zero != "x");
    EXPECT_TRUE("x" != zero);

    // Mode 'n' compares runs of digits as numbers and ignores case, blanks and leading zeros, so
    // file10 follows file9. Mode 'i' compares whole numbers and reads 0x10 as 16, 'f' compares
    // fractions, so 1.5 is above 1.25, and 's' compares bytes, so "10" comes before "9". The sign
    // is always exactly -1, 0 or 1 in these cases.
    struct Case {
        const char* a;
        const char* b;
        char mode;
        int expected;
    } cases[] = {
        {"file10", "file9", 'n', 1},
        {"file9", "file10", 'n', -1},
        {"ABC", "abc", 'n', 0},
        {"a  b", "ab", 'n', 0},
        {"file007", "file7", 'n', 0},
        {"abc", "ab", 'n', 1},
        {"ab", "abc", 'n', -1},
        {"\xE4x", "\xC4X", 'n', 0},
        {"10", "9", 'i', 1},
        {"0x10", "16", 'i', 0},
        {"1.5", "1.25", 'f', 1},
        {"10", "9", 's', -1},
        {"b", "a", 's', 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SString(c.a).compareAs(c.b, c.mode), c.expected) << c.a << " " << c.b << " " << c.mode;
}

TEST(SString, IsOneOf)
{
    const SString mcu("ATmega103");
    EXPECT_TRUE(mcu.isOneOf({"ATtiny12", "ATmega103"}));
    EXPECT_FALSE(mcu.isOneOf({"ATtiny12", "atmega103"}));
    EXPECT_TRUE(mcu.isOneOf({"ATtiny12", "atmega103"}, true));
    // Only the whole text counts: neither a longer name nor one that is merely its beginning
    // matches.
    EXPECT_FALSE(mcu.isOneOf({"ATmega1030", "ATmega10"}, true));
    EXPECT_FALSE(mcu.isOneOf({}));
}

TEST(SString, SplitOffAndAppendItem)
{
    SString s("a,b,,c");
    EXPECT_EQ(str(s.splitOff(",")), "a");
    EXPECT_EQ(str(s), "b,,c");
    EXPECT_EQ(str(s.splitOff(",")), "b");
    // Two separators in a row give an empty item, so an empty result does not mean the end. The
    // last item has no separator behind it and takes the whole rest.
    EXPECT_EQ(str(s.splitOff(",")), "");
    EXPECT_EQ(str(s.splitOff(",")), "c");
    EXPECT_TRUE(s.isEmpty());

    // With unique, whole items are compared, so "b" is still added to "ab,c". A list ending in a
    // separator gets no second one unless empty items are allowed: "a," and "b" give "a,b" or
    // "a,,b". An empty item is dropped without that permission.
    struct Case {
        const char* list;
        const char* item;
        bool unique;
        bool allowEmpty;
        const char* expected;
    } cases[] = {
        {"a,b,c", "b", true, false, "a,b,c"},
        {"a,", "b", true, false, "a,b"},
        {"", "a", true, false, "a"},
        {"a", "a", true, false, "a"},
        {"a,b", "a", true, false, "a,b"},
        {"b,a", "a", true, false, "b,a"},
        {"ab,c", "b", true, false, "ab,c,b"},
        {"a,b", "b", false, false, "a,b,b"},
        {"a", "", false, false, "a"},
        {"a", "", false, true, "a,"},
        {"a,", "b", false, true, "a,,b"},
    };
    for (const Case& c : cases) {
        SString list(c.list);
        list.appendItem(",", c.item, c.unique, c.allowEmpty);
        EXPECT_EQ(str(list), c.expected) << c.list << " + " << c.item;
    }
}
