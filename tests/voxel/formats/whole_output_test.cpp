// A result's name only ever holds a complete file, for every writer: written
// aside, the file takes its name once complete, and a write stopped midway (a
// file-size limit, a stop signal, memory running out, SIGKILL) leaves the
// folder as it was, or at most the hidden aside file after SIGKILL.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/aside_file.h"
#include "platform/byte_io.h"
#include "platform/heap.h"
#include "platform/test_seams.h"
#include "tests/support/aside_support.h"
#include "tests/support/test_support.h"
#include "tests/support/voxel_file_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct Writer {
    const char* name;
    int type;            // the writer's file type
    int slice = -1;      // the PPM slice needs one
};

// Every writer. VRML has no name of its own: its output is opened as
// another type's, then the binding's type is set to it.
const std::vector<Writer> writers = {
    {"kerdal", VoxelFile::FILETYPE_KERDAL}, {"vt", VoxelFile::FILETYPE_VT},
    {"hips", VoxelFile::FILETYPE_HIPS},     {"mira", VoxelFile::FILETYPE_MIRA},
    {"raw", VoxelFile::FILETYPE_RAW},       {"vtk", VoxelFile::FILETYPE_VTK},
    {"schematic", VoxelFile::FILETYPE_SCHEMATIC}, {"msh", VoxelFile::FILETYPE_MSH},
    {"nrrd", VoxelFile::FILETYPE_NRRD},     {"txt", VoxelFile::FILETYPE_TXT},
    {"ppm", VoxelFile::FILETYPE_PPM, 0},    {"wrl", VoxelFile::FILETYPE_WRL},
};

// 64 x 64 x 16 voxels of values 0 to 3 in short runs: every writer's file,
// compressed too, takes several blocks.
void noise(Voxels& g)
{
    fill_grid(g, 64, 64, 16, [](std::size_t i) {
        std::uint64_t x = (i + 1) * 0x9e3779b97f4a7c15ull;
        x = (x ^ (x >> 31)) * 0xbf58476d1ce4e5b9ull;
        return static_cast<std::uint8_t>((x ^ (x >> 29)) >> 62);
    });
}

// Opens the output of w on base; 1 when it is open.
int open_output(VoxelFile& f, const Writer& w)
{
    f.slice_index = w.slice;
    const bool named = w.type != VoxelFile::FILETYPE_WRL;
    const int opened = f.open_for_writing(named ? w.type : VoxelFile::FILETYPE_KERDAL);
    f.filetype = w.type;
    return opened;
}

// How a write is stopped after the first block reached its file.
enum class Stop { file_size_limit, signal, grid_memory, any_memory };
struct StopCase {
    const char* name;
    Stop stop;
    int signal = 0;  // the signal sent, which ends the child; 0 when it exits
};
// Every signal whose default ends a process and that a user, a limit, a timer
// or a console that stopped reading sends; SIGKILL, which none can catch.
const std::vector<StopCase> stops = {
    {"file-size limit", Stop::file_size_limit},
    {"SIGINT", Stop::signal, SIGINT},
    {"SIGTERM", Stop::signal, SIGTERM},
    {"SIGHUP", Stop::signal, SIGHUP},
    {"SIGQUIT", Stop::signal, SIGQUIT},
    {"SIGALRM", Stop::signal, SIGALRM},
    {"SIGUSR1", Stop::signal, SIGUSR1},
    {"SIGUSR2", Stop::signal, SIGUSR2},
    {"SIGXCPU", Stop::signal, SIGXCPU},
    {"SIGVTALRM", Stop::signal, SIGVTALRM},
    {"SIGPROF", Stop::signal, SIGPROF},
    {"SIGPIPE", Stop::signal, SIGPIPE},
    {"memory for an array", Stop::grid_memory},
    {"memory for anything", Stop::any_memory},
    {"SIGKILL", Stop::signal, SIGKILL},
};

StopCase stop_now;

void stop_write(std::uint64_t)
{
    platform::after_write_for_testing = nullptr;
    switch (stop_now.stop) {
    case Stop::signal: raise(stop_now.signal); break;
    case Stop::grid_memory: {
        // An array no machine holds: the library ends the program.
        const platform::HeapArray never(std::size_t{1} << 62);
        break;
    }
    case Stop::any_memory: {
        // What every allocation does once memory is gone in the program.
        platform::report_exhausted_memory();
        void* volatile never = ::operator new(static_cast<std::size_t>(-1) / 2);
        ::operator delete(never);
        break;
    }
    case Stop::file_size_limit: break;
    }
}

// Writes g through w in a child stopped as c says; the child's wait status.
int write_stopped(Voxels& g, const Writer& w, const fs::path& base, const StopCase& c)
{
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        CoutCapture quiet;
        // As a process started from a shell has them; the write takes what it needs.
        for (const StopCase& s : stops)
            if (s.signal != 0 && s.signal != SIGKILL) signal(s.signal, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        // The signals that dump core would leave a core file beside the test.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (c.stop == Stop::file_size_limit) {
            rlimit small{};
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 1000;
            if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(3);
        } else {
            stop_now = c;
            platform::after_write_for_testing = stop_write;
        }
        VoxelFile f(&g, base.string());
        if (!open_output(f, w)) _exit(4);
        const int result = f.write_file();
        const auto lines = quiet.lines();
        const bool reported = std::find(lines.begin(), lines.end(), "Error writing [" + f.filename + "]") != lines.end();
        _exit(result == 0 && reported ? 0 : 5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace

TEST(WholeOutput, EveryWriterPutsItsCompleteFileUnderItsName)
{
    Voxels g;
    noise(g);
    const mode_t saved_mask = umask(027);
    for (const Writer& w : writers) {
        std::string first_bytes;
        for (const FileSystem& fsys : file_systems) {
            SCOPED_TRACE(std::string(w.name) + " on " + fsys.name);
            OnFileSystem on(fsys);
            ScratchDir dir;
            VoxelFile f(&g, (dir / "out").string());
            CoutCapture quiet;
            ASSERT_EQ(open_output(f, w), 1);
            // Nothing stands under the name while it is written.
            EXPECT_FALSE(fs::exists(f.filename));
            ASSERT_EQ(f.write_file(), 1);
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{fs::path(f.filename).filename().string()});
            // The permissions of any new file.
            EXPECT_EQ(fs::status(f.filename).permissions(), fs::perms(0640));
            const std::string bytes = read_file(f.filename);
            EXPECT_GT(bytes.size(), 4096u);
            if (first_bytes.empty()) first_bytes = bytes;
            if (w.type != VoxelFile::FILETYPE_HIPS) {
                EXPECT_EQ(bytes, first_bytes);  // HIPS is dated
            }
        }
    }
    umask(saved_mask);
}

TEST(WholeOutput, AWriteStoppedMidwayLeavesTheFolderAsItWas)
{
    Voxels g;
    noise(g);
    for (const Writer& w : writers) {
        for (const FileSystem& fsys : {file_systems.front(), file_systems[1]}) {
            for (const StopCase& c : stops) {
                // The sanitizer's allocator aborts on a size no machine has.
                if (c.stop == Stop::any_memory && sanitized_build()) continue;
                SCOPED_TRACE(std::string(w.name) + " on " + fsys.name + ", " + c.name);
                OnFileSystem on(fsys);
                ScratchDir dir;
                write_file(dir / "other.kerdal", "keep");
                const int status = write_stopped(g, w, dir / "out", c);
                if (c.signal != 0) {
                    ASSERT_TRUE(WIFSIGNALED(status)) << status;
                    EXPECT_EQ(WTERMSIG(status), c.signal);
                } else {
                    ASSERT_TRUE(WIFEXITED(status)) << status;
                    // The file-size limit is a failed write; memory ends the program with 1.
                    EXPECT_EQ(WEXITSTATUS(status), c.stop == Stop::file_size_limit ? 0 : 1);
                }
                auto names = names_in(dir.path());
                if (c.signal == SIGKILL && fsys.limits.no_unnamed_files) {
                    // Nothing removes it: the hidden file alone stays.
                    ASSERT_EQ(hidden_names(dir.path()).size(), 1u);
                    names.erase(std::find(names.begin(), names.end(), hidden_names(dir.path()).front()));
                }
                EXPECT_EQ(names, std::vector<std::string>{"other.kerdal"});
                EXPECT_EQ(read_file(dir / "other.kerdal"), "keep");
            }
        }
    }
}

// A folder made read-only while the output is written takes no name: the
// complete output is reported as not created, not as an incomplete one. An
// unnamed file leaves nothing behind; a hidden one cannot be removed either,
// and a line names it. Nothing stands under the result's name.
TEST(WholeOutput, AnOutputWhoseFolderTurnsReadOnlyIsReportedAsSuch)
{
    Voxels g;
    noise(g);
    for (const FileSystem& fsys : {file_systems[0], file_systems[1]}) {
        SCOPED_TRACE(fsys.name);
        OnFileSystem on(fsys);
        ScratchDir dir;
        as_unprivileged_user(dir.path(), [&] {
            turn_read_only_midway(dir.path());
            VoxelFile f(&g, (dir / "out").string());
            CoutCapture out;
            ASSERT_EQ(f.open_for_writing(VoxelFile::FILETYPE_RAW), 1);
            EXPECT_EQ(f.write_file(), 0);
            const auto hidden = hidden_names(dir.path());
            ASSERT_EQ(hidden.size(), fsys.limits.no_unnamed_files ? 1u : 0u);
            std::vector<std::string> expected = {"VoxelFile::write_file(" + f.filename + ")",
                                                 "VoxelFile::write_raw_vox", "Error creating [" + f.filename + "]"};
            for (const auto& h : hidden) expected.push_back("Error removing [" + (dir / h).string() + "]");
            EXPECT_EQ(out.lines(), expected);
            EXPECT_FALSE(f.removed_incomplete_output());
            EXPECT_EQ(names_in(dir.path()), hidden);
        });
        chmod(dir.path().c_str(), 0700);
    }
}

// Whatever the writer throws, whoever catches it finds no file.
TEST(WholeOutput, AnExceptionDuringTheWriteLeavesNothing)
{
    Voxels g;
    noise(g);
    for (const FileSystem& fsys : file_systems) {
        SCOPED_TRACE(fsys.name);
        OnFileSystem on(fsys);
        ScratchDir dir;
        platform::before_placing_for_testing = [](const std::string&) { throw std::runtime_error("stop"); };
        VoxelFile f(&g, (dir / "out").string());
        CoutCapture quiet;
        ASSERT_EQ(f.open_for_writing(VoxelFile::FILETYPE_KERDAL), 1);
        EXPECT_THROW(f.write_file(), std::runtime_error);
        platform::before_placing_for_testing = nullptr;
        EXPECT_TRUE(f.removed_incomplete_output());
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

// The hidden name fits wherever the result's fits, and no result has it:
// results of the longest names a folder takes are written on every file
// system.
TEST(WholeOutput, TheLongestNamesAreWritten)
{
    Voxels g;
    noise(g);
    static std::vector<std::string> seen;
    static fs::path folder;
    for (const FileSystem& fsys : file_systems) {
        for (const int type : {VoxelFile::FILETYPE_SCHEMATIC, VoxelFile::FILETYPE_VT, VoxelFile::FILETYPE_KERDAL}) {
            const std::string extension = "." + std::string(VoxelFile::filetype_names[type]);
            for (const std::size_t length : {std::size_t{250}, std::size_t{255}}) {
                SCOPED_TRACE(std::string(fsys.name) + ", " + extension + ", " + std::to_string(length));
                OnFileSystem on(fsys);
                ScratchDir dir;
                folder = dir.path();
                seen.clear();
                platform::after_write_for_testing = [](std::uint64_t) {
                    for (const auto& n : hidden_names(folder)) seen.push_back(n);
                };
                VoxelFile f(&g, (dir / std::string(length - extension.size(), 'n')).string());
                CoutCapture out;
                ASSERT_EQ(f.open_for_writing(type), 1);
                EXPECT_EQ(f.write_file(), 1) << out.text();
                platform::after_write_for_testing = nullptr;
                EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{fs::path(f.filename).filename().string()});
                for (const auto& n : seen) {
                    EXPECT_LE(n.size(), length);
                    EXPECT_EQ(n.find('.', 1), std::string::npos) << n;
                }
                EXPECT_EQ(!seen.empty(), fsys.limits.no_unnamed_files);
            }
        }
    }
}

// A name that something takes while the output is written (another program
// writing at the same moment, a link swapped in) is left to its owner: the
// counter moves on, and a line names the file written.
TEST(WholeOutput, ANameTakenMeanwhileIsLeftAlone)
{
    Voxels g;
    fill_grid(g, 2, 1, 1, [](std::size_t i) { return static_cast<std::uint8_t>(i); });
    enum class Taker { file, link, dangling_link, folder };
    for (const FileSystem& fsys : file_systems) {
        for (const Taker taker : {Taker::file, Taker::link, Taker::dangling_link, Taker::folder}) {
            for (const int taken : {1, 2}) {
                SCOPED_TRACE(std::string(fsys.name) + ", taker " + std::to_string(static_cast<int>(taker)) + ", " +
                             std::to_string(taken));
                OnFileSystem on(fsys);
                ScratchDir dir;
                write_file(dir / "victim", "keep");
                int calls = 0;
                platform::before_placing_for_testing = [&](const std::string& name) {
                    if (calls++ >= taken) return;
                    switch (taker) {
                    case Taker::file: write_file(name, "theirs"); break;
                    case Taker::link: fs::create_symlink(dir / "victim", name); break;
                    case Taker::dangling_link: fs::create_symlink(dir / "nowhere", name); break;
                    case Taker::folder: fs::create_directory(name); break;
                    }
                };
                VoxelFile f(&g, (dir / "merged").string());
                CoutCapture out;
                ASSERT_EQ(f.open_for_writing(VoxelFile::FILETYPE_RAW), 1);
                const int written = f.write_file();
                platform::before_placing_for_testing = nullptr;
                ASSERT_EQ(written, 1);
                const std::string merged = (dir / "merged.raw").string();
                const std::string merged_1 = (dir / "merged_1.raw").string();
                const std::string chosen = (dir / ("merged_" + std::to_string(taken) + ".raw")).string();
                EXPECT_EQ(f.filename, chosen);
                std::vector<std::string> expected = {"VoxelFile::write_file(" + merged + ")",
                                                     "VoxelFile::write_raw_vox", "  [" + merged + "] already exists"};
                if (taken == 2) expected.push_back("  [" + merged_1 + "] already exists");
                expected.push_back("  written to [" + chosen + "]");
                EXPECT_EQ(out.lines(), expected);
                EXPECT_EQ(read_file(chosen), bytes({0, 255}));
                EXPECT_EQ(read_file(dir / "victim"), "keep");
                EXPECT_FALSE(fs::exists(dir / "nowhere"));
                if (taker == Taker::file) {
                    EXPECT_EQ(read_file(merged), "theirs");
                }
                EXPECT_EQ(calls, taken + 1);
                EXPECT_EQ(names_in(dir.path()).size(), static_cast<std::size_t>(taken + 2));
            }
        }
    }
}

// VRML has no name of its own: taken meanwhile, its name moves on with the
// extension it was opened with.
TEST(WholeOutput, ANameTakenMeanwhileMovesOnWithTheExtensionTheOutputWasOpenedWith)
{
    Voxels g;
    fill_grid(g, 2, 1, 1, [](std::size_t i) { return static_cast<std::uint8_t>(i); });
    ScratchDir dir;
    platform::before_placing_for_testing = [&](const std::string& name) {
        if (name == (dir / "merged.kerdal").string()) write_file(name, "theirs");
    };
    VoxelFile f(&g, (dir / "merged").string());
    CoutCapture out;
    ASSERT_EQ(open_output(f, writers.back()), 1);
    const int written = f.write_file();
    platform::before_placing_for_testing = nullptr;
    EXPECT_EQ(written, 1);
    EXPECT_EQ(f.filename, (dir / "merged_1.kerdal").string());
    EXPECT_TRUE(read_file(dir / "merged_1.kerdal").starts_with("#VRML V2.0 utf8\n"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"merged.kerdal", "merged_1.kerdal"}));
}

// A child forked while the output is written has copies of the parent's
// signal handlers and files, none of them its own: stopped by a signal, by
// memory running out or by an ordinary exit, it leaves the parent's file
// alone, and the parent's write completes.
TEST(WholeOutput, AForkedChildLeavesItsParentsFileAlone)
{
    Voxels g;
    noise(g);
    enum class ChildEnd { signal, memory, exit };
    static ChildEnd child_end;
    static int child_status;
    for (const FileSystem& fsys : {file_systems.front(), file_systems[1]}) {
        for (const ChildEnd end : {ChildEnd::signal, ChildEnd::memory, ChildEnd::exit}) {
            SCOPED_TRACE(std::string(fsys.name) + ", child end " + std::to_string(static_cast<int>(end)));
            OnFileSystem on(fsys);
            ScratchDir dir;
            child_end = end;
            platform::after_write_for_testing = [](std::uint64_t) {
                platform::after_write_for_testing = nullptr;
                std::cout.flush();
                const pid_t pid = fork();
                if (pid == 0) {
                    switch (child_end) {
                    case ChildEnd::signal: raise(SIGTERM); break;
                    case ChildEnd::memory: {
                        const platform::HeapArray never(std::size_t{1} << 62);
                        break;
                    }
                    case ChildEnd::exit: std::exit(0);
                    }
                    _exit(9);
                }
                waitpid(pid, &child_status, 0);
            };
            struct sigaction saved {};
            sigaction(SIGTERM, nullptr, &saved);
            signal(SIGTERM, SIG_DFL);
            VoxelFile f(&g, (dir / "out").string());
            CoutCapture out;
            ASSERT_EQ(f.open_for_writing(VoxelFile::FILETYPE_KERDAL), 1);
            EXPECT_EQ(f.write_file(), 1) << out.text();
            sigaction(SIGTERM, &saved, nullptr);
            if (end == ChildEnd::signal) {
                EXPECT_TRUE(WIFSIGNALED(child_status) && WTERMSIG(child_status) == SIGTERM) << child_status;
            } else {
                EXPECT_TRUE(WIFEXITED(child_status)) << child_status;
            }
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.kerdal"});
            EXPECT_GT(read_file(dir / "out.kerdal").size(), 4096u);
        }
    }
}

// The folder is held from the creation of the output to its naming: moved
// meanwhile, it gets the result all the same.
TEST(WholeOutput, AFolderMovedDuringTheWriteGetsTheResult)
{
    Voxels g;
    noise(g);
    static fs::path from, to;
    for (const FileSystem& fsys : file_systems) {
        SCOPED_TRACE(fsys.name);
        OnFileSystem on(fsys);
        ScratchDir dir;
        from = dir / "sub";
        to = dir / "moved";
        fs::create_directory(from);
        platform::after_write_for_testing = [](std::uint64_t) {
            platform::after_write_for_testing = nullptr;
            fs::rename(from, to);
        };
        VoxelFile f(&g, (from / "out").string());
        CoutCapture out;
        ASSERT_EQ(f.open_for_writing(VoxelFile::FILETYPE_VT), 1);
        EXPECT_EQ(f.write_file(), 1) << out.text();
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"moved"});
        EXPECT_EQ(names_in(to), std::vector<std::string>{"out.vt"});
    }
}

// A name longer than its folder's names can be is refused when the output is
// opened, before anything is written.
TEST(WholeOutput, ANameTooLongForItsFolderIsRefusedBeforeTheWrite)
{
    Voxels g;
    noise(g);
    for (const FileSystem& fsys : file_systems) {
        SCOPED_TRACE(fsys.name);
        OnFileSystem on(fsys);
        ScratchDir dir;
        VoxelFile f(&g, (dir / std::string(256 - 7, 'n')).string());
        CoutCapture out;
        EXPECT_EQ(f.open_for_writing(VoxelFile::FILETYPE_KERDAL), 0);
        EXPECT_EQ(out.lines(), std::vector<std::string>{"Error creating [" + f.filename + "]"});
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

// Every writer with no output open (none opened, or the open failed) writes
// nothing and says so.
TEST(WholeOutput, AWriteWithNoOutputOpenWritesNothing)
{
    Voxels g;
    noise(g);
    ScratchDir dir;
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        VoxelFile never(&g, (dir / "never").string());
        never.filetype = w.type;
        never.slice_index = w.slice;
        CoutCapture out;
        EXPECT_EQ(never.write_file(), 0);
        EXPECT_EQ(out.lines(), (std::vector<std::string>{"VoxelFile::write_file()", "Error writing []"}));

        VoxelFile failed(&g, (dir / "no" / "folder").string());
        if (w.type != VoxelFile::FILETYPE_WRL) {
            CoutCapture quiet;
            EXPECT_EQ(failed.open_for_writing(w.type), 0);
        }
        failed.filetype = w.type;
        failed.slice_index = w.slice;
        CoutCapture again;
        EXPECT_EQ(failed.write_file(), 0);
        EXPECT_EQ(again.lines(), (std::vector<std::string>{"VoxelFile::write_file(" + failed.filename + ")",
                                                           "Error writing [" + failed.filename + "]"}));
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}
