// Local topology tests on a voxel's 3 x 3 x 3 block. A block is read into a
// 27-bit mask (bit p set when position p reads set) and the connectivity floods
// are dilations of that mask by shifts, so a whole-grid pass costs a few dozen
// operations per set voxel and allocates nothing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "platform/console.h"
#include "voxel/Voxels.h"

namespace {

using Mask = std::uint32_t;

constexpr Mask bit(int p)
{
    return Mask{1} << p;
}

template <class Rule>
constexpr Mask positions(Rule rule)
{
    Mask m = 0;
    for (int p = 0; p < 27; ++p)
        if (rule(p)) m |= bit(p);
    return m;
}

constexpr Mask whole_block = positions([](int) { return true; });
constexpr Mask centre = bit(13);
constexpr Mask faces = positions([](int p) { return std::ranges::count(Voxels::face_positions, p) != 0; });
constexpr Mask corners = positions(cube_tables::is_corner);

// Positions whose digit d (0: weight 9, 1: weight 3, 2: weight 1) is value.
constexpr Mask digit_is(int d, int value)
{
    return positions([=](int p) { return cube_tables::digit(p, d) == value; });
}

// Every position one step along digit d, either way; positions at the far
// end of that digit are dropped before the shift so nothing wraps.
template <int D>
constexpr Mask step(Mask s)
{
    constexpr int weight = D == 0 ? 9 : D == 1 ? 3 : 1;
    constexpr Mask low_end = digit_is(D, 0), high_end = digit_is(D, 2);
    return ((s & ~high_end) << weight) | ((s & ~low_end) >> weight);
}

// The positions of s and their neighbours along adjacent6 / adjacent26.
constexpr Mask grow6(Mask s)
{
    return s | step<0>(s) | step<1>(s) | step<2>(s);
}

constexpr Mask grow26(Mask s)
{
    s |= step<2>(s);
    s |= step<1>(s);
    return s | step<0>(s);
}

constexpr Mask row_mask(const auto& row)
{
    Mask m = 0;
    for (int q : row)
        if (q >= 0) m |= bit(q);
    return m;
}

// One step of grow6 / grow26 from a position is its row of the tables.
constexpr bool grows_follow_tables()
{
    for (int p = 0; p < 27; ++p) {
        const Mask others = p == 13 ? 0 : ~bit(p) & ~centre;
        const Mask off_corners = (corners & bit(p)) ? 0 : ~corners;
        if ((grow6(bit(p)) & others) != row_mask(Voxels::adjacent6[p]) ||
            (grow6(bit(p)) & others & off_corners) != row_mask(Voxels::adjacent6_n18[p]) ||
            (grow26(bit(p)) & others) != row_mask(Voxels::adjacent26[p]))
            return false;
    }
    return true;
}
static_assert(grows_follow_tables());

// The positions of domain reached from seed (inside domain) along grow.
template <Mask (*Grow)(Mask)>
constexpr Mask flood(Mask seed, Mask domain)
{
    for (Mask next = Grow(seed) & domain; next != seed; next = Grow(seed) & domain) seed = next;
    return seed;
}

constexpr Mask lowest(Mask m)
{
    return m & (~m + 1);
}

int count_of(Mask m)
{
    return std::popcount(m & ~centre);
}

// Floods never enter the centre: the tables leave position 13 out.
int background_components_of(Mask m)
{
    const Mask clear_faces = faces & ~m;
    if (clear_faces == 0) return 0;
    const Mask reached = flood<grow6>(lowest(clear_faces), whole_block & ~m & ~centre & ~corners);
    return (clear_faces & ~reached) == 0 ? 1 : 2;
}

int simple_of(Mask m)
{
    const Mask set = m & ~centre;
    if (set == (whole_block & ~centre)) return 1;  // inside a solid: most voxels of a pass
    if (set == 0) return 0;
    if (flood<grow26>(lowest(set), set) != set) return 0;
    const Mask clear_faces = faces & ~m;
    if (clear_faces == 0) return 1;
    const Mask reached = flood<grow6>(lowest(clear_faces), whole_block & ~m & ~centre);
    return (clear_faces & ~reached) == 0 ? 1 : 0;
}

// True when index + offset lies in [0, size), formed without overflow.
bool inside(std::int64_t index, int offset, std::int64_t size)
{
    return index >= -std::int64_t{offset} && index < size - offset;
}

// Reads of one grid's blocks through its cube_offsets.
class BlockReader {
public:
    explicit BlockReader(const Voxels& g) : v_(g.voxels.data()), size_(g.size), offsets_(g.cube_offsets)
    {
        for (int p = 0; p < 27; ++p)
            if (p == 13 || offsets_[p] != 0) live_ |= bit(p);
        const auto [lo, hi] = std::ranges::minmax(offsets_);
        // Voxels in [first_inside, end_inside) have every position inside the array.
        first_inside_ = std::clamp<std::int64_t>(-std::int64_t{lo}, 0, size_);
        end_inside_ = std::clamp<std::int64_t>(size_ - hi, first_inside_, size_);
        // Positions 3t, 3t + 1, 3t + 2 lie along the fastest axis at row offset
        // rows_[t] - 1, rows_[t], rows_[t] + 1, so the block of the next voxel
        // is this one shifted by one position plus three new bits per row.
        for (int t = 0; t < 9; ++t) {
            rows_[t] = offsets_[3 * t + 1];
            slides_ = slides_ && offsets_[3 * t] == rows_[t] - 1 && offsets_[3 * t + 2] == rows_[t] + 1;
        }
    }

    Mask read(std::int64_t index) const
    {
        Mask m = 0;
        for (int p = 0; p < 27; ++p)
            if (inside(index, offsets_[p], size_) && v_[index + offsets_[p]] != 0) m |= bit(p);
        return m & live_;
    }

    // visit(index, mask) for every set voxel in ascending index order.
    template <class Visit>
    void for_each_set(Visit visit) const
    {
        for (std::int64_t i = 0; i < first_inside_; ++i)
            if (v_[i]) visit(i, read(i));
        if (slides_)
            slide_inside(visit);
        else
            for (std::int64_t i = first_inside_; i < end_inside_; ++i)
                if (v_[i]) visit(i, read_all(v_ + i, offsets_) & live_);
        for (std::int64_t i = end_inside_; i < size_; ++i)
            if (v_[i]) visit(i, read(i));
    }

private:
    // Every position of the block at `at`, all inside the array.
    static Mask read_all(const unsigned char* at, const std::array<int, 27>& offsets)
    {
        Mask m = 0;
        for (int p = 0; p < 27; ++p) m |= Mask{at[offsets[p]] != 0} << p;
        return m;
    }

    // Along a run of set voxels each block comes from the previous one.
    template <class Visit>
    void slide_inside(Visit visit) const
    {
        constexpr Mask kept = positions([](int p) { return p % 3 != 2; });
        // Locals, so writes through a caller's byte pointer cannot make them reload.
        const std::array<int, 27> offsets = offsets_;
        const std::array<int, 9> rows = rows_;
        const unsigned char* v = v_;
        const Mask live = live_;
        for (std::int64_t i = first_inside_, end = end_inside_; i < end;) {
            if (!v[i]) {
                ++i;
                continue;
            }
            Mask m = read_all(v + i, offsets);
            visit(i, m & live);
            for (++i; i < end && v[i]; ++i) {
                const unsigned char* ahead = v + i + 1;
                Mask fresh = 0;
                for (int t = 0; t < 9; ++t) fresh |= Mask{ahead[rows[t]] != 0} << (3 * t + 2);
                m = ((m >> 1) & kept) | fresh;
                visit(i, m & live);
            }
        }
    }

    const unsigned char* v_;
    std::int64_t size_;
    std::array<int, 27> offsets_;
    std::array<int, 9> rows_{};
    bool slides_ = true;
    Mask live_ = 0;
    std::int64_t first_inside_ = 0;
    std::int64_t end_inside_ = 0;
};

// Set voxels at index + each offset; an offset of 0 never reads the voxel itself.
template <std::size_t N>
int count_set(const Voxels& g, std::int64_t index, const std::array<int, N>& offsets)
{
    int n = 0;
    for (int offset : offsets)
        if (offset != 0 && inside(index, offset, g.size) && g.voxels[static_cast<std::size_t>(index + offset)] != 0) ++n;
    return n;
}

// The types array where it is parallel to the voxels, else null: a shorter one is left alone.
unsigned char* usable_types(Voxels& g)
{
    return g.has_types() ? g.types.data() : nullptr;
}

} // namespace

int Voxels::count_ring(int plane, std::int64_t index) const
{
    if (plane < 0 || plane > 2) return 0;
    return count_set(*this, index, ring_offsets[static_cast<std::size_t>(plane)]);
}

int Voxels::count_neighbours(std::int64_t index) const
{
    return count_of(BlockReader(*this).read(index));
}

int Voxels::is_end_point(std::int64_t index) const
{
    return count_neighbours(index) <= 1 ? 1 : 0;
}

int Voxels::is_isolated(std::int64_t index) const
{
    return count_neighbours(index) == 0 ? 1 : 0;
}

int Voxels::count_octant(int octant, std::int64_t index) const
{
    if (octant < 0 || octant > 7) return 0;
    std::array<int, 3> offsets{};
    const auto& row = octant_faces[static_cast<std::size_t>(octant)];
    for (std::size_t f = 0; f < 3; ++f) offsets[f] = face_offsets[static_cast<std::size_t>(row[f])];
    return count_set(*this, index, offsets);
}

int Voxels::background_components(std::int64_t index) const
{
    return background_components_of(BlockReader(*this).read(index));
}

int Voxels::is_simple(std::int64_t index) const
{
    return simple_of(BlockReader(*this).read(index));
}

int Voxels::is_simple_non_end(std::int64_t index) const
{
    const Mask m = BlockReader(*this).read(index);
    return simple_of(m) == 1 && count_of(m) > 1 ? 1 : 0;
}

void Voxels::find_feature_points()
{
    say("Voxels::find_feature_points");
    build_cube_offsets();
    unsigned char* t = usable_types(*this);
    std::int64_t ends = 0, junctions = 0;
    BlockReader(*this).for_each_set([&](std::int64_t i, Mask m) {
        const int n = count_of(m);
        ends += n == 1;
        junctions += n > 2;
        if (t) t[i] = n == 1 ? 2 : n > 2 ? 3 : 4;
    });
    say("  found ", ends, " extremal and ", junctions, " junction points");
}

void Voxels::mark_all_simple()
{
    say("Voxels::mark_all_simple");
    unsigned char* t = usable_types(*this);
    if (t) types_from_voxels();
    std::int64_t marked = 0;
    BlockReader(*this).for_each_set([&](std::int64_t i, Mask m) {
        if (!simple_of(m)) return;
        ++marked;
        if (t) t[i] = static_cast<unsigned char>((t[i] & 0x80) + 10);
    });
    say("  marked ", marked, " voxels");
}

std::int64_t Voxels::find_seed() const
{
    // Whole blocks compare against zeros at memory speed; only the block
    // holding the seed is walked byte by byte.
    static constexpr std::size_t block = 4096;
    static constexpr unsigned char zeros[block] = {};
    const unsigned char* v = voxels.data();
    const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
    for (std::size_t start = 0; start < n; start += block) {
        const std::size_t len = std::min(block, n - start);
        if (std::memcmp(v + start, zeros, len) == 0) continue;
        std::size_t i = start;
        while (v[i] == 0) ++i;
        const auto index = static_cast<std::int64_t>(i);
        say("Voxels::find_seed, returning ", index);
        return index;
    }
    say("Voxels::find_seed error: no voxels");
    return -1;
}

void Voxels::sample_sphere(int radius, unsigned char out[4096]) const
{
    const int c = width / 2;
    if (radius > c) {
        say("  Error: maximum radius is ", c);
        return;
    }
    const double r = radius;
    const double pi = std::numbers::pi;
    for (int ring = 0; ring < 64; ++ring) {
        const double theta = (2 * ring + 1) * pi / 128;
        for (int n = 0; n < 64; ++n) {
            const double phi = n * 2 * pi / 64;
            const auto i = c + static_cast<std::int64_t>(r * std::sin(phi) * std::cos(theta));
            const auto j = c + static_cast<std::int64_t>(r * std::sin(phi) * std::sin(theta));
            const auto k = c + static_cast<std::int64_t>(r * std::cos(phi));
            const bool hit = i >= 0 && i < depth && j >= 0 && j < height && k >= 0 && k < width &&
                             voxels[static_cast<std::size_t>(i * wxh + j * width + k)] != 0;
            out[64 * ring + n] = hit ? 1 : 0;
        }
    }
}
