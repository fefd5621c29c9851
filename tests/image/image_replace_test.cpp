// The image writers replace a file only with a complete image: a failed write
// leaves the older file whole, a complete one takes its place (through a
// symbolic link at the name, as before).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/Image.h"
#include "tests/image/image_support.h"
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

} // namespace

TEST(ImageFiles, AFailedWriteLeavesTheOlderFileWhole)
{
    const Image img = image_testing::scrambled(100, 100, 3);
    for (const ImageWriter& w : image_writers) {
        SCOPED_TRACE(w.name);
        ScratchDir dir;
        const std::string path = (dir / (std::string("picture.") + w.name)).string();
        write_file(path, older);
        std::cout.flush();
        const pid_t pid = fork();
        if (pid == 0) {
            // A file-size limit, its signal at the default of a shell's process.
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
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_file(path), older);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{fs::path(path).filename().string()});
    }
}

TEST(ImageFiles, ACompleteWriteTakesTheOlderFilesPlace)
{
    const Image img = image_testing::scrambled(7, 5, 3);
    for (const ImageWriter& w : image_writers) {
        SCOPED_TRACE(w.name);
        const std::string bytes = fresh_bytes(w, img);
        const std::string ext = std::string(".") + w.name;
        ScratchDir dir;
        write_file(dir / ("kept" + ext), older);
        fs::permissions(dir / ("kept" + ext), fs::perms(0604));
        write_file(dir / ("target" + ext), older);
        fs::create_symlink("target" + ext, dir / ("link" + ext));
        fs::create_symlink("made" + ext, dir / ("dangling" + ext));
        CoutCapture quiet;
        for (const char* name : {"kept", "link", "dangling"}) EXPECT_EQ(w.save(img, (dir / (name + ext)).string()), 1);
        EXPECT_EQ(read_file(dir / ("kept" + ext)), bytes);
        EXPECT_EQ(fs::status(dir / ("kept" + ext)).permissions(), fs::perms(0604));
        EXPECT_TRUE(fs::is_symlink(dir / ("link" + ext)));
        EXPECT_EQ(read_file(dir / ("target" + ext)), bytes);
        EXPECT_TRUE(fs::is_symlink(dir / ("dangling" + ext)));
        EXPECT_EQ(read_file(dir / ("made" + ext)), bytes);
        EXPECT_EQ(names_in(dir.path()).size(), 5u);
    }
}
