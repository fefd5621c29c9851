#pragma once
// Running a check in a child process: as it is, or with the rights of an
// unprivileged user. Header only, as it reports through GoogleTest.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

namespace testing_support {

// Runs check in a forked child once setup, run there first, succeeded.
// Returns the child's exit status: 0 when check passed, 1 when it failed (its
// failures are printed by the child), 2 when setup failed, -1 when the child
// did not exit.
inline int in_child(const std::function<bool()>& setup, const std::function<void()>& check)
{
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!setup()) _exit(2);
        // Only the child's own failures count: the test may have failed before.
        const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result.total_part_count();
        check();
        bool failed = false;
        for (int i = before; i < result.total_part_count(); ++i) failed |= result.GetTestPartResult(i).failed();
        std::cout.flush();
        std::fflush(nullptr);
        _exit(failed ? 1 : 0);
    }
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs check with the rights of an unprivileged user, to whom the folder dir
// is handed: as the tests' own user when that is not root, else in a child
// that drops root's rights for good (the parent waits for it).
inline void as_unprivileged_user(const std::filesystem::path& dir, const std::function<void()>& check)
{
    if (geteuid() != 0) {
        check();
        return;
    }
    constexpr uid_t nobody = 65534;
    const int status = testing_support::in_child(
        [&] {
            return chown(dir.c_str(), nobody, nobody) == 0 && setgroups(0, nullptr) == 0 && setgid(nobody) == 0 &&
                   setuid(nobody) == 0 && geteuid() == nobody;
        },
        check);
    EXPECT_EQ(status, 0) << "1: the check failed as that user; 2: the rights could not be dropped";
}

} // namespace testing_support
