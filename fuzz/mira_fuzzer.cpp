// mira files: read, write back, read again, same grid (the reader negates
// every byte, the inverse of the writer, so every value survives).
#include "fuzz/reader_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz_support::ReaderTarget target{&VoxelFile::read_mira, &VoxelFile::write_mira,
                                                   VoxelFile::FILETYPE_MIRA};
    return fuzz_support::run_reader(target, data, size);
}
