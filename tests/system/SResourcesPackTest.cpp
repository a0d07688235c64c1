// Resource pack: written by the pack builder, appended to a program file and read back;
// damaged and hostile packs fall back to folder mode and leave nothing behind.
#include "SResources.h"

#include "Presenter.h"
#include "PartIndex.h"
#include "ResourcePackFormat.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST_F(PackTest, EntriesAreReadOnUseAndWrittenOnlyForAConsumerThatNeedsAPath)
{
    const std::string binary("\x00\x01\xFFqoxend\x00", 10);
    std::string large;
    for (int i = 0; large.size() < 100000; ++i)
        large += "<part n='" + std::to_string(i) + "'/>\n";
    writeProgram(withPack({{"page_de.htm", "<html>de</html>"},
                           {"page.css", "body {}"},
                           {"logo.bmp", binary},
                           {"large.cxf", large},
                           {"resource.ini", "[StandardResourcePath]\r\n[Build]\r\nCount=7\r\n"},
                           {"controlpos.ini", "\r\n"},
                           {"empty.txt", ""}}));
    {
        SResources res;
        setUpResources(res);
        EXPECT_TRUE(res.isPackLoaded());
        EXPECT_FALSE(res.isFolderMode());
        EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
        // Starting reads the table of entries only; the two lists are held, read-only.
        EXPECT_TRUE(listFolder(tmp.path()).empty());
        EXPECT_STREQ(res.getResourceList().getValue("Build", "Count").c_str(), "7");
        EXPECT_TRUE(res.getResourceList().isReadOnly());

        // Bytes straight from the program file, looked up ignoring case; a part of an entry
        // without the bytes before it.
        SString content;
        ASSERT_TRUE(res.getContent("Page_DE.htm", content));
        EXPECT_STREQ(content.c_str(), "<html>de</html>");
        ASSERT_TRUE(res.getContent("LOGO.BMP", content));
        EXPECT_EQ(std::string(content.getBuffer(), size_t(content.getLength())), binary);
        EXPECT_EQ(res.getContentSize("large.cxf"), static_cast<long long>(large.size()));
        for (long long offset : {0LL, 1LL, 15LL, 16LL, 4097LL, 99990LL}) {
            ASSERT_TRUE(res.getContent("large.cxf", offset, 300, content));
            EXPECT_EQ(std::string(content.getBuffer(), size_t(content.getLength())), large.substr(size_t(offset), 300))
                << offset;
        }
        EXPECT_TRUE(res.getContent("empty.txt", content));
        EXPECT_TRUE(content.isEmpty());
        EXPECT_FALSE(res.getContent("nowhere.htm", content));
        EXPECT_EQ(res.getContentSize("nowhere.htm"), -1);
        EXPECT_TRUE(res.hasFile("page_de.htm"));
        EXPECT_FALSE(res.hasFile("nowhere.htm"));
        EXPECT_TRUE(res.getFile("nowhere.htm").isEmpty());
        EXPECT_TRUE(listFolder(tmp.path()).empty());

        // A path: the entry is written into the run's own folder; a page brings what a page
        // loads along, nothing else.
        const std::string bitmap = res.getFile("LOGO.BMP").c_str();
        std::vector<std::string> folders = listFolder(tmp.path());
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders[0].rfind("_tmpQoxRes", 0), 0u);
        const std::string runFolder = tmp.path() + "/" + folders[0];
        EXPECT_EQ(bitmap, runFolder + "/logo.bmp");
        EXPECT_EQ(TempFolder::read(bitmap), binary);
        const std::string page = res.getFile("page_de.htm").c_str();
        EXPECT_EQ(page, runFolder + "/page_de.htm");
        EXPECT_EQ(TempFolder::read(page), "<html>de</html>");
        std::vector<std::string> written = listFolder(runFolder);
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, (std::vector<std::string>{"logo.bmp", "page.css", "page_de.htm"}));
        EXPECT_EQ(std::string(res.getFile("page_de.htm").c_str()), page);
        EXPECT_TRUE(boxTexts().empty());
    }
    // Cleaned up at the end: the written files and their folder are gone.
    EXPECT_TRUE(listFolder(tmp.path()).empty());
}

TEST_F(PackTest, ThePageAddressReadsThePageWithoutACopy)
{
    writeProgram(withPack({{"page_en.htm", "<html>en</html>"}}));
    SResources res;
    setUpResources(res);
    const SString address = res.getPageAddress("PAGE_EN.HTM");
    EXPECT_STREQ(address.c_str(), "qoxres:page_en.htm");
    SString content;
    ASSERT_TRUE(res.readPageAddress(address, content));
    EXPECT_STREQ(content.c_str(), "<html>en</html>");
    EXPECT_FALSE(res.readPageAddress("qoxres:none.htm", content));
    EXPECT_TRUE(res.getPageAddress("none.htm").isEmpty());
    EXPECT_TRUE(listFolder(tmp.path()).empty());
}

TEST_F(PackTest, AppendedBytesAreReportedAndThePackStillLoads)
{
    writeProgram(withPack({{"a.txt", "a"}}) + "GARBAGE!!");
    SResources res;
    setUpResources(res);
    EXPECT_TRUE(res.isPackLoaded());
    SString content;
    ASSERT_TRUE(res.getContent("a.txt", content));
    EXPECT_STREQ(content.c_str(), "a");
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
            std::vector<std::string> texts = boxTexts();
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.front().substr(0, kPackBox.size() + c.error.size()), kPackBox + c.error);
            // Folder mode: nothing is written beside the program; the two lists are held
            // as a first start would have found them.
            EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"prog"});
            EXPECT_TRUE(res.getFile("resource.ini").isEmpty());
            EXPECT_TRUE(res.getResourceList().isOpen());
            EXPECT_TRUE(res.getControlPositions().isOpen());
            EXPECT_TRUE(res.getFile("ok.txt").isEmpty());
        }
        // Nothing was written into the temporary folder.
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
    SString content;
    ASSERT_TRUE(res.getContent("page_en.htm", content));
    EXPECT_STREQ(content.c_str(), "<html>en</html>");
    ASSERT_TRUE(res.getContent("DATA.BIN", content));
    EXPECT_EQ(std::string(content.getBuffer(), size_t(content.getLength())), std::string("\x00\x7F\x80\xFF", 4));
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
    SStringList names;
    res.getPackEntries(names);
    // Every file of resources/ and the README, each as it is, and the index of the
    // controller database made from it.
    std::vector<std::string> expected = {"README.md", partindex::kIndexName};
    for (const auto& entry : fs::directory_iterator(source))
        expected.push_back(entry.path().filename().string());
    std::vector<std::string> packed;
    for (int i = 0; i < names.getCount(); ++i)
        packed.push_back(names.getAt(i).c_str());
    std::sort(expected.begin(), expected.end());
    std::sort(packed.begin(), packed.end());
    EXPECT_EQ(packed, expected);
    for (const std::string& name : packed) {
        SString content;
        ASSERT_TRUE(res.getContent(name.c_str(), content)) << name;
        const std::string got(content.getBuffer(), size_t(content.getLength()));
        if (name == partindex::kIndexName) {
            const std::string database = TempFolder::read(source + partindex::kDatabaseName);
            std::vector<partindex::Part> parts;
            ASSERT_TRUE(partindex::indexDatabase(database, parts));
            EXPECT_GT(parts.size(), 140u);
            EXPECT_TRUE(got == partindex::indexText(uint32_t(database.size()), parts));
            continue;
        }
        const std::string from = name == "README.md" ? std::string(ZENTRIM_SOURCE_DIR) + "/README.md" : source + name;
        EXPECT_TRUE(got == TempFolder::read(from)) << name;
    }
    EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
}
