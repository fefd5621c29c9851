/*
 * Tests put_default_number's coordinate text and the .msh writer, which emits Gmsh 2.2 ASCII
 * meshes. In those meshes each nonzero voxel is one hexahedron (element type 5, physical tag 100,
 * entity 200), corners are shared between neighbouring voxels, and nodes are numbered from 1 in
 * first-use order. reference_mesh rebuilds the expected file on its own, using a map over lattice
 * points, so the writer's bytes can be compared against it whole. The other tests parse the
 * written text back and compare it with add_corner_vertex. They also run gmsh and a Python helper
 * over gmsh and meshio, bound the writer's peak memory, and check how heap refusals and write
 * failures are reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_file_support.h"
#include "tests/voxel/formats/find_program.h"
#include "tests/voxel/formats/writer_checks.h"
#include "platform/heap.h"
#include "voxel/formats/voxel_io.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using namespace testing_support;

namespace {

// gmsh's and meshio's Python modules live in Debian's own interpreter.
const std::string python = "/usr/bin/python3";
// Located through __FILE__, so the script must sit beside this source file wherever the tests run.
const std::string mesh_tool = (std::filesystem::path(__FILE__).parent_path() / "mesh_tool.py").string();

// The mesh of the whole-lattice method: a table of node numbers over every
// lattice point (depth, height, width), filled in voxel order, positions as
// exact_number() prints them; numbers start at 1.
std::string reference_mesh(const Voxels& g)
{
    const int w = g.width, h = g.height, d = g.depth;
    // Keyed by (depth, height, width) lattice point. 0 marks a point not yet numbered, which is
    // why numbering starts at 1.
    std::map<std::tuple<int, int, int>, std::int64_t> number;
    std::ostringstream nodes, elements;
    std::int64_t n = 0, m = 0;
    // Scale is narrowed to float first, to match the single precision the writer uses.
    const double s = static_cast<float>(g.scale);
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < h; ++j)
            for (int k = 0; k < w; ++k) {
                if (g.voxels[g.get_index(i, j, k)] == 0) continue;
                // (depth, width, height) offsets in numbering order.
                const int order[8][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1},
                                         {1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}};
                for (const auto& o : order) {
                    // operator[] inserts a zero slot on first use; the key swaps the offsets into
                    // (depth, height, width) order.
                    auto& slot = number[{i + o[0], j + o[2], k + o[1]}];
                    if (slot != 0) continue;
                    slot = ++n;
                    // x comes from depth / d, y from width / w and z from height / h, each axis
                    // scaled by its own extent.
                    nodes << n << ' ' << exact_number(static_cast<double>(i + o[0]) / d * s + g.translate.x) << ' '
                          << exact_number(static_cast<double>(k + o[1]) / w * s + g.translate.y) << ' '
                          << exact_number(static_cast<double>(j + o[2]) / h * s + g.translate.z) << '\n';
                }
                // The corners the element lists: the four at height 0 around the face, then the
                // four above them in the same order.
                const int hexahedron[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
                // The element's number, type 5, two tags, physical 100 and entity 200.
                elements << ++m << " 5 2 100 200";
                for (const auto& o : hexahedron) elements << ' ' << number[{i + o[0], j + o[2], k + o[1]}];
                elements << '\n';
            }
    // Version 2.2, file type 0 (ASCII), data size 8.
    return "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n" + std::to_string(n) + "\n" + nodes.str() +
           "$EndNodes\n$Elements\n" + std::to_string(m) + "\n" + elements.str() + "$EndElements\n";
}

Written write_msh(Voxels& g, const ScratchDir& dir, const std::string& base = "mesh")
{
    return write_grid(g, dir / base, VoxelFile::FILETYPE_MSH);
}

std::uint8_t holes(std::size_t i)
{
    // Spreads a hashed byte over the indices; values below 90 become 0, which leaves clear voxels
    // scattered through the grid.
    const auto v = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    return v < 90 ? 0 : v;
}

// Lines of text that begin with prefix.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& line : split_lines(text))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// The node and element lines of a written file, as the readers print them.
struct MeshLines {
    std::vector<std::string> nodes, hexahedra, points, cells;
};

MeshLines expected_lines(const std::string& file)
{
    MeshLines m;
    const auto lines = split_lines(file);
    std::size_t at = 4;
    const auto n = std::stoull(lines[at++]);
    for (std::size_t i = 0; i < n; ++i, ++at) {
        m.nodes.push_back("node " + lines[at]);
        // Keeping the text from the first space drops the node number but keeps the separating
        // space.
        m.points.push_back("point" + lines[at].substr(lines[at].find(' ')));
    }
    // Skips $EndNodes and $Elements to reach the element count.
    at += 2;
    const auto count = std::stoull(lines[at++]);
    for (std::size_t e = 0; e < count; ++e, ++at) {
        std::istringstream words(lines[at]);
        std::int64_t number = 0, type = 0, tags = 0, physical = 0, entity = 0;
        words >> number >> type >> tags >> physical >> entity;
        std::string hexahedron = "hexahedron " + std::to_string(number), cell = "hexahedron";
        for (std::int64_t node = 0; words >> node;) {
            hexahedron += " " + std::to_string(node);
            // meshio numbers points from 0, so its cells list each node minus one.
            cell += " " + std::to_string(node - 1);
        }
        m.hexahedra.push_back(hexahedron);
        m.cells.push_back(cell);
    }
    return m;
}

// The node lines' positions, without the node numbers.
std::vector<std::string> positions(const std::vector<std::string>& node_lines)
{
    std::vector<std::string> out;
    // Drops the first two words, "node" and the number.
    for (const auto& line : node_lines) out.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1));
    return out;
}

// Equal to texts.size() only if no text repeats.
std::size_t distinct(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return static_cast<std::size_t>(std::unique(texts.begin(), texts.end()) - texts.begin());
}

// value's text is text, and it reads back as value.
template <class Real>
void expect_number(Real value, const std::string& text)
{
    char at[32];
    // put_default_number returns the end of what it wrote into at.
    const std::string written(at, put_default_number(at, value));
    EXPECT_EQ(written, text) << value;
    Real back{};
    std::from_chars(written.data(), written.data() + written.size(), back);
    // EXPECT_EQ treats -0 and 0 as equal, so only the text checks the sign of zero.
    EXPECT_EQ(back, value) << written;
}

} // namespace

// Coordinates: the default stream form where it reads back as the value the
// writer computed (in the type it computed it in), the shortest text that
// reads back where it does not.
TEST(DefaultNumber, SixDigitsWhereTheyReadBackElseTheShortestThatDoes)
{
    const double subnormal = std::numeric_limits<double>::denorm_min();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> doubles[] = {
        // Exact in six digits: as before.
        {0.5, "0.5"}, {100000, "100000"}, {1e-05, "1e-05"}, {-0.0, "-0"}, {0, "0"}, {123456, "123456"},
        {999999, "999999"}, {1e+06, "1e+06"}, {0.0001, "0.0001"}, {2.5e-07, "2.5e-07"}, {-1000.25, "-1000.25"},
        {1e300, "1e+300"}, {subnormal, "4.94066e-324"}, {infinity, "inf"}, {-infinity, "-inf"},
        // Not: as many digits as it takes, fixed unless the exponent form is shorter.
        {1000.005, "1000.005"}, {1.0 / 3, "0.3333333333333333"}, {0.1 + 0.2, "0.30000000000000004"},
        {1234567, "1234567"}, {16777217, "16777217"}, {1.2345678e-07, "1.2345678e-07"},
        {0.00012345678, "0.00012345678"}, {-7.0 / 3e9, "-2.333333333333333e-09"},
        {1.2345678901234567e+20, "123456789012345667584"}, {1.2345678901234567e+30, "1.2345678901234567e+30"},
    };
    for (const auto& [value, text] : doubles) expect_number(value, text);
    // The scene computes in single precision: its numbers read back as floats.
    const std::pair<float, const char*> floats[] = {
        {0.5f, "0.5"}, {1e-05f, "1e-05"}, {100000.f, "100000"}, {-0.f, "-0"}, {0.0078125f, "0.0078125"},
        {0.1f, "0.1"}, {0.9375f, "0.9375"},
        {1.f / 6, "0.16666667"}, {2.f / 3 + 1.f / 6, "0.8333334"}, {1.f / 3, "0.33333334"},
        {16777216.f, "16777216"}, {1.f / 3000, "0.00033333333"},
    };
    for (const auto& [value, text] : floats) expect_number(value, text);
}

TEST(MshFormat, OneVoxelGivesEightNodesNumberedFromOne)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 1, 1, 1, [](std::size_t) { return std::uint8_t{1}; });
    const Written w = write_msh(g, dir);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(" + w.path + ")", "1 voxels"}));
    // With scale 1 each position is the corner's lattice offset (depth, width, height). The
    // element lists nodes 1 5 6 2 3 7 8 4, which is the hexahedron order mapped through the
    // numbering order.
    EXPECT_EQ(w.bytes, "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n8\n"
                       "1 0 0 0\n2 0 1 0\n3 0 0 1\n4 0 1 1\n5 1 0 0\n6 1 1 0\n7 1 0 1\n8 1 1 1\n"
                       "$EndNodes\n$Elements\n1\n1 5 2 100 200 1 5 6 2 3 7 8 4\n$EndElements\n");
}

TEST(MshFormat, NeighboursShareNodes)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 2, 1, 1, [](std::size_t) { return std::uint8_t{1}; });
    const auto lines = split_lines(write_msh(g, dir).bytes);
    ASSERT_GE(lines.size(), 5u);
    // Two voxels along the width share four corners: 8 + 8 - 4 = 12 nodes.
    EXPECT_EQ(lines[4], "12");
    EXPECT_EQ(lines[4 + 12 + 3], "2");
    EXPECT_EQ(lines[4 + 12 + 5], "2 5 2 100 200 2 6 11 9 4 8 12 10");
}

TEST(MshFormat, NoSetVoxelGivesNoNodes)
{
    ScratchDir dir;
    for (int side : {0, 3}) {
        Voxels g;
        fill_grid(g, side, side, side, [](std::size_t) { return std::uint8_t{0}; });
        const Written w = write_msh(g, dir, "empty" + std::to_string(side));
        EXPECT_EQ(w.result, 1);
        EXPECT_EQ(w.lines.back(), "0 voxels");
        EXPECT_EQ(w.bytes, "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n0\n$EndNodes\n$Elements\n0\n$EndElements\n");
    }
}

TEST(MshFormat, EachAxisIsDividedByItsOwnExtent)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 2, 2, 2, [](std::size_t i) { return std::uint8_t{i == 1}; });  // depth 0, height 0, width 1
    g.scale = 2;
    g.translate = Vector(1, 0, 0);
    // Node 2: x = 0 / 2 * 2 + 1 = 1, y = 2 / 2 * 2 = 2, z = 0. Node 6 has depth 1, so x = 1 / 2 *
    // 2 + 1 = 2.
    const auto lines = split_lines(write_msh(g, dir).bytes);
    // Node 2 is the voxel's corner (0, 1, 0): lattice depth 0, height 0, width 2.
    EXPECT_EQ(lines[6], "2 1 2 0");
    // Node 6: lattice depth 1, height 0, width 2.
    EXPECT_EQ(lines[10], "6 2 2 0");
}

TEST(MshFormat, SameMeshAsTheWholeLatticeMethod)
{
    ScratchDir dir;
    struct Case {
        int w, h, d;
        double scale;
        Vector translate;
    };
    for (const Case& c : {Case{7, 5, 6, 1.0, Vector(0, 0, 0)}, Case{13, 1, 3, 0.3, Vector(-0.5, 12.25, 3e-5)},
                          Case{1, 9, 2, 1e-4, Vector(2e6, -7, 1)}, Case{4, 3, 11, 1.7, Vector(0, 0, -1e-6)},
                          // One voxel thick along each axis.
                          Case{1, 5, 7, 1.0, Vector(0, 0, 0)}, Case{6, 1, 4, 2.0, Vector(0, 0, 0)},
                          Case{5, 6, 1, 1.0, Vector(1000, 1000, 1000)}, Case{3, 2, 40, 1.0, Vector(1000, 0, 0)}}) {
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, holes);
        g.scale = c.scale;
        g.translate = c.translate;
        const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d);
        const Written w = write_msh(g, dir, "mesh" + name);
        // The writer must match the independent reference byte for byte, for scales and offsets
        // both small and far from the origin.
        EXPECT_EQ(w.bytes, reference_mesh(g)) << c.w << " x " << c.h << " x " << c.d;
        // Labels only say set or clear.
        Voxels ones;
        fill_grid(ones, c.w, c.h, c.d, [](std::size_t i) { return std::uint8_t{holes(i) != 0}; });
        ones.scale = c.scale;
        ones.translate = c.translate;
        EXPECT_EQ(write_msh(ones, dir, "ones" + name).bytes, w.bytes);
    }
}

TEST(MshFormat, CornerVertexIsWhereTheNodeIs)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 5, 4, 3, holes);
    g.scale = 0.3;  // not a float: its single precision shows in the last digits
    g.translate = Vector(2e6, -7.25, 1e-5);
    const auto lines = split_lines(write_msh(g, dir).bytes);
    std::map<std::int64_t, std::string> position;  // by node number
    std::size_t at = 4;
    // Maps each node number to the text of its position.
    for (auto n = std::stoull(lines[at++]); n > 0; --n, ++at) {
        const auto space = lines[at].find(' ');
        position[std::stoll(lines[at].substr(0, space))] = lines[at].substr(space + 1);
    }
    at += 2;
    const auto elements = std::stoull(lines[at++]);
    ASSERT_GT(elements, 10u);
    // Constructed only to call add_corner_vertex on g.
    VoxelFile f(&g, (dir / "unused").string());
    // (depth, width, height) offsets in the hexahedron's order.
    const int hexahedron[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    std::int64_t index = 0;
    for (std::size_t e = 0; e < elements; ++e, ++at, ++index) {
        while (g.voxels[static_cast<std::size_t>(index)] == 0) ++index;
        std::istringstream words(lines[at]);
        std::int64_t number = 0, type = 0, tags = 0, physical = 0, entity = 0;
        words >> number >> type >> tags >> physical >> entity;
        for (const auto& o : hexahedron) {
            std::int64_t node = 0;
            words >> node;
            const Vector v = f.add_corner_vertex(index, o[0], o[1], o[2]);
            // Compares against add_corner_vertex, formatted as the writer formats positions.
            EXPECT_EQ(position[node], exact_number(v.x) + " " + exact_number(v.y) + " " + exact_number(v.z))
                << "voxel " << index << ", node " << node;
        }
    }
}

TEST(MshFormat, GmshAndMeshioReadWhatIsWritten)
{
    ScratchDir dir;
    struct Case {
        int w, h, d;
        std::uint8_t (*value)(std::size_t);
        double scale;
        Vector translate;
    };
    const std::string gmsh_program = find_program({"gmsh"});
    ASSERT_FALSE(gmsh_program.empty()) << "gmsh (package gmsh) is missing";
    for (const Case& c : {Case{6, 5, 4, holes, 3, Vector(1, -2, 0.5)},
                          // Far from the origin six digits no longer told neighbouring
                          // planes apart: every other one of 200 fell onto the one before.
                          Case{4, 4, 200, [](std::size_t) { return std::uint8_t{1}; }, 1, Vector(1000, 1000, 1000)}}) {
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, c.value);
        g.scale = c.scale;
        g.translate = c.translate;
        const Written w = write_msh(g, dir, "mesh" + std::to_string(c.d));
        ASSERT_EQ(w.result, 1);
        const MeshLines expected = expected_lines(w.bytes);
        ASSERT_GT(expected.hexahedra.size(), 10u);

        // gmsh's -check must report no warning or error lines.
        const auto check = run_program(gmsh_program, {w.path, "-check"}, dir.path());
        ASSERT_EQ(check.status, 0) << check.output << check.errors;
        EXPECT_NE(check.output.find("Checking for duplicate nodes"), std::string::npos) << check.output;
        EXPECT_NE(check.output.find("Checking for isolated nodes"), std::string::npos) << check.output;
        EXPECT_EQ(lines_with(check.output, "Warning"), std::vector<std::string>{}) << check.output;
        EXPECT_EQ(lines_with(check.output, "Error"), std::vector<std::string>{}) << check.output;

        const auto gmsh = run_program(python, {mesh_tool, "gmsh", w.path}, dir.path());
        ASSERT_EQ(gmsh.status, 0) << "python3-gmsh is missing or failed: " << gmsh.output << gmsh.errors;
        const auto nodes = lines_with(gmsh.output, "node ");
        EXPECT_EQ(nodes, expected.nodes);
        // No two nodes share a printed position.
        EXPECT_EQ(distinct(positions(nodes)), nodes.size());
        EXPECT_EQ(lines_with(gmsh.output, "hexahedron "), expected.hexahedra);
        EXPECT_EQ(lines_with(gmsh.output, "jacobians"), std::vector<std::string>{"jacobians positive"});
        // One physical group of dimension 3 with tag 100, as written on each element.
        EXPECT_EQ(lines_with(gmsh.output, "physical"), std::vector<std::string>{"physical 3 100"});

        const auto meshio = run_program(python, {mesh_tool, "meshio", w.path}, dir.path());
        ASSERT_EQ(meshio.status, 0) << "python3-meshio is missing or failed: " << meshio.output << meshio.errors;
        const auto points = lines_with(meshio.output, "point ");
        EXPECT_EQ(points, expected.points);
        EXPECT_EQ(distinct(points), points.size());
        EXPECT_EQ(lines_with(meshio.output, "hexahedron"), expected.cells);
    }
}

TEST(MshFormat, FailedWriteIsReported)
{
    Voxels g;
    fill_grid(g, 8, 8, 8, holes);
    const Written w = write_to_full_device(g, VoxelFile::FILETYPE_MSH);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"VoxelFile::write_file(/dev/full)", "Error writing [/dev/full]"}));
}

// A wide, flat grid holding a line: the numbers kept follow the set voxels,
// not the lattice planes of 4001 x 4001 points (256 MB of them).
TEST(MshFormat, MemoryFollowsTheSetVoxelsNotTheLattice)
{
    ScratchDir dir;
    Voxels g;
    constexpr int side = 4000;
    fill_grid(g, side, side, 1, [](std::size_t i) { return std::uint8_t{i % (side + 1) == 0}; });
    Written w;
    // Measures how much the process's peak memory grows while the writer runs.
    const long kib = peak_growth_kib([&] { w = write_msh(g, dir); });
    ASSERT_EQ(w.result, 1);
    EXPECT_EQ(w.lines.back(), "4000 voxels");
    // Each diagonal voxel has 4 corners per depth plane and shares one with the next: 4 * 4000 -
    // 3999 = 12001 = 3 * side + 1 per plane, across two planes.
    EXPECT_EQ(split_lines(w.bytes)[4], std::to_string(3 * side + 1 + 3 * side + 1));
    EXPECT_LT(kib, 16 * 1024);
}

// The arrays come from the platform heap: what it refuses, the writer does
// without, and says so.
TEST(MshFormat, ArraysTheHeapRefusesAreReported)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 64, 64, 2, holes);
    struct Bound {
        // Saves the previous limit; the destructor restores it even if the write throws.
        std::uint64_t saved = platform::set_max_grid_bytes(4096);
        ~Bound() { platform::set_max_grid_bytes(saved); }
    };
    Written w;
    {
        Bound bound;
        // A 4096-byte limit is too small for the writer's arrays, so nothing is written and it
        // reports the failure.
        w = write_msh(g, dir, "refused");
    }
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.lines,
              (std::vector<std::string>{"VoxelFile::write_file(" + w.path + ")", "  Error: HeapAlloc failed"}));
    EXPECT_EQ(w.bytes, "");
    // Once the limit is restored, the same grid writes the reference mesh.
    EXPECT_EQ(first_difference(write_msh(g, dir, "granted").bytes, reference_mesh(g)), "");
}
