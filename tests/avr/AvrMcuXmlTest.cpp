// The controller database: lookups on a small hand-written file, the generated avr.cxf for
// four well-known controllers (values of avrdude.conf and avr-libc), the shape of every
// controller in the generated file as the fuse editor reads it, and the controllers read
// from the program's pack when they are first used.
#include "AvrMcuXml.h"

#include "AvrTestSupport.h"
#include "PartIndex.h"
#include "ResourcePackFormat.h"
#include "SStringList.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace {

std::string textOf(const SString& text)
{
    return text.c_str();
}

class MiniDatabase : public ::testing::Test {
protected:
    MiniDatabase() { folder.copy("avr.cxf", ZENTRIM_FIXTURES_DIR "/avr/mini.cxf"); }

    avrtest::ResourceFolder folder;
    AvrMcuXml db;
};

class GeneratedDatabase : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new avrtest::ResourceFolder;
        folder->copy("avr.cxf", ZENTRIM_SOURCE_DIR "/resources/avr.cxf");
        db = new AvrMcuXml;
        ASSERT_TRUE(db->init());
    }
    static void TearDownTestSuite()
    {
        delete db;
        delete folder;
    }

    static avrtest::ResourceFolder* folder;
    static AvrMcuXml* db;
};

// A controller programmed over UPDI, TPI or PDI: each byte of its list is an element with
// avrdude's memory, eight bits and settings inside the byte; warnings name a byte of the
// list; the lock has its unlocked value.
void expectNamedBytesShape(SXmlTag* part)
{
    SXmlTag* fuse = part->getChild("FUSE");
    SString listText = fuse->getChild("LIST")->getText();
    ASSERT_TRUE(listText.startsWith("[") && listText.endsWith("]"));
    SStringList names;
    names.split(listText.mid(1, listText.getLength() - 2), ":");
    ASSERT_GE(names.getCount(), 1);
    for (int k = 0; k < names.getCount(); ++k) {
        SXmlTag* byte = fuse->getChild(names.getAt(k));
        ASSERT_TRUE(byte->isValid()) << textOf(names.getAt(k));
        EXPECT_FALSE(byte->getChild("KEY")->getText().isEmpty());
        EXPECT_FALSE(byte->getChild("MEMORY")->getText().isEmpty());
        EXPECT_EQ(byte->getChild("NMB_FUSE_BITS")->getText().toInt(), 8);
        const int settings = byte->getChild("NMB_TEXT")->getText().toInt();
        for (int t = 1; t <= settings; ++t) {
            SXmlTag* setting = byte->getChild(SString("TEXT") + SString::formatNumber(t));
            ASSERT_TRUE(setting->isValid());
            const unsigned mask = unsigned(setting->getChild("MASK")->getText().toInt());
            const unsigned value = unsigned(setting->getChild("VALUE")->getText().toInt());
            EXPECT_NE(mask, 0u);
            EXPECT_EQ(value & ~mask, 0u);
            EXPECT_FALSE(setting->getChild("TEXT")->getText().isEmpty());
        }
    }
    SXmlTag* isp = part->getChild("PROGRAMMING")->getChild("ISPInterface");
    for (SXmlTag* entry = isp->getFirstChild(); entry->isValid(); entry = entry->getNext()) {
        SStringList fields;
        EXPECT_EQ(fields.split(entry->getText(), ","), 4);
        EXPECT_LT(fields.getAt(0).toInt(), names.getCount());
    }
    SXmlTag* lock = part->getChild("LOCKBIT");
    SXmlTag* key = part->getChild("LOCKKEY");
    EXPECT_TRUE(lock->isValid() || key->isValid());
    EXPECT_FALSE((lock->isValid() ? lock : key)->getChild("UNLOCKED")->getText().isEmpty());
}

avrtest::ResourceFolder* GeneratedDatabase::folder = nullptr;
AvrMcuXml* GeneratedDatabase::db = nullptr;

} // namespace

TEST_F(MiniDatabase, SignatureForms)
{
    struct Case {
        const char* signature;
        const char* name;
    } cases[] = {
        {"0x1E9307", "ATmega8"}, {"1E9307", "ATmega8"}, {"1e9307", "ATmega8"}, {"9307", "ATmega8"},
        {"07931E", "ATmega8"},   {"0X1E9307", ""},      {"9005", "ATone"},     {"1E9A01", "ATbits"},
        {"1E9999", ""},          {"", ""},   // no current controller yet
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(db.getMcuNameBySignature(c.signature)), c.name) << c.signature;

    ASSERT_TRUE(db.selectMcu("atone"));
    EXPECT_EQ(textOf(db.getMcuNameBySignature("")), "ATone");
}

TEST_F(MiniDatabase, SizesAndCounts)
{
    EXPECT_EQ(db.getFlashSize(""), -1) << "no controller chosen yet";
    EXPECT_EQ(db.getFlashSize("ATmega8"), 8192) << "0x2000";
    EXPECT_EQ(db.getFlashSize("atmega8"), 8192);
    EXPECT_EQ(db.getEepromSize("ATmega8"), 512);
    EXPECT_EQ(db.getFlashPageSize("ATmega8"), 64);
    EXPECT_EQ(db.getFlashPageSize("ATbits"), 0) << "flash written byte by byte";
    EXPECT_EQ(db.getOscCalCount("ATmega8"), 4);
    EXPECT_EQ(db.getOscCalCount("ATbits"), 0);
    EXPECT_EQ(db.getFuseCount("ATmega8"), 2);
    EXPECT_EQ(db.getFuseCount("ATbits"), 3);
    EXPECT_EQ(db.getFuseCount("ATone"), 1);
    EXPECT_EQ(db.getFuseCount("ATold"), 1);
    EXPECT_EQ(db.getFuseCount("ATmega8A"), 0);
    for (const char* unknown : {"ATmega9", "9307"}) {
        EXPECT_EQ(db.getFlashSize(unknown), -1);
        EXPECT_EQ(db.getFlashPageSize(unknown), -1);
        EXPECT_EQ(db.getEepromSize(unknown), -1);
        EXPECT_EQ(db.getOscCalCount(unknown), 0);
        EXPECT_EQ(db.getFuseCount(unknown), -1);
        EXPECT_FALSE(db.getPart(unknown)->isValid());
    }

    EXPECT_FALSE(db.selectMcu("ATmega9"));
    EXPECT_TRUE(db.selectMcu("ATbits"));
    EXPECT_FALSE(db.selectMcu("ATmega9"));   // the current controller stays
    EXPECT_EQ(db.getFlashSize(""), 4096);
    EXPECT_EQ(textOf(db.getPart("")->getAttribute("mcu")), "ATbits");

    SMapStringToString list;
    ASSERT_TRUE(db.getMcuList(list));
    EXPECT_EQ(textOf(list.toText("=", ";")), "ATmega8=ATmega8;ATmega8A=ATmega8A;ATbits=ATbits;ATone=ATone;ATold=ATold");
}

TEST_F(MiniDatabase, FuseDefaults)
{
    struct Case {
        const char* fuse;
        const char* mcu;
        const char* value;
    } cases[] = {
        {"lfuse", "ATmega8", "0xE1"},  {"hfuse", "ATmega8", "0xD9"}, {"efuse", "ATmega8", ""},
        {"fuse", "ATmega8", ""},       {"lock", "ATmega8", "0x3F"},  {"lfuse", "ATbits", "0xFF"},   // all bits 1
        {"hfuse", "ATbits", "0x05"},   // FUSEDEFAULT "0": from the first three bits
        {"efuse", "ATbits", "0x00"},   // no bit count
        {"lock", "ATbits", "0x03"},    {"fuse", "ATone", "0x52"},    // one byte, kept under LOW
        {"lfuse", "ATone", ""},        {"lock", "ATone", "0x00"},    {"fuse", "ATold", "0x03"},   // kept under FUSE
        {"lfuse", "ATmega8A", ""},     {"lock", "ATmega8A", "0x00"}, {"lfuse", "ATmega9", ""},
        {"lock", "ATmega9", ""},       {"calibration", "ATmega8", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(db.getFuseDefault(c.fuse, c.mcu)), c.value) << c.fuse << " of " << c.mcu;
    ASSERT_TRUE(db.selectMcu("ATone"));
    EXPECT_EQ(textOf(db.getFuseDefault("fuse", "")), "0x52");
}

TEST_F(MiniDatabase, SameController)
{
    EXPECT_TRUE(db.isSameMcu("ATmega8", "ATmega8A")) << "same signature";
    EXPECT_FALSE(db.isSameMcu("ATmega8", "ATone"));
    EXPECT_FALSE(db.isSameMcu("ATmega8", "ATmega9"));
    EXPECT_FALSE(db.isSameMcu("", "ATmega8"));
    EXPECT_FALSE(db.isSameMcu("ATmega8", ""));
}

TEST(AvrMcuXmlLoad, SameNameNeedsNoDocumentAndAMissingFileIsRetried)
{
    avrtest::ResourceFolder folder;
    AvrMcuXml db;
    EXPECT_TRUE(db.isSameMcu("atmega8", "ATmega8"));
    EXPECT_EQ(db.getLoadState(), AvrMcuXml::NOT_LOADED);

    EXPECT_FALSE(db.init());
    EXPECT_EQ(db.getLoadState(), AvrMcuXml::NOT_LOADED);
    EXPECT_EQ(db.getFlashSize("ATmega8"), -1);
    EXPECT_EQ(textOf(db.getMcuNameBySignature("9307")), "");
    EXPECT_EQ(textOf(db.getFuseDefault("lfuse", "ATmega8")), "");
    SMapStringToString list;
    EXPECT_FALSE(db.getMcuList(list));

    folder.copy("avr.cxf", ZENTRIM_FIXTURES_DIR "/avr/mini.cxf");
    EXPECT_EQ(db.getFlashSize("ATmega8"), 8192);
    EXPECT_EQ(db.getLoadState(), AvrMcuXml::LOADED);
    EXPECT_EQ(&AvrMcuXml::instance(), &db);
}

TEST(XmlMcus, NameAndSignatureLookups)
{
    XmlMcus reader;
    EXPECT_FALSE(reader.loadFile(ZENTRIM_FIXTURES_DIR "/avr/missing.cxf"));
    ASSERT_TRUE(reader.loadFile(ZENTRIM_FIXTURES_DIR "/avr/mini.cxf"));
    EXPECT_EQ(textOf(reader.getMcuNameBySignature("0x1E9005")), "ATone");
    EXPECT_EQ(textOf(reader.getMcuNameBySignature("05901E")), "ATone");
    EXPECT_EQ(textOf(reader.getMcuNameBySignature("")), "");
    EXPECT_EQ(textOf(reader.findPartByName("atbits")->getAttribute("sig")), "9A01");
    EXPECT_FALSE(reader.findPartBySignature("1234")->isValid());
}

// ATmega8, ATmega328P, ATtiny13 and ATmega2560 as avrdude.conf (signature, sizes,
// calibration bytes) and avr-libc (fuse bytes and their defaults, lock bits) describe them.
TEST_F(GeneratedDatabase, WellKnownControllers)
{
    struct Case {
        const char* mcu;
        const char* signature;
        int flash;
        int flashPage;
        int eeprom;
        int calibration;
        int fuses;
        const char* lfuse;
        const char* hfuse;
        const char* efuse;
        const char* lock;
    } cases[] = {
        {"ATmega8", "1E9307", 8192, 64, 512, 4, 2, "0xE1", "0xD9", "", "0x3F"},
        {"ATmega328P", "1E950F", 32768, 128, 1024, 1, 3, "0x62", "0xD9", "0xFF", "0x3F"},
        {"ATtiny13", "1E9007", 1024, 32, 64, 2, 2, "0x6A", "0xFF", "", "0x03"},
        {"ATmega2560", "1E9801", 262144, 256, 4096, 1, 3, "0x62", "0x99", "0xFF", "0x3F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcu);
        EXPECT_EQ(textOf(db->getMcuNameBySignature(c.signature)), c.mcu);
        EXPECT_EQ(textOf(db->getMcuNameBySignature((std::string("0x") + c.signature).c_str())), c.mcu);
        EXPECT_EQ(db->getFlashSize(c.mcu), c.flash);
        EXPECT_EQ(db->getFlashPageSize(c.mcu), c.flashPage);
        EXPECT_EQ(db->getEepromSize(c.mcu), c.eeprom);
        EXPECT_EQ(db->getOscCalCount(c.mcu), c.calibration);
        EXPECT_EQ(db->getFuseCount(c.mcu), c.fuses);
        EXPECT_EQ(textOf(db->getFuseDefault("lfuse", c.mcu)), c.lfuse);
        EXPECT_EQ(textOf(db->getFuseDefault("hfuse", c.mcu)), c.hfuse);
        EXPECT_EQ(textOf(db->getFuseDefault("efuse", c.mcu)), c.efuse);
        EXPECT_EQ(textOf(db->getFuseDefault("lock", c.mcu)), c.lock);
        EXPECT_EQ(textOf(db->getFuseDefault("fuse", c.mcu)), "");
    }
    // Flash written byte by byte has no page size.
    EXPECT_EQ(db->getFlashPageSize("AT90S8515"), 0);
    EXPECT_TRUE(db->isSameMcu("ATmega328P", "atmega328p"));
    EXPECT_FALSE(db->isSameMcu("ATmega328P", "ATmega328"));
    // A controller with one fuse byte: "fuse" reads the byte the fuse editor shows.
    EXPECT_EQ(db->getFuseCount("ATtiny12"), 1);
    EXPECT_EQ(textOf(db->getFuseDefault("fuse", "ATtiny12")), "0x52");
    EXPECT_EQ(textOf(db->getFuseDefault("lfuse", "ATtiny12")), "");
}

// What the fuse editor reads of every controller: bit counts and their bit elements, settings
// with masks and values, warnings, calibration entries, defaults and lock bits.
TEST_F(GeneratedDatabase, EveryControllerHasTheShapeTheFuseEditorReads)
{
    SMapStringToString list;
    ASSERT_TRUE(db->getMcuList(list));
    EXPECT_GT(list.getCount(), 140);
    std::set<std::string> signatures;
    for (int i = 0; i < list.getCount(); ++i) {
        const SString mcu = *list.getKeyAt(i);
        SCOPED_TRACE(mcu.c_str());
        SXmlTag* part = db->getPart(mcu);
        ASSERT_TRUE(part->isValid());
        EXPECT_EQ(textOf(part->getChild("ADMIN")->getChild("PART_NAME")->getText()), textOf(mcu));
        EXPECT_EQ(part->getAttribute("sig").getLength(), 4);
        signatures.insert(textOf(part->getAttribute("sig")) + textOf(mcu));
        EXPECT_GT(db->getFlashSize(mcu), 0);
        EXPECT_GE(db->getEepromSize(mcu), 0);
        if (part->getChild("ADMIN")->getChild("INTERFACE")->isValid()) {
            expectNamedBytesShape(part);
            continue;
        }

        SXmlTag* fuse = part->getChild("FUSE");
        SString listText = fuse->getChild("LIST")->getText();
        ASSERT_TRUE(listText.startsWith("[") && listText.endsWith("]"));
        const int count = db->getFuseCount(mcu);
        ASSERT_GE(count, 1);
        ASSERT_LE(count, 3);
        const char* sections[] = {"LOW", "HIGH", "EXTENDED"};
        for (int k = 0; k < count; ++k) {
            SXmlTag* byte = fuse->getChild(sections[k]);
            ASSERT_TRUE(byte->isValid()) << sections[k];
            const int bits = byte->getChild("NMB_FUSE_BITS")->getText().toInt();
            EXPECT_GE(bits, 1) << sections[k];
            EXPECT_LE(bits, 8) << sections[k];
            unsigned used = 0;
            const int settings = byte->getChild("NMB_TEXT")->getText().toInt();
            for (int t = 1; t <= settings; ++t) {
                SXmlTag* setting = byte->getChild(SString("TEXT") + SString::formatNumber(t));
                ASSERT_TRUE(setting->isValid()) << sections[k] << " TEXT" << t;
                const unsigned mask = unsigned(setting->getChild("MASK")->getText().toInt());
                const unsigned value = unsigned(setting->getChild("VALUE")->getText().toInt());
                EXPECT_NE(mask, 0u);
                EXPECT_EQ(value & ~mask, 0u);
                EXPECT_LT(setting->getChild("TEXT")->getText().find("["), 0);
                used |= mask;
            }
            // FUSEn is bit n: the count reaches the highest used bit, and exactly the
            // used bits have a name.
            EXPECT_TRUE(used >> (bits - 1) & 1) << sections[k];
            EXPECT_EQ(used >> bits, 0u) << sections[k];
            for (int b = 0; b < bits; ++b) {
                SXmlTag* bit = byte->getChild(SString("FUSE") + SString::formatNumber(b));
                ASSERT_TRUE(bit->isValid()) << sections[k] << " FUSE" << b;
                EXPECT_EQ(bit->getChild("NAME")->getText().isEmpty(), !(used >> b & 1))
                    << sections[k] << " FUSE" << b;
                const SString d = bit->getChild("DEFAULT")->getText();
                EXPECT_TRUE(d == "0" || d == "1");
            }
            EXPECT_TRUE(part->getChild("FUSEDEFAULT")->getChild(sections[k])->isValid()) << sections[k];
        }
        const char* keys[] = {"lfuse", "hfuse", "efuse"};
        if (count == 1)
            EXPECT_EQ(db->getFuseDefault("fuse", mcu).getLength(), 4);
        else
            for (int k = 0; k < count; ++k)
                EXPECT_EQ(db->getFuseDefault(keys[k], mcu).getLength(), 4) << keys[k];

        SXmlTag* isp = part->getChild("PROGRAMMING")->getChild("ISPInterface");
        for (SXmlTag* entry = isp->getFirstChild(); entry->isValid(); entry = entry->getNext()) {
            if (entry->getName() == "FuseWarning") {
                SStringList fields;
                EXPECT_EQ(fields.split(entry->getText(), ","), 4);
                EXPECT_LT(fields.getAt(0).toInt(), count);
            } else {
                EXPECT_GE(entry->getName().find("Mask"), 0);
            }
        }
        SXmlTag* osccal = part->getChild("PROGRAMMING")->getChild("OscCal");
        for (SXmlTag* entry = osccal->getFirstChild(); entry->isValid(); entry = entry->getNext()) {
            EXPECT_EQ(textOf(entry->getName()), "OCEntry");
            EXPECT_GT(entry->getText().find(","), 0);
        }
        SXmlTag* lock = part->getChild("LOCKBIT");
        if (lock->isValid()) {
            const int bits = lock->getChild("NMB_LOCK_BITS")->getText().toInt();
            // Lock bits from bit 0 in pairs, or (the older controllers) in bits 1 and 2 with
            // an unnamed bit 0.
            const bool fromBit1 = bits == 3 && lock->getChild("LOCKBIT0")->getChild("NAME")->getText().isEmpty();
            EXPECT_TRUE(bits == 2 || bits == 4 || bits == 6 || fromBit1) << textOf(part->getAttribute("mcu"));
            EXPECT_TRUE(lock->getChild(SString("LOCKBIT") + SString::formatNumber(bits - 1))->isValid());
        }
    }
    EXPECT_EQ(signatures.size(), size_t(list.getCount()));
}

// The database in the program's pack, as it is written: each controller is read when it is
// first used, and every controller reads as the whole file read as XML gives it (a file in
// another form, here with a declaration in front, is read that way). The heads come from
// the index beside it as they come from the database itself; an index made for another
// database is passed over.
TEST(AvrMcuXmlLoad, ControllersReadOnUseAreTheOnesTheWholeFileGives)
{
    const std::string generated = TempFolder::read(ZENTRIM_SOURCE_DIR "/resources/avr.cxf");
    ASSERT_FALSE(generated.empty());
    std::vector<partindex::Part> heads;
    ASSERT_TRUE(partindex::indexDatabase(generated, heads));
    const std::string index = partindex::indexText(uint32_t(generated.size()), heads);
    ASSERT_FALSE(index.empty());
    // The same heads, each content range one byte further on, for a database one byte longer.
    std::vector<partindex::Part> shifted = heads;
    for (partindex::Part& part : shifted) {
        ++part.start;
        ++part.end;
    }
    const std::string staleIndex = partindex::indexText(uint32_t(generated.size() + 1), shifted);
    auto everyController = [](const std::string& cxf, const std::string& withIndex = std::string()) {
        TempFolder dir;
        TempFolder tmp;
        ScopedEnv tmpEnv("TMPDIR", tmp.path());
        ScriptedPresenter presenter;
        ScopedPresenter scoped(presenter);
        std::vector<respack::Entry> entries = {{"avr.cxf", cxf}};
        if (!withIndex.empty())
            entries.push_back({partindex::kIndexName, withIndex});
        const std::string pack = respack::buildPack(entries);
        std::map<std::string, std::string> parts;
        SResources resources;
        resources.setProgramFolder(dir.path().c_str());
        resources.setProgramPath(dir.file("prog").c_str());
        resources.setPack(pack.data(), pack.size());
        resources.init();
        EXPECT_TRUE(resources.isPackLoaded());
        AvrMcuXml db;
        EXPECT_TRUE(db.init());
        SMapStringToString list;
        EXPECT_TRUE(db.getMcuList(list));
        // Nothing read yet beyond the heads.
        EXPECT_FALSE(db.getPart("ATmega328P")->isParsed());
        EXPECT_EQ(db.getFlashSize("ATmega328P"), 32768);
        for (int i = 0; i < list.getCount(); ++i) {
            SXmlTag* part = db.getPart(*list.getKeyAt(i));
            part->getFirstChild();
            parts[list.getKeyAt(i)->c_str()] = part->toString().c_str();
        }
        // Nothing of it was written to disk.
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
        return parts;
    };
    const std::map<std::string, std::string> whole = everyController("<?xml version=\"1.0\"?>\n" + generated);
    EXPECT_GT(whole.size(), 140u);
    const std::pair<const char*, std::map<std::string, std::string>> ways[] = {
        {"walked", everyController(generated)},
        {"indexed", everyController(generated, index)},
        {"stale index", everyController(generated, staleIndex)},
    };
    for (const auto& [way, onUse] : ways) {
        EXPECT_EQ(onUse.size(), whole.size()) << way;
        for (const auto& [mcu, text] : onUse) {
            auto other = whole.find(mcu);
            ASSERT_NE(other, whole.end()) << way << " " << mcu;
            EXPECT_TRUE(other->second == text) << way << " " << mcu;
        }
    }
}

// A run that asks for controllers by name reads each alone, its line found in the index
// (read piece by piece): each reads as the whole database gives it, whatever case its name
// is given in, wherever its line lies in the index.
TEST(AvrMcuXmlLoad, EveryControllerAskedForByNameAloneIsTheOneTheWholeFileGives)
{
    const std::string generated = TempFolder::read(ZENTRIM_SOURCE_DIR "/resources/avr.cxf");
    std::vector<partindex::Part> heads;
    ASSERT_TRUE(partindex::indexDatabase(generated, heads));
    const std::string index = partindex::indexText(uint32_t(generated.size()), heads);
    const std::string pack = respack::buildPack({{"avr.cxf", generated}, {partindex::kIndexName, index}});
    TempFolder dir;
    TempFolder tmp;
    ScopedEnv tmpEnv("TMPDIR", tmp.path());
    ScriptedPresenter presenter;
    ScopedPresenter scoped(presenter);
    SResources resources;
    resources.setProgramFolder(dir.path().c_str());
    resources.setProgramPath(dir.file("prog").c_str());
    resources.setPack(pack.data(), pack.size());
    resources.init();
    ASSERT_TRUE(resources.isPackLoaded());
    std::map<std::string, std::string> whole;
    {
        AvrMcuXml db;
        ASSERT_TRUE(db.init());
        SMapStringToString list;
        ASSERT_TRUE(db.getMcuList(list));
        for (int i = 0; i < list.getCount(); ++i) {
            SXmlTag* part = db.getPart(*list.getKeyAt(i));
            part->getFirstChild();
            whole[list.getKeyAt(i)->c_str()] = part->toString().c_str();
        }
    }
    ASSERT_GT(whole.size(), 140u);
    AvrMcuXml alone;
    int asked = 0;
    for (const auto& [mcu, text] : whole) {
        std::string spelled = mcu;
        for (char& c : spelled)
            c = char(asked % 2 ? std::tolower(static_cast<unsigned char>(c)) : std::toupper(static_cast<unsigned char>(c)));
        SXmlTag* part = alone.getPart(spelled.c_str());
        ASSERT_TRUE(part->isValid()) << mcu;
        part->getFirstChild();
        EXPECT_TRUE(part->toString().c_str() == text) << mcu;
        ++asked;
    }
    // None of them needed the whole database.
    EXPECT_EQ(alone.getLoadState(), AvrMcuXml::NOT_LOADED);
    EXPECT_FALSE(alone.getPart("NoSuchController")->isValid());
}
