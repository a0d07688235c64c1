// Resource pack: written by the pack builder, carried in the program's section and read in
// place; damaged and hostile packs fall back to folder mode and leave nothing behind.
#include "SResources.h"

#include "Cp1252.h"
#include "LanguageIndex.h"
#include "Presenter.h"
#include "PartIndex.h"
#include "ResourcePackFormat.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path, ec))
        names.push_back(e.path().filename().string());
    return names;
}

// An SString of the reader's (cp1252) as UTF-8, as this file is written.
std::string packText(const SString& text)
{
    return cp1252::toUtf8(std::string_view(text.getBuffer(), size_t(text.getLength())));
}

std::string u32(uint32_t v)
{
    std::string s;
    respack::appendU32(s, v);
    return s;
}

// A program folder, and TMPDIR pointing at a folder of its own, so the test sees every
// folder the reader makes.
class PackTest : public ::testing::Test {
protected:
    PackTest() : tmpEnv("TMPDIR", tmp.path()) { dir.write("prog", "the program"); }

    // Reads the pack as the program's own (kept in this object while it is read).
    void setUpResources(SResources& res, const std::string& bytes)
    {
        pack = bytes;
        res.setProgramFolder(dir.path().c_str());
        res.setProgramPath(dir.file("prog").c_str());
        res.setPack(pack.data(), pack.size());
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
    std::string pack;
};

}  // namespace

// The scrambled stream of an entry is its generator's bytes one step after the other, from
// any place of it: a part of an entry reads as that part of the whole (the reader takes
// pieces of the controller database), whatever way the stream is made.
TEST(PackFormat, AnyPieceOfAnEntryUnscramblesAsThatPieceOfTheWhole)
{
    auto stepByStep = [](size_t entryLength) {
        std::vector<unsigned char> stream(entryLength);
        uint32_t state = 0x51C0A7E3u ^ static_cast<uint32_t>(entryLength);
        for (unsigned char& byte : stream) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<unsigned char>(state >> 16);
        }
        return stream;
    };
    struct Piece {
        size_t entryLength, position, length;
    };
    // Lengths below, at and beyond one round of the generator's lanes, from places in and
    // out of step with them.
    const Piece pieces[] = {{0, 0, 0},       {1, 0, 1},         {15, 0, 15},      {16, 0, 16},
                            {17, 0, 17},     {33, 1, 31},       {100, 15, 70},    {100, 16, 84},
                            {4096, 0, 4096}, {4096, 1000, 3000}, {45003, 7, 44996}, {45003, 44990, 13}};
    for (const Piece& piece : pieces) {
        const std::vector<unsigned char> whole = stepByStep(piece.entryLength);
        std::vector<unsigned char> bytes(piece.length, 0);
        respack::scrambleAt(bytes.data(), bytes.size(), piece.entryLength, piece.position);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), whole.begin() + long(piece.position)))
            << piece.entryLength << " from " << piece.position;
    }
}

TEST_F(PackTest, EntriesAreReadOnUseAndWrittenOnlyForAConsumerThatNeedsAPath)
{
    const std::string binary("\x00\x01\xFFqoxend\x00", 10);
    std::string large;
    for (int i = 0; large.size() < 100000; ++i)
        large += "<part n='" + std::to_string(i) + "'/>\n";
    const std::string bytes = respack::buildPack({{"page_de.htm", "<html>de</html>"},
                                                  {"page.css", "body {}"},
                                                  {"logo.bmp", binary},
                                                  {"large.cxf", large},
                                                  {"resource.ini", "[StandardResourcePath]\r\n[Build]\r\nCount=7\r\n"},
                                                  {"controlpos.ini", "\r\n"},
                                                  {"empty.txt", ""}});
    {
        SResources res;
        setUpResources(res, bytes);
        EXPECT_TRUE(res.isPackLoaded());
        EXPECT_FALSE(res.isFolderMode());
        EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
        // Starting reads the table of entries only; the two lists are held, read-only.
        EXPECT_TRUE(listFolder(tmp.path()).empty());
        EXPECT_STREQ(res.getResourceList().getValue("Build", "Count").c_str(), "7");
        EXPECT_TRUE(res.getResourceList().isReadOnly());

        // Bytes straight from the pack, looked up ignoring case; a part of an entry without
        // the bytes before it.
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
    SResources res;
    setUpResources(res, respack::buildPack({{"page_en.htm", "<html>en</html>"}}));
    const SString address = res.getPageAddress("PAGE_EN.HTM");
    EXPECT_STREQ(address.c_str(), "qoxres:page_en.htm");
    SString content;
    ASSERT_TRUE(res.readPageAddress(address, content));
    EXPECT_STREQ(content.c_str(), "<html>en</html>");
    EXPECT_FALSE(res.readPageAddress("qoxres:none.htm", content));
    EXPECT_TRUE(res.getPageAddress("none.htm").isEmpty());
    EXPECT_TRUE(listFolder(tmp.path()).empty());
}

TEST_F(PackTest, DamagedPacksFallBackToFolderModeAndLeaveNothing)
{
    struct Case {
        const char* what;
        std::string image;
        std::string error;   // why, as the reader gives it
    };
    const std::string good = respack::buildPack({{"ok.txt", "1"}});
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
        {"no pack at all", "", "Kein Ressourcenpaket vorhanden."},
        {"bytes after the end", good + "GARBAGE!!", "Ressourcen-Endekennung nicht vorhanden."},
        {"cut short", good.substr(0, good.size() - 3), "Ressourcen-Endekennung nicht vorhanden."},
        {"start offset past the end", header + magic + u32(0x7FFFFFF0), "Ungültiger Startoffset: 2147483632"},
        {"no header at the start offset", "xxxxxx" + header + magic + u32(0), "Ressourcen-Kopf nicht vorhanden."},
        {"parent folder in a name", respack::buildPack({{"ok.txt", "1"}, {"../x", "evil"}}),
         "Unzulässiger Eintragsname: ../x"},
        {"folder in a name", respack::buildPack({{"sub/x", "evil"}}), "Unzulässiger Eintragsname: sub/x"},
        {"backslash in a name", respack::buildPack({{"a\\x", "evil"}}), "Unzulässiger Eintragsname: a\\x"},
        {"data length past the end", header + entry("a.txt", "abc", 1000000) + magic + u32(0),
         "Daten-Länge 1000000 von a.txt reicht über das Ende der Ressourcen hinaus."},
        {"name length past the end", header + std::string(1, '\0') + u32(0xFFFFFF00) + magic + u32(0),
         "Namens-Länge 4294967040 reicht über das Ende der Ressourcen hinaus."},
        {"unknown block", header + std::string(1, '\x05') + magic + u32(0), "unbekannte Blockkennung: 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presenter.reset();
        {
            SResources res;
            setUpResources(res, c.image);
            EXPECT_FALSE(res.isPackLoaded());
            EXPECT_TRUE(res.isFolderMode());
            EXPECT_EQ(packText(res.getPackError()), c.error);
            // The program says it in one line, naming its file: missing, or damaged.
            const std::string line = packText(res.packProblemLine());
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            EXPECT_NE(line.find(dir.file("prog")), std::string::npos) << line;
            EXPECT_NE(line.find(c.image.empty() ? "enthält ihr Ressourcenpaket nicht" : "ist beschädigt"),
                      std::string::npos)
                << line;
            EXPECT_TRUE(boxTexts().empty());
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

TEST_F(PackTest, MarkerZeroReadsNoPack)
{
    char saved = SResources::buildMarker[10];
    SResources::buildMarker[10] = '0';
    {
        SResources res;
        setUpResources(res, respack::buildPack({{"a.txt", "a"}}));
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
    const std::string packFile = dir.file("zentrim.pack");

    const std::string command = tool + " '" + packFile + "' '" + resources.path() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Running it again writes the same pack over it.
    const std::string first = TempFolder::read(packFile);
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(TempFolder::read(packFile) == first);
    EXPECT_EQ(listFolder(dir.path()).size(), 2u);

    // The trailer closes the pack and points at the header at its start.
    std::string magic(6, '\0');
    respack::endMagic(magic.data());
    ASSERT_GT(first.size(), 10u);
    EXPECT_EQ(first.substr(first.size() - 10, 6), magic);
    EXPECT_EQ(respack::readU32(reinterpret_cast<const unsigned char*>(first.data()) + first.size() - 4), 0u);

    SResources res;
    setUpResources(res, first);
    ASSERT_TRUE(res.isPackLoaded());
    SString content;
    ASSERT_TRUE(res.getContent("page_en.htm", content));
    EXPECT_STREQ(content.c_str(), "<html>en</html>");
    ASSERT_TRUE(res.getContent("DATA.BIN", content));
    EXPECT_EQ(std::string(content.getBuffer(), size_t(content.getLength())), std::string("\x00\x7F\x80\xFF", 4));
    EXPECT_EQ(TempFolder::read(res.getFile("DATA.BIN").c_str()), std::string("\x00\x7F\x80\xFF", 4));
    EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
}

// A file named after the folder takes the place of the folder's file of its name, as the
// language files the build makes take the hand-written ones' places.
TEST_F(PackTest, PackBuilderToolTakesAFileNamedAfterTheFolderInPlaceOfTheFoldersOwn)
{
    const std::string tool = std::string(ZENTRIM_BINARY_DIR) + "/tools/zentrim_respack";
    if (!fs::exists(tool))
        GTEST_SKIP() << "pack builder not built: " << tool;
    TempFolder resources;
    resources.write("zentrim_en.lng", "a=hand-written\n");
    resources.write("page_en.htm", "<html>en</html>");
    TempFolder made;
    const std::string language = made.write("zentrim_en.lng", "a=made\nb=made\n");
    const std::string packFile = dir.file("zentrim.pack");
    const std::string command = tool + " '" + packFile + "' '" + resources.path() + "' '" + language + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    SResources res;
    setUpResources(res, TempFolder::read(packFile));
    ASSERT_TRUE(res.isPackLoaded());
    SStringList names;
    res.getPackEntries(names);
    // The language file has its index beside it.
    EXPECT_EQ(names.getCount(), 3);
    SString content;
    ASSERT_TRUE(res.getContent("zentrim_en.lng", content));
    EXPECT_STREQ(content.c_str(), "a=made\nb=made\n");
    ASSERT_TRUE(res.getContent("zentrim_en.lng.idx", content));
    EXPECT_TRUE(std::string(content.getBuffer(), size_t(content.getLength())) == languageindex::build("a=made\nb=made\n"));
    ASSERT_TRUE(res.getContent("page_en.htm", content));
    EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
}

TEST_F(PackTest, BuiltProgramCarriesItsResources)
{
    const std::string built = std::string(ZENTRIM_BINARY_DIR) + "/src/app/zentrim";
    if (!fs::exists(built))
        GTEST_SKIP() << "zentrim not built: " << built;
    // The pack lies in an allocated section of the program, which strip keeps.
    const std::string image = TempFolder::read(built);
    size_t offset = 0;
    size_t size = 0;
    ASSERT_TRUE(respack::elfSection(image, respack::kSectionName, offset, size));
    SResources res;
    setUpResources(res, image.substr(offset, size));
    ASSERT_TRUE(res.isPackLoaded()) << res.getPackError().c_str();
    const std::string source = std::string(ZENTRIM_SOURCE_DIR) + "/resources/";
    SStringList names;
    res.getPackEntries(names);
    // Every file of resources/ and the README, each as it is, the index of the controller
    // database made from it, and the language files the build makes in place of the
    // hand-written ones (each named so in both places) and from the translations in po/, each
    // with its index, and each language's pages made from the page templates.
    std::vector<std::string> expected = {"README.md", partindex::kIndexName};
    for (const auto& entry : fs::directory_iterator(source)) {
        expected.push_back(entry.path().filename().string());
        if (entry.path().extension() == ".lng")
            expected.push_back(entry.path().filename().string() + languageindex::kSuffix);
    }
    std::vector<std::string> languages = {"de", "en"};
    for (const auto& entry : fs::directory_iterator(std::string(ZENTRIM_SOURCE_DIR) + "/po"))
        if (entry.path().extension() == ".po") {
            expected.push_back("zentrim_" + entry.path().stem().string() + ".lng");
            expected.push_back("zentrim_" + entry.path().stem().string() + ".lng" + languageindex::kSuffix);
            languages.push_back(entry.path().stem().string());
        }
    std::vector<std::string> made;
    for (const std::string& language : languages)
        for (const char* page : {"page_", "fuses_"})
            made.push_back(page + language + ".htm");
    expected.insert(expected.end(), made.begin(), made.end());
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
        const std::string indexSuffix = languageindex::kSuffix;
        if (name.size() > indexSuffix.size() && name.ends_with(".lng" + indexSuffix)) {
            const std::string language = name.substr(0, name.size() - indexSuffix.size());
            EXPECT_TRUE(got == languageindex::build(TempFolder::read(std::string(ZENTRIM_BINARY_DIR) + "/texts/" + language)))
                << name;
            continue;
        }
        std::string from = name == "README.md" ? std::string(ZENTRIM_SOURCE_DIR) + "/README.md" : source + name;
        if (fs::path(name).extension() == ".lng" || std::count(made.begin(), made.end(), name))
            from = std::string(ZENTRIM_BINARY_DIR) + "/texts/" + name;
        EXPECT_TRUE(got == TempFolder::read(from)) << name;
    }
    EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
}
