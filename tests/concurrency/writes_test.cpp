// Threads writing files of their own, each through bindings and images of its
// own, at once: the signal bookkeeping and the hidden names are shared, and
// each write is whole; the signals' dispositions come back when the last
// write ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/Image.h"
#include "platform/console.h"
#include "tests/concurrency/on_threads.h"
#include "tests/support/aside_support.h"
#include "tests/support/test_support.h"
#include "voxel/Voxels.h"
#include "voxel/formats/VoxelFile.h"

using concurrency_support::Faults;
using concurrency_support::on_threads;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Handler = void (*)(int);

// Reads the disposition without changing it (a null new action) and returns its plain handler
// field, which the tests compare against SIG_DFL.
Handler handler_of(int sig)
{
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

// The dispositions a shell gives a program, while it lives.
class DefaultSignals {
public:
    // Each of the five signals has its action saved, then set to the default, so the library finds
    // them as a shell leaves them whatever the test runner had set.
    DefaultSignals()
    {
        for (std::size_t i = 0; i < signals.size(); ++i) {
            sigaction(signals[i], nullptr, &saved_[i]);
            signal(signals[i], SIG_DFL);
        }
    }
    ~DefaultSignals()
    {
        // Puts back the whole saved action, flags and mask included, not just the handler.
        for (std::size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], &saved_[i], nullptr);
    }
    DefaultSignals(const DefaultSignals&) = delete;
    DefaultSignals& operator=(const DefaultSignals&) = delete;
    // All at their default again.
    bool all_default() const
    {
        for (const int sig : signals)
            if (handler_of(sig) != SIG_DFL) return false;
        return true;
    }
    // Every one of these ends a process by default, so the library takes each of them; SIGXFSZ is
    // the one it gives a do-nothing handler.
    static constexpr std::array<int, 5> signals{SIGINT, SIGTERM, SIGPIPE, SIGXFSZ, SIGUSR1};

private:
    std::array<struct sigaction, signals.size()> saved_{};
};

// Each round writes a fresh grid and reads it back through a binding of this thread; faults are
// lines naming the file, such as "t3_5" for thread 3, round 5.
Faults write_own_files(const fs::path& dir, int t, int rounds)
{
    Faults faults;
    for (int round = 0; round < rounds; ++round) {
        Voxels g;
        // A width of 40 + t gives each thread grids of its own extents.
        g.init(40 + t, 30, 20, 0);
        for (std::size_t i = 0; i < g.voxels.size(); ++i)
            g.voxels[i] = static_cast<std::uint8_t>((i * 2654435761u + static_cast<unsigned>(t)) >> 29);
        const std::string base = "t" + std::to_string(t) + "_" + std::to_string(round);
        // Odd rounds write VT files and even rounds KERDAL, so both formats run side by side.
        const int type = round % 2 ? VoxelFile::FILETYPE_VT : VoxelFile::FILETYPE_KERDAL;
        VoxelFile f(&g, (dir / base).string());
        f.version = 2;
        if (f.open_for_writing(type) != 1 || f.write_file() != 1) {
            faults.push_back(base + ": not written");
            // A write that fails is not read back: one fault for the round.
            continue;
        }
        // Read back through a binding of this thread: the same voxels.
        Voxels back;
        VoxelFile r(&back, (dir / base).string());
        const bool read = r.open_for_reading(type) == 1 &&
                          r.read_with_extension("", std::string(VoxelFile::filetype_names[type])) == 1;
        if (!read || back.size != g.size || !std::equal(g.voxels.data(), g.voxels.data() + g.size, back.voxels.data()))
            faults.push_back(base + ": read back differs");
    }
    return faults;
}

} // namespace

TEST(ConcurrentWrites, ThreadsWriteTheirOwnFilesWholeAndGiveTheSignalsBack)
{
    QuietConsole quiet;
    // Three of the listed file systems, each with its own scratch folder and fresh defaults.
    for (const FileSystem& fsys : {file_systems[0], file_systems[1], file_systems[3]}) {
        SCOPED_TRACE(fsys.name);
        OnFileSystem on(fsys);
        ScratchDir dir;
        // Made before the threads start, so the first write takes the signals over the defaults.
        const DefaultSignals shell;
        constexpr int threads = 8, rounds = 6;
        const auto faults = on_threads(threads, [&](int t) { return write_own_files(dir.path(), t, rounds); });
        for (int t = 0; t < threads; ++t)
            EXPECT_TRUE(faults[static_cast<std::size_t>(t)].empty())
                << "thread " << t << ": " << faults[static_cast<std::size_t>(t)].front();
        // With 8 threads and 6 rounds, exactly 48 names: one per write and nothing else left in
        // the folder.
        EXPECT_EQ(names_in(dir.path()).size(), static_cast<std::size_t>(threads * rounds));
        EXPECT_TRUE(hidden_names(dir.path()).empty());
        EXPECT_TRUE(shell.all_default());
    }
}

// Under a file-size limit, image saves from several threads fail with their
// line while the older images stay whole; the limit's signal ends none of
// them, however the saves overlap.
TEST(ConcurrentWrites, ImageSavesFromThreadsUnderAFileSizeLimitFailWithoutASignal)
{
    ScratchDir dir;
    const std::string older(20000, 'o');
    constexpr int threads = 8, rounds = 20;
    // The older images are written in the parent, before any limit applies.
    for (int t = 0; t < threads; ++t) write_file(dir / ("picture_" + std::to_string(t) + ".ppm"), older);
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        QuietConsole quiet;
        // At its default the library takes SIGXFSZ; left so, a write past the limit would end the
        // child.
        signal(SIGXFSZ, SIG_DFL);
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        // Only the soft limit shrinks, to 4096 bytes, below the 30000 pixel bytes of a 100 x 100 x
        // 3 image.
        small.rlim_cur = 4096;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(3);
        const Image img(100, 100, 3);
        const auto faults = on_threads(threads, [&](int t) {
            Faults f;
            const std::string path = (dir / ("picture_" + std::to_string(t) + ".ppm")).string();
            for (int round = 0; round < rounds; ++round)
                if (img.save_ppm_file(path, "", 0) != 0) f.push_back("a save passed the limit");
            return f;
        });
        for (const Faults& f : faults)
            if (!f.empty()) _exit(4);
        // Exit 3, 4 or 5 names the step that failed; 0 means every save behaved and SIGXFSZ is
        // back at its default.
        _exit(handler_of(SIGXFSZ) == SIG_DFL ? 0 : 5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An end by a signal leaves no exit status, so the checks below it would mean nothing.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int t = 0; t < threads; ++t) EXPECT_EQ(read_file(dir / ("picture_" + std::to_string(t) + ".ppm")), older);
    // Eight names: the older images alone, with no hidden file left behind.
    EXPECT_EQ(names_in(dir.path()).size(), static_cast<std::size_t>(threads));
}
