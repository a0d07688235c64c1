// The start page on the headless page host: filled from the settings when it has loaded,
// shaped for the configuration and batch modes, stored back into the settings.
#include "PageTestFixture.h"

#include "SApplication.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "../avr/AvrTestSupport.h"

using namespace pagetest;

namespace {

const char* kHex = ":100000000C9434000C9446000C9446000C9446006A\r\n:00000001FF\r\n";

class HtmlViewPage : public PageTest {};

TEST_F(HtmlViewPage, FillsFieldsChecksRadiosAndListsFromTheSettings)
{
    std::string hex = home.write("prog.hex", kHex);
    set("dateiFlash", hex);
    set("chkFlash", "TRUE");        // the page shows it unchecked: clicked once
    set("chkFuseDontAsk", "FALSE"); // already unchecked: left alone
    set("fuseLow", "E4");
    set("fuseHigh", "");            // empty: the page keeps its own value
    set("board", "stk500v2");
    set("portStk500", "/dev/ttyUSB9");
    set("mcu", "atmega8");          // the list spells it ATmega8
    open();

    EXPECT_EQ(value("dateiFlash"), hex);
    EXPECT_TRUE(checked("chkFlash"));
    EXPECT_FALSE(checked("chkFuseDontAsk"));
    EXPECT_EQ(value("fuseLow"), "E4");
    EXPECT_EQ(value("fuseHigh"), "");
    EXPECT_EQ(value("portStk500"), "/dev/ttyUSB9");
    EXPECT_TRUE(checked("board_stk500v2"));
    EXPECT_FALSE(checked("board_Tobrix"));
    EXPECT_FALSE(checked("board_sonst"));
    EXPECT_EQ(value("mcu"), "ATmega8");
    EXPECT_NE(innerHtml("progSonst").find("value=\"avrispmkII\""), std::string::npos) << innerHtml("progSonst");
    EXPECT_EQ(innerHtml("version"), "V 1.56");
    EXPECT_EQ(innerHtml("build"), "7");
    // The preview of the flash file, its size for the progress display, its class.
    EXPECT_NE(innerHtml("viewFileFlash").find("<b>0000</b>"), std::string::npos) << innerHtml("viewFileFlash");
    EXPECT_EQ(setting("FlashBinSize"), "16");
    // The EEPROM field is empty: nothing chosen, nothing missing.
    EXPECT_EQ(innerHtml("viewFileEEprom"), "");
    EXPECT_NE(str(view.getClassName("dateiEEprom")), "file red");
    EXPECT_EQ(str(view.getClassName("dateiFlash")), "file blue");
    // The first tick of the 200 ms pump comes later: nothing of it yet, but it runs.
    pump(300);
}

TEST_F(HtmlViewPage, RadiosWithoutAMatchingValueAreAllUnchecked)
{
    set("board", "NoSuchBoard");
    open();
    for (const char* id : {"board_Tobrix", "board_TobrixMk3", "board_stk500v2", "board_sonst"})
        EXPECT_FALSE(checked(id)) << id;
}

TEST_F(HtmlViewPage, ABoardKeyWithoutACardOfItsOwnTicksTheCardOfItsProgrammer)
{
    set("board", "Tobrix2");
    open();
    EXPECT_TRUE(checked("board_Tobrix"));
    for (const char* id : {"board_TobrixMk3", "board_stk500v2", "board_sonst"})
        EXPECT_FALSE(checked(id)) << id;
    // Stored again, the page keeps the key it was given.
    view.saveData();
    EXPECT_EQ(setting("board"), "Tobrix2");
}

TEST_F(HtmlViewPage, AControllerTheListLacksStaysTheSetting)
{
    set("mcu", "ATfuture99");
    open();
    EXPECT_EQ(value("mcu"), "ATfuture99");
    view.saveData();
    EXPECT_EQ(setting("mcu"), "ATfuture99");
}

TEST_F(HtmlViewPage, SaveDataStoresEveryFieldAndTurnsSonstIntoTheProgrammer)
{
    set("board", "stk500v2");
    open();
    setValue("dateiFlash", "/tmp/x.hex");
    setChecked("chkEEprom", true);
    setChecked("chkFlash", false);
    setChecked("board_sonst", true);
    setChecked("board_stk500v2", false);
    setValue("progSonst", "avrispmkII");
    setValue("portSonst", "usb");
    view.saveData();

    EXPECT_EQ(setting("dateiFlash"), "/tmp/x.hex");
    EXPECT_EQ(setting("chkEEprom"), "TRUE");
    EXPECT_EQ(setting("chkFlash"), "FALSE");
    EXPECT_EQ(setting("progSonst"), "avrispmkII");
    EXPECT_EQ(setting("portSonst"), "usb");
    EXPECT_EQ(setting("board"), "avrispmkII");
    EXPECT_EQ(setting("boardSonst"), "TRUE");

    setChecked("board_sonst", false);
    setChecked("board_stk500v2", true);
    view.saveData();
    EXPECT_EQ(setting("board"), "stk500v2");
    EXPECT_EQ(setting("boardSonst"), "FALSE");
}

TEST_F(HtmlViewPage, ConfigurationModeShowsTheHardwareOnlyAndStartsWithExitCodeOne)
{
    worker.config.configMode = true;
    worker.config.batchMode = true;   // no burn in configuration mode
    open();
    const std::string expected = "tabMakeHead('mytab','tab_auf.png','tab_zu.png',97);"
                                 "tabSelect('mytab','page_hardware');\r\n"
                                 "tabDisable('mytab','filesearch');\r\n"
                                 "tabDisable('mytab','mcuread');\r\n"
                                 "tabDisable('mytab','ausgabe');\r\n"
                                 "tabDisable('mytab','hilfe');\r\n"
                                 "$('btnBurn').style.display='none';\r\n"
                                 "$('btnSave').style.display='inline';\r\n";
    std::vector<std::string> sent = scripts();
    EXPECT_NE(std::find(sent.begin(), sent.end(), expected), sent.end());
    EXPECT_EQ(application.getExitCode(), 1);
    EXPECT_EQ(innerHtml("viewFileFlash"), "");   // no previews
    pump();
    EXPECT_EQ(recorder.count(20000), 0);
}

TEST_F(HtmlViewPage, BatchModeShowsTheOutputAndBurnsOnceEvenWhenThePageLoadsAgain)
{
    worker.config.batchMode = true;
    open();
    std::vector<std::string> sent = scripts();
    const std::string expected = "tabMakeHead('mytab','tab_auf.png','tab_zu.png',97);"
                                 "tabSelect('mytab','ausgabe');\r\n";
    EXPECT_NE(std::find(sent.begin(), sent.end(), expected), sent.end());
    pump();
    EXPECT_EQ(recorder.count(20000), 1);

    view.navigate(view.pagePath);
    pump();
    EXPECT_EQ(recorder.count(20000), 1);
}

TEST_F(HtmlViewPage, CommandLineFusesSurviveTheFlashFileStepOfThePageLoad)
{
    std::string hex = home.write("prog.hex", kHex);
    set("dateiFlash", hex);
    set("chkFlash", "TRUE");
    set("chkFuse", "TRUE");
    set("chkFuseLow", "TRUE");
    set("fuseLow", "E4");
    view.commandLine.keepFuses = true;
    open();
    EXPECT_TRUE(checked("chkFuse"));
    EXPECT_EQ(setting("chkFuse"), "TRUE");
    view.saveData();
    EXPECT_EQ(setting("chkFuse"), "TRUE");
    EXPECT_EQ(setting("fuseLow"), "E4");
}

// "Write fuses and lock bits" as saved comes back with the page (a restart); another flash
// file chosen takes the choice back.
TEST_F(HtmlViewPage, TheFuseChoiceStaysWithItsFlashFileAndGoesWithAnother)
{
    std::string hex = home.write("prog.hex", kHex);
    std::string other = home.write("other.hex", kHex);
    set("dateiFlash", hex);
    set("chkFuse", "TRUE");
    open();
    EXPECT_TRUE(checked("chkFuse"));
    view.saveData();
    EXPECT_EQ(setting("chkFuse"), "TRUE");
    pump(300);
    EXPECT_TRUE(checked("chkFuse"));
    setValue("dateiFlash", other);
    pump(300);
    EXPECT_FALSE(checked("chkFuse"));
    EXPECT_EQ(setting("chkFuse"), "FALSE");
}

TEST_F(HtmlViewPage, FuseFileSelectsOnlyTheBytesItNames)
{
    open();
    setChecked("chkFuseLow", true);
    std::string fuse = home.write("x.fuse", "[Fuse]\r\n; from the board's sheet\r\n\r\nHighFuse=D9\r\n");
    EXPECT_EQ(view.loadFuseFile(raw(fuse)), 1);
    EXPECT_TRUE(checked("chkFuse"));
    EXPECT_TRUE(checked("chkFuseHigh"));
    EXPECT_FALSE(checked("chkFuseLow"));
    EXPECT_FALSE(checked("chkFuseExt"));
    EXPECT_FALSE(checked("chkLock"));
    EXPECT_EQ(value("fuseHigh"), "D9");
    EXPECT_EQ(setting("fuseHigh"), "D9");
    EXPECT_EQ(setting("chkFuseHigh"), "TRUE");
    EXPECT_EQ(view.loadFuseFile(raw(home.file("missing.fuse"))), 0);
}

// A UPDI part's configuration bytes by the names -F takes; the lock as ever. A file with any
// line that cannot be applied to the controller is refused whole: one box names the line and
// why, and nothing of the file is taken (a byte the controller lacks, a value that is no
// byte, a second byte behind a ";", a line without "=" or without a value).
TEST_F(HtmlViewPage, AFuseFileNamesAModernPartsConfigurationBytes)
{
    const std::string text = "[Fuse]\r\nBODCFG=54\r\nsyscfg0=F6\r\nLock=C5\r\n";
    open();
    set("mcu", "ATtiny1614");
    EXPECT_EQ(view.loadFuseFile(raw(home.write("named.fuse", text))), 1);
    EXPECT_EQ(setting("fusesByName"), "bodcfg=0x54;syscfg0=0xF6");
    EXPECT_TRUE(checked("chkFuse"));
    EXPECT_TRUE(checked("chkLock"));
    EXPECT_FALSE(checked("chkFuseLow"));
    EXPECT_EQ(value("lock"), "C5");

    struct Bad {
        const char* mcu;
        const char* text;
        const char* said;
    };
    const Bad bad[] = {
        {"ATmega8", text.c_str(), "Zeile 'BODCFG=54': bodcfg ist kein Byte des ATmega8"},
        {"ATtiny1614", "[Fuse]\r\nwdtcfg=03\r\nbodcfg=154\r\n", "Zeile 'bodcfg=154': der Wert ist kein Byte"},
        {"ATtiny1614", "[Fuse]\r\nsyscfg0=F6;lock=58\r\n", "Zeile 'syscfg0=F6;lock=58': der Wert ist kein Byte"},
        {"ATtiny1614", "[Fuse]\r\nbodcfg=5\r\n", "Zeile 'bodcfg=5': der Wert ist kein Byte"},
        {"ATtiny1614", "[Fuse]\r\nosccfg=02\r\nnosuch=01\r\n", "Zeile 'nosuch=01': nosuch ist kein Byte des ATtiny1614"},
        {"ATtiny1614", "[Fuse]\r\nLowFuse=E2\r\n", "Zeile 'LowFuse=E2': LowFuse ist kein Byte des ATtiny1614"},
        {"ATmega8", "[Fuse]\r\nLowFuse=E2\r\nExtendedFuse=FF\r\n", "ExtendedFuse ist kein Byte des ATmega8"},
        {"AVR128DA48", "[Fuse]\r\nLock=3A\r\n", "die Sperre des AVR128DA48 ist ein Schl\xC3\xBCssel aus 4 Bytes"},
        {"ATmega328P", "[Fuse]\r\nLowFuse=E2\r\nHighFuse 0xD9\r\nLock=3F\r\n",
         "Zeile 'HighFuse 0xD9': der Zeile fehlt das \"=\""},
        {"ATmega328P", "[Fuse]\r\nLowFuse=E2\r\nExtendedFuse=FD\r\nLock=\r\n", "Zeile 'Lock=': der Zeile fehlt der Wert"},
        {"ATtiny1614", "[Fuse]\r\nbodcfg=54\r\nosccfg= \r\n", "Zeile 'osccfg=': der Zeile fehlt der Wert"},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.text);
        set("mcu", c.mcu);
        set("fusesByName", "osccfg=0x7E");
        setChecked("chkFuse", false);
        setChecked("chkLock", false);
        setChecked("chkFuseLow", false);
        setValue("fuseLow", "C4");
        const size_t calls = presenter.calls().size();
        EXPECT_EQ(view.loadFuseFile(raw(home.write("bad.fuse", c.text))), 0);
        ASSERT_EQ(presenter.calls().size(), calls + 1);
        EXPECT_NE(presenter.lastCall().text.find("nichts aus ihr ist gesetzt"), std::string::npos)
            << presenter.lastCall().text;
        EXPECT_NE(presenter.lastCall().text.find(c.said), std::string::npos) << presenter.lastCall().text;
        EXPECT_EQ(setting("fusesByName"), "osccfg=0x7E");
        for (const char* id : {"chkFuse", "chkLock", "chkFuseLow"})
            EXPECT_FALSE(checked(id)) << id;
        EXPECT_EQ(value("fuseLow"), "C4");
    }
    // Two hexadecimal digits with "0x" are a byte.
    set("mcu", "ATtiny1614");
    const size_t calls = presenter.calls().size();
    EXPECT_EQ(view.loadFuseFile(raw(home.write("good.fuse", "[Fuse]\r\nosccfg=0x02\r\n"))), 1);
    EXPECT_EQ(setting("fusesByName"), "osccfg=0x02");
    EXPECT_EQ(presenter.calls().size(), calls);
}

// A UPDI part's configuration bytes stand on the Files page by name, each ticked with its
// value when the burn writes it, else with the database's default; what is changed there is
// what the burn writes, a name the part lacks going. The progress line names them. Another
// controller chosen gets its own fields and its own choices; the first one's come back with
// it.
TEST_F(HtmlViewPage, AModernPartsBytesStandByNameOnTheFilesPage)
{
    set("mcu", "ATtiny1614");
    set("fusesByName", "bodcfg=0x54;syscfg0=0xF6;nosuch=0x01");
    open();
    EXPECT_TRUE(checked("chkNamed_bodcfg"));
    EXPECT_EQ(value("named_bodcfg"), "54");
    EXPECT_TRUE(checked("chkNamed_syscfg0"));
    EXPECT_EQ(value("named_syscfg0"), "F6");
    EXPECT_FALSE(checked("chkNamed_osccfg"));
    EXPECT_EQ(value("named_osccfg"), "7E");
    EXPECT_NE(innerHtml("namedFuses").find("BOOTEND"), std::string::npos) << innerHtml("namedFuses");

    setChecked("chkNamed_bodcfg", false);
    setChecked("chkNamed_bootend", true);
    setValue("named_bootend", "08");
    setChecked("chkFuse", true);
    setChecked("chkLock", true);
    setValue("lock", "00");
    view.saveData();
    EXPECT_EQ(setting("fusesByName"), "syscfg0=0xF6;bootend=0x08");

    view.initProgress("burn");
    const std::string progress = innerHtml("progressFuseStatusText");
    EXPECT_NE(progress.find("id=\"progressFuse_bootend\""), std::string::npos) << progress;
    EXPECT_NE(progress.find(">SYSCFG0<"), std::string::npos) << progress;

    setValue("mcu", "ATmega8");
    view.saveData();
    EXPECT_EQ(innerHtml("namedFuses"), "");
    EXPECT_EQ(setting("fusesByName"), "");
    for (const char* id : {"chkFuse", "chkLock"}) {
        EXPECT_FALSE(checked(id)) << id;
        EXPECT_EQ(setting(id), "FALSE") << id;
    }
    EXPECT_EQ(value("lock"), "");

    setValue("mcu", "ATtiny1614");
    view.saveData();
    EXPECT_EQ(setting("fusesByName"), "syscfg0=0xF6;bootend=0x08");
    EXPECT_TRUE(checked("chkNamed_bootend"));
    EXPECT_TRUE(checked("chkFuse"));
    EXPECT_TRUE(checked("chkLock"));
    EXPECT_EQ(value("lock"), "00");
}

TEST_F(HtmlViewPage, AFuseFileWithoutFuseValuesUnselectsAllFourBytes)
{
    open();
    const char* texts[] = {"[Other]\r\nLowFuse=E2\r\nLock=3F\r\n", "[Fuse]\r\n; nothing\r\n", ""};
    for (const char* text : texts) {
        setValue("fuseLow", "C4");
        for (const char* id : {"chkFuse", "chkFuseLow", "chkFuseHigh", "chkFuseExt", "chkLock"})
            setChecked(id, true);
        EXPECT_EQ(view.loadFuseFile(raw(home.write("x.fuse", text))), 1) << text;
        for (const char* id : {"chkFuse", "chkFuseLow", "chkFuseHigh", "chkFuseExt", "chkLock"})
            EXPECT_FALSE(checked(id)) << id << " after " << text;
        EXPECT_EQ(value("fuseLow"), "C4") << text;   // the field keeps its text
    }
}

TEST_F(HtmlViewPage, AnUpperCaseElfBringsItsEepromFusesAndLock)
{
    const std::string elf = home.write(
        "prog.ELF", avrtest::makeElf({{".text", 1, 0x6, 0, std::string("\x0C\x94\x34\x00", 4)},
                                      {".eeprom", 1, 0x3, 0x810000, std::string("\x11\x22\x33", 3)},
                                      {".fuse", 1, 0x3, 0x820000, std::string("\xE2\xD9", 2)},
                                      {".lock", 1, 0x3, 0x830000, std::string("\x3C", 1)}}));
    open();
    setValue("dateiEEprom", "");
    setChecked("chkEEprom", false);
    setValue("fuseExt", "FF");
    setChecked("chkFuseExt", false);
    for (const char* id : {"chkFuse", "chkFuseLow", "chkFuseHigh", "chkLock"})
        setChecked(id, false);

    view.onFileOpen("Flash", raw(elf), false);

    EXPECT_TRUE(presenter.fileRequests().empty()) << "a given name needs no dialog";
    EXPECT_EQ(value("dateiEEprom"), elf);
    EXPECT_TRUE(checked("chkEEprom"));
    EXPECT_EQ(setting("chkEEprom"), "TRUE");
    EXPECT_TRUE(checked("chkFuse"));
    EXPECT_TRUE(checked("chkFuseLow"));
    EXPECT_EQ(value("fuseLow"), "E2");
    EXPECT_TRUE(checked("chkFuseHigh"));
    EXPECT_EQ(value("fuseHigh"), "D9");
    EXPECT_FALSE(checked("chkFuseExt"));   // two fuse bytes: no extended one
    EXPECT_EQ(value("fuseExt"), "FF");
    EXPECT_TRUE(checked("chkLock"));
    EXPECT_EQ(value("lock"), "3C");
}

TEST_F(HtmlViewPage, GivenNamesShowNoDialog)
{
    const std::string hex = home.write("prog.hex", kHex);
    open();
    view.onFileOpen("Flash", raw(hex), false);
    view.onFileOpen("EEprom", raw(hex), false);
    view.onFileOpen("EEprom", "", true);
    EXPECT_TRUE(presenter.fileRequests().empty());
}

TEST_F(HtmlViewPage, ANewEmptyFlashFileEmptiesTheFieldAndTheFuseChoice)
{
    open();
    setValue("dateiFlash", "/tmp/gone.hex");
    setChecked("chkFuse", true);
    set("dateiFlash", "");
    view.onNewFlashFile();
    EXPECT_EQ(value("dateiFlash"), "");
    EXPECT_FALSE(checked("chkFuse"));
    EXPECT_EQ(setting("chkFuse"), "FALSE");
    EXPECT_TRUE(presenter.fileRequests().empty());
}

TEST_F(HtmlViewPage, TheTimerRefreshesThePreviewWhenTheFileNameChanges)
{
    std::string hex = home.write("prog.hex", kHex);
    std::string empty = home.write("empty.hex", ":00000001FF\r\n");
    set("dateiFlash", hex);
    open();
    ASSERT_EQ(setting("FlashBinSize"), "16");

    // Another case is another file on Linux: here one that does not exist.
    std::string upper = home.file("PROG.hex");
    setValue("dateiFlash", upper);
    pump(300);
    EXPECT_EQ(setting("dateiFlash"), upper);
    EXPECT_EQ(str(view.getClassName("dateiFlash")), "file red");
    EXPECT_NE(innerHtml("viewFileFlash").find("Datei nicht gefunden."), std::string::npos) << innerHtml("viewFileFlash");

    // The same name, now that the file is there: no longer "not found", its bytes count.
    home.write("PROG.hex", kHex);
    pump(300);
    EXPECT_EQ(str(view.getClassName("dateiFlash")), "file blue");
    EXPECT_EQ(innerHtml("viewFileFlash").find("nicht gefunden"), std::string::npos) << innerHtml("viewFileFlash");
    EXPECT_EQ(setting("FlashBinSize"), "16");

    // A file without flash data.
    setValue("dateiFlash", empty);
    pump(300);
    EXPECT_EQ(str(view.getClassName("dateiFlash")), "file blue");
    EXPECT_NE(innerHtml("viewFileFlash").find("keine Daten"), std::string::npos) << innerHtml("viewFileFlash");
    EXPECT_EQ(setting("FlashBinSize"), "0");
}

// A preview never blocks or takes a file whole: what cannot be a program file says so at
// once with its name, a large image shows only its head, and a batch run whose page nobody
// sees builds no preview at all (its size still counts for the progress display).
TEST_F(HtmlViewPage, APreviewSaysAtOnceWhatAFileCannotBeAndShowsOnlyAHead)
{
    const std::string fifo = home.file("pipe.hex");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = home.file("huge.bin");
    {
        std::FILE* f = std::fopen(huge.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), off_t(200) * 1024 * 1024), 0);
        std::fclose(f);
    }
    struct Case {
        std::string path;
        const char* cls;
        std::vector<std::string> shows;   // parts of the preview
        const char* size;
    };
    const Case cases[] = {
        {fifo, "file red", {fifo, "das ist eine Pipe (FIFO), keine gew\xF6hnliche Datei"}, "0"},
        {huge, "file blue", {"das Abbild hat 209715200 Bytes"}, "0"},
        {home.write("bad.hex", ":0300000011223390\r\n:00000001FF\r\n"), "file blue", {"Zeile 1: die Pr\xFC" "fsumme"}, "0"},
        {home.write("big.bin", std::string(30000, '\x41')), "file blue", {"<b>3FF8</b>", "(13616", "weitere", "gezeigt)"},
         "30000"},
        // More than the chosen controller's flash is not read at all.
        {home.write("toobig.bin", std::string(40000, '\x41')), "file blue",
         {"das Abbild hat 40000 Bytes, der Speicher fasst nur 32768"}, "0"},
    };
    set("mcu", "ATmega328P");
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        setValue("dateiFlash", c.path);
        pump(300);
        EXPECT_EQ(str(view.getClassName("dateiFlash")), c.cls);
        const std::string preview = innerHtml("viewFileFlash");
        for (const std::string& part : c.shows)
            EXPECT_NE(preview.find(part), std::string::npos) << part << "\n" << preview.substr(0, 400);
        EXPECT_EQ(preview.find("<b>4000</b>"), std::string::npos) << "more than the head";
        EXPECT_EQ(setting("FlashBinSize"), c.size);
    }
}

TEST_F(HtmlViewPage, ABatchRunThatNobodySeesBuildsNoPreview)
{
    worker.config.batchMode = true;
    set("dateiFlash", home.write("prog.hex", kHex));
    open();
    pump();
    EXPECT_EQ(recorder.count(20000), 1);
    EXPECT_EQ(innerHtml("viewFileFlash").find("<b>"), std::string::npos) << innerHtml("viewFileFlash");
    EXPECT_EQ(setting("FlashBinSize"), "16");
}

int optionCount(const std::string& html)
{
    int n = 0;
    for (size_t at = html.find("<option"); at != std::string::npos; at = html.find("<option", at + 1))
        ++n;
    return n;
}

// Its lists hold only what their values become, and those values are the ones the whole
// lists give: the controller as the list spells it, the first one when none is set, the
// programmer as avrdude spells it, none when none is set.
TEST_F(HtmlViewPage, ABatchRunThatNobodySeesFillsItsListsOnlyWithTheirValues)
{
    worker.config.batchMode = true;
    set("mcu", "atmega8");
    open();
    pump();
    EXPECT_EQ(value("mcu"), "ATmega8");
    EXPECT_EQ(optionCount(innerHtml("mcu")), 1) << innerHtml("mcu");
    EXPECT_EQ(value("progSonst"), "");
    EXPECT_EQ(optionCount(innerHtml("progSonst")), 1) << innerHtml("progSonst");

    set("mcu", "");
    set("progSonst", "AVRISPMKII");
    view.navigate(view.pagePath);
    pump();
    const std::string firstController = value("mcu");
    EXPECT_EQ(optionCount(innerHtml("mcu")), 1) << innerHtml("mcu");
    EXPECT_EQ(value("progSonst"), "avrispmkII");
    EXPECT_EQ(optionCount(innerHtml("progSonst")), 2) << innerHtml("progSonst");

    worker.config.batchMode = false;
    view.navigate(view.pagePath);
    pump();
    EXPECT_GT(optionCount(innerHtml("mcu")), 100);
    EXPECT_EQ(value("mcu"), firstController);
    EXPECT_EQ(value("progSonst"), "avrispmkII");
}

struct DumpCase {
    const char* text;
    const char* html;
};

TEST(HtmlViewDump, FormatsAddressesBlanksAndAngleBrackets)
{
    const DumpCase cases[] = {
        {"0000 0C 94 <x>\r\n0008 FF", "<b>0000</b>&nbsp;0C&nbsp;94&nbsp;&lt;x&gt;<br><b>0008</b>&nbsp;FF"},
        {"\r\n\r\n00a0 01", "<b>00a0</b>&nbsp;01"},
        {"", ""},
        // File bytes that read as an entity stay as they are.
        {"0010 26 3C &lt; <b>", "<b>0010</b>&nbsp;26&nbsp;3C&nbsp;&amp;lt;&nbsp;&lt;b&gt;"},
    };
    for (const DumpCase& c : cases)
        EXPECT_EQ(str(HtmlView::formatDump(raw(c.text))), c.html) << c.text;
}

} // namespace
