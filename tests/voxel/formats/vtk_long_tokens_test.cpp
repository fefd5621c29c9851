// The ASCII VTK reader on values longer than a machine word: a value is set
// by a nonzero digit before its exponent however many characters stand
// between that digit and the value's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using testing_support::CoutCapture;

TEST(VtkLongTokens, ReadAsTheirDigitsSay)
{
    const struct {
        std::string token;
        std::uint8_t voxel;
    } values[] = {
        {"1" + std::string(40, '0'), 1},
        {std::string(70, '0'), 0},
        {"0." + std::string(40, '0') + "1", 1},
        {"0e" + std::string(40, '1'), 0},
        {"+" + std::string(50, '0') + "7", 1},
        {std::string(40, '-'), 1},  // no digit at all
        {"1e" + std::string(40, '0'), 1},
        {"0", 0},
    };
    // Then short values, so that the long ones are read while more than 64
    // voxels are still to come.
    std::string data;
    std::vector<std::uint8_t> expected;
    for (const auto& v : values) {
        data += v.token + "\n";
        expected.push_back(v.voxel);
    }
    for (int i = 0; i < 120; ++i) {
        data += i % 3 == 0 ? "0 " : "12 ";
        expected.push_back(i % 3 == 0 ? 0 : 1);
    }
    // Leading blanks move the values across every offset of a 64-byte scan.
    for (std::size_t shift = 0; shift < 64; ++shift) {
        SCOPED_TRACE(shift);
        // Depth 128, width and height 1: file order is storage order.
        Voxels g;
        VoxelFile f(&g, "in");
        f.open_memory_for_reading("# vtk DataFile Version 3.0\ntitle\nASCII\nDATASET STRUCTURED_POINTS\n"
                                  "DIMENSIONS 128 1 1\nLOOKUP_TABLE default\n" +
                                  std::string(shift, ' ') + data);
        CoutCapture out;
        ASSERT_EQ(f.read_vtk(), 1);
        EXPECT_EQ(out.lines().back(), "  done, read 128 voxels");
        EXPECT_EQ(std::vector<std::uint8_t>(g.voxels.data(), g.voxels.data() + g.size), expected);
    }
}
