// The PDF generator's lists: insertion, fallback element, growth, range boxes and the
// typed additions (find, getByPage, the line-style argument order).
#include "Presenter.h"
#include "SError.h"
#include "SLanguage.h"
#include "SPdfLists.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SPdfListsTest : public ::testing::Test {
protected:
    SLanguage language;
    SError error;
    ScriptedPresenter presenter;
    ScopedPresenter installed{presenter};
};

// Array capacity in elements, read through the list's slot storage.
template <typename T>
class Probe : public T {
public:
    int capacity() const { return this->slots.slots(); }
};

} // namespace

TEST_F(SPdfListsTest, InsertAppendsAtCountAndRefusesOutside)
{
    SPdfLinkList list;
    EXPECT_EQ(list.insertNewAt(0), 0);
    EXPECT_EQ(list.insertNewAt(1), 1);   // at count: appends
    list.getAt(1)->page = 7;
    EXPECT_EQ(list.insertNewAt(1), 1);   // in the middle: later elements move up
    EXPECT_EQ(list.getAt(2)->page, 7);
    EXPECT_EQ(list.getAt(1)->page, 0);
    EXPECT_EQ(presenter.callCount(), 0u);

    for (int bad : {4, -1}) {
        presenter.reset();
        EXPECT_EQ(list.insertNewAt(bad), -1);
        ASSERT_EQ(presenter.callCount(), 1u);
        auto call = presenter.lastCall();
        EXPECT_EQ(call.caption, "Fehler !");
        EXPECT_EQ(call.flags, UINT(MB_ICONERROR));
        EXPECT_NE(call.text.find("Fehler in der Liste: SPdfLinkList.insertAt(..)"), std::string::npos) << call.text;
        EXPECT_NE(call.text.find("Angefordert wurde: " + std::to_string(bad)), std::string::npos);
    }
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(list.getSize(), 3);
}

TEST_F(SPdfListsTest, SetAtAndRemoveAtOutsideShowTheirBoxes)
{
    SPdfFontFileList list;
    list.add("a.z", 1, 2, 0);
    SPdfFontFile f;
    f.name = "b";
    presenter.reset();
    EXPECT_FALSE(list.setAt(1, f));
    EXPECT_NE(presenter.lastCall().text.find("SPdfFontFileList.getAt(..)"), std::string::npos);
    list.removeAt(5);
    EXPECT_NE(presenter.lastCall().text.find("SPdfFontFileList.removeAt(..)"), std::string::npos);
    EXPECT_EQ(presenter.callCount(), 2u);
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(str(list.getAt(0)->name), "a.z");

    EXPECT_EQ(list.insertAt(1, f), 1);   // insertion plus copy
    EXPECT_EQ(str(list.getAt(1)->name), "b");
    EXPECT_EQ(list.insertAt(9, f), -1);
}

TEST_F(SPdfListsTest, FallbackElementIsSharedAndKeepsWhatWasWritten)
{
    SPdfLinkList list;
    SPdfLink* fallback = list.getAt(-1);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->page, 0);
    EXPECT_TRUE(list.isFallback(fallback));
    fallback->page = 42;
    SPdfLink* again = list.getAt(99);
    EXPECT_EQ(again, fallback);
    EXPECT_EQ(again->page, 42);
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(presenter.callCount(), 0u);   // no message for a bad getAt

    list.add(3, 1.5f);
    EXPECT_FALSE(list.isFallback(list.getAt(0)));
}

TEST_F(SPdfListsTest, CapacityFollowsTheGrowthRule)
{
    Probe<SPointFloatList> list;
    EXPECT_EQ(list.capacity(), 0);
    list.add(1, 2);
    EXPECT_EQ(list.capacity(), 102);
    while (list.getCount() < 101)
        list.add(0, 0);
    EXPECT_EQ(list.capacity(), 102);
    list.add(0, 0);   // the 102nd element: room for half again, and 101 more
    EXPECT_EQ(list.capacity(), 254);
    while (list.getCount() > 52)
        list.removeAt(list.getCount() - 1);
    EXPECT_EQ(list.capacity(), 254);   // at most twice the elements and 150 more
    list.removeAt(0);
    EXPECT_EQ(list.capacity(), 177);
    EXPECT_FLOAT_EQ(list.getAt(0)->x, 0);   // the first point was removed
    list.removeAll();
    EXPECT_EQ(list.getCount(), 0);
}

TEST_F(SPdfListsTest, GetByPageCopiesTheAreasOfOnePage)
{
    SPdfPageLinkList all;
    all.add(1, 2, 3, 4, "http://a", 1);
    all.add(5, 6, 7, 8, "2", 2);
    all.add(9, 10, 11, 12, "http://b", 1);

    SPdfPageLinkList out;
    out.add(0, 0, 0, 0, "old", 9);
    ASSERT_TRUE(all.getByPage(1, out));
    ASSERT_EQ(out.getCount(), 2);
    EXPECT_EQ(str(out.getAt(0)->link), "http://a");
    EXPECT_EQ(str(out.getAt(1)->link), "http://b");
    EXPECT_FLOAT_EQ(out.getAt(1)->height, 12);
    out.getAt(0)->x = 100;   // a copy: the list's own element stays
    EXPECT_FLOAT_EQ(all.getAt(0)->x, 1);

    EXPECT_FALSE(all.getByPage(3, out));
    EXPECT_EQ(out.getCount(), 0);
}

TEST_F(SPdfListsTest, FindComparesKeysExactly)
{
    SPdfFontList fonts;
    fonts.getAt(fonts.addNew())->key = "helvetica";
    fonts.getAt(fonts.addNew())->key = "helveticaB";
    EXPECT_EQ(fonts.find("helveticaB"), 1);
    EXPECT_EQ(fonts.find("Helvetica"), -1);

    SPdfImageList images;
    images.getAt(images.addNew())->file = "a.png";
    EXPECT_EQ(images.find("a.png"), 0);
    EXPECT_EQ(images.find("A.png"), -1);

    SPdfFontFileList files;
    files.add("f.z", 10, 20, 0);
    EXPECT_EQ(files.find("f.z"), 0);
    EXPECT_EQ(files.getAt(0)->length2, 20);
}

TEST_F(SPdfListsTest, LineStyleArgumentsReachTheirFields)
{
    SPdfLineStyle style;
    EXPECT_EQ(style.color, 0);
    style.set(0.5f, "round", "bevel", "3,1", 2, 0xFF);
    EXPECT_EQ(str(style.cap), "round");
    EXPECT_EQ(str(style.join), "bevel");
    EXPECT_EQ(str(style.dash), "3,1");

    SPdfLineStyleList list;
    list.add(1, "butt", "2,2", "miter", 1, -2);   // width, cap, dash, join, phase, colour
    const SPdfLineStyle* s = list.getAt(0);
    EXPECT_EQ(str(s->cap), "butt");
    EXPECT_EQ(str(s->dash), "2,2");
    EXPECT_EQ(str(s->join), "miter");
    EXPECT_FLOAT_EQ(s->phase, 1);
    EXPECT_EQ(s->color, -2);
}

TEST_F(SPdfListsTest, RecordsCopyEveryMember)
{
    SPdfImageList images;
    SPdfImage image;
    image.file = "x.png";
    image.width = 3;
    image.transparency.add("7");
    image.data.append("abc", 3);
    images.add(image);
    image.data.setSize(0);
    const SPdfImage* copy = images.getAt(0);
    EXPECT_EQ(copy->data.getSize(), 3);
    EXPECT_EQ(copy->transparency.getCount(), 1);
    EXPECT_EQ(copy->width, 3);
    EXPECT_EQ(std::string(copy->getClassName()), "SPdfImage");
    EXPECT_EQ(std::string(images.getClassName()), "SPdfImageList");
}
