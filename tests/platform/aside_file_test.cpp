#include "platform/aside_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/process_end.h"
#include "platform/test_seams.h"
#include "tests/support/aside_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using platform::AsideFile;
using platform::Placed;
namespace fs = std::filesystem;

namespace {

void put(const AsideFile& file, const std::string& bytes)
{
    ASSERT_EQ(write(file.descriptor(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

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
        // A handler that does nothing: the write fails, and exec ends it.
        EXPECT_NE(handler_of(SIGXFSZ), SIG_DFL);
        EXPECT_NE(handler_of(SIGXFSZ), SIG_IGN);
        EXPECT_NE(handler_of(SIGXFSZ), taken);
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

// What the caller sets while a file is aside is the caller's: the end of the
// write gives back only what is still the library's.
TEST(AsideFile, ADispositionTheCallerSetsDuringAWriteStays)
{
    struct Set {
        int sig;
        Handler handler;
    };
    const std::array<Set, 4> during{{{SIGINT, callers_own}, {SIGTERM, SIG_IGN}, {SIGXFSZ, callers_own},
                                     {SIGUSR2, SIG_DFL}}};
    std::array<struct sigaction, during.size()> saved{};
    for (std::size_t i = 0; i < during.size(); ++i) {
        sigaction(during[i].sig, nullptr, &saved[i]);
        signal(during[i].sig, SIG_DFL);
    }
    ScratchDir dir;
    {
        AsideFile file;
        ASSERT_TRUE(file.create_new((dir / "result.x").string()));
        for (const Set& s : during) signal(s.sig, s.handler);
        EXPECT_EQ(file.place_new((dir / "result.x").string()), Placed::done);
    }
    for (const Set& s : during) EXPECT_EQ(handler_of(s.sig), s.handler) << s.sig;
    for (std::size_t i = 0; i < during.size(); ++i) sigaction(during[i].sig, &saved[i], nullptr);
}

namespace {

// The ignored and the caught signals of a program started now, as its
// /proc status gives them.
std::string dispositions_of_a_program_started_now()
{
    ScratchDir cwd;
    const RunResult r = run_program("/bin/cat", {"/proc/self/status"}, cwd.path());
    std::string masks;
    for (const std::string& line : r.lines())
        if (line.starts_with("SigIgn:") || line.starts_with("SigCgt:")) masks += line + "\n";
    return masks;
}

} // namespace

// A program the caller starts while a file is aside starts as it would
// without the write: nothing the library set (no ignored file-size limit)
// reaches it.
TEST(AsideFile, AProgramStartedDuringAWriteStartsWithTheDispositionsItWouldHaveHad)
{
    struct sigaction saved {};
    sigaction(SIGXFSZ, nullptr, &saved);
    signal(SIGXFSZ, SIG_DFL);
    const std::string without = dispositions_of_a_program_started_now();
    ASSERT_NE(without.find("SigIgn:"), std::string::npos);
    ScratchDir dir;
    AsideFile file;
    ASSERT_TRUE(file.create_new((dir / "result.x").string()));
    EXPECT_EQ(dispositions_of_a_program_started_now(), without);
    EXPECT_TRUE(file.discard());
    sigaction(SIGXFSZ, &saved, nullptr);
}

// A new file is aside until it is complete, then takes its name; on a file
// system without unnamed files it has a hidden name meanwhile, and the
// fallbacks give the same result.
TEST(AsideFile, ANewFileTakesItsNameOnEveryFileSystem)
{
    for (const FileSystem& fsys : file_systems) {
        SCOPED_TRACE(fsys.name);
        OnFileSystem on(fsys);
        ScratchDir dir;
        AsideFile file;
        ASSERT_TRUE(file.create_new((dir / "result.x").string()));
        put(file, "whole");
        EXPECT_EQ(hidden_names(dir.path()).size(), fsys.limits.no_unnamed_files ? 1u : 0u);
        EXPECT_EQ(file.name().empty(), !fsys.limits.no_unnamed_files);
        EXPECT_FALSE(fs::exists(dir / "result.x"));
        EXPECT_EQ(file.place_new((dir / "result.x").string()), Placed::done);
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"result.x"});
        EXPECT_EQ(read_file(dir / "result.x"), "whole");
    }
}

// Whatever takes the name meanwhile is left alone: the file stays aside, and
// another name can be given.
TEST(AsideFile, ANewFileNeverReplacesWhatTookItsName)
{
    enum class Taker { file, dangling_link, folder };
    for (const FileSystem& fsys : file_systems) {
        for (const Taker taker : {Taker::file, Taker::dangling_link, Taker::folder}) {
            SCOPED_TRACE(std::string(fsys.name) + ", taker " + std::to_string(static_cast<int>(taker)));
            OnFileSystem on(fsys);
            ScratchDir dir;
            AsideFile file;
            ASSERT_TRUE(file.create_new((dir / "result.x").string()));
            put(file, "ours");
            switch (taker) {
            case Taker::file: write_file(dir / "result.x", "theirs"); break;
            case Taker::dangling_link: fs::create_symlink(dir / "nowhere", dir / "result.x"); break;
            case Taker::folder: fs::create_directory(dir / "result.x"); break;
            }
            EXPECT_EQ(file.place_new((dir / "result.x").string()), Placed::taken);
            EXPECT_TRUE(file.is_open());
            if (taker == Taker::file) {
                EXPECT_EQ(read_file(dir / "result.x"), "theirs");
            }
            EXPECT_FALSE(fs::exists(dir / "nowhere"));
            EXPECT_EQ(file.place_new((dir / "result_1.x").string()), Placed::done);
            EXPECT_EQ(read_file(dir / "result_1.x"), "ours");
            EXPECT_TRUE(hidden_names(dir.path()).empty());
        }
    }
}

// A replacing file takes the older file's place only once complete, keeping
// what a write in place would have kept: the links at the name, the mode.
// Where a rename would give another file, or none can be made beside it,
// the file is written in place; where a write in place would be refused, so
// is this one.
TEST(AsideFile, AReplacingFileIsTheFileAWriteInPlaceWouldGive)
{
    for (const FileSystem& fsys : {file_systems[0], file_systems[1]}) {
        SCOPED_TRACE(fsys.name);
        OnFileSystem on(fsys);
        ScratchDir dir;
        write_file(dir / "older", "older");
        fs::permissions(dir / "older", fs::perms(0604));
        fs::create_symlink("older", dir / "link");
        fs::create_symlink("made", dir / "dangling");
        write_file(dir / "linked", "older");
        fs::create_hard_link(dir / "linked", dir / "second name");
        fs::create_symlink("loop b", dir / "loop a");
        fs::create_symlink("loop a", dir / "loop b");

        AsideFile file;
        ASSERT_TRUE(file.create_replacing((dir / "link").string()));
        EXPECT_FALSE(file.in_place());
        put(file, "new");
        EXPECT_EQ(read_file(dir / "older"), "older");
        EXPECT_EQ(file.replace(), Placed::done);
        EXPECT_TRUE(fs::is_symlink(dir / "link"));
        EXPECT_EQ(read_file(dir / "older"), "new");
        EXPECT_EQ(fs::status(dir / "older").permissions(), fs::perms(0604));

        ASSERT_TRUE(file.create_replacing((dir / "dangling").string()));
        put(file, "made");
        EXPECT_EQ(file.replace(), Placed::done);
        EXPECT_EQ(read_file(dir / "made"), "made");

        // Two names: both see the new bytes.
        ASSERT_TRUE(file.create_replacing((dir / "linked").string()));
        EXPECT_TRUE(file.in_place());
        put(file, "both");
        EXPECT_EQ(file.replace(), Placed::done);
        EXPECT_EQ(read_file(dir / "second name"), "both");

        errno = 0;
        EXPECT_FALSE(file.create_replacing((dir / "loop a").string()));
        EXPECT_EQ(errno, ELOOP);
        EXPECT_TRUE(fs::is_symlink(dir / "loop a"));

        // A device is written, not replaced.
        ASSERT_TRUE(file.create_replacing("/dev/null"));
        EXPECT_TRUE(file.in_place());
        EXPECT_EQ(file.replace(), Placed::done);

        EXPECT_TRUE(hidden_names(dir.path()).empty());
        EXPECT_EQ(names_in(dir.path()).size(), 8u);
    }
}

// A signal that ends the process removes every hidden file it is writing,
// however many are open at once.
TEST(AsideFile, ASignalRemovesEveryHiddenFileHoweverMany)
{
    OnFileSystem on(file_systems[1]);
    ScratchDir dir;
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGTERM, SIG_DFL);
        std::vector<std::unique_ptr<AsideFile>> files;
        for (int i = 0; i < 200; ++i) {
            files.push_back(std::make_unique<AsideFile>());
            if (!files.back()->create_new((dir / ("result_" + std::to_string(i) + ".x")).string())) _exit(3);
        }
        if (hidden_names(dir.path()).size() != files.size()) _exit(4);
        raise(SIGTERM);
        _exit(5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// A forked child has a copy of the parent's file but does not own it: it
// neither names nor removes it.
TEST(AsideFile, AForkedChildNeitherNamesNorRemovesItsParentsFile)
{
    for (const FileSystem& fsys : {file_systems[0], file_systems[1]}) {
        SCOPED_TRACE(fsys.name);
        OnFileSystem on(fsys);
        ScratchDir dir;
        AsideFile file;
        ASSERT_TRUE(file.create_new((dir / "result.x").string()));
        put(file, "parent's");
        std::cout.flush();
        const pid_t pid = fork();
        if (pid == 0) {
            const bool refused = file.place_new((dir / "child.x").string()) == Placed::failed;
            file.discard();
            platform::remove_aside_files();
            _exit(refused ? 0 : 3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(hidden_names(dir.path()).size(), fsys.limits.no_unnamed_files ? 1u : 0u);
        EXPECT_EQ(file.place_new((dir / "result.x").string()), Placed::done);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"result.x"});
        EXPECT_EQ(read_file(dir / "result.x"), "parent's");
    }
}
