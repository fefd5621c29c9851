// The VRML 2.0 scene of a grid's surface: one cube per surface voxel in the
// unit cube (each axis divided by its own extent), with the faces that look
// onto a clear voxel or out of the grid, two triangles each.
//
// Neighbours are taken by coordinates: across a row or slice end lies the
// outside, not the next voxel in storage. So the voxels written are the set
// ones with at least one such face: the boundary list, whose neighbours are
// read by index, and the set voxels of the grid's outer layer that it leaves
// out. The list is only counted, for its report; the scene is written in one
// walk over the grid, so nothing grows with the surface.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "voxel/distance/VoxelBoundary.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/formats/voxel_io.h"
#include "voxel/voxel_words.h"

namespace {

// coordIndex of each face, in the order of the face offsets: previous and
// next slice (X), previous and next row (Z), previous and next voxel (Y).
constexpr std::array<std::string_view, 6> face_triangles = {
    "          0 1 3 -1 0 3 2 -1\n", "          4 6 7 -1 4 7 5 -1\n", "          0 2 6 -1 0 6 4 -1\n",
    "          1 5 7 -1 1 7 3 -1\n", "          0 4 5 -1 0 5 1 -1\n", "          7 6 2 -1 7 2 3 -1\n",
};

constexpr std::string_view shape_head = "Transform {\n  translation ";
constexpr std::string_view shape_tail = "        ]\n      }\n    }\n  ]\n}\n";

// Longest text of one voxel: the fixed parts, three numbers and six faces.
constexpr std::size_t longest_shape = 1024;

// From "  children [" to "coordIndex [": the same eight corners for every
// cube, corner k at +q along X when bit 4 is set, Y bit 2, Z bit 1.
std::string corner_block(float qx, float qy, float qz)
{
    std::string s = "  children [\n    Shape {\n      geometry IndexedFaceSet {\n        coord Coordinate {\n"
                    "          point [\n";
    for (int k = 0; k < 8; ++k) {
        char line[128];
        char* at = line;
        for (int i = 0; i < 12; ++i) *at++ = ' ';
        at = put_default_number(at, k & 4 ? qx : -qx);
        *at++ = ' ';
        at = put_default_number(at, k & 2 ? qy : -qy);
        *at++ = ' ';
        at = put_default_number(at, k & 1 ? qz : -qz);
        *at++ = '\n';
        s.append(line, at);
    }
    s += "          ]\n        }\n        coordIndex [\n";
    return s;
}

// Calls fn(depth, height, width index, clear) in storage order for every set
// voxel with a face on a clear voxel or the grid's outside: clear holds those
// faces, in the order of the face offsets.
template <class Fn>
void for_each_surface_voxel(const Voxels& g, Fn fn)
{
    if (g.size == 0) return;
    const std::uint8_t* v = g.voxels.data();
    const std::int64_t plane = g.wxh;
    const int w = g.width, h = g.height, d = g.depth;
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < h; ++j) {
            const std::int64_t first = g.get_index(i, j, 0);
            const std::uint8_t* row = v + first;
            const bool inner = i > 0 && i < d - 1 && j > 0 && j < h - 1;
            for (int k = 0; k < w; ++k) {
                // Clear stretches, and inside solid ones, a word at a time.
                if (k + 8 <= w && voxel_word(row + k) == 0) {
                    k += 7;
                    continue;
                }
                if (inner && k > 0 && k + 9 <= w && solid_word(row + k, w, plane)) {
                    k += 7;
                    continue;
                }
                if (!row[k]) continue;
                const std::int64_t index = first + k;
                const bool clear[6] = {i == 0 || !v[index - plane], i == d - 1 || !v[index + plane],
                                       j == 0 || !row[k - w],         j == h - 1 || !row[k + w],
                                       k == 0 || !row[k - 1],         k == w - 1 || !row[k + 1]};
                if (clear[0] || clear[1] || clear[2] || clear[3] || clear[4] || clear[5]) fn(i, j, k, clear);
            }
        }
}

// The set voxels of the grid's outer layer that the boundary list leaves
// out: those whose face neighbours by index all read set.
std::int64_t unlisted_outer_voxels(const Voxels& g)
{
    if (g.size == 0) return 0;
    const std::uint8_t* v = g.voxels.data();
    std::int64_t n = 0;
    auto count = [&](std::int64_t index) {
        if (!v[index]) return;
        unsigned char around[6];
        g.get_face_neighbours(index, around);
        if (!Voxels::has_zero(around, 6)) ++n;
    };
    for (int i = 0; i < g.depth; ++i)
        for (int j = 0; j < g.height; ++j) {
            const std::int64_t first = g.get_index(i, j, 0);
            if (i == 0 || i == g.depth - 1 || j == 0 || j == g.height - 1) {
                for (int k = 0; k < g.width; ++k) count(first + k);
            } else {
                count(first);
                if (g.width > 1) count(first + g.width - 1);
            }
        }
    return n;
}

} // namespace

int VoxelFile::write_wrl()
{
    say("VoxelFile::write_wrl");
    int w = 0, h = 0, d = 0;
    grid->get_dimensions(w, h, d);
    std::int64_t voxels = 0, triangles = 0, done = 0;
    bool written = false;
    {
        VolumeBoundary boundary(grid, nullptr);
        voxels = std::max<std::int64_t>(boundary.count_boundary(), 0) + unlisted_outer_voxels(*grid);
        {
            ByteSink sink(*out);
            const std::string_view magic = "#VRML V2.0 utf8\n";
            sink.put({reinterpret_cast<const std::uint8_t*>(magic.data()), magic.size()});
            if (voxels != 0) {
                const float qx = static_cast<float>(0.5 / d), qy = static_cast<float>(0.5 / w),
                            qz = static_cast<float>(0.5 / h);
                const std::string corners = corner_block(qx, qy, qz);
                for_each_surface_voxel(*grid, [&](int i, int j, int k, const bool (&clear)[6]) {
                    char* start = reinterpret_cast<char*>(sink.reserve(longest_shape + corners.size()));
                    char* at = std::copy(shape_head.begin(), shape_head.end(), start);
                    at = put_default_number(at, static_cast<float>(i) / static_cast<float>(d) + qx);
                    *at++ = ' ';
                    at = put_default_number(at, static_cast<float>(k) / static_cast<float>(w) + qy);
                    *at++ = ' ';
                    at = put_default_number(at, static_cast<float>(j) / static_cast<float>(h) + qz);
                    *at++ = '\n';
                    at = std::copy(corners.begin(), corners.end(), at);
                    for (int f = 0; f < 6; ++f)
                        if (clear[f]) {
                            at = std::copy(face_triangles[f].begin(), face_triangles[f].end(), at);
                            triangles += 2;
                        }
                    at = std::copy(shape_tail.begin(), shape_tail.end(), at);
                    sink.commit(reinterpret_cast<std::uint8_t*>(at));
                    if (++done % 1000 == 0)
                        std::cout << "\rwrote " << done << " out of " << voxels << " voxels" << std::flush;
                });
            }
            sink.flush();
        }
        // The progress line has no end of its own: the success line below
        // goes over it, any line of the naming after it.
        written = finish_output([&] {
            if (done >= 1000) std::cout << '\n';
        });
        // Named: the binding holds no stream (a failed one goes with the
        // write's removal).
        if (written) out.reset();
    }
    if (!written) return 0;
    say("\rdone, wrote ", triangles, " triangles for ", voxels, " voxels");
    return 1;
}
