// SMapStringToMem: the job map, sorted as its users expect, and its text form.
#include "SMapStringToMem.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SMem block(const char* text)
{
    return SMem(SString(text));
}

} // namespace

TEST(SMapStringToMem, SortedMapInsertsInKeyOrder)
{
    SMapStringToMem map;
    map.setSorted(true);
    // setAt returns 1 when it adds a key and 0 when it replaces the value of a present one.
    EXPECT_EQ(map.setAt(SString("b"), block("2")), 1);
    EXPECT_EQ(map.setAt(SString("a"), block("1")), 1);
    EXPECT_EQ(map.setAt(SString("c"), block("3")), 1);
    EXPECT_EQ(map.setAt(SString("ab"), block("x")), 1);
    ASSERT_EQ(map.getCount(), 4);
    EXPECT_EQ(str(*map.getKeyAt(0)), "a");
    EXPECT_EQ(str(*map.getKeyAt(1)), "ab");
    EXPECT_EQ(str(*map.getKeyAt(2)), "b");
    EXPECT_EQ(str(*map.getKeyAt(3)), "c");
    // A miss returns the bitwise complement of the index where the key would go. "bb" belongs
    // between "b" at 2 and "c" at 3, so the result is ~3 = -4, which cannot be mistaken for a hit.
    EXPECT_EQ(map.find(SString("bb")), ~3);
}

TEST(SMapStringToMem, SwitchingToSortedSortsAtOnce)
{
    SMapStringToMem map;
    // These keys go in while the map is still unsorted; setSorted has to reorder entries that
    // already exist, not just later ones.
    map.set(SString("write-flash-file"), block("f"));
    map.set(SString("read-signature"), block("s"));
    map.set(SString("Write"), block("W"));
    map.setSorted(true);
    EXPECT_EQ(str(*map.getKeyAt(0)), "Write") << "upper case sorts first: keys compare by byte";
    EXPECT_EQ(str(*map.getKeyAt(1)), "read-signature");
    EXPECT_EQ(str(*map.getKeyAt(2)), "write-flash-file");
}

TEST(SMapStringToMem, PresentKeyGetsANewCopyAndAbsentKeysTheDefault)
{
    SMapStringToMem map;
    map.setSorted(true);
    SMem value = block("abc");
    map.set(SString("k"), value);
    value.setAt(0, 'X');
    EXPECT_EQ(map[SString("k")]->getAt(0), 'a') << "the map holds a copy";

    // The argument refers to the value being replaced, so its bytes must not be lost before they
    // have been copied.
    EXPECT_EQ(map.setAt(SString("k"), *map[SString("k")]), 0) << "its own value may be set again";
    EXPECT_EQ(map.setAt(SString("k"), block("zz")), 0);
    EXPECT_EQ(map.getCount(), 1);
    EXPECT_EQ(map[SString("k")]->getSize(), 2);

    SMem* absent = map[SString("missing")];
    EXPECT_EQ(absent->getSize(), 100);
    // An index past the end and a negative one both give the shared default block, so callers can
    // compare addresses to detect a miss.
    EXPECT_EQ(map.getValueAt(5), map.getValueAt(-1)) << "one default block, told apart by its address";
    EXPECT_EQ(map.getCount(), 1);

    // Unlike operator[], which left the count at 1 for a missing key, getOrCreate adds the entry.
    SMem* created = map.getOrCreate(SString("new"));
    EXPECT_EQ(created->getSize(), 100);
    EXPECT_EQ(map.getCount(), 2);
}

TEST(SMapStringToMem, ToTextPutsAHexDumpAfterEachKey)
{
    SMapStringToMem map;
    map.setSorted(true);
    SMem sig(0u);
    sig += static_cast<uint8_t>(0x1E);
    sig += static_cast<uint8_t>(0x95);
    sig += static_cast<uint8_t>(0x0F);
    map.set(SString("read-signature"), sig);
    // Thirteen of the sixteen groups are absent, 13 * 3 = 39 blanks. The separator stands only
    // between entries: the CR LF at the end belongs to the dump itself.
    EXPECT_EQ(str(map.toText(SString("="), SString("\r\n"))),
              "read-signature=0 1E 95 0F " + std::string(39, ' ') + " .\x95.\r\n");

    map.set(SString("a"), block("A"));
    EXPECT_EQ(str(map.toText(SString("="), SString("|"))),
              "a=0 41 " + std::string(45, ' ') + " A\r\n|read-signature=0 1E 95 0F " +
                  std::string(39, ' ') + " .\x95.\r\n");
    EXPECT_EQ(str(SMapStringToMem().toText(SString("="), SString("|"))), "");
}
