#include "SFileFind.h"

#include "SStringList.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace {

std::vector<std::string> sorted(SStringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.getCount(); ++i)
        out.push_back(str(list.getAt(i)));
    std::sort(out.begin(), out.end());
    return out;
}

// top/ a.hex  b.HEX  noext  .hidden  sub/ c.hex  sub/deep/ d.hex  empty/  loop -> top
struct Tree {
    TempFolder dir;
    std::string top;
    Tree()
    {
        top = dir.path() + "/top";
        dir.write("top/a.hex", "12345");
        dir.write("top/b.HEX", "");
        dir.write("top/noext", "");
        dir.write("top/.hidden", "");
        dir.write("top/sub/c.hex", "");
        dir.write("top/sub/deep/d.hex", "");
        std::filesystem::create_directory(top + "/empty");
        std::filesystem::create_directory_symlink(top, top + "/sub/loop");
    }
};

TEST(SFileFindTest, ExistsForFilesFoldersAndPatterns)
{
    Tree t;
    EXPECT_TRUE(SFileFind::exists(t.top.c_str()));
    EXPECT_TRUE(SFileFind::exists((t.top + "/").c_str()));
    EXPECT_TRUE(SFileFind::exists((t.top + "/a.hex").c_str()));
    EXPECT_TRUE(SFileFind::exists((t.top + "/*.hex").c_str()));
    EXPECT_TRUE(SFileFind::exists((t.top + "/?.HEX").c_str()));
    EXPECT_FALSE(SFileFind::exists((t.top + "/*.eep").c_str()));
    EXPECT_FALSE(SFileFind::exists((t.top + "/A.hex").c_str()));   // case-sensitive
    EXPECT_FALSE(SFileFind::exists((t.top + "/missing").c_str()));
    EXPECT_FALSE(SFileFind::exists(""));
}

TEST(SFileFindTest, WalksEntriesWithTheirData)
{
    Tree t;
    SFileFind find;
    std::vector<std::string> names;
    for (bool ok = find.findFirst((t.top + "/*.*").c_str()); ok; ok = find.findNext()) {
        names.push_back(str(find.getName()));
        if (find.getName() == "a.hex") {
            EXPECT_EQ(find.getSize(), 5);
            EXPECT_FALSE(find.isDirectory());
            EXPECT_EQ(str(find.getFullName()), t.top + "/a.hex");
            EXPECT_GT(find.getWriteTime().getTimeValue(), 0);
        }
        if (find.getName() == "sub") {
            EXPECT_TRUE(find.isDirectory());
        }
        if (find.getName() == "..") {
            EXPECT_TRUE(find.isDotEntry());
        }
    }
    // "*.*" means every name, in byte order, dot entries included.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".hidden", "a.hex", "b.HEX", "empty", "noext", "sub"}));
    EXPECT_FALSE(find.findFirst((t.top + "/*.none").c_str()));
    EXPECT_FALSE(find.findNext());
}

TEST(SFileFindTest, ListHonoursItsFlags)
{
    Tree t;
    struct Case {
        const char* subfolders;
        const char* pattern;
        int flags;
        std::vector<std::string> expected;   // relative to top, sorted
    };
    const Case cases[] = {
        {"", "*.*", 0x1001, {".hidden", "a.hex", "b.HEX", "noext"}},
        {"", "*.*", 0x1002, {"empty", "sub"}},
        {"", "*.*", 0x1004, {".", ".."}},
        {"", "*.hex", 0x1003, {"a.hex"}},
        {"*", "*.hex", 0x1001, {"a.hex", "sub/c.hex", "sub/deep/d.hex"}},   // the loop is not followed
        {"*.*", "*", 0x1002, {"empty", "sub", "sub/deep", "sub/loop"}},
        {"su*", "*.hex", 0x1001, {"a.hex", "sub/c.hex"}},
    };
    for (const Case& c : cases) {
        SStringList out;
        int n = SFileFind::list(t.top.c_str(), out, c.subfolders, c.pattern, c.flags);
        EXPECT_EQ(n, int(c.expected.size())) << c.pattern << " " << c.flags;
        EXPECT_EQ(sorted(out), c.expected) << c.pattern << " " << c.flags;
    }

    // Without 0x1000 the names are absolute.
    SStringList abs;
    SFileFind::list(t.top.c_str(), abs, "", "a.*", 0x0001);
    EXPECT_EQ(sorted(abs), (std::vector<std::string>{t.top + "/a.hex"}));

    // A relative folder still gives names relative to it.
    std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(chdir(t.dir.path().c_str()), 0);
    SStringList rel;
    SFileFind::list("top/sub", rel, "*", "*.hex", 0x1001);
    EXPECT_EQ(sorted(rel), (std::vector<std::string>{"c.hex", "deep/d.hex"}));
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST(SFileFindTest, UniqueFlagCountsOnlyWhatItAppends)
{
    Tree t;
    SStringList out;
    EXPECT_EQ(SFileFind::list(t.top.c_str(), out, "", "*.hex", 0x2001), 1);
    EXPECT_EQ(SFileFind::list(t.top.c_str(), out, "*", "*.hex", 0x2001), 2);
    EXPECT_EQ(out.getCount(), 3);
    EXPECT_EQ(SFileFind::list(t.top.c_str(), out, "", "*.hex", 0x0001), 1);
    EXPECT_EQ(out.getCount(), 4);
}

}  // namespace
