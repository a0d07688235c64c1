/*
 * Holds a byte string that lives inside the object while short and on the heap once longer, with
 * its length kept apart and a zero byte after it. Nearly everything that writes text ends in
 * assign or append: assign looks up a text starting with "~~" in the language table, append copies
 * bytes as they are, and code that must not translate uses append or writes the buffer itself
 * after reserve. Searching, cutting and replacing build on find, mid and removeAt. The wide and
 * UTF-8 forms share one extra buffer, so making one frees the other.
 */
#include "SString.h"

#include "Cp1252.h"
#include "HexDigit.h"
#include "SLanguage.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::hexValue;

// Ends the process when malloc, realloc or calloc fails, so callers can use the pointer after
// their check without an error path of their own.
[[noreturn]] void fatalAllocation(const char* what)
{
    std::fprintf(stderr, "Assertion failed: %s (out of memory)\n", what);
    std::abort();
}

// Tells whether a text is a key for the language table. A negative length means zero-terminated,
// and then the two bytes alone decide; a given length must cover both tildes.
bool startsWithTildes(const char* text, int length)
{
    if (!text || text[0] != '~' || text[1] != '~')
        return false;
    return length < 0 || length >= 2;
}

// Bytes from 0x80 up are negative where char is signed, so they go through here before a
// comparison with codes such as 0xE4 or a call to isdigit.
inline unsigned char ub(char c) { return static_cast<unsigned char>(c); }

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Upper case for a to z and the three umlauts, independent of the locale. Other accented letters,
// and 0xDF, stay as they are.
char upperByte(char c)
{
    c = asciiUpper(c);
    switch (ub(c)) {
    case 0xE4: return static_cast<char>(0xC4);
    case 0xF6: return static_cast<char>(0xD6);
    case 0xFC: return static_cast<char>(0xDC);
    default: return c;
    }
}

// The reverse of upperByte over the same letters; the two tables must stay in step, since
// CaseForms relies on both.
char lowerByte(char c)
{
    c = asciiLower(c);
    switch (ub(c)) {
    case 0xC4: return static_cast<char>(0xE4);
    case 0xD6: return static_cast<char>(0xF6);
    case 0xDC: return static_cast<char>(0xFC);
    default: return c;
    }
}

// Formats into a fresh buffer, so arguments pointing into the target string stay valid.
// glibc reports the length it needs; output is cut at 1,000,000 bytes (999,999 + zero).
std::string formatToString(const char* format, va_list args)
{
    const int cap = 1000000;
    va_list probe;
    va_copy(probe, args);
    int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    // A negative result is a formatting error and zero an empty text; both give an empty string.
    if (needed <= 0)
        return std::string();
    int size = std::min(needed, cap - 1);
    std::string out(static_cast<size_t>(size) + 1, '\0');
    va_list run;
    // A va_list can be walked only once, so the measuring run and the writing run each get a copy,
    // and the caller's list stays untouched.
    va_copy(run, args);
    std::vsnprintf(out.data(), out.size(), format, run);
    va_end(run);
    // Drops the terminator's place. A zero byte written by a %c argument also ends the text here.
    out.resize(std::strlen(out.c_str()));
    return out;
}

// A format (translated through the language table, as every "~~" text) filled with its
// arguments.
std::string formatTranslated(const char* format, va_list args)
{
    // The lookup has to set length, because it sizes the copy below; left at -1 it would ask for
    // an impossible string. The copy gives vsnprintf a terminated format.
    int length = -1;
    const char* f = SLanguage::instance().translateFormat(format ? format : "", &length);
    std::string fmt(f, static_cast<size_t>(length));
    return formatToString(fmt.c_str(), args);
}

// Like formatTranslated, but n takes part in choosing the text. It is not passed on as an
// argument, so a format that prints the number needs it among args too.
std::string formatPluralTranslated(unsigned long long n, const char* format, va_list args)
{
    int length = -1;
    const char* f = SLanguage::instance().translatePlural(format ? format : "", n, &length);
    std::string fmt(f, static_cast<size_t>(length));
    return formatToString(fmt.c_str(), args);
}

// A text to look for: its bytes in upper and in lower case (both as they are when case
// counts).
struct CaseForms {
    // Folds the searched text once, so a search compares each buffer byte with two prepared bytes
    // instead of converting the buffer. low is first a copy of up, which works because up is
    // declared before it.
    CaseForms(const char* text, int length, bool ignoreCase) : up(text, static_cast<size_t>(length)), low(up)
    {
        if (!ignoreCase)
            return;
        for (auto& c : up)
            c = upperByte(c);
        for (auto& c : low)
            c = lowerByte(c);
    }
    // Whether the text stands in buffer at index.
    bool standsAt(const char* buffer, int index) const
    {
        size_t k = 0;
        while (k < up.size() && (buffer[index + k] == up[k] || buffer[index + k] == low[k]))
            k++;
        return k == up.size();
    }

    std::string up;
    std::string low;
};

// One byte and the HTML entity that stands for it; nonAscii marks the entries that are still used
// when only non-ASCII characters are to be encoded.
struct Entity {
    unsigned char byte;
    const char* text;
    bool nonAscii;
};

const Entity kEntities[] = {
    {0xE4, "&auml;", true},  {0xF6, "&ouml;", true},  {0xFC, "&uuml;", true},
    {0xC4, "&Auml;", true},  {0xD6, "&Ouml;", true},  {0xDC, "&Uuml;", true},
    {0xDF, "&szlig;", true}, {0xB5, "&micro;", true}, {0xB2, "&sup2;", true},
    {0x7E, "&sup3;", true},  {0x80, "&euro;", true},  {0xA9, "&copy;", true},
    {0xAE, "&reg;", true},   {0x27, "&prime;", false}, {0x22, "&quot;", false},
    {0x26, "&amp;", false},  {0x3C, "&lt;", false},   {0x3E, "&gt;", false},
};

// Compares two runs of decimal digits by value.
int compareDigitRuns(const char* a, int na, const char* b, int nb)
{
    while (na > 1 && *a == '0') {
        a++;
        na--;
    }
    while (nb > 1 && *b == '0') {
        b++;
        nb--;
    }
    if (na != nb)
        return na < nb ? -1 : 1;
    int c = std::memcmp(a, b, static_cast<size_t>(na));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

locale_t cLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

} // namespace

// ---- construction -----------------------------------------------------------------------------

SString::SString()
    : nPrecision(10), nCapacity(kInlineCapacity), pBuffer(inlineBuffer), nLength(0), pBufferW(nullptr), nSizeW(0)
{
    // Only the terminator is written: every byte past the length is written before it is
    // ever read (assign, append and setLength end the text with a zero).
    pBuffer[0] = 0;
}

// A length of -1 makes assign measure the text; null gives an empty string, and a "~~" text is
// translated right here.
SString::SString(const char* text) : SString() { assign(text, -1); }

SString::SString(const SString& other) : SString()
{
    // The copy constructor takes over the precision as well; the assignment operator copies the
    // text only.
    nPrecision = other.nPrecision;
    assign(other.pBuffer, other.nLength);
}

SString::SString(char c) : SString() { *this = c; }

SString::SString(BSTR text) : SString() { *this = text; }

SString::SString(const VARIANT& value) : SString() { *this = value; }

SString::SString(SString&& other) noexcept : SString()
{
    if (startsWithTildes(other.pBuffer, other.nLength)) {
        // A copy translates; so does a move, to keep one rule.
        nPrecision = other.nPrecision;
        assign(other.pBuffer, other.nLength);
        return;
    }
    // The source is left with the default precision and, after takeText, an empty text, so it can
    // be used again.
    std::swap(nPrecision, other.nPrecision);
    takeText(other);
}

SString::~SString()
{
    freeWide();
    if (!isInline())
        std::free(pBuffer);
}

// Frees the own heap block first, so other must not be this object; the move assignment checks
// that before it calls. No translation takes place here, which is why the callers test for "~~"
// beforehand.
void SString::takeText(SString& other) noexcept
{
    // A heap text changes hands; a short one is copied. The other is empty afterwards.
    if (!isInline())
        std::free(pBuffer);
    if (other.isInline()) {
        // The extra byte is the terminator. An inline buffer belongs to its object, so its bytes
        // have to be copied; handing over the pointer would leave it pointing into other.
        std::memcpy(inlineBuffer, other.inlineBuffer, static_cast<size_t>(other.nLength) + 1);
        pBuffer = inlineBuffer;
        nCapacity = kInlineCapacity;
    } else {
        pBuffer = other.pBuffer;
        nCapacity = other.nCapacity;
        // The source goes back to its inline buffer before its length is cleared, otherwise both
        // objects would free the same block.
        other.pBuffer = other.inlineBuffer;
        other.nCapacity = kInlineCapacity;
    }
    nLength = other.nLength;
    other.nLength = 0;
    other.pBuffer[0] = 0;
}

// Pointers that toWide or toUtf8 returned earlier end here. Setting the pointer to null makes a
// second call harmless, as free ignores null.
void SString::freeWide()
{
    std::free(pBufferW);
    pBufferW = nullptr;
    nSizeW = 0;
}

SString& SString::operator=(const SString& other)
{
    // Assigning a text to itself does nothing unless it begins with "~~"; then assign still runs,
    // to translate it.
    if (this == &other && !startsWithTildes(pBuffer, nLength))
        return *this;
    return assign(other.pBuffer, other.nLength);
}

SString& SString::operator=(SString&& other) noexcept
{
    if (this == &other)
        return *this;
    if (startsWithTildes(other.pBuffer, other.nLength))
        return assign(other.pBuffer, other.nLength);
    takeText(other);
    return *this;
}

SString& SString::operator=(const char* text) { return assign(text, -1); }

SString& SString::setText(const char* text) { return assign(text, -1); }

// Stores the byte without translation. A zero byte is kept as a text of length 1, not as an empty
// one.
SString& SString::operator=(char c)
{
    reserve(1);
    pBuffer[0] = c;
    pBuffer[1] = 0;
    nLength = 1;
    return *this;
}

SString& SString::operator=(int value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", value);
    return assign(buf, -1);
}

SString& SString::operator=(long value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", value);
    return assign(buf, -1);
}

// The text _gcvt writes: %g with nPrecision digits, a decimal point always present.
SString& SString::operator=(double value)
{
    // The clamp keeps the digits within what buf can hold, whatever nPrecision was set to.
    int precision = std::clamp(nPrecision, 1, 100);
    char buf[160];
    auto res = std::to_chars(buf, buf + sizeof buf - 2, value, std::chars_format::general, precision);
    *res.ptr = 0;
    std::string text(buf);
    // With the default precision 2 is written "2" and becomes "2.", and 1e+20 becomes "1.e+20",
    // the point going in front of the exponent.
    if (text.find_first_of(".n") == std::string::npos) {   // "nan"/"inf" stay as they are
        size_t e = text.find('e');
        if (e == std::string::npos)
            text += '.';
        else
            text.insert(e, 1, '.');
    }
    return assign(text.c_str(), static_cast<int>(text.size()));
}

SString& SString::operator=(BSTR text)
{
    if (!text)
        return assign("", 0);
    // The length comes from the BSTR itself, so zero characters inside it don't end the text. The
    // result is written straight to the buffer, past assign, and so a leading "~~" is not
    // translated.
    std::string converted = cp1252::fromUtf16Os(std::u16string_view(text, SysStringLen(text)));
    reserve(static_cast<int>(converted.size()));
    std::memcpy(pBuffer, converted.data(), converted.size());
    nLength = static_cast<int>(converted.size());
    pBuffer[nLength] = 0;
    return *this;
}

SString& SString::operator=(const VARIANT& value)
{
    if (value.vt == VT_BSTR)
        return *this = value.bstrVal;
    VARIANT temp;
    VariantInit(&temp);
    // A value that can't be converted to text leaves this string as it was. temp is cleared either
    // way, which frees the converted BSTR.
    if (SUCCEEDED(VariantChangeType(&temp, &value, 0, VT_BSTR)))
        *this = temp.bstrVal;
    VariantClear(&temp);
    return *this;
}

// Replaces the text; null counts as "" and a negative length as zero-terminated. A text starting
// with "~~" is swapped for its translation first, so bytes from outside that must arrive unchanged
// belong in append, after the string has been emptied.
SString& SString::assign(const char* text, int length)
{
    if (!text)
        text = "";
    // Has to come before the length is measured and the source is checked against the own buffer,
    // since both text and length may change here.
    if (startsWithTildes(text, length))
        text = SLanguage::instance().translate(text, &length);
    if (length < 0)
        length = static_cast<int>(std::strlen(text));
    // The source may lie in our own buffer, which reserve may move.
    std::string keep;
    if (text >= pBuffer && text <= pBuffer + nCapacity) {
        keep.assign(text, static_cast<size_t>(length));
        text = keep.data();
    }
    // This can shrink the buffer as well as grow it; the old text may be cut on the way, which
    // doesn't matter because it is overwritten next.
    reserve(length);
    if (length > 0)
        std::memmove(pBuffer, text, static_cast<size_t>(length));
    pBuffer[length] = 0;
    nLength = length;
    return *this;
}

// Sets the capacity to n combined with kInlineCapacity by OR, which is never below either of them.
// It also shrinks: a smaller n gives memory back and cuts a text that no longer fits. Pointers
// into the buffer may be stale afterwards.
void SString::reserve(int n)
{
    if (n < 0)
        n = 0;
    int wanted = n | kInlineCapacity;
    // Many nearby sizes give the same combined value, so small changes of length don't reach the
    // allocator.
    if (wanted == (nCapacity | kInlineCapacity))
        return;
    if (nLength > wanted)
        nLength = wanted;
    if (wanted == kInlineCapacity) {
        // Back into the object itself.
        std::memcpy(inlineBuffer, pBuffer, static_cast<size_t>(nLength));
        std::free(pBuffer);
        pBuffer = inlineBuffer;
    } else {
        // realloc carries the old bytes along, but a text still in the object has to be copied by
        // hand. pBuffer therefore changes only after that copy, since isInline is asked again in
        // between.
        char* p2 = static_cast<char*>(isInline() ? std::malloc(static_cast<size_t>(wanted) + 1)
                                                 : std::realloc(pBuffer, static_cast<size_t>(wanted) + 1));
        if (!p2)
            fatalAllocation("p2");
        // New bytes stay as they come: the text is terminated below, and whatever is written
        // past it is terminated again by its writer.
        if (isInline())
            std::memcpy(p2, inlineBuffer, static_cast<size_t>(nLength));
        pBuffer = p2;
    }
    nCapacity = wanted;
    if (nLength > nCapacity)
        nLength = nCapacity;
    pBuffer[nLength] = 0;
}

// Empties the string and returns to the inline buffer. The length is set to 0 first, so reserve
// has no old bytes to carry over.
char* SString::clear()
{
    nLength = 0;
    pBuffer[0] = 0;
    reserve(0);
    return pBuffer;
}

// ---- appending ---------------------------------------------------------------------------------

SString& SString::append(const char* text, int length)
{
    if (!text)
        return *this;
    if (length < 0)
        length = static_cast<int>(std::strlen(text));
    if (length == 0)
        return *this;
    // The piece may come from this very string, as in s += s, and reserve could free it before it
    // is copied.
    std::string keep;
    if (text >= pBuffer && text <= pBuffer + nCapacity) {
        keep.assign(text, static_cast<size_t>(length));
        text = keep.data();
    }
    // Grown by half again when it must grow: a text that comes in many pieces (a long line
    // of a program's output) is moved a few times, not once per piece.
    if (nLength + length > nCapacity)
        reserve(nLength + length > INT_MAX - nCapacity / 2 ? nLength + length
                                                           : std::max(nLength + length, nCapacity + nCapacity / 2));
    std::memcpy(pBuffer + nLength, text, static_cast<size_t>(length));
    nLength += length;
    pBuffer[nLength] = 0;
    return *this;
}

// Takes at most maxLength bytes of other; a negative maxLength means all of it.
SString& SString::append(const SString& other, int maxLength)
{
    int n = other.nLength;
    if (maxLength >= 0 && maxLength < n)
        n = maxLength;
    return append(other.pBuffer, n);
}

SString& SString::operator+=(const SString& other) { return append(other.pBuffer, other.nLength); }

SString& SString::operator+=(const char* text)
{
    if (!text)
        return *this;
    // Unlike append, this form translates a "~~" text before adding it. The overload for SString
    // adds the bytes as they stand.
    int length = -1;
    if (startsWithTildes(text, length))
        text = SLanguage::instance().translate(text, &length);
    return append(text, length);
}

SString& SString::operator+=(char c) { return append(&c, 1); }

SString& SString::operator+=(int value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", value);
    return append(buf, -1);
}

SString& SString::operator+=(long value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", value);
    return append(buf, -1);
}

SString& SString::appendRepeated(const SString& text, int n)
{
    if (n <= 0 || text.nLength == 0)
        return *this;
    // text may be this string, which changes with the first append, so the pieces come from a
    // copy. Reserving the full size up front avoids growing in steps.
    std::string copy(text.pBuffer, static_cast<size_t>(text.nLength));
    reserve(nLength + text.nLength * n);
    for (int i = 0; i < n; i++)
        append(copy.data(), static_cast<int>(copy.size()));
    return *this;
}

SString& SString::format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The whole result is built before the buffer is touched, so the string may be one of its own
    // arguments. It is then copied without assign, so a result that starts with "~~" is not looked
    // up again.
    std::string out = formatTranslated(format, args);
    va_end(args);
    reserve(static_cast<int>(out.size()));
    std::memcpy(pBuffer, out.data(), out.size());
    nLength = static_cast<int>(out.size());
    pBuffer[nLength] = 0;
    return *this;
}

SString& SString::appendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = formatTranslated(format, args);
    va_end(args);
    return append(out.data(), static_cast<int>(out.size()));
}

SString& SString::formatPlural(unsigned long long n, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = formatPluralTranslated(n, format, args);
    va_end(args);
    // Clearing is possible only now that out is complete, since an argument may point into the old
    // text.
    clear();
    return append(out.data(), static_cast<int>(out.size()));
}

SString& SString::appendFormatPlural(unsigned long long n, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = formatPluralTranslated(n, format, args);
    va_end(args);
    return append(out.data(), static_cast<int>(out.size()));
}

// ---- access ----------------------------------------------------------------------------------

int SString::getAt(int index) const
{
    if (index < 0 || index >= nLength)
        return 0;
    return ub(pBuffer[index]);
}

char SString::charAt(int index) const
{
    if (index < 0 || index >= nLength)
        return 0;
    return pBuffer[index];
}

// Returns 1 when the byte was written and 0 when index lies outside the text. The length stays,
// even if c is zero.
int SString::setAt(int index, char c)
{
    if (index < 0 || index >= nLength)
        return 0;
    pBuffer[index] = c;
    return 1;
}

// For callers that have written into the buffer themselves. The length is held to the capacity, so
// reserve has to come first; nothing is allocated here.
void SString::setLength(int length)
{
    nLength = std::clamp(length, 0, nCapacity);
    pBuffer[nLength] = 0;
}

// ---- cutting -----------------------------------------------------------------------------------

SString SString::mid(int start, int count) const
{
    SString result;
    // A negative start counts from the end and a negative count leaves out bytes at the end: on
    // "abcd", mid(1, -1) gives count 4 - 1 - 1 = 2 and so "bc". A start still outside the text
    // gives an empty string.
    if (start < 0)
        start += nLength;
    if (count < 0)
        count = std::max(0, nLength - start + count);
    if (start < 0 || start > nLength)
        return result;
    if (count > nLength - start)
        count = nLength - start;
    // The cut goes through assign, so a piece that begins with "~~" comes back translated.
    result.assign(pBuffer + start, count);
    return result;
}

SString SString::mid(int start) const
{
    SString result;
    if (start < 0)
        start += nLength;
    if (start < 0 || start > nLength)
        return result;
    result.assign(pBuffer + start, nLength - start);
    return result;
}

// A negative n leaves out bytes at the end: left(-1) of "abcd" is "abc".
SString SString::left(int n) const { return mid(0, n); }

// The last n bytes; a negative n drops -n bytes at the front. right(0) is "" (mid(-0)
// would be the whole text).
SString SString::right(int n) const
{
    if (n > nLength || n == 0)
        return SString();
    return mid(-n);
}

SString SString::shorten(const SString& text, int n)
{
    // The result can be two bytes longer than n: "abcdef" with n = 4 is cut to "abcd", its last
    // byte becomes a point and two more follow, giving "abc...". A text of n bytes or fewer stays
    // whole.
    SString result = text.left(n);
    if (text.nLength > n && n > 0) {
        result.pBuffer[n - 1] = '.';
        result += "..";
    }
    return result;
}

// ---- changing in place ---------------------------------------------------------------------------

void SString::removeAt(int index, int count)
{
    if (index < 0 || index >= nLength)
        return;
    if (count < 0 || count > nLength - index)
        count = nLength - index;
    std::memmove(pBuffer + index, pBuffer + index + count, static_cast<size_t>(nLength - index - count));
    nLength -= count;
    pBuffer[nLength] = 0;
}

void SString::insertAt(int index, const SString& text)
{
    // A negative index counts from the end and is ignored if it lies before the start; one at or
    // past the end appends.
    if (index < 0)
        index += nLength;
    if (index < 0)
        return;
    if (index >= nLength) {
        append(text.pBuffer, text.nLength);
        return;
    }
    // text may be this string, and both reserve and the shift below would disturb it, so its bytes
    // are set aside.
    std::string copy(text.pBuffer, static_cast<size_t>(text.nLength));
    int n = static_cast<int>(copy.size());
    if (n == 0)
        return;
    reserve(nLength + n);
    std::memmove(pBuffer + index + n, pBuffer + index, static_cast<size_t>(nLength - index));
    std::memcpy(pBuffer + index, copy.data(), copy.size());
    nLength += n;
    pBuffer[nLength] = 0;
}

void SString::trimLeft()
{
    int i = 0;
    // Blanks are all bytes up to 32, control characters and zero bytes included; ub keeps bytes
    // from 0x80 up from being taken for them.
    while (i < nLength && ub(pBuffer[i]) <= 32)
        i++;
    if (i > 0)
        removeAt(0, i);
}

void SString::trimRight()
{
    while (nLength > 0 && ub(pBuffer[nLength - 1]) <= 32)
        nLength--;
    pBuffer[nLength] = 0;
}

void SString::trim()
{
    // Cutting the end first means that trimLeft has fewer bytes to move.
    trimRight();
    trimLeft();
}

// Works in place, since upperByte maps one byte to one byte and the length can't change.
void SString::toUpper()
{
    for (int i = 0; i < nLength; i++)
        pBuffer[i] = upperByte(pBuffer[i]);
}

void SString::toLower()
{
    for (int i = 0; i < nLength; i++)
        pBuffer[i] = lowerByte(pBuffer[i]);
}

// Replaces from left to right and returns how often. The four branches differ in cost: single
// bytes and equal lengths are overwritten in place, a shorter text closes up in one pass, and a
// longer one is built aside. An inserted text is not searched again within a pass.
int SString::replace(const SString& what, const SString& with, bool repeat)
{
    int wl = what.nLength;
    int tl = with.nLength;
    if (wl == 0)
        return 0;
    std::string w(what.pBuffer, static_cast<size_t>(wl));
    std::string t(with.pBuffer, static_cast<size_t>(tl));
    int count = 0;
    if (wl == 1 && tl == 1) {
        for (int i = 0; i < nLength; i++) {
            if (pBuffer[i] == w[0]) {
                pBuffer[i] = t[0];
                count++;
            }
        }
    } else if (tl == wl) {
        int pos = 0;
        for (;;) {
            int at = find(what, pos);
            if (at < 0)
                break;
            std::memcpy(pBuffer + at, t.data(), t.size());
            pos = at + tl;
            count++;
        }
    } else if (tl < wl) {
        // Shorter: one pass that copies each piece once to where it ends up (moving the rest
        // of the text at every occurrence would cost its length times the occurrences). The
        // text from read on is still the original, which the search goes on in.
        int read = 0;
        int write = 0;
        for (;;) {
            int at = find(what, read);
            if (at < 0)
                break;
            // Replacing "XX" by "-" in "aXXbXXc": after the first hit write is 2 and read 3, after
            // the second 4 and 6. The tail "c" then lands at 4, and the length is 4 + 7 - 6 = 5,
            // "a-b-c".
            std::memmove(pBuffer + write, pBuffer + read, static_cast<size_t>(at - read));
            write += at - read;
            std::memcpy(pBuffer + write, t.data(), t.size());
            write += tl;
            read = at + wl;
            count++;
        }
        if (count > 0) {
            std::memmove(pBuffer + write, pBuffer + read, static_cast<size_t>(nLength - read));
            nLength = write + nLength - read;
            pBuffer[nLength] = 0;
        }
    } else {
        std::string built;
        int pos = 0;
        for (;;) {
            int at = find(what, pos);
            if (at < 0)
                break;
            built.append(pBuffer + pos, static_cast<size_t>(at - pos));
            built += t;
            pos = at + wl;
            count++;
        }
        if (count > 0) {
            built.append(pBuffer + pos, static_cast<size_t>(nLength - pos));
            reserve(static_cast<int>(built.size()));
            std::memcpy(pBuffer, built.data(), built.size());
            nLength = static_cast<int>(built.size());
            pBuffer[nLength] = 0;
        }
    }
    // Further passes catch occurrences the replacements formed. A replacement that holds
    // the searched text would form new ones forever, so then one pass is all.
    if (repeat && count > 0 && t.find(w) == std::string::npos) {
        for (;;) {
            int more = replace(what, with, false);
            if (more == 0)
                break;
            count += more;
        }
    }
    return count;
}

void SString::replaceChar(char from, char to)
{
    for (int i = 0; i < nLength; i++)
        if (pBuffer[i] == from)
            pBuffer[i] = to;
}

// set is a list of single bytes, not a text to find; an empty set changes nothing.
void SString::replaceChars(const SString& set, char with)
{
    for (int i = 0; i < nLength; i++)
        if (std::memchr(set.pBuffer, pBuffer[i], static_cast<size_t>(set.nLength)))
            pBuffer[i] = with;
}

void SString::mapChars(const SString& from, const SString& to)
{
    // If to is shorter than from, every byte listed in from becomes a blank, also those that have
    // a partner in to.
    bool blanks = to.nLength < from.nLength;
    for (int i = 0; i < nLength; i++) {
        for (int k = 0; k < from.nLength; k++) {
            if (pBuffer[i] == from.pBuffer[k]) {
                pBuffer[i] = blanks ? ' ' : to.pBuffer[k];
                // The first match in from wins, and leaving the loop keeps the new byte from being
                // mapped a second time.
                break;
            }
        }
    }
}

void SString::joinLines()
{
    // The order matters: without "\r" a hyphen stands right before its "\n", and hyphens must be
    // joined before line ends turn into blanks. "exam-\r\nple\r\nend" becomes "example end". The
    // last step reduces runs of blanks to one.
    replace("\r", "");
    replace("-\n", "");
    replace("\n", " ");
    replace("  ", " ", true);
}

// Replaces each stretch from open to close, both included, and returns what stood inside the last
// one. With "[", "]" and "-", "a[b]c[d]" becomes "a-c-" and "d" is returned. An open without a
// close ends the work and stays.
SString SString::replaceEnclosed(const SString& open, const SString& close, const SString& with)
{
    SString result;
    if (open.nLength == 0 || close.nLength == 0)
        return result;
    // Search on after each inserted replacement, so a replacement that holds a pair
    // is never replaced again.
    int from = 0;
    for (;;) {
        int a = find(open, from);
        if (a < 0)
            break;
        int b = find(close, a + 1);
        if (b < 0)
            break;
        int start = a + open.nLength;
        // Emptied and then appended to, so that an inner text beginning with "~~" is returned as
        // it stands.
        result.assign("", 0);
        if (b > start)
            result.append(pBuffer + start, b - start);
        removeAt(a, b + close.nLength - a);
        insertAt(a, with);
        from = a + with.nLength;
    }
    return result;
}

// ---- search --------------------------------------------------------------------------------------

int SString::find(const SString& what, int start, bool ignoreCase) const
{
    int wl = what.nLength;
    if (wl == 0)
        return -1;
    if (start < 0)
        start = 0;
    if (start >= nLength)
        return -1;
    if (!ignoreCase && wl == 1) {
        // One byte: memchr looks no further than the hit (a text with many of them is gone
        // through once, also where memmem's checks look at all the rest at each call).
        const void* hit = std::memchr(pBuffer + start, what.pBuffer[0], static_cast<size_t>(nLength - start));
        return hit ? static_cast<int>(static_cast<const char*>(hit) - pBuffer) : -1;
    }
    if (!ignoreCase) {
        const char* hit = static_cast<const char*>(memmem(pBuffer + start, static_cast<size_t>(nLength - start), what.pBuffer, static_cast<size_t>(wl)));
        return hit ? static_cast<int>(hit - pBuffer) : -1;
    }
    // Only the case-blind search walks through each position; the limit nLength - wl keeps
    // standsAt inside the text and skips the loop if too little is left.
    CaseForms forms(what.pBuffer, wl, true);
    for (int i = start; i <= nLength - wl; i++)
        if (forms.standsAt(pBuffer, i))
            return i;
    return -1;
}

int SString::findChar(char c, int start) const
{
    if (start < 0)
        start = 0;
    for (int i = start; i < nLength; i++)
        if (pBuffer[i] == c)
            return i;
    return -1;
}

int SString::findLast(const SString& what, bool ignoreCase) const
{
    int wl = what.nLength;
    if (wl == 0 || wl > nLength)
        return -1;
    // Goes from the last possible position backwards, so the first hit is the answer.
    CaseForms forms(what.pBuffer, wl, ignoreCase);
    for (int i = nLength - wl; i >= 0; i--)
        if (forms.standsAt(pBuffer, i))
            return i;
    return -1;
}

int SString::findLast(const SString& what, int limit, bool ignoreCase) const
{
    // A negative limit leaves out that many bytes at the end: for "c" in "abcabc" with -1, "abcab"
    // is searched and the result is 2.
    if (limit < 0) {
        SString part;
        part.append(pBuffer, std::max(0, nLength + limit));
        return part.findLast(what, ignoreCase);
    }
    return mid(limit).findLast(what, ignoreCase);
}

int SString::findLastChar(char c) const
{
    for (int i = nLength - 1; i >= 0; i--)
        if (pBuffer[i] == c)
            return i;
    return -1;
}

int SString::countOf(const SString& what) const
{
    if (what.nLength == 0)
        return 0;
    int count = 0;
    int at = find(what, 0);
    while (at >= 0) {
        count++;
        // Going on one byte after each hit counts overlapping ones too: "aa" occurs twice in
        // "aaa", while replace would take it only once.
        at = find(what, at + 1);
    }
    return count;
}

// An empty text counts as a start, and likewise as an end in endsWith. With ignoreCase the umlauts
// are folded too.
bool SString::startsWith(const SString& text, bool ignoreCase) const
{
    if (text.nLength > nLength)
        return false;
    for (int i = 0; i < text.nLength; i++) {
        char a = pBuffer[i], b = text.pBuffer[i];
        if (ignoreCase ? lowerByte(a) != lowerByte(b) : a != b)
            return false;
    }
    return true;
}

bool SString::endsWith(const SString& text, bool ignoreCase) const
{
    if (text.nLength > nLength)
        return false;
    int off = nLength - text.nLength;
    for (int i = 0; i < text.nLength; i++) {
        char a = pBuffer[off + i], b = text.pBuffer[i];
        if (ignoreCase ? lowerByte(a) != lowerByte(b) : a != b)
            return false;
    }
    return true;
}

// ---- comparison ----------------------------------------------------------------------------------

int SString::compare(const SString& other, bool ignoreCase) const
{
    if (!ignoreCase)
        return std::strcmp(pBuffer, other.pBuffer);
    const unsigned char* a = reinterpret_cast<const unsigned char*>(pBuffer);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(other.pBuffer);
    for (;; a++, b++) {
        int ca = asciiLower(static_cast<char>(*a));
        int cb = asciiLower(static_cast<char>(*b));
        // Brings bytes from 0x80 up back to positive values, so they sort after ASCII as they do
        // with strcmp.
        ca &= 0xFF;
        cb &= 0xFF;
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int SString::upperForCompare(int c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    switch (c & 0xFF) {
    case 0xE4: return 0xC4;
    case 0xF6: return 0xD6;
    case 0xFC: return 0xDC;
    default: return c;
    }
}

// Each name is made into an SString first, so a name beginning with "~~" is compared in its
// translated form.
bool SString::isOneOf(std::initializer_list<const char*> names, bool ignoreCase) const
{
    for (const char* name : names)
        if (compare(SString(name), ignoreCase) == 0)
            return true;
    return false;
}

// Returns -1, 0 or 1. 'i' and 'f' compare as numbers, where a text without a number counts as 0,
// 's' compares the bytes, and any other mode uses the natural order below.
int SString::compareAs(const SString& other, char mode) const
{
    switch (mode) {
    case 'i': {
        int a = toInt(), b = other.toInt();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case 'f': {
        double a = toDouble(), b = other.toDouble();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case 's':
        return sign(std::strcmp(pBuffer, other.pBuffer));
    default:
        break;
    }
    // Natural order: blanks skipped, digit runs compared by value, letters case-blind.
    const char* a = pBuffer;
    const char* b = other.pBuffer;
    for (;;) {
        while (*a && std::isspace(ub(*a)))
            a++;
        while (*b && std::isspace(ub(*b)))
            b++;
        if (!*a || !*b)
            break;
        // "File 2" comes before "file10": the blank is skipped, the letters match, and the run "2"
        // is smaller than "10". Equal runs are passed as a whole, so "a07b" and "a7b" come out
        // equal although their bytes differ.
        if (std::isdigit(ub(*a)) && std::isdigit(ub(*b))) {
            const char* ea = a;
            const char* eb = b;
            while (std::isdigit(ub(*ea)))
                ea++;
            while (std::isdigit(ub(*eb)))
                eb++;
            int c = compareDigitRuns(a, static_cast<int>(ea - a), b, static_cast<int>(eb - b));
            if (c)
                return c;
            a = ea;
            b = eb;
            continue;
        }
        int ca = upperForCompare(ub(*a));
        int cb = upperForCompare(ub(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        a++;
        b++;
    }
    // One text has ended, and blanks after it were already skipped; the one with something left is
    // the greater.
    if (!*a && *b)
        return -1;
    if (*a && !*b)
        return 1;
    return 0;
}

// Compares lengths and all bytes, zero bytes included. The ordering operators go through compare,
// which stops at a zero byte.
bool operator==(const SString& a, const SString& b)
{
    return a.getLength() == b.getLength() && std::memcmp(a.getBuffer(), b.getBuffer(), static_cast<size_t>(a.getLength())) == 0;
}

bool operator!=(const SString& a, const SString& b) { return !(a == b); }

// Every byte of a, a zero byte among them, as != compares: a text holding one is not the C
// text that ends there.
bool operator==(const SString& a, const char* b)
{
    const char* text = b ? b : "";
    const size_t length = std::strlen(text);
    return size_t(a.getLength()) == length && std::memcmp(a.getBuffer(), text, length) == 0;
}

bool operator!=(const SString& a, const char* b) { return !(a == SString(b)); }

bool operator==(const char* a, const SString& b) { return b == a; }

bool operator!=(const char* a, const SString& b) { return b != a; }

bool operator<(const SString& a, const SString& b) { return a.compare(b) < 0; }
bool operator>(const SString& a, const SString& b) { return a.compare(b) > 0; }
bool operator<=(const SString& a, const SString& b) { return a.compare(b) <= 0; }
bool operator>=(const SString& a, const SString& b) { return a.compare(b) >= 0; }

SString operator+(const SString& a, const SString& b)
{
    SString result(a);
    result += b;
    return result;
}

SString operator+(const SString& a, const char* b) { return a + SString(b); }
SString operator+(const char* a, const SString& b) { return SString(a) + b; }

SString operator+(const SString& a, char b)
{
    SString result(a);
    result += b;
    return result;
}

SString operator+(char a, const SString& b) { return SString(a) + b; }

// ---- splitting ----------------------------------------------------------------------------------

SString SString::splitOff(const SString& separator)
{
    int at = find(separator);
    if (at < 0) {
        SString all(*this);
        clear();
        return all;
    }
    SString head = left(at);
    removeAt(0, at + separator.nLength);
    return head;
}

void SString::appendItem(const SString& separator, const SString& item, bool unique, bool allowEmpty)
{
    if (item.isEmpty() && !allowEmpty)
        return;
    if (unique && !isEmpty()) {
        // A plain find would take "b" as present in "ab;c". So the item is looked for as the whole
        // list, at the start with a separator after it, at the end with one before it, and in the
        // middle between two.
        if (*this == item)
            return;
        SString probe(item);
        probe += separator;
        if (startsWith(probe))
            return;
        SString tail(separator);
        tail += item;
        if (endsWith(tail))
            return;
        tail += separator;
        if (find(tail) >= 0)
            return;
    }
    // A list that already ends in a separator gets no second one, unless empty items are allowed:
    // then that trailing separator stands for an empty last item and must be kept.
    if (!isEmpty() && (allowEmpty || !endsWith(separator)))
        *this += separator;
    *this += item;
}

// ---- translation ----------------------------------------------------------------------------------

bool SString::translate()
{
    const char* key = pBuffer;
    int length = nLength;
    // findKey gets the addresses of both values and can redirect them to the text it found. If it
    // reports nothing, the string stays unchanged and the result is false.
    if (!SLanguage::instance().findKey(&key, &length))
        return false;
    std::string text(key, static_cast<size_t>(length));
    assign(text.c_str(), static_cast<int>(text.size()));
    return true;
}

// Translates each "<~~...>" inside a longer text and drops its brackets, copying everything around
// it unchanged.
void SString::translateEmbedded()
{
    if (find("<~~") < 0)
        return;
    SString out;
    int pos = 0;
    for (;;) {
        int at = find("<~~", pos);
        if (at < 0)
            break;
        int end = findChar('>', at + 3);
        if (end < 0)
            break;   // no closing bracket: the rest stays as it is
        out.append(pBuffer + pos, at - pos);
        SString literal;
        // Starts after the "<" and stops before the ">", so the piece begins with "~~" and assign
        // translates it. In "a<~~b>c" at is 1 and end is 5, which cuts the 3 bytes "~~b".
        literal.assign(pBuffer + at + 1, end - at - 1);
        out += literal;
        pos = end + 1;
    }
    out.append(pBuffer + pos, nLength - pos);
    reserve(out.nLength);
    // Copied directly, since assign would translate the finished text once more if it began with
    // "~~".
    std::memcpy(pBuffer, out.pBuffer, static_cast<size_t>(out.nLength));
    nLength = out.nLength;
    pBuffer[nLength] = 0;
}

// ---- numbers and colours ----------------------------------------------------------------------------

int SString::toInt() const
{
    const char* p = pBuffer;
    if (nLength > 6 && p[0] == '#') {
        uint32_t v = 0;
        for (int i = 1; i <= 6; i++) {
            int d = hexValue(p[i]);
            if (d < 0)
                break;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        // A COLORREF keeps red in the lowest byte, so red and blue change places: "#FF8000" is
        // read as 0xFF8000 and returned as 0x0080FF.
        return static_cast<int>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
    }
    if (nLength > 3 && p[0] == '#') {
        uint32_t v = 0;
        for (int i = 1; i <= 3; i++) {
            int d = hexValue(p[i]);
            if (d < 0)
                break;
            // Each digit is doubled, d * 16 + d, so "#F80" gives the same colour as "#FF8800".
            v = (v << 8) | static_cast<uint32_t>(d * 16 + d);
        }
        return static_cast<int>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
    }
    if (nLength > 2 && p[0] == '0' && p[1] == 'x') {
        uint32_t v = 0;
        for (int i = 2; i < nLength; i++) {
            int d = hexValue(p[i]);
            if (d < 0)
                break;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        // The unsigned value is taken over bit by bit, so "0xFFFFFFFF" gives -1; this branch
        // doesn't saturate as the decimal one does.
        return static_cast<int>(v);
    }
    if (nLength > 2 && p[0] == '0' && p[1] == 'b') {
        uint32_t v = 0;
        for (int i = 2; i < nLength && i < 2 + 33; i++) {
            if (p[i] != '0' && p[i] != '1')
                break;
            v = (v << 1) | static_cast<uint32_t>(p[i] - '0');
        }
        return static_cast<int>(v);
    }
    // atol of a 32-bit LONG: values beyond its range saturate.
    long long v = std::strtoll(p, nullptr, 10);
    // "3000000000" gives 2147483647 instead of wrapping to a negative number.
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Goes through toInt, so the colour and prefix forms work here too and the range is that of an
// int.
long SString::toLong() const { return toInt(); }

// Uses the "C" locale, so the decimal separator is a point whatever locale the process has set.
double SString::toDouble() const { return strtod_l(pBuffer, nullptr, cLocale()); }

SString SString::formatNumber(int value, bool dots, int radix, int minWidth)
{
    std::string text;
    if (radix >= 2 && radix <= 36) {
        // Only radix 10 shows a sign; others print the 32-bit pattern, so -1 in radix 16 is
        // "ffffffff". Subtracting from 0 as unsigned also works for INT_MIN, whose positive value
        // doesn't fit an int.
        bool negative = radix == 10 && value < 0;
        uint32_t u = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        // Takes digits from the lowest up, putting each in front; do-while makes 0 print as "0". A
        // radix outside 2 to 36 yields no digits.
        do {
            int d = static_cast<int>(u % static_cast<uint32_t>(radix));
            text.insert(text.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
            u /= static_cast<uint32_t>(radix);
        } while (u);
        if (negative)
            text.insert(text.begin(), '-');
    }
    while (minWidth > 0 && static_cast<int>(text.size()) < minWidth)
        text.insert(text.begin(), '0');
    if (dots) {
        // last counts from the end and includes points already set, hence 3, 7 and 11: 1234567
        // becomes "1234.567" and then "1.234.567". The size check covers a large radix, where 1000
        // has only two digits in radix 36.
        auto dotBefore = [&text](size_t last) {
            if (text.size() > last)
                text.insert(text.size() - last, 1, '.');
        };
        if (value > 999)
            dotBefore(3);
        if (value > 999999)
            dotBefore(7);
        if (value > 999999999)
            dotBefore(11);
    }
    SString result;
    result.append(text.data(), static_cast<int>(text.size()));
    return result;
}

// Writes "#RRGGBB" with two digits for each part, the form toInt turns back into the same colour.
SString& SString::fromColor(COLORREF color)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(color), GetGValue(color), GetBValue(color));
    return assign(buf, -1);
}

// Checks the form only, not whether the value fits a type: 'h' is "0x" with hex digits, 'b' is
// "0b" with 0 and 1, 'c' a colour, 'd' an integer and 'f' a number with a point. An unknown kind
// gives false.
bool SString::isNumber(char kind, bool ignoreBlanks) const
{
    if (nLength < 1)
        return false;
    int b = 0, e = nLength;
    if (ignoreBlanks) {
        while (b < e && static_cast<signed char>(pBuffer[b]) <= 32)
            b++;
        while (e > b && static_cast<signed char>(pBuffer[e - 1]) <= 32)
            e--;
        if (b == e)
            return false;
    }
    const char* p = pBuffer + b;
    int n = e - b;
    auto allOf = [&](int from, auto pred) {
        for (int i = from; i < n; i++)
            if (!pred(p[i]))
                return false;
        return true;
    };
    switch (kind) {
    case 'h':
        return n > 2 && p[0] == '0' && p[1] == 'x' && allOf(2, [](char c) { return hexValue(c) >= 0; });
    case 'b':
        return n > 2 && p[0] == '0' && p[1] == 'b' && allOf(2, [](char c) { return c == '0' || c == '1'; });
    case 'c':
        // Three or six digits after the "#", the two lengths toInt has colour forms for.
        return n > 1 && p[0] == '#' && (n - 1 == 3 || n - 1 == 6) && allOf(1, [](char c) { return hexValue(c) >= 0; });
    case 'd': {
        int from = (p[0] == '-' || p[0] == '+') ? 1 : 0;
        return n > from && allOf(from, [](char c) { return c >= '0' && c <= '9'; });
    }
    case 'f': {
        int from = (p[0] == '-' || p[0] == '+') ? 1 : 0;
        int dots = 0, digits = 0;
        for (int i = from; i < n; i++) {
            if (p[i] == '.')
                dots++;
            else if (p[i] >= '0' && p[i] <= '9')
                digits++;
            else
                return false;
        }
        // "5." and ".5" pass, "." alone doesn't, and neither does an exponent, since 'e' was
        // turned down in the loop.
        return dots <= 1 && digits >= 1;
    }
    default:
        return false;
    }
}

// ---- HTML, URL and escapes ------------------------------------------------------------------------

const char* SString::getHtmlEntity(char c, bool nonAsciiOnly)
{
    for (const Entity& e : kEntities)
        if (e.byte == ub(c) && (!nonAsciiOnly || e.nonAscii))
            return e.text;
    return nullptr;
}

SString SString::htmlEntityOf(char c)
{
    const char* entity = getHtmlEntity(c, false);
    if (entity)
        return SString(entity);
    return SString(c);
}

void SString::htmlEncode(bool nonAsciiOnly)
{
    std::string out;
    out.reserve(static_cast<size_t>(nLength));
    for (int i = 0; i < nLength; i++) {
        // With nonAsciiOnly, markup characters such as "<" and "&" stay, so a text that already
        // holds tags keeps them.
        const char* entity = getHtmlEntity(pBuffer[i], nonAsciiOnly);
        if (entity)
            out += entity;
        else
            out += pBuffer[i];
    }
    reserve(static_cast<int>(out.size()));
    std::memcpy(pBuffer, out.data(), out.size());
    nLength = static_cast<int>(out.size());
    pBuffer[nLength] = 0;
}

void SString::htmlDecode()
{
    // Every entity starts with '&'; most texts have none and are left at once.
    for (const Entity& e : kEntities) {
        // Asked again in each round, because a replacement may have used up the last "&".
        if (findChar('&') < 0)
            return;
        SString what;
        what.append(e.text, -1);
        SString with(static_cast<char>(e.byte));
        replace(what, with);
    }
}

void SString::urlEncode()
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < nLength; i++) {
        unsigned char c = ub(pBuffer[i]);
        // Only ASCII letters and digits stay; every other byte takes three, so a blank becomes
        // "%20" and the byte 0xE4 "%E4". The bytes are encoded as stored, without turning them
        // into UTF-8 first.
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    reserve(static_cast<int>(out.size()));
    std::memcpy(pBuffer, out.data(), out.size());
    nLength = static_cast<int>(out.size());
    pBuffer[nLength] = 0;
}

// "%XY" becomes the byte XY; an escape that is not two hex digits, or that would give a
// zero byte, stays as it is written.
void SString::urlDecode()
{
    int w = 0;
    for (int i = 0; i < nLength; i++) {
        char c = pBuffer[i];
        // Both digits must still lie within the text. Decoding in place works because w never
        // passes i: a sequence of three bytes shrinks to one.
        if (c == '%' && i + 2 < nLength) {
            int hi = hexValue(pBuffer[i + 1]);
            int lo = hexValue(pBuffer[i + 2]);
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                pBuffer[w++] = static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
            pBuffer[w++] = c;
            continue;
        }
        pBuffer[w++] = c == '+' ? ' ' : c;
    }
    nLength = w;
    pBuffer[nLength] = 0;
}

void SString::escape()
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < nLength; i++) {
        unsigned char c = ub(pBuffer[i]);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            // The remaining control characters become "\x" with two digits, for example 27 as
            // "\x1B". Bytes from 0x80 up stay as they are.
            if (c < 32) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    reserve(static_cast<int>(out.size()));
    std::memcpy(pBuffer, out.data(), out.size());
    nLength = static_cast<int>(out.size());
    pBuffer[nLength] = 0;
}

// Backslash escapes resolved in place. An escape that would give a zero byte, and a "\x"
// without two hex digits, stay as they are written.
void SString::unescape()
{
    int r = 0, w = 0;
    while (r < nLength) {
        char c = pBuffer[r];
        // A backslash that is the last byte has nothing to escape and is kept.
        if (c != '\\' || r + 1 >= nLength) {
            pBuffer[w++] = c;
            r++;
            continue;
        }
        char n = pBuffer[r + 1];
        if (n >= '0' && n <= '9') {
            int value = 0, k = r + 1;
            // Takes up to three digits, in base 8: "\101" is 1 * 64 + 0 * 8 + 1 = 65, the letter
            // A. Only the low byte of the value is used.
            while (k < nLength && k < r + 4 && pBuffer[k] >= '0' && pBuffer[k] <= '9') {
                value = value * 8 + (pBuffer[k] - '0');
                k++;
            }
            if ((value & 0xFF) == 0) {
                while (r < k)
                    pBuffer[w++] = pBuffer[r++];
                continue;
            }
            pBuffer[w++] = static_cast<char>(value & 0xFF);
            r = k;
            continue;
        }
        if (n == 'x') {
            int hi = r + 2 < nLength ? hexValue(pBuffer[r + 2]) : -1;
            int lo = r + 3 < nLength ? hexValue(pBuffer[r + 3]) : -1;
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                pBuffer[w++] = static_cast<char>(hi * 16 + lo);
                r += 4;
            } else {
                pBuffer[w++] = pBuffer[r++];   // the backslash; the rest follows as plain text
            }
            continue;
        }
        switch (n) {
        case 'n': pBuffer[w++] = '\n'; break;
        case 'r': pBuffer[w++] = '\r'; break;
        case 't': pBuffer[w++] = '\t'; break;
        // Any other character stands for itself, so an escaped quote or backslash loses just its
        // leading backslash.
        default: pBuffer[w++] = n; break;
        }
        r += 2;
    }
    nLength = w;
    pBuffer[nLength] = 0;
}

// Returns the length of the quoted piece at p with both quotes, or 0 if p is not at a quote or the
// closing one is missing. A backslash hides the next character, so 'a\'b' counts 6, and the other
// kind of quote is ordinary text.
int SString::getQuotedLength(const char* p)
{
    if (!p || (*p != '"' && *p != '\''))
        return 0;
    char quote = *p;
    for (int i = 1; p[i]; i++) {
        if (p[i] == '\\') {
            if (!p[i + 1])
                return 0;
            i++;
            continue;
        }
        if (p[i] == quote)
            return i + 1;
    }
    return 0;
}

SString SString::extractQuoted(SString& text, int index, bool remove, bool unquote)
{
    SString result;
    if (index < 0 || index >= text.nLength)
        return result;
    int length = getQuotedLength(text.pBuffer + index);
    if (length == 0)
        return result;
    // Copied before removeAt changes text. The piece starts with a quote, so assign has nothing to
    // translate.
    result.assign(text.pBuffer + index, length);
    if (remove)
        text.removeAt(index, length);
    if (unquote) {
        SString inner;
        // Drops both quotes; length is at least 2 here, so an empty pair gives 0 bytes. append is
        // used because the inner text may begin with "~~".
        inner.append(result.pBuffer + 1, length - 2);
        inner.unescape();
        result.assign("", 0);
        result.append(inner);
    }
    return result;
}

// ---- wide characters and UTF-8 ----------------------------------------------------------------

const WCHAR* SString::toWide()
{
    freeWide();
    std::u16string wide = cp1252::toUtf16(std::string_view(pBuffer, static_cast<size_t>(nLength)));
    // One unit more than the text, which calloc leaves zero as the terminator. nSizeW counts
    // bytes, not characters, and includes it.
    size_t bytes = (wide.size() + 1) * sizeof(WCHAR);
    pBufferW = static_cast<char*>(std::calloc(bytes, 1));
    if (!pBufferW)
        fatalAllocation("pBufferW");
    std::memcpy(pBufferW, wide.data(), wide.size() * sizeof(WCHAR));
    nSizeW = static_cast<int>(bytes);
    return reinterpret_cast<const WCHAR*>(pBufferW);
}

// Uses the same buffer as toWide, so a pointer from either call is gone after the other; copy the
// first result if both are needed.
const char* SString::toUtf8()
{
    freeWide();
    std::string utf8 = cp1252::toUtf8(std::string_view(pBuffer, static_cast<size_t>(nLength)));
    pBufferW = static_cast<char*>(std::calloc(utf8.size() + 1, 1));
    if (!pBufferW)
        fatalAllocation("pBufferTemp");
    std::memcpy(pBufferW, utf8.data(), utf8.size());
    nSizeW = static_cast<int>(utf8.size() + 1);
    return pBufferW;
}

std::string SString::toOs() const
{
    return cp1252::toOs(std::string_view(pBuffer, static_cast<size_t>(nLength)));
}

// Returns the new length, or -1 on failure, when this string keeps its old text and pError, if
// given, receives the message. Null is read as "".
int SString::fromUtf8(const char* text, SString* pError)
{
    std::string converted, error;
    if (!cp1252::fromUtf8(text ? text : "", converted, &error)) {
        if (pError) {
            pError->assign("", 0);
            pError->append(error.data(), static_cast<int>(error.size()));
        }
        return -1;
    }
    // The text is fully converted by now, so it may have pointed into this buffer. Written without
    // assign, a leading "~~" stays as it came.
    reserve(static_cast<int>(converted.size()));
    std::memcpy(pBuffer, converted.data(), converted.size());
    nLength = static_cast<int>(converted.size());
    pBuffer[nLength] = 0;
    return nLength;
}

// The copy constructor would translate a text that begins with "~~"; appending to an empty string
// keeps each byte. The precision is not taken over.
SString rawCopy(const SString& text)
{
    SString copy;
    copy.append(text);
    return copy;
}

SString rawCopy(const char* bytes, int length)
{
    SString copy;
    // A negative length reaches append, which then measures the text up to its zero byte; null or
    // a length of 0 gives an empty string.
    if (bytes && length != 0)
        copy.append(bytes, length);
    return copy;
}

SString rawCopy(std::string_view bytes)
{
    return rawCopy(bytes.data(), int(bytes.size()));
}
