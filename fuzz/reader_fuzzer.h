#pragma once
// The one harness every reader target uses: the bytes become a file read
// through a fresh VoxelFile; a grid that reads is written back through the
// format's writer (where it has one) and read again, and the second grid
// must equal the first: dimensions and every byte.
#include "fuzz/fuzz_support.h"
#include "voxel/VoxelFile.h"
#include "voxel/Voxels.h"
#include "voxel/voxel_io.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fuzz_support {

using Member = int (VoxelFile::*)();

struct ReaderTarget {
    Member read = nullptr;
    Member write = nullptr;  // null: no writer whose files the reader takes
    int filetype = 0;
    // Extra checks on a grid the reader accepted; may be null.
    void (*check_read)(const VoxelFile& file, const Voxels& grid) = nullptr;
    // Turns what the writer wrote for a grid of n voxels into what the
    // reader takes, where the two differ in variant; may be null.
    std::string (*readable)(const std::string& written, std::size_t n) = nullptr;
};

// What a read gave besides the grid: the result and the settings the
// format carries in its header.
struct ReadResult {
    int result = 0;
    int version = 0;
    int slice_index = -1;
};

// One private file per process for the write-back, never a fixed name.
inline const std::string& scratch_file()
{
    static const std::string name = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kerdal-fuzz-XXXXXX";
        const int fd = mkstemp(pattern.data());
        check(fd >= 0, "mkstemp");
        close(fd);
        static std::string removed_at_exit;
        removed_at_exit = pattern;
        std::atexit([] { unlink(removed_at_exit.c_str()); });
        return pattern;
    }();
    return name;
}

inline void check_consistent(const Voxels& g)
{
    check(g.width >= 0 && g.height >= 0 && g.depth >= 0, "extents are not negative");
    check(g.wxh == g.width * g.height, "wxh is width x height");
    check(g.size == std::int64_t{g.depth} * g.wxh, "size is depth x wxh");
    check(g.size == 0 || g.voxels.size() >= static_cast<std::size_t>(g.size), "voxel array covers the grid");
}

// The stream state the library must leave as it found it.
struct CoutFormat {
    std::ios::fmtflags flags = std::cout.flags();
    std::streamsize precision = std::cout.precision();
    bool operator==(const CoutFormat&) const = default;
};

// Reads bytes through the target's reader into grid.
inline ReadResult read_bytes(Voxels& grid, const ReaderTarget& t, std::string bytes)
{
    VoxelFile file(&grid, "fuzz");
    file.open_memory_for_reading(std::move(bytes));
    const CoutFormat before;
    const int result = (file.*t.read)();
    check(CoutFormat{} == before, "std::cout format left unchanged");
    check(result == 0 || result == 1, "reader result is 0 or 1");
    check_consistent(grid);
    if (result == 1 && t.check_read) t.check_read(file, grid);
    return {result, file.version, file.slice_index};
}

// The file the target's writer makes of grid, with the settings a read gave.
inline std::string write_grid(Voxels& grid, const ReaderTarget& t, const ReadResult& settings)
{
    const std::string& name = scratch_file();
    {
        VoxelFile file(&grid, "fuzz");
        file.version = settings.version;
        file.slice_index = settings.slice_index;
        file.filetype = t.filetype;
        file.filename = name;
        file.out = std::make_unique<OutputFile>(name, OutputFile::Mode::binary, OutputFile::Create::replace);
        check(file.out->is_open(), "scratch file opens");
        check((file.*t.write)() == 1, "writer succeeds");
    }
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline int run_reader(const ReaderTarget& t, const std::uint8_t* data, std::size_t size)
{
    const QuietConsole quiet;
    Voxels first;
    const ReadResult one = read_bytes(first, t, std::string(reinterpret_cast<const char*>(data), size));
    if (one.result != 1 || !t.write) return 0;

    const std::string written = write_grid(first, t, one);
    Voxels second;
    const ReadResult two =
        read_bytes(second, t, t.readable ? t.readable(written, static_cast<std::size_t>(first.size)) : written);
    check(two.result == 1, "a written grid reads back");
    check(second.width == first.width && second.height == first.height && second.depth == first.depth,
          "read back with the same dimensions");
    const auto count = static_cast<std::size_t>(first.size);
    check(count == 0 || std::memcmp(second.voxels.data(), first.voxels.data(), count) == 0,
          "read back with the same voxels");
    check(two.slice_index == one.slice_index, "read back with the same slice index");
    // Everything else the header carries (version, translation, scale) must
    // settle after one write: writing what was read back gives the same file.
    check(write_grid(second, t, two) == written, "a second write gives the same file");
    return 0;
}

} // namespace fuzz_support
