#include "platform/aside_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <string>

#include "platform/test_seams.h"
#include "tests/support/test_support.h"

using testing_support::ScratchDir;

namespace {

using Handler = void (*)(int);

Handler handler_of(int sig)
{
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

void callers_own(int) {}

} // namespace

// While files are being written aside, the signals left at their default are
// the write's; a caller's own handler and an ignored signal stay as they are,
// and everything is given back when the last file is done.
TEST(AsideFile, TakesOnlySignalsAtTheirDefaultWhileFilesAreOpen)
{
    ScratchDir dir;
    constexpr std::array<int, 6> signals{SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE, SIGUSR1};
    std::array<struct sigaction, signals.size()> saved{};
    for (std::size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], nullptr, &saved[i]);
    signal(SIGINT, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGUSR1, SIG_DFL);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, callers_own);

    {
        platform::AsideFile first, second;
        ASSERT_TRUE(first.create_new((dir / "a").string()));
        ASSERT_TRUE(second.create_new((dir / "b").string()));
        const Handler taken = handler_of(SIGINT);
        EXPECT_NE(taken, SIG_DFL);
        EXPECT_EQ(handler_of(SIGPIPE), taken);
        EXPECT_EQ(handler_of(SIGUSR1), taken);
        EXPECT_EQ(handler_of(SIGXFSZ), SIG_IGN);
        EXPECT_EQ(handler_of(SIGTERM), SIG_IGN);
        EXPECT_EQ(handler_of(SIGHUP), callers_own);
        EXPECT_TRUE(first.discard());
        EXPECT_EQ(handler_of(SIGINT), taken) << "the second file is still being written";
        EXPECT_EQ(second.place_new((dir / "b").string()), platform::Placed::done);
    }
    for (const int sig : {SIGINT, SIGXFSZ, SIGPIPE, SIGUSR1}) EXPECT_EQ(handler_of(sig), SIG_DFL) << sig;
    EXPECT_EQ(handler_of(SIGTERM), SIG_IGN);
    EXPECT_EQ(handler_of(SIGHUP), callers_own);
    for (std::size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], &saved[i], nullptr);
}
