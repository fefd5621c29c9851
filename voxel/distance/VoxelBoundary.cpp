#include "voxel/distance/VoxelBoundary.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/console.h"
#include "timing/WallTimer.h"
#include "voxel/distance/VoxelDT.h"
#include "voxel/Voxels.h"

namespace {

// A list entry and its position in the list.
using EntryAt = std::pair<std::int64_t, std::size_t>;

// The first rank of sorted whose entry is target or more, searched outward
// from rank from: neighbours of a voxel sit close to it in index order.
std::size_t lower_bound_near(const std::vector<EntryAt>& sorted, std::size_t from, std::int64_t target)
{
    const std::size_t n = sorted.size();
    auto below = [&](std::size_t r) { return sorted[r].first < target; };
    std::size_t lo = 0, hi = n;
    if (below(from)) {
        lo = from + 1;
        for (std::size_t step = 1;; step *= 2) {
            const std::size_t probe = from + step;
            if (probe >= n) break;
            if (!below(probe)) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
    } else {
        hi = from;
        for (std::size_t step = 1; step <= from; step *= 2) {
            const std::size_t probe = from - step;
            if (below(probe)) {
                lo = probe + 1;
                break;
            }
            hi = probe;
        }
    }
    const auto begin = sorted.begin();
    return static_cast<std::size_t>(std::lower_bound(begin + static_cast<std::ptrdiff_t>(lo), begin + static_cast<std::ptrdiff_t>(hi),
                                                     EntryAt{target, 0}) -
                                    begin);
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
    // Eight voxels from at on, none clear.
    auto set_word = [](const std::uint8_t* at) {
        constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return ((word - ones) & ~word & highs) == 0;
    };
    for (int r = 0; r < wxh; ++r) {
        const std::int64_t i = base + r;
        // Clear stretches, and inside solid ones, a word at a time.
        if (r + 8 <= wxh) {
            std::uint64_t word;
            std::memcpy(&word, g + i, sizeof word);
            if (word == 0 || (inner && set_word(g + i) && set_word(g + i - 1) && set_word(g + i + 1) &&
                              set_word(g + i - width) && set_word(g + i + width) && set_word(g + i - wxh) &&
                              set_word(g + i + wxh))) {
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
    const auto list = entries(current);
    const std::size_t n = list.size();
    if (n == 0) return;
    const std::array<int, 27> offsets = grid ? grid->cube_offsets : std::array<int, 27>{};

    // Positions by entry, positions ascending within an entry, and the rank
    // of each position there.
    std::vector<EntryAt> by_entry(n);
    for (std::size_t q = 0; q < n; ++q) by_entry[q] = {list[q], q};
    std::sort(by_entry.begin(), by_entry.end());
    std::vector<std::size_t> rank(n);
    for (std::size_t r = 0; r < n; ++r) rank[by_entry[r].second] = r;

    std::vector<char> visited(n, 0);
    std::vector<std::int64_t> order;
    order.reserve(n);
    std::vector<std::size_t> stack;
    std::size_t first = 0;
    while (true) {
        while (first < n && visited[first]) ++first;
        if (first == n) break;
        stack.push_back(first);
        while (!stack.empty()) {
            const std::size_t p = stack.back();
            stack.pop_back();
            if (visited[p]) continue;
            visited[p] = 1;
            order.push_back(list[p]);
            for (int j = 0; j < 27; ++j) {
                if (j == 13) continue;
                const std::int64_t nb = list[p] + offsets[j];
                for (std::size_t r = lower_bound_near(by_entry, rank[p], nb); r < n && by_entry[r].first == nb; ++r)
                    if (!visited[by_entry[r].second]) stack.push_back(by_entry[r].second);
            }
        }
    }
    std::copy(order.begin(), order.end(), lists[static_cast<std::size_t>(current)].begin());
}
