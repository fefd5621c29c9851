#pragma once
// What the tests of files written aside share: the kinds of file system an
// output's folder may be on, the hidden files left in a folder, and a folder
// that turns read-only while a file is written into it.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/test_seams.h"
#include "tests/support/test_support.h"

namespace testing_support {

// One with unnamed files, one with no-replace renames only, one with hard
// links only, one with neither. Forced in this process through the limits,
// in a program run under the preloaded stand-in through shim_lacks.
struct FileSystem {
    const char* name;
    platform::AsideFileLimits limits;
    const char* shim_lacks;
};
inline const std::vector<FileSystem> file_systems = {
    {"unnamed files", {}, ""},
    {"no-replace rename", {true, false, false}, "unnamed"},
    {"links", {true, true, false}, "unnamed,noreplace"},
    {"neither", {true, true, true}, "unnamed,noreplace,links"},
};

// Sets the limits of a file system while it lives.
struct OnFileSystem {
    explicit OnFileSystem(const FileSystem& fs) : saved(platform::aside_file_limits_for_testing)
    {
        platform::aside_file_limits_for_testing = fs.limits;
    }
    ~OnFileSystem() { platform::aside_file_limits_for_testing = saved; }
    OnFileSystem(const OnFileSystem&) = delete;
    OnFileSystem& operator=(const OnFileSystem&) = delete;
    platform::AsideFileLimits saved;
};

inline std::vector<std::string> hidden_names(const std::filesystem::path& dir)
{
    std::vector<std::string> hidden;
    for (const auto& n : names_in(dir))
        if (n.starts_with(".~")) hidden.push_back(n);
    return hidden;
}

// Makes folder read-only once the first block of the next file written
// reaches it (as root that changes nothing: run the write as an
// unprivileged user).
inline void turn_read_only_midway(const std::filesystem::path& folder)
{
    static std::filesystem::path turning;
    turning = folder;
    platform::after_write_for_testing = [](std::uint64_t) {
        platform::after_write_for_testing = nullptr;
        chmod(turning.c_str(), 0555);
    };
}

} // namespace testing_support
