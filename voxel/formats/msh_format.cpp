// The hexahedral mesh (ASCII mesh format 2.2): one eight-node hexahedron per
// set voxel, one node per lattice point that a set voxel touches. Numbers
// start at 1, as readers of the format require.
//
// Nodes are numbered in the order the voxels (storage order) first reach
// them. A voxel touches only the lattice planes of its slice's two faces, and
// in both the same points: its slice's footprint. Numbers are kept for the
// footprint alone, lower and upper plane, and passed on to the next slice
// where two footprints meet, so memory follows the set voxels of two slices,
// never the lattice. One pass counts the nodes and sizes the arrays, a second
// writes the node lines as the numbers are given, a third numbers them again
// and writes the element lines.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>

#include "platform/console.h"
#include "platform/heap.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/formats/voxel_io.h"
#include "voxel/voxel_words.h"

namespace {

// A 64-bit number and three coordinates of at most 24 characters each.
constexpr std::size_t longest_node_line = 20 + 3 * (1 + 24) + 1;
constexpr std::size_t longest_element_line = 9 * 21 + 16;

// A growable array of plain entries on the platform heap.
template <class T>
class HeapList {
public:
    T* data() { return reinterpret_cast<T*>(storage_.data()); }
    const T* data() const { return reinterpret_cast<const T*>(storage_.data()); }
    std::size_t size() const { return size_; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    void clear() { size_ = 0; }
    // Room for n entries in all; false when it cannot be had.
    bool reserve(std::size_t n)
    {
        if (n <= capacity_) return true;
        platform::HeapArray larger;
        if (!larger.try_allocate(n * sizeof(T))) return false;
        if (size_ != 0) std::memcpy(larger.data(), storage_.data(), size_ * sizeof(T));
        storage_ = std::move(larger);
        capacity_ = n;
        return true;
    }
    bool push_back(const T& value)
    {
        if (size_ == capacity_ && !reserve(std::max<std::size_t>(64, 2 * capacity_))) return false;
        data()[size_++] = value;
        return true;
    }

private:
    platform::HeapArray storage_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The set voxels among n, a word at a time.
std::int64_t set_voxels(const std::uint8_t* v, std::size_t n)
{
    std::int64_t set = 0;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) set += std::popcount(nonzero_bytes(voxel_word(v + k)));
    for (; k < n; ++k) set += v[k] != 0;
    return set;
}

// fn(begin, end) for each maximal run [begin, end) of columns where row a or
// row b holds a set voxel, ascending; clear and set stretches are passed a
// word at a time.
template <class Fn>
void for_each_set_run(const std::uint8_t* a, const std::uint8_t* b, std::size_t w, Fn fn)
{
    std::size_t k = 0;
    while (k < w) {
        while (k + 8 <= w && (voxel_word(a + k) | voxel_word(b + k)) == 0) k += 8;
        while (k < w && (a[k] | b[k]) == 0) ++k;
        if (k == w) return;
        const std::size_t begin = k;
        while (k + 8 <= w && all_set(voxel_word(a + k) | voxel_word(b + k))) k += 8;
        while (k < w && (a[k] | b[k]) != 0) ++k;
        fn(begin, k);
    }
}

// The lattice points that a slice's set voxels touch on either face plane:
// point (height j, width k) at plane position j * (width + 1) + k, kept as
// maximal runs of positions in plane order (a narrow grid's rows make one).
// The points are counted 0, 1, ... in that order; two last runs start past
// every point.
struct Footprint {
    struct Run {
        std::int64_t start;  // plane position of its first point
        std::int64_t first;  // count of the points before it
    };

    HeapList<Run> runs;
    std::int64_t points = 0;

    // The runs that hold points.
    std::size_t held() const { return runs.size() < 2 ? 0 : runs.size() - 2; }
    // Past the last position of run r; past every position for the last runs.
    std::int64_t end(std::size_t r) const { return runs[r].start + (runs[r + 1].first - runs[r].first); }

    // The footprint of slice s; false when its runs cannot be had.
    bool build(const Voxels& g, int s)
    {
        runs.clear();
        points = 0;
        const auto w = static_cast<std::size_t>(g.width);
        const std::int64_t row = std::int64_t{g.width} + 1;
        const std::uint8_t* slice = g.voxels.data() + std::int64_t{s} * g.wxh;
        std::int64_t open = 0, open_end = -1;
        bool ok = true;
        auto close_run = [&] {
            if (open_end < 0) return;
            ok = ok && runs.push_back({open, points});
            points += open_end - open;
        };
        // Lattice row r takes the corners of voxel rows r - 1 and r.
        for (int r = 0; r <= g.height; ++r) {
            const std::uint8_t* above = r > 0 ? slice + static_cast<std::size_t>(r - 1) * w : nullptr;
            const std::uint8_t* below = r < g.height ? slice + static_cast<std::size_t>(r) * w : nullptr;
            const std::int64_t base = r * row;
            for_each_set_run(above ? above : below, below ? below : above, w, [&](std::size_t b, std::size_t e) {
                const std::int64_t begin = base + static_cast<std::int64_t>(b);
                const std::int64_t end = base + static_cast<std::int64_t>(e) + 1;
                if (begin <= open_end) {
                    open_end = end;
                    return;
                }
                close_run();
                open = begin;
                open_end = end;
            });
        }
        close_run();
        const Run past{std::numeric_limits<std::int64_t>::max(), points};
        return ok && runs.push_back(past) && runs.push_back(past);
    }
};

// fn(at, from, n) for each stretch of n points that footprints a (at a's
// count at) and b (from b's count from) share, ascending.
template <class Fn>
void for_each_shared(const Footprint& a, const Footprint& b, Fn fn)
{
    for (std::size_t i = 0, j = 0; i < a.held() && j < b.held();) {
        const std::int64_t begin = std::max(a.runs[i].start, b.runs[j].start);
        const std::int64_t end = std::min(a.end(i), b.end(j));
        if (begin < end)
            fn(a.runs[i].first + (begin - a.runs[i].start), b.runs[j].first + (begin - b.runs[j].start), end - begin);
        if (a.end(i) < b.end(j))
            ++i;
        else
            ++j;
    }
}

struct MeshCounts {
    std::int64_t nodes = 0;
    std::int64_t elements = 0;
};

// The footprints of a slice and the one before, and node numbers (0 = none
// yet) on their lower and upper plane.
class MeshNumbering {
public:
    // Counts nodes and elements and takes every array the numbering needs;
    // false when one cannot be had.
    bool count(const Voxels& g, MeshCounts& counts)
    {
        if (g.size == 0) return true;
        std::int64_t most_points = 0;
        std::size_t most_runs = 0;
        for (int s = 0; s < g.depth; ++s) {
            Footprint& now = prints_[s % 2];
            const Footprint& before = prints_[1 - s % 2];
            if (!now.build(g, s)) return false;
            // New on the lower plane: the points the slice before did not touch.
            std::int64_t shared = 0;
            if (s > 0) for_each_shared(now, before, [&](std::int64_t, std::int64_t, std::int64_t n) { shared += n; });
            counts.nodes += 2 * now.points - shared;
            most_points = std::max(most_points, now.points);
            most_runs = std::max(most_runs, now.runs.size());
            counts.elements += set_voxels(g.voxels.data() + std::int64_t{s} * g.wxh, static_cast<std::size_t>(g.wxh));
        }
        wide_ = counts.nodes > std::int64_t{std::numeric_limits<std::uint32_t>::max()};
        const auto bytes = static_cast<std::size_t>(most_points) * (wide_ ? 8 : 4);
        return prints_[0].runs.reserve(most_runs) && prints_[1].runs.reserve(most_runs) &&
               (bytes == 0 || (lower_.try_allocate(bytes) && upper_.try_allocate(bytes)));
    }

    // Gives every node its number in the writer's order: node(number, voxel
    // depth, height, width index, depth, width, height offset) for each new
    // node, element(number, corners in the hexahedron's order) for each set
    // voxel. Allocates nothing: count took the arrays.
    template <class Node, class Element>
    void number(const Voxels& g, Node node, Element element)
    {
        if (wide_)
            number_as<std::uint64_t>(g, node, element);
        else
            number_as<std::uint32_t>(g, node, element);
    }

private:
    template <class Number, class Node, class Element>
    void number_as(const Voxels& g, Node node, Element element)
    {
        if (g.size == 0) return;
        const auto w = static_cast<std::size_t>(g.width);
        const std::int64_t row = std::int64_t{g.width} + 1;
        auto* lower = reinterpret_cast<Number*>(lower_.data());
        auto* upper = reinterpret_cast<Number*>(upper_.data());
        std::int64_t nodes = 0, elements = 0;
        for (int s = 0; s < g.depth; ++s) {
            Footprint& now = prints_[s % 2];
            const Footprint& before = prints_[1 - s % 2];
            now.build(g, s);  // within the room count took
            const auto points = static_cast<std::size_t>(now.points);
            // The lower plane is the upper plane of the slice before.
            std::fill(lower, lower + points, Number{0});
            if (s > 0)
                for_each_shared(now, before, [&](std::int64_t at, std::int64_t from, std::int64_t n) {
                    std::copy(upper + from, upper + from + n, lower + at);
                });
            std::fill(upper, upper + points, Number{0});

            const std::uint8_t* slice = g.voxels.data() + std::int64_t{s} * g.wxh;
            // The first runs that reach lattice rows j and j + 1.
            std::size_t row_j = 0, row_next = 0;
            while (now.end(row_next) <= row) ++row_next;
            for (int j = 0; j < g.height; ++j) {
                const std::uint8_t* voxels = slice + static_cast<std::size_t>(j) * w;
                std::size_t at_j = row_j, at_next = row_next;
                // The footprint's count of lattice point (r, k), found from run at on.
                auto point = [&](std::size_t& at, std::int64_t r, std::size_t k) {
                    const std::int64_t p = r * row + static_cast<std::int64_t>(k);
                    while (now.end(at) <= p) ++at;
                    return static_cast<std::size_t>(now.runs[at].first + (p - now.runs[at].start));
                };
                for_each_set_run(voxels, voxels, w, [&](std::size_t begin, std::size_t end) {
                    const std::size_t p0 = point(at_j, j, begin), p1 = point(at_next, j + 1, begin);
                    for (std::size_t k = begin; k < end; ++k) {
                        Number* l0 = lower + p0 + (k - begin);
                        Number* l1 = lower + p1 + (k - begin);
                        Number* u0 = upper + p0 + (k - begin);
                        Number* u1 = upper + p1 + (k - begin);
                        auto take = [&](Number* slot, int a, int b, int c) {
                            if (*slot == 0) {
                                *slot = static_cast<Number>(++nodes);
                                node(nodes, s, j, k, a, b, c);
                            }
                            return static_cast<std::int64_t>(*slot);
                        };
                        // New nodes in the order (depth, width, height offset) 000,
                        // 010, 001, 011, 100, 110, 101, 111.
                        const std::int64_t n000 = take(l0, 0, 0, 0);
                        const std::int64_t n010 = take(l0 + 1, 0, 1, 0);
                        const std::int64_t n001 = take(l1, 0, 0, 1);
                        const std::int64_t n011 = take(l1 + 1, 0, 1, 1);
                        const std::int64_t n100 = take(u0, 1, 0, 0);
                        const std::int64_t n110 = take(u0 + 1, 1, 1, 0);
                        const std::int64_t n101 = take(u1, 1, 0, 1);
                        const std::int64_t n111 = take(u1 + 1, 1, 1, 1);
                        // Counter-clockwise on the low face, then the high face.
                        const std::int64_t corners[8] = {n000, n100, n110, n010, n001, n101, n111, n011};
                        element(++elements, corners);
                    }
                });
                row_j = row_next;
                while (now.end(row_next) <= (j + 2) * row) ++row_next;
            }
        }
    }

    Footprint prints_[2];
    platform::HeapArray lower_, upper_;
    bool wide_ = false;
};

// One axis of the node lattice: lattice index n of the axis's extent, in
// the cube of side scale, then shifted.
struct LatticeAxis {
    int extent;
    double scale, shift;

    double at(std::int64_t n) const { return static_cast<double>(n) / extent * scale + shift; }
};

struct LatticeAxes {
    LatticeAxis depth, width, height;
};

// The grid's axes as node positions take them: x along the depth, y along
// the width, z along the height, the scale in single precision.
LatticeAxes lattice_axes(const Voxels& g)
{
    const double s = static_cast<float>(g.scale);
    return {{g.depth, s, g.translate.x}, {g.width, s, g.translate.y}, {g.height, s, g.translate.z}};
}

// The text of one axis's coordinates, the last two kept: a voxel's corners
// take two values on each axis, and the voxels after it in its row, slice and
// grid mostly the same ones, so few nodes need a number formatted.
class AxisText {
public:
    explicit AxisText(const LatticeAxis& axis) : axis_(axis) {}

    std::string_view at(std::int64_t n)
    {
        for (int e = 0; e < 2; ++e)
            if (key_[e] == n) return {text_[e], length_[e]};
        const int e = older_;
        older_ = 1 - older_;
        key_[e] = n;
        const char* end = put_default_number(text_[e], axis_.at(n));
        length_[e] = static_cast<std::size_t>(end - text_[e]);
        return {text_[e], length_[e]};
    }

private:
    LatticeAxis axis_;
    std::int64_t key_[2] = {-1, -1};
    char text_[2][32] = {};
    std::size_t length_[2] = {};
    int older_ = 0;
};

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
    const LatticeAxes axes = lattice_axes(*grid);
    return {axes.depth.at(i_d + depth_offset), axes.width.at(i_w + width_offset), axes.height.at(i_h + height_offset)};
}

int VoxelFile::write_msh()
{
    MeshNumbering numbering;
    MeshCounts counts;
    if (!numbering.count(*grid, counts)) {
        say("  Error: HeapAlloc failed");
        return 0;
    }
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
        put_count(counts.nodes);
        // Positions as add_corner_vertex gives them.
        const LatticeAxes axes = lattice_axes(*grid);
        AxisText xs(axes.depth), ys(axes.width), zs(axes.height);
        numbering.number(
            *grid,
            [&](std::int64_t number, int i, int j, std::size_t k, int a, int b, int c) {
                char* at = reinterpret_cast<char*>(sink.reserve(longest_node_line));
                at = put_number(at, number);
                *at++ = ' ';
                at = put_text(at, xs.at(std::int64_t{i} + a));
                *at++ = ' ';
                at = put_text(at, ys.at(static_cast<std::int64_t>(k) + b));
                *at++ = ' ';
                at = put_text(at, zs.at(std::int64_t{j} + c));
                *at++ = '\n';
                sink.commit(reinterpret_cast<std::uint8_t*>(at));
            },
            [](auto...) {});
        put("$EndNodes\n$Elements\n");
        put_count(counts.elements);
        numbering.number(
            *grid, [](auto...) {},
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
