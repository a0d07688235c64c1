// The program-file helper: memory names in any case, sizes and dumps, the avr-objcopy
// command lines, a refused conversion, and the list of temporary files.
#include "InputFile.h"

#include "AvrTestSupport.h"
#include "SFileFind.h"
#include "SFileSystem.h"
#include "SMem.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class InputFileTest : public ::testing::Test {
protected:
    // Points TMPDIR at the test's own folder, so the names from getNewTempName land there and not
    // in the system's temporary folder.
    InputFileTest() : tmp("TMPDIR", dir.path()) {}
    // The list of temporary files is reached through static calls and would outlast the test. This
    // body runs before the members are destroyed, so the files go while dir and the TMPDIR setting
    // still exist.
    ~InputFileTest() override { InputFile::removeTempFiles(); }

    // Must stay declared before tmp: members are initialised in declaration order, and tmp takes
    // dir.path().
    TempFolder dir;
    ScopedEnv tmp;
};

} // namespace

TEST_F(InputFileTest, MemoryNamesAreTakenInAnyCase)
{
    // 20 bytes of .text and the six characters of "EEPROM" are the sizes expected below; there is
    // no .lock section.
    const std::string elf = dir.write("p.elf", avrtest::makeElf({{".text", 1, 0x6, 0, avrtest::filled(20, 0)},
                                                                 {".eeprom", 1, 0x3, 0x810000, "EEPROM"}}));
    SMem lower;
    SMem upper;
    ASSERT_TRUE(InputFile::getBinaryData(elf.c_str(), "flash", lower));
    ASSERT_TRUE(InputFile::getBinaryData(elf.c_str(), "FLASH", upper));
    EXPECT_EQ(upper.getSize(), 20);
    // Only upper's size is checked against 20; this comparison carries the result over to lower.
    EXPECT_EQ(lower.toHexList(","), upper.toHexList(","));

    EXPECT_EQ(InputFile::getBinarySize(elf.c_str(), "Flash"), 20);
    EXPECT_EQ(InputFile::getBinarySize(elf.c_str(), "EEprom"), 6);
    // A memory the ELF file lacks counts as 0 bytes, and its dump below is empty.
    EXPECT_EQ(InputFile::getBinarySize(elf.c_str(), "lock"), 0);
    EXPECT_EQ(std::string(InputFile::getHexDump(elf.c_str(), "EEprom", 8).c_str()),
              std::string(InputFile::getHexDump(elf.c_str(), "eeprom", 8).c_str()));
    // Needed beside the comparison above, which two empty dumps would also pass.
    EXPECT_FALSE(InputFile::getHexDump(elf.c_str(), "EEprom", 8).isEmpty());
    EXPECT_TRUE(InputFile::getHexDump(elf.c_str(), "lock", 8).isEmpty());

    SMem out(3u);
    EXPECT_FALSE(InputFile::getBinaryData(dir.file("missing.hex").c_str(), "flash", out));
    EXPECT_EQ(InputFile::getBinarySize(dir.file("missing.hex").c_str(), "flash"), 0);
}

TEST_F(InputFileTest, AFaultyHexFileLoadsNothingAndSaysWhy)
{
    // The first record is valid: 03+11+22+33 is 0x69, and 0x97 brings the sum to 0x100. The second
    // announces three data bytes and ends after them, without a checksum.
    const std::string hex = dir.write("bad.hex", ":0300000011223397\r\n:03000300112233\r\n");
    SMem out;
    EXPECT_FALSE(InputFile::getBinaryData(hex.c_str(), "flash", out));
    // The three good bytes of the first record are not handed out either.
    EXPECT_EQ(out.getSize(), 0);
    EXPECT_NE(std::string(InputFile::getLastError().c_str()).find("Zeile 2"), std::string::npos);
    EXPECT_EQ(InputFile::getBinarySize(hex.c_str(), "flash"), 0);
    EXPECT_TRUE(InputFile::getHexDump(hex.c_str(), "flash", 16).isEmpty());
}

TEST(InputFileArguments, ObjcopyCommandLinePerKind)
{
    // Kind 0 drops the other three sections; kinds 1 to 3 pick one section and move its load
    // address to 0, so the HEX file starts there. Kind 4 stands for an unknown kind and gives no
    // arguments. The space in the input path shows why both paths are quoted.
    struct Case {
        int kind;
        const char* arguments;
    } cases[] = {
        {0, " -R .eeprom -R .fuse -R .lock -O ihex \"/p/a b.elf\" \"/t/qox1.tmp\""},
        {1, " -j .eeprom --change-section-lma .eeprom=0 -O ihex \"/p/a b.elf\" \"/t/qox1.tmp\""},
        {2, " -j .fuse --change-section-lma .fuse=0 -O ihex \"/p/a b.elf\" \"/t/qox1.tmp\""},
        {3, " -j .lock --change-section-lma .lock=0 -O ihex \"/p/a b.elf\" \"/t/qox1.tmp\""},
        {4, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(InputFile::getObjcopyArguments(c.kind, "/p/a b.elf", "/t/qox1.tmp").c_str()),
                  c.arguments);
}

TEST_F(InputFileTest, Elf2hexFailsForMissingAndRefusedFiles)
{
    SString output;
    // Comes before the skip, so the missing file is tested even where avr-objcopy is not
    // installed.
    EXPECT_TRUE(InputFile::elf2hex(dir.file("missing.elf").c_str(), 0, output).isEmpty());
    if (!avrtest::onPath("avr-objcopy"))
        GTEST_SKIP() << "avr-objcopy (binutils-avr) is not installed; the refused conversion is not tried";
    // avr-objcopy ends with an error for a file that is no ELF: no HEX file is handed out.
    const std::string text = dir.write("notes.elf", "this is no program\n");
    EXPECT_TRUE(InputFile::elf2hex(text.c_str(), 0, output).isEmpty());
    // The failure shows as an empty file name, while output still holds text about the run.
    EXPECT_FALSE(output.isEmpty());
}

TEST_F(InputFileTest, TemporaryFilesAreListedAndRemovedTogether)
{
    InputFile::removeTempFiles();
    // -1 means that no list exists, as distinct from a list with 0 entries.
    EXPECT_EQ(InputFile::getTempFileCount(), -1);
    InputFile::removeTempFiles();   // nothing to do without a list

    const SString a = InputFile::getNewTempName();
    const SString b = InputFile::getNewTempName();
    ASSERT_FALSE(a.isEmpty());
    EXPECT_FALSE(a == b);
    // In the run's own folder.
    EXPECT_EQ(std::string(a.c_str()).rfind(std::string(SFileSystem::getRunTempFolder().c_str()) + "qox", 0), 0u)
        << a.c_str();
    EXPECT_EQ(std::string(a.c_str()).rfind(dir.file("_tmpQoxRes"), 0), 0u) << a.c_str();
    // Asking for a name already creates the file, so a second call can't be given the same one.
    EXPECT_TRUE(SFileFind::exists(a));
    EXPECT_EQ(InputFile::getTempFileCount(), 2);

    InputFile::removeTempFiles();
    EXPECT_FALSE(SFileFind::exists(a));
    EXPECT_FALSE(SFileFind::exists(b));
    EXPECT_EQ(InputFile::getTempFileCount(), -1);

    // The name is dropped here, but the list keeps it, and the fixture's destructor removes the
    // file.
    InputFile::getNewTempName();
    EXPECT_EQ(InputFile::getTempFileCount(), 1);   // a new list
}
