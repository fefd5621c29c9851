// NRRD files: read, write back, read again, same grid (reader and writer
// share the axis order, depth fastest).
#include "fuzz/reader_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz_support::ReaderTarget target{&VoxelFile::read_nrrd, &VoxelFile::write_nrrd,
                                                   VoxelFile::FILETYPE_NRRD};
    return fuzz_support::run_reader(target, data, size);
}
