// Array maps: linear and sorted lookup with the complement insert position, defaults,
// parse, toText and substitute.
#include "SMapNumToNum.h"
#include "SMapNumToPointer.h"
#include "SMapNumToString.h"
#include "SMapStringToNum.h"
#include "SMapStringToString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> keys(SMapStringToString& m)
{
    std::vector<std::string> v;
    for (int i = 0; i < m.getCount(); ++i)
        v.emplace_back(m.getKeyAt(i)->c_str());
    return v;
}

std::string text(SMapStringToString& m)
{
    return m.toText("=", ";").c_str();
}

} // namespace

TEST(ArrayMap, FindGivesIndexOrComplementOfInsertPosition)
{
    SMapStringToString empty;
    EXPECT_EQ(empty.find("x"), -1);
    empty.setSorted(true);
    EXPECT_EQ(empty.find("x"), -1);

    SMapStringToString m;
    m.set("d", "4");
    m.set("b", "2");
    m.set("f", "6");
    struct Case {
        const char* key;
        int unsorted;
        int sorted;
    };
    // Unsorted order d, b, f: absent keys would be appended. Sorted b, d, f.
    const Case cases[] = {
        {"a", ~3, ~0}, {"b", 1, 0}, {"c", ~3, ~1}, {"d", 0, 1},
        {"e", ~3, ~2}, {"f", 2, 2}, {"g", ~3, ~3}, {"B", ~3, ~0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.find(c.key), c.unsorted) << c.key;
    m.setSorted(true);
    EXPECT_EQ(keys(m), (std::vector<std::string>{"b", "d", "f"}));
    for (const Case& c : cases)
        EXPECT_EQ(m.find(c.key), c.sorted) << c.key;

    // Sorted inserts land at their place; number keys compare signed.
    SMapNumToNum n;
    n.setSorted(true);
    for (int k : {5, -3, 0, 12, -40})
        n.set(k, k * 10);
    std::vector<int> order;
    for (int i = 0; i < n.getCount(); ++i)
        order.push_back(*n.getKeyAt(i));
    EXPECT_EQ(order, (std::vector<int>{-40, -3, 0, 5, 12}));
    EXPECT_EQ(n.find(1), ~3);
    EXPECT_EQ(*n.getValue(-3), -30);
    n.setSorted(false);   // keeps the order, searches linearly again
    n.set(1, 1);
    EXPECT_EQ(*n.getKeyAt(5), 1);
}

TEST(ArrayMap, SetKeepsOrderUntilSortedThenInsertsInPlace)
{
    SMapStringToString m;
    EXPECT_EQ(m.set("b", "1"), 1);
    EXPECT_EQ(m.set("a", "2"), 1);
    EXPECT_EQ(keys(m), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(m.set("b", "3"), 0);
    EXPECT_EQ(m.getCount(), 2);
    EXPECT_EQ(m.set("A", "4"), 1);   // keys differ by case
    m.removeKey("A");
    m.setSorted(true);
    EXPECT_EQ(keys(m), (std::vector<std::string>{"a", "b"}));
    m.set("ab", "5");
    EXPECT_EQ(keys(m), (std::vector<std::string>{"a", "ab", "b"}));
    m.sort(-1);
    EXPECT_EQ(keys(m), (std::vector<std::string>{"b", "ab", "a"}));
}

// Absent keys give the default value by pointer; what a caller writes through it never
// shows in later absent lookups.
TEST(ArrayMap, DefaultValueStaysUnchanged)
{
    SMapStringToString s;
    *s.getValue("none") = "written";
    EXPECT_STREQ(s["other"]->c_str(), "");
    EXPECT_STREQ(s.getValueAt(7)->c_str(), "");
    *s.getKeyAt(-1) = "key";
    EXPECT_STREQ(s.getKeyAt(3)->c_str(), "");
    EXPECT_EQ(s.getCount(), 0);

    SMapNumToNum n;
    *n[4] = 99;
    EXPECT_EQ(*n[5], 0);
    *n.getOrCreate(4) += 2;
    EXPECT_EQ(n.getCount(), 1);
    EXPECT_EQ(*n[4], 2);
    int out = -1;
    EXPECT_FALSE(n.lookup(7, out));
    EXPECT_EQ(out, -1);
    EXPECT_TRUE(n.lookup(4, out));
    EXPECT_EQ(out, 2);

    SMapNumToPointer p;
    EXPECT_EQ(*p[1], nullptr);
    int target = 0;
    p.setAt(1, &target);
    EXPECT_EQ(*p[1], &target);
}

TEST(ArrayMap, IndexAccessRemoveMergeAndCopy)
{
    SMapStringToNum m;
    m.set("x", 1);
    m.set("y", 2);
    SString k;
    int v = 0;
    EXPECT_TRUE(m.getAt(1, k, v));
    EXPECT_STREQ(k.c_str(), "y");
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(m.getAt(2, k, v));
    m.removeAt(5);   // nothing
    EXPECT_EQ(m.getCount(), 2);

    SMapStringToNum other;
    other.set("y", 20);
    other.set("z", 30);
    EXPECT_EQ(m.merge(other), 1);
    EXPECT_STREQ(m.toText("=", ",").c_str(), "x=1,y=20,z=30");

    SMapStringToNum copy(m);
    *copy.getValue("x") = 7;
    EXPECT_EQ(*m["x"], 1);
    EXPECT_EQ(*copy["x"], 7);
    m.swap(0, 2);
    EXPECT_STREQ(m.toText("=", ",").c_str(), "z=30,y=20,x=1");
    m.removeAll();
    EXPECT_EQ(m.getCount(), 0);
    EXPECT_FALSE(m.hasKey("z"));
}

TEST(ArrayMap, ParseAndToText)
{
    struct Case {
        const char* input;
        int result;
        std::string stored;
    };
    const Case cases[] = {
        {"a=1;b=2", 2, "a=1;b=2"},
        {"a=1;b;c=3", 3, "a=1;b=;c=3"},
        {"", 1, "="},
        {"k=v=w;;x=", 3, "k=v=w;=;x="},
        {"a=1;a=2", 2, "a=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        SMapStringToString m;
        m.set("old", "x");
        EXPECT_EQ(m.parse(c.input, ";", "=", true), c.result);
        EXPECT_EQ(text(m), c.stored);
    }
    SMapStringToString keep;
    keep.set("old", "x");
    keep.parse("n=1", ";", "=", false);
    EXPECT_EQ(text(keep), "old=x;n=1");

    SMapNumToNum nn;
    EXPECT_EQ(nn.parse("1=2;3", ";", "="), -1);
    EXPECT_STREQ(nn.toText("=", ";").c_str(), "1=2");
    EXPECT_EQ(nn.parse("0x10=#f00;7=-1", ";", "="), 2);
    EXPECT_STREQ(nn.toText("=", ";").c_str(), "16=255;7=-1");

    SMapNumToString ns;
    EXPECT_EQ(ns.parse("1=eins, 2=zwei", ", ", "="), 2);
    EXPECT_STREQ(ns.toText(":", "|").c_str(), "1:eins|2:zwei");
    SMapStringToNum sn;
    EXPECT_EQ(sn.parse("a=1;b", ";", "="), -1);
    EXPECT_EQ(sn.getCount(), 1);
}

TEST(ArrayMap, SubstituteAndTranslation)
{
    SMapStringToString m;
    m.set("name", "World");
    m.set("n", "1");
    EXPECT_STREQ(m.substitute("Hello $name$ $n$$n$ $x$", "$", "$").c_str(), "Hello World 11 $x$");
    // Keys and values are stored by SString assignment: a "~~" literal is translated.
    m.set("greet", "~~k~~Ja~~Yes");
    EXPECT_STREQ(m["greet"]->c_str(), "Ja");
}
