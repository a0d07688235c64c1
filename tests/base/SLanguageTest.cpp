// The language table: literal fallbacks, language files, key matching, formats, threads.
#include "SLanguage.h"
#include "SString.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Stands in for reading a language file. The return value 1 does not mean a text free of
// complaints: a table with an empty key also loads with 1, and the complaint is put in
// loadMessages.
void loadText(SLanguage& lang, const char* text)
{
    SString file;
    file.append(text);
    EXPECT_EQ(lang.load(file), 1);
    EXPECT_TRUE(file.isEmpty());   // load consumes the caller's text
}

} // namespace

// A literal is written ~~key~~German~~English. With no table loaded, a language starting with "de"
// takes the first text and one starting with "en" the second. Another language gets the English
// text and has its key noted as missing. Where the English text is absent the German one is shown,
// and a literal of a bare key shows the key.
TEST(SLanguage, LiteralFallbackOrder)
{
    struct Case {
        const char* language;
        const char* literal;
        const char* expected;
        // The list getMissingKeys gives, with a line end after each key.
        const char* missing;
    } cases[] = {
        {"de", "~~k~~Ja~~Yes", "Ja", ""},
        {"en", "~~k~~Ja~~Yes", "Yes", ""},
        {"fr", "~~k~~Ja~~Yes", "Yes", "k\r\n"},
        {"en", "~~k~~Ja", "Ja", "k\r\n"},
        {"de_DE", "~~k~~Ja~~Yes", "Ja", ""},
        {"english", "~~k~~Ja~~Yes", "Yes", ""},
        {"de", "~~bare", "bare", "bare\r\n"},
        {"de", "~~objOkButton", "OkButton", ""},   // "obj" keys count as found
        {"de", "~~k~~", "", ""},
        {"de", "no literal", "no literal", ""},
        {"de", "~single", "~single", ""},
    };
    for (const Case& c : cases) {
        // A new object for each row: constructing it makes it the current table and starts with an
        // empty list of missing keys.
        SLanguage lang;
        lang.language = c.language;
        // The translation happens in the SString constructor, which finds the current SLanguage by
        // itself; the object is not passed.
        EXPECT_EQ(str(SString(c.literal)), c.expected) << c.language << " " << c.literal;
        EXPECT_EQ(str(lang.getMissingKeys()), c.missing) << c.language << " " << c.literal;
    }
}

TEST(SLanguage, MissedKeysListedEachTime)
{
    SLanguage lang;
    lang.language = "fr";
    // The three are constructed from left to right, which fixes the order of the list. A key
    // missed twice is listed twice, so the list records misses and not distinct keys.
    SString a("~~one~~Eins~~One"), b("~~two~~Zwei"), c("~~one~~Eins~~One");
    EXPECT_EQ(str(lang.getMissingKeys()), "one\r\ntwo\r\none\r\n");
    EXPECT_EQ(str(b), "Zwei");
}

TEST(SLanguage, FileFormat)
{
    SLanguage lang;
    // A line is split at its first '=', so "eq" keeps "x=y" as its text. Blanks around key and
    // text are dropped, those inside stay. The two characters \t written in the file become a tab.
    // The last entry counts even without a line end.
    loadText(lang,
             "; comment\n"
             "[de]\n"
             "a=1\n"
             "=2\n"
             "a=3\n"
             "  spaced key  =  value with blanks \t \r\n"
             "\n"
             "   # indented comment\n"
             "noEquals\n"
             "tab = A\\tB\n"
             "eq = x=y\n"
             "last=end");
    // The number counts lines from 1, comment and section lines included: "=2" is the fourth line.
    // The entries after it are still loaded.
    EXPECT_EQ(str(lang.loadMessages), "SLanguage::load(..) Eintrag Nr. 4 hat einen leeren Schl\xFCssel.\r\n");
    EXPECT_EQ(str(SString("~~a~~x")), "1");   // the first of two equal keys wins
    EXPECT_EQ(str(SString("~~spaced key~~x")), "value with blanks");
    EXPECT_EQ(str(SString("~~noEquals~~x")), "");   // a key with an empty text
    EXPECT_EQ(str(SString("~~tab~~x")), "A\tB");
    EXPECT_EQ(str(SString("~~eq~~x")), "x=y");
    EXPECT_EQ(str(SString("~~last~~x")), "end");
    EXPECT_EQ(str(SString("~~comment~~x")), "x");
    EXPECT_EQ(str(lang.getMissingKeys()), "");   // "de" literals resolve without a miss
    EXPECT_EQ(lang.active.load(), 1);
}

TEST(SLanguage, LaterFilesAddWithoutOverriding)
{
    SLanguage lang;
    loadText(lang, "a=first\n");
    // The second table adds b, but a keeps the text loaded first, so a table that is to win has to
    // be loaded before the others.
    loadText(lang, "a=second\nb=more\n");
    EXPECT_EQ(str(SString("~~a")), "first");
    EXPECT_EQ(str(SString("~~b")), "more");

    lang.language = "en";
    // clear drops the entries, so the literal's own text shows again, and it sets the language
    // back to "de". A caller who wants another language must set it after clear.
    lang.clear();
    EXPECT_EQ(str(lang.language), "de");
    EXPECT_EQ(str(SString("~~a~~Ja")), "Ja");
    EXPECT_TRUE(lang.loadMessages.isEmpty());
}

TEST(SLanguage, KeyMatchingSkipsQuestionMarksAndHighBytes)
{
    SLanguage lang;
    // Question marks and high bytes are passed over in the table's key and in the given one.
    // "Gr?sse" and "Gr\xF6sse" both come down to "Grsse", so a key matches whichever encoding its
    // umlaut was written in. The rest must agree in full: neither a shorter nor a longer key
    // matches.
    loadText(lang, "Gr?sse=Size\nGr\xC3\xB6sser=Bigger\nMa\xC3\x9F=Measure\nlong=L\n");
    struct Case {
        const char* literal;
        const char* expected;
    } cases[] = {
        {"~~Gr\xF6sse~~x", "Size"},
        {"~~Grsse~~x", "Size"},
        {"~~Gr\xF6sser~~x", "Bigger"},   // table spells the umlaut with two UTF-8 bytes
        {"~~Ma\xDF~~x", "x"},         // the table key goes on after the given key's end,
        {"~~Ma~~x", "x"},             // even with skipped bytes only
        {"~~lon~~x", "x"},
        {"~~longer~~x", "x"},
        {"~~LONG~~x", "x"},           // case-sensitive
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(SString(c.literal)), c.expected) << c.literal;

    // getText takes the address of the key pointer. For an unknown key the result is the key's own
    // text and not null.
    const char* key = "long";
    EXPECT_STREQ(lang.getText(&key), "L");
    const char* unknown = "nothing";
    EXPECT_STREQ(lang.getText(&unknown), "nothing");
}

TEST(SLanguage, NoTranslationWhileInactive)
{
    SLanguage lang;
    loadText(lang, "a=b\n");
    // While active is 0 a literal is stored with its tildes, and setting active later does not
    // change strings made before. The table itself stays loaded, as the lookup after switching
    // back shows.
    lang.active = 0;
    EXPECT_EQ(str(SString("~~a~~b")), "~~a~~b");
    lang.active = 1;
    EXPECT_EQ(str(SString("~~a~~x")), "b");
}

TEST(SLanguage, StringTranslateAndEmbedded)
{
    SLanguage lang;
    loadText(lang, "hello=Hallo Welt\n");
    // Without leading tildes the constructor leaves the text alone. translate then takes the whole
    // text as the key; if the table lacks it, the text stays and the result is false.
    SString key("hello");
    EXPECT_TRUE(key.translate());
    EXPECT_EQ(str(key), "Hallo Welt");
    SString other("absent");
    EXPECT_FALSE(other.translate());
    EXPECT_EQ(str(other), "absent");

    struct Case {
        const char* text;
        // An embedded literal runs from "<~~" to the next '>', and both brackets go away with it.
        // Other tags stay. Where the closing '>' is absent the rest is kept as written, though
        // literals before it are already replaced.
        const char* expected;
    } cases[] = {
        {"x <~~k~~Ja> y", "x Ja y"},
        {"<~~hello~~Hi>!<~~k~~Ja~~Yes>", "Hallo Welt!Ja"},
        {"a <b> c", "a <b> c"},
        {"open <~~k~~Ja without end", "open <~~k~~Ja without end"},
        {"<~~k~~A> and <~~k~~B", "A and <~~k~~B"},
    };
    for (const Case& c : cases) {
        SString s;
        s.append(c.text);
        s.translateEmbedded();
        EXPECT_EQ(str(s), c.expected) << c.text;
    }
}

TEST(SLanguage, FormatFallsBackWhenConversionsDiffer)
{
    SLanguage lang;
    // The table's text becomes the format for arguments the caller chose to suit the literal. It
    // is used if its conversions have the same types in the same order; otherwise an int could be
    // read as a pointer to text. "%%" takes no argument and does not count in the comparison.
    loadText(lang,
             "same=%d Dateien in %s\n"
             "swapped=%s hat %d\n"
             "extra=%d von %d\n"
             "star=%*d|\n"
             "escaped=100%% von %d\n");
    struct Case {
        const char* literal;
        const char* expected;
    } cases[] = {
        {"~~same~~%d files in %s", "3 Dateien in /tmp"},
        {"~~swapped~~%d in %s", "3 in /tmp"},       // types differ: the literal's own text
        {"~~extra~~%d in %s", "3 in /tmp"},
        {"~~escaped~~%d in %s", "3 in /tmp"},
    };
    for (const Case& c : cases) {
        SString s;
        s.format(c.literal, 3, "/tmp");
        EXPECT_EQ(str(s), c.expected) << c.literal;
    }
    SString star;
    // The '*' reads an int of its own: 4 is the width and 7 the value, which gives three blanks
    // and the digit.
    star.format("~~star~~%*d|", 4, 7);
    EXPECT_EQ(str(star), "   7|");
    SString appended("n=");
    appended.appendFormat("~~escaped~~%d", 5);
    EXPECT_EQ(str(appended), "n=100% von 5");
}

// A text with numbered arguments ("%1$s") may order them its own way: the table's text is
// used when it reads each argument of the literal's own text, at its position, as the same
// type; else the literal's own text is.
TEST(SLanguage, NumberedArgumentsAreComparedByPosition)
{
    SLanguage lang;
    lang.language = "en";
    // Plain conversions count as positions 1, 2 and so on, and a position may be read twice.
    // Refused are a text that changes the type at a position, one that leaves an argument unread,
    // one that reads a position the literal does not have, and one that mixes numbered and plain
    // conversions, whose result the standard leaves undefined.
    loadText(lang,
             "reordered=%2$d Bytes in %1$s\n"
             "plainText=%s: %d\n"
             "repeated=%1$s (%2$d), %1$s\n"
             "typeMoved=%2$s in %1$d\n"
             "fewer=nur %1$s\n"
             "gap=%1$s und %3$d\n"
             "mixed=%1$s und %d\n"
             "numberedText=%2$d/%1$s\n");
    struct Case {
        const char* literal;
        const char* expected;
    } cases[] = {
        {"~~reordered~~%1$s hat %2$d Bytes~~%1$s has %2$d bytes", "12 Bytes in a.hex"},
        {"~~plainText~~%1$s hat %2$d Bytes~~%1$s has %2$d bytes", "a.hex: 12"},
        {"~~repeated~~%1$s hat %2$d Bytes~~%1$s has %2$d bytes", "a.hex (12), a.hex"},
        {"~~typeMoved~~%1$s hat %2$d Bytes~~%1$s has %2$d bytes", "a.hex has 12 bytes"},
        {"~~fewer~~%1$s hat %2$d Bytes~~%1$s has %2$d bytes", "a.hex has 12 bytes"},
        {"~~gap~~%1$s hat %2$d Bytes~~%1$s has %2$d bytes", "a.hex has 12 bytes"},
        {"~~mixed~~%1$s hat %2$d Bytes~~%1$s has %2$d bytes", "a.hex has 12 bytes"},
    };
    for (const Case& c : cases) {
        SString s;
        s.format(c.literal, "a.hex", 12);
        EXPECT_EQ(str(s), c.expected) << c.literal;
    }
    // A literal of plain conversions takes a numbered table text that reads the same
    // arguments.
    SString plain;
    // Both language texts hold plain conversions, so the arguments are passed once for each. The
    // table's text reads the first pair alone: %2$d is 12 and %1$s is a.hex.
    plain.format("~~numberedText~~%s hat %d Bytes~~%s has %d bytes", "a.hex", 12, "a.hex", 12);
    EXPECT_EQ(str(plain), "12/a.hex");
}

TEST(SLanguage, MissingKeysFromManyThreads)
{
    SLanguage lang;
    lang.language = "fr";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        // The threads share lang through the current instance, not through a capture. Each string
        // notes one miss, so the list must stand up to additions from several threads at once.
        threads.emplace_back([] {
            for (int i = 0; i < 200; i++)
                SString s("~~gone~~Weg");
        });
    }
    // lang may be read and destroyed only after the threads have ended.
    for (auto& th : threads)
        th.join();
    SString missing = lang.getMissingKeys();
    // 8 threads with 200 misses each make 1600 entries. The length of 6 bytes for each entry shows
    // that none was torn or mixed with another.
    EXPECT_EQ(missing.countOf("gone\r\n"), 1600);
    EXPECT_EQ(missing.getLength(), 1600 * 6);
}

TEST(SLanguage, NewestInstanceWinsAndRestores)
{
    SLanguage outer;
    outer.language = "en";
    {
        // Instances nest like scopes: the newest one answers, with its own language "de", and its
        // destructor puts the one before it back.
        SLanguage inner;
        EXPECT_EQ(&SLanguage::instance(), &inner);
        EXPECT_EQ(str(SString("~~k~~Ja~~Yes")), "Ja");
    }
    EXPECT_EQ(&SLanguage::instance(), &outer);
    EXPECT_EQ(str(SString("~~k~~Ja~~Yes")), "Yes");
}

// A text that counts takes the form its language's rule gives for the count: from the table
// (key, key.1, key.2 ... with the table's Plural-Forms), or, where the table lacks it, the
// literal's own German or English form.
TEST(SLanguage, ACountingTextTakesTheFormOfItsLanguagesRule)
{
    // Form 0 is stored under the key itself and form n under key.n. By this rule 22 ends in 2 and
    // 22 % 100 is at least 20, so it takes form 1. 12 also ends in 2, but 12 lies between 10 and
    // 19, so it takes form 2, as do 0, 5 and 25.
    const char* const polish =
        "Plural-Forms=nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n"
        "rows=%1$d wiersz w %2$s\nrows.1=%1$d wiersze w %2$s\nrows.2=%1$d wierszy w %2$s\n"
        "argued=%1$s\nargued.1=%1$s\nargued.2=%1$s\n";
    const char* const french = "Plural-Forms=nplurals=2; plural=(n > 1);\nrows=%1$d ligne dans %2$s\n"
                               "rows.1=%1$d lignes dans %2$s\n";
    // The rule divides by zero and so gives no form. In its place 1 takes form 0 and other counts
    // form 1, which makes 3 use rows.1.
    const char* const broken = "Plural-Forms=nplurals=3; plural=(n % 0);\nrows=%1$d A %2$s\nrows.1=%1$d B %2$s\n";
    // A counting literal holds four texts after its key: German for one, German for several,
    // English for one, English for several.
    const char* const rows = "~~rows~~%1$d Zeile in %2$s~~%1$d Zeilen in %2$s~~%1$d line in %2$s~~%1$d lines in %2$s";
    struct Case {
        const char* language;
        const char* table;   // nullptr: none loaded
        int n;
        const char* expected;
        const char* missing;
    } cases[] = {
        {"pl", polish, 1, "1 wiersz w a.hex", ""},
        {"pl", polish, 2, "2 wiersze w a.hex", ""},
        {"pl", polish, 5, "5 wierszy w a.hex", ""},
        {"pl", polish, 12, "12 wierszy w a.hex", ""},
        {"pl", polish, 22, "22 wiersze w a.hex", ""},
        {"pl", polish, 25, "25 wierszy w a.hex", ""},
        {"pl", polish, 0, "0 wierszy w a.hex", ""},
        {"fr", french, 0, "0 ligne dans a.hex", ""},
        {"fr", french, 1, "1 ligne dans a.hex", ""},
        {"fr", french, 2, "2 lignes dans a.hex", ""},
        {"de", nullptr, 1, "1 Zeile in a.hex", ""},
        {"de", nullptr, 0, "0 Zeilen in a.hex", ""},
        {"en", nullptr, 1, "1 line in a.hex", ""},
        {"en", nullptr, 7, "7 lines in a.hex", ""},
        // A translation that lacks the text shows English, noted as missing.
        {"pl", "Plural-Forms=nplurals=3; plural=(n==1 ? 0 : 2);\n", 1, "1 line in a.hex", "rows\r\n"},
        {"pl", "Plural-Forms=nplurals=3; plural=(n==1 ? 0 : 2);\n", 5, "5 lines in a.hex", "rows\r\n"},
        // A rule that cannot be read is German's and English's.
        {"xx", broken, 1, "1 A a.hex", ""},
        {"xx", broken, 3, "3 B a.hex", ""},
    };
    for (const Case& c : cases) {
        SLanguage lang;
        if (c.table)
            loadText(lang, c.table);
        lang.language = c.language;
        SString s;
        // The count is passed twice: the first picks the form, the second is the value %1$d
        // prints.
        s.formatPlural(unsigned(c.n), rows, c.n, "a.hex");
        EXPECT_EQ(str(s), c.expected) << c.language << " n=" << c.n;
        EXPECT_EQ(str(lang.getMissingKeys()), c.missing) << c.language << " n=" << c.n;
    }
    // A table form that reads other values than the literal's is not used.
    SLanguage lang;
    loadText(lang, polish);
    lang.language = "pl";
    SString s;
    // The table has these forms, but they read argument 1 as text while the literal passes a
    // number. The literal's English form for 2 is used.
    s.formatPlural(2, "~~argued~~%1$d Wert~~%1$d Werte~~%1$d value~~%1$d values", 2);
    EXPECT_EQ(str(s), "2 values");
    // appendFormatPlural adds to what stands.
    s.appendFormatPlural(22, rows, 22, "b.hex");
    EXPECT_EQ(str(s), "2 values22 wiersze w b.hex");
}
