// The page controller reaches the settings only through events: what a read and a write
// give back, with and without a manager.
#include "HtmlView.h"
#include "Worker.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SettingsBridge, ReadsAndWritesThroughTheWorkersSettings)
{
    Worker worker;
    worker.addHandler(&worker.config);
    HtmlView view;
    EXPECT_EQ(str(view.getSetting("mcu")), "");
    EXPECT_EQ(view.setSetting("mcu", "ATmega8"), 0);   // no manager yet

    view.eventManager = &worker;
    EXPECT_EQ(str(view.getSetting("never")), "");
    EXPECT_EQ(view.setSetting("dateiFlash", "/tmp/a=b.hex"), 1);
    EXPECT_EQ(str(view.getSetting("dateiFlash")), "/tmp/a=b.hex");
    EXPECT_EQ(view.setSetting("odd=key", "v"), 1);
    EXPECT_EQ(str(worker.config.getValue("odd")), "key=v");
    // A priority value wins over what the page wrote.
    worker.config.setValue("priorityPort", "/dev/ttyS3");
    view.setSetting("port", "/dev/ttyUSB0");
    EXPECT_EQ(str(view.getSetting("port")), "/dev/ttyS3");
    EXPECT_EQ(str(worker.config.getValue("port")), "/dev/ttyUSB0");
}

TEST(SettingsBridge, AManagerWithoutASettingsHandlerAnswersNothing)
{
    SEventManager manager;
    HtmlView view;
    view.eventManager = &manager;
    EXPECT_EQ(view.setSetting("mcu", "ATmega8"), 0);
    EXPECT_EQ(str(view.getSetting("mcu")), "");
}

} // namespace
