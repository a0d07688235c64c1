// The parallel-port driver check of a board: it installs and starts giveio when needed,
// says why when it cannot, and a board stops the driver on destruction only when it was
// the one that started it.
#include "SAvrBoard.h"

#include "ParPortIo.h"
#include "Presenter.h"
#include "SError.h"
#include "ServiceRegistry.h"
#include "SStringText.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace svc = platform::svc;

namespace {

class SAvrBoardGiveio : public ::testing::Test {
protected:
    uint32_t state() { return registry.find("giveio")->status.state; }

    svc::MemoryRegistry registry;
    svc::ScopedRegistry scopedRegistry{registry};
    platform::lpt::FakeBackend ports;
    platform::lpt::ScopedBackend scopedPorts{ports};
    ScriptedPresenter presenter;
    ScopedPresenter scopedPresenter{presenter};
    SError errors;
};

TEST_F(SAvrBoardGiveio, ARunningDriverIsLeftRunning)
{
    registry.add("giveio", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_RUNNING);
    {
        SAvrBoard board;
        EXPECT_TRUE(board.checkGiveio());
        EXPECT_EQ(str(board.message), "");
        EXPECT_EQ(board.giveioStarted, 0);
    }
    EXPECT_EQ(state(), svc::SERVICE_RUNNING);
    EXPECT_TRUE(presenter.calls().empty());
}

TEST_F(SAvrBoardGiveio, AStoppedDriverIsStartedAndStoppedAgain)
{
    registry.add("giveio", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_STOPPED);
    {
        SAvrBoard board;
        EXPECT_TRUE(board.checkGiveio());
        EXPECT_EQ(str(board.message), "");
        EXPECT_EQ(board.giveioStarted, 1);
        EXPECT_EQ(state(), svc::SERVICE_RUNNING);
    }
    EXPECT_EQ(state(), svc::SERVICE_STOPPED);
}

TEST_F(SAvrBoardGiveio, AMissingDriverIsInstalledAndStarted)
{
    {
        SAvrBoard board;
        EXPECT_TRUE(board.checkGiveio()) << str(board.message);
        ASSERT_TRUE(registry.has("giveio"));
        EXPECT_EQ(state(), svc::SERVICE_RUNNING);
        EXPECT_EQ(board.giveioStarted, 1);
    }
    EXPECT_EQ(state(), svc::SERVICE_STOPPED);
}

TEST_F(SAvrBoardGiveio, AFailedInstallSaysWhyAndAsksForRights)
{
    registry.setManagerError(svc::ERROR_ACCESS_DENIED);
    SAvrBoard board;
    EXPECT_FALSE(board.checkGiveio());
    EXPECT_EQ(board.giveioStarted, 0);
    EXPECT_EQ(str(board.message),
              "FEHLER: Der ben\xF6tigte Treiber giveio.sys konnte nicht installiert werden.\r\n"
              "\t" + str(SError::getSystemText(EACCES)) + "\r\n"
              "\tStellen Sie sicher, dass Sie Administratorrechte besitzen, um den  Treiber einmal zu installieren.\r\n");
}

TEST_F(SAvrBoardGiveio, AFailedStartIsReportedAndTheHalfStartedDriverStopped)
{
    // The service starts, but the port device does not open: the check fails, and the
    // board still owns the start, so its destruction stops the service again.
    registry.add("giveio", svc::SERVICE_KERNEL_DRIVER, svc::SERVICE_STOPPED);
    ports.setAccess(false, EACCES);
    {
        SAvrBoard board;
        EXPECT_FALSE(board.checkGiveio());
        EXPECT_EQ(board.giveioStarted, 1);
        EXPECT_EQ(str(board.message).rfind("FEHLER: Der ben\xF6tigte Treiber giveio.sys konnte nicht gestartet werden.\r\n\t", 0), 0u)
            << str(board.message);
        EXPECT_EQ(state(), svc::SERVICE_RUNNING);
    }
    EXPECT_EQ(state(), svc::SERVICE_STOPPED);

    // A start the service manager refuses: the same message.
    registry.find("giveio")->startError = svc::ERROR_ACCESS_DENIED;
    ports.setAccess(true);
    SAvrBoard board;
    EXPECT_FALSE(board.checkGiveio());
    EXPECT_EQ(board.giveioStarted, 1);
    EXPECT_NE(str(board.message).find("konnte nicht gestartet werden"), std::string::npos);
}

} // namespace
