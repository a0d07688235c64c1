// The fuse editor with the controllers programmed over UPDI and TPI, on the headless page
// host: their configuration bytes by name, field by field, in both languages, read and
// written by avrdude's memory names, and the warning before a value that cuts off
// programming (the UPDI pin as GPIO or reset, a lock).
#include "FuseEditorFixture.h"

#include "PtyDevice.h"
#include "SerialUpdiSim.h"

#include <cctype>
#include <cstdio>

using fuseeditor::EditorTest;
using fuseeditor::str;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(EditorTest, Attiny1614ShowsBodcfgFieldByField)
{
    // Brown-out on while active, sampled in sleep, 125 Hz, level 2.6 V.
    set("mcu", "ATtiny1614");
    open("ATtiny1614");
    Fuses& fuses = dialog.control.fuses;
    fuses.setValue("bodcfg", "0x56");
    dialog.control.reloadContent(host()->getUrl());
    pumpUntilFilled();

    std::string tables = innerHtml("BYTETABS");
    for (const char* name : {"WDTCFG", "BODCFG", "OSCCFG", "TCD0CFG", "SYSCFG0", "SYSCFG1", "APPEND", "BOOTEND",
                             "Lockbits"})
        EXPECT_TRUE(contains(tables, std::string("<b>") + name + "</b>")) << name << "\n" << tables;
    EXPECT_TRUE(contains(tables, "<b>BODCFG</b>&nbsp;(0x56)")) << tables;
    // The factory values of the database.
    EXPECT_EQ(byteValue("syscfg0"), 0xF6);
    EXPECT_EQ(byteValue("osccfg"), 0x7E);
    EXPECT_EQ(byteValue("lock"), 0xC5);

    std::string pages = innerHtml("pages");
    for (const char* text : {"Brown-out-Erkennung im Schlaf: aus", "Brown-out-Erkennung im Schlaf: abgetastet",
                             "Brown-out-Erkennung im Betrieb: an", "Brown-out-Abtastung mit 125 Hz",
                             "Brown-out-Schwelle 1.8 V", "Brown-out-Schwelle 2.6 V", "Brown-out-Schwelle 4.2 V",
                             "Hauptoszillator 20 MHz", "Reset-Pin ist GPIO", "Anlaufzeit 64 ms",
                             "Watchdog-Zeit: 8192 Takte (etwa 8.2 s)", "Nicht gesperrt"})
        EXPECT_TRUE(contains(pages, text)) << text;
    EXPECT_FALSE(contains(pages, "~~"));
    // 0x56: SLEEP sampled, ACTIVE on, SAMPFREQ 125 Hz, LVL 2.6 V.
    EXPECT_TRUE(checked("BODCFG|2"));
    EXPECT_FALSE(checked("BODCFG|0"));
    EXPECT_TRUE(checked("BODCFG|4"));
    EXPECT_TRUE(checked("BODCFG|8"));
    EXPECT_TRUE(checked("BODCFG|10"));
    EXPECT_FALSE(checked("BODCFG|9"));

    // A setting clicked changes only its field: level 4.2 V.
    link("qox:setFuse:BODCFG|11");
    EXPECT_EQ(byteValue("bodcfg"), 0xF6);
}

TEST_F(EditorTest, Atmega4809InEnglish)
{
    SLanguage::instance().language = "en";
    open("ATmega4809");
    std::string pages = innerHtml("pages");
    for (const char* text : {"Brown-out level 2.6 V", "Main oscillator 16 MHz", "Reset pin is a GPIO",
                             "Pin is the reset input", "Start-up time 8 ms", "CRC check of the boot section",
                             "Watchdog window period: 64 cycles (about 64 ms)", "Not locked"})
        EXPECT_TRUE(contains(pages, text)) << text << "\n" << pages;
    EXPECT_FALSE(contains(pages, "Anlaufzeit"));
    EXPECT_FALSE(contains(pages, "~~"));
    // A single bit's box says what its tick does: EESAVE at 1 keeps the EEPROM.
    EXPECT_FALSE(contains(pages, "Not:"));
    EXPECT_TRUE(contains(pages, "EEPROM is kept at a chip erase"));
    EXPECT_FALSE(checked("SYSCFG0|0"));
    link("qox:setFuse:SYSCFG0|0");
    EXPECT_EQ(byteValue("syscfg0") & 0x01, 0x01);
    // The megaAVR 0 keeps its UPDI pin: its reset pin settings want no warning.
    EXPECT_EQ(dialog.control.fuses.bytes.getItem(dialog.control.fuses.bytes.findKey("syscfg0")).warnings.getCount(), 0);
}

TEST_F(EditorTest, WarnsBeforeCuttingOffUpdi)
{
    open("ATtiny1614");
    // The UPDI pin as GPIO (RSTPINCFG 0), written only when the user agrees.
    dialog.control.fuses.setValue("syscfg0", "0xC0");
    setChecked("syscfg0_chk_id", true);
    presenter.pushAnswer(IDNO);
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_TRUE(worker.calls.empty());
    ASSERT_EQ(presenter.callCount(), 1u);
    // (the box's text is UTF-8)
    EXPECT_EQ(presenter.lastCall().text, "SYSCFG0: Mit dem Reset-Pin als GPIO ist UPDI-Programmierung nur noch mit "
                                         "einem Hochvolt-Programmer m\xC3\xB6glich.\r\n\r\nTrotzdem schreiben?");

    presenter.pushAnswer(IDYES);
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    ASSERT_EQ(worker.calls.size(), 1u);
    EXPECT_EQ(worker.calls[0], "write:syscfg0=242");   // 0xF2: reserved bits at 1

    // UPDI kept: no question.
    dialog.control.fuses.setValue("syscfg0", "0xF6");
    size_t boxes = presenter.callCount();
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_EQ(presenter.callCount(), boxes);
    ASSERT_EQ(worker.calls.size(), 2u);
    EXPECT_EQ(worker.calls[1], "write:syscfg0=246");

    // Any lock value but 0xC5 locks the chip.
    setChecked("syscfg0_chk_id", false);
    setChecked("lockbits_chk_id", true);
    dialog.control.fuses.setValue("lock", "0x3A");
    presenter.pushAnswer(IDNO);
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_EQ(worker.calls.size(), 2u);
    EXPECT_TRUE(contains(presenter.lastCall().text, "Lockbits: Jeder Wert au\xC3\x9F" "er dem entsperrten sperrt den Chip"));
}

TEST_F(EditorTest, ReadsByAvrdudeMemoryNames)
{
    worker.readValues = {{"wdtcfg", {0x00}}, {"bodcfg", {0x54}}, {"osccfg", {0x01}}, {"tcd0cfg", {0x00}},
                         {"syscfg0", {0xF6}}, {"syscfg1", {0x07}}, {"append", {0x00}}, {"bootend", {0x02}},
                         {"lock", {0x3A}}};
    open("ATtiny1614");
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    pumpUntilFilled();
    ASSERT_EQ(worker.calls.size(), 1u);
    EXPECT_EQ(worker.calls[0],
              "read:wdtcfg=0,bodcfg=0,osccfg=0,tcd0cfg=0,syscfg0=0,syscfg1=0,append=0,bootend=0,lock=0");
    EXPECT_EQ(byteValue("bodcfg"), 0x54);
    EXPECT_EQ(byteValue("syscfg0"), 0xF6);
    EXPECT_EQ(byteValue("bootend"), 0x02);
    // The lock keeps all its bits: 0x3A is what the chip said.
    EXPECT_EQ(byteValue("lock"), 0x3A);
}

TEST_F(EditorTest, Attiny10HasItsOneConfigurationByte)
{
    open("ATtiny10");
    std::string tables = innerHtml("BYTETABS");
    EXPECT_TRUE(contains(tables, "<b>CONFIG</b>&nbsp;(0xFF)")) << tables;
    std::string pages = innerHtml("pages");
    EXPECT_TRUE(contains(pages, "Reset-Pin ist GPIO: TPI-Programmierung braucht dann 12 V am Reset-Pin")) << pages;
    EXPECT_TRUE(contains(pages, "Systemtakt an Pin CLKO"));
    EXPECT_EQ(dialog.control.fuses.bytes.getItem(0).key, SString("fuse"));
}

TEST_F(EditorTest, XmegaFuseBytesAndTheJtagWarning)
{
    open("ATxmega128A1U");
    std::string tables = innerHtml("BYTETABS");
    for (const char* name : {"FUSEBYTE0", "FUSEBYTE1", "FUSEBYTE2", "FUSEBYTE4", "FUSEBYTE5", "Lockbits"})
        EXPECT_TRUE(contains(tables, std::string("<b>") + name + "</b>")) << name << "\n" << tables;
    std::string pages = innerHtml("pages");
    for (const char* text : {"Brown-out-Schwelle 1.6 V", "JTAG-Schnittstelle an", "Reset startet den Bootloader",
                             "Bootbereich: vom Programm weder les- noch beschreibbar", "Anlaufzeit 4 ms"})
        EXPECT_TRUE(contains(pages, text)) << text;

    // JTAG off: the chip is reached over PDI only.
    dialog.control.fuses.setValue("fuse4", "0xFF");
    setChecked("fusebyte4_chk_id", true);
    presenter.pushAnswer(IDNO);
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_TRUE(worker.calls.empty());
    EXPECT_TRUE(contains(presenter.lastCall().text, "FUSEBYTE4: Mit unprogrammiertem JTAGEN ist die JTAG-Schnittstelle aus"));
    dialog.control.fuses.setValue("fuse4", "0xFE");
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    ASSERT_EQ(worker.calls.size(), 1u);
    EXPECT_EQ(worker.calls[0], "write:fuse4=254");
}

TEST_F(EditorTest, OldXmegaA1WritesBodWhileActiveIntoFusebyte5)
{
    // BODACT of the XMEGA A1 is bits 5:4 of FUSEBYTE5; bits 3:2 of FUSEBYTE2 are reserved.
    SLanguage::instance().language = "en";
    open("ATxmega128A1");
    const std::string pages = innerHtml("pages");
    const std::string fusebyte2 = pages.substr(pages.find("FUSEBYTE2|"), pages.find("FUSEBYTE4|") - pages.find("FUSEBYTE2|"));
    EXPECT_FALSE(contains(fusebyte2, "while active")) << fusebyte2;
    Fuses& fuses = dialog.control.fuses;
    const FuseByte& byte5 = fuses.bytes.getItem(fuses.bytes.findKey("fuse5"));
    int on = -1;
    for (int i = 0; i < byte5.configs.getCount(); ++i)
        if (byte5.configs.getData()[i]->text == SString("Brown-out detector while active: on"))
            on = i;
    ASSERT_GE(on, 0) << pages;
    EXPECT_EQ(link("qox:setFuse:FUSEBYTE5|" + std::to_string(on)), 1);
    setChecked("fusebyte5_chk_id", true);
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    ASSERT_EQ(worker.calls.size(), 1u);
    // 0xFF with BODACT 10 (continuous); FUSEBYTE2 keeps its factory value and is not written.
    EXPECT_EQ(worker.calls[0], "write:fuse5=239");
    EXPECT_EQ(byteValue("fuse2"), 0xFF);
    // The watchdog periods by name, the factory value of the data sheet.
    EXPECT_TRUE(contains(pages, "Watchdog time-out period: 8 cycles (8 ms)")) << pages;
    EXPECT_TRUE(contains(pages, "Watchdog time-out period: 8K cycles (8 s)")) << pages;
    EXPECT_EQ(byteValue("fuse1"), 0x00);
}

TEST_F(EditorTest, DefaultsKeepReservedBitsAsTheChipHasThem)
{
    // The factory values with every reserved bit at 1.
    open("ATtiny1614");
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:setDefaults"), 1);
    pumpUntilRefilled();
    EXPECT_EQ(byteValue("osccfg"), 0x7E);
    EXPECT_EQ(byteValue("syscfg0"), 0xF6);
    EXPECT_EQ(byteValue("syscfg1"), 0xFF);
    // A field chosen leaves the reserved bits: UPDI pin as GPIO is 0xF2, not 0xC0.
    setChecked("syscfg0_chk_id", true);
    int gpio = -1;
    const FuseByte& syscfg0 = dialog.control.fuses.bytes.getItem(dialog.control.fuses.bytes.findKey("syscfg0"));
    for (int i = 0; i < syscfg0.configs.getCount(); ++i)
        if (syscfg0.configs.getData()[i]->mask == 0x0C && syscfg0.configs.getData()[i]->value == 0x00)
            gpio = i;
    ASSERT_GE(gpio, 0);
    EXPECT_EQ(link("qox:setFuse:SYSCFG0|" + std::to_string(gpio)), 1);
    EXPECT_EQ(byteValue("syscfg0"), 0xF2);

    // Read from a chip whose reserved bits are 0: header and cells show them so, and the
    // defaults keep them.
    worker.readValues = {{"wdtcfg", {0x00}}, {"bodcfg", {0x00}}, {"osccfg", {0x02}}, {"tcd0cfg", {0x00}},
                         {"syscfg0", {0xC4}}, {"syscfg1", {0x07}}, {"append", {0x00}}, {"bootend", {0x00}},
                         {"lock", {0xC5}}};
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    pumpUntilRefilled();
    std::string tables = innerHtml("BYTETABS");
    const size_t at = tables.find("<b>OSCCFG</b>&nbsp;(0x02)");
    ASSERT_NE(at, std::string::npos) << tables;
    std::string cells;
    for (size_t pos = tables.find("<td id=", at); cells.size() < 8; pos = tables.find("<td id=", pos + 1))
        cells += tables[tables.find("</td>", pos) - 1];
    EXPECT_EQ(cells, "00000010");
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:setDefaults"), 1);
    pumpUntilRefilled();
    EXPECT_EQ(byteValue("osccfg"), 0x02);
    EXPECT_EQ(byteValue("syscfg0"), 0xC4);
}

TEST_F(EditorTest, BytesAvrdudeHasNoMemoryForAreShownNotWritten)
{
    SLanguage::instance().language = "en";
    open("ATxmega32E5");
    std::string tables = innerHtml("BYTETABS");
    EXPECT_TRUE(contains(tables, "<b>FUSEBYTE6</b>&nbsp;(0xFF)")) << tables;
    std::string pages = innerHtml("pages");
    EXPECT_TRUE(contains(pages, "avrdude 7.1 has no memory for this byte: it can be neither read nor written here."))
        << pages;
    // Neither read nor written nor handed back.
    worker.readValues = {{"fuse1", {0x00}}, {"fuse2", {0xFF}}, {"fuse4", {0xFF}}, {"fuse5", {0xFF}}, {"lock", {0xFF}}};
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    pumpUntilRefilled();
    ASSERT_EQ(worker.calls.size(), 1u);
    EXPECT_EQ(worker.calls[0], "read:fuse1=0,fuse2=0,fuse4=0,fuse5=0,lock=0");
    setChecked("fusebyte6_chk_id", true);
    setChecked("fusebyte5_chk_id", true);
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    ASSERT_EQ(worker.calls.size(), 2u);
    EXPECT_EQ(worker.calls[1], "write:fuse5=255");
    SMapStringToMem values;
    dialog.control.fuses.getValueMap(values);
    EXPECT_EQ(str(FusesIEControl::resultText(values, PartFamily::of("ATxmega32E5"))),
              "FUSES = { .fuse1 = 0x00, .fuse2 = 0xFF, .fuse4 = 0xFF, .fuse5 = 0xFF };\r\nLOCKBITS = { .lock = 0xFF };\r\n");
    // The A4U's JTAG user ID comes first, as on the chip.
    Fuses a4u;
    ASSERT_TRUE(a4u.init(AvrMcuXml::instance().getPart("ATxmega128A4U")));
    EXPECT_EQ(a4u.bytes.getItem(0).name, SString("FUSEBYTE0"));
    EXPECT_TRUE(a4u.bytes.getItem(0).noMemory);
    EXPECT_EQ(a4u.bytes.getItem(1).name, SString("FUSEBYTE1"));
}

TEST_F(EditorTest, TheMakersProgrammersRefuseAUpdiPartBeforeThePortIsOpened)
{
    // The maker's programmers speak ISP and the Wendak board its bootloader: a read or a write
    // of an ATtiny1614 says so at once, and its port sees no byte.
    struct Case {
        const char* board;
        const char* portKey;
        const char* line;
    };
    const Case cases[] = {
        {"Tobrix2", "portTBX2", "ber UPDI programmiert; der Tobrix MK2 spricht ISP; nehmen Sie einen "
                                "UPDI-Programmer wie SerialUPDI."},
        {"TobrixMk3", "portTBX3", "ber UPDI programmiert; der Tobrix MK3 spricht ISP; nehmen Sie einen "
                                  "UPDI-Programmer wie SerialUPDI."},
        {"TobrixLight", "portTBXL", "ber UPDI programmiert; der Tobrix Light spricht ISP; nehmen Sie einen "
                                    "UPDI-Programmer wie SerialUPDI."},
        {"Wendak", "portBoot", "ber UPDI programmiert; der Wendak-Board (Bootloader) spricht sein "
                               "Bootloader-Protokoll; nehmen Sie einen UPDI-Programmer wie SerialUPDI."},
    };
    worker.real = true;
    bool opened = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        PtyDevice device;
        ASSERT_TRUE(device.start());   // nothing answers: whatever arrives is kept
        set("board", c.board);
        set(c.portKey, device.path());
        if (!opened) {
            open("ATtiny1614");
            opened = true;
        }
        // The box: the failure's heading, or on the Wendak, whose way reaches no fuse byte
        // at all, the one line itself.
        EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
        EXPECT_TRUE(presenter.lastCall().text == "Die Fuses konnten nicht ausgelesen werden."
                    || contains(presenter.lastCall().text, c.line))
            << presenter.lastCall().text;
        std::string output = takeOutput();
        EXPECT_NE(output.find("Fehler: Der ATtiny1614 wird "), std::string::npos) << output;
        EXPECT_NE(output.find(c.line), std::string::npos) << output;

        dialog.control.fuses.setValue("bodcfg", "0x54");
        setChecked("bodcfg_chk_id", true);
        EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
        EXPECT_TRUE(presenter.lastCall().text == "Die Fuses konnten nicht geschrieben werden."
                    || contains(presenter.lastCall().text, c.line))
            << presenter.lastCall().text;
        output = takeOutput();
        EXPECT_NE(output.find(c.line), std::string::npos) << output;
        EXPECT_TRUE(device.received().empty()) << "the port was used";
        device.stop();
    }
}

TEST_F(EditorTest, AvrDxLockKeyIsReadShownAndWrittenAfterTheWarning)
{
    // The AVR DD's lock is avrdude's four-byte memory "lock", lowest byte first: unlocked
    // only at the key 0x5CC5C55C.
    worker.readValues = {{"wdtcfg", {0x00}}, {"bodcfg", {0x20}},   {"osccfg", {0x00}},   {"syscfg0", {0xD0}},
                         {"syscfg1", {0x08}}, {"codesize", {0x00}}, {"bootsize", {0x00}},
                         {"lock", {0xA3, 0x3A, 0x3A, 0xA3}}};
    open("AVR64DD32");
    std::string tables = innerHtml("BYTETABS");
    EXPECT_TRUE(contains(tables, "<b>Lockbits</b>&nbsp;(0x5CC5C55C)")) << tables;
    EXPECT_TRUE(contains(tables, "Dieser Wert sperrt nicht.")) << tables;
    std::string pages = innerHtml("pages");
    for (const char* text : {"Brown-out-Schwelle 2.45 V", "Multi-Voltage-I/O aus VDD", "Nicht gesperrt",
                             "Gesperrt: Flash und EEPROM weder lesbar noch beschreibbar"})
        EXPECT_TRUE(contains(pages, text)) << text;

    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    pumpUntilRefilled();
    ASSERT_EQ(worker.calls.size(), 1u);
    EXPECT_EQ(worker.calls[0],
              "read:wdtcfg=0,bodcfg=0,osccfg=0,syscfg0=0,syscfg1=0,codesize=0,bootsize=0,lock=0");
    EXPECT_NE(takeOutput().find("Lockbits (lock): 0xA33A3AA3"), std::string::npos);
    tables = innerHtml("BYTETABS");
    EXPECT_TRUE(contains(tables, "<b>Lockbits</b>&nbsp;(0xA33A3AA3)")) << tables;
    EXPECT_TRUE(contains(tables, "Gesperrt: Flash und EEPROM weder lesbar noch beschreibbar")) << tables;
    EXPECT_EQ(byteValue("bodcfg"), 0x20);

    // A value that is neither of the named ones locks too.
    worker.readValues["lock"] = {0x00, 0x00, 0x00, 0x00};
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    pumpUntilRefilled();
    tables = innerHtml("BYTETABS");
    EXPECT_TRUE(contains(tables, "(0x00000000)")) << tables;
    EXPECT_TRUE(contains(tables, "Dieser Wert sperrt: jeder Wert au")) << tables;

    // Unlocking is written without a question, all four bytes.
    EXPECT_EQ(link("qox:setFuse:Lockbits|0"), 1);
    setChecked("lockbits_chk_id", true);
    size_t boxes = presenter.callCount();
    takeOutput();
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_EQ(presenter.callCount(), boxes);
    ASSERT_EQ(worker.calls.size(), 3u);
    EXPECT_EQ(worker.calls[2], "write:lock=92");
    EXPECT_NE(takeOutput().find("Lockbits (lock): 0x5CC5C55C"), std::string::npos);

    // Locking asks first, as every lock value but the unlocked one does.
    EXPECT_EQ(link("qox:setFuse:Lockbits|1"), 1);
    setChecked("lockbits_chk_id", true);
    presenter.pushAnswer(IDNO);
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    EXPECT_EQ(worker.calls.size(), 3u);
    EXPECT_TRUE(contains(presenter.lastCall().text, "Lockbits: Jeder Wert au\xC3\x9F" "er dem entsperrten sperrt den Chip"))
        << presenter.lastCall().text;
    presenter.pushAnswer(IDYES);
    EXPECT_EQ(link("qox:cmd:fuse:writeFuses"), 1);
    ASSERT_EQ(worker.calls.size(), 4u);
    EXPECT_EQ(worker.calls[3], "write:lock=163");
    EXPECT_NE(takeOutput().find("Lockbits (lock): 0xA33A3AA3"), std::string::npos);
    // The result file holds the whole key, not its lowest byte.
    SMapStringToMem values;
    dialog.control.fuses.getValueMap(values);
    EXPECT_NE(str(FusesIEControl::resultText(values)).find("LOCKBITS = { 0xA33A3AA3 };"), std::string::npos)
        << str(FusesIEControl::resultText(values));

    // The defaults unlock it again.
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:setDefaults"), 1);
    pumpUntilRefilled();
    EXPECT_TRUE(contains(innerHtml("BYTETABS"), "<b>Lockbits</b>&nbsp;(0x5CC5C55C)"));
}

TEST_F(EditorTest, TheEditorOpensOnTheLockChosenForThisControllerAndNoOther)
{
    // The lock chosen for a controller is its own: the editor opens on it, ticked as it was,
    // whatever it locks, and the lock chosen for another controller is not shown for it. The
    // one-byte lock field is no value of an AVR Dx lock key: its editor opens on the unlocked
    // key, unticked.
    struct Case {
        const char* mcu;
        const char* stored;
        const char* shown;   // the lock's header value
        bool ticked;
    };
    const Case cases[] = {
        {"ATtiny1614", "3F", "(0x3F)", true},
        {"ATtiny1614", "3A", "(0x3A)", true},
        {"ATtiny1614", "C5", "(0xC5)", true},
        {"AVR64DD32", "3F", "(0x5CC5C55C)", false},
        {"ATtiny10", "FE", "(0xFE)", true},
        {"ATxmega128A1U", "3F", "(0x3F)", true},
        {"ATmega8", "3F", "(0x3F)", true},
        // The ATmega8's 0x3F, then the ATtiny1614 chosen again: its own lock comes back.
        {"ATtiny1614", nullptr, "(0xC5)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mcu) + " " + (c.stored ? c.stored : "-"));
        set("mcu", c.mcu);
        if (c.stored) {
            set("lock", c.stored);
            set("chkLock", "TRUE");
        }
        dialog.worker = &worker;
        ASSERT_TRUE(dialog.loadFuses()) << str(dialog.errorText);
        if (!dialog.control.hasBrowser())
            open(c.mcu);
        dialog.control.reloadContent(host()->getUrl());
        pumpUntilFilled();
        const std::string tables = innerHtml("BYTETABS");
        EXPECT_TRUE(contains(tables, std::string("<b>Lockbits</b>&nbsp;") + c.shown)) << tables;
        EXPECT_EQ(checked("lockbits_chk_id"), c.ticked);
    }
}

// BOOTEND and APPEND (tinyAVR, megaAVR 0) and BOOTSIZE and CODESIZE (AVR Dx, blocks of 512
// bytes) count blocks of flash: a number field, the byte's header and the boundary in bytes
// follow it; a text that is no count changes nothing.
TEST_F(EditorTest, ABlockCountIsANumberFieldWithItsBoundaryInBytes)
{
    struct Case {
        const char* name;
        const char* key;
        const char* count;
        int value;
        const char* boundary;
    };
    const Case tiny[] = {
        {"BOOTEND", "bootend", "4", 4, "Der Bootbereich endet bei Byte 1024 (0x400)."},
        {"APPEND", "append", "0", 0, "Der Anwendungscode reicht bis zum Ende des Flash."},
    };
    open("ATtiny1614");
    for (const Case& c : tiny) {
        SCOPED_TRACE(c.name);
        const std::string field = std::string(c.name) + "|blocks";
        EXPECT_NE(innerHtml("pages").find("id=\"" + field + "\""), std::string::npos) << innerHtml("pages");
        EXPECT_EQ(link(std::string("qox:setBlocks:") + c.name + "|" + c.count), 1);
        EXPECT_EQ(byteValue(c.key), c.value);
        const std::string boundary = innerHtml((std::string(c.name) + "|boundary").c_str());
        EXPECT_TRUE(contains(boundary, c.boundary)) << boundary;
        char header[32];
        std::snprintf(header, sizeof header, "(0x%02X)", c.value);
        EXPECT_TRUE(contains(innerHtml(c.name), header)) << innerHtml(c.name);
        // Every bit of the count is used: no grey cell.
        EXPECT_FALSE(contains(innerHtml(c.name), "disabled")) << innerHtml(c.name);
        link(std::string("qox:setBlocks:") + c.name + "|256");
        EXPECT_EQ(byteValue(c.key), c.value);
    }
    Fuses dx;
    dx.init(AvrMcuXml::instance().getPart("AVR128DA48"));
    const Case avrDx[] = {
        {"BOOTSIZE", "bootsize", "2", 2, "Der Bootbereich endet bei Byte 1024 (0x400)."},
        {"CODESIZE", "codesize", "255", 255, "Der Anwendungscode endet bei Byte 130560 (0x1FE00)"},
    };
    for (const Case& c : avrDx) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(dx.setBlocks(c.name, c.count).isEmpty());
        const FuseByte& byte = dx.bytes.getItem(dx.bytes.findName(c.name));
        EXPECT_EQ(byte.value, c.value);
        EXPECT_TRUE(contains(str(byte.boundaryText()), c.boundary)) << str(byte.boundaryText());
    }
}

TEST_F(EditorTest, TheEditorOpensWithTheBytesSetToBeBurntAndTakesATypedCount)
{
    set("mcu", "ATtiny1614");
    set("fusesByName", "bodcfg=0x54;bootend=0x08");
    open("ATtiny1614");
    EXPECT_EQ(byteValue("bodcfg"), 0x54);
    EXPECT_EQ(byteValue("bootend"), 0x08);
    EXPECT_TRUE(checked("bodcfg_chk_id"));
    EXPECT_TRUE(checked("bootend_chk_id"));
    EXPECT_FALSE(checked("wdtcfg_chk_id"));
    // A count typed but not yet told by the page is taken when the values are.
    SHtmlInputElement count(dialog.control.getElement("BOOTEND|blocks").getInterface());
    count.put_value("12");
    EXPECT_EQ(link("qox:cmd:fuse:saveChanges"), 1);
    SMem block;
    ASSERT_TRUE(dialog.values.lookup("bootend", block));
    EXPECT_EQ(block.getAt(0), 12);
}

// A locked UPDI part: the read says it is locked and offers a chip erase, which says that
// flash and EEPROM are erased; after Yes the chip is erased through avrdude and read again.
TEST_F(EditorTest, ALockedUpdiPartIsSaidLockedErasedOnYesAndReadAgain)
{
    if (std::system("command -v avrdude >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "avrdude is not installed";
    SerialUpdiSim sim;
    sim.setLock(0x3A);
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    worker.real = true;
    set("board", "serialupdi");
    set("portSerialUpdi", device.path());
    open("ATtiny1614");
    presenter.pushAnswer(IDYES);
    putMarker();
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    pumpUntilRefilled();
    ASSERT_GE(presenter.callCount(), 1u);
    const std::string question = presenter.calls()[0].text;
    EXPECT_TRUE(contains(question, "Der ATtiny1614 ist gesperrt")) << question;
    EXPECT_TRUE(contains(question, "Flash und EEPROM werden gel\xC3\xB6scht")) << question;
    EXPECT_EQ(presenter.callCount(), 1u) << presenter.lastCall().text;
    EXPECT_EQ(sim.chipErases(), 1);
    EXPECT_FALSE(sim.isLocked());
    EXPECT_EQ(byteValue("lock"), 0xC5);
    EXPECT_TRUE(contains(innerHtml("fuseOutcome"), "Vom Controller gelesen")) << innerHtml("fuseOutcome");
    device.stop();
}

// A locked AVR Dx read in the editor: the red box says the part is locked, and the byte's
// header does not say otherwise; No, the default, to the erase erases nothing.
TEST_F(EditorTest, ALockedDxPartIsSaidLockedAndNothingOnThePageSaysItIsNot)
{
    if (std::system("command -v avrdude >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "avrdude is not installed";
    SerialUpdiSim sim(SerialUpdiSim::Target::avr128da48());
    sim.setLock(0xA33A3AA3);
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    worker.real = true;
    set("board", "serialupdi");
    set("portSerialUpdi", device.path());
    open("AVR128DA48");
    presenter.pushAnswer(IDNO);
    EXPECT_EQ(link("qox:cmd:fuse:readHW"), 1);
    for (int i = 0; i < 200 && innerHtml("fuseOutcome").empty(); ++i)
        pump(20);
    const std::string outcome = innerHtml("fuseOutcome");
    EXPECT_TRUE(contains(outcome, "Der AVR128DA48 ist gesperrt")) << outcome;
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().flags & MB_DEFMASK, MB_DEFBUTTON2);
    EXPECT_EQ(sim.chipErases(), 0);
    // The byte's header speaks of the value the editor holds, not of the chip.
    EXPECT_FALSE(contains(innerHtml("BYTETABS"), "Nicht gesperrt")) << innerHtml("BYTETABS");
    EXPECT_TRUE(contains(innerHtml("BYTETABS"), "Dieser Wert sperrt nicht.")) << innerHtml("BYTETABS");
    device.stop();
}
