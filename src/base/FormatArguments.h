// FormatArguments: which arguments a printf format reads, and as what, by position. The
// language table compares a text's arguments with those of the literal the caller formats,
// and the build's text tool checks the texts of the language files the same way; so this
// file uses the standard library only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace formatargs {

// The type each argument of the format is read as, argument 1 first: "i" an int (or a
// smaller integer), "li"/"lli"/"zi"... a longer integer, "f"/"Lf" a floating-point number,
// "s"/"ls" a string, "p" a pointer. Numbered conversions ("%2$s", "%1$*3$d") and plain ones
// ("%s", "%*d") give the same list for the same arguments. False for a format that cannot
// be given its arguments safely: "%n" or an unknown conversion, numbered and plain
// conversions mixed, one argument read as two types, or a numbered argument left out before
// a later one (printf could not know its type). numbered, when given, tells whether the
// format's conversions are numbered (false for a format without any).
bool read(std::string_view format, std::vector<std::string>& types, bool* numbered = nullptr);

} // namespace formatargs
