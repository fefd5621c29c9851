// vt files: read, write back, read again, same grid (the value coding is its
// own inverse, so every byte survives).
#include "fuzz/reader_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz_support::ReaderTarget target{&VoxelFile::read_vt, &VoxelFile::write_vt,
                                                   VoxelFile::FILETYPE_VT};
    return fuzz_support::run_reader(target, data, size);
}
