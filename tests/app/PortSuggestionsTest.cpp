// The port fields' suggestions from the headless page: the links under dev/serial/by-id
// first, then the USB, ACM and built-in ports that have a device behind them, each with
// what is plugged in there, read anew at every request.
#include "PageTestFixture.h"

#include "FakeSerialPorts.h"
#include "Cp1252.h"
#include "PtyDevice.h"

#include <filesystem>

using namespace pagetest;

namespace {

class PortSuggestions : public PageTest {
protected:
    // The suggestions the page was last given.
    std::string lastList()
    {
        std::string last;
        for (const std::string& script : scripts())
            if (script.rfind("setPortList(", 0) == 0)
                last = script;
        return last;
    }
    FakeSerialPorts ports;
};

} // namespace

TEST_F(PortSuggestions, ByIdLinksFirstThenThePortsWithADeviceAndWhatIsPluggedIn)
{
    PtyDevice programmer;
    ASSERT_TRUE(programmer.start());
    const std::string byId = ports.byId("usb-Quelt_Tobrix_MK2_0001-if00-port0", programmer.path());
    ports.usbPort("ttyUSB10", "1-4", "ch341-uart", "", "");
    ports.usbPort("ttyUSB2", "1-2", "cp210x", "CP2102 USB to UART Bridge Controller", "Silicon Labs");
    ports.usbPort("ttyACM0", "1-3", "cdc_acm", "Arduino Uno", "Arduino (www.arduino.cc)");
    ports.builtInPort("ttyS0", "4");
    ports.builtInPort("ttyS1", "0");   // an empty 8250 slot
    ports.virtualTty("tty1");
    open();

    EXPECT_EQ(link("qox:cmd:portList"), 1);
    EXPECT_EQ(lastList(), "setPortList([['" + byId + "',''],"
                          "['/dev/ttyUSB2','CP2102 USB to UART Bridge Controller (Silicon Labs)'],"
                          "['/dev/ttyUSB10','CH340'],"
                          "['/dev/ttyACM0','Arduino Uno (Arduino (www.arduino.cc))'],"
                          "['/dev/ttyS0','serial8250']]);");

    // Unplugged: the next request no longer offers the adapter; no restart needed.
    std::filesystem::remove_all(ports.dev() + "/../sys/class/tty/ttyUSB10");
    EXPECT_EQ(link("qox:cmd:portList"), 1);
    EXPECT_EQ(lastList().find("ttyUSB10"), std::string::npos) << lastList();
    EXPECT_NE(lastList().find("/dev/ttyUSB2"), std::string::npos) << lastList();
}

// What a device or a link's name says is text to the page's script: a quote it carries (also
// one written as the program's own escape) ends no string. A link whose name is no UTF-8
// shows U+FFFD in its place, and taken from the list it is the link itself.
TEST_F(PortSuggestions, DeviceStringsAndLinkNamesAreTextAndALinkKeepsItsBytes)
{
    PtyDevice programmer;
    ASSERT_TRUE(programmer.start());
    ports.usbPort("ttyUSB0", "1-2", "cp210x", "CP2102\xC2\x81{27}]);cmd(`burn`);//", "x'<img src=x>");
    const std::string byId = ports.byId("usb-Quelt_\xFF_0001-if00", programmer.path());
    const std::string folder = ports.dev() + "/serial/by-id/usb-Quelt_";
    open();
    EXPECT_EQ(link("qox:cmd:portList"), 1);
    EXPECT_EQ(lastList(), "setPortList([['" + folder + "\\uFFFD_0001-if00',''],"
                          "['/dev/ttyUSB0','CP2102\\u0081{27}]);cmd(`burn`);// (x\\'\\x3Cimg src=x>)']]);");

    // The page takes the link from its list and says so: its field holds what it shows.
    SHtmlInputElement field(view.getElement("portStk500").getInterface());
    ASSERT_TRUE(field.isValid());
    std::u16string shown;
    ASSERT_TRUE(cp1252::utf8ToUtf16(folder + "\xEF\xBF\xBD_0001-if00", shown));
    field.put_value(SString(std::string(cp1252::fromUtf16Os(shown)).c_str()));
    EXPECT_EQ(link("qox:cmd:choice"), 1);
    EXPECT_EQ(str(worker.config.getValue("portStk500")), cp1252::fromOs(byId));
}

TEST_F(PortSuggestions, NoPortsGiveAnEmptyListAndABrokenLinkIsNoPort)
{
    ports.byId("usb-gone-if00-port0", ports.dev() + "/ttyUSB7");
    open();
    EXPECT_EQ(link("qox:cmd:portList"), 1);
    EXPECT_EQ(lastList(), "setPortList([]);");
}
