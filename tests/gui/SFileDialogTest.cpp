// File dialogs through the scripted presenter: the filter buffer and the filters the
// person sees, the results, several files from one folder, the folder remembered per
// dialog name, flags that start afresh for each dialog, the default extension.
#include "GuiTestSupport.h"
#include "SApplicationBasic.h"
#include "SFileDialog.h"

#include <string>
#include <vector>

namespace {

class SFileDialogTest : public GuiTest {
protected:
    SFileDialogTest()
    {
        basic.setProgramPath(SString((folder.path() + "/zentrimtest").c_str()));
        hexFolder = folder.path() + "/hexfiles";
        otherFolder = folder.path() + "/andere";
        folder.write("hexfiles/a.hex", ":00000001FF\n");
        folder.write("andere/b.hex", ":00000001FF\n");
    }
    std::string settings() const { return TempFolder::read(folder.path() + "/cfg/Qox/zentrimtest.cfg"); }
    static std::string text(const SString& s) { return s.getBuffer(); }

    ScopedEnv xdg{"XDG_CONFIG_HOME", folder.path() + "/cfg"};
    SApplicationBasic basic;
    std::string hexFolder;
    std::string otherFolder;
};

TEST_F(SFileDialogTest, TheFilterBecomesZeroSeparatedPairs)
{
    SFileDialog dialog;
    EXPECT_EQ(dialog.filter, "alle Dateien|*.*");
    dialog.filter = "Hex|*.hex";
    dialog.prepare(nullptr);
    const SMem& buffer = dialog.getFilterBuffer();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.getBuffer()), static_cast<size_t>(buffer.getSize())),
              std::string("Hex\0*.hex\0\0", 11));
    EXPECT_EQ(dialog.getRecord().Flags, SFileDialog::BASE_FLAGS);

    // What the person is shown: the pairs, several patterns split at ";", "*.*" as all.
    dialog.filter = "Programme|*.hex;*.eep|alle Dateien|*.*";
    dialog.filterIndex = 2;
    EXPECT_EQ(dialog.openFile(static_cast<HWND>(nullptr), "Datei w\xE4hlen"), 0);
    ASSERT_EQ(presenter.fileRequests().size(), 1u);
    FileDialogRequest request = presenter.fileRequests()[0];
    EXPECT_EQ(request.title, "Datei w\xC3\xA4hlen");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, "Programme");
    EXPECT_EQ(request.filters[0].patterns, (std::vector<std::string>{"*.hex", "*.eep"}));
    EXPECT_EQ(request.filters[1].patterns, std::vector<std::string>{"*"});
    EXPECT_EQ(request.filterIndex, 2);
    EXPECT_TRUE(request.fileMustExist);
    EXPECT_FALSE(request.multiSelect);
    EXPECT_FALSE(request.save);
}

TEST_F(SFileDialogTest, OpenGivesPathNameAndExtensionAndRemembersTheFolder)
{
    SFileDialog dialog;
    dialog.name = "hex";
    presenter.pushFileAnswer({hexFolder + "/a.hex"});
    ASSERT_EQ(dialog.openFile(static_cast<HWND>(nullptr), "Hex"), 1);
    EXPECT_EQ(text(dialog.path), hexFolder + "/a.hex");
    EXPECT_EQ(text(dialog.fileName), "a.hex");
    EXPECT_EQ(text(dialog.extension), "hex");
    EXPECT_NE(settings().find("hex_lastFolder=" + hexFolder), std::string::npos);

    // A cancel keeps the results of the call before.
    EXPECT_EQ(dialog.openFile(static_cast<HWND>(nullptr), "Hex"), 0);
    EXPECT_EQ(text(dialog.path), hexFolder + "/a.hex");

    // A new dialog of that name starts in the remembered folder ...
    SFileDialog next;
    next.name = "hex";
    next.openFile(static_cast<HWND>(nullptr), "Hex");
    EXPECT_EQ(presenter.fileRequests().back().initialPath, hexFolder);
    // ... unless the caller gave one, or the folder is gone.
    SFileDialog given;
    given.name = "hex";
    given.folder = SString(otherFolder.c_str());
    given.openFile(static_cast<HWND>(nullptr), "Hex");
    EXPECT_EQ(presenter.fileRequests().back().initialPath, otherFolder);
    basic.getUserConfig().setValue("SFileDialog", "hex_lastFolder", SString((folder.path() + "/weg").c_str()));
    SFileDialog gone;
    gone.name = "hex";
    gone.openFile(static_cast<HWND>(nullptr), "Hex");
    EXPECT_EQ(presenter.fileRequests().back().initialPath, "");
}

TEST_F(SFileDialogTest, SeveralFilesComeBackAsFullPaths)
{
    SFileDialog dialog;
    dialog.name = "multi";
    SStringList files;
    files.add("schon da");
    presenter.pushFileAnswer({otherFolder + "/f1", otherFolder + "/f2", otherFolder + "/f3"});
    ASSERT_EQ(dialog.openFiles(static_cast<HWND>(nullptr), files, "Dateien"), 1);
    EXPECT_TRUE(presenter.fileRequests().back().multiSelect);
    ASSERT_EQ(files.getCount(), 4);
    EXPECT_EQ(text(files.getAt(0)), "schon da");
    EXPECT_EQ(text(files.getAt(1)), otherFolder + "/f1");
    EXPECT_EQ(text(files.getAt(3)), otherFolder + "/f3");
    // The folder the files were chosen in is remembered, not the one above it.
    EXPECT_NE(settings().find("multi_lastFolder=" + otherFolder + "\n"), std::string::npos);

    // One file: its full path.
    SStringList one;
    presenter.pushFileAnswer({hexFolder + "/a.hex"});
    ASSERT_EQ(dialog.openFiles(static_cast<HWND>(nullptr), one, "Dateien"), 1);
    ASSERT_EQ(one.getCount(), 1);
    EXPECT_EQ(text(one.getAt(0)), hexFolder + "/a.hex");
    EXPECT_NE(settings().find("multi_lastFolder=" + hexFolder), std::string::npos);

    // The next dialog on the same object asks only for what it is.
    presenter.pushFileAnswer({otherFolder + "/neu"});
    dialog.defaultExtension = "hex";
    ASSERT_EQ(dialog.saveFile(static_cast<HWND>(nullptr), "Speichern"), 1);
    FileDialogRequest save = presenter.fileRequests().back();
    EXPECT_TRUE(save.save);
    EXPECT_TRUE(save.overwritePrompt);
    EXPECT_FALSE(save.multiSelect);
    EXPECT_FALSE(save.fileMustExist);
    EXPECT_EQ(dialog.getRecord().Flags, SFileDialog::BASE_FLAGS | OFN_OVERWRITEPROMPT);
    // The name without an extension gets the default one.
    EXPECT_EQ(text(dialog.path), otherFolder + "/neu.hex");
    EXPECT_EQ(text(dialog.extension), "hex");
}

} // namespace
