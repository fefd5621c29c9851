#pragma once
// Finds the external readers that the format tests run (run_program takes a
// path, not a name to search).
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// The first of names found on PATH or in /usr/bin; empty when none is.
inline std::string find_program(std::initializer_list<const char*> names)
{
    std::vector<std::filesystem::path> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::istringstream parts(path);
        for (std::string dir; std::getline(parts, dir, ':');)
            if (!dir.empty()) dirs.emplace_back(dir);
    }
    dirs.emplace_back("/usr/bin");
    // A folder on the path that this user may not search holds nothing for it.
    std::error_code unreadable;
    for (const auto& dir : dirs)
        for (const char* name : names)
            if (std::filesystem::exists(dir / name, unreadable)) return (dir / name).string();
    return "";
}

} // namespace testing_support
