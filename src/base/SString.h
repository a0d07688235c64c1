// SString: the program's text type. 8-bit cp1252 text, always zero-terminated.
// Assigning a text that begins with "~~" stores its translation from SLanguage.
#pragma once

#include "Variant.h"
#include "WinTypes.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

class SString {
public:
    // ---- construction and assignment (the forms that translate say so) ------------------
    SString();
    SString(const char* text);              // translates
    SString(const SString& other);          // translates the copied text
    explicit SString(char c);               // one character, no translation
    SString(BSTR text);                     // UTF-16 -> cp1252
    SString(const VARIANT& value);          // VT_BSTR directly, other types converted to text
    SString(SString&& other) noexcept;      // takes the buffers over (translates like a copy)
    SString(std::nullptr_t) : SString() {}
    virtual ~SString();

    virtual const char* getClassName() const { return "SString"; }
    static const char* getClassNameStatic() { return "SString"; }

    SString& operator=(const SString& other);   // translates
    SString& operator=(SString&& other) noexcept;
    SString& operator=(const char* text);       // translates
    SString& operator=(std::nullptr_t) { return assign("", 0); }
    SString& setText(const char* text);         // translates
    SString& operator=(char c);
    SString& operator=(int value);              // decimal text
    SString& operator=(long value);             // decimal text
    SString& operator=(double value);           // nPrecision significant digits
    SString& operator=(BSTR text);
    SString& operator=(const VARIANT& value);
    // Core of every assignment: translates, reserves, copies. length -1: up to the zero.
    SString& assign(const char* text, int length = -1);

    SString& operator+=(const SString& other);          // raw, no translation
    SString& operator+=(const char* text);              // translates the C text
    SString& operator+=(char c);
    SString& operator+=(int value);
    SString& operator+=(long value);
    SString& append(const SString& other, int maxLength = -1);   // raw; maxLength < 0: all
    SString& append(const char* text, int length = -1);          // raw bytes; length < 0: to the zero
    SString& appendRepeated(const SString& text, int n);

    // printf-style; the format is translated first. Return the string.
    SString& format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    SString& appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for a text that counts ("~~key~~German one~~German other~~English one~~English
    // other"): the form the language takes for the count n (SLanguage::translatePlural).
    SString& formatPlural(unsigned long long n, const char* format, ...) __attribute__((format(printf, 3, 4)));
    SString& appendFormatPlural(unsigned long long n, const char* format, ...) __attribute__((format(printf, 3, 4)));

    char* clear();                 // empty, capacity back to 127; returns the buffer
    void reserve(int n);           // capacity n | 127

    // ---- access -------------------------------------------------------------------------------
    const char* getBuffer() const { return pBuffer; }
    char* getBuffer() { return pBuffer; }
    const char* c_str() const { return pBuffer; }
    operator const char*() const { return pBuffer; }
    const char* getBufferOrNull() const { return nLength > 0 ? pBuffer : nullptr; }
    int getLength() const { return nLength; }
    int getCapacity() const { return nCapacity; }
    bool isEmpty() const { return nLength < 1; }
    int getAt(int index) const;    // unsigned byte, 0 out of range
    char charAt(int index) const;  // signed char, 0 out of range
    int setAt(int index, char c);  // 1 stored, 0 out of range
    // Sets nLength after writing directly into the buffer (up to the capacity).
    void setLength(int length);

    // ---- cutting (new strings, built by assignment) -----------------------------------------------
    SString mid(int start, int count) const;
    SString mid(int start) const;
    SString left(int n) const;    // mid(0, n): a negative n drops -n bytes at the end
    SString right(int n) const;   // mid(-n): a negative n drops -n bytes at the front
    static SString shorten(const SString& text, int n);

    // ---- changing in place -----------------------------------------------------------------------
    void removeAt(int index, int count = 1);
    void insertAt(int index, const SString& text);
    void trim();
    void trimLeft();
    void trimRight();
    void toUpper();
    void toLower();
    int replace(const SString& what, const SString& with, bool repeat = false);
    void replaceChar(char from, char to);
    void replaceChars(const SString& set, char with);
    void mapChars(const SString& from, const SString& to);
    void joinLines();
    SString replaceEnclosed(const SString& open, const SString& close, const SString& with);

    // ---- search (-1: not found) --------------------------------------------------------------------
    int find(const SString& what, int start = 0, bool ignoreCase = false) const;
    int findChar(char c, int start = 0) const;
    int findLast(const SString& what, bool ignoreCase = false) const;
    int findLast(const SString& what, int limit, bool ignoreCase = false) const;
    int findLastChar(char c) const;
    int countOf(const SString& what) const;
    bool startsWith(const SString& text, bool ignoreCase = false) const;
    bool endsWith(const SString& text, bool ignoreCase = false) const;

    // ---- comparison -----------------------------------------------------------------------------
    int compare(const SString& other, bool ignoreCase = false) const;
    // True when the text is one of names.
    bool isOneOf(std::initializer_list<const char*> names, bool ignoreCase = false) const;
    int compareAs(const SString& other, char mode) const;   // 'i', 'f', 's', else natural order
    static int upperForCompare(int c);

    // ---- splitting and lists in one text -------------------------------------------------------
    SString splitOff(const SString& separator);
    void appendItem(const SString& separator, const SString& item, bool unique = false, bool allowEmpty = false);

    // ---- translation (see SLanguage) -------------------------------------------------------------
    bool translate();            // whole text as a key; assigns the table text on a hit
    void translateEmbedded();    // every "<~~...>" becomes its translation

    // ---- numbers and colours --------------------------------------------------------------------
    int toInt() const;
    long toLong() const;
    double toDouble() const;
    static SString formatNumber(int value, bool dots = false, int radix = 10, int minWidth = 0);
    SString& fromColor(COLORREF color);
    bool isNumber(char kind = 'd', bool ignoreBlanks = false) const;

    // ---- HTML, URL and escapes -------------------------------------------------------------------
    static const char* getHtmlEntity(char c, bool nonAsciiOnly = false);
    static SString htmlEntityOf(char c);
    void htmlEncode(bool nonAsciiOnly = false);
    void htmlDecode();
    void urlEncode();
    void urlDecode();
    void escape();
    void unescape();
    static int getQuotedLength(const char* p);
    static SString extractQuoted(SString& text, int index = 0, bool remove = false, bool unquote = false);

    // ---- wide characters and UTF-8 ----------------------------------------------------------------
    // UTF-16 copy owned by the string, valid until the next conversion or destruction.
    const WCHAR* toWide();
    // UTF-8 copy owned by the string, valid until the next conversion or destruction.
    const char* toUtf8();
    // The text as the operating system takes it (a file or folder name, a port, an argument):
    // UTF-8, and the bytes of a name that the text holds escaped given back as they were
    // (cp1252::toOs).
    std::string toOs() const;
    // Replaces the text by the UTF-8 text in cp1252; returns the new length. A character
    // cp1252 cannot hold, or invalid UTF-8, leaves the text unchanged, returns -1 and puts
    // the reason into *pError when given.
    int fromUtf8(const char* text, SString* pError = nullptr);

    int nPrecision;

private:
    void freeWide();
    // Takes the other's text over (a move); the other is left empty.
    void takeText(SString& other) noexcept;

    // The smallest capacity (127) lives in the object itself: most texts are short, and a
    // text made, copied or dropped then costs no allocation. A longer one is on the heap.
    static constexpr int kInlineCapacity = 127;
    bool isInline() const { return pBuffer == inlineBuffer; }

    int nCapacity;
    char* pBuffer;
    int nLength;
    char* pBufferW;   // UTF-16 or UTF-8 copy made on demand
    int nSizeW;
    char inlineBuffer[kInlineCapacity + 1];
};

// A copy of the bytes as they stand: an assignment translates a "~~key~~" text.
SString rawCopy(const SString& text);
SString rawCopy(const char* bytes, int length = -1);   // nullptr: ""; length < 0: to the zero
SString rawCopy(std::string_view bytes);

bool operator==(const SString& a, const SString& b);
bool operator!=(const SString& a, const SString& b);
bool operator==(const SString& a, const char* b);   // untranslated
bool operator!=(const SString& a, const char* b);   // b translated first
bool operator==(const char* a, const SString& b);   // untranslated
bool operator!=(const char* a, const SString& b);   // a translated first
bool operator<(const SString& a, const SString& b);
bool operator>(const SString& a, const SString& b);
bool operator<=(const SString& a, const SString& b);
bool operator>=(const SString& a, const SString& b);
SString operator+(const SString& a, const SString& b);
SString operator+(const SString& a, const char* b);   // b translated, as an SString would be
SString operator+(const char* a, const SString& b);
SString operator+(const SString& a, char b);
SString operator+(char a, const SString& b);
