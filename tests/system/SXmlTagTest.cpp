// The forgiving XML scanner: what it reads from small documents and fixtures, how it
// writes a tree back, and that failed lookups end at an unchangeable null tag.
#include "SXmlData.h"
#include "SXmlTag.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const SString XML_FIXTURES = ZENTRIM_FIXTURES_DIR "/xml/";

TEST(SXmlTagTest, RulesFixtureReadsAsDesigned)
{
    SXmlFile doc;
    ASSERT_GT(doc.load(XML_FIXTURES + "rules.xml"), 0) << str(doc.getErrorText());
    EXPECT_EQ(str(doc.getDeclaration()), "<?xml version=\"1.0\" encoding=\"windows-1252\"?>");

    SXmlTag* root = doc.getRoot();
    EXPECT_EQ(str(root->getName()), "boards");
    EXPECT_EQ(str(root->getAttribute("version")), "2");
    EXPECT_EQ(root->getChildCount("board"), 2);
    EXPECT_EQ(str(root->getText()), "");   // text beside children is not kept

    // Double and single quotes; an empty element ends at "/>".
    SXmlTag* uno = root->getChild("board");
    EXPECT_EQ(str(uno->getAttribute("label")), "Arduino \"Uno\"");
    EXPECT_EQ(str(uno->getAttribute("speed")), "115200");
    EXPECT_FALSE(uno->hasChildren());

    // Entities in values are decoded; blanks around "=" or a missing quote hide an attribute.
    SXmlTag* mega = root->getChild("board", 2);
    EXPECT_EQ(str(mega->getAttribute("name")), "mega");
    EXPECT_EQ(str(mega->getAttribute("label")), "Mega & friends");
    EXPECT_EQ(str(mega->getAttribute("x", "none")), "none");
    EXPECT_EQ(str(mega->getAttribute("y", "none")), "none");

    // A comment is a child named "!--" that ends at its first ">".
    EXPECT_EQ(str(mega->getFirstChild()->getName()), "!--");
    EXPECT_EQ(mega->getChildCount(""), 3);
    EXPECT_EQ(mega->getChildCount("", true), 2);
    EXPECT_EQ(str(mega->getChild("port")->getText()), "COM3");
    // Enclosing double quotes are dropped from a text.
    EXPECT_EQ(str(mega->findChildByAttribute("id", "p2")->getText()), "/dev/ttyACM0");
    EXPECT_FALSE(mega->findChildByAttribute("id", "p3")->isValid());

    EXPECT_EQ(str(root->getChild("note")->getText()), "Gr\xF6\xDF" "e <5>");

    // Nested elements of one name: <n><n/><n>i</n></n>.
    SXmlTag* n = root->getChild("n");
    EXPECT_EQ(n->getChildCount("n"), 2);
    EXPECT_FALSE(n->getChild("n")->hasChildren());
    EXPECT_EQ(str(n->getChild("n", 2)->getText()), "i");
    EXPECT_EQ(n->getChild("n", 0), n->getChild("n", 1));

    // End tags are found without regard to case, lookups compare names exactly.
    EXPECT_FALSE(root->getChild("mixedcase")->isValid());
    EXPECT_EQ(str(root->getChild("MixedCase")->getText()), "Text");

    SXmlTag* mixed = root->getChild("mixed");
    EXPECT_EQ(mixed->getChildCount(""), 1);
    EXPECT_EQ(str(mixed->getText()), "");

    EXPECT_EQ(str(mega->getChild("port", 2)->getPath()), "//boards/board:mega/port:p2");
    EXPECT_EQ(mega->getChild("port")->findParent("boards"), root);
    EXPECT_EQ(mega->getChild("port")->findParent(""), mega);
    EXPECT_FALSE(root->findParent("")->isValid());
}

TEST(SXmlTagTest, LazyElementIsReadOnFirstUse)
{
    SXmlFile doc;
    ASSERT_GT(doc.load(XML_FIXTURES + "rules.xml"), 0);
    SXmlTag* lazy = doc.getRoot()->getChild("lazy");
    ASSERT_TRUE(lazy->isValid());
    EXPECT_FALSE(lazy->isParsed());
    EXPECT_EQ(str(lazy->toString()),
              "<lazy parseOnlyWhenUse=\"1\"><item>1</item><item>2</item></lazy>\r\n");
    EXPECT_EQ(lazy->getChildCount("item"), 2);
    EXPECT_TRUE(lazy->isParsed());
    EXPECT_EQ(str(lazy->getChild("item", 2)->getText()), "2");
}

TEST(SXmlTagTest, SmallDocuments)
{
    struct Case {
        const char* text;
        const char* path;       // child names from the root, "/"-separated
        const char* expectText;
        int expectChildren;
    };
    const Case cases[] = {
        // The trailing t is dropped because a has children.
        {"<a><b x='1'/><b x='2'></b>t</a>", "", "", 2},
        {"<a>&lt;1&gt;</a>", "", "<1>", 0},
        {"<a>\"quoted\"</a>", "", "quoted", 0},
        {"<a>\"</a>", "", "\"", 0},
        {"plain text", "", "", 0},
        {"<a>x < y</a>", "", "x < y", 0},
        {"<a><b><c>deep</c></b></a>", "b/c", "deep", 0},
        // A missing end tag ends the reading of the parent's content there.
        {"<a><b>1</b><c>2<d>3</d></a>", "", "", 2},
        {"<A>upper</a>", "", "upper", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SXmlData doc;
        doc.parse(c.text);
        SXmlTag* tag = doc.getRoot();
        std::string path = c.path;
        size_t pos = 0;
        while (!path.empty() && pos != std::string::npos) {
            size_t slash = path.find('/', pos);
            std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
            tag = tag->getChild(part.c_str());
            pos = slash == std::string::npos ? slash : slash + 1;
        }
        ASSERT_TRUE(tag->isValid());
        EXPECT_EQ(tag->getChildCount(""), c.expectChildren);
        EXPECT_EQ(str(tag->getText()), c.expectText);
    }

    SXmlData two;
    two.parse("<a><b x='1'/><b x='2'></b>t</a>");
    EXPECT_EQ(str(two.getRoot()->getChild("b")->getAttribute("x")), "1");
    EXPECT_EQ(str(two.getRoot()->getChild("b", 2)->getAttribute("x")), "2");
}

TEST(SXmlTagTest, AttributesAreNameEqualsQuotedValue)
{
    // What the head holds besides name="value" and name='value' is passed over; a value
    // runs to the next quote of its kind, across line ends.
    struct Case {
        const char* head;
        const char* attributes;   // name=value;... in the order the map gives them
    };
    const Case cases[] = {
        {"<a x=\"1\" y='2'>", "x=1;y=2;"},
        {"<a ns:x_1=\"v\">", "ns:x_1=v;"},
        {"<a x=1 y=\"2\">", "y=2;"},
        {"<a x=\"open y='3'>", "y=3;"},
        {"<a x = \"1\" y=\"a\nb\">", "y=a\nb;"},
        {"<a x='say \"hi\"' y=\"it's\">", "x=say \"hi\";y=it's;"},
        {"<a x=\"&lt;&amp;\"z=\"2\">", "x=<&;z=2;"},
        {"<a -x=\"1\" \xE4" "b=\"2\">", "x=1;b=2;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        SXmlData doc;
        doc.parse(SString(c.head) + "</a>");
        SMapStringToString attributes;
        doc.getRoot()->getAttributes(attributes);
        std::string got;
        for (int i = 0; i < attributes.getCount(); ++i)
            got += str(*attributes.getKeyAt(i)) + "=" + str(*attributes.getValueAt(i)) + ";";
        EXPECT_EQ(got, c.attributes);
    }
}

TEST(SXmlTagTest, MissingEndTagDropsLaterSiblings)
{
    SXmlFile doc;
    ASSERT_GT(doc.load(XML_FIXTURES + "missing-end.xml"), 0);
    SXmlTag* root = doc.getRoot();
    EXPECT_EQ(root->getChildCount("mcu"), 2);
    SXmlTag* broken = root->getChild("mcu", 2);
    EXPECT_EQ(str(broken->getAttribute("name")), "broken");
    EXPECT_FALSE(broken->hasChildren());
    EXPECT_FALSE(root->findChildByAttribute("name", "ATmega16")->isValid());
}

TEST(SXmlTagTest, ReplacesAreHonouredOnlyWhenAsked)
{
    SXmlFile doc;
    doc.setOptions(SXmlTag::HONOUR_REPLACES);
    ASSERT_GT(doc.load(XML_FIXTURES + "replaces.xml"), 0);
    SXmlTag* part = doc.getRoot()->getChild("part");
    // Applied twice, so a replacement may name another key.
    EXPECT_EQ(str(part->getAttribute("name")), "AVR 5V");
    EXPECT_EQ(str(part->getAttribute("supply")), "5V");
    EXPECT_EQ(str(part->getAttribute("note")), "AVR 5V at 5V");
    // The nearest "replaces" wins, the outer ones still apply.
    SXmlTag* inner = doc.getRoot()->getChild("group")->getChild("part");
    EXPECT_EQ(str(inner->getAttribute("supply")), "3.3V");
    EXPECT_EQ(str(inner->getAttribute("name")), "AVR 3.3V");

    SXmlFile plain;
    ASSERT_GT(plain.load(XML_FIXTURES + "replaces.xml"), 0);
    EXPECT_EQ(str(plain.getRoot()->getChild("part")->getAttribute("supply")), "$vcc");
}

TEST(SXmlTagTest, ToStringLayout)
{
    SXmlData doc;
    doc.parse("<?xml version=\"1.0\"?><a x=\"1\" y='say \"hi\"'><b>t&lt;</b><c/><d></d></a>");
    EXPECT_EQ(str(doc.toString(true)),
              "<?xml version=\"1.0\"?>\r\n"
              "<a x=\"1\" y=\"say &quot;hi&quot;\">\r\n"
              "\t<b>t&lt;</b>\r\n"
              "\t<c />\r\n"
              "\t<d />\r\n"
              "</a>\r\n");
    EXPECT_EQ(str(doc.getRoot()->getChild("b")->toString("  ", false)), "  <b>t<</b>\r\n");

    // A copy reads the text back: same tree, same text.
    SXmlData copy(doc);
    EXPECT_EQ(str(copy.toString(true)), str(doc.toString(true)));
    EXPECT_EQ(str(copy.getRoot()->getAttribute("y")), "say \"hi\"");
    EXPECT_TRUE(copy == copy);
    EXPECT_FALSE(copy == doc);

    SXmlData noDeclaration;
    noDeclaration.parse("<r/>");
    EXPECT_EQ(str(noDeclaration.toString()), "<r />\r\n");
}

TEST(SXmlTagTest, NullTagCannotBeChanged)
{
    SXmlData doc;
    doc.parse("<a><b/></a>");
    SXmlTag* miss = doc.getRoot()->getChild("x")->getChild("y");
    EXPECT_FALSE(miss->isValid());
    EXPECT_EQ(str(miss->getText()), "");

    miss->setText("changed");
    miss->setAttribute("k", "v");
    EXPECT_FALSE(miss->appendChild()->isValid());
    EXPECT_FALSE(miss->insertAfter()->isValid());
    EXPECT_FALSE(miss->insertBefore()->isValid());
    EXPECT_EQ(miss->parse("<z>1</z>", 0), -1);

    SXmlTag* again = doc.getRoot()->getChild("other");
    EXPECT_EQ(again, miss);
    EXPECT_EQ(str(again->getText()), "");
    EXPECT_EQ(str(again->getAttribute("k", "none")), "none");
    EXPECT_FALSE(again->hasChildren());
    EXPECT_EQ(str(again->getName()), "");
    EXPECT_EQ(str(again->toString()), "");
    EXPECT_FALSE(doc.getRoot()->removeChild(again));
}

TEST(SXmlTagTest, ChangingTheTree)
{
    SXmlData doc;
    doc.parse("<r><a/><b/><c/></r>");
    SXmlTag* r = doc.getRoot();
    SXmlTag* a = r->getChild("a");
    SXmlTag* b = r->getChild("b");
    SXmlTag* c = r->getChild("c");

    r->swapChildren(b, a);
    EXPECT_EQ(r->getFirstChild(), b);
    EXPECT_EQ(b->getNext(), a);
    EXPECT_EQ(a->getPrevious(), b);
    EXPECT_EQ(a->getNext(), c);
    EXPECT_TRUE(b->isFirst());
    r->swapChildren(b, c);   // not adjacent: unchanged
    EXPECT_EQ(r->getFirstChild(), b);
    r->swapChildren(a, r->getChild("none"));
    EXPECT_EQ(a->getNext(), c);

    SXmlTag* before = a->insertBefore();
    SXmlTag* after = a->insertAfter();
    EXPECT_EQ(b->getNext(), before);
    EXPECT_EQ(before->getNext(), a);
    EXPECT_EQ(a->getNext(), after);
    EXPECT_EQ(after->getNext(), c);
    EXPECT_TRUE(c->isLast());
    EXPECT_FALSE(r->insertAfter()->isValid());   // the root has no siblings

    SXmlTag* appended = r->appendChild();
    EXPECT_EQ(c->getNext(), appended);
    appended->setAttribute("id", "x");
    EXPECT_EQ(r->findChildByAttribute("id", "x"), appended);

    EXPECT_EQ(r->getChildCount(""), 6);
    EXPECT_TRUE(r->removeChild(before));
    EXPECT_TRUE(r->removeChildByName("c"));
    EXPECT_FALSE(r->removeChildByName("c"));
    EXPECT_FALSE(a->removeChild(after));   // not a's child
    EXPECT_EQ(r->getChildCount(""), 4);
    EXPECT_EQ(a->getNext(), after);
    EXPECT_EQ(after->getNext(), appended);

    SMapStringToString attrs;
    attrs.set("keep", "1");
    EXPECT_EQ(appended->getAttributes(attrs), 1);
    EXPECT_EQ(attrs.getCount(), 2);
}

TEST(SXmlTagTest, NestingDepthIsBounded)
{
    for (int depth : {SXmlTag::MAX_DEPTH, 2000}) {
        SCOPED_TRACE(depth);
        SString text;
        for (int i = 0; i <= depth; ++i)
            text += "<e>";
        text += "x";
        for (int i = 0; i <= depth; ++i)
            text += "</e>";
        SXmlData doc;
        int result = doc.parse(text);
        EXPECT_GT(result, 0);
        bool tooDeep = depth > SXmlTag::MAX_DEPTH;
        EXPECT_EQ(doc.getRoot()->isTooDeep(), tooDeep);
        SXmlTag* t = doc.getRoot();
        int levels = 0;
        while (t->hasChildren()) {
            t = t->getFirstChild();
            ++levels;
        }
        EXPECT_EQ(levels, tooDeep ? SXmlTag::MAX_DEPTH : depth);
    }
}

}  // namespace
