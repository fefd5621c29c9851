// The built program stopped at each instant of writing its result, on each
// kind of file system: a preloaded stand-in for the file system's calls
// (tests/support/fs_shim.cpp) takes away what that kind lacks and stops the
// run right after one chosen call. Whatever the instant and the signal, the
// folder holds what it held, or the complete result once the result was
// complete: never an empty or cut file under its name, nothing hidden.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/aside_support.h"
#include "tests/support/test_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The instants of giving the result its name on a kind of file system.
std::vector<const char*> naming_instants(const FileSystem& fsys)
{
    const platform::AsideFileLimits& lacks = fsys.limits;
    if (!lacks.no_unnamed_files) return {"link"};
    if (!lacks.no_noreplace_rename) return {"rename"};
    if (!lacks.no_links) return {"link"};
    return {"claim", "rename"};
}

// Every signal whose default ends a process and that a user, a limit or a
// timer sends.
const std::vector<int> stop_signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGUSR1,
                                       SIGUSR2, SIGXCPU, SIGPIPE, SIGVTALRM, SIGPROF};

// A 40^3 model of values 0 to 7 in short runs: its file takes many blocks.
void write_inputs(const fs::path& dir)
{
    CoutCapture quiet;
    for (const char* base : {"a", "b"}) {
        Voxels grid(40, 40, 40, 0);
        if (base[0] == 'a')
            for (std::size_t i = 0; i < grid.voxels.size(); ++i)
                grid.voxels[i] = static_cast<std::uint8_t>(i * 2654435761u >> 29);
        VoxelFile file(&grid, (dir / base).string());
        file.version = 2;
        ASSERT_EQ(file.open_for_writing(VoxelFile::FILETYPE_KERDAL), 1);
        ASSERT_EQ(file.write_file(), 1);
    }
}

struct Outcome {
    RunResult run;
    std::vector<std::string> names;
    std::string result;  // the bytes of the one file beside the inputs
};

Outcome merge_stopped(const std::string& lacks, const std::string& stop, const std::string& type)
{
    ScratchDir dir;
    write_inputs(dir.path());
    Outcome o;
    o.run = run_program(KERDAL_MERGE_EXE, {"a.kerdal", "b.kerdal", "-o", "m.kerdal", "-t", type}, dir.path(),
                        {std::string("LD_PRELOAD=") + KERDAL_FS_SHIM, "KERDAL_SHIM_LACKS=" + lacks,
                         "KERDAL_SHIM_STOP=" + stop});
    o.names = names_in(dir.path());
    if (o.names.size() == 3) o.result = read_file(dir / o.names[2]);
    return o;
}

// What the merge writes when nothing stops it.
std::string complete_result(const std::string& type)
{
    ScratchDir dir;
    write_inputs(dir.path());
    const auto r = run_program(KERDAL_MERGE_EXE, {"a.kerdal", "b.kerdal", "-o", "m.kerdal", "-t", type}, dir.path());
    EXPECT_EQ(r.status, 0);
    return read_file(dir / ("m." + type));
}

const std::vector<std::string> inputs = {"a.kerdal", "b.kerdal"};

// Signals that dump core by default would leave a core file beside the test.
void no_core_files()
{
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

} // namespace

TEST(WriteInstants, AStopBeforeTheResultIsCompleteLeavesTheFolderAsItWas)
{
    no_core_files();
    for (const FileSystem& fsys : file_systems) {
        // The folder held, the aside file made, its first block written.
        for (const char* instant : {"folder", "aside", "write"}) {
            for (const int sig : stop_signals) {
                // Every signal at one instant, two at the others.
                if (std::string(instant) != "write" && sig != SIGINT && sig != SIGTERM) continue;
                SCOPED_TRACE(std::string(fsys.name) + ", " + instant + ", signal " + std::to_string(sig));
                const Outcome o = merge_stopped(fsys.shim_lacks, std::string(instant) + ":" + std::to_string(sig), "kerdal");
                EXPECT_EQ(o.run.signal, sig) << o.run.output;
                EXPECT_EQ(o.names, inputs);
            }
        }
    }
}

TEST(WriteInstants, AStopWhileTheResultTakesItsNameLeavesItComplete)
{
    no_core_files();
    const std::string whole = complete_result("kerdal");
    for (const FileSystem& fsys : file_systems) {
        for (const char* instant : naming_instants(fsys)) {
            for (const int sig : {SIGINT, SIGTERM, SIGQUIT}) {
                SCOPED_TRACE(std::string(fsys.name) + ", " + instant + ", signal " + std::to_string(sig));
                const Outcome o = merge_stopped(fsys.shim_lacks, std::string(instant) + ":" + std::to_string(sig), "kerdal");
                EXPECT_EQ(o.run.signal, sig);
                EXPECT_EQ(o.names, (std::vector<std::string>{"a.kerdal", "b.kerdal", "m.kerdal"}));
                EXPECT_TRUE(o.result == whole) << o.result.size() << " bytes, complete " << whole.size();
            }
        }
    }
}

// A console that stops reading (the output piped into a reader that has
// what it wanted) ends the run at its next line: the complete result has
// its name by then.
TEST(WriteInstants, AConsoleThatStopsReadingMidWriteLeavesTheCompleteResult)
{
    for (const std::string type : {"kerdal", "txt"}) {
        const std::string whole = complete_result(type);
        for (const FileSystem& fsys : file_systems) {
            SCOPED_TRACE(type + " on " + fsys.name);
            const Outcome o = merge_stopped(fsys.shim_lacks, "write:console", type);
            EXPECT_EQ(o.run.signal, SIGPIPE);
            EXPECT_EQ(o.names, (std::vector<std::string>{"a.kerdal", "b.kerdal", "m." + type}));
            EXPECT_TRUE(o.result == whole) << o.result.size() << " bytes, complete " << whole.size();
        }
    }
}
