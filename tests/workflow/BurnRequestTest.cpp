// The burn request before any programmer is touched: the check of the settings with its
// messages, the fuse string, the question before fuse bytes change, and which requests
// reach the avrdude way at all (seen through a fake avrdude).
#include "DudeWorkerSupport.h"
#include "PtyDevice.h"

#include "ZentrimConfig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char* const kLowFormat = "Low-Fuse hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F verwenden.\r\n";
const char* const kHighFormat = "High-Fuse hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F verwenden.\r\n";
const char* const kExtFormat = "Extended-Fuse hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F verwenden.\r\n";
const char* const kLockFormat = "Lockbits hat ein ung\xFCltiges Format, bitte zwei Stellen 0-9/A-F verwenden.\r\n";

using Settings = std::vector<std::pair<std::string, std::string>>;

TEST(BurnRequest, CheckBurnSettingsMessages)
{
    WorkflowEnv env;
    const std::string present = env.dir.write("prog.hex", ":00000001FF\r\n");
    const std::string missing = env.dir.file("missing.hex");
    const std::string flashMissing = "Flash-Datei nicht gefunden: '" + missing + "'\r\n";
    struct Case {
        Settings settings;    // laid over the defaults
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{{"chkFlash", "TRUE"}, {"dateiFlash", present}}, ""},
        {{{"chkFlash", "TRUE"}, {"dateiFlash", missing}}, flashMissing},
        {{{"chkFlash", "true"}, {"dateiFlash", missing}}, ""},
        {{{"chkEEprom", "TRUE"}, {"dateiEEprom", missing}}, "EEPROM-Datei nicht gefunden: '" + missing + "'\r\n"},
        {{{"chkEEprom", "TRUE"}, {"dateiEEprom", ""}}, "EEPROM-Datei nicht gefunden: ''\r\n"},
        // Fuse values: exactly two hexadecimal digits, either case.
        {{{"chkFuse", "TRUE"}, {"chkFuseLow", "TRUE"}, {"fuseLow", "3f"}}, ""},
        {{{"chkFuse", "TRUE"}, {"chkFuseLow", "TRUE"}, {"fuseLow", "A0"}}, ""},
        {{{"chkFuse", "TRUE"}, {"chkFuseLow", "TRUE"}, {"fuseLow", "3"}}, kLowFormat},
        {{{"chkFuse", "TRUE"}, {"chkFuseLow", "TRUE"}, {"fuseLow", "3fg"}}, kLowFormat},
        {{{"chkFuse", "TRUE"}, {"chkFuseLow", "TRUE"}, {"fuseLow", "0x3f"}}, kLowFormat},
        {{{"chkFuse", "TRUE"}, {"chkFuseLow", "TRUE"}, {"fuseLow", "3f\n"}}, kLowFormat},
        {{{"chkFuse", "TRUE"}, {"chkFuseLow", "TRUE"}, {"fuseLow", ""}}, kLowFormat},
        // A value is checked only when both its switch and chkFuse are on.
        {{{"chkFuse", "FALSE"}, {"chkFuseLow", "TRUE"}, {"fuseLow", "zz"}}, ""},
        {{{"chkFuse", "TRUE"}, {"chkFuseLow", "FALSE"}, {"fuseLow", "zz"}}, ""},
        {{{"chkFuse", "TRUE"}, {"chkFuseLow", "TRUE"}, {"fuseLow", "x"}, {"chkFuseHigh", "TRUE"}, {"fuseHigh", "x"},
          {"chkFuseExt", "TRUE"}, {"fuseExt", "x"}, {"chkLock", "TRUE"}, {"lock", "x"}},
         std::string(kLowFormat) + kHighFormat + kExtFormat + kLockFormat},
        // Board and controller count with their priority overrides.
        {{{"board", ""}}, "Es wurde kein Board eingestellt. Bitte stellen Sie das korrekte Board ein.\r\n"},
        {{{"board", ""}, {"priorityBoard", "stk500v2"}}, ""},
        {{{"mcu", ""}}, "Es wurde kein Controller eingestellt. Bitte stellen Sie den korrekten Controller ein.\r\n"},
        {{{"mcu", ""}, {"priorityMcu", "ATmega8"}}, ""},
        // Every check runs; the messages come in their order.
        {{{"chkFlash", "TRUE"}, {"dateiFlash", missing}, {"chkFuse", "TRUE"}, {"chkFuseLow", "TRUE"},
          {"fuseLow", "3"}, {"mcu", ""}},
         flashMissing + kLowFormat +
             "Es wurde kein Controller eingestellt. Bitte stellen Sie den korrekten Controller ein.\r\n"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        ZentrimConfig config;
        config.setDefaults();
        for (const auto& [key, value] : cases[i].settings)
            config.setValue(key.c_str(), value.c_str());
        EXPECT_EQ(str(config.checkBurnSettings()), cases[i].expected);
    }
}

TEST(BurnRequest, FuseSetTable)
{
    struct Case {
        Settings settings;
        const char* expected;
        const char* refusal;   // a part of the error when the bytes are refused
    };
    const std::vector<Case> cases = {
        {{}, "", nullptr},
        {{{"chkFuse", "TRUE"}}, "", nullptr},
        {{{"chkFuse", "TRUE"}, {"chkFuseLow", "TRUE"}, {"fuseLow", "e1"}, {"chkFuseHigh", "TRUE"}, {"fuseHigh", "d9"}},
         "lfuse=0xE1;hfuse=0xD9", nullptr},
        {{{"chkFuse", "TRUE"}, {"chkLock", "TRUE"}, {"lock", "3c"}}, "lock=0x3C", nullptr},
        {{{"chkFuse", "TRUE"}, {"chkLock", "TRUE"}, {"lock", "3F"}, {"chkFuseExt", "TRUE"}, {"fuseExt", "ff"},
          {"chkFuseHigh", "TRUE"}, {"fuseHigh", "99"}, {"chkFuseLow", "TRUE"}, {"fuseLow", "aB"}},
         "lfuse=0xAB;hfuse=0x99;efuse=0xFF;lock=0x3F", nullptr},
        // Without chkFuse no part, whatever the four switches say.
        {{{"chkFuse", "FALSE"}, {"chkFuseLow", "TRUE"}, {"fuseLow", "e1"}, {"chkLock", "TRUE"}, {"lock", "3c"}}, "",
         nullptr},
        {{{"chkFuse", "TRUE"}, {"chkFuseLow", "true"}, {"fuseLow", "e1"}}, "", nullptr},
        // The fuse editor's AVR Dx lock key goes whole with the other bytes by name. (The
        // controller comes first: its choices are its own.)
        {{{"mcu", "AVR128DA48"}, {"chkFuse", "TRUE"}, {"fusesByName", "bodcfg=0x54;lock=0x5C,0xC5,0xC5,0x5C"}},
         "bodcfg=0x54;lock=0x5C,0xC5,0xC5,0x5C", nullptr},
        // Bytes by name that cannot be read are never left out silently: nothing is burnt.
        {{{"chkFuse", "TRUE"}, {"fusesByName", "bodcfg=0x54;lock=0x5C,,0x5C"}}, "", "lock: '0x5C,,0x5C'"},
        {{{"chkFuse", "TRUE"}, {"fusesByName", "bodcfg=0x54;=0x3A"}}, "", "(bodcfg=0x54;=0x3A)"},
        // One lock: the same value from the field and by name is burnt once; two values are
        // refused, each named with its place.
        {{{"mcu", "ATtiny1614"}, {"chkFuse", "TRUE"}, {"chkLock", "TRUE"}, {"lock", "c5"}, {"fusesByName", "lock=0xC5"}},
         "lock=0xC5", nullptr},
        {{{"mcu", "ATtiny1614"}, {"chkFuse", "TRUE"}, {"chkLock", "TRUE"}, {"lock", "C5"}, {"fusesByName", "lock=0x3A"}},
         "", "lock = 3A (Fuse-Editor oder Fuse-Datei, Bytes nach Namen)\r\nlock = C5 (Lock-Feld des Fensters)"},
    };
    BurnWorker t;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        t.worker.config.setDefaults();
        for (const auto& [key, value] : cases[i].settings)
            t.worker.config.setValue(key.c_str(), value.c_str());
        FuseSet fuses;
        SString error;
        EXPECT_EQ(t.worker.getFuses(fuses, error), cases[i].refusal == nullptr) << str(error);
        EXPECT_EQ(str(fuses.text()), cases[i].expected);
        if (cases[i].refusal) {
            EXPECT_NE(str(error).find(cases[i].refusal), std::string::npos) << str(error);
        }
    }
    // A lock the command line gives by name replaces the window's lock field, saying so.
    t.worker.config.setDefaults();
    for (const auto& [key, value] : Settings{{"mcu", "ATtiny1614"}, {"chkFuse", "TRUE"}, {"chkLock", "TRUE"},
                                             {"lock", "C5"}, {"fusesByName", "bodcfg=0x54;lock=0x00"}})
        t.worker.config.setValue(key.c_str(), value.c_str());
    t.worker.commandLineNamed = "bodcfg=0x54;lock=0x00";
    FuseSet fuses;
    SString error;
    EXPECT_TRUE(t.worker.getFuses(fuses, error)) << str(error);
    EXPECT_EQ(str(fuses.text()), "bodcfg=0x54;lock=0x00");
    EXPECT_TRUE(anyLineHas(t.lines(), "Der Lock-Wert C5 des Fensters wird nicht gebrannt: die Kommandozeile gibt "
                                      "-F=lock:00."));

    // Settings saved before choices belonged to a controller may hold an AVR Dx's bytes with an
    // ATmega328P: no page shows them for it, and they are not burnt onto it, which the run
    // says. Bytes the command line names are burnt or refused.
    t.worker.config.setDefaults();
    t.worker.commandLineNamed = "";
    for (const auto& [key, value] : Settings{{"mcu", "ATmega328P"}, {"chkFuse", "TRUE"}, {"chkFuseLow", "TRUE"},
                                             {"fuseLow", "E2"}, {"fusesByName", "codesize=0x10;bootsize=0x02"}})
        t.worker.config.setValue(key.c_str(), value.c_str());
    EXPECT_TRUE(t.worker.getFuses(fuses, error)) << str(error);
    EXPECT_EQ(str(fuses.text()), "lfuse=0xE2");
    EXPECT_TRUE(anyLineHas(t.lines(), "codesize=0x10 aus den Einstellungen ist kein Byte des ATmega328P und wird nicht "
                                      "gebrannt."));
    t.worker.commandLineNamed = "codesize=0x10";
    EXPECT_TRUE(t.worker.getFuses(fuses, error)) << str(error);
    EXPECT_EQ(str(fuses.text()), "lfuse=0xE2;codesize=0x10");
    t.worker.commandLineNamed = "";
}

class BurnRequestRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.set("dudePath", dude.folder());
        t.set("board", "stk500v2");
        t.set("portStk500", serial.path());
        prog = t.env.dir.write("files/prog.bin", "\x01\x02\x03");
    }
    void lowFuse()
    {
        t.set("chkFuse", "TRUE");
        t.set("chkFuseLow", "TRUE");
        t.set("fuseLow", "e4");
    }
    int questions()
    {
        int n = 0;
        for (const ScriptedPresenter::Call& call : t.env.presenter.calls())
            n += call.caption == "Warnung";
        return n;
    }

    FakeLine serial;
    BurnWorker t;
    FakeDude dude;
    std::string prog;
};

TEST_F(BurnRequestRun, SettingsThatFailTheCheckAreListedAndNothingRuns)
{
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.file("missing.hex"));
    lowFuse();
    t.set("fuseLow", "3");

    EXPECT_EQ(t.burn(), 0);
    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 0}));
    EXPECT_TRUE(dude.runs().empty());
    EXPECT_EQ(questions(), 0);
    auto lines = t.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "FEHLER bei den eingegebenen Daten:");
    // The messages come as one text; its last line end goes with the line ends of the list.
    const std::string low(kLowFormat);
    EXPECT_EQ(lines[1], "Flash-Datei nicht gefunden: '" + t.env.dir.file("missing.hex") + "'\r\n" +
                            low.substr(0, low.size() - 2));
}

TEST_F(BurnRequestRun, ARunThatCannotGoOnSaysWhyAsAFailurePart)
{
    // The burn ways of the maker's programmers with no programmer behind the port: each run
    // fails and says why on the output channel after its "benutze:" line, not only in the
    // debug log.
    for (const char* board : {"Tobrix", "Tobrix2", "TobrixMk3", "TobrixLight", "Wendak"}) {
        SCOPED_TRACE(board);
        t.set("board", board);
        t.set("priorityPort", "/dev/null");
        t.set("chkFlash", "TRUE");
        t.set("dateiFlash", prog);
        EXPECT_EQ(t.burn(), 0);
        std::vector<std::string> lines = t.lines();
        auto use = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("benutze: ", 0) == 0; });
        ASSERT_NE(use, lines.end());
        EXPECT_TRUE(std::any_of(use + 1, lines.end(), [](const std::string& l) { return !l.empty(); }));
        EXPECT_EQ(t.recorder.states.back(), 0);
    }

    t.set("priorityPort", "");

    // Our own failures are failure parts.
    t.set("board", "stk500v2");
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", t.env.dir.file("missing.hex"));
    EXPECT_EQ(t.burn(), 0);
    std::vector<std::string> errors = t.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "FEHLER bei den eingegebenen Daten:");
    EXPECT_NE(errors[1].find("missing.hex"), std::string::npos);
}

TEST_F(BurnRequestRun, AFailedAvrdudeRunEndsWithAFailurePartNamingItsCodeAndAvrdudesReason)
{
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", prog);
    dude.failWhen("flash:w");
    EXPECT_EQ(t.burn(), 0);
    EXPECT_EQ(t.errors(), std::vector<std::string>({"Fehler: avrdude hat mit dem Fehlercode 1 geendet.",
                                                    "avrdude error: fake failure"}));
}

TEST_F(BurnRequestRun, WhatTheControllerCannotTakeIsRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* mcu;
        size_t flashBytes;     // 0: no flash file
        size_t eepromBytes;    // 0: no EEPROM file
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"ATmega9", 3, 0, {"Fehler: Der Controller 'ATmega9' ist nicht bekannt."}},
        {"ATmega8", 9216, 0, {"Fehler: Die Flash-Datei '@flash.bin' hat 9216 Bytes, der Flash des ATmega8 fasst nur 8192 Bytes."}},
        {"ATmega8", 0, 513, {"Fehler: Die EEPROM-Datei '@data.bin' hat 513 Bytes, das EEPROM des ATmega8 fasst nur 512 Bytes."}},
        {"atmega8", 8192, 512, {}},
    };
    for (Case c : cases) {
        SCOPED_TRACE(std::string(c.mcu) + " " + std::to_string(c.flashBytes) + " " + std::to_string(c.eepromBytes));
        const size_t runsBefore = dude.runs().size();
        t.set("mcu", c.mcu);
        t.set("chkFlash", c.flashBytes ? "TRUE" : "FALSE");
        t.set("dateiFlash", t.env.dir.write("files/flash.bin", std::string(c.flashBytes, '\x11')));
        t.set("chkEEprom", c.eepromBytes ? "TRUE" : "FALSE");
        t.set("dateiEEprom", t.env.dir.write("files/data.bin", std::string(c.eepromBytes, '\x22')));
        // The message names the file ("@" stands for its folder).
        for (std::string& error : c.errors)
            if (error.find('@') != std::string::npos)
                error.replace(error.find('@'), 1, t.env.dir.file("files/"));
        EXPECT_EQ(t.burn(), c.errors.empty() ? 1 : 0);
        EXPECT_EQ(t.errors(), c.errors);
        EXPECT_EQ(dude.runs().size() - runsBefore, c.errors.empty() ? size_t((c.flashBytes ? 1 : 0) + (c.eepromBytes ? 1 : 0)) : 0u);
    }
}

TEST_F(BurnRequestRun, FuseBytesChangeOnlyWhenSomebodySaidYes)
{
    lowFuse();
    // Nobody there (the presenter answers the question with No): nothing happens at all.
    EXPECT_EQ(t.burn(), 0);
    EXPECT_EQ(questions(), 1);
    EXPECT_TRUE(dude.runs().empty());
    // The run says which question stopped it and what it did.
    EXPECT_EQ(t.lines(), std::vector<std::string>({"Die Frage vor dem \xC4ndern der Fuse-Bytes wurde mit Nein beantwortet: "
                                                    "Es wurde nichts gebrannt."}));
    EXPECT_EQ(t.recorder.states, std::vector<int>({2, 0}));
    // The question names the bytes it would write and their values.
    EXPECT_NE(t.env.presenter.lastCall().text.find("Geschrieben werden: lfuse = 0xE4\r\n"), std::string::npos)
        << t.env.presenter.lastCall().text;

    t.env.presenter.pushAnswer(IDYES);
    EXPECT_EQ(t.burn(), 1);
    EXPECT_EQ(questions(), 2);
    EXPECT_EQ(dude.runs().size(), 1u);

    // Told not to ask: no question.
    t.set("chkFuseDontAsk", "TRUE");
    EXPECT_EQ(t.burn(), 1);
    EXPECT_EQ(questions(), 2);
    EXPECT_EQ(dude.runs().size(), 2u);

    // No fuse byte chosen: no question either.
    t.set("chkFuseDontAsk", "FALSE");
    t.set("chkFuse", "FALSE");
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", prog);
    EXPECT_EQ(t.burn(), 1);
    EXPECT_EQ(questions(), 2);
}

// "Without asking" leaves out the general question, never a value that cuts off programming
// or locks the chip: that asks its own, judged as the fuse editor judges it, and a No burns
// nothing.
TEST_F(BurnRequestRun, AValueThatCutsOffProgrammingAsksEvenWithoutAsking)
{
    struct Case {
        const char* mcu;
        const char* bytes;
        const char* question;   // nullptr: none, the bytes are burnt
    };
    const Case cases[] = {
        {"ATtiny1614", "syscfg0=0xF2", "SYSCFG0 = 0xF2: Mit dem Reset-Pin als GPIO"},
        {"ATtiny1614", "lock=0x3A", "Lockbits = 0x3A: Jeder Wert"},
        {"ATtiny1614", "bodcfg=0x54;lock=0xC5", nullptr},
        // The XMEGA's lock: only its LB bits lock the chip; the boot section's bits do not.
        {"ATxmega16A4U", "lock=0xFC", "Lockbits = 0xFC: Sperrbits LB"},
        {"ATxmega16A4U", "lock=0xF3", nullptr},
    };
    t.set("chkFuseDontAsk", "TRUE");
    t.set("portSerialUpdi", serial.path());
    t.set("portAvrIspII", serial.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mcu) + " " + c.bytes);
        t.set("board", std::string(c.mcu) == "ATtiny1614" ? "serialupdi" : "avrispmkII");
        t.set("mcu", c.mcu);
        t.set("chkFuse", "TRUE");
        t.set("fusesByName", c.bytes);
        const size_t runsBefore = dude.runs().size();
        const int questionsBefore = questions();
        const int burnt = t.burn();
        const std::vector<std::string> errors = t.errors();
        EXPECT_EQ(burnt, c.question ? 0 : 1) << ::testing::PrintToString(errors);
        EXPECT_EQ(questions() - questionsBefore, c.question ? 1 : 0);
        EXPECT_EQ(dude.runs().size() == runsBefore, c.question != nullptr);
        if (c.question) {
            EXPECT_EQ(t.env.presenter.lastCall().text.find(c.question), 0u) << t.env.presenter.lastCall().text;
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
                return line.find("wurde mit Nein beantwortet: Es wurde nichts gebrannt.") != std::string::npos;
            })) << ::testing::PrintToString(errors);
        }
    }
}

TEST_F(BurnRequestRun, NothingChosenFailsSayingSo)
{
    const std::string nothing = "Fehler: Es ist nichts zum Brennen gew\xE4hlt (keine Flash- oder EEPROM-Datei, keine "
                                "Fuse- oder Lock-Bytes).";
    const std::string hint = "Auf der Kommandozeile nennt -burn mit -f, -e, -fl, -fh, -fe oder -l, was gebrannt wird.";
    struct Case {
        bool batch;
        std::vector<std::string> errors;
    };
    for (const Case& c : {Case{false, {nothing}}, Case{true, {nothing, hint}}}) {
        SCOPED_TRACE(c.batch);
        t.worker.config.batchMode = c.batch;
        t.recorder.states.clear();
        EXPECT_EQ(t.burn(), 0);
        EXPECT_EQ(t.recorder.states, std::vector<int>({2, 0}));
        EXPECT_EQ(t.errors(), c.errors);
        EXPECT_TRUE(dude.runs().empty());
    }
}

TEST_F(BurnRequestRun, EveryWayRefusesWhatTheControllerCannotTakeBeforeItSendsAByte)
{
    PtyDevice silent;
    ASSERT_TRUE(silent.start());
    t.set("priorityPort", silent.path());
    // Should a way go on after all, it gives up soon.
    t.worker.mk3Waits.smartReply = 20;
    t.worker.dudeSilenceTimeout = 2000;
    struct Case {
        const char* mcu;
        size_t flashBytes;     // 0: no flash file
        size_t eepromBytes;    // 0: no EEPROM file
        std::string error;
    };
    const std::vector<Case> cases = {
        {"ATmega9", 3, 0, "Fehler: Der Controller 'ATmega9' ist nicht bekannt."},
        // A HEX file is refused at the record that leaves the flash.
        {"ATmega8", 9216, 0,
         "Fehler in der Flash-Datei '@flash.hex': Zeile 513: die Adresse 0x2000 liegt hinter dem Ende des Speichers "
         "(8192 Bytes)"},
        {"ATmega8", 0, 513, "Fehler: Die EEPROM-Datei '@data.bin' hat 513 Bytes, das EEPROM des ATmega8 fasst nur 512 Bytes."},
    };
    for (const char* board : {"stk500v2", "Tobrix2", "TobrixMk3", "TobrixLight", "Wendak"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(board) + " " + c.mcu + " " + std::to_string(c.flashBytes) + " " +
                         std::to_string(c.eepromBytes));
            t.set("board", board);
            t.set("mcu", c.mcu);
            t.set("chkFlash", c.flashBytes ? "TRUE" : "FALSE");
            t.set("dateiFlash", t.env.dir.write("files/flash.hex", intelHex(std::vector<uint8_t>(c.flashBytes, 0x11))));
            t.set("chkEEprom", c.eepromBytes ? "TRUE" : "FALSE");
            t.set("dateiEEprom", t.env.dir.write("files/data.bin", std::string(c.eepromBytes, '\x22')));
            EXPECT_EQ(t.burn(), 0);
            std::string error = c.error;
            if (error.find('@') != std::string::npos)
                error.replace(error.find('@'), 1, t.env.dir.file("files/"));
            EXPECT_EQ(t.errors(), std::vector<std::string>({error}));
            EXPECT_TRUE(silent.received().empty());
            EXPECT_TRUE(dude.runs().empty());
        }
    }
}

TEST_F(BurnRequestRun, OnlyEepromHasNoPrepareLine)
{
    t.set("chkEEprom", "TRUE");
    t.set("dateiEEprom", prog);
    EXPECT_EQ(t.burn(), 1);
    auto lines = t.lines();
    EXPECT_FALSE(anyLineHas(lines, "vorbereiten"));
    EXPECT_TRUE(inOrder(lines, {"<b>brennen ...</b>", "EEPROM: '" + prog + "' 3 Bytes", "OK</font>"}));
    ASSERT_EQ(dude.runs().size(), 1u);
    // avrdude reads the loaded image from a file of our own: exactly the bytes the other ways burn.
    std::string operation = dude.runs()[0][7];
    EXPECT_TRUE(ownImageFile(operation, prog, {1, 2, 3}));
    EXPECT_EQ(operation, "eeprom:w:" + prog + ":r");
}

TEST_F(BurnRequestRun, ABoardNotInTheListTakesTheAvrdudeWay)
{
    t.set("board", "noSuchBoard");
    t.set("portSonst", serial.path());
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", prog);
    EXPECT_EQ(t.burn(), 1);
    ASSERT_EQ(dude.runs().size(), 1u);
    // A board the list does not know has no programmer id: an empty argument, where it is.
    std::vector<std::string> run = dude.runs()[0];
    ASSERT_EQ(run.size(), 8u);
    EXPECT_TRUE(ownImageFile(run[7], prog, {1, 2, 3}));
    EXPECT_EQ(run, args({"-p", "ATmega8", "-c", "", "-P", serial.path(), "-U", "flash:w:" + prog + ":r"}));
    EXPECT_TRUE(inOrder(t.lines(), {"<b>vorbereiten ...</b>", "<b>brennen ...</b>", "benutze: ", "Flash : '"}));
}

} // namespace

// A production run's missing counter file or place is named where the user gives it: the
// window names its field on the Files page, a batch run its command-line option.
TEST_F(BurnRequestRun, AMissingSerialSettingIsNamedWhereTheUserGivesIt)
{
    struct Case {
        bool batch;
        const char* serialFile;
        const char* said;
        const char* notSaid;
    };
    const std::string counter = t.env.dir.write("counter.txt", "7\n");
    const Case cases[] = {
        {false, "", "(Seite Dateien, Feld \"Z\xE4hlerdatei\")", "-sn"},
        {true, "", "(-sn)", "Seite Dateien"},
        {false, counter.c_str(), "(Seite Dateien, Feld \"Wohin\", etwa eeprom:0x10)", "-sna"},
        {true, counter.c_str(), "(-sna=eeprom:0x10)", "Seite Dateien"},
    };
    t.set("chkFlash", "TRUE");
    t.set("dateiFlash", prog);
    t.set("chkSerial", "TRUE");
    t.set("serialPlace", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.batch ? "batch " : "window ") + c.serialFile);
        t.worker.config.batchMode = c.batch;
        t.set("serialFile", c.serialFile);
        EXPECT_EQ(t.burn(), 0);
        const std::vector<std::string> errors = t.errors();
        EXPECT_TRUE(anyLineHas(errors, c.said)) << ::testing::PrintToString(errors);
        EXPECT_FALSE(anyLineHas(errors, c.notSaid)) << ::testing::PrintToString(errors);
        EXPECT_TRUE(dude.runs().empty());
    }
    t.worker.config.batchMode = false;
}
