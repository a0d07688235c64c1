// The page commands that start a hardware search, the MK3's speed runs and a smart command
// to a programmer, each from the headless page with its lines shown in the output frame.
#include "PageTestFixture.h"

#include "Avr910Sim.h"
#include "Cp210x.h"
#include "KernelPaths.h"
#include "PtyDevice.h"
#include "ServiceRegistry.h"

#include <algorithm>
#include <filesystem>

using namespace pagetest;

namespace {

class HtmlViewSearchCommand : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        std::filesystem::create_directories(kernel.file("sys/module/cp210x"));   // the bridge driver is loaded
        registry.add("silabser", platform::svc::SERVICE_KERNEL_DRIVER, platform::svc::SERVICE_RUNNING);
        Cp210x::setPortListSource([](SMapStringToString& list) { list.set("/dev/zentrim-none", "serial port"); });
    }
    void TearDown() override
    {
        Cp210x::setPortListSource(nullptr);
        PageTest::TearDown();
    }
    platform::KernelPaths paths() const
    {
        platform::KernelPaths p;
        p.sys = kernel.file("sys");
        p.dev = kernel.file("dev");
        p.modules = kernel.file("lib/modules");
        return p;
    }
    // Opens the page with the output frame shown, as the page's search button does.
    void openWithFrame()
    {
        open();
        SHtmlElement frame = view.getElement("outputFrame");
        SHtmlStyle style;
        frame.get_style(style.getInterfaceAddress2());
        style.put_display("block");
        host()->clearScripts();
    }
    std::string shown()
    {
        // Blanks are shown as non-breaking ones.
        view.pumpOutput();
        std::string html = innerHtml("output");
        std::replace(html.begin(), html.end(), '\xA0', ' ');
        return html;
    }

    TempFolder kernel;
    platform::ScopedKernelPaths scopedKernel{paths()};
    platform::svc::MemoryRegistry registry;
    platform::svc::ScopedRegistry scopedRegistry{registry};
};

TEST_F(HtmlViewSearchCommand, SearchStoresThePageFieldsAndShowsTheFindings)
{
    openWithFrame();
    setValue("portTBX3", "/dev/zentrim-chosen");
    EXPECT_EQ(link("qox:cmd:search:TobrixMk3"), 1);
    pump();
    EXPECT_EQ(setting("portTBX3"), "/dev/zentrim-chosen");   // stored before the search
    const std::string output = shown();
    EXPECT_NE(output.find("<b>Info:</b>"), std::string::npos) << output;
    EXPECT_NE(output.find("Keinen Tobrix MK3 gefunden."), std::string::npos) << output;
    const std::vector<std::string> js = scripts();
    EXPECT_NE(std::find(js.begin(), js.end(), "outputFertig(2);"), js.end());
    EXPECT_EQ(js.back(), "outputFertig(0);");
    EXPECT_EQ(view.lastRunState, 0);
}

TEST_F(HtmlViewSearchCommand, SpeedCommandsRunOverTheMk3)
{
    openWithFrame();
    set("portTBX3", "/dev/zentrim-none");
    for (const char* command : {"qox:cmd:scanIsp", "qox:cmd:scanPar"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(link(command), 1);
        pump();
        const std::string output = shown();
        EXPECT_NE(output.find("Es werden einige m\xF6gliche Geschwindigkeiten getestet."), std::string::npos) << output;
        // A port that does not open is named, with the reason.
        EXPECT_NE(output.find("Der Port /dev/zentrim-none kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht."), std::string::npos) << output;
    }
    for (const char* command : {"qox:cmd:setIspSpeed:0x10", "qox:cmd:setParSpeed:3"}) {
        SCOPED_TRACE(command);
        // The headless page runs no script, so the frame is not emptied: the new part counts.
        const size_t before = shown().size();
        EXPECT_EQ(link(command), 1);
        pump();
        const std::string output = shown().substr(before);
        EXPECT_EQ(output.find("Geschwindigkeiten getestet"), std::string::npos) << output;
        // A port that does not open is named, with the reason.
        EXPECT_NE(output.find("Der Port /dev/zentrim-none kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht."), std::string::npos) << output;
    }
}

TEST_F(HtmlViewSearchCommand, AModeSwitchIsAlsoSavedAsDefault)
{
    Avr910Sim::Config config;
    config.smartCommands = true;
    Avr910Sim sim(config);
    PtyDevice device;
    ASSERT_TRUE(device.start([&](const uint8_t* d, size_t n, const platform::SerialLine&) { return sim.receive(d, n); }));
    openWithFrame();
    set("portTBX2", device.path());
    EXPECT_EQ(link("qox:cmd:tbxCmd:TobrixMk2:s"), 1);
    pump();
    EXPECT_EQ(sim.smartCommandsReceived(), "sE");
    EXPECT_EQ(link("qox:cmd:tbxCmd:TobrixMk2:+"), 1);
    pump();
    EXPECT_EQ(sim.smartCommandsReceived(), "sE+");
}

} // namespace
