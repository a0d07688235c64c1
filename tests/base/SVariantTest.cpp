// SVariant: conversions between the held VARIANT and texts, integers and booleans.
#include "SVariant.h"

#include <gtest/gtest.h>

TEST(SVariant, HoldsAndConverts)
{
    SVariant text(SString("42"));
    EXPECT_EQ(text.getVariantPtr()->vt, VT_BSTR);
    EXPECT_EQ(text.toInt(), 42);
    EXPECT_EQ(text.getVariantPtr()->vt, VT_I4);
    EXPECT_EQ(text.getVariantPtr()->lVal, 42);

    SVariant yes(true);
    EXPECT_EQ(yes.getVariant().vt, VT_BOOL);
    EXPECT_EQ(yes.getVariant().boolVal, -1);
    EXPECT_TRUE(yes.toBool());
    SVariant no(false);
    EXPECT_FALSE(no.toBool());

    SVariant big(70000);
    EXPECT_EQ(big.getVariant().vt, VT_INT);
    EXPECT_EQ(big.toInt(), 70000);

    // A literal chooses the text form, not bool.
    SVariant literal("Gr\xF6\xDF" "e");
    EXPECT_EQ(literal.getVariant().vt, VT_BSTR);
    EXPECT_STREQ(literal.toString().c_str(), "Gr\xF6\xDF" "e");

    SVariant bad(SString("abc"));
    EXPECT_EQ(bad.toInt(), 0);
    EXPECT_EQ(bad.getVariant().vt, VT_BSTR);   // unchanged
    EXPECT_FALSE(bad.toBool());

    SVariant copy(bad.getVariant());   // a deep copy of the BSTR
    bad = 5;
    EXPECT_STREQ(copy.toString().c_str(), "abc");
    EXPECT_STREQ(bad.toString().c_str(), "5");
    copy.clear();
    EXPECT_EQ(copy.getVariant().vt, VT_EMPTY);

    SVariant assigned;
    assigned = SString("~~k~~Ja~~Yes");   // the SString was translated already
    EXPECT_STREQ(assigned.toString().c_str(), "Ja");
}
