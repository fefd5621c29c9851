#pragma once
// Helpers for the tests of voxel files: writing a grid through a fresh
// binding, or to a device that refuses every byte. Header only, so only the
// tests that link the file formats use it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_support.h"
#include "voxel/formats/VoxelFile.h"

namespace testing_support {

struct Written {
    int result = 0;                  // of write_file, 0 also when the file could not be created
    std::vector<std::string> lines;  // printed while writing
    std::string bytes;               // of the file written
    std::string path;                // the name written to
    int version_after = 0;           // the binding's version after writing
};

// Writes g through a fresh binding of base (version and slice index as given;
// 0 and -1 are a binding's own) as the given type.
inline Written write_grid(Voxels& g, const std::filesystem::path& base, int type, int version = 0, int slice = -1)
{
    Written w;
    VoxelFile f(&g, base.string());
    f.version = version;
    f.slice_index = slice;
    CoutCapture out;
    if (!f.open_for_writing(type)) return w;
    w.result = f.write_file();
    w.lines = out.lines();
    w.path = f.filename;
    w.bytes = read_file(f.filename);
    w.version_after = f.version;
    return w;
}

// Writes g as the given type to a device that refuses every byte; the
// result of write_file and the lines printed.
inline Written write_to_full_device(Voxels& g, int type)
{
    Written w;
    VoxelFile f(&g, "full");
    f.filetype = type;
    f.filename = "/dev/full";
    f.out = std::make_unique<OutputFile>(f.filename, OutputFile::Mode::binary, OutputFile::Create::replace);
    EXPECT_TRUE(f.out->is_open()) << "/dev/full";
    if (!f.out->is_open()) return w;
    CoutCapture out;
    w.result = f.write_file();
    w.lines = out.lines();
    w.path = f.filename;
    return w;
}

} // namespace testing_support
