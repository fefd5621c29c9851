#pragma once
// Runs the built program for the end-to-end drivers: wall time and the
// child's peak resident memory, its console output discarded.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace bench_support {

struct Measure {
    int status = -1;  // exit status, -1 when the program did not exit normally
    double seconds = 0;
    long peak_kib = 0;
};

// Runs program in dir with args, its output to /dev/null.
inline Measure run_merge(const std::filesystem::path& dir, std::vector<std::string> args,
                         std::string program = KERDAL_MERGE_EXE)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Measure m;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int wstatus = 0;
        rusage usage{};
        wait4(pid, &wstatus, 0, &usage);
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        m.peak_kib = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    return m;
}

} // namespace bench_support
