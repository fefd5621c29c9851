// VTK files: read the ASCII variant; a grid that reads (only 0 and 1) is
// written back in the binary variant, which the reader refuses, so the file
// is turned into its ASCII twin (keyword ASCII, '0' for 0 and '1' for 128)
// and read again: same axes, same grid.
#include "fuzz/reader_fuzzer.h"

#include <string>
#include <string_view>

namespace {

void zeros_and_ones(const VoxelFile&, const Voxels& grid)
{
    const std::uint8_t* v = grid.voxels.data();
    for (std::int64_t i = 0; i < grid.size; ++i) fuzz_support::check(v[i] <= 1, "vtk voxels are 0 or 1");
}

std::string ascii_twin(std::string_view written, std::size_t n)
{
    using fuzz_support::check;
    check(written.size() >= n, "binary file holds every voxel");
    std::string header(written.substr(0, written.size() - n));
    const auto at = header.find("\nBINARY\n");
    check(at != std::string::npos, "binary file says BINARY");
    header.replace(at, 8, "\nASCII\n");
    std::string data(n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(written[written.size() - n + i]);
        check(b == 0 || b == 128, "binary voxels are 0 or 128");
        if (b == 128) data[i] = '1';
    }
    return header + data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz_support::ReaderTarget target{&VoxelFile::read_vtk, &VoxelFile::write_vtk,
                                                   VoxelFile::FILETYPE_VTK, zeros_and_ones, ascii_twin};
    return fuzz_support::run_reader(target, data, size);
}
