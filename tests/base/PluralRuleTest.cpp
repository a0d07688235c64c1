// A language's plural rule as gettext writes it, read for a count: the forms of the languages
// we ship and the usual rules of others, and rules that cannot be read or give no valid form.
#include "PluralRule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kPolish =
    "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";
const char* const kFrench = "nplurals=2; plural=(n > 1);";
const char* const kCzech = "nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;";
const char* const kRussian =
    "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";
const char* const kJapanese = "nplurals=1; plural=0;";

TEST(PluralRule, EachCountTakesItsLanguagesForm)
{
    struct Case {
        const char* rule;
        unsigned long long n;
        unsigned form;
        unsigned forms;
    } cases[] = {
        {kPolish, 1, 0, 3},       {kPolish, 2, 1, 3},   {kPolish, 4, 1, 3},     {kPolish, 5, 2, 3},
        {kPolish, 12, 2, 3},      {kPolish, 14, 2, 3},  {kPolish, 22, 1, 3},    {kPolish, 25, 2, 3},
        {kPolish, 0, 2, 3},       {kPolish, 101, 2, 3}, {kPolish, 1024, 1, 3},  {kPolish, 8192, 1, 3},
        {kPolish, 1000, 2, 3},
        {kFrench, 0, 0, 2},       {kFrench, 1, 0, 2},   {kFrench, 2, 1, 2},     {kFrench, 100, 1, 2},
        {pluralrule::kGermanic.data(), 0, 1, 2},        {pluralrule::kGermanic.data(), 1, 0, 2},
        {pluralrule::kGermanic.data(), 2, 1, 2},        {kCzech, 3, 1, 3},      {kCzech, 5, 2, 3},
        {kRussian, 21, 0, 3},     {kRussian, 11, 2, 3}, {kRussian, 23, 1, 3},   {kJapanese, 7, 0, 1},
        {"nplurals=2; plural=n != 1;", 1, 0, 2},         {"plural=(n!=1); nplurals=2;", 3, 1, 2},
        {"nplurals = 2 ; plural = !(n == 1) ;", 3, 1, 2}, {"nplurals=2; plural=(n - 1) * 3 / 3 > 0;", 5, 1, 2},
        {kPolish, 18446744073709551615ull, 2, 3},
    };
    for (const Case& c : cases) {
        unsigned form = 99;
        unsigned forms = 99;
        ASSERT_TRUE(pluralrule::formOf(c.rule, c.n, &form, &forms)) << c.rule << " n=" << c.n;
        EXPECT_EQ(form, c.form) << c.rule << " n=" << c.n;
        EXPECT_EQ(forms, c.forms) << c.rule;
    }
}

TEST(PluralRule, ARuleThatCannotBeReadOrGivesNoFormIsRefused)
{
    const char* const rules[] = {
        "",
        "nplurals=2;",
        "plural=(n != 1);",
        "nplurals=2; plural=",
        "nplurals=2; plural=(n != 1",
        "nplurals=2; plural=(n != 1));",
        "nplurals=2; plural=n % 0;",
        "nplurals=2; plural=n / (n - n);",
        "nplurals=2; plural=2;",             // a form outside the two
        "nplurals=2; plural=n;",             // for n=5: form 5
        "nplurals=0; plural=0;",
        "nplurals=7; plural=0;",
        "nplurals=2; plural=(x != 1);",
        "nplurals=2; plural=(n = 1);",
        "nplurals=2; plural=(n != 1) junk;",
    };
    for (const char* rule : rules) {
        unsigned form = 99;
        EXPECT_FALSE(pluralrule::formOf(rule, 5, &form)) << rule;
        EXPECT_EQ(form, 99u) << rule;
    }
}

} // namespace
