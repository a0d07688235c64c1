// The avrdude output filter: every rule on the old "avrdude.exe:" wording and on how
// avrdude 7.1 words the same message, the remembered USB finding, the blank-line
// handling, whole runs of real avrdude 7.1 output, and the hints in English.
#include "AvrdudeOutputFilter.h"
#include "OutputManager.h"
#include "SLanguage.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One filter call and its result. The unnamed namespace matters here, since other test sources
// define a Case of their own with different members.
struct Case {
    const char* name;
    const char* input;
    // A null pointer stands for the connection hint with a line feed, which differs from "", the
    // result of a line that is dropped completely.
    const char* expected;
};

// The literal is split after each \xFC because a hex escape takes in every hex digit that follows,
// and the b and f that come next are hex digits. The byte is the u umlaut in Latin-1.
const char* const kCheckHint = "Bitte \xFC" "berpr\xFC" "fen Sie den Anschluss und ihre Einstellungen genau.";

// Each case on a fresh filter (nothing remembered yet).
const Case kCases[] = {
    // rule 1: a USB programmer's report becomes a finding with a port link
    {"usb found", "avrdude.exe: usbdev_open(): Found AVRISP mkII, serno: 12345",
     "gefunden: <b>AVRISP mkII</b> an <b>usb:23:45</b>&nbsp;<a href=\"qox:cmd:setPort:usb:23:45\">&uuml;bernehmen</a>"},
    {"usb found 7", "avrdude: usbdev_open(): found AVRISP mkII, serno: 000200012345",
     "gefunden: <b>AVRISP mkII</b> an <b>usb:23:45</b>&nbsp;<a href=\"qox:cmd:setPort:usb:23:45\">&uuml;bernehmen</a>"},
    // rule 2
    {"signature", "avrdude.exe: expected signature for ATmega8 is 1E 93 07", "Der gefundene Prozessor ist kein ATmega8."},
    {"signature 7", "avrdude error: expected signature for ATmega168 is 1E 94 06",
     "Der gefundene Prozessor ist kein ATmega168."},
    // rule 3
    {"check chip", "         Double check chip, or use -F to override this check.\r\n", "         "},
    {"check chip 7", "        double check chip or use -F to override this check\r\n", "        "},
    // rule 4
    {"usbdev other", "avrdude.exe: usbdev_open(): did not find any USB device \"usb\"",
     "USB Device: did not find any USB device \"usb\""},
    {"usbdev other 7", "avrdude: usbdev_open(): did not find any USB device \"usb\"",
     "USB Device: did not find any USB device \"usb\""},
    // rule 5
    {"using", "         Using Port                    : /dev/pts/N", "Port                    : /dev/pts/N"},
    // rule 6: the name goes, the blank after it stays
    {"name", "avrdude.exe: writing flash", " writing flash"},
    {"name upper case", "AVRDUDE.EXE: writing flash", " writing flash"},
    {"name any dot", "avrdudeXexe: writing flash", " writing flash"},
    {"name 7", "avrdude: 8192 bytes of flash written", " 8192 bytes of flash written"},
    {"name 7 error", "avrdude error: timeout communicating with programmer", " timeout communicating with programmer"},
    {"name 7 warning", "avrdude warning: cannot set bit clock", " cannot set bit clock"},
    {"name 7 os error", "avrdude OS error: cannot open port /dev/ttyNONE: No such file or directory",
     " cannot open port /dev/ttyNONE: No such file or directory"},
    {"name 7 function", "avrdude main() error: unable to open programmer avrispmkII on port usb:xxyy",
     " unable to open programmer avrispmkII on port usb:xxyy"},
    // rule 7
    {"connections", "         Double check connections and try again, or use -F to override\r\n", nullptr},
    {"connections 7", "        - double check the connections and try again\r\n", nullptr},
    // rule 8
    {"this check", "         this check.\r\n", ".\r\n"},
    {"this check 7", "        - use -F to override this check\r\n", "\r\n"},
    // rule 9
    {"not responding", "avrdude.exe: AVR device not responding\r\n", "\n"},
    // rule 10
    {"init failed", "avrdude.exe: initialization failed, rc=-1", "Initialisierung fehlgeschlagen."},
    {"init failed 7", "avrdude main() error: initialization failed, rc=-1", "Initialisierung fehlgeschlagen."},
    // rule 11
    {"unknown usb", "Port: usb:??:??", "Port: <i>unbekannt</i>"},
    // rule 12
    {"failed", "lfuse ***failed;", "lfuse FEHLER"},
    // rules 13, 14: working links
    {"isp speed", "ISP-Speed: 250 ok", "ISP-Speed: <a href=\"qox:cmd:setIspSpeed:250\">250</a> ok"},
    {"par speed", "Parallel-Speed: 12 ok", "Parallel-Speed: <a href=\"qox:cmd:setParSpeed:12\">12</a> ok"},
    // rule 15
    {"busses", "avrdude.exe: found 5 busses\r\n", " "},
    // rule 16
    {"version", "avrdude.exe: Version 5.10, compiled on Jan 19 2010\r\n", ""},
    {"version 7", "avrdude: Version 7.1\r\n", ""},
    {"version line among others", "first\r\navrdude: Version 7.1\r\nlast\r\n", "first\r\nlast\r\n"},
    // only avrdude's own version line: "version" anywhere else stays whole
    {"our use line", "benutze: <b>STK500 version 2.x</b> an <b>/dev/ttyUSB0</b> mit<b> ATmega8</b>\r\n",
     "benutze: <b>STK500 version 2.x</b> an <b>/dev/ttyUSB0</b> mit<b> ATmega8</b>\r\n"},
    {"description", "         Description     : Atmel STK500 version 2.x firmware\r\n",
     "         Description     : Atmel STK500 version 2.x firmware\r\n"},
    {"firmware version", "         Firmware Version Controller : 2.10\r\n",
     "         Firmware Version Controller : 2.10\r\n"},
    {"path", "avrdude: reading input file /home/anna/Version 2/blink.hex\r\n",
     " reading input file /home/anna/Version 2/blink.hex\r\n"},
    {"path at line start", "/home/anna/Version 2/blink.hex\r\n", "/home/anna/Version 2/blink.hex\r\n"},
    // rule 17
    {"copyright", "             Copyright (c) 2000-2005 Brian Dean\r\n", "             "},
    {"copyright 7", "         Copyright the AVRDUDE authors;\r\n", "         "},
    {"copyright 7 see", "         see https://github.com/avrdudes/avrdude/blob/main/AUTHORS\r\n", "         "},
    // rule 18
    {"config file", "         System wide configuration file is /etc/avrdude.conf\r\n", "         "},
    // rule 19
    {"no usb device",
     "avrdude.exe: usbdev_open(): did not find any (matching) USB device \"usb:????\"\r\n", ""},
    {"no usb device 7",
     "avrdude: usbdev_open(): did not find any (matching) USB device \"usb:????\" (0x03eb:0x2104)\r\n", ""},
    // rules 20 to 26
    {"no sections", "avrdude.exe: there are no sections to be copied!", " "},
    {"device code", "Device code: 0x44\r\n", ""},
    {"supports", "Programmer supports the following devices:\r\n", ""},
    {"initialized", "avrdude.exe: AVR device initialized and ready to accept instructions\r\n", " "},
    {"initialized 7", "avrdude: AVR device initialized and ready to accept instructions\r\n", " "},
    {"signature line", "avrdude: device signature = 0x1e9307 (probably m8)\r\n", " "},
    {"thank you", "avrdude.exe done.  Thank you.\r\n", ""},
    {"thank you 7", "avrdude done.  Thank you.\r\n", ""},
    {"verification", "avrdude: verification error, first mismatch at byte 0x0000\r\n", " "},
    {"verification 2", "verification error; content mismatch\r\n", ""},
    // avrdude 7 without -q: its bars and what it says of the run's files go, the rest stays
    {"bar", "Writing | ################################################## | 100% 0.53s\r\n", ""},
    {"bar cut short", "Writing | #####--------------------------------------------- | 10% 10.07s\r\n", ""},
    {"erase note", "avrdude: Note: flash memory has been specified, an erase cycle will be performed.\r\n", ""},
    {"erase note 2", "         To disable this feature, specify the -D option.\r\n", ""},
    {"input file", "avrdude: reading input file /tmp/_tmpQoxRes1_2/qox3.hex for flash\r\n", ""},
    {"input sections", "         with 4096 bytes in 1 section within [0, 0xfff]\r\n", ""},
    {"input pages", "         using 64 pages and 0 pad bytes\r\n", ""},
    {"writing", "avrdude: writing 4096 bytes flash ...\r\n", ""},
    {"verifying", "avrdude: verifying flash memory against /tmp/_tmpQoxRes1_2/qox3.hex\r\n", ""},
    {"reading memory", "avrdude: reading flash memory ...\r\n", ""},
    {"output file", "avrdude: writing output file /tmp/_tmpQoxRes1_2/qox4.tmp\r\n", ""},
    {"erasing stays", "avrdude: erasing chip\r\n", " erasing chip\r\n"},
    {"verified stays", "avrdude: 4096 bytes of flash verified\r\n", " 4096 bytes of flash verified\r\n"},
    // anything else passes unchanged; nothing gives nothing
    {"plain", "Flash ... erfolgreich (1.20 s)", "Flash ... erfolgreich (1.20 s)"},
    {"empty", "", ""},
};

// Runs the table through filter one call at a time, so each row shows what all rules together make
// of a text, not what a single rule does.
TEST(AvrdudeOutputFilterTest, EveryRuleOnBothWordings)
{
    for (const Case& c : kCases) {
        // Must be new for each row: after a USB finding the next line is dropped, and after output
        // with a line end blank text is dropped, so a shared filter would make results depend on
        // the order of the rows.
        AvrdudeOutputFilter filter;
        std::string expected;
        // Null has to be tested before the assignment, because building a std::string from a null
        // pointer is undefined.
        if (c.expected)
            expected = c.expected;
        else
            expected = std::string(kCheckHint) + "\n";   // rule 7 keeps only the LF
        // The row's name is printed on failure, as several rows have the same expected text.
        EXPECT_EQ(str(filter.filter(c.input)), expected) << c.name;
    }
}

// avrdude's progress bar, as it grows mark by mark and when it is closed: its action and
// the percent of its marks; other text is no bar.
TEST(AvrdudeOutputFilterTest, ProgressBarsGiveTheirActionAndPercent)
{
    struct Bar {
        const char* text;
        bool bar;
        const char* action;
        int percent;
    };
    // A full bar has 50 marks, so each # counts 2 percent: 25 marks give 50 and 15 give 30, with
    // or without the closing figures. A line break in front is accepted, but the blank after the
    // bar sign is required, so a text that ends at the sign is no bar.
    const Bar bars[] = {
        {"\nWriting | ", true, "Writing", 0},
        {"Writing | #########################", true, "Writing", 50},
        {"Reading | ################################################## | 100% 0.04s", true, "Reading", 100},
        {"Writing | ###############------------- | 30% 1.48s", true, "Writing", 30},
        {"avrdude: writing 4096 bytes flash ...", false, "", 0},
        {"Writing |", false, "", 0},
        {"", false, "", 0},
    };
    for (const Bar& b : bars) {
        SString action;
        // Starts at a value no bar can give, so that a percent left unset is not mistaken for the
        // 0 of a bar that has just begun.
        int percent = -1;
        EXPECT_EQ(AvrdudeOutputFilter::progressBar(b.text, action, percent), b.bar) << b.text;
        // For other text only the return value counts; action and percent are not checked there,
        // and the table's "" and 0 are mere fillers.
        if (!b.bar)
            continue;
        EXPECT_EQ(str(action), b.action) << b.text;
        EXPECT_EQ(percent, b.percent) << b.text;
    }
}

// A finding becomes markup, and what avrdude said of the device stays text inside it; a line
// without a finding stays text, whatever it holds.
TEST(AvrdudeOutputFilterTest, AFindingIsMarkupWithAvrdudesWordsAsText)
{
    AvrdudeOutputFilter filter;
    // Starts false, so the true expected below must come from the filter.
    bool markup = false;
    // Only the device name is escaped: its angle brackets and single quotes become entities, while
    // the bold tags and the link are the filter's own. The port is taken from the end of the
    // serial number, where 2345 becomes usb:23:45.
    EXPECT_EQ(str(filter.filter("avrdude: usbdev_open(): found <img src=x onerror='y'>, serno: 000200012345",
                                &markup)),
              "gefunden: <b>&lt;img src=x onerror=&#39;y&#39;&gt;</b> an <b>usb:23:45</b>&nbsp;<a "
              "href=\"qox:cmd:setPort:usb:23:45\">&uuml;bernehmen</a>");
    EXPECT_TRUE(markup);
    // The first filter would drop this line as the one that follows a finding, so the text case
    // needs a new one.
    AvrdudeOutputFilter fresh;
    // The flag still holds true from the finding. The false expected next therefore shows that the
    // filter writes it for plain text as well, and that a caller may reuse one variable.
    EXPECT_EQ(str(fresh.filter("avrdude: cannot open port <b>x</b>", &markup)), " cannot open port <b>x</b>");
    EXPECT_FALSE(markup);
}

TEST(AvrdudeOutputFilterTest, TheLineAfterAUsbFindingIsDroppedThenOutputFlowsAgain)
{
    // Both wordings have to set the same memory, so the whole sequence is run once for each.
    for (const char* finding : {"avrdude.exe: usbdev_open(): Found AVRISP mkII, serno: 12345",
                                "avrdude: usbdev_open(): found AVRISP mkII, serno: 000200012345"}) {
        // One filter for the whole sequence, because the dropping depends on what the previous
        // calls left behind.
        AvrdudeOutputFilter filter;
        EXPECT_FALSE(filter.filter(finding).isEmpty());
        EXPECT_TRUE(filter.isUsbFound());
        // A line without a word character does not count as the following line.
        EXPECT_EQ(str(filter.filter("  ")), "  ");
        // White space passed through and the finding is still pending, so the line to be dropped
        // is yet to come.
        EXPECT_TRUE(filter.isUsbFound());
        // Swallowed whole, although on a new filter the same message would come out with the USB
        // Device prefix of rule 4.
        EXPECT_EQ(str(filter.filter("avrdude: usbdev_open(): seen device from vendor Atmel")), "");
        // The memory covers a single line; once that is dropped it is cleared, and the following
        // text comes through unchanged.
        EXPECT_FALSE(filter.isUsbFound());
        EXPECT_EQ(str(filter.filter("next line")), "next line");
    }
}

// Follows one filter through a series of calls in which each result depends on how the last output
// ended. The calls cannot be reordered without changing the expected texts.
TEST(AvrdudeOutputFilterTest, BlankLinesAfterALineEndGoButNotAfterOpenText)
{
    AvrdudeOutputFilter filter;
    // Nothing remembered yet: leading blank lines stay.
    EXPECT_EQ(str(filter.filter("\r\nfirst\r\n")), "\r\nfirst\r\n");
    // After a line end: a blank line, white space and leading blank lines go.
    EXPECT_EQ(str(filter.filter("\r\n")), "");
    // White space in front of the break makes no difference; the call still counts as blank.
    EXPECT_EQ(str(filter.filter("   \r\n")), "");
    // On a new filter this line leaves a single blank, as its row in the table shows. Here the
    // last output ended a line, so that remainder is dropped too.
    EXPECT_EQ(str(filter.filter("avrdude: AVR device initialized and ready to accept instructions\r\n")), "");
    // Only the breaks in front of the text go; the one that ends it stays and becomes the line end
    // remembered for the next call.
    EXPECT_EQ(str(filter.filter("\r\n\r\nsecond\r\n")), "second\r\n");
    // Text without a line end: the next line break is kept, it ends that text.
    EXPECT_EQ(str(filter.filter("open")), "open");
    // The same input gave nothing a few calls earlier. The difference is that open has no line
    // end, so dropping this break would join it to the text that follows.
    EXPECT_EQ(str(filter.filter("\r\n")), "\r\n");
    // The break that was passed on is now itself the remembered output.
    EXPECT_EQ(str(filter.getLastOutput()), "\r\n");
    // A dropped call does not change what is remembered.
    EXPECT_EQ(str(filter.filter("avrdude: Version 7.1\r\n")), "");
    // If the dropped version line were remembered as empty output, the filter would lose the
    // knowledge that a line had just ended.
    EXPECT_EQ(str(filter.getLastOutput()), "\r\n");
}

// Lines of a fixture file, without its closing "exit N" line.
std::vector<std::string> fixtureLines(const char* name)
{
    // The directory comes from a macro set by the build. A file that cannot be opened raises no
    // error here and gives an empty list, so callers have to check for that.
    std::ifstream in(std::string(ZENTRIM_FIXTURES_DIR) + "/avrdude-7.1/" + name);
    std::vector<std::string> lines;
    std::string line;
    // getline removes the line feed, so the entries have none; users of the list add the ending
    // they need.
    while (std::getline(in, line))
        lines.push_back(line);
    // The emptiness test must come first, since back() on an empty vector is undefined. Searching
    // from position 0 makes rfind a prefix test, and only the last line is looked at.
    if (!lines.empty() && lines.back().rfind("exit ", 0) == 0)
        lines.pop_back();
    return lines;
}

// What the page would show of a run: every line through outLine, the parts joined.
std::string shown(const char* fixture)
{
    // A new manager for each run, so nothing remembered from one fixture can affect the page of
    // the next.
    OutputManager out;
    std::vector<std::string> lines = fixtureLines(fixture);
    // A fixture that is missing would give an empty page, on which all checks for absent text
    // would pass. This makes such a run fail.
    EXPECT_FALSE(lines.empty()) << fixture;
    for (const std::string& line : lines)
        out.outLine(line.c_str());
    std::string page;
    SString text;
    // The output is fetched in parts until none is left; text is cleared after each one so that no
    // part can end up on the page twice.
    while (out.takeOutput(text, 0)) {
        page += str(text);
        text.clear();
    }
    return page;
}

// Checks whole pages in place of single lines, where the filter's memory and the order of the
// lines take effect. Text that must be gone is paired with text that must remain, since a filter
// that drops everything would satisfy the first kind alone.
TEST(AvrdudeOutputFilterTest, RealRunsOfAvrdude71ShowOnlyWhatMatters)
{
    // The banner, configuration, greeting and signature lines of a verbose run are gone.
    std::string verbose = shown("verbose.out");
    // The name is searched with its colon and blank, the form in which avrdude puts it before a
    // message.
    for (const char* noise : {"avrdude: ", "Version 7.1", "Copyright", "AUTHORS", "System wide",
                              "initialized and ready", "device signature", "Thank you"})
        EXPECT_EQ(verbose.find(noise), std::string::npos) << noise;
    EXPECT_NE(verbose.find("Programmer              : stk500v2"), std::string::npos);
    // The programmer's description and versions stay whole lines.
    for (const char* line : {"         Description     : Atmel STK500 version 2.x firmware\r\n",
                             "         Hardware Version: 2\r\n",
                             "         Firmware Version Controller : 2.10\r\n"})
        EXPECT_NE(verbose.find(line), std::string::npos) << line;

    // The search is stricter here: the name must not appear in any form, while the safemode notice
    // has to stay readable.
    std::string quiet = shown("search-signature.out");
    EXPECT_EQ(quiet.find("avrdude"), std::string::npos);
    EXPECT_EQ(quiet.find("signature ="), std::string::npos);
    EXPECT_NE(quiet.find("\"safemode\" feature no longer supported"), std::string::npos);

    // The hint names the part that was asked for, not the one on the board, and avrdude's own
    // advice to double check the chip is removed.
    std::string wrongPart = shown("burn-wrong-part.out");
    EXPECT_NE(wrongPart.find("Der gefundene Prozessor ist kein ATmega168."), std::string::npos);
    EXPECT_EQ(wrongPart.find("double check chip"), std::string::npos);

    std::string noPort = shown("no-port.out");
    // The blank in front is what rule 6 leaves when it takes the name away, so it belongs to the
    // expected text.
    EXPECT_NE(noPort.find(" cannot open port /dev/ttyNONE"), std::string::npos);
    EXPECT_NE(noPort.find(" unable to open programmer stk500v2 on port /dev/ttyNONE"), std::string::npos);
    EXPECT_EQ(noPort.find("avrdude"), std::string::npos);

    std::string usb = shown("usb-list.out");
    EXPECT_NE(usb.find("USB Device: did not find any (matching) USB device \"usb:xxyy\""), std::string::npos);
    EXPECT_EQ(usb.find("Copyright"), std::string::npos);
}

// The rules matched by hand give what their patterns give: on every line of the real runs (as
// outLine hands them on, and bare), on every case above, and on the texts that try where a
// hand could go wrong (words twice, cases, optional letters, several lines, line breaks where
// the patterns' '.' is asked).
TEST(AvrdudeOutputFilterTest, RulesMatchedByHandGiveWhatTheirPatternsGive)
{
    // Collects all subjects first, so that every text from the three sources goes through the same
    // comparison at the end.
    std::vector<std::string> texts;
    for (const char* fixture : {"burn-flash-ok.out", "burn-flash-ok-q.out", "burn-wrong-part.out", "fuse-ok.out",
                                "missing-file.out", "no-answer.out", "no-port.out", "read-flash-ok.out",
                                "search-signature.out", "usb-list.out", "usb-no-device.out", "verbose.out",
                                "port-not-serial.out", "skipped-fuse.out", "unknown-programmer.out"}) {
        const std::vector<std::string> lines = fixtureLines(fixture);
        // An unreadable fixture would only shrink the set of texts, and the comparison would still
        // pass, so it is reported here.
        EXPECT_FALSE(lines.empty()) << fixture;
        // The run as one text with bare line feeds, which tries rules that must find several
        // matches or stop at the end of a line.
        std::string whole;
        for (const std::string& line : lines) {
            texts.push_back(line);
            // Both forms are needed because many rules also take the line break with them, and may
            // behave differently when there is none.
            texts.push_back(line + "\r\n");
            whole += line + "\n";
        }
        texts.push_back(whole);
    }
    // Only the inputs are used. What a rule should give does not matter here, just that both ways
    // of matching give the same.
    for (const Case& c : kCases)
        texts.push_back(c.input);
    // Mostly near misses and pairs: page and pages for an optional letter, two dots against three,
    // \r against \n where a pattern has a dot, a rule's words twice in one text, and bytes above
    // 0x7F. Not every entry is meant to match; when nothing matches, both ways have to agree on
    // that too. Neighbouring literals without a comma form one entry, as in the erase cycle note.
    const char* const tricky[] = {
        "AVRDUDE.EXE: x", "avrdude OS error: x", "Avrdude Main() Error: x", "avrdude foo() OS warning: x",
        "avrdude (): x", "avrdude  error: x", "avrdude error x", "avrdude\rexe: x", "avrdude\nexe: x",
        "xavrdude: avrdude: twice", "avrdude warning:avrdude:", "avrdude_x() error: y", "avrdude a/b() error: y",
        "avrdude done.  Thank you.\r\navrdude: second\r\n", "avrdudeXexe done.  thank you", "AVRDUDE.exe DONE!  THANK YOU",
        "avrdude done.\r  Thank you.", "avrdude.exe done,  thank you\r\nrest", "avrdude done.  thank yo",
        "avrdude: reading input file a for b for flash\r\n", "reading input file  for x", "reading input file x for \r\n",
        "  Reading Input File /a b/c.hex for eeprom   \r\n\r\n  next", "reading input file a for b\r for c",
        "reading input file a\n for b", "reading input file a for b\nreading input file c for d\n",
        "  with 1 bytes in 2 sections within [0]\n", "with 12 byte in 1 section within", "With 12 Bytes in 1 Sections Within x",
        "with x bytes in 1 section within", "with 12 bytesin 1 section within ", "3 page and 4 pad byte",
        " 3 pages and 4 pad bytes\r\n 5 pages and 6 pad bytes\r\n", "3 pages and pad bytes",
        "writing 10 bytes eeprom/x ...   \r\n\r\n", "Writing 1 Byte flash ...", "writing 10 bytes  flash ...",
        "writing 10 bytes flash ..", "writing 10 bytes fl-ash ...", "  verifying flash memory against x\r\nverifying eeprom memory against y\r\n",
        "verifying  flash memory against x", "VERIFYING lfuse MEMORY AGAINST 0x62:", "reading flash memory ...\r\n\r\n x",
        "reading input memory ...", "reading flash memory..", "Note: flash memory has been specified, an erase cycle will be "
        "performed.\r\nNote: flash memory has been specified, an erase cycle will be performed\r\n",
        "  NOTE: FLASH MEMORY HAS BEEN SPECIFIED, AN ERASE CYCLE WILL BE PERFORMED", "To disable this feature, specify the -d option",
        "x To disable this feature, specify the -D option.", "using using x", " Using Port : x", "usingx", "\tusing \r\n",
        "device signature = 0x1e950f\r\ndevice signature = 0x1e9307", "Device Signature =", "device signature=",
        "System wide configuration file is x\r\nsystem wide configuration file", "Device code: 1\nDevice code: 2\n",
        "AVR device initialized and ready to accept instructions", "avr device initialized and ready to accept",
        "\r\n \r\n  text", " \t ", "\r\n", "\n\n\n", " \r\n\r\n \t", "  \v\f x\n", "x\n", "\xFC \xA0\n",
        "\xC4VRDUDE: x", "avrdude\xFC: x", "Writing | ### | 100% 0.53s\r\n", "  Reading |  | 5% 1s",
        "writing | # | 1% 1s", "Writing | #- | 10% 1.0 s\r\nWriting | # | 2% 3s", "Writing | x | 1% 1s",
        "Writing | ## | 1%  1s", "Writing | ## | 100% .s", "Writing | ## | 100% 1S", "Writing | ## | % 1s",
        "Reading | ## | 12% 1.5s trailing\nnext",
    };
    for (const char* text : tricky)
        texts.push_back(text);
    for (const std::string& text : texts) {
        SString subject;
        // Appended with its length, so the subject holds exactly the bytes of the string,
        // including control characters and those above 0x7F.
        subject.append(text.data(), int(text.size()));
        // Called without a filter object, so no remembered state plays a part. An empty list means
        // agreement; comparing with a vector makes a failure print the entries that differ, next
        // to the text.
        EXPECT_EQ(AvrdudeOutputFilter::handRulesDisagreeingOn(subject), std::vector<int>()) << text;
    }
}

// With English loaded every hint is English, and whole real runs show no German word.
TEST(AvrdudeOutputFilterTest, HintsFollowTheLanguage)
{
    // Nothing hands this object to the filters or to shown(), so they pick up the language through
    // shared state. It has to be set before the first filter call and live until the end of the
    // test.
    SLanguage language;
    language.language = "en";
    // The link target must be the same as in German; only the wording changes. The connections row
    // has no line end, so unlike its German counterpart it expects none after the hint.
    const Case english[] = {
        {"usb found", "avrdude: usbdev_open(): found AVRISP mkII, serno: 000200012345",
         "found: <b>AVRISP mkII</b> on <b>usb:23:45</b>&nbsp;<a href=\"qox:cmd:setPort:usb:23:45\">take over</a>"},
        {"signature", "avrdude error: expected signature for ATmega168 is 1E 94 06",
         "The controller found is no ATmega168."},
        {"connections", "        - double check the connections and try again",
         "Please check the connection and your settings carefully."},
        {"init", "avrdude.exe: initialization failed, rc=-1", "Initialisation failed."},
        {"unknown usb", "port usb:??:??", "port <i>unknown</i>"},
        {"failed", "flash ***failed;", "flash FAILED"},
    };
    for (const Case& c : english) {
        // New for each row, since the first one is a USB finding and would swallow the row after
        // it.
        AvrdudeOutputFilter filter;
        EXPECT_EQ(str(filter.filter(c.input)), c.expected) << c.name;
    }
    // The search is case-sensitive, hence both Fehler and FEHLER. The entry bernehmen leaves out
    // its first letter, so it matches however the umlaut is written. The short words have blanks
    // around them to keep them from matching inside English words, as der would in under.
    const char* const german[] = {"Fehler", "FEHLER", "gefunden", "Prozessor", "Bitte", "Initialisierung",
                                  "unbekannt", "bernehmen", "nicht", " der ", " die ", " und "};
    for (const char* fixture : {"burn-flash-ok.out", "burn-flash-ok-q.out", "burn-wrong-part.out", "fuse-ok.out",
                                "missing-file.out", "no-answer.out", "no-port.out", "read-flash-ok.out",
                                "search-signature.out", "usb-list.out", "usb-no-device.out", "verbose.out"}) {
        // Goes through OutputManager like a real run, so German text added outside the filter
        // rules would be found as well.
        const std::string page = shown(fixture);
        for (const char* word : german)
            EXPECT_EQ(page.find(word), std::string::npos) << fixture << ": " << word << "\n" << page;
    }
}

} // namespace
