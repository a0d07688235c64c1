// The searches through avrdude: the training board on the parallel ports and avrdude's USB
// programmers, with a stand-in avrdude that prints a given text for a given command line
// (Debian's avrdude knows no "sp12" and sees no USB programmer here), a run that does not
// start or stays silent, and the real avrdude against the STK500v2 simulator.
#include "SearchTestSupport.h"

#include "AvrMcuXml.h"
#include "DudeLocator.h"
#include "PtyDevice.h"
#include "Stk500v2Sim.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// An avrdude that records its command lines (one a line) and prints the text of the file
// say<N> when its command line contains the text of when<N> (N = 1, 2); it stays silent
// for 10 s when the command line contains the text of "hang".
struct SayingDude {
    TempFolder dir;

    SayingDude()
    {
        std::string script =
            "#!/bin/sh\n"
            "D='" + dir.path() + "'\n"
            "if [ \"$1\" = \"-?\" ]; then echo \"avrdude version 7.1, URL: <x>\" >&2; exit 0; fi\n"
            "echo \"$*\" >> \"$D/log\"\n"
            "if [ -s \"$D/hang\" ] && case \"$*\" in *\"$(cat \"$D/hang\")\"*) true;; *) false;; esac; then exec sleep 10; fi\n"
            "for n in 1 2; do\n"
            "  if [ -s \"$D/when$n\" ] && case \"$*\" in *\"$(cat \"$D/when$n\")\"*) true;; *) false;; esac; then\n"
            "    cat \"$D/say$n\" >&2; exit 0; fi\n"
            "done\n"
            "echo 'avrdude: stk500v2_ReceiveMessage(): timeout' >&2\n"
            "exit 1\n";
        std::filesystem::permissions(dir.write("avrdude", script), std::filesystem::perms::owner_all);
    }
    void say(int n, const std::string& when, const std::string& text)
    {
        dir.write("when" + std::to_string(n), when);
        dir.write("say" + std::to_string(n), text);
    }
    std::vector<std::string> runs() const
    {
        std::vector<std::string> out;
        std::istringstream in(TempFolder::read(dir.file("log")));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        dir.write("log", "");
        return out;
    }
};

const char* const kSignature = "avrdude: device signature = 0x1e9307 (probably m8)\n";

class DudeSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.registry.add("giveio", platform::svc::SERVICE_KERNEL_DRIVER, platform::svc::SERVICE_RUNNING);
        s.kernel.write("dev/parport0", "");
        s.kernel.write("dev/parport1", "");
        s.t.set("dudePath", dude.dir.path());
        s.t.set("mcu", "ATmega8");
    }
    AvrMcuXml database;
    SearchWorker s;
    SayingDude dude;
};

TEST_F(DudeSearch, TheTrainingBoardIsFoundOnTheSecondParallelPort)
{
    s.t.set("portLpt", "??");
    dude.say(1, "-P /dev/parport1", kSignature);
    const std::vector<std::string> lines = s.search("QueltBoard1", 1);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "<b>Suchen:</b>",
                         "gefunden: <b>Quelt Board MK1 LPT</b> an Port: <b>LPT2</b>&nbsp;<a "
                         "href=\"qox:cmd:setPort:LPT2\">\xFC" "bernehmen</a>",
                     }))
        << joinLines(lines);
    EXPECT_EQ(dude.runs(), (std::vector<std::string>{"-p ATmega8 -c sp12 -P /dev/parport0 -q",
                                                     "-p ATmega8 -c sp12 -P /dev/parport1 -q"}));
    EXPECT_EQ(s.states, (std::vector<int>{2, 1}));
}

TEST_F(DudeSearch, TheTrainingBoardOnItsStoredPortNamesTheController)
{
    s.t.set("portLpt", "LPT2");
    dude.say(1, "-P /dev/parport1", kSignature);
    EXPECT_EQ(s.search("QueltBoard1", 1),
              (std::vector<std::string>{"<b>Suchen:</b>", "Port: lpt2",
                                        "Controller: ATmega8&nbsp;<a href=\"qox:cmd:setMcu:ATmega8\">\xFC" "bernehmen</a>"}));
    EXPECT_EQ(dude.runs().size(), 1u);

    // Nowhere: the stored port, then all three parallel ports.
    dude.say(1, "nothing answers", "");
    EXPECT_EQ(s.search("QueltBoard1", 0),
              (std::vector<std::string>{"<b>Suchen:</b>", "Board nicht gefunden.", "suche neu<hr>",
                                        "FEHLER: <b>Quelt Board MK1 LPT</b> konnte nicht gefunden werden."}));
    EXPECT_EQ(dude.runs().size(), 4u);
    EXPECT_EQ(s.states, (std::vector<int>{2, 0}));
}

TEST_F(DudeSearch, TheUsbListingShowsAvrdudesLinesAndAcceptsEitherSpelling)
{
    s.t.set("portAvrIspII", "usb:??:??");
    for (const char* found : {"found", "Found"}) {
        SCOPED_TRACE(found);
        dude.say(1, "usb:??:??",
                 std::string("avrdude: usbdev_open(): ") + found + " AVRISP mkII, serno: 000200012345\n");
        // The output filter makes avrdude's line a link.
        const std::vector<std::string> lines = s.search("libusb, avrispmkII ", 1);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "gefunden: <b>AVRISP mkII</b> an <b>usb:23:45</b>&nbsp;<a "
                                "href=\"qox:cmd:setPort:usb:23:45\">&uuml;bernehmen</a>")
            << joinLines(lines);
        EXPECT_EQ(dude.runs(), (std::vector<std::string>{"-p ATmega8 -c avrispmkII -P usb:??:?? -q -v"}));
    }
    dude.say(1, "usb:??:??", "avrdude: usbdev_open(): did not find any (matching) USB device \"usb:????\"\n");
    EXPECT_EQ(s.search("libusb,avrispmkII", 0).size(), 2u);
}

TEST_F(DudeSearch, TheStoredPortOfTheProgrammerComesFirst)
{
    // "libusb" alone takes the chosen board; jtag2isp gets -B 10 in every run, as a burn's.
    s.t.set("board", "jtag2isp");
    s.t.set("portJtagice", "usb:12:34");
    dude.say(1, "usb:12:34", "avrdude: Device signature = 0x1E9307\n");
    EXPECT_EQ(s.search("libusb", 1),
              (std::vector<std::string>{"<b>Suchen:</b>", "Port: usb:12:34",
                                        "Controller: ATmega8&nbsp;<a href=\"qox:cmd:setMcu:ATmega8\">\xFC" "bernehmen</a>"}));
    EXPECT_EQ(dude.runs(), (std::vector<std::string>{"-p ATmega8 -c jtag2isp -P usb:12:34 -B 10 -q"}));

    dude.say(1, "nothing", "");
    const std::vector<std::string> lines = s.search("libusb", 0);
    EXPECT_EQ(lines.size(), 4u) << joinLines(lines);
    EXPECT_TRUE(inOrder(lines, {"Board nicht gefunden.", "suche neu<hr>"}));
    EXPECT_EQ(dude.runs(), (std::vector<std::string>{"-p ATmega8 -c jtag2isp -P usb:12:34 -B 10 -q",
                                                     "-p ATmega8 -c jtag2isp -P usb:??:?? -B 10 -q -v"}));
}

TEST_F(DudeSearch, TheControllerGoesToAvrdudeByItsAvrdudeName)
{
    // avrdude knows the ATtiny22 only as the AT90S2343 it shares its entry with, and the
    // Xmega parts by their short ids: the search asks for them as a burn does.
    struct Case {
        const char* mcu;
        const char* part;
    };
    const Case cases[] = {{"ATmega8", "ATmega8"}, {"ATtiny22", "AT90S2343"}, {"ATxmega16A4U", "x16a4u"}};
    s.t.set("board", "avrispmkII");
    s.t.set("portAvrIspII", "usb:12:34");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcu);
        s.t.set("mcu", c.mcu);
        dude.say(1, "nothing", "");
        s.search("libusb", 0);
        const std::string part = std::string("-p ") + c.part + " -c avrispmkII -P ";
        EXPECT_EQ(dude.runs(), (std::vector<std::string>{part + "usb:12:34 -q", part + "usb:??:?? -q -v"}));
    }
}

TEST_F(DudeSearch, ARunThatDoesNotStartOrStaysSilentEnds)
{
    s.t.set("portAvrIspII", "??");
    s.t.worker.dudeSilenceTimeout = 300;
    dude.dir.write("hang", "usb:??:??");
    EXPECT_EQ(s.search("libusb,avrispmkII", 0), (std::vector<std::string>{"<b>Suchen:</b>"}));
    EXPECT_EQ(s.states, (std::vector<int>{2, 0}));

    // A program that is not there.
    std::filesystem::remove(dude.dir.file("avrdude"));
    ScopedEnv path("PATH", dude.dir.path());
    EXPECT_EQ(s.search("libusb,avrispmkII", 0), (std::vector<std::string>{"<b>Suchen:</b>"}));
    EXPECT_EQ(s.states, (std::vector<int>{2, 0}));
}

// The real avrdude reads the signature through the STK500v2 simulator on the stored port.
TEST(DudeSearchReal, StoredPortAgainstTheStk500v2Simulator)
{
    if (DudeLocator::findProgram(SString()).isEmpty())
        GTEST_SKIP() << "no avrdude on PATH";
    AvrMcuXml database;
    SearchWorker s;
    Stk500v2Sim sim;
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine& line) {
        return sim.receive(d, n, line.baud);
    }));
    s.t.set("mcu", "ATmega16");
    s.t.set("portStk500", device.path());
    s.t.worker.dudeSilenceTimeout = 20000;
    const std::vector<std::string> lines = s.search("libusb,stk500v2", 1);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "<b>Suchen:</b>", "Port: " + device.path(),
                         "Controller: ATmega8&nbsp;<a href=\"qox:cmd:setMcu:ATmega8\">\xFC" "bernehmen</a>"}))
        << joinLines(lines);
}

} // namespace
