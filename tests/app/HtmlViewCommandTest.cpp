// The page's command links: which links the controller takes, the order in which the
// command table is tested, and what the commands do.
#include "PageTestFixture.h"

#include "FuseSet.h"
#include "FusesDlg.h"
#include "SApplication.h"
#include "SFileIni.h"
#include "STimerEvent.h"
#include "WindowCore.h"

#include <fstream>
#include <iterator>

using namespace pagetest;

namespace {

struct OrderCase {
    const char* command;
    const char* row;
};

TEST(HtmlViewCommandOrder, PrefixRowsAreTestedInTableOrder)
{
    const OrderCase cases[] = {
        {"searchFile:Flash", "searchFile"},   // before search:
        {"searchFileX", "searchFile"},
        {"search:TobrixMk3", "search"},
        {"chkFlash:true", "chkFlash"},
        {"chkFuseLow:FALSE", "chkFuseLow"},   // not taken by chkFuse: (the colon differs)
        {"chkFuse:TRUE", "chkFuse"},
        {"loadFile:Fuse", "loadFile:Fuse"},
        {"loadFile:Fuse2", "unhandled"},      // an equals row
        {"burn", "burn"},
        {"burn:now", "unhandled"},
        {"Burn", "unhandled"},                // commands are case-sensitive
        {"setMcu:ATmega8", "setMcu"},
        {"setPort:/dev/ttyUSB0", "setPort"},
        {"saveConfig", "saveConfig"},
        {"cancel", "cancel"},
        {"setFuse", "setFuse"},
        {"showPage:hilfe:usb", "showPage"},
        {"onShowPage:mcuread", "onShowPage"},
        {"read:flash", "read"},
        {"saveFile:EEprom", "saveFile"},
        {"scanIsp", "scanIsp"},
        {"setIspSpeedFast", "setIspSpeed"},   // a prefix is enough
        {"scanPar", "scanPar"},
        {"setParSpeed:3", "setParSpeed"},
        {"tbxCmd:TobrixMk3:m", "tbxCmd"},
        {"setLang:en", "setLang"},
        {"nothing", "unhandled"},
    };
    for (const OrderCase& c : cases)
        EXPECT_EQ(str(HtmlView::commandName(raw(c.command))), c.row) << c.command;
}

TEST(HtmlViewCommandOrder, SchemeAndGroupIgnoreCaseTheCommandKeepsIt)
{
    SString scheme, group, command;
    HtmlView::splitLink("QOX:CMD:setMcu:ATmega8", scheme, group, command);
    EXPECT_EQ(str(scheme), "qox");
    EXPECT_EQ(str(group), "cmd");
    EXPECT_EQ(str(command), "setMcu:ATmega8");
}

class HtmlViewCommand : public PageTest {};

TEST_F(HtmlViewCommand, LinksOfOtherSchemesLoadQoxLinksAreCancelled)
{
    open();
    EXPECT_EQ(link("file:///tmp/page_de.htm"), 0);
    EXPECT_EQ(link("about:blank"), 0);
    EXPECT_EQ(link("HTTP://example.org/"), 0);   // not a web link: the browser loads it
    EXPECT_EQ(link("qox:other:burn"), 1);
    EXPECT_EQ(link("qox:cmd:Burn"), 1);
    EXPECT_EQ(recorder.count(20000), 0);
    EXPECT_EQ(link("QOX:CMD:burn"), 1);
    EXPECT_EQ(recorder.count(20000), 1);
    EXPECT_EQ(title(), "Quelt Zentrim V 1.56");
}

TEST_F(HtmlViewCommand, CheckBoxLinksStoreUpperCaseValues)
{
    open();
    link("qox:cmd:chkLock:false");
    link("qox:cmd:chkFlash:true");
    EXPECT_EQ(setting("chkLock"), "FALSE");
    EXPECT_EQ(setting("chkFlash"), "TRUE");
}

TEST_F(HtmlViewCommand, ControllerAndPortChoicesAreScriptsWithEscapedValues)
{
    set("board", "stk500v2");
    open();
    host()->clearScripts();
    link("qox:cmd:setMcu:ATmega8");
    link("qox:cmd:setPort:/dev/ttyUSB0");
    link("qox:cmd:setMcu:AT'x\\y");
    std::vector<std::string> sent = scripts();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "$('outputFrame').style.display='none';Combos('visible');$('mcu').value='ATmega8'");
    EXPECT_EQ(sent[1], "$('outputFrame').style.display='none';Combos('visible');$('portStk500').value='/dev/ttyUSB0';showPathEnd('portStk500');");
    EXPECT_EQ(sent[2], "$('outputFrame').style.display='none';Combos('visible');$('mcu').value='AT\\'x\\\\y'");
}

TEST_F(HtmlViewCommand, ShowPageSelectsTheTabAndScrollsOnlyWithAnAnchor)
{
    open();
    host()->clearScripts();
    link("qox:cmd:showPage:hilfe");
    link("qox:cmd:showPage:hilfe:usb");
    std::vector<std::string> sent = scripts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "tabSelect('mytab','hilfe');\r\n");
    EXPECT_EQ(sent[1], "tabSelect('mytab','hilfe');\r\nscroll('usb')");
}

TEST_F(HtmlViewCommand, OnShowPageHidesTheSearchFindingsAndFillsTheReadOutPage)
{
    set("board", "stk500v2");
    set("portStk500", "/dev/ttyUSB4");
    set("mcu", "ATmega8");
    open();
    host()->clearScripts();
    link("qox:cmd:onShowPage:page_hardware");
    EXPECT_TRUE(scripts().empty());
    link("qox:cmd:onShowPage:mcuread");
    EXPECT_EQ(scripts().size(), 1u);
    EXPECT_EQ(innerHtml("flashsize"), "8192 Byte");
    EXPECT_EQ(innerHtml("eepromsize"), "512 Byte");
    EXPECT_NE(innerHtml("readConnectString").find("/dev/ttyUSB4"), std::string::npos) << innerHtml("readConnectString");
}

TEST_F(HtmlViewCommand, ARunIsRefusedWhileAnotherRuns)
{
    open();
    // The burn pumps messages; a second burn link and F5 arrive meanwhile.
    recorder.duringBurn = [this] {
        EXPECT_FALSE(view.isIdle());
        EXPECT_EQ(view.runBurn(), -1);
        EXPECT_EQ(view.handleAccelerator(view.getHandle(), WM_KEYDOWN, VK_F5, 0), 1);
        EXPECT_EQ(view.runRead("flash"), -1);
    };
    EXPECT_EQ(view.runBurn(), 1);
    EXPECT_EQ(recorder.count(20000), 1);
    EXPECT_EQ(recorder.count(20005), 0);
    EXPECT_TRUE(view.isIdle());
    recorder.duringBurn = nullptr;
    EXPECT_EQ(view.handleAccelerator(view.getHandle(), WM_KEYDOWN, VK_F5, 0), 1);
    EXPECT_EQ(recorder.count(20000), 2);
}

// A script that runs without the user's click or key (an image's error handler, a timer)
// reaches none of the commands that burn, read, write a file, talk to a programmer or start
// another program.
TEST_F(HtmlViewCommand, CommandsThatActNeedTheUsersClickOrKey)
{
    open();
    const char* const links[] = {"qox:cmd:burn",          "qox:cmd:read:flash",        "qox:cmd:saveFile:Flash",
                                 "qox:cmd:searchFile:Flash", "qox:cmd:loadFile:Fuse",  "qox:cmd:setFuse",
                                 "qox:cmd:saveConfig",    "qox:cmd:search:TobrixMk3",  "qox:cmd:tbxCmd:TobrixMk3:m",
                                 "qox:cmd:scanIsp",       "qox:cmd:setLang:en",        "qox:cmd:help?cmd=zentrimHelp&id=noProg",
                                 "https://example.org/"};
    for (const char* url : links)
        EXPECT_EQ(link(url, false), 1) << url;
    EXPECT_TRUE(recorder.kinds.empty());
    EXPECT_EQ(presenter.callCount(), 0u);
    EXPECT_EQ(worker.outputManager.getPartCount(), 0);
    EXPECT_TRUE(view.isIdle());
    // The same link after the user's click burns.
    link("qox:cmd:burn");
    EXPECT_EQ(recorder.count(20000), 1);
}

TEST_F(HtmlViewCommand, CloseOnSuccessClicksTheCloseButtonOnlyAfterASuccess)
{
    worker.config.batchMode = true;
    worker.config.closeOnOk = true;
    open();
    pump();   // the batch burn of the page load
    ASSERT_EQ(recorder.count(20000), 1);
    EXPECT_EQ(recorder.count(20001), 1);   // btnClose -> cancel -> close

    recorder.result = 0;
    EXPECT_EQ(view.handleAccelerator(view.getHandle(), WM_KEYDOWN, VK_F5, 0), 1);
    pump();
    EXPECT_EQ(recorder.count(20000), 2);
    EXPECT_EQ(recorder.count(20001), 1);
}

TEST_F(HtmlViewCommand, SaveConfigSetsExitCodeZeroOnlyWhenTheSetupWasWritten)
{
    worker.config.configMode = true;
    open();
    EXPECT_EQ(application.getExitCode(), 1);
    recorder.result = 0;   // the result file could not be written
    link("qox:cmd:saveConfig");
    EXPECT_EQ(application.getExitCode(), 1);
    recorder.result = 1;
    link("qox:cmd:saveConfig");
    EXPECT_EQ(application.getExitCode(), 0);
    EXPECT_EQ(recorder.kinds, (std::vector<int>{20004, 20001, 20004, 20001}));
}

TEST_F(HtmlViewCommand, ReadShowsTheTrimmedDumpAndSaveWritesAnEvenFlashImage)
{
    open();
    recorder.readData = [](SMem& out) {
        out.setSize(0);
        for (int i = 0; i < 1023; ++i)
            out += static_cast<uint8_t>(i & 0x7F);
        for (int i = 0; i < 100; ++i)
            out += static_cast<uint8_t>(0xFF);
    };
    link("qox:cmd:read:flash");
    ASSERT_EQ(recorder.memories, (std::vector<std::string>{"flash"}));
    EXPECT_EQ(view.flashRead.getSize(), 1023);
    std::string dump = innerHtml("dumpReadFlash");
    EXPECT_EQ(dump.rfind("<div class=\"dump\"><nobr><b>0000</b>", 0), 0u) << dump.substr(0, 80);   // four-digit addresses
    EXPECT_TRUE(anyScriptContains("tabSelect('mytab','mcuread');"));

    std::string bin = home.file("flash.bin");
    presenter.pushFileAnswer({bin});
    link("qox:cmd:saveFile:Flash");
    std::ifstream in(bin, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1023]), 0xFF);

    // An erased memory: said to be blank, and saved as it was read, every byte 0xFF.
    recorder.readData = [](SMem& out) {
        out.setSize(64);
        for (int i = 0; i < 64; ++i)
            out.setAt(i, 0xFF);
    };
    link("qox:cmd:read:eeprom");
    EXPECT_EQ(view.eepromRead.getSize(), 64);
    EXPECT_EQ(innerHtml("dumpReadEEprom"),
              "<div class=\"dump\"><nobr>Der Speicher ist leer: Alle 64 Bytes sind 0xFF.</nobr></div>");
    // The protocol writes its blanks as no-break blanks.
    std::string protocol = innerHtml("protokoll");
    for (char& c : protocol)
        if (c == '\xA0')
            c = ' ';
    EXPECT_NE(protocol.find("Der Speicher ist leer: Alle 64 Bytes sind 0xFF."), std::string::npos) << protocol;
    const std::string blank = home.file("eeprom.bin");
    presenter.pushFileAnswer({blank});
    link("qox:cmd:saveFile:EEprom");
    EXPECT_EQ(TempFolder::read(blank), std::string(64, '\xFF'));

    // An EEPROM is saved whole, its 0xFF bytes after the last other one as well: a burn does
    // not erase the EEPROM, so they are data of their own.
    recorder.readData = [](SMem& out) {
        out.setSize(64);
        for (int i = 0; i < 64; ++i)
            out.setAt(i, i < 10 ? uint8_t(i) : 0xFF);
    };
    link("qox:cmd:read:eeprom");
    EXPECT_EQ(view.eepromRead.getSize(), 64);
    const std::string whole = home.file("whole.bin");
    presenter.pushFileAnswer({whole});
    link("qox:cmd:saveFile:EEprom");
    EXPECT_EQ(TempFolder::read(whole).size(), 64u);
}

TEST_F(HtmlViewCommand, SearchFilePutsTheChosenPathIntoItsFieldACancelChangesNothing)
{
    struct Case {
        const char* type;
        const char* field;
        const char* other;
        const char* firstFilter;
    };
    const Case cases[] = {{"Flash", "dateiFlash", "dateiEEprom", "Programmdateien (*.hex;*.elf;*.bin;*.raw)"},
                          {"EEprom", "dateiEEprom", "dateiFlash", "Alle Dateien (*.*)"}};
    open();
    for (const Case& c : cases) {
        setValue("dateiFlash", "/old/flash.hex");
        setValue("dateiEEprom", "/old/data.eep");
        const std::string chosen = home.write(std::string("chosen-") + c.type + ".hex", ":00000001FF\r\n");
        presenter.reset();
        presenter.pushFileAnswer({chosen});
        EXPECT_EQ(link(std::string("qox:cmd:searchFile:") + c.type), 1);
        EXPECT_EQ(value(c.field), chosen) << c.type;
        EXPECT_NE(value(c.other), chosen) << c.type;

        presenter.pushFileAnswer({});   // cancelled
        link(std::string("qox:cmd:searchFile:") + c.type);
        EXPECT_EQ(value(c.field), chosen) << c.type;

        std::vector<FileDialogRequest> requests = presenter.fileRequests();
        ASSERT_EQ(requests.size(), 2u) << c.type;
        EXPECT_FALSE(requests[0].save);
        EXPECT_EQ(requests[0].title, "Datei suchen");
        ASSERT_FALSE(requests[0].filters.empty());
        EXPECT_EQ(requests[0].filters[0].description, c.firstFilter) << c.type;
    }
}

TEST_F(HtmlViewCommand, LoadFuseFileLoadsTheChosenFileACancelChangesNothing)
{
    open();
    setValue("fuseLow", "C4");
    setChecked("chkFuseLow", false);
    setChecked("chkFuse", false);

    link("qox:cmd:loadFile:Fuse");   // cancelled: nothing queued
    EXPECT_EQ(value("fuseLow"), "C4");
    EXPECT_FALSE(checked("chkFuseLow"));
    EXPECT_EQ(setting("fuseLow"), "");

    presenter.pushFileAnswer({home.write("chosen.fuse", "[Fuse]\r\nLowFuse=E2\r\nLock=3F\r\n")});
    link("qox:cmd:loadFile:Fuse");
    std::vector<FileDialogRequest> requests = presenter.fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_FALSE(requests[1].filters.empty());
    EXPECT_EQ(requests[1].filters[0].patterns, std::vector<std::string>{"*.fuse"});
    EXPECT_TRUE(checked("chkFuse"));
    EXPECT_TRUE(checked("chkFuseLow"));
    EXPECT_EQ(value("fuseLow"), "E2");
    EXPECT_EQ(setting("fuseLow"), "E2");
    EXPECT_TRUE(checked("chkLock"));
    EXPECT_EQ(value("lock"), "3F");
    EXPECT_FALSE(checked("chkFuseHigh"));
}

// Drives the fuse editor while its modal run lasts: once its page is filled, the action
// runs (it ends the editor through one of the editor's own links). An editor whose page
// never fills is cancelled, so no test hangs.
class EditorDriver : public STimerEvent {
public:
    explicit EditorDriver(std::function<void(FusesDlg&)> act) : action(std::move(act))
    {
        // The main window of an earlier test left its quit message; it would end the
        // editor's modal run at once.
        MSG message{};
        while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        startTimer(20);
    }
    void onTimer(unsigned int, unsigned int, unsigned int, unsigned int) override
    {
        FusesDlg* dialog = FusesDlg::shown();
        if (!dialog || done)
            return;
        seen = true;
        SString pages;
        SHtmlElement element = dialog->control.getElement("pages");
        if (element.isValid())
            element.get_innerHTML(pages);
        if (pages.isEmpty() && ++waited < 250)
            return;
        done = true;
        killAllTimers();
        if (pages.isEmpty()) {
            ADD_FAILURE() << "the fuse page was not filled";
            dialog->takeValues(2);
            return;
        }
        action(*dialog);
    }
    // The user's click on a link of the editor.
    static int editorLink(FusesDlg& dialog, const char* url)
    {
        dialog.control.navigationByUser = true;
        const int handled = dialog.control.onBeforeNavigate2(nullptr, url, "", SVariant(), "");
        dialog.control.navigationByUser = false;
        return handled;
    }
    static SString checkboxId(FusesDlg& dialog, const char* key)
    {
        SString id = dialog.control.fuses.getByteName(key);
        id.toLower();
        id.replace(" ", "_");
        id += "_chk_id";
        return id;
    }
    static bool editorChecked(FusesDlg& dialog, const char* key)
    {
        int state = 0;
        SHtmlInputElement(dialog.control.getElement(checkboxId(dialog, key)).getInterface()).get_checked(&state);
        return state != 0;
    }
    static void tick(FusesDlg& dialog, const char* key, bool on)
    {
        SHtmlInputElement input(dialog.control.getElement(checkboxId(dialog, key)).getInterface());
        input.put_checked(on ? VARIANT_TRUE : VARIANT_FALSE);
    }

    std::function<void(FusesDlg&)> action;
    bool seen = false;
    bool done = false;
    int waited = 0;
};

TEST_F(HtmlViewCommand, SetFuseSavesThePageAndTakesTheEditorsValuesOfTickedBytesOnly)
{
    set("mcu", "ATmega8");
    set("fuseLow", "E4");
    set("chkFuseLow", "FALSE");
    open();
    // What the page holds but the settings do not yet.
    setValue("fuseLow", "E2");
    setChecked("chkFuseLow", true);
    setValue("fuseHigh", "D9");
    setChecked("chkFuseHigh", true);
    setChecked("chkFuse", false);

    bool lowTicked = false;
    int low = 0;
    EditorDriver driver([&](FusesDlg& dialog) {
        lowTicked = EditorDriver::editorChecked(dialog, "lfuse");
        low = dialog.control.fuses.bytes.getValue("lfuse");
        EditorDriver::tick(dialog, "hfuse", false);
        EditorDriver::editorLink(dialog, "qox:cmd:fuse:saveChanges");
    });
    EXPECT_EQ(link("qox:cmd:setFuse"), 1);
    ASSERT_TRUE(driver.done);
    EXPECT_TRUE(lowTicked);   // the page was saved before the editor took the settings
    EXPECT_EQ(low, 0xE2);

    EXPECT_EQ(setting("fuseLow"), "E2");
    EXPECT_EQ(setting("chkFuseLow"), "TRUE");
    EXPECT_EQ(setting("fuseHigh"), "D9");
    EXPECT_EQ(setting("chkFuseHigh"), "");
    EXPECT_TRUE(checked("chkFuse"));
    EXPECT_TRUE(checked("chkFuseLow"));
    EXPECT_EQ(value("fuseLow"), "E2");
    // Unticked in the editor: unticked on the page, or the next burn would write it.
    EXPECT_FALSE(checked("chkFuseHigh"));
    EXPECT_EQ(value("fuseHigh"), "D9");
    EXPECT_EQ(FusesDlg::shown(), nullptr);
}

TEST_F(HtmlViewCommand, SetFuseWithTheSingleFuseByteFillsTheLowFuse)
{
    set("mcu", "ATtiny15");
    open();
    setValue("fuseLow", "");
    setChecked("chkFuseLow", false);
    int fuse = -1;
    EditorDriver driver([&](FusesDlg& dialog) {
        fuse = dialog.control.fuses.bytes.getValue("fuse");
        EditorDriver::tick(dialog, "fuse", true);
        EditorDriver::editorLink(dialog, "qox:cmd:fuse:saveChanges");
    });
    link("qox:cmd:setFuse");
    ASSERT_TRUE(driver.done);
    ASSERT_GE(fuse, 0);
    char text[3];
    snprintf(text, sizeof text, "%02X", fuse);
    EXPECT_EQ(setting("fuseLow"), text);
    EXPECT_EQ(setting("chkFuseLow"), "TRUE");
    EXPECT_EQ(value("fuseLow"), text);
    EXPECT_TRUE(checked("chkFuseLow"));
}

// A UPDI part's configuration bytes ticked in the editor go to the burn by name; unticked
// ones do not.
TEST_F(HtmlViewCommand, SetFuseTakesAModernPartsTickedBytesByName)
{
    set("mcu", "ATtiny1614");
    set("fusesByName", "wdtcfg=0x01");
    open();
    EditorDriver driver([&](FusesDlg& dialog) {
        dialog.control.fuses.setValue("bodcfg", "0x54");
        EditorDriver::tick(dialog, "bodcfg", true);
        EditorDriver::tick(dialog, "wdtcfg", false);
        EditorDriver::tick(dialog, "lock", false);
        EditorDriver::editorLink(dialog, "qox:cmd:fuse:saveChanges");
    });
    link("qox:cmd:setFuse");
    ASSERT_TRUE(driver.done);
    EXPECT_EQ(setting("fusesByName"), "bodcfg=0x54");
    EXPECT_TRUE(checked("chkFuse"));
    EXPECT_FALSE(checked("chkLock"));
    pump(100);   // the page's own save of the ticked box, while this test's settings folder is there
}

// An AVR Dx lock is a 4-byte key: it has no place in the one-byte lock field and goes to the
// burn whole, low byte first, under its name, together with a configuration byte ticked
// beside it (the burn's set of bytes holds both, the key last).
TEST_F(HtmlViewCommand, SetFuseTakesADxLockKeyWholeByName)
{
    set("mcu", "AVR64DD32");
    open();
    EditorDriver driver([&](FusesDlg& dialog) {
        EditorDriver::tick(dialog, "lock", true);
        EditorDriver::tick(dialog, "bodcfg", true);
        EditorDriver::editorLink(dialog, "qox:cmd:fuse:saveChanges");
    });
    link("qox:cmd:setFuse");
    ASSERT_TRUE(driver.done);
    EXPECT_NE(setting("fusesByName").find("lock=0x5C,0xC5,0xC5,0x5C"), std::string::npos)
        << setting("fusesByName");
    EXPECT_NE(setting("chkLock"), "TRUE");
    EXPECT_TRUE(checked("chkFuse"));
    view.saveData();
    FuseSet burnt;
    SString error;
    ASSERT_TRUE(worker.getFuses(burnt, error)) << str(error);
    const std::string text = str(burnt.text());
    EXPECT_EQ(text.rfind("bodcfg=0x", 0), 0u) << text;
    EXPECT_NE(text.find(";lock=0x5C,0xC5,0xC5,0x5C"), std::string::npos) << text;
    pump(100);   // the page's own save of the ticked box, while this test's settings folder is there
}

TEST_F(HtmlViewCommand, SetFuseCancelledChangesNothing)
{
    set("mcu", "ATmega8");
    set("fuseLow", "E4");
    set("chkFuseLow", "TRUE");
    set("fuseHigh", "C9");
    open();
    EditorDriver driver([](FusesDlg& dialog) {
        EditorDriver::tick(dialog, "hfuse", true);
        EditorDriver::editorLink(dialog, "qox:cmd:exit");
    });
    link("qox:cmd:setFuse");
    ASSERT_TRUE(driver.done);
    EXPECT_EQ(setting("fuseLow"), "E4");
    EXPECT_EQ(setting("chkFuseLow"), "TRUE");
    EXPECT_EQ(setting("fuseHigh"), "C9");
    EXPECT_NE(setting("chkFuseHigh"), "TRUE");
    EXPECT_FALSE(checked("chkFuse"));
    EXPECT_TRUE(checked("chkFuseLow"));
    EXPECT_FALSE(checked("chkFuseHigh"));
    EXPECT_EQ(value("fuseLow"), "E4");
}

TEST_F(HtmlViewCommand, SetFuseForAControllerWithoutDataShowsTheErrorAndNoEditor)
{
    set("mcu", "ATnothing");
    open();
    EditorDriver driver([](FusesDlg& dialog) { dialog.takeValues(2); });
    size_t boxes = presenter.callCount();
    link("qox:cmd:setFuse");
    pump(100);
    EXPECT_FALSE(driver.seen);
    ASSERT_EQ(presenter.callCount(), boxes + 1);
    EXPECT_NE(presenter.lastCall().text.find("keine Daten vorhanden."), std::string::npos) << presenter.lastCall().text;
    EXPECT_EQ(presenter.lastCall().caption, "Fehler");
    EXPECT_EQ(application.getExitCode(), 0);
}

} // namespace
