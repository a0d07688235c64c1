// The fuse model: building it from hand-written controller elements and from the shipped
// controller database, its values, settings and maps, and the guards against settings and
// texts that would program bits nobody chose.
#include "Fuses.h"

#include "FuseTestSupport.h"

#include <gtest/gtest.h>

using fusetest::byteOf;
using fusetest::keysOf;
using fusetest::s;

namespace {

// Low and high fuse without LIST, a lock byte, ISP masks, warnings and calibration entries.
const char* kHandMade = R"(<AVRPART mcu="Handmade">
<PROGRAMMING>
<ISPInterface>
<LockProgMask>0x0F</LockProgMask>
<FuseProgMask>0x3F</FuseProgMask>
<FuseWarning>0,0x01,0x00,low warning</FuseWarning>
<FuseWarning>1,0x20,0x20,high warning, with a comma</FuseWarning>
<FuseWarning>2,0x02,0x00,no extended fuse here</FuseWarning>
<FuseWarning>3,0x02,0x00,no such byte</FuseWarning>
<Other>0x00</Other>
</ISPInterface>
<OscCal>
<OCEntry>0,osc 1 MHz, first</OCEntry>
<OCEntry>no comma</OCEntry>
</OscCal>
</PROGRAMMING>
<FUSE>
<LOW>
<NMB_FUSE_BITS>10</NMB_FUSE_BITS>
<FUSE0><NAME>B0</NAME><TEXT>bit zero</TEXT></FUSE0>
<FUSE1><NAME>B1</NAME><TEXT>bit one</TEXT></FUSE1>
<FUSE3><NAME>B3</NAME><TEXT>bit three</TEXT></FUSE3>
<FUSE4><NAME>B4</NAME><TEXT>t</TEXT></FUSE4>
<FUSE5><NAME>B5</NAME><TEXT>t</TEXT></FUSE5>
<FUSE6><NAME>B6</NAME><TEXT>t</TEXT></FUSE6>
<FUSE7><NAME>B7</NAME><TEXT>t</TEXT></FUSE7>
<FUSE8><NAME>B8</NAME><TEXT>t</TEXT></FUSE8>
<FUSE9><NAME>B9</NAME><TEXT>t</TEXT></FUSE9>
<NMB_TEXT>3</NMB_TEXT>
<TEXT1><MASK>0x30</MASK><VALUE>0x20</VALUE><TEXT>Start-up [SUT=10]; </TEXT></TEXT1>
<TEXT3><MASK>0x03</MASK><VALUE>0x01</VALUE><TEXT>Clock</TEXT></TEXT3>
</LOW>
<HIGH>
<NMB_FUSE_BITS>1</NMB_FUSE_BITS>
<FUSE0><NAME>H0</NAME><TEXT>h</TEXT></FUSE0>
<NMB_TEXT>1</NMB_TEXT>
<TEXT1><MASK>0x01</MASK><VALUE>0x00</VALUE><TEXT>H0 on</TEXT></TEXT1>
</HIGH>
</FUSE>
<LOCKBIT>
<NMB_LOCK_BITS>2</NMB_LOCK_BITS>
<LOCKBIT0><NAME>LB1</NAME><TEXT>lock</TEXT></LOCKBIT0>
<LOCKBIT1><NAME>LB2</NAME><TEXT>lock</TEXT></LOCKBIT1>
<NMB_TEXT>0</NMB_TEXT>
</LOCKBIT>
</AVRPART>)";

struct ByteShape {
    const char* name;
    const char* key;
    int configs;
    int configsMask;
    int bitNames;
    int readMask;
    int progMask;
    int warnings;
};

void expectShape(Fuses& fuses, const std::vector<ByteShape>& shape, const char* what)
{
    ASSERT_EQ(fuses.bytes.getCount(), int(shape.size())) << what;
    for (size_t i = 0; i < shape.size(); ++i) {
        FuseByte& byte = fuses.bytes.getItem(int(i));
        SCOPED_TRACE(std::string(what) + " " + shape[i].key);
        EXPECT_EQ(s(byte.name), shape[i].name);
        EXPECT_EQ(s(byte.key), shape[i].key);
        EXPECT_EQ(byte.configs.getCount(), shape[i].configs);
        EXPECT_EQ(byte.configsMask, shape[i].configsMask);
        EXPECT_EQ(byte.bitNames.getCount(), shape[i].bitNames);
        EXPECT_EQ(byte.readMask, shape[i].readMask);
        EXPECT_EQ(byte.progMask, shape[i].progMask);
        EXPECT_EQ(byte.warnings.getCount(), shape[i].warnings);
        EXPECT_EQ(byte.value, 0xFF);
        EXPECT_EQ(s(byte.checked), "FALSE");
    }
}

} // namespace

TEST(FusesInit, HandMadePart)
{
    fusetest::Part part(kHandMade);
    Fuses fuses;
    ASSERT_TRUE(fuses.init(part.get()));
    expectShape(fuses,
                {{"Low Fuse", "lfuse", 2, 0x33, 8, 0xFF, 0x3F, 1},
                 {"High Fuse", "hfuse", 1, 0x01, 1, 0xFF, 0xFF, 1},
                 {"Lockbits", "lock", 0, 0x00, 2, 0xFF, 0x0F, 0}},
                "hand-made");
    FuseByte& low = fuses.bytes.getItem(0);
    EXPECT_EQ(s(low.bitNames.getAt(0)), "B0:bit zero");
    EXPECT_EQ(s(low.bitNames.getAt(2)), ":");   // FUSE2 missing
    EXPECT_EQ(s(low.bitNames.getAt(7)), "B7:t");
    EXPECT_EQ(s(low.configs.getItem(0).text), "Start-up");
    EXPECT_EQ(low.configs.getItem(1).mask, 0x03);
    EXPECT_EQ(low.configs.getItem(1).value, 0x01);
    EXPECT_EQ(s(low.warnings.getItem(0).text), "low warning");
    FuseWarning& high = fuses.bytes.getItem(1).warnings.getItem(0);
    EXPECT_EQ(high.mask, 0x20);
    EXPECT_EQ(high.value, 0x20);
    EXPECT_EQ(s(high.text), "high warning, with a comma");
    ASSERT_EQ(fuses.calibrations.getCount(), 2);
    EXPECT_EQ(s(fuses.calibrations.getItem(0).name), "osc 1 MHz, first");
    EXPECT_EQ(s(fuses.calibrations.getItem(1).name), "no comma");
}

TEST(FusesInit, ShippedDatabase)
{
    struct Case {
        const char* mcu;
        std::vector<ByteShape> shape;
        int calibrations;
    } cases[] = {
        // Low fuse: clock sources with their start-up times, then brown-out (ATmega8) or the
        // two single bits, warnings for the clocks from outside the chip; high fuse: BOOTRST,
        // four boot sizes and the single bits; lock byte: three memory lock modes and four
        // modes for each section.
        {"ATmega8",
         {{"Low Fuse", "lfuse", 62, 0xFF, 8, 0xFF, 0xFF, 6},
          {"High Fuse", "hfuse", 10, 0xFF, 8, 0xFF, 0xFF, 2},
          {"Lockbits", "lock", 11, 0x3F, 6, 0xFF, 0xFF, 0}},
         4},
        {"ATmega328P",
         {{"Low Fuse", "lfuse", 57, 0xFF, 8, 0xFF, 0xFF, 3},
          {"High Fuse", "hfuse", 10, 0xFF, 8, 0xFF, 0xFF, 3},
          {"Extended Fuse", "efuse", 4, 0x07, 3, 0xFF, 0xFF, 0},
          {"Lockbits", "lock", 11, 0x3F, 6, 0xFF, 0xFF, 0}},
         1},
        // One fuse byte; the lock bits in bits 1 and 2.
        {"ATtiny15",
         {{"Low Fuse", "fuse", 10, 0xF3, 8, 0xFF, 0xFF, 2}, {"Lockbits", "lock", 3, 0x06, 3, 0xFF, 0xFF, 0}},
         1},
    };
    for (Case& c : cases) {
        SXmlTag* part = fusetest::shippedPart(c.mcu);
        ASSERT_TRUE(part->isValid()) << c.mcu;
        Fuses fuses;
        ASSERT_TRUE(fuses.init(part));
        expectShape(fuses, c.shape, c.mcu);
        EXPECT_EQ(fuses.calibrations.getCount(), c.calibrations) << c.mcu;
        // The database's texts come in the language set (German in these tests).
        EXPECT_EQ(s(fuses.calibrations.getItem(0).name), "Kalibrierbyte 0") << c.mcu;
    }
    Fuses fuses;
    fuses.init(fusetest::shippedPart("ATmega8"));
    EXPECT_EQ(s(fuses.bytes.getItem(0).bitNames.getAt(0)), "CKSEL0:Taktquelle");
    EXPECT_EQ(s(fuses.bytes.getItem(0).configs.getItem(0).text), "Externer Takt; Anlaufzeit 6 CK + 0 ms");
    EXPECT_EQ(s(fuses.bytes.getItem(0).configs.getItem(5).text), "Interner RC-Oszillator 1 MHz; Anlaufzeit 6 CK + 64 ms");
    EXPECT_EQ(fuses.bytes.getItem(0).configs.getItem(5).mask, 0x3F);
    EXPECT_EQ(fuses.bytes.getItem(0).configs.getItem(5).value, 0x21);
    Fuses tiny15;
    tiny15.init(fusetest::shippedPart("ATtiny15"));
    EXPECT_EQ(s(tiny15.bytes.getItem(0).configs.getItem(0).text),
              "Interner RC-Oszillator 1.6 MHz; Anlaufzeit f\xFCr langsam steigende Versorgung (Variante 1)");
    // Without a device file the data sheet's facts: the ATmega103's start-up time.
    Fuses mega103;
    mega103.init(fusetest::shippedPart("ATmega103"));
    EXPECT_EQ(s(mega103.bytes.getItem(0).configs.getItem(0).text), "Anlaufzeit 16 ms");
    EXPECT_EQ(mega103.bytes.getItem(0).configs.getItem(0).mask, 0x03);
    EXPECT_EQ(mega103.bytes.getItem(0).configs.getItem(0).value, 0x03);
}

TEST(FusesValues, XmegaLockWarnsOfLbAloneAndReservedBitsStay)
{
    // The XMEGA lock byte: only LB (bits 1:0) locks the chip against the programmer; the boot
    // lock bits limit the program's own SPM and LPM and want no warning.
    Fuses xmega;
    ASSERT_TRUE(xmega.init(fusetest::shippedPart("ATxmega128A1U")));
    const FuseByte& lock = xmega.bytes.getItem(xmega.bytes.findKey("lock"));
    EXPECT_EQ(lock.warningsFor(uint8_t(0xFF)).getCount(), 0);
    EXPECT_EQ(lock.warningsFor(uint8_t(0x3F)).getCount(), 0);   // BLBB: no SPM/LPM of the boot section
    EXPECT_EQ(lock.warningsFor(uint8_t(0xFC)).getCount(), 1);   // LB: read and write locked

    // A UPDI part's reserved bits: the factory value's before a read, the chip's after one;
    // a field set leaves them.
    Fuses tiny;
    ASSERT_TRUE(tiny.init(fusetest::shippedPart("ATtiny1614")));
    tiny.setOrgValue("osccfg", "01", "TRUE");
    EXPECT_EQ(tiny.bytes.getValue("osccfg"), 0x7D);
    SMapStringToMem read;
    SMem block(1u);
    block.setAt(0, 0x02);
    read.set("osccfg", block);
    tiny.setFuses(read);
    EXPECT_EQ(tiny.bytes.getValue("osccfg"), 0x02);
    tiny.setValue("osccfg", "0x7E");
    EXPECT_EQ(tiny.bytes.getValue("osccfg"), 0x02);
    // Classic parts keep their unused bits as given.
    Fuses mega;
    ASSERT_TRUE(mega.init(fusetest::shippedPart("ATmega328P")));
    mega.setOrgValue("efuse", "05", "TRUE");
    EXPECT_EQ(mega.bytes.getValue("efuse"), 0x05);
}

TEST(FusesInit, SingleByteListAndDocuments)
{
    fusetest::Part single(R"(<AVRPART><FUSE><LIST>[FUSE]</LIST><LOW><NMB_FUSE_BITS>0</NMB_FUSE_BITS></LOW></FUSE></AVRPART>)");
    Fuses fuses;
    fuses.init(single.get());
    ASSERT_EQ(fuses.bytes.getCount(), 1);
    EXPECT_EQ(s(fuses.bytes.getItem(0).key), "fuse");
    EXPECT_EQ(fuses.calibrations.getCount(), 0);

    // From a document: none, one without root, one with an AVRPART root.
    EXPECT_TRUE(fuses.init(static_cast<SXmlData*>(nullptr)));
    EXPECT_EQ(fuses.bytes.getCount(), 1);
    SXmlData empty;
    EXPECT_FALSE(fuses.init(&empty));
    EXPECT_EQ(fuses.bytes.getCount(), 0);
    EXPECT_EQ(s(fuses.getErrorText()), "XML-Rootobjekt nicht gefunden");
    fusetest::Part handMade(kHandMade);
    Fuses fromDocument;
    EXPECT_TRUE(fromDocument.init(&handMade.document));
    EXPECT_EQ(fromDocument.bytes.getCount(), 3);
    EXPECT_EQ(s(fromDocument.getErrorText()), "");
}

TEST(FuseConfigText, BracketsEachOnTheirOwn)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Start-up time [SUT=10]; ", "Start-up time"},
        {"A [x] B [y] C", "A B C"},
        {"A [x]; B [y];", "A  B"},
        {"Clock;", "Clock"},
        {"Clock;;", "Clock;"},
        {"[only]", ""},
        {"no brackets", "no brackets"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(FuseConfig::cleanText(c.text)), c.expected) << c.text;
}

TEST(FusesValues, SettingsApplied)
{
    fusetest::Part part(kHandMade);
    Fuses fuses;
    fuses.init(part.get());
    FuseByte& low = fuses.bytes.getItem(0);
    struct Case {
        int start;
        const char* index;
        bool toggle;
        int expected;
        bool table;
    } cases[] = {
        {0x62, "0", false, 0x62, true},    // 0x62 AND 0xCF OR 0x20
        {0x62, "0", true, 0x52, true},     // 0x62 XOR 0x30
        {0x00, "1", false, 0x01, true},
        {0xFF, "1", true, 0xFC, true},
        // Indexes that name no setting change nothing.
        {0x62, "2", false, 0x62, false},
        {0x62, "2", true, 0x62, false},
        {0x62, "-1", true, 0x62, false},
        {0x62, "abc", false, 0x62, false},
        {0x62, "", true, 0x62, false},
        {0x62, "1x", true, 0x62, false},
        {0x62, "99999999999", true, 0x62, false},
    };
    for (const Case& c : cases) {
        low.value = uint8_t(c.start);
        SString html = fuses.applyConfig("Low Fuse", c.index, c.toggle);
        EXPECT_EQ(low.value, c.expected) << c.index << " " << c.toggle;
        EXPECT_EQ(!html.isEmpty(), c.table) << c.index;
        if (c.table) {
            EXPECT_EQ(s(html), s(low.getTableHtml()));
        }
    }
    low.value = 0x62;
    EXPECT_EQ(s(fuses.applyConfig("Low Fuse", -1, false)), "");
    EXPECT_EQ(s(fuses.applyConfig("Low Fuse", 7, true)), "");
    EXPECT_EQ(s(fuses.applyConfig("No Fuse", 0, true)), "");
    // The lock byte has no settings at all.
    EXPECT_EQ(s(fuses.applyConfig("Lockbits", 0, true)), "");
    EXPECT_EQ(fuses.bytes.getItem(2).value, 0xFF);
    EXPECT_EQ(low.value, 0x62);
}

TEST(FusesValues, StartValuesAndDefaults)
{
    fusetest::Part part(kHandMade);
    Fuses fuses;
    fuses.init(part.get());
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"E1", 0xE1}, {"0xE1", 0xE1}, {" 0x3f ", 0x3F}, {"0x0", 0x00},
        // No number: nothing programmed.
        {"", 0xFF}, {"0x", 0xFF}, {"zz", 0xFF}, {"0xG1", 0xFF},
    };
    for (const Case& c : cases) {
        fuses.bytes.getItem(0).value = 0x12;
        fuses.setOrgValue("lfuse", c.text, "TRUE");
        EXPECT_EQ(fuses.bytes.getItem(0).value, c.expected) << "setOrgValue " << c.text;
        EXPECT_EQ(s(fuses.bytes.getItem(0).checked), "TRUE");
        fuses.bytes.getItem(1).value = 0x12;
        fuses.setValue("hfuse", c.text);
        EXPECT_EQ(fuses.bytes.getItem(1).value, c.expected) << "setValue " << c.text;
    }
    // Unknown keys change nothing, getters give 0 and "".
    fuses.setOrgValue("efuse", "0x00", "TRUE");
    fuses.setValue("efuse", "0x00");
    EXPECT_EQ(fuses.bytes.getValue("efuse"), 0);
    EXPECT_EQ(fuses.bytes.getValue("hfuse"), 0xFF);
    EXPECT_EQ(s(fuses.getByteName("lock")), "Lockbits");
    EXPECT_EQ(s(fuses.getByteName("efuse")), "");

    // A byte that cannot be read keeps 0xFF whatever is given.
    fuses.bytes.getItem(2).readMask = 0;
    fuses.bytes.setOrgData("lock", 0x00, "TRUE");
    EXPECT_EQ(fuses.bytes.getValue("lock"), 0xFF);
    EXPECT_EQ(s(fuses.bytes.getItem(2).checked), "TRUE");
}

TEST(FusesMaps, JobMapValueMapAndRead)
{
    Fuses fuses;
    fuses.init(fusetest::shippedPart("ATmega8"));
    SMapStringToMem jobs;
    ASSERT_TRUE(fuses.getJobMap(jobs));
    EXPECT_EQ(keysOf(jobs), "lfuse,hfuse,lock,calibration");
    SMem calibration;
    ASSERT_TRUE(jobs.lookup("calibration", calibration));
    EXPECT_EQ(calibration.getSize(), 4);
    for (const char* key : {"lfuse", "hfuse", "lock"}) {
        SMem block;
        jobs.lookup(key, block);
        EXPECT_EQ(block.getSize(), 1);
        EXPECT_EQ(block.getAt(0), 0);
    }

    // A read with a short calibration block: the rest of the entries become 0.
    fuses.bytes.getItem(0).checked = "TRUE";
    SMapStringToMem read;
    SMem low(1u), lock(1u), cal(2u);
    low.setAt(0, 0xE4);
    lock.setAt(0, 0x3C);
    cal.setAt(0, 0xA1);
    cal.setAt(1, 0xA2);
    read.set("lfuse", low);
    read.set("lock", lock);
    read.set("calibration", cal);
    fuses.calibrations.getItem(3).value = 0x55;
    ASSERT_TRUE(fuses.setFuses(read));
    EXPECT_EQ(fuses.bytes.getValue("lfuse"), 0xE4);
    EXPECT_EQ(s(fuses.bytes.getItem(0).checked), "");
    EXPECT_EQ(fuses.bytes.getValue("hfuse"), 0xFF);
    EXPECT_EQ(fuses.bytes.getValue("lock"), 0x3C);
    int expected[] = {0xA1, 0xA2, 0, 0};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(fuses.calibrations.getItem(j).value, expected[j]) << j;
        EXPECT_EQ(fuses.calibrations.getItem(j).orgValue, expected[j]) << j;
        EXPECT_FALSE(fuses.calibrations.getItem(j).isChanged());
    }

    // Bits outside every mask are written as 1; the raw map keeps them.
    FuseByte& lockByte = fuses.bytes.getItem(2);
    lockByte.value = 0x00;
    lockByte.readMask = 0x0F;
    lockByte.progMask = 0x0F;
    lockByte.configsMask = 0x0F;
    SMapStringToMem values;
    fuses.getValueMap(values);
    EXPECT_EQ(keysOf(values), "lfuse,hfuse,lock");
    EXPECT_EQ(byteOf(values, "lock"), 0xF0);
    EXPECT_EQ(byteOf(values, "lfuse"), 0xE4);
    SMapStringToMem raw;
    fuses.getRawValueMap(raw);
    EXPECT_EQ(byteOf(raw, "lock"), 0x00);
}

TEST(FusesLists, DefaultElementAndCopies)
{
    ConfigList list;
    // Reads outside the list give an empty default element, no box.
    EXPECT_EQ(list.getItem(5).mask, 0xFF);
    EXPECT_EQ(s(list.getItem(-1).text), "");
    FuseConfig config;
    config.mask = 0x0C;
    config.value = 0x04;
    config.text = "copied";
    EXPECT_EQ(list.add(config), 0);
    EXPECT_EQ(list.insertAt(0, config), 0);
    config.text = "changed";
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_EQ(s(list.getItem(1).text), "copied");
    EXPECT_EQ(list.getItem(0).mask, 0x0C);
    EXPECT_STREQ(FuseList().getClassName(), "FuseList");
    EXPECT_STREQ(CalibrationList().getClassName(), "CalibrationList");
    EXPECT_STREQ(WarningsList().getClassName(), "WarningsList");
    FuseWarning warning("2,0x0C,0x04,text, more");
    EXPECT_EQ(warning.mask, 0x0C);
    EXPECT_EQ(warning.value, 0x04);
    EXPECT_EQ(s(warning.text), "text, more");
}
