// Font metric files: which files are complete, how array entries become descriptor values
// and character widths, and the core fonts' width files in the resources.
#include "SPdfLists.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A complete file from which the tests derive their variants. The width array holds the awkward
// keys: chr(32), a comma that is no separator, an escaped backslash and an escaped apostrophe, and
// a line break with a tab between two entries. The backslashes are doubled once more for C++, so
// the file itself contains '\\' and '\''.
const std::string kTrueType = "<?php\n"
                              "$type='TrueType';\n"
                              "$name='DejaVuSans';\n"
                              "$desc=array('Ascent'=>928,'Descent'=>-236,'FontBBox'=>'[-1021 -463 1793 1232]');\n"
                              "$up=-63;\n"
                              "$ut=44;\n"
                              "$cw=array(chr(32)=>278,'a'=>613,','=>278,'\\\\'=>337,'\\''=>191,\n\tchr(65)=>684);\n"
                              "$enc='cp1252';\n"
                              "$diff='128 /Euro 130 /quotesinglbase';\n"
                              "$file='DejaVuSans.ttf';\n"
                              "$originalsize=757076;\n"
                              "?>\n";

// Changes the first occurrence only. If what is not found, the text comes back unchanged, so a
// misspelt pattern would leave an accepted case passing without testing anything.
std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

TEST(SPdfFontFileTest, CompleteFilesAreAcceptedOthersRefused)
{
    // The $type value stays 'TrueType' here. What makes this a Type1 file for the loader is the
    // pair of sizes in place of $originalsize.
    const std::string type1 = replaced(kTrueType, "$originalsize=757076;\n", "$size1=100;\n$size2=200;\n");
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // Completeness is a matter of which statements are present, not how many: a second $name does
    // no harm, but two more $type lines do not make up for a missing $name. $originalsize and
    // $size1 exclude each other, and $size1 needs $size2. A blank before the equals sign hides the
    // statement, so the file then lacks its $type.
    const Case cases[] = {
        {"TrueType", kTrueType, true},
        {"TrueType with CR LF", replaced(replaced(kTrueType, "$up=-63;\n", "$up=-63;\r\n"), "$ut=44;\n", "$ut=44;\r\n"),
         true},
        {"Type1", type1, true},
        {"TrueType and size1", replaced(kTrueType, "$file=", "$size1=5;\n$file="), false},
        {"no name", replaced(kTrueType, "$name='DejaVuSans';\n", ""), false},
        {"type three times, no name",
         replaced(kTrueType, "$name='DejaVuSans';\n", "$type='TrueType';\n$type='TrueType';\n"), false},
        {"name twice", replaced(kTrueType, "$up=", "$name='Other';\n$up="), true},
        {"Type1 without size2", replaced(type1, "$size2=200;\n", ""), false},
        {"blanks around =", replaced(kTrueType, "$type='TrueType'", "$type = 'TrueType'"), false},
        {"unknown statements are ignored", replaced(kTrueType, "$up=", "$other=1;\n$up="), true},
        {"empty", "", false},
        {"only markers", "<?php\n?>\n", false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        // A new list for each case, so that the count below shows this file alone: 1 when
        // accepted, and 0 when refused, with no half-read font left behind.
        SPdfFontList fonts;
        std::string path = folder.write("font.php", c.text);
        EXPECT_EQ(fonts.loadFontFile("dejavu", path.c_str()), c.accepted) << c.name;
        EXPECT_EQ(fonts.getCount(), c.accepted ? 1 : 0) << c.name;
    }
    SPdfFontList fonts;
    EXPECT_FALSE(fonts.loadFontFile("x", folder.file("missing.php").c_str()));
}

TEST(SPdfFontFileTest, ValuesAndArraysAreConverted)
{
    TempFolder folder;
    SPdfFontList fonts;
    // ASSERT, because the lines below use the font at index 0 and there is none if loading failed.
    ASSERT_TRUE(fonts.loadFontFile("dejavu", folder.write("f.php", kTrueType).c_str()));
    const SPdfFont* font = fonts.getAt(0);
    EXPECT_EQ(str(font->key), "dejavu");
    EXPECT_EQ(str(font->type), "TrueType");
    EXPECT_EQ(str(font->name), "DejaVuSans");
    EXPECT_EQ(str(font->up), "-63");
    EXPECT_EQ(str(font->ut), "44");
    EXPECT_EQ(str(font->enc), "cp1252");
    EXPECT_EQ(str(font->file), "DejaVuSans.ttf");
    EXPECT_EQ(font->originalSize, 757076);
    // diff is the number at the start of $diff, here 128, while differences keeps the whole text.
    EXPECT_EQ(font->diff, 128);
    EXPECT_EQ(str(font->differences), "128 /Euro 130 /quotesinglbase");
    EXPECT_EQ(font->objectNumber, 0);

    SPdfFont* f = fonts.getAt(0);
    EXPECT_EQ(f->desc.getCount(), 3);
    EXPECT_EQ(str(*f->desc.getValue("Ascent")), "928");
    EXPECT_EQ(str(*f->desc.getValue("Descent")), "-236");
    EXPECT_EQ(str(*f->desc.getValue("FontBBox")), "[-1021 -463 1793 1232]");

    struct Width {
        char c;
        int width;
    };
    // 'b' does not occur in the file and reads as width 0.
    for (Width w : {Width{' ', 278}, Width{'a', 613}, Width{',', 278}, Width{'\\', 337}, Width{'\'', 191},
                    Width{'A', 684}, Width{'b', 0}})
        EXPECT_EQ(*f->cw.getValue(SString(w.c)), w.width) << w.c;
    // Counted after the lookups on purpose: asking for the absent 'b' must not have added a
    // seventh entry.
    EXPECT_EQ(f->cw.getCount(), 6);
}

TEST(SPdfFontFileTest, EmptyDiffIsZero)
{
    TempFolder folder;
    SPdfFontList fonts;
    // An empty $diff still counts as present, so the file is complete and loads.
    ASSERT_TRUE(fonts.loadFontFile("d", folder.write("f.php", replaced(kTrueType, "'128 /Euro 130 /quotesinglbase'", "''")).c_str()));
    EXPECT_EQ(fonts.getAt(0)->diff, 0);
}

TEST(SPdfFontFileTest, CoreFontWidthsInTheResourcesMatchTheirSource)
{
    // The committed width files are what the generator script makes of the URW fonts.
    const std::string afm = "/usr/share/fonts/type1/urw-base35";
    // The shell's test gives a non-zero status if the font file is absent, and the test is then
    // skipped, not failed.
    if (std::system(("test -f " + afm + "/NimbusSans-Regular.afm").c_str()) != 0)
        GTEST_SKIP() << "the URW base-35 fonts are not installed (Debian package fonts-urw-base35)";
    TempFolder folder;
    std::string script = std::string(ZENTRIM_SOURCE_DIR) + "/tools/corefonts/mkcorefonts.py";
    // The script writes into the temporary folder and leaves the committed files alone. The single
    // quotes keep paths with blanks in one piece.
    ASSERT_EQ(std::system(("python3 '" + script + "' '" + afm + "' '" + folder.path() + "'").c_str()), 0);
    for (const char* name : {"helvetica.php", "helveticab.php", "helveticai.php", "helveticabi.php"}) {
        std::string generated = TempFolder::read(folder.file(name));
        // Two empty texts would compare equal, so the generated one must have content before the
        // comparison below means anything.
        EXPECT_FALSE(generated.empty()) << name;
        EXPECT_EQ(generated, TempFolder::read(std::string(ZENTRIM_SOURCE_DIR) + "/resources/" + name)) << name;
    }
}
