// The settings text of a serial port and its section in the user settings file.
#include "SApplicationBasic.h"
#include "SComPortSettings.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

TEST(SComPortSettings, DefaultsAndText)
{
    // No port until one is named: an unset port is refused when opened, not taken for COM1.
    SComPortSettings s;
    EXPECT_STREQ(s.sPort.c_str(), "");
    EXPECT_EQ(s.nBaudRate, 9600);
    EXPECT_EQ(s.nDefaults, 1);
    EXPECT_FALSE(s.bSendSmartCmd);
    EXPECT_STREQ(s.toString().c_str(), ",9600,N,8,1");
    s.fromString("");
    EXPECT_STREQ(s.toString().c_str(), ",9600,N,8,1");
    EXPECT_EQ(s.nDefaults, 0);
}

TEST(SComPortSettings, FromStringTable)
{
    struct Case {
        const char* text;
        const char* port;
        int baud, parity, dataBits, stopBits;
        const char* back;
    };
    const Case cases[] = {
        {"com3,19200", "com3", 19200, 0, 8, 0, "COM3,19200,N,8,1"},
        {"COM4,115200,e,7,2", "com4", 115200, 2, 7, 2, "COM4,115200,E,7,2"},
        {"Com2,0x4B00,Odd,8,1", "com2", 19200, 1, 8, 0, "COM2,19200,O,8,1"},
        {"com5,9600,Mark,8,1", "com5", 9600, 3, 8, 0, "COM5,9600,M,8,1"},
        {"com5,9600,space,8,1", "com5", 9600, 4, 8, 0, "COM5,9600,S,8,1"},
        {"com5,9600,None,8,1", "com5", 9600, 0, 8, 0, "COM5,9600,N,8,1"},
        {"com5,9600,X,8,1", "com5", 9600, 0, 8, 0, "COM5,9600,N,8,1"},
        {"ttyS0,9600", "ttyS0", 9600, 0, 8, 0, "ttyS0,9600,N,8,1"},
        {",57600,,,1.5", "", 57600, 0, 8, 1, ",57600,N,8,1.5"},
        {"com1,9600,N,8,2", "com1", 9600, 0, 8, 2, "COM1,9600,N,8,2"},
        {"com1,9600,N,8,1,5", "com1", 9600, 0, 8, 0, "COM1,9600,N,8,1"},   // decimal comma
        {"com1,9600,N,8,3", "com1", 9600, 0, 8, 0, "COM1,9600,N,8,1"},
        {"/dev/ttyUSB0,250000,N,8,1", "/dev/ttyUSB0", 250000, 0, 8, 0, "/dev/ttyUSB0,250000,N,8,1"},
        {"/dev/serial/by-id/usb-Tobrix_X,500000", "/dev/serial/by-id/usb-Tobrix_X", 500000, 0, 8, 0,
         "/dev/serial/by-id/usb-Tobrix_X,500000,N,8,1"},
    };
    for (const Case& c : cases) {
        SComPortSettings s;
        s.fromString(c.text);
        EXPECT_STREQ(s.sPort.c_str(), c.port) << c.text;
        EXPECT_EQ(s.nBaudRate, c.baud) << c.text;
        EXPECT_EQ(s.nParity, c.parity) << c.text;
        EXPECT_EQ(s.nDataBits, c.dataBits) << c.text;
        EXPECT_EQ(s.nStopBits, c.stopBits) << c.text;
        EXPECT_STREQ(s.toString().c_str(), c.back) << c.text;
        SComPortSettings again;
        again.fromString(s.toString());
        EXPECT_STREQ(again.toString().c_str(), c.back) << c.text;
    }
}

// Whatever the port text, the port is the one it names: a link, a path from the current
// folder, a bare device name or a broken COM name is kept as written (and refused when it
// is opened), never replaced by COM1 or any other port.
TEST(SComPortSettings, TheNamedPortIsNeverReplaced)
{
    struct Case {
        const char* text;
        const char* port;
        bool comName;
    };
    const Case cases[] = {
        {"~/wendak,19200", "~/wendak", false},
        {"ttyUSB0,19200", "ttyUSB0", false},
        {"pts/2", "pts/2", false},
        {"./links/Board A,115200,N,8,1", "./links/Board A", false},
        {"/tmp/links/wendak,19200", "/tmp/links/wendak", false},
        {"/dev/serial/by-id/usb-X,500000", "/dev/serial/by-id/usb-X", false},
        {"??,19200", "??", false},
        {"COMX,19200", "COMX", false},
        {"com,19200", "com", false},
        {"com-1,19200", "com-1", false},
        {"COM12,19200", "com12", true},
        {"com3", "com3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SComPortSettings s;
        s.fromString("com1,9600");
        s.fromString(c.text);
        EXPECT_STREQ(s.sPort.c_str(), c.port);
        EXPECT_EQ(SComPortSettings::isComName(s.sPort), c.comName);
        EXPECT_EQ(SComPortSettings::isDevicePath(s.sPort), !c.comName);
        // The text form keeps a path's case and reads back to the same port.
        SComPortSettings again;
        again.fromString(s.toString());
        EXPECT_STREQ(again.sPort.c_str(), c.port);
    }
}

TEST(SComPortSettings, CodesOutsideTheTableLeaveTheirFieldEmpty)
{
    SComPortSettings s;
    s.fromString("com1");
    s.nParity = 7;
    EXPECT_STREQ(s.toString().c_str(), "COM1,9600,,8,1");
    s.nParity = 0;
    s.nStopBits = 5;
    EXPECT_STREQ(s.toString().c_str(), "COM1,9600,N,8,");
}

class SComPortSettingsFile : public ::testing::Test {
protected:
    SComPortSettingsFile() : env("XDG_CONFIG_HOME", tmp.path())
    {
        app.setProgramPath("/opt/zentrim/comtest");
        app.setProgramFolder("/opt/zentrim");
    }
    std::string userFile() const { return tmp.path() + "/Qox/comtest.cfg"; }

    TempFolder tmp;
    ScopedEnv env;
    SApplicationBasic app;
};

TEST_F(SComPortSettingsFile, SaveWritesCodesAndLoadReadsThemBack)
{
    SComPortSettings s;
    s.fromString("com4,115200,E,7,1.5");
    s.bSendSmartCmd = true;
    s.save("Mk3");
    const std::string text = TempFolder::read(userFile());
    EXPECT_NE(text.find("[ComPortMk3]"), std::string::npos) << text;
    for (const char* line : {"Port=com4", "Baud=115200", "Parity=2", "Data=7", "Stop=1", "SendSmartCmd=1"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    SComPortSettings back;
    back.load("Mk3");
    EXPECT_STREQ(back.toString().c_str(), "COM4,115200,E,7,1.5");
    EXPECT_TRUE(back.bSendSmartCmd);
    EXPECT_EQ(back.nDefaults, 0);
}

TEST_F(SComPortSettingsFile, LoadAcceptsDottedBaudAndMissingPortGivesDefaults)
{
    tmp.write("Qox/comtest.cfg",
              "[ComPort]\r\nPort=/dev/ttyACM0\r\nBaud=115.200\r\n"
              "[ComPortX]\r\nBaud=4800\r\nSendSmartCmd=0\r\n");
    SComPortSettings s;
    s.load("");
    EXPECT_STREQ(s.sPort.c_str(), "/dev/ttyACM0");
    EXPECT_EQ(s.nBaudRate, 115200);
    EXPECT_EQ(s.nDataBits, 8);

    SComPortSettings d;
    d.fromString("com7,19200");
    d.bSendSmartCmd = true;
    d.load("X");   // no "Port": all defaults (no port), the smart-command flag untouched
    EXPECT_STREQ(d.toString().c_str(), ",9600,N,8,1");
    EXPECT_EQ(d.nDefaults, 1);
    EXPECT_TRUE(d.bSendSmartCmd);
}

// A parallel port is an LPT name in any case or a parallel port's device; its LPT name counts
// from 1 where the devices count from 0. Nothing else that merely looks alike is one.
TEST(SComPortSettings, WhatIsAParallelPort)
{
    struct Case {
        const char* port;
        bool lptName;
        const char* lpt;   // "" for no parallel port
    };
    const Case cases[] = {
        {"lpt1", true, "lpt1"},
        {"LPT2", true, "lpt2"},
        {"Lpt12", true, "lpt12"},
        {"/dev/parport0", false, "lpt1"},
        {"/dev/parport3", false, "lpt4"},
        {"lpt", false, ""},
        {"lptx", false, ""},
        {"lpt1,9600", false, ""},
        {"/dev/parport", false, ""},
        {"/dev/parportX", false, ""},
        {"/DEV/PARPORT0", false, ""},
        {"/dev/ttyLPT1", false, ""},
        {"./lpt1", false, ""},
        {"com1", false, ""},
        {"usb", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(SComPortSettings::isLptName(c.port), c.lptName);
        EXPECT_EQ(SComPortSettings::isParallelPort(c.port), *c.lpt != 0);
        EXPECT_STREQ(SComPortSettings::lptName(c.port).c_str(), c.lpt);
    }
}
