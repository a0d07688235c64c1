// The serial port against a pseudo-terminal device: opening and configuring, the state
// stack, the reader thread's order, reading and writing, and closing from anywhere.
#include "../drivers/DebugLines.h"
#include "Presenter.h"
#include "PtyDevice.h"
#include "RunLoop.h"
#include "SApplicationBasic.h"
#include "SComPort.h"
#include "SError.h"
#include "TempFolder.h"
#include "SMemBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string textOf(const SString& s)
{
    return std::string(s.getBuffer(), static_cast<size_t>(s.getLength()));
}

// Two pty devices that the machine settings map to COM1 and COM2.
class SComPortTest : public ::testing::Test {
protected:
    SComPortTest() : env("XDG_CONFIG_HOME", tmp.file("user"))
    {
        EXPECT_TRUE(dev1.start());
        EXPECT_TRUE(dev2.start());
        tmp.write("etc/Qox/comporttest.cfg", "[PortMap]\r\nCOM1=" + dev1.path() + "\r\nCOM2=" + dev2.path() +
                                                 "\r\nCOM9=/dev/zentrim-missing\r\n");
        SApplicationBasic::setComputerConfigRoot(tmp.file("etc").c_str());
        app.setProgramPath("/opt/zentrim/comporttest");
        app.setProgramFolder("/opt/zentrim");
    }
    ~SComPortTest() override
    {
        // Newest first, before the devices and the application they use.
        while (!owned.empty())
            owned.pop_back();
        SApplicationBasic::setComputerConfigRoot("");
    }

    // The test's ports and devices live on the heap, owned by the fixture: objects on the
    // stack of one test would share addresses with other objects of the next test, and the
    // thread checker, which cannot see a mutex end, would take them for the same locks.
    template <typename T>
    T& make()
    {
        auto object = std::make_shared<T>();
        owned.push_back(object);
        return *object;
    }

    // Lets the reader thread deliver what the device sent.
    bool waitRing(SComPort& port, int count)
    {
        return platform::RunLoop::pumpWhile([&] { return port.getRingCount() < count; }, 2, 3000);
    }

    TempFolder tmp;
    ScopedEnv env;
    SError errors;
    SApplicationBasic app;
    PtyDevice dev1;
    PtyDevice dev2;
    std::vector<std::shared_ptr<void>> owned;
};

}  // namespace

TEST_F(SComPortTest, DevicePaths)
{
    const std::string here = std::filesystem::current_path().string();
    struct Case {
        const char* port;
        std::string path;
    };
    const Case cases[] = {
        {"com1", dev1.path()}, {"COM2", dev2.path()}, {"com3", "/dev/ttyS2"},
        {"Com10", "/dev/ttyS9"}, {"/dev/ttyACM0", "/dev/ttyACM0"},
        // Any other text is a path from the current folder, never a device in /dev.
        {"ttyUSB0", here + "/ttyUSB0"}, {"pts/2", here + "/pts/2"}, {"~/wendak", here + "/~/wendak"},
        {"COMX", here + "/COMX"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(SComPort::getDevicePath(c.port)), c.path) << c.port;
}

TEST_F(SComPortTest, OpenConfiguresTheLine)
{
    SComPort& port = make<SComPort>();
    port.settings.fromString("com3,19200");
    dev1.setLine({4800, 8, 0, 2});
    ASSERT_TRUE(port.open("com1", nullptr)) << port.sLastError.c_str();
    EXPECT_TRUE(port.isOpen());
    EXPECT_STREQ(port.settings.sPort.c_str(), "com1");
    platform::SerialLine line = dev1.line();
    EXPECT_EQ(line.baud, 19200u);
    EXPECT_EQ(line.stopBits, 1);
    EXPECT_EQ(line.dataBits, 8);

    struct Case {
        const char* text;
        unsigned baud;
        int stopBits;
    };
    const Case cases[] = {{"com1,250000,N,8,2", 250000, 2}, {"com1,500000,N,8,1.5", 500000, 2}, {"com1,115200", 115200, 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(port.setState(c.text)) << c.text;
        EXPECT_EQ(dev1.line().baud, c.baud) << c.text;
        EXPECT_EQ(dev1.line().stopBits, c.stopBits) << c.text;
    }

    // close puts back what the line had before; close(true) would leave ours.
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(dev1.line().baud, 4800u);
    EXPECT_EQ(dev1.line().stopBits, 2);
    ASSERT_TRUE(port.open("com1"));
    port.close(true);
    EXPECT_EQ(dev1.line().baud, 115200u);
    port.close();   // closed: nothing happens
}

TEST_F(SComPortTest, OpenFailuresAndTheirTexts)
{
    // A name that leads to no serial line is refused with the name, where it was looked for
    // and why; no other port is opened in its place.
    const std::string here = std::filesystem::current_path().string();
    const std::string plain = tmp.write("plain", "x");
    struct Case {
        std::string port;
        std::string text;
    };
    const Case refused[] = {
        {"COM9", "Der Port COM9 (/dev/zentrim-missing) kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht."},
        {"ttyBOGUS", "Der Port ttyBOGUS (" + here + "/ttyBOGUS) kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht."},
        {plain, "Der Port " + plain + " kann nicht ge\xF6" "ffnet werden: er ist keine serielle Schnittstelle."},
        {"??", "Es ist kein Port eingestellt."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.port);
        SComPort& port = make<SComPort>();
        EXPECT_FALSE(port.open(c.port.c_str(), nullptr));
        EXPECT_FALSE(port.isOpen());
        EXPECT_TRUE(port.isNoDevice());
        EXPECT_EQ(textOf(port.sLastError), c.text);
        EXPECT_EQ(textOf(port.getFailureLine("elsewise")), c.text);
    }
    EXPECT_TRUE(dev1.received().empty());   // COM1
    SComPort& unset = make<SComPort>();
    EXPECT_FALSE(unset.open());
    EXPECT_TRUE(unset.isNoDevice());
    EXPECT_EQ(textOf(unset.sLastError), "Es ist kein Port eingestellt.");

    SComPort& port = make<SComPort>();

    // Opening an open port is refused, and so is a second port on the same device.
    ASSERT_TRUE(port.open("com1"));
    EXPECT_FALSE(port.open("com1"));
    EXPECT_TRUE(port.isOpen());
    EXPECT_NE(textOf(port.sLastError).find("konnte nicht ge\xF6" "ffnet werden. ("), std::string::npos);
    EXPECT_FALSE(port.isBusy());
    // The other port finds the device held: it says so, as every way then does.
    SComPort& other = make<SComPort>();
    EXPECT_FALSE(other.open("com1"));
    EXPECT_TRUE(other.isBusy());
    EXPECT_EQ(textOf(other.sLastError),
              "Fehler: Der Port com1 ist belegt: ein anderes Programm oder ein anderer Lauf benutzt ihn gerade.");
    EXPECT_EQ(textOf(other.getFailureLine("elsewise")), textOf(other.sLastError));
    port.close();
    EXPECT_TRUE(other.open("com1")) << other.sLastError.c_str();
    EXPECT_FALSE(other.isBusy());
    EXPECT_EQ(textOf(other.getFailureLine("elsewise")), "elsewise");
}

TEST_F(SComPortTest, APortRefusedForItsRightsNamesWhoMayOpenIt)
{
    // The device's group when the group may read and write it (the serial group of a Linux
    // machine), else its owner, its group and its mode.
    const std::string device = tmp.write("ttyRights", "");
    struct stat st {};
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    const group* g = getgrgid(st.st_gid);
    const passwd* p = getpwuid(st.st_uid);
    ASSERT_TRUE(g && p);
    const std::string groupName = g->gr_name;
    const std::string owner = p->pw_name;
    struct Case {
        mode_t mode;
        std::string hint;
    };
    const Case cases[] = {
        {0660, "Das Ger\xE4t geh\xF6rt der Gruppe " + groupName + ": nehmen Sie sich in die Gruppe auf (sudo adduser "
                   "$USER " + groupName + ") und melden Sie sich neu an."},
        {0600, "Das Ger\xE4t geh\xF6rt dem Benutzer " + owner + " und der Gruppe " + groupName +
                   ", und nur sein Besitzer darf es \xF6" "ffnen (Modus 600)."},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
        EXPECT_EQ(textOf(SComPort::getOpenErrorText(device.c_str(), device.c_str(), EACCES)),
                  "Der Port " + device + " kann nicht ge\xF6" "ffnet werden: Zugriff verweigert. " + c.hint);
    }
}

// A device on a file system mounted with nodev is refused whatever its mode: the text says
// so, and blames neither mode nor group. The mount is made in a mount namespace of a process
// of its own, seen by nobody else.
TEST_F(SComPortTest, APortOnANodevMountIsNotBlamedOnItsMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: makes a device node and a mount of its own";
    const std::string folder = tmp.file("nodev");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string device = folder + "/ttyElsewhere";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", MS_NODEV, nullptr) != 0)
            _exit(77);
        // The node of a serial line that opens anywhere else: a pseudo-terminal's.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        struct stat line {};
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || stat(ptsname(master), &line) != 0 ||
            mknod(device.c_str(), S_IFCHR | 0666, line.st_rdev) != 0)
            _exit(2);
        if (open(device.c_str(), O_RDWR | O_NOCTTY) >= 0 || errno != EACCES)
            _exit(3);
        const std::string text = textOf(SComPort::getOpenErrorText(device.c_str(), device.c_str(), EACCES));
        const bool said = text.find("mit nodev eingeh\xE4ngt") != std::string::npos;
        const bool blamed = text.find("Modus") != std::string::npos || text.find("Gruppe") != std::string::npos;
        _exit(said && !blamed ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SComPortTest, ConfigureFailureClosesThePort)
{
    SComPort& port = make<SComPort>();
    port.settings.fromString("com1,9600,N,9,1");
    EXPECT_FALSE(port.open());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(textOf(port.sLastError), "Der Port com1 konnte nicht konfiguriert werden.(Ung\xFCltiges Argument)");
    // Nothing is left open or locked.
    port.settings.fromString("com1,9600,N,8,1");
    EXPECT_TRUE(port.open()) << port.sLastError.c_str();
    EXPECT_FALSE(port.setState("com1,9600,N,4,1"));
    EXPECT_TRUE(port.isOpen());
}

TEST_F(SComPortTest, StateStackTexts)
{
    SComPort& port = make<SComPort>();
    ASSERT_TRUE(port.open("com1"));
    port.save();
    ASSERT_EQ(port.stateList.getCount(), 1);
    EXPECT_STREQ(port.stateList.getAt(0).c_str(), "1,0000000000000000,COM1,9600,N,8,1");
    port.close();
    port.settings.fromString("/dev/ttyACM0,115200,E,7,2");
    port.save();
    EXPECT_STREQ(port.stateList.getAt(1).c_str(), "0,0000000000000000,/dev/ttyACM0,115200,E,7,2");
}

TEST_F(SComPortTest, RestoreCases)
{
    SComPort& port = make<SComPort>();
    EXPECT_FALSE(port.restore());   // empty stack

    // Same port, open: reconfigured without closing.
    ASSERT_TRUE(port.open("com1"));
    port.save();
    ASSERT_TRUE(port.setState("com1,115200"));
    EXPECT_EQ(dev1.line().baud, 115200u);
    EXPECT_TRUE(port.restore());
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(dev1.line().baud, 9600u);
    EXPECT_EQ(port.stateList.getCount(), 0);

    // Saved closed on com1, then com2 opened: restore closes com2 and keeps the port closed.
    port.close();
    port.save();
    ASSERT_TRUE(port.open("com2", nullptr));
    EXPECT_TRUE(port.restore());
    EXPECT_FALSE(port.isOpen());
    EXPECT_STREQ(port.settings.toString().c_str(), "COM1,9600,N,8,1");

    // A saved open state on another port opens that port with its settings.
    port.stateList.add(SString("1,0000000000000000,COM2,19200,N,8,1"));
    EXPECT_TRUE(port.restore());
    EXPECT_TRUE(port.isOpen());
    EXPECT_STREQ(port.settings.sPort.c_str(), "com2");
    EXPECT_EQ(dev2.line().baud, 19200u);

    // "com2" counts as the same port as a saved "COM20,...": prefix comparison.
    port.stateList.add(SString("0,0000000000000000,COM20,4800,N,8,1"));
    EXPECT_TRUE(port.restore());
    EXPECT_FALSE(port.isOpen());
    EXPECT_STREQ(port.settings.sPort.c_str(), "com20");

    // Same port, closed, saved open: opened again.
    port.settings.fromString("com1,38400");
    port.stateList.add(SString("1,0000000000000000,COM1,57600,N,8,1"));
    EXPECT_TRUE(port.restore());
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(dev1.line().baud, 57600u);
}

namespace {

// Records the order in which a received byte reaches the window, the hook and the ring.
class OrderPort : public SComPort {
public:
    void onByteReceived(uint8_t byte) override
    {
        std::lock_guard<std::mutex> lock(m);
        events.push_back("hook " + std::to_string(byte) + " ring " + std::to_string(getRingCount()));
    }
    std::mutex m;
    std::vector<std::string> events;
};

}  // namespace

TEST_F(SComPortTest, EachByteGoesToWindowThenHookThenRing)
{
    OrderPort& port = make<OrderPort>();
    HWND window = reinterpret_cast<HWND>(0x4242);
    ASSERT_TRUE(platform::RunLoop::registerWindow(window, [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
        if (msg == SComPort::WM_COM_BYTE) {
            std::lock_guard<std::mutex> lock(port.m);
            port.events.push_back("window " + std::to_string(lParam) + " ring " +
                                  std::to_string(port.getRingCount()));
        }
        return 0;
    }));
    ASSERT_TRUE(port.open("com1", window));
    port.save();
    EXPECT_STREQ(port.stateList.getAt(0).c_str(), "1,0000000000016962,COM1,9600,N,8,1");
    dev1.send(std::string("\x07\x00", 2));
    ASSERT_TRUE(waitRing(port, 2));
    {
        std::lock_guard<std::mutex> lock(port.m);
        EXPECT_EQ(port.events, (std::vector<std::string>{"window 7 ring 0", "hook 7 ring 0", "window 0 ring 1",
                                                         "hook 0 ring 1"}));
    }
    port.close();
    platform::RunLoop::unregisterWindow(window);
}

TEST_F(SComPortTest, ReadCounts)
{
    SComPort& port = make<SComPort>();
    ASSERT_TRUE(port.open("com1"));
    SMem data;

    // Bytes already there are taken at once; the rest stays in the ring.
    dev1.send(std::string("abcde"));
    ASSERT_TRUE(waitRing(port, 5));
    EXPECT_TRUE(port.read(data, 100, 3));
    EXPECT_EQ(memBytes(data), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(port.getRingCount(), 2);

    // No step runs with a time-out of 0.
    EXPECT_FALSE(port.read(data, 0, 1));
    EXPECT_EQ(port.getRingCount(), 2);
    port.purge();
    EXPECT_EQ(port.getRingCount(), 0);

    // Too few bytes: false, and the block keeps its size with zeros where nothing came.
    dev1.send(std::string("x"));
    ASSERT_TRUE(waitRing(port, 1));
    EXPECT_FALSE(port.read(data, 100, 3));
    EXPECT_EQ(memBytes(data), (std::vector<uint8_t>{'x', 0, 0}));

    // Read-all returns what arrived, without padding.
    dev1.send(std::string("hello"));
    ASSERT_TRUE(waitRing(port, 5));
    EXPECT_TRUE(port.read(data, 60, -1));
    EXPECT_EQ(memBytes(data), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_FALSE(port.read(data, 20, -1));
    EXPECT_EQ(data.getSize(), 0);

    // Bytes that arrive while the read waits.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        dev1.send(std::string("12"));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        dev1.send(std::string("3"));
    });
    EXPECT_TRUE(port.read(data, 5000, 3));
    later.join();
    EXPECT_EQ(memBytes(data), (std::vector<uint8_t>{'1', '2', '3'}));
}

TEST_F(SComPortTest, ReadUntilTerminator)
{
    struct Case {
        std::string sent;
        const char* terminator;
        bool found;
        std::string data;
        int left;
    };
    const Case cases[] = {
        {"OK\nX", "\n", true, "OK\n", 1},
        {"ab\r\r\nc", "\r\n", true, "ab\r\r\n", 1},
        {"xxyxyz", "xyz", true, "xxyxyz", 0},
        {"abc", "\n", false, "abc", 0},
        {"", ">", false, "", 0},
    };
    SComPort& port = make<SComPort>();
    ASSERT_TRUE(port.open("com1"));
    for (const Case& c : cases) {
        port.purge();
        if (!c.sent.empty()) {
            dev1.send(c.sent);
            ASSERT_TRUE(waitRing(port, static_cast<int>(c.sent.size())));
        }
        SMem data;
        EXPECT_EQ(port.readUntil(data, 120, c.terminator), c.found) << c.sent;
        const auto got = memBytes(data);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.data) << c.sent;
        EXPECT_EQ(port.getRingCount(), c.left) << c.sent;
    }
    // An empty terminator reads everything that comes.
    dev1.send(std::string("rest"));
    ASSERT_TRUE(waitRing(port, 4));
    SMem data;
    EXPECT_TRUE(port.readUntil(data, 60, ""));
    EXPECT_EQ(memBytes(data), (std::vector<uint8_t>{'r', 'e', 's', 't'}));
}

TEST_F(SComPortTest, TextFormsCarryZeroBytesAs0xFF)
{
    SComPort& port = make<SComPort>();
    ASSERT_TRUE(port.open("com1"));
    dev1.send(std::string("\x41\x00\x42\x43", 4));
    ASSERT_TRUE(waitRing(port, 4));
    SString text;
    EXPECT_TRUE(port.read(text, 500, 4));
    EXPECT_EQ(textOf(text), "A\xFF" "BC");

    dev1.send(std::string("\x00z\n", 3));
    ASSERT_TRUE(waitRing(port, 3));
    EXPECT_TRUE(port.readUntil(text, 500, "\n"));
    EXPECT_EQ(textOf(text), "\xFFz\n");

    EXPECT_FALSE(port.read(text, 20, 2));
    EXPECT_EQ(textOf(text), "\xFF\xFF");
}

TEST_F(SComPortTest, ReadsPumpMessagesAndStopWhenThePortCloses)
{
    SComPort& port = make<SComPort>();
    ASSERT_TRUE(port.open("com1"));
    int ran = 0;
    platform::RunLoop::postTask(platform::RunLoop::currentThreadId(), [&] { ++ran; });
    SMem data;
    EXPECT_FALSE(port.read(data, 30, 1));
    EXPECT_EQ(ran, 1);

    // Closed while a read waits: the read returns false at its next step.
    platform::RunLoop::postTask(platform::RunLoop::currentThreadId(), [&] { port.close(); });
    EXPECT_FALSE(port.readUntil(data, 60000, "\n"));
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.read(data, 60000, 1));
}

// A message handled while a read waits can keep the thread past the read's time: the answer
// that came meanwhile is taken, not reported as a time-out (a busy window during a block read).
TEST_F(SComPortTest, BytesThatCameWhileAMessageHeldTheReadAreTaken)
{
    SComPort& port = make<SComPort>();
    ASSERT_TRUE(port.open("com1"));
    const auto holdWhileSending = [&](const std::string& answer) {
        platform::RunLoop::postTask(platform::RunLoop::currentThreadId(), [&, answer] {
            dev1.send(answer);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (port.getRingCount() < int(answer.size()) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        });
    };
    SMem data;
    holdWhileSending("abc");
    EXPECT_TRUE(port.read(data, 50, 3));
    EXPECT_EQ(memBytes(data), (std::vector<uint8_t>{'a', 'b', 'c'}));

    holdWhileSending("OK\n");
    EXPECT_TRUE(port.readUntil(data, 50, "\n"));
    EXPECT_EQ(memBytes(data), (std::vector<uint8_t>{'O', 'K', '\n'}));

    holdWhileSending("all");
    EXPECT_TRUE(port.read(data, 50, -1));
    EXPECT_EQ(memBytes(data), (std::vector<uint8_t>{'a', 'l', 'l'}));
}

TEST_F(SComPortTest, ReadByteAndWriteTexts)
{
    SComPort& port = make<SComPort>();
    EXPECT_EQ(port.readByte(10), 0);
    EXPECT_EQ(textOf(port.sLastError), "Fehler beim Lesen vom COM-Port: Zugriff auf nicht ge\xF6"
                                       "ffneten Port.\r\nBitte verwenden Sie zuerst SComPort::open(..)");
    EXPECT_FALSE(port.write(SString("x")));
    EXPECT_EQ(textOf(port.sLastError), "Fehler beim Schreiben auf den COM-Port: Zugriff auf nicht ge\xF6"
                                       "ffneten Port.\r\nBitte verwenden Sie zuerst SComPort::open(..)");

    ASSERT_TRUE(port.open("com1"));
    dev1.send(std::string("Q"));
    EXPECT_EQ(port.readByte(1000), 'Q');
    EXPECT_TRUE(port.sLastError.isEmpty());
    EXPECT_EQ(port.readByte(20), 0);

    SMem block;
    block.setSize(0);
    block += static_cast<uint8_t>(0x00);
    block += static_cast<uint8_t>(0xFF);
    SString text;
    text.append("a\0b", 3);
    EXPECT_TRUE(port.write(static_cast<uint8_t>(0x1B)));
    EXPECT_TRUE(port.write(text));
    EXPECT_TRUE(port.write(block));
    EXPECT_TRUE(port.write("\r\n", 2));
    ASSERT_TRUE(dev1.waitReceived(8, 3000));
    EXPECT_EQ(dev1.received(), (std::vector<uint8_t>{0x1B, 'a', 0, 'b', 0x00, 0xFF, '\r', '\n'}));
}

TEST_F(SComPortTest, SetStateOnAClosedPortShowsAnErrorBox)
{
    SComPort& port = make<SComPort>();
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    EXPECT_FALSE(port.setState("com1,19200"));
    EXPECT_EQ(port.settings.nBaudRate, 19200);   // kept even though it could not be applied
    ASSERT_EQ(presenter.callCount(), 1u);
    EXPECT_EQ(presenter.lastCall().text.rfind("SComPort::_setState(..) Zugriff auf nicht ge", 0), 0u)
        << presenter.lastCall().text;
    EXPECT_EQ(presenter.lastCall().caption, "Fehler !");
}

namespace {

// The programmer's command mode: answers the preamble and command with a line carrying
// 0xB1, but only at one baud rate.
struct SmartDevice {
    unsigned answerBaud = 115200;
    std::string answer = "\xB1" "OK\r\n";
    std::vector<unsigned> tried;
    std::vector<uint8_t> frame;
    std::mutex m;

    PtyDevice::Responder responder()
    {
        return [this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            std::lock_guard<std::mutex> lock(m);
            tried.push_back(line.baud);
            frame.assign(d, d + n);
            if (line.baud != answerBaud)
                return std::vector<uint8_t>();
            return std::vector<uint8_t>(answer.begin(), answer.end());
        };
    }
    void answerWith(unsigned baud, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m);
        answerBaud = baud;
        answer = text;
    }
    std::vector<uint8_t> lastFrame()
    {
        std::lock_guard<std::mutex> lock(m);
        return frame;
    }
    std::vector<unsigned> takeTried()
    {
        std::lock_guard<std::mutex> lock(m);
        std::vector<unsigned> out;
        out.swap(tried);
        return out;
    }
};

}  // namespace

TEST_F(SComPortTest, SmartCommandFindsTheRateThatAnswers)
{
    SmartDevice& smart = make<SmartDevice>();
    PtyDevice& dev = make<PtyDevice>();
    ASSERT_TRUE(dev.start(smart.responder()));
    OrderPort& port = make<OrderPort>();
    port.settings.fromString(SString(dev.path().c_str()) + ",38400,N,8,1");
    ASSERT_TRUE(port.open());
    port.resizeRing(50);

    SString answer;
    EXPECT_TRUE(port.sendSmartCmd("v", &answer));
    EXPECT_EQ(textOf(answer), "\xB1OK\r\n");
    EXPECT_EQ(smart.takeTried(), (std::vector<unsigned>{500000, 19200, 115200}));
    EXPECT_EQ(smart.lastFrame(), (std::vector<uint8_t>{0xD3, 0xC1, 0xA8, 0xB4, 0xE2, 0xAF, 0xBB, 'v'}));
    // Everything is put back, and neither the hook nor the ring saw the exchange.
    EXPECT_EQ(dev.line().baud, 38400u);
    EXPECT_EQ(port.getRingCapacity(), 50);
    EXPECT_EQ(port.getRingCount(), 0);
    EXPECT_EQ(port.stateList.getCount(), 0);
    EXPECT_TRUE(port.events.empty());

    // The rate that answered is tried first next time.
    EXPECT_TRUE(port.sendSmartCmd("ab", nullptr));
    EXPECT_EQ(smart.takeTried(), (std::vector<unsigned>{115200}));

    // When it stops answering, it is forgotten and all rates are tried again.
    smart.answerWith(250000, "\xB1" "OK\r\n");
    EXPECT_TRUE(port.sendSmartCmd("v", &answer));
    EXPECT_EQ(smart.takeTried(), (std::vector<unsigned>{115200, 500000, 19200, 115200, 250000}));

    // A line without 0xB1 is no answer.
    smart.answerWith(250000, "ERR\r\n");
    EXPECT_FALSE(port.sendSmartCmd("v", &answer));
    EXPECT_EQ(textOf(answer), "ERR\r\n");
    EXPECT_EQ(smart.takeTried(), (std::vector<unsigned>{250000, 500000, 19200, 115200, 250000}));

    port.close();
    EXPECT_FALSE(port.sendSmartCmd("v", &answer));
    EXPECT_TRUE(smart.takeTried().empty());
}

TEST_F(SComPortTest, HangUpEndsTheReaderAndCloseStillWorks)
{
    SComPort& port = make<SComPort>();
    ASSERT_TRUE(port.open("com1"));
    dev1.send(std::string("ab"));
    ASSERT_TRUE(waitRing(port, 2));
    dev1.hangUp();
    // No byte comes any more: the reads take what came before and end without waiting out
    // their long time-outs.
    const auto started = std::chrono::steady_clock::now();
    SMem data;
    EXPECT_TRUE(port.read(data, 60000, 1));
    SString rest;
    EXPECT_FALSE(port.readUntil(rest, 60000, "\n"));
    EXPECT_EQ(std::string(rest.c_str()), "b");
    EXPECT_FALSE(port.read(data, 60000, 1));
    EXPECT_TRUE(port.isLineLost());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_FALSE(port.write(SString("x")));
    EXPECT_FALSE(port.sLastError.isEmpty());
    port.close();
    EXPECT_FALSE(port.isOpen());
}

namespace {

class SelfClosingPort : public SComPort {
public:
    void onByteReceived(uint8_t) override
    {
        close();
        ++calls;
    }
    std::atomic<int> calls{0};
};

}  // namespace

TEST_F(SComPortTest, CloseFromTheReaderThread)
{
    SelfClosingPort& port = make<SelfClosingPort>();
    ASSERT_TRUE(port.open("com1"));
    dev1.send(std::string("xy"));
    ASSERT_TRUE(platform::RunLoop::pumpWhile([&] { return port.calls.load() == 0; }, 2, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.calls.load(), 1);   // the second byte found the reader stopped
    EXPECT_TRUE(port.open("com1")) << port.sLastError.c_str();
    port.close();
}

TEST_F(SComPortTest, CloseFromAnotherThreadHasATimeLimit)
{
    SComPort& port = make<SComPort>();
    HWND window = reinterpret_cast<HWND>(0x4343);
    std::atomic<int> seen{0};
    ASSERT_TRUE(platform::RunLoop::registerWindow(window, [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == SComPort::WM_COM_BYTE)
            ++seen;
        return 0;
    }));
    ASSERT_TRUE(port.open("com1", window));
    // The reader thread now waits for this (GUI) thread, which does not pump while it
    // waits for the other thread's close.
    dev1.send(std::string("z"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread closer([&] { port.close(); });
    closer.join();
    EXPECT_FALSE(port.isOpen());
    // Once this thread pumps again the byte is delivered; nothing hangs.
    platform::RunLoop::pumpWhile([&] { return seen.load() == 0; }, 2, 3000);
    EXPECT_EQ(seen.load(), 1);
    platform::RunLoop::pumpFor(20);
    platform::RunLoop::unregisterWindow(window);
}

TEST_F(SComPortTest, TwoConcurrentClosersCloseOnce)
{
    DebugLines& debug = make<DebugLines>();
    SComPort& port = make<SComPort>();
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(port.open("com1")) << port.sLastError.c_str();
        debug.take();
        std::atomic<bool> go{false};
        auto closer = [&] {
            while (!go.load())
                std::this_thread::yield();
            port.close();
        };
        std::thread a(closer), b(closer);
        go = true;
        a.join();
        b.join();
        EXPECT_FALSE(port.isOpen());
        int closes = 0;
        for (const std::string& line : debug.take())
            closes += line.find("close Serial Port") != std::string::npos;
        EXPECT_EQ(closes, 1);
    }
    // Closed cleanly: the device opens again.
    EXPECT_TRUE(port.open("com1")) << port.sLastError.c_str();
}

TEST_F(SComPortTest, WritesDuringCloseEndBeforeItOrFindThePortClosed)
{
    SComPort& port = make<SComPort>();
    ASSERT_TRUE(port.open("com1"));
    std::atomic<bool> stop{false};
    std::atomic<int> done{0};
    std::thread writer([&] {
        while (!stop.load() && port.write(SString("ping")))
            ++done;
    });
    ASSERT_TRUE(dev1.waitReceived(8, 3000));
    port.close();
    stop = true;
    writer.join();
    EXPECT_FALSE(port.isOpen());
    EXPECT_GT(done.load(), 0);
    // A write after the close finds the port closed and says so.
    EXPECT_FALSE(port.write(SString("late")));
    EXPECT_NE(textOf(port.sLastError).find("Zugriff auf nicht ge\xF6" "ffneten Port"), std::string::npos);
}

TEST_F(SComPortTest, CancelAllClosesEveryPortAndAWaitingReadGivesUp)
{
    SComPort& port = make<SComPort>();
    SComPort& other = make<SComPort>();
    ASSERT_TRUE(port.open("com1")) << port.sLastError.c_str();
    ASSERT_TRUE(other.open("com2")) << other.sLastError.c_str();
    EXPECT_EQ(SComPort::getOpenCount(), 2);

    // A read on another thread waits far longer than the test may take.
    std::atomic<int> readResult{-1};
    std::thread reader([&] {
        SMem data;
        readResult = port.read(data, 600000, 4) ? 1 : 0;
    });
    platform::RunLoop::pumpFor(50);
    SComPort::cancelAll();
    reader.join();
    EXPECT_EQ(readResult.load(), 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(other.isOpen());
    EXPECT_EQ(SComPort::getOpenCount(), 0);

    // No port opens until the next run allows it.
    EXPECT_FALSE(port.open("com1"));
    EXPECT_EQ(textOf(port.sLastError), "Abbruch durch Nutzer");
    SComPort::allowOpen();
    EXPECT_TRUE(port.open("com1")) << port.sLastError.c_str();
    EXPECT_EQ(SComPort::getOpenCount(), 1);
    port.close();
    EXPECT_EQ(SComPort::getOpenCount(), 0);
}

TEST_F(SComPortTest, AClosedLineEndsEveryWaitAtOnceAndIsNamed)
{
    SComPort& port = make<SComPort>();
    ASSERT_TRUE(port.open("com1")) << port.sLastError.c_str();
    EXPECT_FALSE(port.isLineLost());
    dev1.send(std::string("ab"));
    ASSERT_TRUE(waitRing(port, 2));

    // A read on another thread waits far longer than the test may take; the bytes that came
    // before the line closed are still its own.
    std::atomic<int> readResult{-1};
    std::vector<uint8_t> got;
    std::thread reader([&] {
        SMem data;
        readResult = port.read(data, 600000, 5) ? 1 : 0;
        got = memBytes(data);
    });
    platform::RunLoop::pumpFor(50);
    dev1.hangUp();
    reader.join();
    EXPECT_EQ(readResult.load(), 0);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], 'a');
    EXPECT_EQ(got[1], 'b');
    EXPECT_TRUE(port.isLineLost());
    EXPECT_TRUE(port.isOpen());   // closed by its owner, as after any failure

    // Every later wait ends at once as well, whatever its time-out.
    SString text;
    EXPECT_FALSE(port.readUntil(text, 600000, "\n"));
    SMem data;
    EXPECT_FALSE(port.read(data, 600000, -1));
    EXPECT_EQ(textOf(port.getLineLostText()), "Der Programmer an com1 wurde getrennt.");

    // Opened again on a line that is there, the port counts as whole.
    port.close();
    ASSERT_TRUE(port.open("com2")) << port.sLastError.c_str();
    EXPECT_FALSE(port.isLineLost());
}

TEST_F(SComPortTest, TakeOverKeepsTheLineItsClaimAndTheConfigurationFoundAtOpen)
{
    dev1.setLine({4800, 8, 0, 1});
    SComPort& first = make<SComPort>();
    first.settings.fromString("com1,19200");
    ASSERT_TRUE(first.open()) << first.sLastError.c_str();
    SComPort& second = make<SComPort>();
    second.settings.fromString("com3,115200");

    ASSERT_TRUE(second.takeOver(first)) << second.sLastError.c_str();
    EXPECT_FALSE(first.isOpen());
    EXPECT_TRUE(second.isOpen());
    EXPECT_STREQ(second.settings.sPort.c_str(), "com1");   // the line's port, its own rate
    EXPECT_EQ(dev1.line().baud, 115200u);
    EXPECT_EQ(SComPort::getOpenCount(), 1);

    // Still claimed: nobody else opens the line meanwhile, and a closed port has none to give.
    SComPort& third = make<SComPort>();
    EXPECT_FALSE(third.open("com1"));
    EXPECT_FALSE(third.takeOver(first));
    EXPECT_FALSE(second.takeOver(third));

    // Bytes go both ways through the new owner.
    dev1.send(std::string("xy"));
    SMem data;
    ASSERT_TRUE(second.read(data, 3000, 2));
    EXPECT_EQ(memBytes(data), (std::vector<uint8_t>{'x', 'y'}));
    ASSERT_TRUE(second.write(SString("q")));
    ASSERT_TRUE(dev1.waitReceived(1, 3000));
    EXPECT_EQ(dev1.takeReceived(), (std::vector<uint8_t>{'q'}));

    // Its close puts back what the line had before the first open, and frees it.
    second.close();
    EXPECT_EQ(dev1.line().baud, 4800u);
    EXPECT_EQ(SComPort::getOpenCount(), 0);
    EXPECT_TRUE(third.open("com1")) << third.sLastError.c_str();
}
