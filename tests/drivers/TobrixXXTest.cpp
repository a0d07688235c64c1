// The smart-command driver against the simulated programmer, which answers at one baud rate
// only: the order of the rates tried, the last good rate, what counts as an answer and how
// it is handed out, and connecting.
#include "DebugLines.h"
#include "Presenter.h"
#include "PtyDevice.h"
#include "SApplicationBasic.h"
#include "SError.h"
#include "Stk500v2Sim.h"
#include "TobrixXX.h"
#include "SStringText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TobrixXXTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TobrixXX::resetLastGoodBaud();
        // Each rate stays long enough for the simulator to read the frame at it before the
        // next rate's purge, also on a busy machine.
        TobrixXX::setReplyWait(500);
        ASSERT_TRUE(device.start([this](const uint8_t* d, size_t n, const platform::SerialLine& line) {
            return sim.receive(d, n, line.baud);
        }));
        SMapStringToString settings;
        settings.set("port", device.path().c_str());
        settings.set("comConfig", "com1,19200");
        settings.set("mcu", "ATmega8");
        EXPECT_EQ(tbx.config(settings), 1);
    }
    void TearDown() override
    {
        TobrixXX::resetLastGoodBaud();
        TobrixXX::setReplyWait(0);
    }

    std::vector<unsigned> triedSinceLast()
    {
        std::vector<unsigned> rates = sim.smartRatesTried();
        sim.clearSmartLog();
        return rates;
    }

    SError errors;
    SApplicationBasic app;
    Stk500v2Sim sim;
    PtyDevice device;
    TobrixXX tbx;
};

TEST_F(TobrixXXTest, TriesTheRatesInOrderUntilOneAnswers)
{
    const std::vector<unsigned> order = {19200, 115200, 500000, 250000};
    for (size_t at = 0; at < order.size(); ++at) {
        SCOPED_TRACE(order[at]);
        TobrixXX::resetLastGoodBaud();
        sim.setSmartBaud(order[at]);
        ASSERT_EQ(tbx.connect(), 1);
        EXPECT_TRUE(tbx.sendSmartCmd('i'));
        EXPECT_EQ(triedSinceLast(), std::vector<unsigned>(order.begin(), order.begin() + long(at) + 1));
        EXPECT_EQ(TobrixXX::getLastGoodBaud(), order[at]);
        EXPECT_EQ(tbx.port.settings.nBaudRate, int(order[at]));   // stays at the rate that answered
        tbx.disconnect();
    }
}

TEST_F(TobrixXXTest, TheLastGoodRateGoesFirstAndIsSkippedLater)
{
    sim.setSmartBaud(115200);
    ASSERT_EQ(tbx.connect(), 1);
    EXPECT_TRUE(tbx.sendSmartCmd('i'));
    EXPECT_EQ(triedSinceLast(), (std::vector<unsigned>{19200, 115200}));

    // A second driver of the run starts where the first one was answered.
    TobrixXX other;
    SMapStringToString settings;
    settings.set("port", device.path().c_str());
    settings.set("comConfig", "com1,19200");
    other.config(settings);
    tbx.disconnect();
    ASSERT_EQ(other.connect(), 1);
    EXPECT_TRUE(other.sendSmartCmd('v'));
    EXPECT_EQ(triedSinceLast(), (std::vector<unsigned>{115200}));

    // The programmer now runs at 250000: the known rate first, then the list without it.
    sim.setSmartBaud(250000);
    EXPECT_TRUE(other.sendSmartCmd('v'));
    EXPECT_EQ(triedSinceLast(), (std::vector<unsigned>{115200, 19200, 500000, 250000}));
    EXPECT_EQ(TobrixXX::getLastGoodBaud(), 250000u);

    // Nothing answers: every rate once, 250000 first; the last good rate stays.
    sim.setSmartBaud(9600);
    SString answer("unchanged");
    EXPECT_FALSE(other.sendSmartCmd('v', &answer));
    EXPECT_EQ(triedSinceLast(), (std::vector<unsigned>{250000, 19200, 115200, 500000}));
    EXPECT_EQ(TobrixXX::getLastGoodBaud(), 250000u);
    EXPECT_EQ(str(answer), "unchanged");
    EXPECT_EQ(sim.smartCommandsAnswered(), "");
    other.disconnect();
}

TEST_F(TobrixXXTest, TheFrameIsThePreambleAndTheLetter)
{
    PtyDevice silent;
    ASSERT_TRUE(silent.start());
    SMapStringToString settings;
    settings.set("port", silent.path().c_str());
    tbx.config(settings);
    ASSERT_EQ(tbx.connect(), 1);
    EXPECT_FALSE(tbx.sendSmartCmd('m'));
    const std::vector<uint8_t> frame = {0xD3, 0xC1, 0xA8, 0xB4, 0xE2, 0xAF, 0xBB, 'm'};
    std::vector<uint8_t> all;
    for (int i = 0; i < 4; ++i)
        all.insert(all.end(), frame.begin(), frame.end());
    ASSERT_TRUE(silent.waitReceived(all.size(), 2000));
    EXPECT_EQ(silent.received(), all);   // one frame per rate, nothing else
    tbx.disconnect();
}

TEST_F(TobrixXXTest, WhatCountsAsAnAnswerAndHowItIsHandedOut)
{
    struct Case {
        const char* name;
        uint8_t lead;
        std::string text;
        std::string prefix;
        bool dropLineFeed;
        bool ok;
        std::string answer;
    };
    const Case cases[] = {
        {"0x7F becomes 0xF7, CR LF trimmed", 0x7F, "a", "", false, true, "\xF7\xB1" "a"},
        {"0xF7 0xB1 is accepted", 0xF7, "s", "", false, true, "\xF7\xB1" "s"},
        {"product text before the marker", 0x7F, "1.2 ", " \x7FTobrix Light\x7F", false, true,
         "\xF7Tobrix Light\xF7\xF7\xB1" "1.2"},
        {"no line feed within the wait", 0x7F, "a", "", true, false, "unchanged"},
        {"0xB1 without 0x7F or 0xF7", 'X', "a", "", false, false, "unchanged"},
    };
    sim.setSmartBaud(19200);
    ASSERT_EQ(tbx.connect(), 1);
    char letter = 'a';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++letter;
        sim.setSmartLead(c.lead);
        sim.setSmartAnswer(letter, c.text, c.prefix);
        if (c.dropLineFeed)
            sim.dropNextSmartLineFeed();
        SString answer("unchanged");
        EXPECT_EQ(tbx.sendSmartCmd(letter, &answer), c.ok);
        EXPECT_EQ(str(answer), c.answer);
        // The programmer did answer at 19200 in every case; only the line decides.
        EXPECT_EQ(sim.smartCommandsAnswered().back(), letter);
    }
    tbx.disconnect();
}

TEST_F(TobrixXXTest, ConnectNeedsAPortThatOpens)
{
    DebugLines log;
    TobrixXX none;
    EXPECT_EQ(none.connect(), 0);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"Fehler: Es wurde noch kein Port eingestellt."}));

    TobrixXX missing;
    SMapStringToString settings;
    settings.set("port", "/dev/zentrim-no-such-port");
    missing.config(settings);
    EXPECT_EQ(missing.connect(), 0);
    std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 2u);   // the port's own open line, then ours
    EXPECT_EQ(lines[1].rfind("Fehler: Der Port /dev/zentrim-no-such-port kann nicht ge", 0), 0u) << lines[1];
    // No serial line under the name: the text stays for the way's failure line.
    EXPECT_TRUE(missing.port.isNoDevice());
    EXPECT_EQ(std::string(missing.port.getFailureLine("elsewise").c_str()),
              "Der Port /dev/zentrim-no-such-port kann nicht ge\xF6" "ffnet werden: es gibt ihn nicht.");

    EXPECT_EQ(tbx.connect(), 1);
    EXPECT_TRUE(tbx.port.isOpen());
    EXPECT_EQ(tbx.port.settings.nBaudRate, 19200);
    EXPECT_EQ(tbx.disconnect(), 1);
    EXPECT_FALSE(tbx.port.isOpen());
}

TEST_F(TobrixXXTest, ASmartCommandOnAClosedPortFailsQuietly)
{
    ScriptedPresenter presenter;
    ScopedPresenter scope(presenter);
    sim.setSmartBaud(19200);
    SString answer("unchanged");
    EXPECT_FALSE(tbx.sendSmartCmd('i', &answer));
    EXPECT_EQ(str(answer), "unchanged");
    EXPECT_EQ(presenter.callCount(), 0u);   // no error box per try
    EXPECT_TRUE(sim.smartRatesTried().empty());
    EXPECT_EQ(TobrixXX::getLastGoodBaud(), 0u);
}

}  // namespace
