#pragma once
// Helpers for the tests of voxel files: writing a grid through a fresh
// binding, to a device that refuses every byte, or onto a disk that fills up.
// Header only, so only the tests that link the file formats use it.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process_support.h"
#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "voxel/formats/VoxelFile.h"

namespace testing_support {

struct Written {
    int result = 0;                  // of write_file, 0 also when the file could not be created
    std::vector<std::string> lines;  // printed while writing
    std::string bytes;               // of the file written
    std::string path;                // the name written to
    int version_after = 0;           // the binding's version after writing
};

// Writes g through a fresh binding of base (version and slice index as given;
// 0 and -1 are a binding's own) as the given type.
inline Written write_grid(Voxels& g, const std::filesystem::path& base, int type, int version = 0, int slice = -1)
{
    Written w;
    VoxelFile f(&g, base.string());
    f.version = version;
    f.slice_index = slice;
    CoutCapture out;
    if (!f.open_for_writing(type)) return w;
    w.result = f.write_file();
    w.lines = out.lines();
    w.path = f.filename;
    w.bytes = read_file(f.filename);
    w.version_after = f.version;
    return w;
}

// Writes g as the given type to a device that refuses every byte; the
// result of write_file and the lines printed.
inline Written write_to_full_device(Voxels& g, int type)
{
    Written w;
    VoxelFile f(&g, "full");
    f.filetype = type;
    f.filename = "/dev/full";
    f.out = std::make_unique<OutputFile>(f.filename, OutputFile::Create::in_place);
    EXPECT_TRUE(f.out->is_open()) << "/dev/full";
    if (!f.out->is_open()) return w;
    CoutCapture out;
    w.result = f.write_file();
    w.lines = out.lines();
    w.path = f.filename;
    // A stream handed in is not the binding's to remove, whatever happened.
    struct stat device {};
    EXPECT_TRUE(stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode)) << "/dev/full is gone";
    return w;
}

// Runs check in a child process in which files in dir can hold only bytes
// bytes: a file system of that size mounted over dir in a mount namespace of
// the child's own, or, where mounting is refused, a limit on the size of
// every file the child writes, its signal ignored so a write past it only
// fails. Fails when it can arrange neither, or when check failed.
inline void on_small_disk(const std::filesystem::path& dir, std::size_t bytes, const std::function<void()>& check)
{
    bool mounted = false;
    const auto small_disk = [&] {
        const std::string size = "size=" + std::to_string(bytes);
        mounted = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) == 0;
        if (mounted) return true;
        rlimit limit{};
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes))
            return false;
        limit.rlim_cur = bytes;
        return signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    const int status = in_child(small_disk, [&] {
        check();
        if (mounted && umount(dir.c_str()) != 0) ADD_FAILURE() << "could not unmount " << dir;
    });
    EXPECT_NE(status, 2) << "neither a small file system nor a file size limit could be arranged";
    EXPECT_EQ(status, 0) << "a check failed on the small disk";
}

} // namespace testing_support
