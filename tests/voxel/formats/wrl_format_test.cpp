#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/voxel_file_support.h"
#include "tests/voxel/formats/writer_checks.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using namespace testing_support;

namespace {

// VTK's Python bindings live in Debian's own interpreter.
const std::string python = "/usr/bin/python3";
const std::string vrml_tool = (std::filesystem::path(__FILE__).parent_path() / "vrml_tool.py").string();

struct Scene {
    int result = 0;
    std::string console;  // everything printed, carriage returns included
    std::string bytes;
    std::string path;
};

// The scene type has no name: the output is opened as another type first.
Scene write_scene(Voxels& g, const std::filesystem::path& base)
{
    Scene s;
    VoxelFile f(&g, base.string());
    CoutCapture out;
    if (!f.open_for_writing(VoxelFile::FILETYPE_RAW)) return s;
    f.filetype = VoxelFile::FILETYPE_WRL;
    s.result = f.write_file();
    s.console = out.text();
    s.path = f.filename;
    s.bytes = read_file(f.filename);
    EXPECT_EQ(f.out, nullptr) << "the writer releases its stream";
    return s;
}

constexpr const char* faces[6] = {"0 1 3 -1 0 3 2 -1", "4 6 7 -1 4 7 5 -1", "0 2 6 -1 0 6 4 -1",
                                  "1 5 7 -1 1 7 3 -1", "0 4 5 -1 0 5 1 -1", "7 6 2 -1 7 2 3 -1"};

// One cube as the writer puts it: translation and offsets as printed, the
// faces written.
std::string cube(const std::string& translation, const std::string& qx, const std::string& qy,
                 const std::string& qz, const std::vector<int>& written)
{
    std::string s = "Transform {\n  translation " + translation +
                    "\n  children [\n    Shape {\n      geometry IndexedFaceSet {\n        coord Coordinate {\n"
                    "          point [\n";
    for (int k = 0; k < 8; ++k)
        s += "            " + std::string(k & 4 ? "" : "-") + qx + " " + (k & 2 ? "" : "-") + qy + " " +
             (k & 1 ? "" : "-") + qz + "\n";
    s += "          ]\n        }\n        coordIndex [\n";
    for (int f : written) s += "          " + std::string(faces[f]) + "\n";
    return s + "        ]\n      }\n    }\n  ]\n}\n";
}

std::string console_of(const std::string& path, std::int64_t boundary, const std::string& progress)
{
    return "VoxelFile::write_file(" + path + ")\nVoxelFile::write_wrl\nVolumeBoundary::find_boundary(-1)\n  found " +
           std::to_string(boundary) + " boundary voxels\n" + progress;
}

int count_of(const std::string& text, const std::string& word)
{
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// The scene and console text of the voxel-by-voxel method: every set voxel
// with a face onto a clear voxel or out of the grid, by coordinates, in
// storage order; the boundary count is that of the set voxels with a clear
// neighbour by index (outside the array reads clear).
Scene reference_scene(const Voxels& g, const std::string& path)
{
    const int w = g.width, h = g.height, d = g.depth;
    const std::int64_t plane = g.wxh;
    auto at = [&](std::int64_t i) { return i >= 0 && i < g.size ? g.voxels[static_cast<std::size_t>(i)] : 0; };
    const float qx = static_cast<float>(0.5 / d), qy = static_cast<float>(0.5 / w), qz = static_cast<float>(0.5 / h);
    std::string bytes = "#VRML V2.0 utf8\n";
    std::int64_t listed = 0, voxels = 0, triangles = 0;
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < h; ++j)
            for (int k = 0; k < w; ++k) {
                const std::int64_t index = g.get_index(i, j, k);
                if (!at(index)) continue;
                if (!at(index - plane) || !at(index + plane) || !at(index - w) || !at(index + w) || !at(index - 1) ||
                    !at(index + 1))
                    ++listed;
                std::vector<int> written;
                const bool clear[6] = {i == 0 || !at(index - plane), i == d - 1 || !at(index + plane),
                                       j == 0 || !at(index - w),     j == h - 1 || !at(index + w),
                                       k == 0 || !at(index - 1),     k == w - 1 || !at(index + 1)};
                for (int f = 0; f < 6; ++f)
                    if (clear[f]) written.push_back(f);
                if (written.empty()) continue;
                ++voxels;
                triangles += 2 * static_cast<std::int64_t>(written.size());
                bytes += cube(exact_number(static_cast<float>(i) / static_cast<float>(d) + qx) + " " +
                                  exact_number(static_cast<float>(k) / static_cast<float>(w) + qy) + " " +
                                  exact_number(static_cast<float>(j) / static_cast<float>(h) + qz),
                              exact_number(qx), exact_number(qy), exact_number(qz), written);
            }
    std::string progress;
    for (std::int64_t n = 1000; n <= voxels; n += 1000)
        progress += "\rwrote " + std::to_string(n) + " out of " + std::to_string(voxels) + " voxels";
    progress += "\rdone, wrote " + std::to_string(triangles) + " triangles for " + std::to_string(voxels) + " voxels\n";
    Scene s;
    s.result = 1;
    s.bytes = bytes;
    s.console = console_of(path, listed, progress);
    return s;
}

} // namespace

TEST(WrlFormat, EmptyGridGivesTheHeaderAlone)
{
    ScratchDir dir;
    // No set voxel, or no voxel at all with rows and slices to walk.
    for (const auto& [w, h, d] : {std::tuple{3, 3, 3}, std::tuple{0, 5, 5}, std::tuple{5, 0, 5}}) {
        Voxels g;
        fill_grid(g, w, h, d, [](std::size_t) { return std::uint8_t{0}; });
        const Scene s = write_scene(g, dir / ("empty" + std::to_string(w) + std::to_string(h)));
        EXPECT_EQ(s.result, 1);
        EXPECT_EQ(s.bytes, "#VRML V2.0 utf8\n");
        EXPECT_EQ(s.console, console_of(s.path, 0, "\rdone, wrote 0 triangles for 0 voxels\n"));
    }
}

TEST(WrlFormat, CentreVoxelGetsAllSixFaces)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 3, 3, 3, [](std::size_t i) { return std::uint8_t{i == 13}; });
    const Scene s = write_scene(g, dir / "centre");
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.bytes, "#VRML V2.0 utf8\n" +
                           cube("0.5 0.5 0.5", "0.16666667", "0.16666667", "0.16666667", {0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(s.console, console_of(s.path, 1, "\rdone, wrote 12 triangles for 1 voxels\n"));
}

TEST(WrlFormat, NeighboursAlongTheWidthHideTheirSharedFaces)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 3, 3, 3, [](std::size_t i) { return std::uint8_t{i == 13 || i == 14}; });
    const Scene s = write_scene(g, dir / "pair");
    const std::string q = "0.16666667";
    // Voxel 14 lies on the outer layer (the last of its row).
    EXPECT_EQ(s.bytes, "#VRML V2.0 utf8\n" + cube("0.5 0.5 0.5", q, q, q, {0, 1, 2, 3, 4}) +
                           cube("0.5 0.8333334 0.5", q, q, q, {0, 1, 2, 3, 5}));
    EXPECT_EQ(s.console, console_of(s.path, 2, "\rdone, wrote 20 triangles for 2 voxels\n"));
}

TEST(WrlFormat, NeighboursAreTakenByCoordinates)
{
    ScratchDir dir;
    {
        // A solid block: every voxel but the centre is on the surface; the
        // boundary list, read by index, has only those with a clear index
        // neighbour outside the array.
        Voxels g;
        fill_grid(g, 3, 3, 3, [](std::size_t) { return std::uint8_t{1}; });
        const Scene s = write_scene(g, dir / "solid");
        EXPECT_EQ(count_of(s.bytes, "Transform {"), 26);
        EXPECT_EQ(count_of(s.bytes, " -1\n"), 54);
        // The list: the two outer slices.
        EXPECT_EQ(s.console, console_of(s.path, 18, "\rdone, wrote 108 triangles for 26 voxels\n"));
    }
    {
        // The end of row 0 and the start of row 1 are no neighbours: both
        // show the faces between them (5 and 4).
        Voxels g;
        fill_grid(g, 3, 3, 3, [](std::size_t i) { return std::uint8_t{i == 2 || i == 3}; });
        const Scene s = write_scene(g, dir / "rows");
        const std::string q = "0.16666667";
        EXPECT_EQ(s.bytes, "#VRML V2.0 utf8\n" + cube("0.16666667 0.8333334 0.16666667", q, q, q, {0, 1, 2, 3, 4, 5}) +
                               cube("0.16666667 0.16666667 0.5", q, q, q, {0, 1, 2, 3, 4, 5}));
    }
}

TEST(WrlFormat, EachAxisHasItsOwnHalfSizeFromTheBoundGrid)
{
    ScratchDir dir;
    Voxels g;
    // Width 4, height 2, depth 8; the voxel at depth 7, height 1, width 3.
    fill_grid(g, 4, 2, 8, [](std::size_t i) { return std::uint8_t{i == 63}; });
    // A newer grid of other dimensions does not move the cube.
    Voxels newer;
    fill_grid(newer, 5, 5, 5, [](std::size_t) { return std::uint8_t{1}; });
    const Scene s = write_scene(g, dir / "axes");
    EXPECT_EQ(s.bytes, "#VRML V2.0 utf8\n" + cube("0.9375 0.875 0.75", "0.0625", "0.125", "0.25", {0, 1, 2, 3, 4, 5}));
}

TEST(WrlFormat, ProgressEveryThousandVoxels)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 50, 50, 1, [](std::size_t) { return std::uint8_t{1}; });
    const Scene s = write_scene(g, dir / "plate");
    EXPECT_EQ(s.result, 1);
    // Two faces each across the depth, 200 around the rim.
    EXPECT_EQ(s.console, console_of(s.path, 2500,
                                    "\rwrote 1000 out of 2500 voxels\rwrote 2000 out of 2500 voxels"
                                    "\rdone, wrote 10400 triangles for 2500 voxels\n"));
}

TEST(WrlFormat, VtkImportsOneActorPerVoxel)
{
    ScratchDir dir;
    Voxels g;
    fill_grid(g, 6, 5, 7, [](std::size_t i) {
        return static_cast<std::uint8_t>(((i * 2654435761u) >> 13) % 3 == 0 ? 0 : 1 + i % 200);
    });
    const Scene s = write_scene(g, dir / "scene");
    ASSERT_EQ(s.result, 1);
    const auto tail = s.console.substr(s.console.rfind('\r'));
    const int voxels = count_of(s.bytes, "Transform {");
    const int triangles = 2 * count_of(s.bytes, " -1\n");
    ASSERT_GT(voxels, 20);
    EXPECT_EQ(tail, "\rdone, wrote " + std::to_string(triangles) + " triangles for " + std::to_string(voxels) +
                        " voxels\n");
    const auto r = run_program(python, {vrml_tool, s.path}, dir.path());
    ASSERT_EQ(r.status, 0) << "python3-vtk9 is missing or failed: " << r.output << r.errors;
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"actors " + std::to_string(voxels),
                                                   "triangles " + std::to_string(triangles)}));
}

TEST(WrlFormat, FailedWriteIsReported)
{
    Voxels g;
    fill_grid(g, 8, 8, 8, [](std::size_t i) { return std::uint8_t{i % 3 == 0}; });
    const Written w = write_to_full_device(g, VoxelFile::FILETYPE_WRL);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.lines.back(), "Error writing [/dev/full]");
}

TEST(WrlFormat, FailedWriteEndsTheProgressLineFirst)
{
    struct Case {
        int side;
        std::string progress;  // on the line before the error
    };
    for (const Case& c : {Case{20, ""}, Case{50, "\rwrote 1000 out of 2500 voxels\rwrote 2000 out of 2500 voxels\n"}}) {
        Voxels g;
        fill_grid(g, c.side, c.side, 1, [](std::size_t) { return std::uint8_t{1}; });
        const Written w = write_to_full_device(g, VoxelFile::FILETYPE_WRL);
        EXPECT_EQ(w.result, 0);
        EXPECT_EQ(w.lines, split_lines(console_of(w.path, c.side * c.side, c.progress + "Error writing [/dev/full]\n")))
            << c.side;
    }
}

TEST(WrlFormat, SameSceneAsTheVoxelByVoxelMethod)
{
    ScratchDir dir;
    struct Case {
        int w, h, d;
        std::uint8_t (*value)(std::size_t);
    };
    auto all = [](std::size_t) { return std::uint8_t{1}; };
    auto holes = [](std::size_t i) {
        const auto v = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        return v < 90 ? std::uint8_t{0} : v;
    };
    for (const Case& c : {// One voxel thick along each axis.
                          Case{1, 9, 7, holes}, Case{8, 1, 6, holes}, Case{7, 9, 1, holes}, Case{1, 1, 30, all},
                          Case{30, 1, 1, all}, Case{1, 30, 1, all},
                          // Rows and slices whose ends meet set voxels; long axes.
                          Case{5, 4, 3, all}, Case{6, 5, 7, holes}, Case{2, 3, 700, holes}, Case{20, 20, 20, holes}}) {
        Voxels g;
        fill_grid(g, c.w, c.h, c.d, c.value);
        const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d);
        const Scene s = write_scene(g, dir / name);
        const Scene want = reference_scene(g, s.path);
        EXPECT_EQ(s.result, want.result) << name;
        EXPECT_EQ(first_difference(s.bytes, want.bytes), "") << name;
        EXPECT_EQ(s.console, want.console) << name;
    }
}

// A million surface voxels: the scene is written without holding a list of
// them (8 MB and more).
TEST(WrlFormat, SurfaceIsWrittenWithoutAList)
{
    Voxels g;
    fill_grid(g, 1000, 1000, 1, [](std::size_t) { return std::uint8_t{1}; });
    VoxelFile f(&g, "null");
    f.filetype = VoxelFile::FILETYPE_WRL;
    f.filename = "/dev/null";
    f.out = std::make_unique<OutputFile>(f.filename, OutputFile::Create::in_place);
    ASSERT_TRUE(f.out->is_open());
    CoutCapture out;
    int result = 0;
    const long kib = peak_growth_kib([&] { result = f.write_file(); });
    EXPECT_EQ(result, 1);
    const std::string console = out.text();
    // Two faces each across the depth, 4000 around the rim.
    EXPECT_EQ(console.substr(console.rfind('\r')), "\rdone, wrote 4008000 triangles for 1000000 voxels\n");
    EXPECT_LT(kib, 6 * 1024);
}
