#include "SString.h"

#include <gtest/gtest.h>

TEST(SStringSmoke, AssignAndCut)
{
    SString s("abcde");
    EXPECT_EQ(s.mid(-2), "de");
    EXPECT_EQ(s.mid(1, -1), "bcd");
}
