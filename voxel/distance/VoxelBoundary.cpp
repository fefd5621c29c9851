#include "voxel/distance/VoxelBoundary.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "platform/console.h"
#include "timing/WallTimer.h"
#include "voxel/distance/VoxelDT.h"
#include "voxel/Voxels.h"
#include "voxel/voxel_words.h"

namespace {

// Set bits of x; std::popcount is a library call on plain x86-64.
constexpr int bits_set(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<int>((x * 0x0101010101010101) >> 56);
}

// The list of sort_boundary with the neighbour lookups of its walk: which
// positions hold a value and which of them are visited. Entries that lie
// close together (a boundary, a layer, noise) get a bit per value from the
// smallest entry, with the count of entries before each word of 64, so a
// lookup reads words and no entry; a second bit per value tells whether one
// of its positions is still unvisited, so the three neighbours along a row
// are looked up at once. Entries spread wider are put in buckets of 2^shift
// consecutive values, at most half as many buckets as entries, and a lookup
// is a search among the few entries of one bucket.
template <class Index>
class ListNeighbours {
public:
    ListNeighbours(std::span<const std::int64_t> list, const std::array<int, 27>& offsets)
        : list_(list), offsets_(offsets), visited_((list.size() + 63) / 64, 0)
    {
        const auto [lo, hi] = std::minmax_element(list.begin(), list.end());
        lo_ = *lo;
        hi_ = *hi;
        const std::uint64_t spread = static_cast<std::uint64_t>(hi_) - static_cast<std::uint64_t>(lo_);
        // A strictly ascending list (a boundary as found) is its own order.
        const bool ascending = std::adjacent_find(list.begin(), list.end(), std::greater_equal<>()) == list.end();
        if (spread / 8 < list.size())
            mark_values(ascending);
        else
            fill_buckets(spread, ascending);
        // Rows of three consecutive values: the table's layout whenever it
        // comes from a grid.
        for (int g = 0; g < 9; ++g)
            for (int c = 0; c < 3; ++c)
                rows_ = rows_ && std::int64_t{offsets[static_cast<std::size_t>(3 * g + c)]} ==
                                     std::int64_t{offsets[static_cast<std::size_t>(3 * g + 1)]} + c - 1;
    }

    bool visited(Index p) const { return (visited_[p / 64] >> (p % 64) & 1) != 0; }

    // Marks position p, which holds value, visited.
    void visit(Index p, std::int64_t value)
    {
        visited_[p / 64] |= std::uint64_t{1} << (p % 64);
        if (open_.empty()) return;
        Index a = 0, b = 0;
        find(value, a, b);
        while (a < b && visited(position(a))) ++a;
        if (a == b) open_[offset_of(value) / 64 + 1] &= ~(std::uint64_t{1} << (offset_of(value) % 64));
    }

    // The highest direction at or below j, never 13, in which the voxel of
    // entry e has a neighbour held by an unvisited position; -1 for none.
    int highest_open(std::int64_t e, int j) const
    {
        if (!open_.empty() && rows_) {
            for (int g = j / 3; g >= 0; --g) {
                std::uint64_t three = open_row(e, offsets_[static_cast<std::size_t>(3 * g + 1)]);
                if (g == 4) three &= ~std::uint64_t{2};
                if (g == j / 3) three &= (std::uint64_t{2} << (j % 3)) - 1;
                if (three) return 3 * g + std::bit_width(three) - 1;
            }
            return -1;
        }
        for (; j >= 0; j -= j == 14 ? 2 : 1) {
            std::int64_t value = 0;
            Index a = 0, b = 0;
            if (!neighbour(e, offsets_[static_cast<std::size_t>(j)], value) || !find(value, a, b)) continue;
            while (a < b && visited(position(b - 1))) --b;
            if (a < b) return j;
        }
        return -1;
    }

    // The highest unvisited position holding value, which highest_open found.
    Index highest_unvisited(std::int64_t value) const
    {
        Index a = 0, b = 0;
        find(value, a, b);
        while (visited(position(b - 1))) --b;
        return position(b - 1);
    }

private:
    struct Word {
        std::uint64_t bits = 0;
        Index before = 0;
    };

    Index position(Index k) const { return by_entry_.empty() ? k : by_entry_[k]; }
    std::int64_t entry(Index k) const { return list_[position(k)]; }
    std::uint64_t offset_of(std::int64_t e) const
    {
        return static_cast<std::uint64_t>(e) - static_cast<std::uint64_t>(lo_);
    }
    bool neighbour(std::int64_t e, int offset, std::int64_t& value) const
    {
        return !__builtin_add_overflow(e, std::int64_t{offset}, &value) && value >= lo_ && value <= hi_;
    }
    Index rank(std::uint64_t d) const
    {
        const Word& w = words_[d / 64];
        return w.before + static_cast<Index>(bits_set(w.bits & ((std::uint64_t{1} << (d % 64)) - 1)));
    }

    // The ordered positions [a, b) holding value; false for none.
    bool find(std::int64_t value, Index& a, Index& b) const
    {
        const std::uint64_t d = offset_of(value);
        if (!words_.empty()) {
            if (!(words_[d / 64].bits >> (d % 64) & 1)) return false;
            const Index u = rank(d);
            a = starts_.empty() ? u : starts_[u];
            b = starts_.empty() ? u + 1 : starts_[u + 1];
            return true;
        }
        const auto bucket = static_cast<std::size_t>(d >> shift_);
        a = starts_[bucket];
        for (Index end = starts_[bucket + 1]; a < end;) {
            const Index mid = a + (end - a) / 2;
            if (entry(mid) < value)
                a = mid + 1;
            else
                end = mid;
        }
        for (b = a; b < starts_[bucket + 1] && entry(b) == value;) ++b;
        return a < b;
    }

    // Open bits of e + middle - 1, e + middle and e + middle + 1, in that order
    // from bit 0.
    std::uint64_t open_row(std::int64_t e, int middle) const
    {
        std::int64_t value = 0;
        // From the value before the first entry to the one after the last.
        if (__builtin_add_overflow(e, std::int64_t{middle}, &value) || offset_of(value) + 1 > offset_of(hi_) + 2) return 0;
        // open_ has a clear word before the first value and after the last.
        const std::uint64_t bit = offset_of(value) + 63;
        const std::uint64_t low = open_[bit / 64] >> (bit % 64);
        const std::uint64_t high = bit % 64 > 61 ? open_[bit / 64 + 1] << (64 - bit % 64) : 0;
        return (low | high) & 7;
    }

    void mark_values(bool ascending)
    {
        const std::size_t n = list_.size();
        words_.resize(static_cast<std::size_t>(offset_of(hi_) / 64) + 1);
        for (const std::int64_t e : list_) words_[offset_of(e) / 64].bits |= std::uint64_t{1} << (offset_of(e) % 64);
        std::uint64_t distinct = 0;
        for (Word& w : words_) {
            w.before = static_cast<Index>(distinct);
            distinct += static_cast<std::uint64_t>(bits_set(w.bits));
        }
        open_.assign(words_.size() + 2, 0);
        for (std::size_t w = 0; w < words_.size(); ++w) open_[w + 1] = words_[w].bits;
        if (ascending) return;
        by_entry_.resize(n);
        if (distinct == n) {
            for (std::size_t q = 0; q < n; ++q) by_entry_[rank(offset_of(list_[q]))] = static_cast<Index>(q);
            return;
        }
        starts_.assign(static_cast<std::size_t>(distinct) + 1, 0);
        for (const std::int64_t e : list_) ++starts_[rank(offset_of(e)) + 1];
        place_in_order([&](std::int64_t e) { return rank(offset_of(e)); });
    }

    void fill_buckets(std::uint64_t spread, bool ascending)
    {
        const std::uint64_t most = std::max<std::uint64_t>(list_.size() / 2, 1);
        while (shift_ < 63 && (spread >> shift_) >= most) ++shift_;
        auto bucket = [&](std::int64_t e) { return static_cast<std::size_t>(offset_of(e) >> shift_); };
        starts_.assign(static_cast<std::size_t>(spread >> shift_) + 2, 0);
        for (const std::int64_t e : list_) ++starts_[bucket(e) + 1];
        if (ascending) {
            for (std::size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
            return;
        }
        by_entry_.resize(list_.size());
        place_in_order(bucket);
        for (std::size_t b = 0; b + 1 < starts_.size(); ++b)
            std::sort(by_entry_.begin() + starts_[b], by_entry_.begin() + starts_[b + 1], [&](Index x, Index y) {
                return list_[x] < list_[y] || (list_[x] == list_[y] && x < y);
            });
    }

    // With starts_[g + 1] holding the size of group g (the entries that
    // group_of gives g): the positions of each group, ascending, from
    // starts_[g] on in by_entry_, and starts_ the groups' first places.
    template <class GroupOf>
    void place_in_order(GroupOf group_of)
    {
        for (std::size_t g = 1; g < starts_.size(); ++g) starts_[g] += starts_[g - 1];
        for (std::size_t q = list_.size(); q-- > 0;) by_entry_[--starts_[group_of(list_[q]) + 1]] = static_cast<Index>(q);
        std::copy(starts_.begin() + 1, starts_.end(), starts_.begin());
        starts_.back() = static_cast<Index>(list_.size());
    }

    std::span<const std::int64_t> list_;
    const std::array<int, 27>& offsets_;
    bool rows_ = true;
    std::int64_t lo_ = 0, hi_ = 0;
    int shift_ = 0;
    std::vector<Word> words_;
    std::vector<std::uint64_t> open_;
    // Marked values: where each distinct entry's positions start in by_entry_
    // (empty when the entries are distinct). Buckets: where each starts.
    std::vector<Index> starts_;
    // The positions by entry, then position; empty when the list is
    // strictly ascending, so that position k comes k-th.
    std::vector<Index> by_entry_;
    std::vector<std::uint64_t> visited_;
};

// Reorders list by 26-connected groups, depth first, as a stack of single
// positions does: each visit pushes the unvisited positions of every
// neighbour (directions ascending, positions ascending within one) and a
// popped position visited meanwhile is skipped. Such a stack pops a voxel's
// neighbours from the last direction down, from the highest position down,
// and every one above a popped one is visited by then. So it is enough to
// keep, per voxel on the path, the direction under way and to take in it the
// highest unvisited position each time: the path is one entry per voxel
// where that stack holds every neighbour pushed. Voxels are kept by the
// order of their visit, so the walk back along a long path reads its arrays
// in order, and no entry is read from the list twice.
template <class Index>
void sort_by_groups(std::span<std::int64_t> list, const std::array<int, 27>& offsets)
{
    const std::size_t n = list.size();
    // Entry, and direction under way, of each voxel by the order of visits.
    std::vector<std::int64_t> sorted;
    sorted.reserve(n);
    {
        std::vector<std::int8_t> direction;
        direction.reserve(n);
        ListNeighbours<Index> neighbours(list, offsets);
        std::vector<Index> path;
        auto visit = [&](Index p, std::int64_t e) {
            neighbours.visit(p, e);
            path.push_back(static_cast<Index>(sorted.size()));
            sorted.push_back(e);
            direction.push_back(26);
        };
        for (std::size_t first = 0; first < n; ++first) {
            if (neighbours.visited(static_cast<Index>(first))) continue;
            visit(static_cast<Index>(first), list[first]);
            while (!path.empty()) {
                const Index t = path.back();
                const std::int64_t e = sorted[t];
                const int j = neighbours.highest_open(e, direction[t]);
                if (j < 0) {
                    path.pop_back();
                    continue;
                }
                direction[t] = static_cast<std::int8_t>(j);
                const std::int64_t value = e + offsets[static_cast<std::size_t>(j)];
                visit(neighbours.highest_unvisited(value), value);
            }
        }
    }
    std::copy(sorted.begin(), sorted.end(), list.begin());
}

} // namespace

VoxelBoundary::VoxelBoundary(Voxels* grid_, VoxelDT* dt_) : VoxelDataStructure(grid_), dt(dt_)
{
    if (!dt) own_weights = std::make_unique<ChamferWeights>();
    allocate_lists();
}

void VoxelBoundary::allocate_lists()
{
    update();
    weights = dt ? &dt->weights : own_weights.get();
}

void VoxelBoundary::update()
{
    counts = {0, 0};
    current = 0;
}

std::string VoxelBoundary::get_class_name() const
{
    return "VoxelBoundary";
}

void VoxelBoundary::find_boundary(std::int64_t seed)
{
    say("VoxelBoundary::find_boundary(", seed, ")");
    say("  not supposed to get called directly");
}

std::int64_t VoxelBoundary::step_boundary(char, std::int64_t)
{
    say("VoxelBoundary::step_boundary()");
    say("  not supposed to get called directly");
    return 0;
}

void VoxelBoundary::append(int k, std::int64_t index)
{
    auto& list = lists[static_cast<std::size_t>(k)];
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(counts[static_cast<std::size_t>(k)], 0));
    if (n < list.size()) {
        list[n] = index;
    } else {
        list.resize(n);
        list.push_back(index);
    }
    counts[static_cast<std::size_t>(k)] = static_cast<std::int64_t>(n) + 1;
}

std::span<const std::int64_t> VoxelBoundary::entries(int k) const
{
    const auto& list = lists[static_cast<std::size_t>(k)];
    const std::int64_t n = std::clamp<std::int64_t>(counts[static_cast<std::size_t>(k)], 0,
                                                    static_cast<std::int64_t>(list.size()));
    return {list.data(), static_cast<std::size_t>(n)};
}

void VoxelBoundary::swap_lists()
{
    counts[static_cast<std::size_t>(current)] = 0;
    current = 1 - current;
}

VoxelDT* VoxelBoundary::values() const
{
    if (dt && dt->data.count() == size && dt->data.slice_size == wxh) return dt;
    say("  error: no distance values");
    return nullptr;
}

void VoxelBoundary::propagate(std::int64_t seed, std::int64_t end_voxel)
{
    if (!grid_as_cached() || !index_or_none(seed) || !index_or_none(end_voxel) || !values()) return;
    if (std::any_of(weights->w.begin(), weights->w.end(), [](int w) { return w < 1; })) {
        say("  error: chamfer weights must be positive");
        return;
    }
    find_boundary(seed);
    if (end_voxel == -1) {
        while (step_boundary(127, -1) != 0) {
        }
        return;
    }
    step_boundary(127, -1);
    say("end_voxel = ", end_voxel);
    say("dt of end_voxel = ", dt->data.get(end_voxel), ", done");
}

void VoxelBoundary::compute_bf_dt()
{
    say("VoxelBoundary::compute_bf_dt");
    if (!grid_as_cached()) return;
    VoxelDT* field = values();
    if (!field) return;
    WallTimer timer("compute bf dt", 1);
    timer.start();
    VoxelDTData& data = field->data;
    const std::uint8_t* g = size > 0 ? grid->voxels.data() : nullptr;
    if (grid) grid->set_types(1);

    find_boundary(-1);
    // The layer: clear face neighbours of the boundary, once per neighbour.
    if (size > 0) {
        for (const std::int64_t v : entries(current))
            for (const int offset : grid->face_offsets) {
                const std::int64_t nb = v + offset;
                if (nb >= 0 && nb < size && !g[nb]) add_to_next(nb);
            }
    }
    swap_lists();

    if (size > 0) measure_from_layer(data, g);
    timer.stop();
    say("VoxelBoundary::compute_bf_dt took ", static_cast<double>(timer.elapsed), " seconds");
}

// The rest of compute_bf_dt on a non-empty grid: the layer marked, every set
// voxel measured against it by an exact transform, the counts printed.
void VoxelBoundary::measure_from_layer(VoxelDTData& data, const std::uint8_t* g)
{
    // Clear voxels off the layer keep their values; only a find_boundary
    // other than ours leaves any of them set, and only then is a copy kept.
    VoxelDTData kept;
    for (int s = 0; s < depth && kept.dt.empty(); ++s) {
        const std::uint16_t* v = data.slice(s);
        const std::uint8_t* gs = g + std::int64_t{s} * wxh;
        for (int r = 0; r < wxh; ++r)
            if (!gs[r] && v[r] != dt_unset) {
                kept.init(depth, height, width);
                for (int k = 0; k < depth; ++k) std::memcpy(kept.slice(k), data.slice(k), sizeof(std::uint16_t) * wxh);
                break;
            }
    }

    const bool typed = grid && grid->has_types();
    data.fill(1);
    for (const std::int64_t d : entries(current)) {
        if (typed) grid->types[static_cast<std::size_t>(d)] = static_cast<std::uint8_t>((grid->types[static_cast<std::size_t>(d)] & 0x80) + 9);
        *data.get_ptr(d) = 0;
    }
    squared_distances(data, width, height, depth, DistanceSeeds::zero_values, nullptr);

    // Only the layer holds 0 among the clear voxels.
    std::int64_t measured = 0;
    for (int s = 0; s < depth; ++s) {
        std::uint16_t* v = data.slice(s);
        const std::uint8_t* gs = g + std::int64_t{s} * wxh;
        const std::uint16_t* before = kept.dt.empty() ? nullptr : kept.slice(s);
        for (int r = 0; r < wxh; ++r) {
            if (gs[r]) {
                if (++measured % 1000 == 0) say(measured);
            } else if (v[r] != 0) {
                v[r] = before ? before[r] : dt_unset;
            }
        }
    }
}

namespace {

// fn(index, index within the slice) for the voxels of slice s that
// find_boundary(-1) lists, ascending: the set ones with a face neighbour that
// reads 0.
template <class Fn>
void for_each_boundary_voxel(const Voxels& grid, int s, Fn fn)
{
    if (grid.size == 0) return;
    const std::uint8_t* g = grid.voxels.data();
    const int wxh = grid.wxh, width = grid.width;
    const std::int64_t base = std::int64_t{s} * wxh;
    // Off the first and last slice every face neighbour is inside.
    const bool inner = s > 0 && s < grid.depth - 1;
    for (int r = 0; r < wxh; ++r) {
        const std::int64_t i = base + r;
        // Clear stretches, and inside solid ones, a word at a time.
        if (r + 8 <= wxh) {
            if (voxel_word(g + i) == 0 || (inner && solid_word(g + i, width, wxh))) {
                r += 7;
                continue;
            }
        }
        if (!g[i]) continue;
        bool edge = false;
        if (inner) {
            edge = !g[i - wxh] || !g[i + wxh] || !g[i - width] || !g[i + width] || !g[i - 1] || !g[i + 1];
        } else {
            unsigned char around[6];
            grid.get_face_neighbours(i, around);
            edge = Voxels::has_zero(around, 6) != 0;
        }
        if (edge) fn(i, r);
    }
}

} // namespace

void VolumeBoundary::find_boundary(std::int64_t seed)
{
    say("VolumeBoundary::find_boundary(", seed, ")");
    if (!grid_as_cached() || !index_or_none(seed)) return;
    VoxelDT* field = dt ? values() : nullptr;
    if (dt && !field) return;
    VoxelBoundary::update();
    if (field) field->reset();

    if (seed != -1) {
        say("  single_seed_voxel = ", seed);
        if (field) *field->data.get_ptr(seed) = 0;
        add_to_current(seed);
        return;
    }
    const std::uint16_t mark = field ? stored_distance(weights->w[0]) : 0;
    for (int s = 0; s < depth; ++s) {
        std::uint16_t* out = field ? field->data.slice(s) : nullptr;
        for_each_boundary_voxel(*grid, s, [&](std::int64_t i, int r) {
            if (out) out[r] = mark;
            add_to_current(i);
        });
    }
    say("  found ", counts[static_cast<std::size_t>(current)], " boundary voxels");
}

std::int64_t VolumeBoundary::count_boundary()
{
    say("VolumeBoundary::find_boundary(", -1, ")");
    if (!grid_as_cached()) return -1;
    std::int64_t n = 0;
    for (int s = 0; s < depth; ++s) for_each_boundary_voxel(*grid, s, [&](std::int64_t, int) { ++n; });
    say("  found ", n, " boundary voxels");
    return n;
}

std::int64_t VolumeBoundary::step_boundary(char value, std::int64_t end_voxel)
{
    if (!grid_as_cached() || !index_or_none(end_voxel)) return 0;
    VoxelDT* field = values();
    if (!field) return 0;
    const int c = current, o = 1 - current;
    // On an empty grid no entry is a voxel or has the end voxel as a neighbour.
    if (counts[static_cast<std::size_t>(c)] <= 0 || size == 0) {
        counts[static_cast<std::size_t>(c)] = 0;
        current = o;
        return counts[static_cast<std::size_t>(o)];
    }
    VoxelDTData& data = field->data;
    const std::uint8_t* g = grid->voxels.data();
    const bool typed = value != 127 && grid->has_types();
    const std::uint8_t* types = typed ? grid->types.data() : nullptr;
    std::array<int, 27> cost{};
    for (int p = 0; p < 27; ++p) cost[p] = weights->get_weight(p);
    // Each offset split into whole slices and a rest within one.
    std::array<int, 27> slice_step{}, in_slice{};
    for (int p = 0; p < 27; ++p) {
        slice_step[p] = p / 3 % 3 - 1;
        in_slice[p] = grid->cube_offsets[p] - slice_step[p] * wxh;
    }
    if (queued.size() != static_cast<std::size_t>((size + 63) / 64)) queued.assign(static_cast<std::size_t>((size + 63) / 64), 0);
    const std::int64_t first_new = std::max<std::int64_t>(counts[static_cast<std::size_t>(o)], 0);

    bool hit = false;
    for (const std::int64_t v : entries(c)) {
        if (end_voxel != -1)
            for (int p = 0; p < 27; ++p)
                if (p != 13 && v + grid->cube_offsets[p] == end_voxel) hit = true;
        if (v < 0 || v >= size) continue;
        const int vs = static_cast<int>(v / wxh);
        const int vr = static_cast<int>(v % wxh);
        const std::uint16_t own = data.slice(vs)[vr];
        if (own == dt_unset) continue;
        for (int p = 0; p < 27; ++p) {
            if (p == 13) continue;
            const std::int64_t nb = v + grid->cube_offsets[p];
            if (nb < 0 || nb >= size || !g[nb]) continue;
            int s = vs + slice_step[p];
            std::int64_t r = std::int64_t{vr} + in_slice[p];
            while (r < 0) {
                r += wxh;
                --s;
            }
            while (r >= wxh) {
                r -= wxh;
                ++s;
            }
            const bool weighted = value == 127 || (types && (types[nb] & 0x7F) == value);
            const std::uint16_t e = stored_distance(std::int64_t{own} + (weighted ? cost[p] : 0));
            std::uint16_t& there = data.slice(s)[r];
            if (e >= there) continue;
            there = e;
            std::uint64_t& word = queued[static_cast<std::size_t>(nb >> 6)];
            const std::uint64_t bit = std::uint64_t{1} << (nb & 63);
            if (word & bit) continue;
            word |= bit;
            add_to_next(nb);
        }
    }
    counts[static_cast<std::size_t>(c)] = 0;
    current = o;
    // Leave the marks clear for the next step.
    const auto next = entries(o);
    for (std::size_t q = static_cast<std::size_t>(first_new); q < next.size(); ++q)
        queued[static_cast<std::size_t>(next[q] >> 6)] &= ~(std::uint64_t{1} << (next[q] & 63));
    return hit ? 0 : counts[static_cast<std::size_t>(o)];
}

void VolumeBoundary::sort_boundary()
{
    say("VolumeBoundary::sort_boundary");
    // Neighbours are found through the grid's offsets, which must still be
    // those of the layout the entries were made in.
    if (!grid_as_cached()) return;
    const std::size_t n = entries(current).size();
    if (n == 0) return;
    const std::array<int, 27> offsets = grid ? grid->cube_offsets : std::array<int, 27>{};
    const std::span<std::int64_t> list(lists[static_cast<std::size_t>(current)].data(), n);
    if (n <= std::numeric_limits<std::uint32_t>::max())
        sort_by_groups<std::uint32_t>(list, offsets);
    else
        sort_by_groups<std::size_t>(list, offsets);
}
