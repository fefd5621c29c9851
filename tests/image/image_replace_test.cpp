// The image writers replace a file only with a complete image, on every kind
// of file system: a failed write leaves the older file whole, a complete one
// takes its place (through a symbolic link at the name, as before). A save
// succeeds or is refused exactly where a write in place would: where a
// rename would give another file (another owner, a second name) it is a
// write in place, and a failed one there is reported, never a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/Image.h"
#include "platform/test_seams.h"
#include "tests/image/image_support.h"
#include "tests/support/aside_support.h"
#include "tests/support/process_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct ImageWriter {
    const char* name;  // also the extension
    std::function<int(const Image&, const std::string&)> save;
};

const std::vector<ImageWriter> image_writers = {
    {"ppm", [](const Image& img, const std::string& path) { return img.save_ppm_file(path, "", 0); }},
    {"pgm", [](const Image& img, const std::string& path) { return img.save_ppm_file(path, "", 1); }},
    {"bmp", [](const Image& img, const std::string& path) { return img.save_bmp_file(path); }},
};

const std::string older = std::string(20000, 'o');

// What w writes for img under a fresh name.
std::string fresh_bytes(const ImageWriter& w, const Image& img)
{
    ScratchDir dir;
    const std::string path = (dir / (std::string("fresh.") + w.name)).string();
    CoutCapture quiet;
    EXPECT_EQ(w.save(img, path), 1);
    return read_file(path);
}

// Saves img through w in a child under a file-size limit (its signal at the
// default of a shell's process): true when the save failed with the line
// "Error writing [path]" and the child was not ended by a signal.
bool save_reports_the_limit(const ImageWriter& w, const Image& img, const std::string& path)
{
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_DFL);
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 4096;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(3);
        CoutCapture out;
        const int result = w.save(img, path);
        _exit(result == 0 && out.lines().back() == "Error writing [" + path + "]" ? 0 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(ImageFiles, AFailedWriteLeavesTheOlderFileWhole)
{
    const Image img = image_testing::scrambled(100, 100, 3);
    for (const FileSystem& fsys : file_systems) {
        for (const ImageWriter& w : image_writers) {
            SCOPED_TRACE(std::string(w.name) + " on " + fsys.name);
            OnFileSystem on(fsys);
            ScratchDir dir;
            const std::string path = (dir / (std::string("picture.") + w.name)).string();
            write_file(path, older);
            EXPECT_TRUE(save_reports_the_limit(w, img, path));
            EXPECT_EQ(read_file(path), older);
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{fs::path(path).filename().string()});
        }
    }
}

TEST(ImageFiles, ACompleteWriteTakesTheOlderFilesPlace)
{
    const Image img = image_testing::scrambled(7, 5, 3);
    for (const FileSystem& fsys : file_systems) {
        for (const ImageWriter& w : image_writers) {
            SCOPED_TRACE(std::string(w.name) + " on " + fsys.name);
            OnFileSystem on(fsys);
            const std::string bytes = fresh_bytes(w, img);
            const std::string ext = std::string(".") + w.name;
            ScratchDir dir;
            write_file(dir / ("kept" + ext), older);
            fs::permissions(dir / ("kept" + ext), fs::perms(0604));
            write_file(dir / ("target" + ext), older);
            fs::create_symlink("target" + ext, dir / ("link" + ext));
            fs::create_symlink("made" + ext, dir / ("dangling" + ext));
            CoutCapture quiet;
            for (const char* name : {"kept", "link", "dangling"})
                EXPECT_EQ(w.save(img, (dir / (name + ext)).string()), 1);
            EXPECT_EQ(read_file(dir / ("kept" + ext)), bytes);
            EXPECT_EQ(fs::status(dir / ("kept" + ext)).permissions(), fs::perms(0604));
            EXPECT_TRUE(fs::is_symlink(dir / ("link" + ext)));
            EXPECT_EQ(read_file(dir / ("target" + ext)), bytes);
            EXPECT_TRUE(fs::is_symlink(dir / ("dangling" + ext)));
            EXPECT_EQ(read_file(dir / ("made" + ext)), bytes);
            EXPECT_EQ(names_in(dir.path()).size(), 5u);
        }
    }
}

namespace {

constexpr int no_dump_no_atime = FS_NODUMP_FL | FS_NOATIME_FL;

// The inode flags of path, -1 when they cannot be read or set.
int flags_of(const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    int flags = -1;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
    if (fd >= 0) close(fd);
    return flags;
}

bool add_flags(const fs::path& path, int more)
{
    const int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= more, true) &&
                     ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return set;
}

ino_t inode_of(const fs::path& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

} // namespace

// The inode flags a user sets on an image (chattr +d +A) stay, as a write in
// place keeps them: the new image takes them, and where it cannot (a file
// system that reads but does not set them), the image is written in place.
TEST(ImageFiles, ASaveKeepsTheOlderImagesInodeFlags)
{
    const Image img = image_testing::scrambled(7, 5, 3);
    for (const FileSystem& fsys : {file_systems[0], file_systems[1]}) {
        for (const ImageWriter& w : image_writers) {
            SCOPED_TRACE(std::string(w.name) + " on " + fsys.name);
            OnFileSystem on(fsys);
            const std::string bytes = fresh_bytes(w, img);
            ScratchDir dir;
            const fs::path path = dir / (std::string("picture.") + w.name);
            write_file(path, older);
            ASSERT_TRUE(add_flags(path, no_dump_no_atime)) << "this file system keeps no inode flags";
            const ino_t before = inode_of(path);
            CoutCapture quiet;
            EXPECT_EQ(w.save(img, path.string()), 1);
            EXPECT_NE(inode_of(path), before) << "replaced by a new file";
            EXPECT_EQ(flags_of(path) & no_dump_no_atime, no_dump_no_atime);
            EXPECT_EQ(read_file(path), bytes);
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{path.filename().string()});

            const ino_t replaced = inode_of(path);
            const auto r = run_program(SAVE_IMAGE_TOOL, {w.name, path.filename().string()}, dir.path(),
                                       {std::string("LD_PRELOAD=") + KERDAL_FS_SHIM,
                                        std::string("KERDAL_SHIM_LACKS=flags,") + fsys.shim_lacks});
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(inode_of(path), replaced) << "written in place";
            EXPECT_EQ(flags_of(path) & no_dump_no_atime, no_dump_no_atime);
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{path.filename().string()});
        }
    }
}

// As an unprivileged user beside another user's images: a file the caller
// may not write is refused; one it may write but not replace (another
// owner's, in a sticky folder too), or one with a second name, is written in
// place and keeps its owner and its names; a loop of links is refused.
TEST(ImageFiles, ASaveIsRefusedOrWrittenInPlaceWhereAWriteInPlaceWouldBe)
{
    if (geteuid() != 0) GTEST_SKIP() << "making another user's files takes root";
    const Image img = image_testing::scrambled(7, 5, 3);
    for (const ImageWriter& w : image_writers) {
        SCOPED_TRACE(w.name);
        const std::string bytes = fresh_bytes(w, img);
        const std::string ext = std::string(".") + w.name;
        ScratchDir dir;
        const auto at = [&](const std::string& name) { return dir / (name + ext); };
        // Root's files, in the folder the user is given.
        for (const auto& [name, mode] : std::vector<std::pair<std::string, int>>{
                 {"theirs 0644", 0644}, {"theirs 0600", 0600}, {"theirs 0666", 0666}}) {
            write_file(at(name), older);
            chmod(at(name).c_str(), mode);
        }
        fs::create_directory(dir / "sticky");
        chmod((dir / "sticky").c_str(), 01777);
        write_file(dir / "sticky" / ("theirs" + ext), older);
        chmod((dir / "sticky" / ("theirs" + ext)).c_str(), 0666);
        struct stat before {};
        stat(at("theirs 0666").c_str(), &before);
        as_unprivileged_user(dir.path(), [&] {
            write_file(at("own 0444"), older);
            chmod(at("own 0444").c_str(), 0444);
            write_file(at("linked"), older);
            fs::create_hard_link(at("linked"), dir / "second name");
            fs::create_symlink("loop b" + ext, at("loop a"));
            fs::create_symlink("loop a" + ext, at("loop b"));
            CoutCapture out;
            for (const char* refused : {"own 0444", "theirs 0644", "theirs 0600", "loop a"}) {
                EXPECT_EQ(w.save(img, at(refused).string()), 0) << refused;
                EXPECT_EQ(out.lines().back(), "error creating [" + at(refused).string() + "]");
            }
            for (const auto& written : {at("theirs 0666"), dir / "sticky" / ("theirs" + ext), at("linked")})
                EXPECT_EQ(w.save(img, written.string()), 1) << written;
        });
        for (const char* refused : {"own 0444", "theirs 0644", "theirs 0600"}) EXPECT_EQ(read_file(at(refused)), older);
        EXPECT_TRUE(fs::is_symlink(at("loop a")));
        struct stat after {};
        stat(at("theirs 0666").c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(read_file(at("theirs 0666")), bytes);
        EXPECT_EQ(read_file(dir / "sticky" / ("theirs" + ext)), bytes);
        EXPECT_EQ(read_file(dir / "second name"), bytes);
        EXPECT_EQ(names_in(dir.path()).size(), 9u);
    }
}

// Where nothing can be made beside the image (a folder the user cannot
// write), it is written in place: a failed write there is reported.
TEST(ImageFiles, AFailedWriteInPlaceIsReportedNotASignal)
{
    if (geteuid() != 0) GTEST_SKIP() << "making another user's files takes root";
    const Image img = image_testing::scrambled(100, 100, 3);
    for (const ImageWriter& w : image_writers) {
        SCOPED_TRACE(w.name);
        ScratchDir dir;
        const auto path = dir / "folder" / (std::string("picture.") + w.name);
        fs::create_directory(dir / "folder");
        write_file(path, older);
        chmod(path.c_str(), 0666);
        as_unprivileged_user(dir.path(), [&] { EXPECT_TRUE(save_reports_the_limit(w, img, path.string())); });
        EXPECT_EQ(names_in(dir / "folder"), std::vector<std::string>{path.filename().string()});
    }
}

// An aside file that cannot be removed (its folder made read-only meanwhile)
// is named by a line, as a voxel file's is.
TEST(ImageFiles, AnAsideFileThatStaysIsNamed)
{
    const Image img = image_testing::scrambled(100, 100, 3);
    OnFileSystem on(file_systems[1]);
    for (const ImageWriter& w : image_writers) {
        SCOPED_TRACE(w.name);
        ScratchDir dir;
        const std::string path = (dir / (std::string("picture.") + w.name)).string();
        as_unprivileged_user(dir.path(), [&] {
            turn_read_only_midway(dir.path());
            CoutCapture out;
            EXPECT_EQ(w.save(img, path), 0);
            std::vector<std::string> hidden;
            for (const auto& n : names_in(dir.path())) hidden.push_back(n);
            ASSERT_EQ(hidden.size(), 1u);
            const auto lines = out.lines();
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[1], "Error creating [" + path + "]");
            EXPECT_EQ(lines[2], "Error removing [" + (dir / hidden[0]).string() + "]");
        });
        chmod(dir.path().c_str(), 0700);
    }
}

// A save stopped by a signal at each instant of making its aside file, on
// each kind of file system (a preloaded stand-in for the file system's calls
// in a program that saves one image), leaves the folder as it was.
TEST(ImageFiles, ASaveStoppedWhileItsFileIsMadeLeavesTheFolderAsItWas)
{
    for (const FileSystem& fsys : file_systems) {
        for (const ImageWriter& w : image_writers) {
            for (const char* instant : {"folder", "aside", "fchmod", "write"}) {
                SCOPED_TRACE(std::string(w.name) + " on " + fsys.name + ", " + instant);
                ScratchDir dir;
                const std::string name = std::string("picture.") + w.name;
                write_file(dir / name, older);
                const auto r = run_program(SAVE_IMAGE_TOOL, {w.name, name}, dir.path(),
                                           {std::string("LD_PRELOAD=") + KERDAL_FS_SHIM,
                                            std::string("KERDAL_SHIM_LACKS=") + fsys.shim_lacks,
                                            std::string("KERDAL_SHIM_STOP=") + instant + ":" + std::to_string(SIGTERM)});
                EXPECT_EQ(r.signal, SIGTERM) << r.output;
                EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
                EXPECT_EQ(read_file(dir / name), older);
            }
        }
    }
}
