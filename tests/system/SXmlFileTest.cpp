// XML files: plain and compressed files give the same tree; failed loads say why and
// return 0; a second load replaces the tree.
#include "SKompress.h"
#include "SMem.h"
#include "SXmlData.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string FIXTURES = ZENTRIM_FIXTURES_DIR "/xml/";

class SXmlFileTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) { return temp.write(name, bytes); }

    std::string writeCompressed(const std::string& name, const std::string& bytes)
    {
        SKompress k;
        SMem& packed = k.compress(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
        return write(name, std::string(reinterpret_cast<char*>(packed.getBuffer()), static_cast<size_t>(packed.getSize())));
    }

    TempFolder temp;
    const std::string folder = temp.path();
};

TEST_F(SXmlFileTest, PlainAndCompressedFilesGiveTheSameTree)
{
    std::string plainPath = FIXTURES + "rules.xml";
    std::string packedPath = writeCompressed("rules.cxf", TempFolder::read(plainPath));
    ASSERT_EQ(TempFolder::read(packedPath).substr(0, 3), "\x74\x72\x0C");

    SXmlFile plain;
    SXmlFile packed;
    int plainResult = plain.load(plainPath.c_str());
    int packedResult = packed.load(packedPath.c_str());
    ASSERT_GT(plainResult, 0);
    EXPECT_EQ(packedResult, plainResult);
    EXPECT_EQ(str(packed.getDeclaration()), str(plain.getDeclaration()));
    EXPECT_EQ(str(packed.getRoot()->getChild("board", 2)->getAttribute("label")), "Mega & friends");
    EXPECT_EQ(str(packed.toString(true)), str(plain.toString(true)));
    EXPECT_GT(plain.toString(true).getLength(), 300);
}

TEST_F(SXmlFileTest, FailedLoadsSayWhy)
{
    std::string deep;
    for (int i = 0; i < 400; ++i)
        deep += "<e>";
    for (int i = 0; i < 400; ++i)
        deep += "</e>";

    struct Case {
        const char* what;
        std::string path;
        std::string expected;   // errorText
    };
    const std::string missing = folder + "/missing.xml";
    const Case cases[] = {
        {"missing", missing, "Fehler: Datei nicht gefunden: " + missing},
        {"identifier only", write("empty.cxf", "\x74\x72\x0C"), "Fehler: beim Dekomprimieren der Datei "},
        {"no element", write("text.xml", "just text, no element"), "Fehler: kein XML-Element in der Datei "},
        {"empty", write("zero.xml", ""), "Fehler: kein XML-Element in der Datei "},
        {"two bytes, read as text", write("short.xml", "\x74\x72"), "Fehler: kein XML-Element in der Datei "},
        {"unclosed root", write("open.xml", "<boards><board name='a'/>"),
         "Fehler: fehlendes Ende-Tag des Elements <boards> in der Datei "},
        {"too deep", write("deep.xml", deep), "Fehler: XML-Elemente tiefer als 256 Ebenen verschachtelt in der Datei "},
        {"too deep, compressed", writeCompressed("deep.cxf", deep),
         "Fehler: XML-Elemente tiefer als 256 Ebenen verschachtelt in der Datei "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SXmlFile doc;
        EXPECT_EQ(doc.load(c.path.c_str()), 0);
        std::string expected = c.expected;
        if (expected.find(c.path) == std::string::npos)
            expected += c.path;
        EXPECT_EQ(str(doc.getErrorText()), expected);
    }
}

TEST_F(SXmlFileTest, SecondLoadReplacesTheTree)
{
    SXmlFile doc;
    ASSERT_GT(doc.load((FIXTURES + "rules.xml").c_str()), 0);
    EXPECT_EQ(str(doc.getRoot()->getName()), "boards");
    ASSERT_GT(doc.load((FIXTURES + "missing-end.xml").c_str()), 0);
    EXPECT_EQ(str(doc.getRoot()->getName()), "mcus");
    EXPECT_EQ(str(doc.getDeclaration()), "");

    // A file that cannot be read leaves the tree as it was.
    EXPECT_EQ(doc.load((folder + "/missing.xml").c_str()), 0);
    EXPECT_EQ(str(doc.getRoot()->getName()), "mcus");

    // parse itself fills an empty document only.
    EXPECT_EQ(doc.parse("<other/>"), 0);
    doc.clear();
    EXPECT_FALSE(doc.hasRoot());
    EXPECT_GT(doc.parse("<other/>"), 0);
    EXPECT_EQ(str(doc.getRoot()->getName()), "other");
}

TEST_F(SXmlFileTest, GetTagLooksAtTheRootAndItsChildren)
{
    SXmlFile doc;
    ASSERT_GT(doc.load((FIXTURES + "rules.xml").c_str()), 0);
    EXPECT_EQ(doc.getTag("boards"), doc.getRoot());
    EXPECT_EQ(str(doc.getTag("board", 2)->getAttribute("name")), "mega");
    EXPECT_FALSE(doc.getTag("port")->isValid());   // a grandchild

    SXmlData empty;
    EXPECT_FALSE(empty.hasRoot());
    EXPECT_FALSE(empty.getTag("x")->isValid());
    EXPECT_TRUE(empty.hasRoot());
    EXPECT_EQ(empty.parse("<x/>"), 0);
}

}  // namespace
