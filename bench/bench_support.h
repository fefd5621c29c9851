#pragma once
// Shared by the benchmarks: one private scratch folder per program, removed
// when the program ends.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace bench_support {

inline const std::filesystem::path& scratch()
{
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kerdal-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

} // namespace bench_support
