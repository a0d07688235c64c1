// The settings: the sixteen defaults, priority overrides, the setting events 10000-10008,
// and loading and saving the section "Data" of the user settings file.
#include "ZentrimConfig.h"

#include "SEvent.h"
#include "SFileIni.h"
#include "WorkflowTestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Sends one event straight to the settings; returns the handler's result.
int sendLine(ZentrimConfig& config, SEvent& event, int kind, const char* text = "", int target = 90000)
{
    event.target = target;
    event.kind = kind;
    event.text = text;
    return config.onEvent(&event);
}

TEST(ZentrimConfigTest, DefaultsAreTheSeventeenInTheirOrder)
{
    ZentrimConfig config;
    EXPECT_EQ(str(config.sectionName), "Data");
    config.setValue("board", "Wendak");
    config.setValue("extra", "x");
    config.setDefaults();
    // Existing keys keep their place and get the default; others stay.
    EXPECT_EQ(str(config.toString("=", ";")),
              "board=Tobrix;extra=x;chkFlash=FALSE;dateiFlash=;chkEEprom=FALSE;dateiEEprom=;chkFuse=FALSE;"
              "chkFuseDontAsk=FALSE;chkFuseLow=FALSE;fuseLow=;chkFuseHigh=FALSE;fuseHigh=;chkFuseExt=FALSE;"
              "fuseExt=;chkLock=FALSE;lock=;mcu=ATmega8;fusesByName=;");

    ZentrimConfig fresh;
    fresh.setDefaults();
    EXPECT_EQ(fresh.getMap().getCount(), 17);
    SString key, value;
    ASSERT_TRUE(fresh.getMap().getAt(0, key, value));
    EXPECT_EQ(str(key), "chkFlash");
    ASSERT_TRUE(fresh.getMap().getAt(15, key, value));
    EXPECT_EQ(str(key), "mcu");
    ASSERT_TRUE(fresh.getMap().getAt(16, key, value));
    EXPECT_EQ(str(key), "fusesByName");
    EXPECT_EQ(str(fresh.getValue("board")), "Tobrix");
    EXPECT_EQ(str(fresh.getValue("mcu")), "ATmega8");
    EXPECT_EQ(str(fresh.getValue("absent")), "");
    EXPECT_FALSE(fresh.getMap().hasKey("absent"));
}

TEST(ZentrimConfigTest, OnlyTrueIsTrue)
{
    ZentrimConfig config;
    struct Case {
        const char* value;
        bool expected;
    };
    for (Case c : {Case{"TRUE", true}, Case{"true", false}, Case{"1", false}, Case{"FALSE", false}, Case{"", false}}) {
        config.setValue("chkFlash", c.value);
        EXPECT_EQ(config.isTrue("chkFlash"), c.expected) << c.value;
    }
}

TEST(ZentrimConfigTest, PriorityKeysOverrideWhenNotEmpty)
{
    ZentrimConfig config;
    EXPECT_EQ(str(ZentrimConfig::getPriorityKey("port")), "priorityPort");
    EXPECT_EQ(str(ZentrimConfig::getPriorityKey("mcu")), "priorityMcu");
    config.setValue("port", "/dev/ttyUSB0");
    EXPECT_EQ(str(config.getPriorityValue("port")), "/dev/ttyUSB0");
    config.setValue("priorityPort", "");
    EXPECT_EQ(str(config.getPriorityValue("port")), "/dev/ttyUSB0");
    config.setValue("priorityPort", "/dev/ttyACM1");
    EXPECT_EQ(str(config.getPriorityValue("port")), "/dev/ttyACM1");
    EXPECT_EQ(str(config.getValue("port")), "/dev/ttyUSB0");
}

TEST(ZentrimConfigTest, SettingEventsAreHandledAndAnswered)
{
    ZentrimConfig config;
    SEvent event;

    // 10001 stores key=value (split at the first "="), 10000 answers with priority.
    EXPECT_EQ(sendLine(config, event, 10001, "dateiFlash=/tmp/a=b.hex"), 1);
    EXPECT_EQ(event.kind, 1);
    EXPECT_EQ(str(config.getValue("dateiFlash")), "/tmp/a=b.hex");
    sendLine(config, event, 10001, "lonely");
    EXPECT_TRUE(config.getMap().hasKey("lonely"));
    EXPECT_EQ(str(config.getValue("lonely")), "");
    sendLine(config, event, 10001, "mcu=ATmega168");
    sendLine(config, event, 10001, "priorityMcu=ATmega328P");
    EXPECT_EQ(sendLine(config, event, 10000, "mcu"), 1);
    EXPECT_EQ(event.kind, 1);
    EXPECT_EQ(str(event.result), "ATmega328P");

    // 10002 empties every priority override.
    sendLine(config, event, 10002);
    EXPECT_EQ(str(config.getValue("priorityMcu")), "");
    EXPECT_TRUE(config.getMap().hasKey("priorityMcu"));
    sendLine(config, event, 10000, "mcu");
    EXPECT_EQ(str(event.result), "ATmega168");

    // 10003 to 10007 switch the modes on and name the result file.
    EXPECT_FALSE(config.configMode || config.batchMode || config.closeOnOk || config.fusesMode);
    for (int kind : {10003, 10004, 10005, 10007})
        EXPECT_EQ(sendLine(config, event, kind), 1) << kind;
    EXPECT_TRUE(config.configMode && config.batchMode && config.closeOnOk && config.fusesMode);
    sendLine(config, event, 10006, "/tmp/result.ini");
    EXPECT_EQ(str(config.outFile), "/tmp/result.ini");

    // 10008 names the programming interface of a letter; another letter is still handled.
    struct Case {
        const char* letter;
        const char* answer;
    };
    for (Case c : {Case{"i", "ISP"}, Case{"p", "Parallel-HV"}, Case{"s", "Serial-HV"}, Case{"t", "TPI"},
                   Case{"T", "TPI-HV"}}) {
        event.result = "";
        EXPECT_EQ(sendLine(config, event, 10008, c.letter), 1);
        EXPECT_EQ(str(event.result), c.answer) << c.letter;
    }
    event.result = "before";
    EXPECT_EQ(sendLine(config, event, 10008, "x"), 1);
    EXPECT_EQ(event.kind, 1);
    EXPECT_EQ(str(event.result), "before");

    // Other kinds and targets pass on unchanged.
    EXPECT_EQ(sendLine(config, event, 20000), 0);
    EXPECT_EQ(event.kind, 20000);
    EXPECT_EQ(sendLine(config, event, 10001, "board=x", 10000), 0);
    EXPECT_EQ(event.kind, 10001);
    EXPECT_EQ(str(config.getValue("board")), "");
}

TEST(ZentrimConfigTest, LoadLaysTheSavedValuesOverTheDefaults)
{
    WorkflowEnv env;
    env.dir.write("config/Qox/zentrim.cfg",
                  "[setup]\r\nlanguage=de\r\n[Data]\r\nboard=TobrixMk3\r\nportTBX3=/dev/ttyACM0\r\n"
                  "dudePath=/opt/avrdude/bin\r\n");
    ZentrimConfig config;
    config.setDefaults();
    EXPECT_EQ(config.load(), 1);
    EXPECT_EQ(str(config.getValue("board")), "TobrixMk3");
    EXPECT_EQ(str(config.getValue("portTBX3")), "/dev/ttyACM0");
    // Keys the file lacks keep their defaults.
    EXPECT_EQ(str(config.getValue("mcu")), "ATmega8");
    EXPECT_EQ(str(config.getValue("chkFlash")), "FALSE");
    // No avrdude comes with the program: the saved folder stays.
    EXPECT_EQ(str(config.getValue("dudePath")), "/opt/avrdude/bin");
}

TEST(ZentrimConfigTest, LoadTakesTheFolderOfAnAvrdudeThatComesWithTheProgram)
{
    WorkflowEnv env;
    env.dir.write("prog/avrdude", "#!/bin/sh\n");
    ZentrimConfig config;
    config.setDefaults();
    config.load();   // no settings file yet
    EXPECT_EQ(str(config.getValue("dudePath")), env.programFolder());
    EXPECT_EQ(str(config.getValue("board")), "Tobrix");
}

TEST(ZentrimConfigTest, SaveDropsEmptyValuesAndWritesUnlessInBatchMode)
{
    WorkflowEnv env;
    {
        ZentrimConfig config;
        config.setDefaults();
        config.setValue("portTBX2", "/dev/ttyUSB1");
        EXPECT_EQ(config.save(), 1);
        EXPECT_FALSE(config.getMap().hasKey("dateiFlash"));
        EXPECT_FALSE(config.getMap().hasKey("lock"));
        EXPECT_EQ(config.getMap().getCount(), 11);   // ten non-empty defaults and the port
    }
    std::string saved = TempFolder::read(env.userConfigPath());
    EXPECT_NE(saved.find("[Data]"), std::string::npos);
    EXPECT_NE(saved.find("portTBX2=/dev/ttyUSB1"), std::string::npos);
    EXPECT_NE(saved.find("board=Tobrix"), std::string::npos);
    EXPECT_EQ(saved.find("dateiFlash"), std::string::npos);

    // Read back into fresh settings.
    {
        ZentrimConfig config;
        config.load();
        EXPECT_EQ(str(config.getValue("portTBX2")), "/dev/ttyUSB1");
    }

    // Batch mode: the map still loses its empty values, the file is not touched.
    {
        ZentrimConfig config;
        config.setDefaults();
        config.batchMode = true;
        config.setValue("portTBX2", "/dev/other");
        config.save();
        EXPECT_FALSE(config.getMap().hasKey("fuseLow"));
    }
    EXPECT_EQ(TempFolder::read(env.userConfigPath()), saved);
}

} // namespace
