// The Worker core: its start (board list, defaults, saved settings, handlers), the events
// it answers and passes on, the result file's section "setup", closing the main window and
// asking through the shell, and its end (settings saved unless in batch mode).
#include "Worker.h"

#include "SEvent.h"
#include "SFileIni.h"
#include "SMem.h"
#include "SXmlData.h"
#include "WorkerHost.h"
#include "WorkflowTestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

namespace {

const std::string kProcessorIni = ZENTRIM_SOURCE_DIR "/resources/processor.ini";

// A Worker whose board list comes from our processor.ini and a one-programmer avrdude.conf.
struct TestWorker {
    TempFolder dir;
    Worker worker;
    explicit TestWorker(bool init = true)
    {
        std::string conf = dir.write("avrdude.conf", "#\nprogrammer\n id = \"usbasp\";\n desc = \"USBasp\";\n;\n");
        worker.options.boards.setDudeConfigPath(conf.c_str());
        worker.options.boards.setProcessorIniPath(kProcessorIni.c_str());
        if (init)
            worker.init(false);
    }
};

class HostDouble : public WorkerHost {
public:
    void closeMainWindow() override { ++closes; }
    int messageBox(const SString& text, const SString& caption, UINT style) override
    {
        texts.push_back(str(text) + "|" + str(caption));
        styles.push_back(style);
        return answer;
    }
    int closes = 0;
    int answer = IDNO;
    std::vector<std::string> texts;
    std::vector<UINT> styles;
};

// Takes every event it is offered (as the page controller does after the Worker).
class PageDouble : public SEventHandler {
public:
    int onEvent(SEvent* event) override
    {
        kinds.push_back(event->kind);
        return 1;
    }
    std::vector<int> kinds;
};

int send(Worker& worker, SEvent& event, int target, int kind, const char* text = "")
{
    event.target = target;
    event.kind = kind;
    event.text = text;
    return worker.sendEvent(&event);
}

TEST(WorkerTest, InitReadsTheListSetsDefaultsAndRegistersWorkerThenSettings)
{
    TestWorker t(false);
    EXPECT_EQ(t.worker.getHandlerCount(), 0);
    t.worker.init(false);
    EXPECT_EQ(t.worker.getHandlerCount(), 2);
    EXPECT_EQ(str(t.worker.options.boards.getBoard("Wendak")->progType), "Wendak");
    EXPECT_EQ(str(t.worker.options.boards.getBoard("usbasp")->progType), "dude");
    EXPECT_EQ(str(t.worker.config.getValue("board")), "Tobrix");
    EXPECT_EQ(t.worker.config.getMap().getCount(), 17);
    t.worker.init(false);   // a second start registers nobody twice
    EXPECT_EQ(t.worker.getHandlerCount(), 2);
    EXPECT_FALSE(t.worker.giveioStarted);
    EXPECT_EQ(t.worker.outputManager.getState(), 3);
}

TEST(WorkerTest, SettingEventsPassThroughTheWorkerToTheSettings)
{
    TestWorker t;
    PageDouble page;
    t.worker.addHandler(&page);
    SEvent event;
    EXPECT_EQ(send(t.worker, event, 90000, 10001, "mcu=ATmega328P"), 1);
    EXPECT_EQ(event.kind, 1);
    EXPECT_EQ(send(t.worker, event, 90000, 10000, "mcu"), 1);
    EXPECT_EQ(str(event.result), "ATmega328P");
    send(t.worker, event, 90000, 10004);
    EXPECT_TRUE(t.worker.isBatchMode());
    send(t.worker, event, 90000, 10003);
    send(t.worker, event, 90000, 10005);
    send(t.worker, event, 90000, 10007);
    EXPECT_TRUE(t.worker.isConfigMode() && t.worker.isCloseOnOk() && t.worker.isFusesMode());
    EXPECT_TRUE(page.kinds.empty());

    // A kind nobody before it knows reaches the page controller unchanged.
    event.kind = 29999;
    EXPECT_EQ(t.worker.onEvent(&event), 0);
    EXPECT_EQ(event.kind, 29999);
    EXPECT_EQ(send(t.worker, event, 90000, 29999), 1);
    ASSERT_EQ(page.kinds.size(), 1u);
    EXPECT_EQ(page.kinds[0], 29999);
}

TEST(WorkerTest, ProgressEventsOfAnyKindBecomeUnchangedProgressParts)
{
    TestWorker t;
    SEvent event;
    int kinds[] = {0, 1, 2};
    const char* texts[] = {"avrdude.exe: failed", "OK", "flash|write|128|8192"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(send(t.worker, event, 10000, kinds[i], texts[i]), 1);
        EXPECT_EQ(event.kind, 1);
    }
    SString text;
    EXPECT_FALSE(t.worker.outputManager.takeOutput(text, 0));
    for (const char* expected : texts) {
        ASSERT_TRUE(t.worker.outputManager.takeProgress(text));
        EXPECT_EQ(str(text), expected);
    }
    EXPECT_EQ(send(t.worker, event, 12345, 20000), 0);
    EXPECT_EQ(event.kind, 20000);
}

TEST(WorkerTest, CloseAndQuestionsGoThroughTheShell)
{
    TestWorker t;
    SEvent event;
    EXPECT_EQ(send(t.worker, event, 90000, 20001), 1);   // no shell yet: nothing happens
    EXPECT_EQ(event.kind, 20001);

    HostDouble host;
    t.worker.setHost(&host);
    EXPECT_EQ(send(t.worker, event, 90000, 20001), 1);
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(event.kind, 20001);

    host.answer = IDYES;
    EXPECT_EQ(t.worker.messageBox("Fortsetzen?", "Warnung", 0x34), IDYES);
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(host.texts[0], "Fortsetzen?|Warnung");
    EXPECT_EQ(host.styles[0], 0x34u);

    // Without a shell the presenter asks; nobody there means No.
    t.worker.setHost(nullptr);
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    EXPECT_EQ(t.worker.messageBox("Fortsetzen?", "Warnung", 0x34), IDNO);
    EXPECT_EQ(presenter.callCount(), 1u);
}

TEST(WorkerTest, RequestsWithoutTheirObjectFail)
{
    TestWorker t;
    SEvent event;
    event.number = 0;
    EXPECT_EQ(send(t.worker, event, 90000, 20005, "flash"), 1);
    EXPECT_EQ(event.kind, 0);
    EXPECT_EQ(send(t.worker, event, 90000, 20003, "ATmega8"), 1);
    EXPECT_EQ(event.kind, 0);
}

TEST(WorkerTest, SaveSetupWritesTheSetupSection)
{
    TestWorker t;
    std::string result = t.dir.write("result.ini", "[other]\r\nkeep=1\r\n[setup]\r\nold=x\r\n");
    Worker& w = t.worker;
    SEvent event;
    event.target = 90000;
    event.kind = 10006;
    event.text = result.c_str();
    w.sendEvent(&event);
    w.config.setValue("board", "TobrixMk3");
    w.config.setValue("portTBX3", "/dev/ttyACM0");
    w.config.setValue("progSonst", "usbasp");
    w.config.setValue("priorityMcu", "ATmega328P");

    EXPECT_EQ(send(w, event, 90000, 20004), 1);
    EXPECT_EQ(event.kind, 1);
    SFileIni ini;
    ASSERT_TRUE(ini.open(result.c_str()));
    EXPECT_EQ(str(ini.getValue("other", "keep")), "1");
    EXPECT_EQ(str(ini.getValue("setup", "old", "gone")), "gone");
    EXPECT_EQ(str(ini.getValue("setup", "board")), "TobrixMk3");
    EXPECT_EQ(str(ini.getValue("setup", "progSonst")), "usbasp");
    EXPECT_EQ(str(ini.getValue("setup", "port")), "/dev/ttyACM0");
    EXPECT_EQ(str(ini.getValue("setup", "mcu")), "ATmega328P");
    EXPECT_EQ(str(ini.getValue("setup", "displayString")), "Tobrix MK3 an /dev/ttyACM0 mit ATmega328P");
    ini.close();

    // An avrdude programmer chosen from the list is written as "sonst".
    w.config.setValue("board", "usbasp");
    w.config.setValue("boardSonst", "TRUE");
    w.config.setValue("portSonst", "usb");
    EXPECT_EQ(send(w, event, 90000, 20004), 1);
    EXPECT_EQ(event.kind, 1);
    ASSERT_TRUE(ini.open(result.c_str()));
    EXPECT_EQ(str(ini.getValue("setup", "board")), "sonst");
    EXPECT_EQ(str(ini.getValue("setup", "port")), "usb");
    EXPECT_EQ(str(ini.getValue("setup", "displayString")), "usbasp - USBasp an usb mit ATmega328P");
}

TEST(WorkerTest, AResultFileThatCannotBeWrittenIsReported)
{
    TestWorker t;
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    SEvent event;
    std::string path = t.dir.path() + "/missing-folder/result.ini";
    send(t.worker, event, 90000, 10006, path.c_str());
    EXPECT_EQ(send(t.worker, event, 90000, 20004), 1);
    EXPECT_EQ(event.kind, 0);
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_NE(presenter.lastCall().text.find(path), std::string::npos);
    EXPECT_EQ(presenter.lastCall().caption, "Fehler !");

    // No result file asked for: nothing to write, nothing to report.
    TestWorker quiet;
    EXPECT_EQ(send(quiet.worker, event, 90000, 20004), 1);
    EXPECT_EQ(event.kind, 1);
    EXPECT_EQ(presenter.callCount(), 1u);
}

TEST(WorkerTest, SavedSettingsAreLoadedAtStartAndSavedAtEndUnlessInBatchMode)
{
    WorkflowEnv env;
    env.dir.write("config/Qox/zentrim.cfg", "[Data]\r\nboard=Wendak\r\nportBoot=/dev/ttyUSB3\r\n");
    {
        TestWorker t(false);
        t.worker.init(true);
        EXPECT_EQ(str(t.worker.config.getValue("board")), "Wendak");
        EXPECT_EQ(str(t.worker.getPort("Wendak")), "/dev/ttyUSB3");
        EXPECT_EQ(str(t.worker.config.getValue("mcu")), "ATmega8");
        t.worker.config.setValue("mcu", "ATtiny85");
        t.worker.shutdown();
    }
    std::string saved = TempFolder::read(env.userConfigPath());
    EXPECT_NE(saved.find("mcu=ATtiny85"), std::string::npos);
    EXPECT_NE(saved.find("board=Wendak"), std::string::npos);
    {
        TestWorker t(false);
        t.worker.init(false);   // options on the command line: the saved settings stay unread
        EXPECT_EQ(str(t.worker.config.getValue("board")), "Tobrix");
        SEvent event;
        send(t.worker, event, 90000, 10004);
        t.worker.config.setValue("mcu", "ATmega16");
        t.worker.shutdown();
    }
    EXPECT_EQ(TempFolder::read(env.userConfigPath()), saved);
}

TEST(WorkerTest, TheProgrammersOfferedAreThoseOfTheSavedAvrdude)
{
    WorkflowEnv env;
    std::string folder = env.dir.path() + "/dude";
    env.dir.write("dude/avrdude", "#!/bin/sh\n");
    ASSERT_EQ(chmod((folder + "/avrdude").c_str(), 0755), 0);
    env.dir.write("dude/avrdude.conf", "#\nprogrammer\n id = \"special\";\n desc = \"Special one\";\n;\n");
    env.dir.write("config/Qox/zentrim.cfg", "[Data]\r\ndudePath=" + folder + "\r\n");
    TestWorker t(false);
    t.worker.init(true);
    EXPECT_EQ(str(t.worker.options.boards.getBoard("special")->text), "special - Special one");
    EXPECT_FALSE(t.worker.options.boards.hasKey("usbasp"));
    EXPECT_EQ(str(t.worker.options.boards.getBoard("Wendak")->progType), "Wendak");
}

} // namespace
