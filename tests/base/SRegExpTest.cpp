// Regular expressions: modifier letters, delimiters, findAll/findOne, replace templates and
// the error boxes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "Presenter.h"
#include "SError.h"
#include "SNumList.h"
#include "SRegExp.h"
#include "SStringList.h"

#include <gtest/gtest.h>
#include <pcre2.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Copies the list into a vector, so that a test compares length, order and content in one step and
// a failure prints both sides.
std::vector<std::string> itemsOf(SStringList& l)
{
    std::vector<std::string> v;
    for (int i = 0; i < l.getCount(); ++i)
        v.emplace_back(l.getAt(i).c_str());
    return v;
}

std::vector<int> itemsOf(SNumList& l)
{
    std::vector<int> v;
    for (int i = 0; i < l.getCount(); ++i)
        v.push_back(l.getAt(i));
    return v;
}

// Error boxes of SRegExp end up in the presenter, where a test can count them and read their
// texts.
class RegExpTest : public ::testing::Test {
protected:
    ScriptedPresenter presenter;
    // Has to stand after presenter: members are constructed in the order of their declaration and
    // destroyed in reverse, so the object it refers to outlives it.
    ScopedPresenter scoped{presenter};
};

} // namespace

TEST_F(RegExpTest, ModifierLettersSelectTheirOptions)
{
    struct Case {
        const char* modifiers;
        unsigned options;
    };
    // The options of several letters are joined by OR. The letter u also sets
    // PCRE2_MATCH_INVALID_UTF, with which a subject holding broken UTF-8 is searched and its bad
    // bytes match nothing, instead of the call ending in an error.
    const Case table[] = {
        {"", 0},
        {"A", PCRE2_ANCHORED},
        {"D", PCRE2_DOLLAR_ENDONLY},
        {"U", PCRE2_UNGREEDY},
        {"X", 0},   // strict escapes: always so in PCRE2
        {"u", PCRE2_UTF | PCRE2_MATCH_INVALID_UTF},
        {"i", PCRE2_CASELESS},
        {"m", PCRE2_MULTILINE},
        {"s", PCRE2_DOTALL},
        {"x", PCRE2_EXTENDED},
        {"gqz", 0},   // other letters are ignored
        {"smi", PCRE2_DOTALL | PCRE2_MULTILINE | PCRE2_CASELESS},
    };
    for (const Case& c : table)
        EXPECT_EQ(SRegExp::optionsFromModifiers(c.modifiers), c.options) << c.modifiers;

    // And they take effect.
    struct Effect {
        const char* pattern;
        const char* subject;
        // Byte position of the match, or -1.
        int found;
    };
    // Without D, '$' also matches before a line end that closes the subject. With A the match has
    // to begin where the search starts, so "ab" fails and "ba" succeeds. Under u, \x{e4} is the
    // character U+00E4, which the subject spells with two bytes.
    const Effect effects[] = {
        {"/abc/", "xABC", -1},
        {"/abc/i", "xABC", 1},
        {"/a.c/", "a\nc", -1},
        {"/a.c/s", "a\nc", 0},
        {"/^b/", "a\nb", -1},
        {"/^b/m", "a\nb", 2},
        {"/a b/x", "ab", 0},
        {"/a$/", "a\n", 0},
        {"/a$/D", "a\n", -1},
        {"/b/A", "ab", -1},
        {"/b/A", "ba", 0},
        {"/\\xe4/u", "\xE4", -1},           // cp1252 byte is no UTF-8: no match, no crash
        {"/\\x{e4}/u", "\xC3\xA4", 0},
    };
    for (const Effect& e : effects) {
        SRegExp re;
        ASSERT_TRUE(re.compile(e.pattern)) << e.pattern;
        EXPECT_EQ(re.findOne(e.subject, 0), e.found) << e.pattern;
    }
    SRegExp ungreedy;
    SStringList m;
    // Ungreedy a+ stops after one letter, so "aaa" gives three matches and not one.
    EXPECT_EQ(ungreedy.findAll("aaa", "/a+/U", m), 3);
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(RegExpTest, DelimitersAndModifiers)
{
    struct Case {
        const char* pattern;
        const char* subject;
        int found;
    };
    // The first character is the delimiter, and its last occurrence ends the expression; what
    // follows are modifiers. In "/a/bi" the b is ignored and the i lets "a" match the "A" at
    // position 1.
    const Case cases[] = {
        {"!abc!i", "xxABC", 2},     // another delimiter
        {"/a/b/", "x/a/b", 2},      // the last delimiter closes: expression "a/b"
        {"/a/bi", "xA", 1},         // expression "a", modifiers "bi"
        {"#a#b#", "xa#b", 1},       // expression between first and last delimiter
        {"abc", "xbx", 1},          // delimiter once: expression "b", modifiers "bc"
        {"/ab/g", "cab", 1},        // "g" is ignored
    };
    for (const Case& c : cases) {
        SRegExp re;
        EXPECT_EQ(re.findOne(c.subject, c.pattern, 0), c.found) << c.pattern;
    }
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(RegExpTest, FindAllListsMatchesGroupsAndPositions)
{
    SRegExp re;
    SStringList m;
    SNumList pos;
    // The return value counts matches, while the list holds each match followed by its groups.
    // Groups after the last one that took part are left out: the first match adds "a" alone, the
    // second "ab" and "b". The number of entries can therefore differ from match to match, and the
    // list cannot be read in fixed steps.
    EXPECT_EQ(re.findAll("a ab", "/a(b)?/", m, &pos), 2);
    EXPECT_EQ(itemsOf(m), (std::vector<std::string>{"a", "ab", "b"}));
    EXPECT_EQ(itemsOf(pos), (std::vector<int>{0, 2, 3}));
    EXPECT_TRUE(re.isMatched());

    // A group before the last one that took part: empty text, position -1.
    SStringList g;
    SNumList gp;
    EXPECT_EQ(re.findAll("xc", "/(a)?(b)?(c)/", g, &gp), 1);
    EXPECT_EQ(itemsOf(g), (std::vector<std::string>{"c", "", "", "c"}));
    EXPECT_EQ(itemsOf(gp), (std::vector<int>{1, -1, -1, 1}));
    SStringList groups;
    // Called without a pattern, findOne uses the one findAll compiled last. The 4 from getGroups
    // includes the whole match as entry 0.
    EXPECT_EQ(re.findOne("xc", 0), 1);
    EXPECT_EQ(re.getGroups(groups), 4);
    EXPECT_EQ(itemsOf(groups), (std::vector<std::string>{"c", "", "", "c"}));

    SStringList none;
    EXPECT_EQ(re.findAll("abc", "/x/", none), 0);
    EXPECT_EQ(none.getCount(), 0);
    EXPECT_FALSE(re.isMatched());

    // After an empty match the search goes on: every match PCRE finds.
    struct Case {
        const char* pattern;
        const char* subject;
        std::vector<std::string> matches;
        std::vector<int> positions;
    };
    // After an empty match the same position is tried again for one that is not empty, and only
    // then does the search move on. For "/a*?/" on "aa" that gives "" and "a" at 0, "" and "a" at
    // 1, and "" at the end. Under u the step is a whole character: from 0 to 2 over a letter of
    // two bytes, never into its middle.
    const Case cases[] = {
        {"/x*/", "axbx", {"", "x", "", "x", ""}, {0, 1, 2, 3, 4}},
        {"/\\b/", "ab cd", {"", "", "", ""}, {0, 2, 3, 5}},
        {"/a*?/", "aa", {"", "a", "", "a", ""}, {0, 0, 1, 1, 2}},
        {"/(?=b)|b/", "ab", {"", "b"}, {1, 1}},
        {"/./u", "\xC3\xA4x", {"\xC3\xA4", "x"}, {0, 2}},
        {"/x*/u", "\xC3\xA4", {"", ""}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        SStringList ml;
        SNumList pl;
        EXPECT_EQ(re.findAll(c.subject, c.pattern, ml, &pl), int(c.matches.size()));
        EXPECT_EQ(itemsOf(ml), c.matches);
        EXPECT_EQ(itemsOf(pl), c.positions);
    }

    // Matched text is data: a "~~" literal in it is not translated.
    SString literal;
    // append keeps the tildes, where the constructor would resolve the literal before the search.
    literal.append("~~k~~Ja");
    SStringList raw;
    EXPECT_EQ(re.findAll(literal, "/.+/", raw), 1);
    EXPECT_STREQ(raw.getAt(0).c_str(), "~~k~~Ja");
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(RegExpTest, FindOneFromOffset)
{
    SRegExp re("/b/");
    // Positions count from the start of the subject, whatever the offset: searching from 2 finds
    // the b at 3. The offset 4 equals the length, which is still allowed and simply finds nothing,
    // without an error box.
    EXPECT_EQ(re.findOne("abcb", 0), 1);
    EXPECT_EQ(re.findOne("abcb", 2), 3);
    EXPECT_EQ(re.findOne("abcb", 4), -1);
    EXPECT_EQ(re.getResultCount(), -1);
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(RegExpTest, ReplaceFillsTemplates)
{
    struct Case {
        const char* pattern;
        const char* subject;
        const char* templ;
        const char* result;
    };
    // {{0}} is the whole match, {{1}} and up are its groups, {{nr}} is the number of the match
    // counted from 1. In the last row the first match ends with group 1, so {{2}} stays as
    // written. In the second match group 1 took no part but lies before group 2, so {{1}} becomes
    // empty.
    const Case cases[] = {
        {"/(\\d+)/", "a1b22", "[{{1}}:{{nr}}]", "a[1:1]b[22:2]"},
        {"/(\\w)(\\d)/", "x1 y2", "{{2}}{{1}}{{0}}{{2}}", "1xx11 2yy22"},
        {"/^a/", "aaab", "X", "XXXb"},              // anchored matches again after each cut
        {"/x*/", "axbx", "-", "a-b-"},               // empty matches are skipped
        {"/q/", "abc", "Z", "abc"},
        {"/(a)|(b)/", "ab", "<{{1}}|{{2}}>", "<a|{{2}}><|b>"},   // pairs after the last are left
    };
    for (const Case& c : cases) {
        SRegExp re;
        EXPECT_STREQ(re.replace(c.subject, c.pattern, c.templ).c_str(), c.result) << c.pattern;
    }
    SRegExp re;
    // The subject is data, not a literal to translate.
    SString literal;
    literal.append("~~k~~a");
    EXPECT_STREQ(re.replace(literal, "/a/", "b").c_str(), "~~k~~b");
    // Without a match the subject comes back unchanged, and isMatched tells the two cases apart.
    EXPECT_STREQ(re.replace("abc", "/q/", "Z").c_str(), "abc");
    EXPECT_FALSE(re.isMatched());
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(RegExpTest, ErrorTexts)
{
    struct Case {
        const char* what;
        std::function<void()> action;
        std::string text;
    };
    // The offset in a syntax error counts within the expression, without the delimiters: "a("
    // breaks off at 2. After a bad pattern replace returns an empty text; with no pattern at all
    // it returns the subject.
    const Case cases[] = {
        {"syntax",
         [] {
             SRegExp re;
             EXPECT_EQ(re.findOne("abc", "/a(/", 0), -1);
             EXPECT_FALSE(re.isCompiled());
         },
         "Fehlerhafte Syntax im regulären Ausdruck:\r\na(\r\n Modifier: \r\n an Offset: 2\r\n"
         "Fehler: missing closing parenthesis"},
        {"syntax with modifiers",
         [] {
             SRegExp re;
             SStringList m;
             EXPECT_EQ(re.findAll("abc", "!x[!im", m), 0);
         },
         "Fehlerhafte Syntax im regulären Ausdruck:\r\nx[\r\n Modifier: im\r\n an Offset: 2\r\n"
         "Fehler: missing terminating ] for character class"},
        {"replace with a bad pattern",
         [] {
             SRegExp re;
             EXPECT_STREQ(re.replace("abc", "/(/", "x").c_str(), "");
         },
         "Fehlerhafte Syntax im regulären Ausdruck:\r\n(\r\n Modifier: \r\n an Offset: 1\r\n"
         "Fehler: missing closing parenthesis"},
        {"findAll without pattern",
         [] {
             SRegExp re;
             SStringList m;
             EXPECT_EQ(re.findAll("abc", m), 0);
         },
         "Fehler: SRegExp::findAll() wurde ohne regulären Ausdruck aufgerufen und es lag keiner vor."},
        {"findOne without pattern",
         [] {
             SRegExp re;
             EXPECT_EQ(re.findOne("abc", 0), -1);
         },
         "Fehler: SRegExp::findOne() wurde ohne regulären Ausdruck aufgerufen und es lag keiner vor."},
        {"replace without pattern",
         [] {
             SRegExp re;
             EXPECT_STREQ(re.replace("abc", "x").c_str(), "abc");
         },
         "Fehler: SRegExp::replace() wurde ohne regulären Ausdruck aufgerufen und es lag keiner vor."},
        {"execution error",
         [] {
             SRegExp re("/a/");
             // 10 lies beyond the end of the three characters, which PCRE2 reports as -33, a bad
             // offset. A failed call gives -1 like a search without a match; the box is the
             // difference.
             EXPECT_EQ(re.findOne("abc", 10), -1);
         },
         "Fehler (-33)bei SString::match()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The calls of the row before are dropped, so that each action has to raise exactly one
        // box.
        presenter.reset();
        c.action();
        // Stops the test here if there was no box, as lastCall needs one.
        ASSERT_EQ(presenter.callCount(), 1u);
        EXPECT_EQ(presenter.lastCall().text, c.text);
        EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
        EXPECT_EQ(presenter.lastCall().flags, UINT(MB_ICONERROR));
    }
}

// More groups than the 5000-integer vector holds: 1666 pairs count as found, with a box.
TEST_F(RegExpTest, TooManyGroupsFillTheVector)
{
    std::string pattern = "/";
    std::string subject;
    // 1700 groups need 1701 pairs with the whole match. The vector has room for 5000 / 3 = 1666,
    // so the match itself and groups 1 to 1665 are kept.
    for (int i = 0; i < 1700; ++i) {
        pattern += "(a)";
        subject += "a";
    }
    pattern += "/";
    SRegExp re;
    // The match still counts: its position 0 is returned although the groups at the end are lost.
    EXPECT_EQ(re.findOne(subject.c_str(), pattern.c_str(), 0), 0);
    EXPECT_EQ(re.getResultCount(), 1666);
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().text,
              "Fehler: Zuviel Ergebnisse, es ist nur Platz für 1665 Elemente");
    SStringList m;
    EXPECT_EQ(re.findAll(subject.c_str(), m), 1);
    EXPECT_EQ(m.getCount(), 1666);
    // Entry 0 is the whole match, so the last entry, 1665, is group 1665.
    EXPECT_EQ(m.getAt(1665), "a");

    // 1665 pairs (1664 groups) still fit.
    std::string fits = "/";
    for (int i = 0; i < 1664; ++i)
        fits += "(a)";
    fits += "/";
    // Clears the boxes raised above, so that the count below belongs to the smaller pattern.
    presenter.reset();
    EXPECT_EQ(re.findOne(subject.c_str(), fits.c_str(), 0), 0);
    EXPECT_EQ(re.getResultCount(), 1665);
    EXPECT_EQ(presenter.callCount(), 0u);
}

// A match over the caller's bytes: offsets as match gives them, the length counts (not a
// terminator), and no text of the bytes is kept for the groups.
TEST_F(RegExpTest, MatchInLeavesTheBytesWithTheCaller)
{
    SRegExp re(SString("/b(c+)/"));
    // The zero byte stands at 5 and a second match at 6 and 7, within the length 8 passed below. A
    // search that stopped at the terminator would miss it.
    const char bytes[] = "abccd\0bc";
    ASSERT_TRUE(re.matchIn(bytes, 8));
    EXPECT_EQ(re.getResultCount(), 2);
    // Offsets come in pairs of start and end: 0 and 1 for the whole match, 2 and 3 for group 1.
    // "bcc" starts at 1 and group "cc" ends at 4.
    EXPECT_EQ(re.getOffset(0), 1);
    EXPECT_EQ(re.getOffset(3), 4);
    ASSERT_TRUE(re.matchIn(bytes, 8, 2));
    EXPECT_EQ(re.getOffset(0), 6);
    // ANCHORED ties the match to the offset. At 2 stands a 'c', so it fails, and the offsets of
    // the earlier match are gone.
    EXPECT_FALSE(re.matchIn(bytes, 8, 2, SRegExp::ANCHORED));
    EXPECT_EQ(re.getOffset(0), -1);
    ASSERT_TRUE(re.matchIn(bytes, 8, 6, SRegExp::ANCHORED));
    SStringList groups;
    // The groups are still counted, but their texts are empty, since the bytes stay with the
    // caller.
    EXPECT_EQ(re.getGroups(groups), 2);
    EXPECT_EQ(itemsOf(groups), (std::vector<std::string>{"", ""}));
    // A text matched afterwards is held again.
    ASSERT_TRUE(re.match(SString("xbcc")));
    // Takes out the two empty entries, so that the list compared below holds this match alone.
    groups.removeAll();
    re.getGroups(groups);
    EXPECT_EQ(itemsOf(groups), (std::vector<std::string>{"bcc", "cc"}));
    EXPECT_EQ(presenter.callCount(), 0u);
}
