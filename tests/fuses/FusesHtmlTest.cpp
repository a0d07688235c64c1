// The fuse page's generated HTML, byte for byte: byte tables with their bit titles, setting
// inputs and groups, the setting pages with their red notes, and the calibration table.
#include "Fuses.h"

#include "FuseTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using fusetest::s;

namespace {

const char* kTemplate = "[%PAGENAME%|%FUSE_CHK_ID%|%FUSE_CHECKED%|%PAGECONTENT%]";

FuseByte makeByte(const char* name, int value, int configsMask)
{
    FuseByte byte;
    byte.name = name;
    byte.key = "lfuse";
    byte.value = uint8_t(value);
    byte.configsMask = uint8_t(configsMask);
    return byte;
}

void addConfig(FuseByte& byte, int mask, int value, const char* text)
{
    FuseConfig config;
    config.mask = uint8_t(mask);
    config.value = uint8_t(value);
    config.text = text;
    byte.configs.add(config);
}

std::string input(const std::string& type, const std::string& name, const std::string& group, bool checked,
                  const std::string& tip, const std::string& text)
{
    return "<input type='" + type + "' title='" + tip + "' " + (checked ? "checked='checked'" : "") + " name='"
           + group + "' id='" + name + "' data-href='qox:setFuse:" + name + "'><label for='" + name
           + "' title='" + tip + "'>" + text + "</label><br>\r\n";
}

const std::string kRed = "<font style='color:red;'><b>";
const std::string kRedEnd = "</b></font>";

} // namespace

TEST(FuseByteTable, ValuesAndHeading)
{
    FuseByte byte = makeByte("Low Fuse", 0xE1, 0xFF);
    for (int i = 0; i < 8; ++i)
        byte.bitNames.add(SString().format("N%d:d%d", i, i));
    std::string expected = "<table class='bytetable' >\r\n<tr><td colspan=8><b>Low&nbsp;Fuse</b>&nbsp;(0xE1)</td></tr><tr>\r\n";
    const char* bits = "11100001";
    for (int bit = 7; bit >= 0; --bit)
        expected += "<td id='id_N" + std::to_string(bit) + "'  title='N" + std::to_string(bit) + ": d"
                    + std::to_string(bit) + "'>" + bits[7 - bit] + "</td>\r\n";
    expected += "</tr></table>";
    EXPECT_EQ(s(byte.getTableHtml()), expected);

    // Unused bits on the left: four disabled cells showing the byte's bits, as the heading does.
    FuseByte half = makeByte("High Fuse", 0x05, 0x0F);
    for (int i = 0; i < 4; ++i)
        half.bitNames.add(SString().format("H%d:h", i));
    std::string cells = s(half.getTableHtml());
    std::string unused = "<td id='' class='disabled' title='unbenutzt'>0</td>\r\n";
    EXPECT_NE(cells.find(unused + unused + unused + unused + "<td id='id_H3'  title='H3: h'>0</td>\r\n"
                         "<td id='id_H2'  title='H2: h'>1</td>\r\n<td id='id_H1'  title='H1: h'>0</td>\r\n"
                         "<td id='id_H0'  title='H0: h'>1</td>\r\n</tr></table>"),
              std::string::npos)
        << cells;
    EXPECT_NE(cells.find("<b>High&nbsp;Fuse</b>&nbsp;(0x05)"), std::string::npos);
}

TEST(FuseByteTable, BitTitlesByBitNumber)
{
    // Bit b takes bitNames[b]; a missing or unnamed entry is "unbekannt".
    FuseByte byte = makeByte("Low Fuse", 0xFF, 0x1E);
    byte.bitNames.add(SString("A:a"));
    byte.bitNames.add(SString("B:b"));
    byte.bitNames.add(SString(":"));
    byte.bitNames.add(SString("D:d"));
    struct Case {
        int bit;
        const char* title;
    } cases[] = {{0, "A:a"}, {1, "B:b"}, {2, "unbekannt"}, {3, "D:d"}, {4, "unbekannt"}, {8, "unbekannt"}};
    for (const Case& c : cases)
        EXPECT_EQ(s(byte.getBitTitle(c.bit)), c.title) << c.bit;
    std::string html = s(byte.getTableHtml());
    EXPECT_NE(html.find("<td id='id_unbekannt'  title='unbekannt'>1</td>\r\n<td id='id_D'  title='D: d'>1</td>\r\n"
                        "<td id='id_unbekannt'  title='unbekannt'>1</td>\r\n<td id='id_B'  title='B: b'>1</td>\r\n"
                        "<td id='' class='disabled' title='unbenutzt'>1</td>\r\n</tr>"),
              std::string::npos)
        << html;
}

TEST(FuseByteTable, EveryShippedControllerTitlesItsOwnBits)
{
    // In the database FUSEn (LOCKBITn) is bit n: every used bit's cell names that bit.
    int checkedBits = 0;
    SXmlTag* root = fusetest::database().getRoot();
    for (SXmlTag* part = root->getFirstChild(); part->isValid(); part = part->getNext()) {
        if (part->getName() != "AVRPART")
            continue;
        Fuses fuses;
        fuses.init(part);
        for (int i = 0; i < fuses.bytes.getCount(); ++i) {
            FuseByte& byte = fuses.bytes.getItem(i);
            // named configuration bytes (UPDI, TPI, PDI) are elements of their own name
            SXmlTag* element = byte.key == "lock" ? part->getChild("LOCKBIT")
                               : fuses.namedBytes ? part->getChild("FUSE")->getChild(byte.name)
                               : byte.name == "High Fuse" ? part->getChild("FUSE")->getChild("HIGH")
                               : byte.name == "Extended Fuse" ? part->getChild("FUSE")->getChild("EXTENDED")
                                                              : part->getChild("FUSE")->getChild("LOW");
            std::string prefix = byte.key == "lock" ? "LOCKBIT" : "FUSE";
            std::string html = s(byte.getTableHtml());
            for (int bit = 0; bit < 8; ++bit) {
                if (!(byte.configsMask & (1 << bit)))
                    continue;
                SString name = element->getChild((prefix + std::to_string(bit)).c_str())->getChild("NAME")->getText();
                std::string id = name.isEmpty() ? "unbekannt" : s(name);
                EXPECT_NE(html.find("<td id='id_" + id + "'"), std::string::npos)
                    << s(part->getAttribute("mcu")) << " " << s(byte.name) << " bit " << bit;
                ++checkedBits;
            }
        }
    }
    EXPECT_GT(checkedBits, 1000);
}

TEST(FuseByteTable, TablesOfTheModel)
{
    Fuses fuses;
    fuses.init(fusetest::shippedPart("ATtiny15"));
    fuses.setOrgValue("fuse", "0xDC", "");
    fuses.setOrgValue("lock", "0xFF", "");
    std::string expected = "<table style='text-align:center;margin-top:1cm;'><tr><td id='Low Fuse'>"
                           + s(fuses.bytes.getItem(0).getTableHtml()) + "</td>\r\n<td id='Lockbits'>"
                           + s(fuses.bytes.getItem(1).getTableHtml()) + "</td>\r\n</tr></table>\r\n";
    EXPECT_EQ(s(fuses.getByteTablesHtml()), expected);
    EXPECT_NE(expected.find("(0xDC)"), std::string::npos);
}

TEST(FuseSettingInput, TipAndChecked)
{
    FuseByte byte = makeByte("Low Fuse", 0x00, 0x30);
    addConfig(byte, 0x0F, 0x01, "first");
    addConfig(byte, 0x0F, 0x02, "second");
    addConfig(byte, 0x0F, 0x03, "third");
    addConfig(byte, 0x30, 0x20, "Start-up");
    for (int v = 0; v < 256; ++v) {
        byte.value = uint8_t(v);
        bool checked = (v & 0x30) == 0x20;
        EXPECT_EQ(s(byte.getConfigHtml(3, "")),
                  input("radio", "Low Fuse|3", "gr_Low Fuse|48", checked, "xx10xxxx", "Start-up"))
            << v;
    }
    byte.value = 0x21;
    EXPECT_EQ(s(byte.getConfigHtml(0, "own")), input("radio", "Low Fuse|0", "gr_Low Fuse|15", true, "xxxx0001", "own"));
    EXPECT_EQ(s(byte.getConfigHtml(4, "")), "");
}

TEST(FuseSettingPage, GroupsAndCheckBoxes)
{
    FuseByte byte = makeByte("High Fuse", 0x0E, 0x1F);
    byte.checked = "TRUE";
    addConfig(byte, 0x0F, 0x0E, "a");
    addConfig(byte, 0x0F, 0x0F, "b");
    addConfig(byte, 0x10, 0x00, "c");
    std::string content = "<br>\r\n" + input("radio", "High Fuse|0", "gr_High Fuse|15", true, "xxxx1110", "a") + "\r\n"
                          + input("radio", "High Fuse|1", "gr_High Fuse|15", false, "xxxx1111", "b") + "<br>\r\n"
                          + input("checkbox", "High Fuse|2", "gr_High Fuse|16", true, "xxx0xxxx", "c");
    // The content is trimmed: no trailing line end.
    content.resize(content.size() - 2);
    EXPECT_EQ(s(byte.getPageHtml(kTemplate)), "[High Fuse|high_fuse_chk_id|checked='checked'|" + content + "]");
    byte.checked = "FALSE";
    EXPECT_EQ(s(byte.getPageHtml(kTemplate)), "[High Fuse|high_fuse_chk_id||" + content + "]");
}

TEST(FuseSettingPage, NotesAndPagesLeftOut)
{
    // A group of one is a check box; the trimmed content loses its last line end.
    std::string trimmedInput = input("checkbox", "Lockbits|0", "gr_Lockbits|3", false, "xxxxxx00", "lock");
    trimmedInput.resize(trimmedInput.size() - 2);
    struct Case {
        const char* name;
        int readMask;
        int progMask;
        bool withConfig;
        std::string page;
    } cases[] = {
        // Neither readable nor writable: only the note, every placeholder filled, never ticked.
        {"Low Fuse", 0, 0, true,
         "[Low Fuse|low_fuse_chk_id||" + kRed
             + "Dieses Fuse-Byte kann per ISP-Programmierung nicht gelesen oder geschrieben werden." + kRedEnd + "]"},
        {"Lockbits", 0, 0, false,
         "[Lockbits|lockbits_chk_id||" + kRed
             + "Dieses Fuse-Byte kann per ISP-Programmierung nicht gelesen oder geschrieben werden." + kRedEnd + "]"},
        {"Lockbits", 0, 0xFF, true,
         "[Lockbits|lockbits_chk_id||" + kRed + "Dieses Fuse-Byte kann per ISP-Programmierung nicht gelesen werden."
             + kRedEnd + "<br>\r\n<br>\r\n" + trimmedInput + "]"},
        {"Lockbits", 0xFF, 0, false,
         "[Lockbits|lockbits_chk_id||" + kRed + "Dieses Fuse-Byte kann per ISP-Programmierung nicht geschrieben werden."
             + kRedEnd + "<br>]"},
        // Nothing to show: no page.
        {"Lockbits", 0xFF, 0xFF, false, ""},
        // The low fuse keeps its page for the calibration table.
        {"Low Fuse", 0xFF, 0xFF, false, "[Low Fuse|low_fuse_chk_id||<br>%CALIBRATION%<br>]"},
    };
    for (Case& c : cases) {
        FuseByte byte = makeByte(c.name, 0xFF, 0x03);
        byte.readMask = uint8_t(c.readMask);
        byte.progMask = uint8_t(c.progMask);
        if (c.withConfig)
            addConfig(byte, 0x03, 0x00, "lock");
        EXPECT_EQ(s(byte.getPageHtml(kTemplate)), c.page) << c.name << " " << c.readMask << " " << c.progMask;
    }
}

TEST(FuseSettingPage, CalibrationTable)
{
    Fuses fuses;
    fuses.init(fusetest::shippedPart("ATmega8"));
    fuses.calibrations.getItem(0).value = 0xA5;
    fuses.calibrations.getItem(3).value = 7;
    std::string table = "<table class='leer'>\r\n<tr><th colspan='2'>Calibration</th></tr>\r\n";
    int values[] = {165, 0, 0, 7};
    for (int j = 0; j < 4; ++j)
        table += "<tr><td><b>OscCal " + std::to_string(j) + "</b> (Kalibrierbyte " + std::to_string(j)
                 + ")<b>:&nbsp;</b></td>\r\n<td>" + std::to_string(values[j]) + "</td></tr>\r\n";
    table += "</table>\r\n";
    EXPECT_EQ(s(fuses.getCalibrationHtml()), table);
    std::string pages = s(fuses.getPagesHtml(kTemplate));
    EXPECT_NE(pages.find("<br>" + table + "<br>]"), std::string::npos);
    EXPECT_EQ(pages.find("%CALIBRATION%"), std::string::npos);
    EXPECT_EQ(pages.find("[Low Fuse|"), 0u);
    EXPECT_NE(pages.find("[High Fuse|"), std::string::npos);
    EXPECT_NE(pages.find("[Lockbits|"), std::string::npos);

    // A low fuse without settings and a model without calibration: the two breaks alone.
    Fuses bare;
    fusetest::Part part(R"(<AVRPART><FUSE><LOW><NMB_FUSE_BITS>0</NMB_FUSE_BITS></LOW></FUSE></AVRPART>)");
    bare.init(part.get());
    EXPECT_EQ(s(bare.getPagesHtml(kTemplate)), "[Low Fuse|low_fuse_chk_id||<br><br>]");
    // A low fuse that ISP cannot reach shows no calibration table.
    fuses.bytes.getItem(0).readMask = 0;
    fuses.bytes.getItem(0).progMask = 0;
    EXPECT_EQ(s(fuses.getPagesHtml(kTemplate)).find("Calibration"), std::string::npos);
}

TEST(FuseSettingPage, DatabaseTextsEscaped)
{
    FuseByte byte = makeByte("Low Fuse", 0xFF, 0x01);
    byte.bitNames.add(SString("A<1>:it's \"x\" & y"));
    addConfig(byte, 0x01, 0x00, "<b>it's</b> & \"so\"");
    std::string table = s(byte.getTableHtml());
    EXPECT_NE(table.find("<td id='id_A&lt;1&gt;'  title='A&lt;1&gt;: it&#39;s &quot;x&quot; &amp; y'>1</td>"),
              std::string::npos)
        << table;
    EXPECT_NE(s(byte.getConfigHtml(0, "")).find(">&lt;b&gt;it&#39;s&lt;/b&gt; &amp; &quot;so&quot;</label>"),
              std::string::npos);
    Fuses fuses;
    fuses.calibrations.add(CalibrationByte());
    fuses.calibrations.getItem(0).name = "<x>";
    EXPECT_NE(s(fuses.getCalibrationHtml()).find("(&lt;x&gt;)"), std::string::npos);
}
