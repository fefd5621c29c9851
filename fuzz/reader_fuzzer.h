#pragma once
// The one harness every reader target uses: the bytes become a file read
// through a fresh VoxelFile; a grid that reads is written back through the
// format's writer (where it has one) and read again, and the second grid
// must equal the first: dimensions and every byte.
#include "fuzz/fuzz_support.h"
#include "platform/heap.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"
#include "voxel/formats/voxel_io.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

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
    std::string (*readable)(std::string_view written, std::size_t n) = nullptr;
};

// What a read gave besides the grid: the result and the settings the
// format carries in its header.
struct ReadResult {
    int result = 0;
    int version = 0;
    int slice_index = -1;
};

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

// An input stream over bytes that stay where they are: no copy per read.
class BytesInput : public std::streambuf {
public:
    explicit BytesInput(std::string_view bytes)
    {
        char* at = const_cast<char*>(bytes.data());  // only ever read
        setg(at, at, at + bytes.size());
    }
};

// Reads bytes through the target's reader into grid.
inline ReadResult read_bytes(Voxels& grid, const ReaderTarget& t, std::string_view bytes)
{
    BytesInput source(bytes);
    VoxelFile file(&grid, "fuzz");
    file.in = std::make_unique<std::istream>(&source);
    const CoutFormat before;
    const int result = (file.*t.read)();
    check(CoutFormat{} == before, "std::cout format left unchanged");
    check(result == 0 || result == 1, "reader result is 0 or 1");
    check_consistent(grid);
    if (result == 1 && t.check_read) t.check_read(file, grid);
    return {result, file.version, file.slice_index};
}

// Where write-backs go: a buffer made once, so a format that writes far more
// than it read (mira's coordinate tables) costs neither a file system round
// trip nor an allocation per input. Nothing the harness writes is larger:
// grids are bounded below, and mira's tables by its 16-bit extents.
struct MemoryFile {
    std::vector<char> bytes = std::vector<char>(std::size_t{8} << 20);
    std::size_t size = 0;

    static ssize_t write(void* cookie, const char* from, std::size_t n)
    {
        auto& m = *static_cast<MemoryFile*>(cookie);
        if (m.bytes.size() - m.size < n) return 0;  // a write error, and the writer fails
        std::memcpy(m.bytes.data() + m.size, from, n);
        m.size += n;
        return static_cast<ssize_t>(n);
    }
    std::string_view view() const { return {bytes.data(), size}; }
};

// The file the target's writer makes of grid, with the settings a read
// gave, in memory (valid until into is written again).
inline std::string_view write_grid(Voxels& grid, const ReaderTarget& t, const ReadResult& settings, MemoryFile& into)
{
    into.size = 0;
    std::FILE* memory = fopencookie(&into, "wb", cookie_io_functions_t{nullptr, &MemoryFile::write, nullptr, nullptr});
    check(memory != nullptr, "fopencookie");
    VoxelFile file(&grid, "fuzz");
    file.version = settings.version;
    file.slice_index = settings.slice_index;
    file.filetype = t.filetype;
    file.filename = "memory";
    file.out = std::make_unique<OutputFile>(memory);
    check((file.*t.write)() == 1, "writer succeeds");
    return into.view();
}

// No input of libFuzzer's default length (4096 bytes) fills a larger grid
// (kerdal runs: 255 voxels per 2 bytes); a header asking for more is refused
// before its grid is zero-filled, which under ASan costs the whole size.
constexpr std::uint64_t fuzz_grid_bytes = std::uint64_t{1} << 20;

inline int run_reader(const ReaderTarget& t, const std::uint8_t* data, std::size_t size)
{
    static const bool bounded = (platform::set_max_grid_bytes(fuzz_grid_bytes), true);
    (void)bounded;
    const QuietConsole quiet;
    Voxels first;
    const ReadResult one = read_bytes(first, t, {reinterpret_cast<const char*>(data), size});
    if (one.result != 1 || !t.write) return 0;

    static MemoryFile first_file, second_file;
    const std::string_view written = write_grid(first, t, one, first_file);
    Voxels second;
    const ReadResult two = t.readable ? read_bytes(second, t, t.readable(written, static_cast<std::size_t>(first.size)))
                                      : read_bytes(second, t, written);
    check(two.result == 1, "a written grid reads back");
    check(second.width == first.width && second.height == first.height && second.depth == first.depth,
          "read back with the same dimensions");
    const auto count = static_cast<std::size_t>(first.size);
    check(count == 0 || std::memcmp(second.voxels.data(), first.voxels.data(), count) == 0,
          "read back with the same voxels");
    check(two.slice_index == one.slice_index, "read back with the same slice index");
    // Everything else the header carries (version, translation, scale) must
    // settle after one write: writing what was read back gives the same file.
    check(write_grid(second, t, two, second_file) == written, "a second write gives the same file");
    return 0;
}

} // namespace fuzz_support
