// SAvrBoard against the AVR910/AVR911 simulator on a pseudo-terminal: the settings kept by
// initProg, the connect stack and its misuse boxes, the probe that tells a Tobrix, an AVR911
// and a plain AVR910 programmer apart, memory and signature reads, a burn through the board,
// the Tobrix commands, and a failed connection that must not turn into a silent success.
#include "SAvrBoard.h"

#include "Avr910Sim.h"
#include "AvrMcuXml.h"
#include "AvrTestSupport.h"
#include "PtyDevice.h"
#include "SAvrProg.h"
#include "SError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using avrtest::bytes;
using avrtest::contains;
using avrtest::memOf;
using avrtest::str;

// Byte i is i * 7 + seed cut to 8 bits: seed 1 gives 1, 8, 15, and at i = 37 the sum 260 wraps to
// 4. As 7 is odd, 256 neighbouring bytes all differ, so data moved by a few bytes or by a 128-byte
// block does not compare equal. It repeats after 256 bytes, so a shift by exactly that much would
// go unseen.
std::vector<uint8_t> pattern(size_t size, int seed)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(i * 7 + seed);
    return data;
}

// A resource folder with the controller database, message boxes recorded.
class Base : public ::testing::Test {
protected:
    // The body runs after the member initialisers, so baseline is counted and db is constructed
    // before avr.cxf is in the folder.
    Base() { folder.put("avr.cxf", avrtest::partsDatabase({"ATmega8", "ATmega16"})); }

    // The boxes shown since the test began (the resource folder reports its missing pack).
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> texts;
        const auto calls = folder.presenter.calls();
        // Starting at baseline skips the boxes that creating the folder produced, so a test can
        // compare indexes and counts from zero.
        for (size_t i = baseline; i < calls.size(); ++i)
            texts.push_back(calls[i].caption + ": " + calls[i].text);
        return texts;
    }

    avrtest::ResourceFolder folder;
    // Members are initialised in the order they are declared, and this initialiser reads
    // folder.presenter, so baseline has to stay below folder.
    size_t baseline = folder.presenter.callCount();
    AvrMcuXml db;
    SError errors;
};

// The simulator on a pty, a board whose waits are short.
class Bench : public Base {
protected:
    // ASSERT_TRUE leaves just this function, not the test that called it. If the device does not
    // start, the board also keeps its long default waits, because shorten comes last.
    void start(const Avr910Sim::Config& config = Avr910Sim::Config())
    {
        // The handler given to the device dereferences sim on each call, so the simulator has to
        // exist before device.start.
        sim = std::make_unique<Avr910Sim>(config);
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine&) {
            return sim->receive(d, n);
        }));
        shorten(board);
    }

    // Short for what does not answer, long enough for a busy machine where it does.
    static void shorten(SAvrBoard& b)
    {
        b.timeouts.smartAnswer = 400;
        b.timeouts.identify = 2000;
        b.timeouts.blockMode = 1000;
        b.timeouts.blockSize = 1000;
        b.timeouts.searchIdentify = 1000;
        b.timeouts.modeProgramming = 1000;
        b.timeouts.power = 1000;
        b.timeouts.command = 1000;
        b.timeouts.resetPulse = 1;
        b.timeouts.backEnd = 1500;
    }

    // A bool function cannot use ASSERT, so a refused initProg is recorded as a failure and
    // connectProg is tried all the same. The result is that of connectProg alone; callers assert
    // it and print board.message.
    bool connect(const std::string& programmer = "avr911", const std::string& mcu = "ATmega8")
    {
        EXPECT_TRUE(board.initProg(device.path().c_str(), mcu.c_str(), programmer.c_str(), "", "")) << str(board.message);
        return board.connectProg();
    }

    std::string path() const { return device.path(); }

    // Destruction runs in reverse order: first the board, then the device whose handler calls into
    // sim, then sim. Moving sim below device would leave the handler a moment in which it could
    // reach a destroyed simulator.
    std::unique_ptr<Avr910Sim> sim;
    PtyDevice device;
    SAvrBoard board;
};

// Differs from the default configuration in the smart commands alone, so what the probe concludes
// from it rests on the answer to that command.
Avr910Sim::Config tobrix()
{
    Avr910Sim::Config c;
    c.smartCommands = true;
    return c;
}

// Refuses 'b' with 'N' and lacks the extensions. The probe test expects kind 2 for it, against
// kind 3 for the default configuration.
Avr910Sim::Config plainAvr910()
{
    Avr910Sim::Config c;
    c.blockMode = false;
    c.blockRefusal = 'N';
    c.extensions = false;
    return c;
}

} // namespace

// ---- settings ---------------------------------------------------------------------------------

TEST_F(Base, InitProgKeepsThePortAsTheConnectionNeedsIt)
{
    struct Case {
        const char* given;
        const char* stored;
    };
    // Serial names without a baud rate get ",19200" and a given rate is kept; parallel and USB
    // ports get none. Names such as com4, lpt2 and usb are stored in capitals, while /dev paths
    // keep their case, which matters to the file system.
    const Case cases[] = {
        {"com4", "COM4,19200"},
        {"com4,115200", "COM4,115200"},
        {"Com12", "COM12,19200"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0,19200"},
        {"/dev/ttyACM1,57600", "/dev/ttyACM1,57600"},
        {"lpt2", "LPT2"},
        {"/dev/parport0", "/dev/parport0"},
        {"usb", "USB"},
    };
    for (const Case& c : cases) {
        SAvrBoard board;
        EXPECT_TRUE(board.initProg(c.given, "ATmega8", "avr911", "", "")) << c.given << ": " << str(board.message);
        EXPECT_EQ(str(board.data.port), c.stored) << c.given;
    }
}

TEST_F(Base, InitProgTellsTheProgrammerKind)
{
    struct Case {
        const char* programmer;
        const char* stored;
        int kind;
    };
    // The name is stored in lower case and sets the kind before anything is connected: avr910 is
    // 2, avr911 is 3, wendak is 4, "unknown" is 0, and the other two names here give 1. A later
    // probe may replace this value.
    const Case cases[] = {
        {"avr910", "avr910", 2}, {"AVR911", "avr911", 3}, {"Wendak", "wendak", 4},
        {"sp12", "sp12", 1},     {"unknown", "unknown", 0}, {"stk500v2", "stk500v2", 1},
    };
    for (const Case& c : cases) {
        SAvrBoard board;
        EXPECT_TRUE(board.initProg("com1", "ATmega8", c.programmer, "/opt/dude", ""));
        EXPECT_EQ(str(board.data.programmer), c.stored);
        EXPECT_EQ(board.progKind, c.kind) << c.programmer;
        EXPECT_EQ(str(board.data.dudePath), "/opt/dude");
        // The pointer leads into the board itself, so it holds just as long as this board exists
        // at the same address.
        EXPECT_EQ(board.data.comPort, &board.port);
    }
}

TEST_F(Base, InitProgRefusesMissingSettings)
{
    struct Case {
        const char* port;
        const char* mcu;
        const char* programmer;
        const char* message;
    };
    // The literals break off after \xFC because a hex escape takes every hex digit that follows:
    // the "be" of the next word would become part of the number. The last row has all three
    // settings, but the controller is not in the test database; that refusal leaves the message
    // empty.
    const Case cases[] = {
        {"", "ATmega8", "avr911", "Fehler: Sie m\xFCssen einen Port \xFC" "bergeben.\r\n"},
        {"com1", "", "avr911", "Fehler: Sie m\xFCssen einen Prozessor \xFC" "bergeben.\r\n"},
        {"com1", "ATmega8", "", "Fehler: Sie m\xFCssen einen Programmer \xFC" "bergeben.\r\n"},
        {"com1", "ATnothing", "avr911", ""},
    };
    for (const Case& c : cases) {
        SAvrBoard board;
        EXPECT_FALSE(board.initProg(c.port, c.mcu, c.programmer, "", "")) << c.message;
        EXPECT_EQ(str(board.message), c.message);
    }
    EXPECT_TRUE(boxes().empty());
}

// ---- the connect stack ------------------------------------------------------------------------

TEST_F(Base, AnUnknownProgrammerConnectsWithTheBaseBackEnd)
{
    SAvrBoard board;
    ASSERT_TRUE(board.initProg("com7", "ATmega8", "unknown", "", ""));
    // No simulator runs in this test. With kind 0 the connection succeeds although nothing answers
    // at COM7, and the stack entry names the programmer where a probed connection has its port and
    // baud rate.
    ASSERT_TRUE(board.connectProg());
    ASSERT_EQ(board.connectStack.getCount(), 1);
    EXPECT_EQ(str(board.connectStack.getAt(0)), "prog,unknown");
    ASSERT_NE(board.backEnd, nullptr);
    EXPECT_STREQ(board.backEnd->getClassName(), "SAvrProg");

    // Settings cannot change while connected.
    EXPECT_FALSE(board.initProg("com8", "ATmega8", "avr911", "", ""));
    ASSERT_EQ(boxes().size(), 1u);
    // Box texts are UTF-8, so the umlaut is the two bytes C3 84 here, while board.message holds
    // such letters as one byte, for example \xFC.
    EXPECT_TRUE(contains(boxes()[0], "Fehler !: Fehler: \xC3\x84nderungen an den Programmer-Einstellungen")) << boxes()[0];
    EXPECT_EQ(str(board.data.port), "COM7,19200");

    EXPECT_TRUE(board.disconnectProg());
    EXPECT_EQ(board.connectStack.getCount(), 0);
    EXPECT_EQ(board.backEnd, nullptr);
    EXPECT_FALSE(board.disconnectProg());
    EXPECT_EQ(str(board.message), "Fehler: Verbindung zum Board konnte nicht getrennt werden, da sie nicht besteht.\r\n");
}

TEST_F(Base, TheUnknownPortKindIsRefused)
{
    SAvrBoard board;
    // initProg accepts a port kind it does not know and stores it in capitals without a baud rate.
    // The refusal comes from connectProg, whose message gives the reason first, then the general
    // failure, then the settings used.
    ASSERT_TRUE(board.initProg("net:5", "ATmega8", "avr911", "", ""));
    EXPECT_FALSE(board.connectProg());
    EXPECT_EQ(str(board.message),
              "Fehler: Unbekannter Programmer-Port: NET:5\r\n"
              "Fehler: Es konnte keine Verbindung mit den aktuellen Einstellungen hergestellt werden.\r\n"
              "\tProcessor: ATmega8; Port: NET:5; Programmer: avr911\r\n");
    EXPECT_EQ(board.connectStack.getCount(), 0);
}

TEST_F(Bench, DataConnectionsStackOnTheProgrammer)
{
    start();
    SAvrBoard& b = board;
    // Data before programmer: refused with a box.
    EXPECT_FALSE(b.connectData((path() + ",9600").c_str(), false));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(contains(boxes()[0], "Vor dem Herstellen einer Datenverbindung")) << boxes()[0];
    EXPECT_TRUE(contains(str(b.message), "Verwenden Sie SAvrBoard::connectProg(..)"));

    ASSERT_TRUE(connect()) << str(b.message);
    const std::string prog = "prog," + path() + ",19200";
    ASSERT_TRUE(b.connectData((path() + ",9600").c_str(), false)) << str(b.message);
    ASSERT_EQ(b.connectStack.getCount(), 2);
    EXPECT_EQ(str(b.connectStack.getAt(0)), prog);
    EXPECT_EQ(str(b.connectStack.getAt(1)), "data," + path() + ",9600");
    // Both connections use the same pseudo-terminal, so the baud rate seen at its far end shows
    // whose settings are in force: 9600 for data now, 19200 again after disconnectData.
    EXPECT_EQ(device.line().baud, 9600u);
    EXPECT_TRUE(b.isDataConnected());
    EXPECT_TRUE(b.sendData("x"));

    // The programmer cannot go while the data connection is on top.
    EXPECT_FALSE(b.disconnectProg());
    // The message lists the stack from the bottom up, with the upper entry indented by four
    // spaces. It does not change the stack, as the count of 2 below shows.
    EXPECT_EQ(str(b.message), "Fehler: SAvrBoard::disconnectProg(..) disconnectProg(..) aufgerufen ohne zugeh\xF6riges "
                              "connectProg(..).\r\nconnectStack:\r\n" + prog + "\r\n    data," + path() + ",9600");
    EXPECT_EQ(b.connectStack.getCount(), 2);

    // Back down: the programmer's settings come back.
    EXPECT_TRUE(b.disconnectData());
    EXPECT_EQ(b.connectStack.getCount(), 1);
    EXPECT_EQ(device.line().baud, 19200u);
    EXPECT_TRUE(b.port.isOpen());
    EXPECT_FALSE(b.isDataConnected());
    EXPECT_FALSE(b.sendDataByte('x'));

    // A data disconnect without a data connection: a box.
    EXPECT_FALSE(b.disconnectData());
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_TRUE(contains(boxes()[1], "disconnectData(..) aufgerufen ohne zugeh\xC3\xB6riges connectData(..).\r\nconnectStack:\r\n" + prog))
        << boxes()[1];

    EXPECT_TRUE(b.disconnectProg());
    EXPECT_FALSE(b.port.isOpen());
    EXPECT_EQ(b.backEnd, nullptr);
}

TEST_F(Bench, ASecondConnectOnlyReappliesTheSettings)
{
    start();
    ASSERT_TRUE(connect()) << str(board.message);
    // The count after the first probe is the reference: a second connect that probed again would
    // add at least an 'S' to it.
    const size_t commands = sim->commands().size();
    ASSERT_TRUE(board.connectProg());
    EXPECT_EQ(sim->commands().size(), commands);   // no second probe
    // Each connect pushes an entry, even one that repeats the same settings, and needs its own
    // disconnect. Port and back end stay until the last entry is gone.
    ASSERT_EQ(board.connectStack.getCount(), 2);
    EXPECT_TRUE(board.disconnectProg());
    EXPECT_TRUE(board.port.isOpen());
    EXPECT_NE(board.backEnd, nullptr);
    EXPECT_TRUE(board.disconnectProg());
    EXPECT_FALSE(board.port.isOpen());
}

// ---- the probe --------------------------------------------------------------------------------

TEST_F(Bench, ATobrixIsKnownByItsAnswerToTheSmartCommand)
{
    start(tobrix());
    // Asking for avr910 makes initProg store kind 2; the answer to the smart 'v' then raises it to
    // 3 and sets hwKind to 1. The probe therefore overrules the name the user chose.
    ASSERT_TRUE(connect("avr910")) << str(board.message);
    EXPECT_EQ(board.hwKind, 1);
    EXPECT_EQ(board.progKind, 3);
    EXPECT_EQ(sim->smartCommandsReceived(), "v");
    EXPECT_TRUE(sim->commands().empty());   // no 'S', no 'b'
    ASSERT_NE(board.backEnd, nullptr);
    EXPECT_STREQ(board.backEnd->getClassName(), "SAvrProg911");
    EXPECT_TRUE(board.hasSmartCommands());
}

TEST_F(Bench, ProbeSequenceTellsAvr910FromAvr911)
{
    struct Case {
        const char* name;
        Avr910Sim::Config config;
        int kind;
        std::vector<std::string> commands;
    };
    Avr910Sim::Config avr911;
    // Both rows connect as "avr911", which starts as kind 3, so the 2 in the first row can come
    // only from the refused 'b'.
    const Case cases[] = {
        {"plain AVR910", plainAvr910(), 2, {"S", "b"}},
        {"AVR911 with block mode", avr911, 3, {"S", "b"}},
    };
    for (const Case& c : cases) {
        Avr910Sim fresh(c.config);
        PtyDevice dev;
        ASSERT_TRUE(dev.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return fresh.receive(d, n); }));
        SAvrBoard b;
        shorten(b);
        ASSERT_TRUE(b.initProg(dev.path().c_str(), "ATmega8", "avr911", "", ""));
        ASSERT_TRUE(b.connectProg()) << c.name << ": " << str(b.message);
        EXPECT_EQ(b.progKind, c.kind) << c.name;
        EXPECT_EQ(b.hwKind, 0) << c.name;
        // The smart command went out first and was taken for unknown commands and a 'v'.
        std::vector<std::string> seen = fresh.commands();
        // A smart command is seven lead bytes and a letter. This simulator does not know it and
        // logs eight separate commands, indexes 0 to 6 for the lead bytes and 7 for the 'v'. The
        // size check also keeps begin() + 8 within the vector.
        ASSERT_GE(seen.size(), 8u) << c.name;
        EXPECT_EQ(seen[0], "0xD3");
        EXPECT_EQ(seen[7], "v");
        EXPECT_EQ(std::vector<std::string>(seen.begin() + 8, seen.end()), c.commands) << c.name;
        ASSERT_NE(b.backEnd, nullptr);
        EXPECT_STREQ(b.backEnd->getClassName(), "SAvrProg911");
    }
}

TEST_F(Bench, ProbeAnswersMustComeWithinTheirTimeouts)
{
    struct Case {
        const char* name;
        uint8_t command;
        int delay;
        bool connects;
        int kind;
    };
    // The delays lie either side of the waits set by shorten. 'S' has 2000 ms, so 100 passes and
    // 3000 fails the connection; 'b' has 1000 ms, so 50 gives kind 3 and 1800 merely lowers the
    // kind to 2. Whoever changes shorten has to keep these delays on their sides. The kind in the
    // failing row is not compared.
    const Case cases[] = {
        {"'S' in time", 'S', 100, true, 3},
        {"'S' too late", 'S', 3000, false, 0},
        {"'b' in time", 'b', 50, true, 3},
        {"'b' too late: AVR910", 'b', 1800, true, 2},
    };
    for (const Case& c : cases) {
        Avr910Sim fresh;
        fresh.setDelay(c.command, c.delay);
        PtyDevice dev;
        ASSERT_TRUE(dev.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return fresh.receive(d, n); }));
        SAvrBoard b;
        shorten(b);
        ASSERT_TRUE(b.initProg(dev.path().c_str(), "ATmega8", "avr911", "", ""));
        EXPECT_EQ(b.connectProg(), c.connects) << c.name << ": " << str(b.message);
        if (c.connects) {
            EXPECT_EQ(b.progKind, c.kind) << c.name;
        }
    }
    // The waits of the design, unless a test shortens them.
    SAvrBoard::Timeouts defaults;
    // A new Timeouts object has not been through shorten, so these are the class's own initial
    // values.
    EXPECT_EQ(defaults.smartAnswer, 1000);
    EXPECT_EQ(defaults.identify, 5000);
    EXPECT_EQ(defaults.blockMode, 500);
    EXPECT_EQ(defaults.blockSize, 200);
    EXPECT_EQ(defaults.searchIdentify, 500);
}

// ---- a failed connection ---------------------------------------------------------------------

TEST_F(Bench, AFailedConnectLeavesTheBoardUnconnectedAndTheBurnFails)
{
    start();
    sim->setMute('S');   // not an AVR ISP programmer
    ASSERT_TRUE(board.initProg(path().c_str(), "ATmega8", "avr911", "", ""));
    EXPECT_FALSE(board.connectProg());
    EXPECT_TRUE(contains(str(board.message), "Es konnte keine Verbindung mit den aktuellen Einstellungen hergestellt werden."));
    EXPECT_EQ(board.connectStack.getCount(), 0);
    EXPECT_EQ(board.backEnd, nullptr);
    EXPECT_FALSE(board.port.isOpen());

    // Trying again tries the same programmer, never a do-nothing "unknown" one.
    EXPECT_FALSE(board.connectProg());
    EXPECT_EQ(board.connectStack.getCount(), 0);

    // The burn fails, and says why.
    SMapStringToMem jobs;
    jobs.setSorted(true);
    jobs.set("write-flash", memOf(pattern(64, 1)));
    EXPECT_FALSE(board.executeJobs(jobs));
    EXPECT_TRUE(contains(str(board.message), "Fehler: SAvrBoard::executeJobs(..) Programmer ist nicht verbunden, "
                                             "verwenden Sie SAvrBoard::connectProg().\r\n"));
    SString sig;
    EXPECT_FALSE(board.readSignature(sig));
    // The whole flash still reads as erased, so the refused job map did not reach the simulator.
    EXPECT_EQ(sim->flash(), std::vector<uint8_t>(8192, 0xFF));
    // executeJobs and readSignature report a missing connection in message or by their result,
    // without a box. readMem, getMcuName, getDeviceSignature and burnHex do show one, see
    // UnconnectedReadsShowTheirBoxes.
    EXPECT_TRUE(boxes().empty());

    // A port that does not open: the port's reason, then the connection message.
    SAvrBoard other;
    ASSERT_TRUE(other.initProg("/dev/zentrim-no-such-tty", "ATmega8", "avr911", "", ""));
    EXPECT_FALSE(other.connectProg());
    // rfind with position 0 can match at the start alone, so this asks whether the message begins
    // with the port's reason; the text after it is left open.
    EXPECT_TRUE(str(other.message).rfind("Fehler: Der Port /dev/zentrim-no-such-tty kann nicht ge\xF6" "ffnet werden: es gibt "
                                         "ihn nicht.", 0) == 0)
        << str(other.message);
    // The port did not open, so no probe took place and the kind is still the one initProg derived
    // from "avr911".
    EXPECT_EQ(other.progKind, 3);
}

TEST_F(Bench, JobsWithoutABackEndFailWithAMessage)
{
    start();
    // A forced data connection is a connection without a back end.
    ASSERT_TRUE(board.connectData((path() + ",9600").c_str(), true));
    SMapStringToMem jobs;
    jobs.setSorted(true);
    // A read job starts with an empty value, which the back end fills.
    jobs.set("read-signature", SMem(0u));
    EXPECT_FALSE(board.executeJobs(jobs));
    EXPECT_TRUE(contains(str(board.message), "Es ist kein Programmer-Backend vorhanden")) << str(board.message);
    // The text starts as "x" so that the empty result proves readSignature clears its output on
    // failure and does not merely leave it alone.
    SString sig("x");
    EXPECT_FALSE(board.readSignature(sig));
    EXPECT_EQ(str(sig), "");
}

// ---- jobs -------------------------------------------------------------------------------------

TEST_F(Bench, TheReversedSignatureNamesTheController)
{
    start();
    ASSERT_TRUE(connect()) << str(board.message);
    SString sig;
    ASSERT_TRUE(board.readSignature(sig)) << str(board.message);
    EXPECT_EQ(str(sig), "07931E");   // as the AVR910 programmer sends it
    SString name;
    ASSERT_TRUE(board.getMcuName(name)) << str(board.message);
    EXPECT_EQ(str(name), "ATmega8");
    ASSERT_TRUE(board.getDeviceSignature(sig));
    EXPECT_EQ(str(board.info), "Prozessor gefunden mit Signatur 0x07931E");
    EXPECT_TRUE(board.checkConnection());

    SString port, programmer, processor;
    // The port comes back without the baud rate that data.port carries.
    ASSERT_TRUE(board.getConnection(port, programmer, processor));
    EXPECT_EQ(str(port), path());
    EXPECT_EQ(str(programmer), "avr911");
    EXPECT_EQ(str(processor), "ATmega8");

    EXPECT_FALSE(board.findMcuBySignature("123456", name));
    EXPECT_EQ(str(board.message), "Der Signatur '0x123456' konnte kein Prozessor zugeordnet werden.\r\n");
}

TEST_F(Bench, AnErasedSignatureMeansNoController)
{
    Avr910Sim::Config none;
    // Three 0xFF bytes are what the lines give when no chip drives them, so the board has to take
    // this value as a failure although the programmer answered.
    none.signature[0] = none.signature[1] = none.signature[2] = 0xFF;
    start(none);
    ASSERT_TRUE(connect()) << str(board.message);
    SString sig("x");
    EXPECT_FALSE(board.readSignature(sig));
    EXPECT_EQ(str(sig), "");
    EXPECT_FALSE(board.checkConnection());
    SString name;
    EXPECT_FALSE(board.getMcuName(name));
}

TEST_F(Bench, ReadMemGivesTheBytesInJobMapOrder)
{
    Avr910Sim::Config c;
    c.lfuse = 0x11;
    c.hfuse = 0x22;
    c.efuse = 0x33;
    c.lock = 0x44;
    start(c);
    ASSERT_TRUE(connect()) << str(board.message);

    SMem out(0u);
    ASSERT_TRUE(board.readMem("lfuse,hfuse,efuse,lock", out)) << str(board.message);
    // The names were asked as lfuse, hfuse, efuse, lock, but the job map is sorted by key: efuse,
    // hfuse, lfuse, lock. That gives 33 22 11 44, so callers must not expect the order of their
    // own list.
    EXPECT_EQ(bytes(out), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x44}));

    const std::vector<uint8_t> image = pattern(8192, 3);
    sim->setFlash(image);
    ASSERT_TRUE(board.readMem("flash", out)) << str(board.message);
    EXPECT_EQ(bytes(out), image);

    ASSERT_TRUE(board.readMem("swVersion", out));
    EXPECT_EQ(std::string(out.getBuffer(), out.getBuffer() + out.getSize()), "3.8");
}

TEST_F(Bench, FlashAndEepromAreBurntThroughTheBoard)
{
    start();
    ASSERT_TRUE(connect()) << str(board.message);
    const std::vector<uint8_t> program = pattern(1000, 5);
    const std::vector<uint8_t> eeprom = pattern(200, 9);
    SMapStringToMem jobs;
    jobs.setSorted(true);
    // Sorted by key, write-eeprom comes before write-flash. The EEPROM contents checked below show
    // that the erase belonging to the flash write does not destroy them.
    jobs.set("write-eeprom", memOf(eeprom));
    jobs.set("write-flash", memOf(program));
    ASSERT_TRUE(board.executeJobs(jobs)) << str(board.message);

    const std::vector<uint8_t> flash = sim->flash();
    EXPECT_TRUE(std::equal(program.begin(), program.end(), flash.begin()));
    // std::equal compares just the 1000 program bytes; this looks at the first byte behind them,
    // which has to be left erased.
    EXPECT_EQ(flash[program.size()], 0xFF);
    const std::vector<uint8_t> ee = sim->eeprom();
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), ee.begin()));
    EXPECT_FALSE(sim->inProgramMode());
    // Not a Tobrix: no smart command before the jobs.
    EXPECT_EQ(sim->smartCommandsReceived(), "");

    // A HEX file through burnHex.
    TempFolder files;
    // The data record holds four bytes for address 0. Its checksum makes the sum zero: 04 + 01 +
    // 02 + 03 + 04 is 0E, and 100 - 0E is F2.
    const std::string hex = files.write("p.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    ASSERT_TRUE(board.burnHex(hex.c_str())) << str(board.message);
    const std::vector<uint8_t> burnt = sim->flash();
    // The fifth byte was 4 * 7 + 5 = 33 after the first burn. That it is 0xFF now shows that
    // burnHex erased the chip before writing its four bytes.
    EXPECT_EQ(std::vector<uint8_t>(burnt.begin(), burnt.begin() + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0xFF}));

    // A failing back end: its message reaches the board's.
    sim->setMute('P');
    EXPECT_FALSE(board.executeJobs(jobs));
    EXPECT_TRUE(contains(str(board.message), "Fehler: beim Starten des Programmierungs Modus.\r\n")) << str(board.message);
}

// ---- the Tobrix commands ------------------------------------------------------------------------

TEST_F(Bench, TobrixCommandsAreSmartCommandsAnsweredByALine)
{
    start(tobrix());
    ASSERT_TRUE(connect()) << str(board.message);
    // Drops the bytes of the connection, so that the record checked below begins with the first
    // frame executeJobs sends.
    device.takeReceived();

    // Before every job map: programming mode and target power.
    SMapStringToMem jobs;
    jobs.setSorted(true);
    jobs.set("read-signature", SMem(0u));
    ASSERT_TRUE(board.executeJobs(jobs)) << str(board.message);
    // The 'v' comes from the probe during connect; 'p' and '+' were added by executeJobs, in this
    // order, before the back end ran.
    EXPECT_EQ(sim->smartCommandsReceived(), "vp+");
    const std::vector<uint8_t> sent = device.received();
    const std::vector<uint8_t> frame = {0xD3, 0xC1, 0xA8, 0xB4, 0xE2, 0xAF, 0xBB, 'p'};
    ASSERT_GE(sent.size(), frame.size());
    EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 8), frame);

    struct Case {
        const char* name;
        std::function<bool()> call;
        char letter;
    };
    // Each call is made twice, first answered and then muted. getVersion and getInfo return text,
    // and an unanswered command gives an empty one, so their lambdas turn "not empty" into
    // success.
    const Case cases[] = {
        {"modeRS232", [&] { return board.modeRS232(); }, 'd'},
        {"modeQuiet", [&] { return board.modeQuiet(); }, 'q'},
        {"modeProgramming", [&] { return board.modeProgramming(); }, 'p'},
        {"power off", [&] { return board.powerOnOff(false); }, '-'},
        {"reset", [&] { return board.reset(); }, 'r'},
        {"getVersion", [&] { return !board.getVersion().isEmpty(); }, 'v'},
        {"getInfo", [&] { return !board.getInfo().isEmpty(); }, 'i'},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, because the log keeps growing across the loop and the check
        // compares it as a whole.
        const std::string before = sim->smartCommandsReceived();
        EXPECT_TRUE(c.call()) << c.name;
        EXPECT_EQ(sim->smartCommandsReceived(), before + c.letter) << c.name;
        // Unanswered: the command fails once its wait is over.
        sim->setSmartMute(c.letter);
        EXPECT_FALSE(c.call()) << c.name;
        sim->setSmartMute(c.letter, false);
    }
    EXPECT_TRUE(contains(str(board.getVersion()), "Tobrix MK2 V3.8"));
    // Returns without waiting for an answer, so the simulator may not have read the letter yet.
    // The loop below looks up to 400 times at 5 ms, about 2 seconds, before the last check
    // decides.
    EXPECT_TRUE(board.smartCommandR());
    // No answer is awaited: look until the simulator has it.
    for (int i = 0; i < 400 && sim->smartCommandsReceived().back() != 'R'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(sim->smartCommandsReceived().back(), 'R');

    // The design's waits.
    SAvrBoard::Timeouts defaults;
    EXPECT_EQ(defaults.modeProgramming, 1000);
    EXPECT_EQ(defaults.power, 1000);
    EXPECT_EQ(defaults.command, 200);
}

TEST_F(Bench, WithoutATobrixTheCommandsSendNothing)
{
    start();
    // Unconnected: nothing is sent, success all the same.
    EXPECT_TRUE(board.modeProgramming());
    EXPECT_EQ(str(board.getVersion()), "");
    ASSERT_TRUE(connect()) << str(board.message);
    // Clears what the probe sent, so the check at the end covers the commands called from here on.
    device.takeReceived();
    EXPECT_FALSE(board.hasSmartCommands());
    // Without a Tobrix the mode, power and reset calls report success and the text calls return an
    // empty string, so a caller that tests the result is not stopped by a programmer lacking these
    // commands.
    EXPECT_TRUE(board.modeProgramming());
    EXPECT_TRUE(board.powerOnOff(true));
    EXPECT_TRUE(board.reset());
    EXPECT_TRUE(board.smartCommandR());
    EXPECT_EQ(str(board.getInfo()), "");
    EXPECT_EQ(str(board.getSwVersion()), "");
    EXPECT_TRUE(device.received().empty());
}

TEST_F(Base, UnconnectedReadsShowTheirBoxes)
{
    SAvrBoard board;
    SMem out(0u);
    SString text;
    EXPECT_FALSE(board.readMem("flash", out));
    EXPECT_FALSE(board.getMcuName(text));
    EXPECT_FALSE(board.getDeviceSignature(text));
    EXPECT_FALSE(board.burnHex("x.hex"));
    EXPECT_FALSE(board.checkConnection());
    const std::vector<std::string> shown = boxes();
    // Five calls but four boxes: checkConnection answers false without showing one. The boxes
    // appear in the order of the calls, which the operations array has to follow.
    ASSERT_EQ(shown.size(), 4u);
    const char* operations[] = {"readMem", "getMcuName", "getDeviceSignature", "burnHex"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(shown[i], std::string("Fehler !: Fehler: SAvrBoard::") + operations[i] +
                                "(..) Programmer ist nicht verbunden, verwenden Sie SAvrBoard::connectProg().\r\n");
}
