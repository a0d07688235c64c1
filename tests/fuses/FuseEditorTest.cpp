// The fuse editor on the headless page host: the model from the settings and the database
// defaults, the page filled, every command link with its effect, the write of ticked bytes
// only, reads, the guard while a device job runs, and the result file.
#include "FuseEditorFixture.h"

#include "SFileIni.h"

#include <sys/stat.h>

#include <fstream>

using fuseeditor::EditorTest;
using fuseeditor::raw;
using fuseeditor::str;

namespace {

bool hasPart(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(EditorTest, ModelFromSettingsAndDefaults)
{
    set("mcu", "ATmega8");
    set("fuseLow", "E4");
    set("chkFuseLow", "TRUE");
    set("fuseHigh", "");
    set("lock", "");
    dialog.worker = &worker;
    ASSERT_TRUE(dialog.loadFuses());
    Fuses& fuses = dialog.control.fuses;
    EXPECT_EQ(fuses.bytes.getValue("lfuse"), 0xE4);
    EXPECT_EQ(str(fuses.bytes.getItem(0).checked), "TRUE");
    EXPECT_EQ(fuses.bytes.getValue("hfuse"), 0xD9);   // database default
    EXPECT_EQ(fuses.bytes.getValue("lock"), 0x3F);    // database default of the lock bits
    EXPECT_EQ(str(AvrMcuXml::instance().getPart()->getAttribute("mcu")), "ATmega8");

    // One fuse byte: its start value is the database default.
    FusesDlg single;
    set("mcu", "ATtiny15");
    set("fuseLow", "00");
    single.worker = &worker;
    ASSERT_TRUE(single.loadFuses());
    EXPECT_EQ(single.control.fuses.bytes.getValue("fuse"), 0x5C);

    FusesDlg none;
    set("mcu", "ATnothing");
    none.worker = &worker;
    EXPECT_FALSE(none.loadFuses());
    EXPECT_EQ(str(none.errorText), "Fehler: F\xFCr die ausgew\xE4hlte MCU sind keine Daten vorhanden.");
}

TEST_F(EditorTest, PageFilled)
{
    set("chkFuseHigh", "TRUE");
    set("fuseLow", "E1");
    open("ATmega8");
    EXPECT_TRUE(hasPart(host()->getUrl().c_str(), "fuses_de.htm"));
    std::string tables = innerHtml("BYTETABS");
    EXPECT_TRUE(hasPart(tables, "<b>Low&nbsp;Fuse</b>&nbsp;(0xE1)")) << tables;
    EXPECT_TRUE(hasPart(tables, "<b>Lockbits</b>"));
    EXPECT_EQ(innerHtml("processorname"), str(worker.getConnectString(true)));
    std::string pages = innerHtml("pages");
    // The settings in the user's language, saying what they select.
    EXPECT_TRUE(hasPart(pages, "Interner RC-Oszillator 1 MHz; Anlaufzeit 6 CK + 64 ms")) << pages;
    EXPECT_TRUE(hasPart(pages, "Brown-out bei 2.7 V"));
    EXPECT_TRUE(hasPart(pages, "Bootbereich 128 W\xF6rter, Start Wort 0x0F80 = Byte 0x1F00")) << pages;
    EXPECT_TRUE(hasPart(pages, "OscCal 3"));
    EXPECT_FALSE(hasPart(pages, "%PAGECONTENT%"));
    EXPECT_FALSE(checked("low_fuse_chk_id"));
    EXPECT_TRUE(checked("high_fuse_chk_id"));
    EXPECT_FALSE(checked("lockbits_chk_id"));
    EXPECT_TRUE(checked("Low Fuse|5"));    // 0xE1: internal RC 1 MHz, 6 CK + 64 ms
    EXPECT_FALSE(checked("Low Fuse|4"));
    EXPECT_TRUE(checked("Low Fuse|58"));   // 0xE1: brown-out detection off
    EXPECT_EQ(display("pleaseWait"), "none");
    EXPECT_FALSE(disabled("btnUebernehmen"));
}

TEST_F(EditorTest, EnglishPageShowsEnglishSettings)
{
    // A controller no other test here uses: the database takes the language set when a
    // controller's entry is first read.
    SLanguage::instance().language = "en";
    set("fuseLow", "62");
    open("ATtiny85");
    EXPECT_TRUE(hasPart(host()->getUrl().c_str(), "fuses_en.htm"));
    std::string pages = innerHtml("pages");
    EXPECT_TRUE(hasPart(pages, "Internal RC oscillator 8 MHz; start-up 6 CK from power-down, after a reset 14 CK + 64 ms more")) << pages;
    EXPECT_TRUE(hasPart(pages, "Brown-out at 2.7 V"));
    EXPECT_TRUE(hasPart(pages, "CKDIV8: the system clock starts divided by 8"));
    EXPECT_FALSE(hasPart(pages, "Anlaufzeit"));
    EXPECT_FALSE(hasPart(pages, "~~"));
    EXPECT_TRUE(checked("Low Fuse|9"));   // 0x62: internal RC 8 MHz, 6 CK + 14 CK + 64 ms
    EXPECT_TRUE(checked("Low Fuse|52"));  // CKDIV8 programmed
    EXPECT_FALSE(checked("Low Fuse|51")); // CKOUT unprogrammed
}

TEST_F(EditorTest, ScriptButtonClickedAfterFilling)
{
    // A page of our own whose script button is a check box: the click shows.
    programFolder.write("Qox-Resourcen/fuses_de.htm",
                        "<html><body><div id='BYTETABS'></div><div id='processorname'></div>"
                        "<script type='text/x-template' id='pagetemplate'>[%PAGENAME%]</script>"
                        "<div id='pages'></div><input type='checkbox' id='id_js_button'></body></html>");
    programFolder.write("Qox-Resourcen/fuses.htm", "<html><body></body></html>");
    resources.init();
    open("ATmega8");
    EXPECT_EQ(innerHtml("pages"), "[Low Fuse][High Fuse][Lockbits]");
    EXPECT_TRUE(checked("id_js_button"));
}

TEST_F(EditorTest, SettingLinks)
{
    set("fuseLow", "E1");
    open("ATmega8");
    struct Case {
        const char* link;
        int expected;
    } cases[] = {
        // Clock source and start-up time are one setting (mask 0x3F).
        {"qox:setFuse:Low Fuse|3", 0xC1},
        {"qox:setFuse:Low%20Fuse|5", 0xE1},
        {"qox:setFuse:Low%20Fuse%7C7", 0xD2},
        // Links that name no setting change nothing.
        {"qox:setFuse:Low Fuse|99", 0xD2},
        {"qox:setFuse:Low Fuse|-1", 0xD2},
        {"qox:setFuse:Low Fuse|x", 0xD2},
        {"qox:setFuse:Low Fuse", 0xD2},
        {"qox:setFuse:No Fuse|1", 0xD2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(link(c.link), 1) << c.link;
        EXPECT_EQ(byteValue("lfuse"), c.expected) << c.link;
        char heading[40];
        std::snprintf(heading, sizeof heading, "(0x%02X)", c.expected);
        EXPECT_TRUE(hasPart(innerHtml("Low Fuse"), heading)) << c.link;
    }

    // A setting alone in its group is a check box; clicked twice the byte is back.
    set("fuseHigh", "D9");
    SHtmlInputElement input(dialog.control.getElement("High Fuse|0").getInterface());
    SString type;
    input.get_type(type);
    EXPECT_EQ(str(type), "checkbox");
    click("High Fuse|0");
    EXPECT_EQ(byteValue("hfuse"), 0xD8);
    EXPECT_TRUE(hasPart(innerHtml("High Fuse"), "(0xD8)"));
    click("High Fuse|0");
    EXPECT_EQ(byteValue("hfuse"), 0xD9);
    // A radio button clicked on the page.
    click("Low Fuse|2");
    EXPECT_EQ(byteValue("lfuse"), 0xE0);
}

TEST_F(EditorTest, ExitAndTakeValues)
{
    set("fuseLow", "E1");
    set("fuseHigh", "D9");
    set("lock", "3F");
    open("ATmega8");
    setChecked("high_fuse_chk_id", true);
    EXPECT_EQ(str(dialog.control.readCheckboxes("hfuse")), "TRUE");
    EXPECT_EQ(str(dialog.control.readCheckboxes("lfuse")), "");
    EXPECT_EQ(str(dialog.control.readCheckboxes("efuse")), "");
    EXPECT_EQ(link("qox:cmd:exit"), 1);
    EXPECT_EQ(dialog.getModalResult(), 2);
    EXPECT_FALSE(dialog.isWindow());
    ASSERT_EQ(dialog.values.getCount(), 3);
    ASSERT_EQ(dialog.checks.getCount(), 3);
    SString key;
    SMem block;
    const char* keys[] = {"lfuse", "hfuse", "lock"};
    int bytes[] = {0xE1, 0xD9, 0x3F};
    const char* ticks[] = {"", "TRUE", ""};
    for (int i = 0; i < 3; ++i) {
        dialog.values.getAt(i, key, block);
        EXPECT_EQ(str(key), keys[i]);
        EXPECT_EQ(block.getAt(0), bytes[i]);
        EXPECT_EQ(str(dialog.checks.getAt(i)), ticks[i]);
    }
}

TEST_F(EditorTest, SaveChangesInFusesOnlyMode)
{
    std::string path = home.file("result.ini");
    worker.config.fusesMode = true;
    worker.config.outFile = raw(path);
    set("mcu", "ATmega328P");   // the controller first: the values are its own
    set("fuseLow", "E1");
    set("fuseHigh", "99");
    set("fuseExt", "FF");
    set("lock", "3F");
    open("ATmega328P");
    EXPECT_FALSE(disabled("btnUebernehmen"));
    EXPECT_EQ(link("qox:cmd:fuse:saveChanges"), 1);
    EXPECT_EQ(dialog.getModalResult(), 1);
    SFileIni ini;
    ASSERT_TRUE(ini.open(raw(path)));
    EXPECT_EQ(str(ini.getSectionText("FuseNLock")), "FUSES = { 0xE1, 0x99, 0xFF };\r\nLOCKBITS = { 0x3F };\r\n");
}

TEST_F(EditorTest, SaveChangesWithoutResultFile)
{
    // Fuses-only mode without a result file: the apply button is off, nothing is written.
    worker.config.fusesMode = true;
    open("ATmega8");
    EXPECT_TRUE(disabled("btnUebernehmen"));
    EXPECT_EQ(link("qox:cmd:fuse:saveChanges"), 1);
    EXPECT_EQ(dialog.getModalResult(), 1);
    EXPECT_EQ(presenter.callCount(), 0u);
}

TEST_F(EditorTest, SaveChangesOutsideFusesOnlyModeWritesNothing)
{
    std::string path = home.file("result.ini");
    worker.config.outFile = raw(path);
    open("ATmega8");
    EXPECT_EQ(link("qox:cmd:fuse:saveChanges"), 1);
    EXPECT_EQ(dialog.getModalResult(), 1);
    struct stat info;
    EXPECT_NE(stat(path.c_str(), &info), 0);
}

TEST_F(EditorTest, UnwritableResultFileKeepsTheEditorOpen)
{
    worker.config.fusesMode = true;
    worker.config.outFile = raw(home.file("no/such/folder/result.ini"));
    open("ATmega8");
    EXPECT_EQ(link("qox:cmd:fuse:saveChanges"), 1);
    EXPECT_EQ(dialog.getModalResult(), 0);
    EXPECT_TRUE(dialog.isWindow());
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_TRUE(hasPart(presenter.lastCall().text, "Die Ergebnisdatei konnte nicht geschrieben werden"));
}

TEST_F(EditorTest, ResultTextWithoutLockByte)
{
    SMapStringToMem values;
    SMem one(1u);
    one.setAt(0, 0xDC);
    values.set("fuse", one);
    EXPECT_EQ(str(FusesIEControl::resultText(values)), "FUSES = { 0xDC };\r\nLOCKBITS = { 0xFF };\r\n");
}

TEST_F(EditorTest, DefaultsOptionsAndOtherLinks)
{
    set("fuseLow", "E4");
    open("ATmega8");
    setChecked("low_fuse_chk_id", true);
    EXPECT_EQ(link("qox:cmd:showPage:options"), 1);
    EXPECT_EQ(link("qox:something:else"), 1);
    EXPECT_EQ(link("file:///tmp/other.htm"), 0);
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_EQ(byteValue("lfuse"), 0xE4);

    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:setDefaults"), 1);
    pumpUntilRefilled();
    EXPECT_EQ(byteValue("lfuse"), 0xE1);
    EXPECT_TRUE(hasPart(innerHtml("Low Fuse"), "(0xE1)"));
    EXPECT_FALSE(checked("low_fuse_chk_id"));   // the tick made on the page is not kept
    EXPECT_TRUE(hasPart(host()->getUrl().c_str(), "fuses_de.htm"));
}

TEST_F(EditorTest, WebLinksOpenTheUsersBrowser)
{
    // A stand-in for xdg-open records what it was asked to open.
    std::string record = home.file("opened.txt");
    std::string bin = home.file("bin");
    home.write("bin/xdg-open", "#!/bin/sh\necho \"$1\" > '" + record + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    ScopedEnv path("PATH", bin + ":" + std::string(getenv("PATH")));
    open("ATmega8");
    setChecked("low_fuse_chk_id", true);
    EXPECT_EQ(link("https://example.invalid/datasheet"), 1);
    std::string opened;
    for (int i = 0; i < 200 && opened.empty(); ++i) {
        pump(20);
        opened = TempFolder::read(record);
    }
    EXPECT_EQ(opened, "https://example.invalid/datasheet\n");
    EXPECT_TRUE(hasPart(host()->getUrl().c_str(), "fuses_de.htm"));
    EXPECT_TRUE(checked("low_fuse_chk_id"));
}

TEST_F(EditorTest, WriteOnlyTickedBytes)
{
    set("fuseLow", "E1");
    set("fuseHigh", "D9");
    set("lock", "3C");
    open("ATmega8");

    // Nothing ticked: said so, nothing written.
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_TRUE(worker.calls.empty());
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_TRUE(hasPart(presenter.lastCall().text, "kein Fuse-Byte zum Schreiben angehakt"));

    // Low and high ticked: the lock byte stays untouched.
    setChecked("low_fuse_chk_id", true);
    setChecked("high_fuse_chk_id", true);
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    ASSERT_EQ(worker.calls.size(), 1u);
    EXPECT_EQ(worker.calls[0], "write:lfuse=225,hfuse=217");
    EXPECT_EQ(display("pleaseWait"), "none");
    // The output says which bytes went to the controller, by name and value.
    EXPECT_EQ(takeOutput(), "Auf den Controller geschrieben:\r\nLow Fuse (lfuse): 0xE1\r\nHigh Fuse (hfuse): 0xD9\r\n");

    // The lock 0x3C (LB1 and LB2 programmed) asks first, with No as its default: No writes
    // nothing.
    setChecked("lockbits_chk_id", true);
    presenter.pushAnswer(IDNO);
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_EQ(worker.calls.size(), 1u);
    ASSERT_EQ(presenter.callCount(), 2u);
    EXPECT_TRUE(hasPart(presenter.lastCall().text, "Lockbits: ")) << presenter.lastCall().text;
    EXPECT_TRUE(hasPart(presenter.lastCall().text, "LB1")) << presenter.lastCall().text;
    EXPECT_EQ(presenter.lastCall().flags & MB_DEFMASK, UINT(MB_DEFBUTTON2));

    // A byte ISP cannot write is never written, ticked or not; the lock after Yes.
    dialog.control.fuses.bytes.getItem(1).progMask = 0;
    presenter.pushAnswer(IDYES);
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    ASSERT_EQ(worker.calls.size(), 2u);
    EXPECT_EQ(worker.calls[1], "write:lfuse=225,lock=60");
    setChecked("lockbits_chk_id", false);

    // A failed write shows its box and keeps the page.
    worker.result = 0;
    std::string before = innerHtml("BYTETABS");
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_EQ(presenter.lastCall().text, "Die Fuses konnten nicht geschrieben werden.");
    EXPECT_EQ(presenter.lastCall().caption, "Fehler");
    EXPECT_EQ(display("pleaseWait"), "none");
    EXPECT_EQ(innerHtml("BYTETABS"), before);
    takeOutput();
    // Nothing is reported as written when the write failed.
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_EQ(takeOutput().find("geschrieben:"), std::string::npos);
}

TEST_F(EditorTest, ReadFillsThePage)
{
    set("fuseLow", "E1");
    set("chkFuseLow", "TRUE");
    open("ATmega8");
    EXPECT_TRUE(checked("low_fuse_chk_id"));
    worker.readValues = {{"lfuse", {0xE4}}, {"hfuse", {0xC9}}, {"lock", {0x3C}}, {"calibration", {0xA1, 0xA2, 0xA3, 0xA4}}};
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    ASSERT_EQ(worker.calls.size(), 1u);
    EXPECT_EQ(worker.calls[0], "read:lfuse=0,hfuse=0,lock=0,calibration=0");
    pumpUntilRefilled();
    EXPECT_TRUE(hasPart(innerHtml("Low Fuse"), "(0xE4)"));
    EXPECT_TRUE(hasPart(innerHtml("High Fuse"), "(0xC9)"));
    EXPECT_TRUE(hasPart(innerHtml("Lockbits"), "(0x3C)"));
    EXPECT_TRUE(hasPart(innerHtml("pages"), "<td>164</td>")) << innerHtml("pages");   // OscCal 3
    EXPECT_FALSE(checked("low_fuse_chk_id"));
    EXPECT_EQ(takeOutput(), "Vom Controller gelesen:\r\nLow Fuse (lfuse): 0xE4\r\nHigh Fuse (hfuse): 0xC9\r\n"
                            "Lockbits (lock): 0x3C\r\nOscCal 0: 0xA1\r\nOscCal 1: 0xA2\r\nOscCal 2: 0xA3\r\n"
                            "OscCal 3: 0xA4\r\n");

    // A failed read: its box, "pleaseWait" hidden, the page as it was.
    worker.result = 0;
    worker.readValues = {{"lfuse", {0x00}}};
    std::string before = innerHtml("BYTETABS");
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    EXPECT_EQ(presenter.lastCall().text, "Die Fuses konnten nicht ausgelesen werden.");
    EXPECT_EQ(presenter.lastCall().caption, "Fehler");
    EXPECT_EQ(display("pleaseWait"), "none");
    pump(100);
    EXPECT_EQ(innerHtml("BYTETABS"), before);
    EXPECT_EQ(byteValue("lfuse"), 0xE4);
    EXPECT_EQ(takeOutput().find("gelesen:"), std::string::npos);
}

TEST_F(EditorTest, NothingElseWhileAJobRuns)
{
    open("ATmega8");
    setChecked("low_fuse_chk_id", true);
    int closeAnswer = -1;
    worker.duringJob = [&] {
        EXPECT_EQ(display("pleaseWait"), "");
        EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
        EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
        EXPECT_EQ(link("qox:cmd:exit"), 1);
        EXPECT_EQ(link("qox:cmd:fuse:saveChanges"), 1);
        dialog.takeValues(2);
        closeAnswer = dialog.onClose();
    };
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    EXPECT_EQ(worker.calls.size(), 1u);
    EXPECT_EQ(closeAnswer, 0);
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_EQ(dialog.getModalResult(), 0);
    // Once the job is over the editor may be left.
    worker.duringJob = nullptr;
    pumpUntilRefilled();
    EXPECT_EQ(link("qox:cmd:exit"), 1);
    EXPECT_EQ(dialog.getModalResult(), 2);
}

// A language without a fuse page of its own shows the English page, not a message.
TEST_F(EditorTest, ALanguageWithoutAFusePageShowsTheEnglishOne)
{
    open("ATmega8");
    SLanguage::instance().language = "xx";
    dialog.control.onDocumentComplete(raw("about:blank"));
    pump(100);
    EXPECT_EQ(presenter.callCount(), 0u);
    EXPECT_NE(str(host()->getUrl()).find("fuses_en.htm"), std::string::npos) << str(host()->getUrl());
    SLanguage::instance().language = "de";
}

TEST_F(EditorTest, WendakBoardIsRefused)
{
    // The bootloader reaches no fuse byte: one line says so, in the box, in the editor's page
    // and in the main window's output, without a failed read or write before it.
    worker.real = true;
    set("board", "Wendak");
    open("ATmega8");
    setChecked("low_fuse_chk_id", true);
    struct Case {
        const char* link;
        std::string line;
        std::string box;   // the same, as the box shows it (UTF-8)
    };
    const std::string read = "Fehler: Der Bootloader des Wendak kann Fuse- und Lock-Bytes nicht lesen; das kann nur "
                             "ein ISP-Programmer.";
    const Case cases[] = {
        {"qox:cmd:fuse:readHW", read, read},
        {"qox:cmd:fuse:writeFuses", "Fehler: Fuses k\xF6nnen im Wendak nicht gesetzt werden.",
         "Fehler: Fuses k\xC3\xB6nnen im Wendak nicht gesetzt werden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(link(c.link), 1);
        EXPECT_EQ(presenter.lastCall().text, c.box);
        EXPECT_TRUE(hasPart(innerHtml("fuseOutcome"), c.line)) << innerHtml("fuseOutcome");
        EXPECT_FALSE(hasPart(innerHtml("fuseOutcome"), "konnten nicht")) << innerHtml("fuseOutcome");
        std::string output;
        SString part;
        while (worker.outputManager.takeOutput(part, 0))
            output += str(part) + "\n";
        EXPECT_TRUE(hasPart(output, c.line)) << output;
        EXPECT_FALSE(hasPart(output, "konnten nicht")) << output;
    }
}
