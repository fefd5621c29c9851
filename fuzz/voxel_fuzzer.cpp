// "#voxel" files: read only, the format has no writer.
#include "fuzz/reader_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz_support::ReaderTarget target{&VoxelFile::read_voxel};
    return fuzz_support::run_reader(target, data, size);
}
