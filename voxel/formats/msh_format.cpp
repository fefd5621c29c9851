// The hexahedral mesh (ASCII mesh format 2.2): one eight-node hexahedron per
// set voxel, one node per lattice point that a set voxel touches. Numbers
// start at 1, as readers of the format require.
//
// Nodes are numbered in the order the voxels (storage order) first reach
// them. A voxel touches only the lattice slabs of its slice's two faces, so
// two slabs of numbers replace a table of the whole lattice: one pass counts
// the nodes, a second writes the node lines as the numbers are given, a third
// numbers them again and writes the element lines.
#include <charconv>
#include <cstdint>
#include <memory>
#include <new>
#include <ostream>

#include "platform/console.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/formats/voxel_io.h"

namespace {

// Enough for a 64-bit number and three coordinates of at most 13 characters.
constexpr std::size_t longest_node_line = 96;
constexpr std::size_t longest_element_line = 9 * 21 + 16;

// Node numbers of the lattice slabs below and above one voxel slice,
// (h + 1) x (w + 1) each; 0 = no number yet.
struct Slabs {
    std::unique_ptr<std::int64_t[]> lower, upper;
    std::size_t size = 0;

    bool allocate(std::size_t n)
    {
        size = n;
        lower.reset(new (std::nothrow) std::int64_t[n]());
        upper.reset(new (std::nothrow) std::int64_t[n]());
        return lower && upper;
    }
};

struct MeshCounts {
    std::int64_t nodes = 0;
    std::int64_t elements = 0;
};

// Gives every node its number in the writer's order: node(number, voxel
// index, depth, width, height offset) for each new node, element(number,
// corners in the hexahedron's order) for each set voxel.
template <class Node, class Element>
MeshCounts number_nodes(const Voxels& g, Slabs& slabs, Node node, Element element)
{
    if (g.size == 0) return {};
    const auto w = static_cast<std::size_t>(g.width);
    const auto row = w + 1;
    std::int64_t* lower = slabs.lower.get();
    std::int64_t* upper = slabs.upper.get();
    std::fill(lower, lower + slabs.size, 0);
    std::fill(upper, upper + slabs.size, 0);
    std::int64_t nodes = 0, elements = 0;
    const std::uint8_t* v = g.voxels.data();
    for (int i = 0; i < g.depth; ++i) {
        if (i > 0) {
            std::swap(lower, upper);
            std::fill(upper, upper + slabs.size, 0);
        }
        for (int j = 0; j < g.height; ++j) {
            const std::int64_t first = g.get_index(i, j, 0);
            const std::uint8_t* voxel = v + first;
            std::int64_t* l0 = lower + static_cast<std::size_t>(j) * row;
            std::int64_t* l1 = l0 + row;
            std::int64_t* u0 = upper + static_cast<std::size_t>(j) * row;
            std::int64_t* u1 = u0 + row;
            for (std::size_t k = 0; k < w; ++k) {
                if (voxel[k] == 0) continue;
                const std::int64_t index = first + static_cast<std::int64_t>(k);
                auto take = [&](std::int64_t* slot, int a, int b, int c) {
                    if (*slot == 0) {
                        *slot = ++nodes;
                        node(nodes, index, a, b, c);
                    }
                    return *slot;
                };
                // New nodes in the order (depth, width, height offset) 000,
                // 010, 001, 011, 100, 110, 101, 111.
                const std::int64_t n000 = take(l0 + k, 0, 0, 0);
                const std::int64_t n010 = take(l0 + k + 1, 0, 1, 0);
                const std::int64_t n001 = take(l1 + k, 0, 0, 1);
                const std::int64_t n011 = take(l1 + k + 1, 0, 1, 1);
                const std::int64_t n100 = take(u0 + k, 1, 0, 0);
                const std::int64_t n110 = take(u0 + k + 1, 1, 1, 0);
                const std::int64_t n101 = take(u1 + k, 1, 0, 1);
                const std::int64_t n111 = take(u1 + k + 1, 1, 1, 1);
                // Counter-clockwise on the low face, then the high face.
                const std::int64_t corners[8] = {n000, n100, n110, n010, n001, n101, n111, n011};
                element(++elements, corners);
            }
        }
    }
    return {nodes, elements};
}

char* put_text(char* at, std::string_view text)
{
    std::copy(text.begin(), text.end(), at);
    return at + text.size();
}

char* put_number(char* at, std::int64_t value) { return std::to_chars(at, at + 24, value).ptr; }

} // namespace

Vector VoxelFile::add_corner_vertex(std::int64_t index, int depth_offset, int width_offset, int height_offset) const
{
    const std::int64_t i_d = index / grid->wxh;
    const std::int64_t rest = index - i_d * grid->wxh;
    const std::int64_t i_h = rest / grid->width;
    const std::int64_t i_w = rest - i_h * grid->width;
    const double s = static_cast<float>(grid->scale);
    const Vector p(static_cast<double>(i_d + depth_offset) / grid->depth * s,
                   static_cast<double>(i_w + width_offset) / grid->width * s,
                   static_cast<double>(i_h + height_offset) / grid->height * s);
    return p + grid->translate;
}

int VoxelFile::write_msh()
{
    Slabs slabs;
    const std::size_t slab = (static_cast<std::size_t>(grid->height) + 1) * (static_cast<std::size_t>(grid->width) + 1);
    if (grid->size != 0 && !slabs.allocate(slab)) {
        say("  Error: HeapAlloc failed");
        close_output();
        return 0;
    }
    MeshCounts counts;
    {
        ByteSink sink(*out);
        auto put = [&](std::string_view text) {
            sink.put({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        };
        auto put_count = [&](std::int64_t n) {
            std::uint8_t* at = sink.reserve(24);
            char* end = put_number(reinterpret_cast<char*>(at), n);
            *end++ = '\n';
            sink.commit(reinterpret_cast<std::uint8_t*>(end));
        };
        put("$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n");
        counts = number_nodes(*grid, slabs, [](auto...) {}, [](auto...) {});
        put_count(counts.nodes);
        number_nodes(
            *grid, slabs,
            [&](std::int64_t number, std::int64_t index, int a, int b, int c) {
                const Vector p = add_corner_vertex(index, a, b, c);
                char* at = reinterpret_cast<char*>(sink.reserve(longest_node_line));
                at = put_number(at, number);
                *at++ = ' ';
                at = put_default_number(at, p.x);
                *at++ = ' ';
                at = put_default_number(at, p.y);
                *at++ = ' ';
                at = put_default_number(at, p.z);
                *at++ = '\n';
                sink.commit(reinterpret_cast<std::uint8_t*>(at));
            },
            [](auto...) {});
        put("$EndNodes\n$Elements\n");
        put_count(counts.elements);
        number_nodes(
            *grid, slabs, [](auto...) {},
            [&](std::int64_t number, const std::int64_t (&corners)[8]) {
                char* at = reinterpret_cast<char*>(sink.reserve(longest_element_line));
                at = put_number(at, number);
                at = put_text(at, " 5 2 100 200");
                for (std::int64_t n : corners) {
                    *at++ = ' ';
                    at = put_number(at, n);
                }
                *at++ = '\n';
                sink.commit(reinterpret_cast<std::uint8_t*>(at));
            });
        put("$EndElements\n");
        sink.flush();
    }
    if (!finish_output()) return 0;
    say(counts.elements, " voxels");
    return 1;
}
