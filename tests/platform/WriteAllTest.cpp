// The one write-all loop: a non-blocking pipe that is full is waited for until a reader has
// taken everything, a pipe nobody reads ends the write with its error, and a descriptor that
// takes no writes says so at once. (A write that takes nothing: DudeBatchRunTest, through the
// program.)
#include "WriteAll.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

TEST(WriteAll, AFullNonBlockingPipeIsWaitedForUntilItTakesEverything)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    // Far more than a pipe holds: the writer meets a full pipe again and again.
    const std::string data(4 << 20, 'z');
    std::string read;
    std::thread reader([&] {
        const int in = ends[0];
        fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
        char buffer[65536];
        for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) != 0;)
            if (n > 0)
                read.append(buffer, size_t(n));
            else if (errno != EINTR)
                break;
    });
    size_t written = 0;
    EXPECT_EQ(platform::writeAll(ends[1], data.data(), data.size(), &written), 0);
    EXPECT_EQ(written, data.size());
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(read, data);
}

TEST(WriteAll, AWriteThatCannotGoOnSaysWhyAndHowMuchWentOut)
{
    // A pipe whose reader has gone (SIGPIPE held off for the test).
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    size_t written = 99;
    EXPECT_EQ(platform::writeAll(ends[1], "abc", 3, &written), EPIPE);
    EXPECT_EQ(written, 0u);
    ::close(ends[1]);
    sigaction(SIGPIPE, &old, nullptr);

    // A descriptor open for reading only.
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    EXPECT_EQ(platform::writeAll(ends[0], "abc", 3), EBADF);
    // Nothing to write is written at once.
    EXPECT_EQ(platform::writeAll(ends[0], "", 0), 0);
    ::close(ends[0]);
    ::close(ends[1]);
}

} // namespace
