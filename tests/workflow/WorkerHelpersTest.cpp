// The Worker's helpers: which port belongs to which board (getPort, getPortKey,
// setPortForBoard), the connection text, and controller definition files.
#include "Worker.h"

#include "SEvent.h"
#include "SXmlData.h"
#include "WorkflowTestEnv.h"

#include <gtest/gtest.h>

namespace {

// ZENTRIM_SOURCE_DIR has to be a string literal, because it is joined to the path at compile time.
const std::string kProcessorIni = ZENTRIM_SOURCE_DIR "/resources/processor.ini";

// A Worker on its own temporary folder. dir is declared before worker, so the folder exists first
// and is removed only after the Worker is gone.
struct TestWorker {
    TempFolder dir;
    Worker worker;
    TestWorker()
    {
        // A minimal configuration with usbasp as its one programmer. Both paths are set before
        // init runs, so a change to either belongs above that call.
        std::string conf = dir.write("avrdude.conf", "#\nprogrammer\n id = \"usbasp\";\n desc = \"USBasp\";\n;\n");
        worker.options.boards.setDudeConfigPath(conf.c_str());
        worker.options.boards.setProcessorIniPath(kProcessorIni.c_str());
        worker.init(false);
    }
    // Gives each port setting a value that names its own key, such as "port-portTBX2" for
    // portTBX2, so a port read back shows which setting it came from.
    void setAllPorts()
    {
        for (const char* key : {"portLpt", "portStk500", "portDragon", "portJtagice", "portAvrIspII", "portTBX2",
                                "portTBX3", "portTBXL", "portBoot", "portSonst"})
            worker.config.setValue(key, SString("port-") + key);
    }
};

struct PortCase {
    const char* board;
    const char* key;   // the board's port setting
};

// Board keys ignore case; programmer types (looked up by exact id) do not.
const PortCase kPorts[] = {
    {"QueltBoard1", "portLpt"},     {"queltboard1", "portLpt"},     {"stk500v2", "portStk500"},
    {"STK500V2", "portStk500"},     {"dragon_isp", "portDragon"},   {"jtag2isp", "portJtagice"},
    {"avrispmkII", "portAvrIspII"}, {"AVRISPMKII", "portAvrIspII"}, {"Tobrix", "portTBX2"},
    {"Tobrix2", "portTBX2"},        {"TobrixMk3", "portTBX3"},      {"tobrixmk3", "portSonst"},
    {"TobrixLight", "portTBXL"},    {"Wendak", "portBoot"},         {"usbasp", "portSonst"},
    {"sonst", "portSonst"},         {"unknown", "portSonst"},
};

// With neither boardSonst nor priorityPort set, getPort returns the value stored under the key
// that getPortKey names.
TEST(WorkerHelpersTest, EachBoardHasItsPortSetting)
{
    TestWorker t;
    t.setAllPorts();
    for (const PortCase& c : kPorts) {
        EXPECT_EQ(str(t.worker.getPortKey(c.board)), c.key) << c.board;
        EXPECT_EQ(str(t.worker.getPort(c.board)), std::string("port-") + c.key) << c.board;
    }
}

TEST(WorkerHelpersTest, SetPortForBoardChangesOnlyThatBoardsSetting)
{
    for (const PortCase& c : kPorts) {
        // A fresh Worker for each case, so that a port stored for an earlier board is not counted
        // again.
        TestWorker t;
        t.setAllPorts();
        EXPECT_EQ(str(t.worker.setPortForBoard(c.board, "/dev/new")), "/dev/new");
        EXPECT_EQ(str(t.worker.config.getValue(c.key)), "/dev/new") << c.board;
        // Both counts are of table rows, not of settings, as boards share keys. For Tobrix,
        // portTBX2 stands in two rows, so both are 2; a write to a further setting would raise
        // only the first count. The table has all ten keys that setAllPorts fills.
        int changed = 0;
        for (const PortCase& other : kPorts)
            if (str(t.worker.config.getValue(other.key)) == "/dev/new")
                ++changed;
        int sameKey = 0;
        for (const PortCase& other : kPorts)
            if (std::string(other.key) == c.key)
                ++sameKey;
        EXPECT_EQ(changed, sameKey) << c.board;
    }
}

TEST(WorkerHelpersTest, OtherProgrammersAndPriorityPortOverrideTheBoardsPort)
{
    TestWorker t;
    t.setAllPorts();
    // From here portSonst answers for each board in the table, whatever its own setting holds.
    t.worker.config.setValue("boardSonst", "TRUE");
    for (const PortCase& c : kPorts) {
        EXPECT_EQ(str(t.worker.getPortKey(c.board)), "portSonst") << c.board;
        EXPECT_EQ(str(t.worker.getPort(c.board)), "port-portSonst") << c.board;
    }
    // The own setting is still the one that is stored.
    t.worker.setPortForBoard("Tobrix2", "/dev/ttyUSB7");
    // setPortForBoard goes by the board alone and ignores boardSonst, so the port just stored is
    // not the one getPort returns while boardSonst is TRUE.
    EXPECT_EQ(str(t.worker.config.getValue("portTBX2")), "/dev/ttyUSB7");
    EXPECT_EQ(str(t.worker.config.getValue("portSonst")), "port-portSonst");

    // priorityPort outranks the board's setting and portSonst, but only in getPort; getPortKey
    // still follows boardSonst.
    t.worker.config.setValue("priorityPort", "/dev/ttyPRIO");
    for (const char* boardSonst : {"TRUE", "FALSE"}) {
        t.worker.config.setValue("boardSonst", boardSonst);
        for (const PortCase& c : kPorts)
            EXPECT_EQ(str(t.worker.getPort(c.board)), "/dev/ttyPRIO") << c.board;
        // The std::string makes this a comparison of the text; two const char* would compare
        // addresses.
        EXPECT_EQ(str(t.worker.getPortKey("Wendak")), boardSonst == std::string("TRUE") ? "portSonst" : "portBoot");
    }
}

TEST(WorkerHelpersTest, AMissingPortFallsBackToTheOthersPortThenToQuestionMarks)
{
    TestWorker t;
    EXPECT_EQ(str(t.worker.getPort("TobrixMk3")), "??");
    t.worker.config.setValue("portSonst", "/dev/ttyS0");
    EXPECT_EQ(str(t.worker.getPort("TobrixMk3")), "/dev/ttyS0");
    t.worker.config.setValue("portTBX3", "/dev/ttyACM0");
    EXPECT_EQ(str(t.worker.getPort("TobrixMk3")), "/dev/ttyACM0");
    t.worker.config.setValue("boardSonst", "TRUE");
    t.worker.config.setValue("portSonst", "");
    EXPECT_EQ(str(t.worker.getPort("TobrixMk3")), "??");
}

TEST(WorkerHelpersTest, ConnectStringNamesBoardPortAndController)
{
    TestWorker t;
    Worker& w = t.worker;
    w.config.setValue("board", "TobrixMk3");
    w.config.setValue("portTBX3", "/dev/ttyACM0");
    // The text shows the board's title from the list, not its id, and ATmega8 although the test
    // has set no controller.
    EXPECT_EQ(str(w.getConnectString(false)), "Tobrix MK3 an /dev/ttyACM0 mit ATmega8");
    EXPECT_EQ(str(w.getConnectString(true)), "<b>Tobrix MK3</b> an <b>/dev/ttyACM0</b> mit<b> ATmega8</b>");

    // Board and controller with their priority overrides; the port of the entry's id.
    w.config.setValue("priorityBoard", "stk500v2");
    // The port follows priorityBoard: portStk500 is used, though board is still TobrixMk3 with its
    // portTBX3 set.
    w.config.setValue("portStk500", "/dev/ttyUSB0");
    w.config.setValue("priorityMcu", "ATmega644P");
    EXPECT_EQ(str(w.getConnectString(false)),
              "stk500v2 - Atmel STK500 version 2.x firmware an /dev/ttyUSB0 mit ATmega644P");

    // Without a port the text says that none is chosen, in place of the port.
    w.config.setValue("portStk500", "");
    // Both settings have to be empty, since portSonst would otherwise step in for portStk500.
    w.config.setValue("portSonst", "");
    // The umlaut is the single byte E4. A hex escape runs on over following hex digits; here the
    // 'h' ends it.
    EXPECT_EQ(str(w.getConnectString(false)),
              "stk500v2 - Atmel STK500 version 2.x firmware (kein Port gew\xE4hlt) mit ATmega644P");
    EXPECT_EQ(str(w.getConnectString(true)),
              "<b>stk500v2 - Atmel STK500 version 2.x firmware</b> (kein Port gew\xE4hlt) mit<b> ATmega644P</b>");

    // A board the list does not know has no connection text.
    w.config.setValue("priorityBoard", "");
    // board counts again only because priorityBoard was emptied first.
    w.config.setValue("board", "nothere");
    EXPECT_EQ(str(w.getConnectString(false)), "");
    EXPECT_EQ(str(w.getConnectString(true)), "");
}

TEST(WorkerHelpersTest, ControllerDefinitionsComeFromProcessorIniAndTheirFolders)
{
    WorkflowEnv env;
    TestWorker t;
    SXmlFile xml;
    SString errors;

    // Our processor.ini names no controller files.
    EXPECT_EQ(t.worker.loadMcuDefinition(&xml, "ATmega8", errors), 0);
    EXPECT_NE(str(errors).find("keinen Eintrag f\xFCr den Prozessor 'ATmega8'"), std::string::npos);

    // A processor.ini of the resource folder with a controller section.
    env.dir.write("prog/Qox-Resourcen/processor.ini", "[ATmega8]\r\nfilename=m8def.xml\r\n");
    // Cleared so that the next search sees only the text of the second call.
    errors = "";
    // The section is now found, but the file it names does not exist yet: still 0, with a
    // different message.
    EXPECT_EQ(t.worker.loadMcuDefinition(&xml, "ATmega8", errors), 0);
    EXPECT_NE(str(errors).find("'ATmega8' wurde nicht gefunden"), std::string::npos);

    // The definition is found in winavr/avrdefs below the folder that winavrPath names.
    env.dir.write("winavr-root/winavr/avrdefs/m8def.xml", "<part name=\"ATmega8\"><flash size=\"8192\"/></part>");
    t.worker.config.setValue("winavrPath", (env.dir.path() + "/winavr-root").c_str());
    SEvent event;
    event.target = 90000;
    event.kind = 20003;
    event.text = "ATmega8";
    // The event carries the address of xml as an integer, so xml must outlive sendEvent, which
    // fills it in place.
    event.number = reinterpret_cast<intptr_t>(&xml);
    EXPECT_EQ(t.worker.sendEvent(&event), 1);
    // On success the event comes back with kind changed from 20003 to 1 and an empty result.
    EXPECT_EQ(event.kind, 1);
    EXPECT_EQ(str(event.result), "");
    EXPECT_EQ(str(xml.getRoot()->getName()), "part");
}

} // namespace
