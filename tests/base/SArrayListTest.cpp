// Array lists: index errors with the class name, growth, search, sort, split and join.
#include "Presenter.h"
#include "SError.h"
#include "SNumList.h"
#include "SPointList.h"
#include "SPointerList.h"
#include "SStringList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::string rangeText(const char* cls, const char* op, int index, int highest)
{
    return std::string("Fehler in der Liste: ") + cls + "." + op +
           "(..)\r\nEs wurde ein Element außerhalb des Bereiches angefordert.\r\n"
           "Angefordert wurde: " + std::to_string(index) + "\r\nmöglich ist: 0..." +
           std::to_string(highest);
}

SStringList strings(std::initializer_list<const char*> items)
{
    SStringList l;
    for (const char* s : items)
        l.add(s);
    return l;
}

std::vector<std::string> items(SStringList& l)
{
    std::vector<std::string> v;
    for (int i = 0; i < l.getCount(); ++i)
        v.emplace_back(l.getAt(i).c_str());
    return v;
}

std::vector<int> items(SNumList& l)
{
    std::vector<int> v;
    for (int i = 0; i < l.getCount(); ++i)
        v.push_back(l.getAt(i));
    return v;
}

class ListTest : public ::testing::Test {
protected:
    SError error;               // a fresh protocol for each test
    ScriptedPresenter presenter;
    ScopedPresenter scoped{presenter};
};

} // namespace

// Each bad index: the box (or protocol entry) names the class, the operation, the index and
// the highest valid index; the result is the designed fallback.
TEST_F(ListTest, RangeErrorsNameTheClassAndOperation)
{
    struct Case {
        const char* what;
        std::function<void()> action;
        std::string text;
        bool box;   // false: into the error protocol, no box; text "" means no report
    };
    SStringList s = strings({"a", "b", "c"});
    SStringList empty;
    SNumList n;
    n.add(10);
    n.add(20);
    n.add(30);
    SPointerList p;
    int dummy = 0;
    p.add(&dummy);
    SPointList pts;
    pts.add(1, 2);

    const Case cases[] = {
        {"SStringList insertAt count+1",
         [&] { EXPECT_EQ(s.insertAt(4, SString("x")), -1); },
         rangeText("SStringList", "insertAt", 4, 3), true},
        {"SStringList getAt clamps high",
         [&] { EXPECT_STREQ(s.getAt(5).c_str(), "c"); },
         rangeText("SStringList", "getAt", 5, 2), true},
        {"SStringList setAt", [&] { EXPECT_FALSE(s.setAt(3, "x")); },
         rangeText("SStringList", "getAt", 3, 2), true},
        {"SStringList removeAt", [&] { s.removeAt(-1); EXPECT_EQ(s.getCount(), 3); },
         rangeText("SStringList", "removeAt", -1, 2), true},
        {"empty SStringList getAt gives an empty text",
         [&] { EXPECT_STREQ(empty.getAt(0).c_str(), ""); },
         rangeText("SStringList", "getAt", 0, -1), true},
        {"SNumList getAt -1 logs and clamps", [&] { EXPECT_EQ(n.getAt(-1), 10); },
         rangeText("SNumList", "getAt", -1, 2), false},
        {"SNumList insertAt", [&] { EXPECT_EQ(n.insertAt(9), -1); },
         rangeText("SNumList", "insertAt", 9, 3), true},
        {"SNumList removeAt", [&] { n.removeAt(3); },
         rangeText("SNumList", "removeAt", 3, 2), true},
        {"SPointerList getAt logs and clamps", [&] { EXPECT_EQ(p.getAt(7), &dummy); },
         rangeText("SPointerList", "getAt", 7, 0), false},
        {"SPointerList setAt", [&] { EXPECT_FALSE(p.setAt(1, nullptr)); },
         rangeText("SPointerList", "getAt", 1, 0), true},
        {"SPointList getAt gives the fallback silently",
         [&] {
             SPoint& f = pts.getAt(9);
             EXPECT_TRUE(pts.isFallback(&f));
             EXPECT_EQ(f, SPoint(0, 0));
             EXPECT_FALSE(pts.isFallback(&pts.getAt(0)));
         },
         "", false},
        {"SPointList insertAt", [&] { EXPECT_EQ(pts.insertAt(-1), -1); },
         rangeText("SPointList", "insertAt", -1, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SError local;
        presenter.reset();
        c.action();
        if (c.text.empty()) {
            EXPECT_EQ(presenter.callCount(), 0u);
            EXPECT_STREQ(local.getProtocol().c_str(), "");
        } else if (c.box) {
            ASSERT_EQ(presenter.callCount(), 1u);
            EXPECT_EQ(presenter.lastCall().text, c.text);
            EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
            EXPECT_EQ(presenter.lastCall().flags, UINT(MB_ICONERROR));
        } else {
            EXPECT_EQ(presenter.callCount(), 0u);
            // The protocol holds the entry in cp1252 with continuation lines indented.
            SString expected;
            expected.fromUtf8(c.text.c_str());
            expected.trim();
            expected.replace("\r\n", "\r\n\t");
            EXPECT_NE(local.getProtocol().find(expected), -1) << local.getProtocol().c_str();
        }
    }
}

// The element handed out for a bad index of an empty list is harmless: writing into it
// leaves nothing behind.
TEST_F(ListTest, SpareElementIsResetOnEveryUse)
{
    SNumList n;
    n.getAt(0) = 5;
    EXPECT_EQ(n.getAt(0), 0);
    EXPECT_EQ(n.getCount(), 0);

    SStringList s;
    s.getAt(2) = "kept?";
    EXPECT_STREQ(s.getAt(0).c_str(), "");
    EXPECT_EQ(s.getCount(), 0);

    SPointList pts;
    pts.getAt(3).set(7, 7);
    EXPECT_EQ(pts.getAt(3), SPoint(0, 0));
}

namespace {
// Exposes the allocated slot count.
class ProbeList : public SNumList {
public:
    int slotCount() const { return slots.nSizeBytes / int(sizeof(int)); }
};
} // namespace

// A list filled one element at a time (the lines of a long run) grows by half again, not by
// a fixed step: 200,000 elements move it a few dozen times, not two thousand, and it never
// holds more than about twice its elements; emptied, it gives the room back.
TEST(ArrayListGrowth, GrowsByHalfAgainAndGivesTheRoomBack)
{
    ProbeList l;
    EXPECT_EQ(l.slotCount(), 10);
    int moves = 0;
    int slots = l.slotCount();
    for (int i = 0; i < 200000; ++i) {
        l.add(i);
        if (l.slotCount() == slots)
            continue;
        ++moves;
        EXPECT_GE(l.slotCount(), slots + slots / 2) << "at " << l.getCount();
        slots = l.slotCount();
    }
    EXPECT_LE(moves, 30);
    EXPECT_GT(l.slotCount(), l.getCount());
    EXPECT_LE(l.slotCount(), 2 * l.getCount() + 150);
    EXPECT_EQ(l.getAt(199999), 199999);
    while (l.getCount() > 10)
        l.removeAt(l.getCount() - 1);
    EXPECT_LE(l.slotCount(), 2 * 10 + 150);
    l.removeAll();
    EXPECT_GE(l.slotCount(), 1);
    EXPECT_LE(l.slotCount(), 150);
}

TEST(ArrayList, InsertFindAddUniqueSortSwap)
{
    SNumList n;
    EXPECT_EQ(n.insertAt(0, 3), 0);
    EXPECT_EQ(n.insertAt(1, 1), 1);
    EXPECT_EQ(n.insertAt(2, 2), 2);   // index = count appends
    EXPECT_EQ(n.add(1, true), 1);
    EXPECT_EQ(n.getCount(), 3);
    EXPECT_EQ(n.add(1, false), 3);
    EXPECT_EQ(n.removeValue(1), 2);
    n.add(1);
    n.sort(-1);
    EXPECT_EQ(items(n), (std::vector<int>{3, 2, 1}));
    n.add(-5);
    n.sort(1);
    EXPECT_EQ(items(n), (std::vector<int>{-5, 1, 2, 3}));
    n.swap(0, 3);
    n.swap(0, 4);   // invalid: nothing
    EXPECT_EQ(items(n), (std::vector<int>{3, 1, 2, -5}));
    EXPECT_EQ(n.find(2, 0), 2);
    EXPECT_EQ(n.find(3, 1), -1);

    SStringList s = strings({"abc", "Xy", "b"});
    EXPECT_EQ(s.find("ABC"), -1);
    s.bIgnoreCase = 1;
    EXPECT_EQ(s.find("ABC"), 0);
    s.bIgnoreCase = 0;
    s.sort(1);
    EXPECT_EQ(items(s), (std::vector<std::string>{"Xy", "abc", "b"}));
    SStringList copy(s);
    copy.getAt(0) = "changed";
    EXPECT_STREQ(s.getAt(0).c_str(), "Xy");
    EXPECT_EQ(copy.addAll(s, true), 1);
}

// Texts stored in a list pass through the SString assignment: a "~~" literal is translated.
TEST(ArrayList, StoredTextsAreTranslated)
{
    SStringList s;
    s.add("~~k~~Ja~~Yes");
    EXPECT_STREQ(s.getAt(0).c_str(), "Ja");
}

TEST(StringListSplit, SplitJoinAndArguments)
{
    struct Case {
        const char* text;
        const char* sep;
        bool emptyGivesNone;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a;;b", ";", false, {"a", "", "b"}},
        {"", ";", false, {""}},
        {"a;b;", ";", false, {"a", "b", ""}},
        {"a--b", "--", false, {"a", "b"}},
        {"abc", ";", false, {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SStringList l = strings({"old"});
        EXPECT_EQ(l.split(c.text, c.sep, c.emptyGivesNone), int(c.pieces.size()));
        EXPECT_EQ(items(l), c.pieces);
        EXPECT_STREQ(l.join(c.sep).c_str(), c.text);
    }
    SStringList keep = strings({"old"});
    EXPECT_EQ(keep.split("", ";", true), 0);
    EXPECT_EQ(items(keep), (std::vector<std::string>{"old"}));

    struct ArgCase {
        const char* text;
        std::vector<std::string> args;
    };
    const ArgCase argCases[] = {
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"  one\ttwo  ", {"one", "two"}},
        {"-U flash:w:\"x y.hex\":i -p m8", {"-U", "flash:w:\"x y.hex\":i", "-p", "m8"}},
        {"\" padded \" \"\"", {"padded"}},
        {"", {}},
    };
    for (const ArgCase& c : argCases) {
        SCOPED_TRACE(c.text);
        SStringList l = strings({"old"});
        EXPECT_EQ(l.splitArguments(c.text), int(c.args.size()));
        EXPECT_EQ(items(l), c.args);
    }
}

TEST(StringListSplit, AddSplitAndBracketed)
{
    SStringList l = strings({"b"});
    EXPECT_EQ(l.addSplit("a,b,c", ",", true), 2);
    EXPECT_EQ(items(l), (std::vector<std::string>{"b", "a", "c"}));

    struct Case {
        const char* text;
        const char* brackets;
        bool apostrophe;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a,(b,c),d", "()", false, {"a", "(b,c)", "d"}},
        {"f(x,[1,2]),,g", "()[]", false, {"f(x,[1,2])", "", "g"}},
        {"'(,b,c", "()", true, {"'(", "b", "c"}},
        {"a,b,", "()", false, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SStringList s;
        EXPECT_EQ(s.splitBracketed(c.text, ',', c.brackets, c.apostrophe), int(c.pieces.size()));
        EXPECT_EQ(items(s), c.pieces);
    }
}

TEST(NumList, SplitJoinSizesAndNumbers)
{
    SNumList n;
    EXPECT_EQ(n.split("1,0x10,", ","), 2);
    EXPECT_EQ(items(n), (std::vector<int>{1, 16}));
    EXPECT_STREQ(n.join(", ").c_str(), "1, 16");

    struct SizeCase {
        int total;
        const char* text;
        float scale;
        std::vector<int> sizes;
    };
    const SizeCase sizes[] = {
        {500, "100,*,20%", 1.0f, {100, 300, 100}},
        {100, "50,*,80", 1.0f, {50, 0, 80}},   // no rest left: the star stays 0
        {200, "10,", 2.0f, {20, 0}},
        {99, "*,*,33%", 1.0f, {0, 66, 33}},    // the last star wins
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.text);
        n.parseSizes(c.total, c.text, c.scale);
        EXPECT_EQ(items(n), c.sizes);
    }

    SString bad;
    EXPECT_TRUE(n.parseNumbers("1, 0x1F 0b101 #FF0000 \"Ab\"", true, &bad));
    EXPECT_EQ(items(n), (std::vector<int>{1, 31, 5, 255, 'A', 'b'}));
    EXPECT_FALSE(n.parseNumbers("7 12ab 9", true, &bad));
    EXPECT_STREQ(bad.c_str(), "12ab");
    EXPECT_EQ(items(n), (std::vector<int>{7}));
    EXPECT_TRUE(n.parseNumbers("3", false, nullptr));
    EXPECT_EQ(items(n), (std::vector<int>{7, 3}));
}

namespace {
class ObservedPoints : public SPointList {
public:
    void changed(int index) override { calls.push_back(index); }
    std::vector<int> calls;
};
} // namespace

TEST(PointList, ParseToTextAndChangeHook)
{
    SPointList pts;
    EXPECT_EQ(pts.parse("1,2;30,-4;5,6", ",", ";"), 3);
    EXPECT_STREQ(pts.toText(",", ";").c_str(), "1,2;30,-4;5,6");
    EXPECT_EQ(pts.find(SPoint(30, -4)), 1);
    SPointList twice;
    twice.addAll(pts);
    twice.addAll(twice);
    EXPECT_EQ(twice.getCount(), 6);

    ObservedPoints o;
    o.add(1, 1);
    o.insertAt(0);
    o.setAt(1, SPoint(2, 2));
    o.removeAt(0);
    o.removeAll();
    EXPECT_EQ(o.calls, (std::vector<int>{0, 0, 0, 1, -1, -1, -1}));
}
