#include "SFileIni.h"

#include "Presenter.h"
#include "SMapStringToNum.h"
#include "SMapStringToString.h"
#include "TempFolder.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string fixture(const std::string& name)
{
    return TempFolder::read(std::string(ZENTRIM_FIXTURES_DIR) + "/system/" + name);
}

std::vector<std::string> items(SStringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.getCount(); ++i)
        out.push_back(str(list.getAt(i)));
    return out;
}

// An INI file with the given bytes, opened.
struct IniFile {
    TempFolder dir;
    std::string path;
    SFileIni ini;
    explicit IniFile(const std::string& bytes, const std::string& name = "test.ini")
    {
        path = dir.write(name, bytes);
        EXPECT_TRUE(ini.open(path.c_str()));
    }
};

TEST(SFileIniTest, EditsProduceTheGoldenText)
{
    TempFolder dir;
    std::string path = dir.write("edit.ini", fixture("ini_edit_input.ini"));
    {
        SFileIni ini;
        ASSERT_TRUE(ini.open(path.c_str()));
        ini.setValue("setup", "language", "fr");               // first head, first key
        ini.setValue("setup", "port", "com2");                 // " port = com1" is no key "port"
        ini.setValue("a", "k", "v");                            // empty body before the next head
        ini.setValue("b", "k", "3");                            // the first k of two
        ini.setValue("b", "k", "");                             // deletes that line
        ini.setValue("Data", "y", "2");                         // body that runs to the end
        ini.setValue("Data", "gone", "");                       // a missing key is written as "gone="
        ini.setValue("new", "key", "val");                      // missing section
        ini.setSectionText("more", "a=1\r\nb=2");               // missing section, other form
        ini.setSectionText("Data", "z=9");                      // replaced body
        ini.setValue("setup", "note", "x\r\n[inject]\r\ny=1");  // stays on its line
        ini.setValue("setup", "bad\r\nkey", "1");               // not written
        ini.setValue("bad]\r\n[x", "k", "1");                   // not written
        ini.setValue("setup", "[x]", "1");                      // not written
        EXPECT_TRUE(ini.isChanged());
        EXPECT_TRUE(ini.save());
        EXPECT_FALSE(ini.isChanged());
        EXPECT_EQ(str(ini.getText()), fixture("ini_edit_expected.ini"));
    }
    // On disk with LF line ends.
    std::string expected = fixture("ini_edit_expected.ini");
    std::erase(expected, '\r');
    EXPECT_EQ(TempFolder::read(path), expected);
}

TEST(SFileIniTest, ReadsByTheTextRules)
{
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        const char* expected;   // "<none>" for the default
    };
    const Case cases[] = {
        {"[setup]\r\nlanguage=de\r\n", "setup", "language", "de"},
        {"\r\n[setup]\r\nlanguage=de\r\n", "setup", "language", "de"},
        {" [setup]\r\nlanguage=de\r\n", "setup", "language", "<none>"},
        {"[setup]\r\nkey = value\r\n", "setup", "key", "<none>"},
        {"[setup]\r\nkey= value \r\n", "setup", "key", " value "},
        {"[setup]\r\nKey=value\r\n", "setup", "key", "<none>"},
        {"[a]\r\n[b]\r\nk=1\r\n", "a", "k", "<none>"},
        {"[a]\r\nk=1\r\n[a]\r\nk=2\r\n", "a", "k", "1"},
        {"[a]\r\nk=1\r\nk=2\r\n", "a", "k", "1"},
        {"[a]\r\nx=1\r\n[b]\r\nk=2\r\n", "a", "k", "<none>"},
        {"[a]   \r\nk=1\r\n", "a", "k", "1"},
        {"[a]\r\nk=last", "a", "k", "last"},
        {"[a]\nk=lf\n[b]\nk=2\n", "b", "k", "2"},
        {"[a]\r\nk=\r\n", "a", "k", ""},
    };
    for (const Case& c : cases) {
        IniFile f(c.text);
        EXPECT_EQ(str(f.ini.getValue(c.section, c.key, "<none>")), c.expected) << c.text;
    }
    IniFile f("[n]\r\nhex=0x1F\r\nbin=0b101\r\n");
    EXPECT_EQ(f.ini.getIntValue("n", "hex", 7), 31);
    EXPECT_EQ(f.ini.getIntValue("n", "bin", 7), 5);
    EXPECT_EQ(f.ini.getIntValue("n", "none", 7), 7);
}

TEST(SFileIniTest, LineEndsAreCrLfAfterOpenAndLfOnDisk)
{
    IniFile noEnd("[a]\r\nk=v");
    EXPECT_EQ(str(noEnd.ini.getText()), "[a]\r\nk=v\r\n");

    // Either line end is read; a value never keeps a CR; the file is written with LF.
    for (const char* text : {"[a]\nk=v\n\n[b]\nx=1\n", "[a]\r\nk=v\r\n\r\n[b]\r\nx=1\r\n", "[a]\r\nk=v\n\n[b]\r\nx=1"}) {
        SCOPED_TRACE(text);
        IniFile f(text);
        EXPECT_EQ(str(f.ini.getText()), "[a]\r\nk=v\r\n\r\n[b]\r\nx=1\r\n");
        EXPECT_EQ(str(f.ini.getValue("a", "k")), "v");
        EXPECT_EQ(str(f.ini.getValue("b", "x")), "1");
        f.ini.setValue("b", "y", "2");
        ASSERT_TRUE(f.ini.save());
        EXPECT_EQ(TempFolder::read(f.path), "[a]\nk=v\n\n[b]\nx=1\ny=2\n");
    }
}

TEST(SFileIniTest, BareLineFeedsAndUtf8AreTakenWhereverTheyStand)
{
    struct Case {
        const char* text;
        const char* held;
    };
    const Case cases[] = {
        {"\n[a]\nk=v\n", "\r\n[a]\r\nk=v\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"[a]\r\n\nk=v", "[a]\r\n\r\nk=v\r\n"},
        {"[a]\r\r\nk=v\n\r\n", "[a]\r\r\nk=v\r\n\r\n"},
        // UTF-8 in the first eight bytes, in the middle, and in the last bytes after them.
        {"[\xC3\xA4]\nk=1\n", "[\xE4]\r\nk=1\r\n"},
        {"[section]\r\nkey=\xC3\xB6\xC3\xB6\r\n", "[section]\r\nkey=\xF6\xF6\r\n"},
        {"[section]\r\nk=\xC3\xBC", "[section]\r\nk=\xFC\r\n"},
        // Not UTF-8: the bytes stay as they are.
        {"[section]\r\nk=\xFC\n", "[section]\r\nk=\xFC\r\n"},
    };
    for (const Case& c : cases) {
        SFileIni ini;
        SString bytes;
        bytes.append(c.text, int(std::strlen(c.text)));
        ASSERT_TRUE(ini.openText("t.ini", bytes));
        EXPECT_EQ(str(ini.getText()), c.held) << c.text;
    }
}

TEST(SFileIniTest, OpenCreatesOrFails)
{
    TempFolder dir;
    SFileIni ini;
    std::string created = dir.file("new.ini");
    ASSERT_TRUE(ini.open(created.c_str(), true));
    EXPECT_EQ(str(ini.getText()), "\r\n");
    EXPECT_EQ(TempFolder::read(created), "");
    EXPECT_FALSE(ini.isChanged());

    ini.setValue("s", "k", "v");
    std::string missing = dir.file("missing.ini");
    EXPECT_FALSE(ini.open(missing.c_str()));   // saves new.ini first, then fails
    EXPECT_EQ(TempFolder::read(created), "[s]\nk=v\n");   // no blank lines before the first section
    EXPECT_FALSE(ini.getErrorText().isEmpty());
    EXPECT_FALSE(ini.isOpen());
    EXPECT_EQ(str(ini.getValue("s", "k")), "v");   // the held text stays

    SFileIni fresh;
    EXPECT_FALSE(fresh.open(missing.c_str()));
    EXPECT_EQ(str(fresh.getValue("s", "k", "def")), "def");
    EXPECT_FALSE(fresh.open(dir.path().c_str()));   // a folder is no file
}

TEST(SFileIniTest, ChangesOfAFileNeverOpenedDoNotBlockTheNextOpen)
{
    IniFile f("[a]\r\nk=1\r\n");
    SFileIni ini;
    ini.setValue("x", "y", "z");
    EXPECT_TRUE(ini.open(f.path.c_str()));
    EXPECT_EQ(str(ini.getValue("a", "k")), "1");
}

TEST(SFileIniTest, ReadOnlyFilesAreNeverWritten)
{
    TempFolder dir;
    std::string path = dir.write("ro.ini", "[a]\r\nk=1\r\n");
    {
        SFileIni ini;
        ASSERT_TRUE(ini.open(path.c_str(), false, true));
        ini.setValue("a", "k", "2");
        EXPECT_EQ(str(ini.getValue("a", "k")), "2");
        EXPECT_FALSE(ini.save());
    }
    EXPECT_EQ(TempFolder::read(path), "[a]\r\nk=1\r\n");

    {
        SFileIni ini;
        ASSERT_TRUE(ini.open(path.c_str()));
        ini.setValue("a", "k", "3");
    }   // the destructor saves a changed file
    EXPECT_EQ(TempFolder::read(path), "[a]\nk=3\n");
}

TEST(SFileIniTest, FailedSaveKeepsItsTextAndShowsNothing)
{
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    TempFolder dir;
    std::string path = dir.write("gone/cfg.ini", "[a]\r\nk=1\r\n");
    {
        SFileIni ini;
        ASSERT_TRUE(ini.open(path.c_str()));
        std::filesystem::remove_all(dir.file("gone"));
        ini.setValue("a", "k", "2");
        EXPECT_FALSE(ini.save());
        EXPECT_FALSE(ini.getErrorText().isEmpty());
        EXPECT_TRUE(ini.isChanged());
    }   // with an error recorded the destructor does not try again
    EXPECT_EQ(presenter.callCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("gone")));
}

TEST(SFileIniTest, SaveReplacesTheFileWholeAndKeepsItsOwnerAndMode)
{
    TempFolder dir;
    std::string path = dir.write("cfg.ini", "[a]\r\nk=1\r\n");
    chmod(path.c_str(), 0640);
    // Another user's file, as a run as root meets it (giving a file away needs root).
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 1000, 1001), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    SFileIni ini;
    ASSERT_TRUE(ini.open(path.c_str()));
    ini.setValue("a", "k", "2");
    ASSERT_TRUE(ini.save());
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);   // a new file renamed over the old one
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(TempFolder::read(path), "[a]\nk=2\n");

    // No temporary file stays behind.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++files;
    EXPECT_EQ(files, 1);
}

TEST(SFileIniTest, MaskedFilesRoundTrip)
{
    const std::string plain = "[qoxContentMask-00042]\r\n[setup]\r\nlanguage=en\r\npath=/home/\xE4\r\n";
    TempFolder dir;
    std::string path = dir.write("masked.cfg", plain);
    {
        SFileIni ini;
        ASSERT_TRUE(ini.open(path.c_str()));
        ini.setValue("setup", "language", "de");
        ASSERT_TRUE(ini.save());
        EXPECT_EQ(str(ini.getValue("setup", "language")), "de");   // held text stays unmasked
    }
    std::string stored = TempFolder::read(path);
    ASSERT_EQ(stored.size(), plain.size());
    EXPECT_EQ(stored.substr(0, 22), "[qoxContentMask+00042]");
    EXPECT_EQ(stored.find("language"), std::string::npos);

    SFileIni again;
    ASSERT_TRUE(again.open(path.c_str()));
    EXPECT_EQ(str(again.getText()), "[qoxContentMask-00042]\r\n[setup]\r\nlanguage=de\r\npath=/home/\xE4\r\n");

    // Plain files are never masked.
    std::string other = dir.write("plain.ini", "[a]\r\nk=1\r\n");
    SFileIni p;
    ASSERT_TRUE(p.open(other.c_str()));
    p.setValue("a", "k", "2");
    ASSERT_TRUE(p.save());
    EXPECT_EQ(TempFolder::read(other), "[a]\nk=2\n");
}

TEST(SFileIniTest, SectionFiltersSelectByTheirSyntax)
{
    IniFile f("[setup]\r\nlanguage=de\r\n[settings]\r\n x=1 \r\n[a.lng]\r\n[b.lng]\r\n[other]\r\n"
              "[a]\r\nfirst=1\r\n[a]\r\nsecond=2\r\n  [fake]\r\n[broken\r\n[abc]\r\n");
    struct Case {
        const char* filter;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*", {"setup", "settings", "a.lng", "b.lng", "other", "a", "abc"}},
        {"!*", {}},
        {"", {}},
        {"set*", {"setup", "settings"}},
        {"*.lng", {"a.lng", "b.lng"}},
        {"a", {"a"}},
        {"other|setup", {"other", "setup"}},
        {"!setup", {"settings", "a.lng", "b.lng", "other", "a", "abc"}},
        {"a|!b.lng", {"a", "setup", "settings", "a.lng", "other", "abc"}},
        {"fake", {}},
        {"a||setup", {"a"}},            // an empty item ends the filter
        {"*b*", {}},                    // suffix "b*" and prefix "*b" never match a plain name
        {"a*", {"a.lng", "a", "abc"}},
    };
    for (const Case& c : cases) {
        SStringList names;
        int n = f.ini.findSections(names, c.filter);
        EXPECT_EQ(items(names), c.names) << c.filter;
        EXPECT_EQ(n, int(c.names.size())) << c.filter;
    }
    SStringList names, bodies;
    f.ini.findSections(names, "a|settings", &bodies);
    EXPECT_EQ(items(names), (std::vector<std::string>{"a", "settings"}));
    EXPECT_EQ(items(bodies), (std::vector<std::string>{"first=1", "x=1"}));
}

TEST(SFileIniTest, RecentEntriesKeepTheirLimitAndDropOnlyTheSameEntry)
{
    IniFile f("[recent]\r\nmaxEntries=3\r\n/d.hex\r\n/a=old\r\n/ab.hex\r\n/c.hex\r\n[next]\r\nk=1\r\n");
    SStringList list;
    EXPECT_EQ(f.ini.getRecentEntries("recent", list), 4);

    f.ini.addRecentEntry("recent", "/a");
    EXPECT_EQ(str(f.ini.getSectionText("recent")), "maxEntries=3\r\n/a\r\n/d.hex\r\n/ab.hex\r\n");
    EXPECT_EQ(str(f.ini.getValue("next", "k")), "1");

    f.ini.addRecentEntry("recent", "/ab.hex");
    EXPECT_EQ(str(f.ini.getSectionText("recent")), "maxEntries=3\r\n/ab.hex\r\n/a\r\n/d.hex\r\n");

    f.ini.addRecentEntry("recent", "/x\r\n[next]");
    f.ini.getRecentEntries("recent", list);
    EXPECT_EQ(items(list), (std::vector<std::string>{"/x [next]", "/ab.hex", "/a"}));

    f.ini.removeRecentEntry("recent", "/ab.hex");
    f.ini.getRecentEntries("recent", list);
    EXPECT_EQ(items(list), (std::vector<std::string>{"/x [next]", "/a"}));

    IniFile plain("[files]\r\n/one\r\n/two\r\n");
    EXPECT_EQ(plain.ini.getRecentEntries("files", list), 2);
    plain.ini.addRecentEntry("files", "/three");
    EXPECT_EQ(str(plain.ini.getSectionText("files")), "maxEntries=10\r\n/three\r\n/one\r\n/two\r\n");
}

TEST(SFileIniTest, SectionValuesAndLines)
{
    IniFile f("[m]\r\n; comment\r\n a = 1 \r\n\r\nb=2=3\r\nloose\r\na=4\r\n[n]\r\n");
    SMapStringToString map;
    EXPECT_EQ(f.ini.getSectionValues("m", map), 4);
    EXPECT_EQ(map.getCount(), 3);
    EXPECT_EQ(str(*map.getValue("a")), "4");
    EXPECT_EQ(str(*map.getValue("b")), "2=3");
    EXPECT_EQ(str(*map.getValue("loose")), "");

    SStringList names, values;
    EXPECT_EQ(f.ini.getSectionLines("m", names, &values, false), 5);
    EXPECT_EQ(items(names), (std::vector<std::string>{"; comment", "a", "b", "loose", "a"}));
    EXPECT_EQ(items(values), (std::vector<std::string>{"", "1", "2=3", "", "4"}));

    SMapStringToNum nums;
    nums.set("x", 5);
    nums.set("y", 0x10);
    EXPECT_FALSE(f.ini.setSectionValues("nums", nums));
    EXPECT_EQ(str(f.ini.getSectionText("nums")), "x=5\r\ny=16\r\n");
    EXPECT_TRUE(f.ini.setSectionValues("n", map));
    EXPECT_EQ(str(f.ini.getSectionText("n")), "a=4\r\nb=2=3\r\nloose=\r\n");

    EXPECT_TRUE(f.ini.renameSection("nums", "numbers"));
    EXPECT_EQ(f.ini.getIntValue("numbers", "y"), 16);
    EXPECT_FALSE(f.ini.renameSection("nothing", "x"));
}

TEST(SFileIniTest, EmptySectionsHaveEmptyText)
{
    IniFile f("[a]\r\n[b]\r\nk=1\r\n[c]\r\n\r\n\r\n[d]\r\nx=2\r\n[e]");
    EXPECT_EQ(str(f.ini.getSectionText("a")), "");
    EXPECT_EQ(str(f.ini.getSectionText("c")), "");
    EXPECT_EQ(str(f.ini.getSectionText("e")), "");
    EXPECT_EQ(str(f.ini.getSectionText("b")), "k=1\r\n");
    EXPECT_EQ(str(f.ini.getSectionText("missing")), "");
    SStringList lines;
    EXPECT_EQ(f.ini.getSectionLines("a", lines), 0);
    SMapStringToString map;
    EXPECT_EQ(f.ini.getSectionValues("c", map), 0);
}

TEST(SFileIniTest, RemoveSectionTakesHeadAndBodyOut)
{
    const std::string text = "[first]\r\na=1\r\n\r\n[empty]\r\n[mid]\r\nb=2\r\nc=3\r\n[last]\r\nd=4\r\n";
    struct Case {
        const char* section;
        bool found;
        std::string left;
    };
    const Case cases[] = {
        {"first", true, "[empty]\r\n[mid]\r\nb=2\r\nc=3\r\n[last]\r\nd=4\r\n"},
        {"empty", true, "[first]\r\na=1\r\n\r\n[mid]\r\nb=2\r\nc=3\r\n[last]\r\nd=4\r\n"},
        {"mid", true, "[first]\r\na=1\r\n\r\n[empty]\r\n[last]\r\nd=4\r\n"},
        {"last", true, "[first]\r\na=1\r\n\r\n[empty]\r\n[mid]\r\nb=2\r\nc=3\r\n"},
        {"missing", false, text},
        {"mid]\r\n[x", false, text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        IniFile f(text);
        EXPECT_EQ(f.ini.removeSection(c.section), c.found);
        EXPECT_EQ(f.ini.isChanged(), c.found);
        EXPECT_EQ(str(f.ini.getText()), c.left);
    }
}

TEST(SFileIniTest, NextLineSkipsBlankLines)
{
    SString text;
    text.append("\r\n  one \r\n\r\n\ttwo\n\xE4three", -1);
    int pos = 0;
    std::vector<std::string> lines;
    for (SString line = SFileIni::nextLine(text, pos); !line.isEmpty(); line = SFileIni::nextLine(text, pos))
        lines.push_back(str(line));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "\xE4three"}));
    EXPECT_TRUE(SFileIni::nextLine(text, pos).isEmpty());
}

TEST(SFileIniTest, CopyAndMergeSections)
{
    IniFile a("[keep]\r\nk=1\r\n[both]\r\nx=1\r\ny=1\r\n");
    IniFile b("[both]\r\ny=2\r\nz=2\r\n[new]\r\nn=1\r\n");
    a.ini.mergeSections(b.ini, "both");
    EXPECT_EQ(str(a.ini.getSectionText("both")), "x=1\r\ny=2\r\nz=2\r\n");
    a.ini.copySections(b.ini, "*");
    // One blank line parts the appended section from the one before; no body holds it.
    EXPECT_EQ(str(a.ini.getSectionText("both")), "y=2\r\nz=2\r\n");
    EXPECT_NE(str(a.ini.getText()).find("z=2\r\n\r\n[new]\r\n"), std::string::npos);
    EXPECT_EQ(str(a.ini.getSectionText("new")), "n=1\r\n");
    EXPECT_EQ(str(a.ini.getSectionText("keep")), "k=1\r\n");
}

TEST(SFileIniTest, ImportsRunByKindAndMode)
{
    TempFolder dir;
    dir.write("base.ini", "[import]\r\nsections=sub/nested.ini,*,\r\n"
                          "[s_ignore]\r\nb=base\r\n[s_add]\r\nb=base\r\n[s_replace]\r\nb=base\r\n"
                          "[e_ignore]\r\na=base\r\nb=base\r\n[e_win]\r\na=base\r\nb=base\r\n[only]\r\no=1\r\n");
    dir.write("sub/nested.ini", "[nested]\r\nn=1\r\n");
    std::string main = dir.write("main.ini",
                                 "[import]\r\n; comment\r\nsections=base.ini,s_ignore,ignore\r\n"
                                 "sections=base.ini,s_add,addContent\r\nsections=base.ini,s_replace\r\n"
                                 "entries=base.ini,e_*,ignore\r\nentries=base.ini,only|nested,x\r\n"
                                 "[s_ignore]\r\nm=main\r\n[s_add]\r\nm=main\r\n[s_replace]\r\nm=main\r\n"
                                 "[e_ignore]\r\na=main\r\n[e_win]\r\na=main\r\n");
    SFileIni ini;
    ASSERT_TRUE(ini.open(main.c_str()));
    EXPECT_TRUE(ini.importSections());
    EXPECT_EQ(str(ini.getSectionText("s_ignore")), "m=main\r\n");
    EXPECT_EQ(str(ini.getSectionText("s_add")), "m=main\r\nb=base\r\n");
    EXPECT_EQ(str(ini.getSectionText("s_replace")), "b=base\r\n");
    EXPECT_EQ(str(ini.getSectionText("e_ignore")), "a=main\r\nb=base\r\n");
    EXPECT_EQ(str(ini.getSectionText("e_win")), "a=main\r\nb=base\r\n");   // "e_*" ran with ignore
    EXPECT_EQ(str(ini.getSectionText("only")), "o=1\r\n");
    EXPECT_EQ(str(ini.getSectionText("nested")), "n=1\r\n");               // through base's own import

    std::string win = dir.write("win.ini", "[import]\r\nentries=base.ini,e_win,\r\n[e_win]\r\na=main\r\nc=main\r\n");
    SFileIni w;
    ASSERT_TRUE(w.open(win.c_str()));
    EXPECT_TRUE(w.importSections());
    EXPECT_EQ(str(w.getSectionText("e_win")), "a=base\r\nc=main\r\nb=base\r\n");

    std::string bad = dir.write("bad.ini", "[import]\r\nwhatever=base.ini,e_win,\r\n[e_win]\r\na=1\r\n");
    SFileIni b;
    ASSERT_TRUE(b.open(bad.c_str()));
    EXPECT_FALSE(b.importSections());
    EXPECT_EQ(str(b.getSectionText("e_win")), "a=1\r\n");

    std::string missing = dir.write("missing.ini", "[import]\r\nsections=nope.ini,*,\r\nsections=base.ini,only,\r\n");
    SFileIni m;
    ASSERT_TRUE(m.open(missing.c_str()));
    EXPECT_FALSE(m.importSections());
    EXPECT_TRUE(m.getSectionText("only").isEmpty());   // nothing after a file that did not open
}

TEST(SFileIniTest, ImportsThatLeadBackStop)
{
    TempFolder dir;
    std::string a = dir.write("a.ini", "[import]\r\nsections=b.ini,*,\r\n[fromA]\r\nx=1\r\n");
    dir.write("b.ini", "[import]\r\nsections=a.ini,*,\r\nsections=b.ini,*,\r\n[fromB]\r\ny=1\r\n");
    SFileIni ini;
    ASSERT_TRUE(ini.open(a.c_str()));
    ini.importSections();   // must return
    EXPECT_EQ(str(ini.getSectionText("fromB")), "y=1\r\n");
    EXPECT_EQ(str(ini.getSectionText("fromA")), "x=1\r\n");
}

}  // namespace

// The file is UTF-8 on disk: read as such (characters cp1252 lacks kept as they were),
// written as such; an older single-byte file is read as it always was and written as UTF-8.
TEST(SFileIniTest, FilesAreReadAndWrittenAsUtf8)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string value;   // of [s] v, cp1252
        std::string saved;   // after [s] k=\xF6 is set
    };
    const Case cases[] = {
        {"UTF-8", "[s]\r\nv=Gr\xC3\xB6\xC3\x9F\x65\xE2\x82\xAC\r\n[other]\r\nname=\xD0\x96\xD1\x83\xD0\xBA\r\n",
         "Gr\xF6\xDF" "e\x80",
         "[s]\nv=Gr\xC3\xB6\xC3\x9F\x65\xE2\x82\xAC\nk=\xC3\xB6\n[other]\nname=\xD0\x96\xD1\x83\xD0\xBA\n"},
        {"single-byte", "[s]\r\nv=Gr\xF6\xDF\x65\x80\r\n", "Gr\xF6\xDF" "e\x80",
         "[s]\nv=Gr\xC3\xB6\xC3\x9F\x65\xE2\x82\xAC\nk=\xC3\xB6\n"},
        {"ASCII", "[s]\r\nv=x\r\n", "x", "[s]\nv=x\nk=\xC3\xB6\n"},
        // The mark hides no section and is written back.
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[s]\r\nv=Gr\xC3\xB6\xC3\x9F\x65\r\n", "Gr\xF6\xDF" "e",
         "\xEF\xBB\xBF[s]\nv=Gr\xC3\xB6\xC3\x9F\x65\nk=\xC3\xB6\n"},
        {"ASCII with a byte-order mark", "\xEF\xBB\xBF[s]\nv=x\n", "x", "\xEF\xBB\xBF[s]\nv=x\nk=\xC3\xB6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile f(c.bytes);
        EXPECT_EQ(str(f.ini.getValue("s", "v")), c.value);
        f.ini.setValue("s", "k", "\xF6");
        ASSERT_TRUE(f.ini.save());
        EXPECT_EQ(TempFolder::read(f.path), c.saved);
    }
}

// Sections stand one blank line apart, whichever way they were added; a section replaced
// in place keeps its place and the blank line after it, in a file with or without a mark.
TEST(SFileIniTest, SectionsStandOneBlankLineApart)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string saved;
    };
    const Case cases[] = {
        {"new file", "", "[a]\nk=1\n\n[b]\nk=2\n\n[result]\nexitCode=1\nerror=x\n"},
        {"a blank line at the end", "[a]\nk=1\n\n", "[a]\nk=1\n\n[b]\nk=2\n\n[result]\nexitCode=1\nerror=x\n"},
        {"no line end at the end", "[a]\nk=1", "[a]\nk=1\n\n[b]\nk=2\n\n[result]\nexitCode=1\nerror=x\n"},
        {"the section replaced before another",
         "\xEF\xBB\xBF[result]\r\nexitCode=0\r\nerror=\r\n\r\n[caller]\r\nname=x\r\n",
         "\xEF\xBB\xBF[result]\nexitCode=1\nerror=x\n\n[caller]\nname=x\n\n[a]\nk=1\n\n[b]\nk=2\n"},
        {"an empty section replaced before another", "[result]\n\n[caller]\nname=x\n",
         "[result]\nexitCode=1\nerror=x\n\n[caller]\nname=x\n\n[a]\nk=1\n\n[b]\nk=2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile f(c.bytes);
        f.ini.setValue("a", "k", "1");
        f.ini.setSectionText("b", "k=2");
        SMapStringToString result;
        result.set("exitCode", "1");
        result.set("error", "x");
        f.ini.setSectionValues("result", result);
        ASSERT_TRUE(f.ini.save());
        EXPECT_EQ(TempFolder::read(f.path), c.saved);
    }
}

// A file opened to be started is made, with its folders, only when it is first saved:
// with nothing saved, nothing is left on disk. A seed file gives the first text.
TEST(SFileIniTest, AStartedFileIsMadeAtItsFirstSave)
{
    TempFolder dir;
    const std::string path = dir.file("new/Qox/tool.cfg");
    const std::string seed = dir.write("older.cfg", "\xEF\xBB\xBF[setup]\nlanguage=en\n");
    {
        SFileIni ini;
        ASSERT_TRUE(ini.openOrStart(path.c_str()));
        EXPECT_EQ(str(ini.getPath()), path);
        EXPECT_EQ(str(ini.getValue("setup", "language", "none")), "none");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("new")));
    {
        SFileIni ini;
        ASSERT_TRUE(ini.openOrStart(path.c_str(), seed.c_str()));
        EXPECT_EQ(str(ini.getValue("setup", "language")), "en");
        EXPECT_FALSE(ini.isReadOnly());
        ini.close();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("new")));
    {
        SFileIni ini;
        ASSERT_TRUE(ini.openOrStart(path.c_str(), seed.c_str()));
        ini.setValue("Data", "mcu", "ATmega8");
    }
    EXPECT_EQ(TempFolder::read(path), "\xEF\xBB\xBF[setup]\nlanguage=en\n\n[Data]\nmcu=ATmega8\n");
    EXPECT_EQ(TempFolder::read(seed), "\xEF\xBB\xBF[setup]\nlanguage=en\n");
    // An existing file is opened as it is, the seed left aside.
    dir.write("new/Qox/tool.cfg", "[setup]\nlanguage=de\n");
    SFileIni ini;
    ASSERT_TRUE(ini.openOrStart(path.c_str(), seed.c_str()));
    EXPECT_EQ(str(ini.getValue("setup", "language")), "de");
}

// Only a regular file within the size limit is read; a pipe is refused at once (never
// waited on), a folder or a device likewise, and none of them is ever written.
TEST(SFileIniTest, OnlyRegularFilesWithinTheLimitAreRead)
{
    TempFolder dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.ini").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.ini"));
    std::filesystem::create_symlink(dir.file("pipe.ini"), dir.file("link.ini"));
    dir.write("large.ini", "[s]\r\n" + std::string(2000, 'x') + "\r\n");
    dir.write("small.ini", "[s]\r\nk=1\r\n");
    struct Case {
        const char* name;
        bool create;
        bool opens;
    };
    const Case cases[] = {
        {"pipe.ini", false, false}, {"pipe.ini", true, false},  {"folder.ini", true, false},
        {"link.ini", true, false},  {"large.ini", false, false}, {"small.ini", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SFileIni ini;
        ini.setMaxFileSize(1000);
        EXPECT_EQ(ini.open(dir.file(c.name).c_str(), c.create), c.opens);
        EXPECT_EQ(ini.isOpen(), c.opens);
        if (!c.opens) {
            EXPECT_FALSE(ini.getErrorText().isEmpty());
        }
        ini.setValue("s", "k", "2");
    }
    struct stat st;
    ASSERT_EQ(stat(dir.file("pipe.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder.ini")));
    EXPECT_EQ(TempFolder::read(dir.file("small.ini")), "[s]\nk=2\n");
    EXPECT_EQ(TempFolder::read(dir.file("large.ini")).size(), 2007u);
}
