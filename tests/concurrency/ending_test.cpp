// The end of a process whose threads write aside: a signal, or memory running
// out, on one thread while another is about to make or name a hidden file
// leaves no hidden file, and ends the process as it would end alone: by the
// signal, or with "  Error: HeapAlloc failed" and exit status 1, without
// destroying static objects under the other threads. And a signal that meets
// the library's action while the library is still finding out what stood
// there goes to what stood there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "image/Image.h"
#include "platform/aside_file.h"
#include "platform/heap.h"
#include "platform/test_seams.h"
#include "tests/support/aside_support.h"
#include "tests/support/test_support.h"
#include "voxel/Voxels.h"
#include "voxel/formats/VoxelFile.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

void pause_briefly()
{
    const timespec t{0, 100000};
    nanosleep(&t, nullptr);
}

// Waits for pred for 10 s at most.
template <class Pred>
void wait_for(Pred pred)
{
    for (int i = 0; i < 100000 && !pred(); ++i) pause_briefly();
}

// What the threads of the child tell each other. The end's hook runs in a
// signal handler: atomics only.
std::atomic<bool> writer_may_go{false};
std::atomic<bool> writer_stopped{false};  // holds its hidden file, or is done
std::atomic<bool> writer_waits{false};    // found the process ending

// The end has removed the hidden files it found: now the writer starts, and
// the end goes on once the writer has its hidden file or sees the end coming.
void let_the_writer_go()
{
    writer_may_go.store(true);
    wait_for([] { return writer_stopped.load() || writer_waits.load(); });
}

[[noreturn]] void stop_for_good()
{
    writer_stopped.store(true);
    for (;;) pause();
}

enum class Write { kerdal, image };
enum class Ender { signal, memory };

struct EndCase {
    const char* name;
    Write write;
    bool unnamed_files;
    // Where the writer has a hidden file of its own: after the first block
    // (a hidden file from the start), or before the name is given (an
    // unnamed image linked to a hidden name before it replaces the older one).
    bool stop_before_naming;
};

const std::vector<EndCase> end_cases = {
    {"kerdal, hidden from the start", Write::kerdal, false, false},
    {"image, hidden from the start", Write::image, false, false},
    {"image, unnamed, linked to a hidden name", Write::image, true, true},
};

void mark_destructors_ran()
{
    const int fd = open("destructors ran", O_WRONLY | O_CREAT, 0600);
    if (fd >= 0) close(fd);
}

// In a child: this thread has a file aside, a second thread waits to write
// until this one ends the process as ender says.
[[noreturn]] void end_while_another_thread_writes(const EndCase& c, Ender ender, const fs::path& dir)
{
    Voxels g;
    g.init(64, 64, 16, 0);
    for (std::size_t i = 0; i < g.voxels.size(); ++i) g.voxels[i] = static_cast<std::uint8_t>(i * 7 >> 5);
    const Image img(200, 100, 3);
    if (chdir(dir.c_str()) != 0) _exit(3);
    const int console = open("console", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (console < 0 || dup2(console, 1) < 0) _exit(3);
    signal(SIGTERM, SIG_DFL);
    std::atexit(mark_destructors_ran);
    platform::aside_file_limits_for_testing = {!c.unnamed_files, false, false};
    platform::after_removing_aside_files_for_testing = let_the_writer_go;
    platform::waiting_for_the_end_for_testing = [] { writer_waits.store(true); };
    if (c.stop_before_naming)
        platform::before_placing_for_testing = [](const std::string&) { stop_for_good(); };
    else
        platform::after_write_for_testing = [](std::uint64_t) { stop_for_good(); };

    std::thread([&] {
        wait_for([] { return writer_may_go.load(); });
        if (c.write == Write::kerdal) {
            VoxelFile f(&g, "result");
            f.version = 2;
            if (f.open_for_writing(VoxelFile::FILETYPE_KERDAL) == 1) f.write_file();
        } else {
            img.save_ppm_file("picture.ppm", "", 0);
        }
        stop_for_good();
    }).detach();

    platform::AsideFile own;
    if (!own.create_new((dir / "own.x").string())) _exit(4);
    if (ender == Ender::signal) {
        raise(SIGTERM);
    } else {
        // An array no machine holds: the library ends the program.
        const platform::HeapArray never(std::size_t{1} << 62);
    }
    _exit(5);
}

} // namespace

TEST(ProcessEnd, AnEndWhileAnotherThreadMakesOrNamesAHiddenFileLeavesNone)
{
    for (const EndCase& c : end_cases)
        for (const Ender ender : {Ender::signal, Ender::memory}) {
            SCOPED_TRACE(std::string(c.name) + (ender == Ender::signal ? ", SIGTERM" : ", memory"));
            ScratchDir dir;
            write_file(dir / "picture.ppm", "older");
            std::cout.flush();
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) end_while_another_thread_writes(c, ender, dir.path());
            int status = 0;
            waitpid(pid, &status, 0);
            // The image save's first line comes before its file is made.
            std::string said = c.write == Write::image ? "save_ppm_file(picture.ppm)\n" : "";
            if (ender == Ender::signal) {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
                said += "  Error: HeapAlloc failed\n";
            }
            EXPECT_EQ(read_file(dir / "console"), said);
            EXPECT_TRUE(hidden_names(dir.path()).empty());
            EXPECT_EQ(read_file(dir / "picture.ppm"), "older");
            EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"console", "picture.ppm"}));
        }
}

namespace {

std::atomic<int> callers_catches{0};
void callers_handler(int) { callers_catches.fetch_add(1); }

std::atomic<pid_t> receiver{0};

// Whether sig waits for delivery to thread tid.
bool pending_on(pid_t tid, int sig)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigPnd:")) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0;
    return false;
}

// While the library's action stands in for the caller's, the signal comes to
// another thread, and the take goes on once that thread has taken it.
void signal_the_receiver(int sig)
{
    if (sig != SIGHUP && sig != SIGUSR1) return;
    const pid_t tid = receiver.load();
    syscall(SYS_tgkill, getpid(), tid, sig);
    wait_for([&] { return !pending_on(tid, sig); });
}

} // namespace

TEST(ProcessEnd, ASignalMeetingTheLibrarysActionWhileItIsTriedGoesToTheCallers)
{
    ScratchDir dir;
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGHUP, SIG_IGN);
        signal(SIGUSR1, callers_handler);
        std::atomic<bool> done{false};
        std::thread other([&] {
            receiver.store(static_cast<pid_t>(syscall(SYS_gettid)));
            while (!done.load()) pause_briefly();
        });
        wait_for([] { return receiver.load() != 0; });
        platform::while_taking_signals_for_testing = signal_the_receiver;
        {
            platform::AsideFile file;
            if (!file.create_new((dir / "result.x").string())) _exit(3);
        }
        platform::while_taking_signals_for_testing = nullptr;
        wait_for([] { return callers_catches.load() != 0; });
        done.store(true);
        other.join();
        struct sigaction hup {}, usr1 {};
        sigaction(SIGHUP, nullptr, &hup);
        sigaction(SIGUSR1, nullptr, &usr1);
        if (hup.sa_handler != SIG_IGN || usr1.sa_handler != callers_handler) _exit(4);
        _exit(callers_catches.load() == 1 ? 0 : 5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ", signal "
        << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_TRUE(names_in(dir.path()).empty());
}
