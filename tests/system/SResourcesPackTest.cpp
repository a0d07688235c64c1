// Resource pack: written by the pack builder, appended to a program file and read back;
// damaged and hostile packs fall back to folder mode and leave nothing behind.
#include "SResources.h"

#include "Presenter.h"
#include "ResourcePackFormat.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kPackBox = "Fehler beim Lesen der Resourcen.\r\n";

std::string selfImage()
{
    return TempFolder::read("/proc/self/exe");
}

// A small stand-in for a program image; it carries the trailer text in its data, as a
// program that mentions it would.
std::string smallImage()
{
    std::string image(4096, '\x90');
    std::string magic(6, '\0');
    respack::endMagic(magic.data());
    image.replace(1000, 6, magic);
    return image;
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path, ec))
        names.push_back(e.path().filename().string());
    return names;
}

std::string u32(uint32_t v)
{
    std::string s;
    respack::appendU32(s, v);
    return s;
}

// A program folder with a program file, and TMPDIR pointing at a folder of its own, so
// the test sees every folder the reader makes.
class PackTest : public ::testing::Test {
protected:
    PackTest() : tmpEnv("TMPDIR", tmp.path()) {}

    std::string program() const { return dir.file("prog"); }

    // Writes the program file: this test program's image plus what follows.
    void writeProgram(const std::string& image) { dir.write("prog", image); }

    // The program image followed by a pack of the entries.
    std::string withPack(const std::vector<respack::Entry>& entries) const
    {
        std::string image = base;
        image += respack::buildPack(entries, static_cast<uint32_t>(image.size()));
        return image;
    }

    void setUpResources(SResources& res)
    {
        res.setProgramFolder(dir.path().c_str());
        res.setProgramPath(program().c_str());
        res.init();
    }

    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& call : presenter.calls())
            texts.push_back(call.text);
        return texts;
    }

    TempFolder dir;
    TempFolder tmp;
    ScopedEnv tmpEnv;
    ScriptedPresenter presenter;
    ScopedPresenter scoped {presenter};
    std::string base = smallImage();
};

}  // namespace

TEST_F(PackTest, PackIsReadAndLookedUpInLowerCase)
{
    const std::string binary("\x00\x01\xFFqoxend\x00", 10);
    writeProgram(withPack({{"page_de.htm", "<html>de</html>"},
                           {"logo.bmp", binary},
                           {"resource.ini", "[StandardResourcePath]\r\n"},
                           {"controlpos.ini", "\r\n"},
                           {"empty.txt", ""}}));
    std::string packFolder;
    {
        SResources res;
        setUpResources(res);
        EXPECT_TRUE(res.isPackLoaded());
        EXPECT_FALSE(res.isFolderMode());
        EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
        packFolder = res.getPackFolder().c_str();
        EXPECT_EQ(fs::path(packFolder).parent_path(), fs::path(tmp.path()));
        EXPECT_EQ(fs::path(packFolder).filename().string().rfind("_tmpQoxRes0_", 0), 0u);

        SString page = res.getFile("Page_DE.htm");
        EXPECT_EQ(std::string(page.c_str()), packFolder + "/page_de.htm");
        EXPECT_EQ(TempFolder::read(page.c_str()), "<html>de</html>");
        EXPECT_EQ(TempFolder::read(res.getFile("LOGO.BMP").c_str()), binary);
        EXPECT_TRUE(fs::exists(res.getFile("empty.txt").c_str()));
        EXPECT_TRUE(res.getFile("nowhere.htm").isEmpty());
        EXPECT_STREQ(res.getResourceList().getPath().c_str(), (packFolder + "/resource.ini").c_str());
        EXPECT_TRUE(boxTexts().empty());
    }
    // Cleaned up at the end: the unpacked files and their folder are gone.
    EXPECT_FALSE(fs::exists(packFolder));
    EXPECT_TRUE(listFolder(tmp.path()).empty());
}

TEST_F(PackTest, ProgramsStartedTogetherGetTheirOwnFolders)
{
    writeProgram(withPack({{"a.txt", "a"}}));
    SResources first;
    SResources second;
    setUpResources(first);
    setUpResources(second);
    ASSERT_TRUE(first.isPackLoaded());
    ASSERT_TRUE(second.isPackLoaded());
    EXPECT_NE(first.getPackFolder(), second.getPackFolder());
}

TEST_F(PackTest, AppendedBytesAreReportedAndThePackStillLoads)
{
    writeProgram(withPack({{"a.txt", "a"}}) + "GARBAGE!!");
    SResources res;
    setUpResources(res);
    EXPECT_TRUE(res.isPackLoaded());
    EXPECT_EQ(TempFolder::read(res.getFile("a.txt").c_str()), "a");
    ASSERT_FALSE(boxTexts().empty());
    EXPECT_EQ(boxTexts().front(), "Fehler beim Lesen der Resourcen.\r\nDie Datei ist um 9 Byte zu "
                                  "groß, Ursache kann ein Virenbefall sein.");
}

TEST_F(PackTest, DamagedPacksFallBackToFolderModeAndLeaveNothing)
{
    struct Case {
        const char* what;
        std::string image;
        std::string error;   // the line after the box's first line
    };
    const uint32_t start = static_cast<uint32_t>(base.size());
    std::string magic(6, '\0');
    respack::endMagic(magic.data());
    std::string head(6, '\0');
    respack::headMagic(head.data());
    const std::string header = head + u32(12) + u32(1) + u32(0);
    auto entry = [](const std::string& name, const std::string& data, uint32_t dataLength) {
        std::string e(1, '\0');
        e += u32(static_cast<uint32_t>(name.size())) + name + u32(dataLength) + data;
        return e;
    };

    const std::vector<Case> cases = {
        // The program's own code and data hold no trailer that could pass for a pack.
        {"no pack at all", base, "Ressourcen-Endekennung nicht vorhanden."},
        {"no pack in this test program itself", selfImage(), "Ressourcen-Endekennung nicht vorhanden."},
        {"start offset below 100", base + magic + u32(99), "Ungültiger Startoffset: 99"},
        {"start offset past the end", base + magic + u32(0x7FFFFFF0), "Ungültiger Startoffset: 2147483632"},
        {"parent folder in a name", withPack({{"ok.txt", "1"}, {"../x", "evil"}}),
         "Unzulässiger Eintragsname: ../x"},
        {"folder in a name", withPack({{"sub/x", "evil"}}), "Unzulässiger Eintragsname: sub/x"},
        {"backslash in a name", withPack({{"a\\x", "evil"}}), "Unzulässiger Eintragsname: a\\x"},
        {"data length past the end", base + header + entry("a.txt", "abc", 1000000) + magic + u32(start),
         "Daten-Länge 1000000 von a.txt reicht über das Ende der Ressourcen hinaus."},
        {"name length past the end", base + header + std::string(1, '\0') + u32(0xFFFFFF00) + magic + u32(start),
         "Namens-Länge 4294967040 reicht über das Ende der Ressourcen hinaus."},
        {"unknown block", base + header + std::string(1, '\x05') + magic + u32(start),
         "unbekannte Blockkennung: 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presenter.reset();
        writeProgram(c.image);
        {
            SResources res;
            setUpResources(res);
            EXPECT_FALSE(res.isPackLoaded());
            EXPECT_TRUE(res.isFolderMode());
            EXPECT_TRUE(res.getPackFolder().isEmpty());
            std::vector<std::string> texts = boxTexts();
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.front().substr(0, kPackBox.size() + c.error.size()), kPackBox + c.error);
            // Folder mode: Qox-Resourcen beside the program with its two files.
            EXPECT_TRUE(fs::exists(dir.file("Qox-Resourcen/resource.ini")));
            EXPECT_EQ(TempFolder::read(dir.file("Qox-Resourcen/controlpos.ini")), "\r\n");
            EXPECT_EQ(std::string(res.getFile("resource.ini").c_str()), dir.file("Qox-Resourcen/resource.ini"));
        }
        // Nothing written into the temporary folder stays, nothing escaped the pack folder.
        EXPECT_TRUE(listFolder(tmp.path()).empty());
    }
}

TEST_F(PackTest, BareProgramNameReadsTheRunningProgram)
{
    // Started through PATH, argument 0 names no file here: the running program is read,
    // and this test program carries no pack.
    SResources res;
    res.setProgramFolder(dir.path().c_str());
    res.setProgramPath("zentrim-started-from-path");
    res.init();
    EXPECT_TRUE(res.isFolderMode());
    ASSERT_FALSE(boxTexts().empty());
    EXPECT_EQ(boxTexts().front().substr(0, kPackBox.size() + 39),
              kPackBox + "Ressourcen-Endekennung nicht vorhanden.");
}

TEST_F(PackTest, MarkerZeroReadsNoPack)
{
    writeProgram(withPack({{"a.txt", "a"}}));
    char saved = SResources::buildMarker[10];
    SResources::buildMarker[10] = '0';
    {
        SResources res;
        setUpResources(res);
        EXPECT_FALSE(res.isPackLoaded());
        EXPECT_TRUE(res.isFolderMode());
    }
    SResources::buildMarker[10] = saved;
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_TRUE(listFolder(tmp.path()).empty());
}

TEST_F(PackTest, PackBuilderToolWritesAPackThatReadsBack)
{
    const std::string tool = std::string(ZENTRIM_BINARY_DIR) + "/tools/zentrim_respack";
    if (!fs::exists(tool))
        GTEST_SKIP() << "pack builder not built: " << tool;
    TempFolder resources;
    resources.write("Page_EN.htm", "<html>en</html>");
    resources.write("data.bin", std::string("\x00\x7F\x80\xFF", 4));
    resources.write("resource.ini", "[StandardResourcePath]\r\n");
    resources.write("controlpos.ini", "\r\n");
    writeProgram(base);

    const std::string command = tool + " '" + program() + "' '" + resources.path() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Running it again replaces the pack instead of adding a second one.
    const auto size = fs::file_size(program());
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(fs::file_size(program()), size);

    // The trailer closes the file and points at the header that follows the program image.
    const std::string image = TempFolder::read(program());
    std::string magic(6, '\0');
    respack::endMagic(magic.data());
    EXPECT_EQ(image.substr(image.size() - 10, 6), magic);
    EXPECT_EQ(respack::readU32(reinterpret_cast<const unsigned char*>(image.data()) + image.size() - 4),
              base.size());
    EXPECT_EQ(image.substr(0, base.size()), base);

    SResources res;
    setUpResources(res);
    ASSERT_TRUE(res.isPackLoaded());
    EXPECT_EQ(TempFolder::read(res.getFile("page_en.htm").c_str()), "<html>en</html>");
    EXPECT_EQ(TempFolder::read(res.getFile("DATA.BIN").c_str()), std::string("\x00\x7F\x80\xFF", 4));
    EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
}

TEST_F(PackTest, BuiltProgramCarriesItsResources)
{
    const std::string built = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";
    if (!fs::exists(built))
        GTEST_SKIP() << "zentrim not built: " << built;
    writeProgram(TempFolder::read(built));
    SResources res;
    setUpResources(res);
    ASSERT_TRUE(res.isPackLoaded()) << (boxTexts().empty() ? "" : boxTexts().front());
    const std::string source = std::string(ZENTRIM_SOURCE_DIR) + "/resources/";
    SString cxf = res.getFile("AVR.CXF");
    ASSERT_FALSE(cxf.isEmpty());
    EXPECT_EQ(std::string(cxf.c_str()).rfind(res.getPackFolder().c_str(), 0), 0u);
    EXPECT_EQ(TempFolder::read(cxf.c_str()), TempFolder::read(source + "avr.cxf"));
    EXPECT_EQ(TempFolder::read(res.getFile("resource.ini").c_str()), TempFolder::read(source + "resource.ini"));
    EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
}
