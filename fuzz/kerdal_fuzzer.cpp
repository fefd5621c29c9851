// kerdal files: read, write back, read again, same grid; and the values the
// reader reports as seen include every value the grid holds.
#include "fuzz/reader_fuzzer.h"

namespace {

void values_seen_cover_grid(const VoxelFile& file, const Voxels& grid)
{
    std::array<bool, 256> present{};
    const std::uint8_t* v = grid.voxels.data();
    for (std::int64_t i = 0; i < grid.size; ++i) present[v[i]] = true;
    for (int b = 0; b < 256; ++b)
        fuzz_support::check(!present[b] || file.values_seen[b], "every value in the grid was seen");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz_support::ReaderTarget target{&VoxelFile::read_kerdal, &VoxelFile::write_kerdal,
                                                   VoxelFile::FILETYPE_KERDAL, values_seen_cover_grid};
    return fuzz_support::run_reader(target, data, size);
}
