// PluralRule: which plural form of a text a count takes, by a language's rule as gettext writes
// it ("nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);"):
// a C expression of n with integers, ! * / % + - < > <= >= == != && || ?: and parentheses.
#pragma once

#include <string_view>

namespace pluralrule {

// The form of count n: 0 .. forms-1. False when the rule cannot be read, names no number of
// forms, or gives a form outside them (or divides by zero) for n.
bool formOf(std::string_view rule, unsigned long long n, unsigned* form, unsigned* forms = nullptr);

// The rule of German and English: one form for 1, the other for every other count.
inline constexpr std::string_view kGermanic = "nplurals=2; plural=(n != 1);";

} // namespace pluralrule
