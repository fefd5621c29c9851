#include "voxel/distance/VoxelDT.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <iomanip>
#include <ostream>
#include <vector>

#include "platform/console.h"
#include "timing/WallTimer.h"
#include "voxel/Voxels.h"

namespace {

constexpr int no_seed = INT_MAX;
// A value is stored as at most 65534, and 256^2 is more than that: a position
// farther than this from x never lowers the value at x.
constexpr int reach = 255;
// Lines longer than this are taken in windows of this many positions, each
// giving the values of all but the reach at either end, so the scratch is the
// same for every shape of grid.
constexpr int longest_window = 1 << 14;
constexpr int window_step = longest_window - 2 * reach;
// Columns transformed together, so the rows are read and written in runs
// rather than one value per row.
constexpr int column_block = 32;
// Positions of a slice swept together along the depth.
constexpr int depth_tile = 1 << 14;

// Lower envelope of the parabolas (x - q)^2 + f[q] over the q < n that hold a
// value, in linear time: out[x - from] = min over q for from <= x < to, or
// none where no q holds a value. s and t are scratch of n ints: the centres
// of the envelope's pieces and the first x of each.
void lower_envelope(const std::uint16_t* f, int n, int from, int to, std::uint16_t none, std::uint16_t* out, int* s,
                    int* t)
{
    int k = -1;
    for (int u = 0; u < n; ++u) {
        if (f[u] == dt_unset) continue;
        const std::int64_t fu = f[u];
        while (k >= 0) {
            const std::int64_t a = t[k] - s[k], b = t[k] - u;
            if (a * a + f[s[k]] <= b * b + fu) break;
            --k;
        }
        if (k < 0) {
            k = 0;
            s[0] = u;
            t[0] = 0;
            continue;
        }
        // The last x where s[k] is still at least as near; at t[k] it is, so
        // the quotient is not negative and truncation is the floor.
        const std::int64_t i = s[k];
        const std::int64_t last = (std::int64_t{u} * u - i * i + fu - f[i]) / (2 * (u - i));
        if (last + 1 < n) {
            ++k;
            s[k] = u;
            t[k] = static_cast<int>(last + 1);
        }
    }
    if (k < 0) {
        std::fill_n(out, to - from, none);
        return;
    }
    for (int x = to - 1; x >= from; --x) {
        while (t[k] > x) --k;
        const std::int64_t d = x - s[k];
        out[x - from] = stored_distance(d * d + f[s[k]]);
    }
}

// Scratch of the passes along rows and columns, made once per transform:
// windows of one row, or of a block of columns.
struct LineScratch {
    LineScratch(int width, int height)
    {
        const auto row = static_cast<std::size_t>(std::min(width, longest_window));
        const auto column = static_cast<std::size_t>(std::min(height, longest_window));
        const std::size_t values = std::max(row, column * static_cast<std::size_t>(std::min(width, column_block)));
        for (auto& w : windows) w.resize(values);
        results.resize(values);
        s.resize(std::max(row, column));
        t.resize(std::max(row, column));
    }
    std::vector<std::uint16_t> windows[2];
    std::vector<std::uint16_t> results;
    std::vector<int> s, t;
};

// Replaces each of lanes lines of n values (value p of lane l at
// base[l + p * stride]; lanes at most column_block) by the squared distances
// along it. A long line goes window by window; the next window is copied out
// before the results of this one are stored over values it still needs.
void transform_lines(std::uint16_t* base, int n, std::ptrdiff_t stride, int lanes, LineScratch& scratch)
{
    const int step = n <= longest_window ? n : window_step;
    auto span_of = [&](int from) {
        const int lo = std::max(from - reach, 0);
        return std::pair{lo, std::min(from + step + reach, n) - lo};
    };
    auto copy_out = [&](int from, std::uint16_t* window) {
        const auto [lo, span] = span_of(from);
        for (int p = 0; p < span; ++p) {
            const std::uint16_t* v = base + (lo + p) * stride;
            for (int l = 0; l < lanes; ++l) window[l * span + p] = v[l];
        }
    };
    bool seen[column_block] = {};
    std::uint16_t* window = scratch.windows[0].data();
    std::uint16_t* next = scratch.windows[1].data();
    copy_out(0, window);
    for (int from = 0; from < n; from += step) {
        const auto [lo, span] = span_of(from);
        const int to = std::min(from + step, n);
        // A window without a value, on a line that has one elsewhere, is
        // farther from it than any stored distance.
        const std::uint16_t none = step == n ? dt_unset : static_cast<std::uint16_t>(dt_largest);
        for (int l = 0; l < lanes; ++l) {
            const std::uint16_t* f = window + l * span;
            if (step < n) seen[l] = seen[l] || std::any_of(f, f + span, [](std::uint16_t v) { return v != dt_unset; });
            lower_envelope(f, span, from - lo, to - lo, none, scratch.results.data() + l * (to - from), scratch.s.data(),
                           scratch.t.data());
        }
        if (to < n) copy_out(to, next);
        for (int p = from; p < to; ++p) {
            std::uint16_t* v = base + p * stride;
            for (int l = 0; l < lanes; ++l) v[l] = scratch.results[static_cast<std::size_t>(l * (to - from) + p - from)];
        }
        std::swap(window, next);
    }
    if (step == n) return;
    for (int l = 0; l < lanes; ++l)
        if (!seen[l])
            for (int p = 0; p < n; ++p) base[l + p * stride] = dt_unset;
}

// One step of a run along the depth: 0 at a seed, one more otherwise.
inline int run_step(int run, bool seed)
{
    return seed ? 0 : (run == no_seed ? no_seed : run + 1);
}

inline std::uint16_t run_distance(int run)
{
    return run == no_seed ? dt_unset : stored_distance(std::int64_t{run} * run);
}

} // namespace

void squared_distances(VoxelDTData& field, int width, int height, int depth, DistanceSeeds seeds,
                       const std::uint8_t* voxels)
{
    const int wxh = field.slice_size;
    if (depth <= 0 || wxh <= 0) return;
    const bool clear_seeds = seeds == DistanceSeeds::clear_voxels;
    const int outside = clear_seeds ? 0 : no_seed;

    // Along the depth, a tile of each slice at a time: runs from the nearest
    // seed before, then after. A seed holds 0 after the first sweep either way.
    std::vector<int> run(static_cast<std::size_t>(std::min(wxh, depth_tile)));
    for (int r0 = 0; r0 < wxh; r0 += depth_tile) {
        const int n = std::min(depth_tile, wxh - r0);
        std::fill_n(run.begin(), n, outside);
        for (int i = 0; i < depth; ++i) {
            std::uint16_t* v = field.slice(i) + r0;
            const std::uint8_t* g = clear_seeds ? voxels + std::int64_t{i} * wxh + r0 : nullptr;
            for (int r = 0; r < n; ++r) {
                run[r] = run_step(run[r], g ? g[r] == 0 : v[r] == 0);
                v[r] = run_distance(run[r]);
            }
        }
        std::fill_n(run.begin(), n, outside);
        for (int i = depth - 1; i >= 0; --i) {
            std::uint16_t* v = field.slice(i) + r0;
            for (int r = 0; r < n; ++r) {
                run[r] = run_step(run[r], v[r] == 0);
                v[r] = std::min(v[r], run_distance(run[r]));
            }
        }
    }
    run = {};

    // A line of one value keeps it: no other position can lower it.
    if (width < 2 && height < 2) return;
    LineScratch scratch(width, height);
    for (int i = 0; i < depth; ++i) {
        std::uint16_t* v = field.slice(i);
        if (width > 1)
            for (int j = 0; j < height; ++j) transform_lines(v + std::int64_t{j} * width, width, 1, 1, scratch);
        if (height > 1)
            for (int k0 = 0; k0 < width; k0 += column_block)
                transform_lines(v + k0, height, width, std::min(column_block, width - k0), scratch);
    }
}

VoxelDT::VoxelDT(Voxels* grid_) : VoxelDataStructure(grid_)
{
    allocate();
}

void VoxelDT::allocate()
{
    data = VoxelDTData();
    data.init(depth, height, width);
    data.fill(dt_unset);
}

void VoxelDT::reset()
{
    data.fill(dt_unset);
}

std::string VoxelDT::get_class_name() const
{
    return "VoxelDT";
}

void VoxelDT::update()
{
    say("VoxelDT::update");
    // Only a border on every side gives the old values a place to go.
    const bool bordered = depth - prev_depth == 2 && height - prev_height == 2 && width - prev_width == 2 &&
                          prev_depth > 0 && data.nr_slices == prev_depth &&
                          data.slice_size == prev_width * prev_height;
    if (!bordered) {
        // Nothing is kept: storage that fits serves again, and storage that
        // does not goes before the new one is made.
        if (fits())
            reset();
        else
            allocate();
        return;
    }
    VoxelDTData fresh(depth, height, width);
    fresh.fill(dt_unset);
    for (int i = 0; i < prev_depth; ++i) {
        const std::uint16_t* from = data.slice(i);
        std::uint16_t* to = fresh.slice(i + 1);
        for (int j = 0; j < prev_height; ++j)
            std::copy_n(from + std::int64_t{j} * prev_width, prev_width, to + std::int64_t{j + 1} * width + 1);
    }
    data = std::move(fresh);
}

bool VoxelDT::ready() const
{
    if (!grid_as_cached()) return false;
    if (fits()) return true;
    say("  error: no distance values");
    return false;
}

void VoxelDT::compute_squared_edt()
{
    say("VoxelDT::compute_squared_edt");
    if (!grid_as_cached()) return;
    WallTimer timer("squared edt", 1);
    // Every value is rewritten, so storage of the right size is reused.
    if (!fits()) allocate();
    if (size > 0) squared_distances(data, width, height, depth, DistanceSeeds::clear_voxels, grid->voxels.data());
}

void VoxelDT::init_boundary_dt()
{
    if (!ready() || size == 0) return;
    const std::uint8_t* g = grid->voxels.data();
    std::array<int, 27> cost{};
    for (int p = 0; p < 27; ++p) cost[p] = weights.get_weight(p);
    for (int s = 0; s < depth; ++s) {
        std::uint16_t* out = data.slice(s);
        const std::int64_t base = std::int64_t{s} * wxh;
        for (int r = 0; r < wxh; ++r) {
            const std::int64_t v = base + r;
            if (!g[v]) continue;
            std::int64_t best = INT64_MAX;
            for (int p = 0; p < 27; ++p) {
                if (p == 13) continue;
                const std::int64_t nb = v + grid->cube_offsets[p];
                if (nb < 0 || nb >= size || g[nb]) continue;
                // Only clear voxels are read, so the pass may write as it goes.
                const std::uint16_t value = data.get(nb);
                if (value != dt_unset) best = std::min(best, std::int64_t{value} + cost[p]);
            }
            out[r] = best == INT64_MAX ? dt_unset : stored_distance(best);
        }
    }
}

Vector VoxelDT::unit_point(std::int64_t index) const
{
    const std::int64_t x = index / wxh, r = index % wxh;
    const std::int64_t z = r / width, y = r % width;
    return Vector(static_cast<float>(x) / static_cast<float>(depth), static_cast<float>(y) / static_cast<float>(width),
                  static_cast<float>(z) / static_cast<float>(height));
}

std::int64_t VoxelDT::find_max_dt_seed(const Vector& closest_to, double margin_perc)
{
    say("VoxelDT::find_max_dt_seed");
    if (!ready()) return -1;
    const bool use_ref = !(closest_to.x == -1 && closest_to.y == -1 && closest_to.z == -1);
    const std::uint8_t* g = size > 0 ? grid->voxels.data() : nullptr;

    std::int64_t max_index = -1;
    int max_dt = -1;
    double nearest = DBL_MAX;
    // Slices of no voxels hold no candidate, however many there are.
    for (int s = size > 0 ? depth - 1 : -1; s >= 0; --s) {
        const std::uint16_t* v = data.slice(s);
        const std::int64_t base = std::int64_t{s} * wxh;
        for (int r = wxh - 1; r >= 0; --r) {
            if (!g[base + r] || v[r] == dt_unset) continue;
            if (v[r] > max_dt) {
                max_index = base + r;
                max_dt = v[r];
                // The deepest voxel nearest to the reference wins a tie.
                if (use_ref) nearest = unit_point(max_index).distance(closest_to);
            } else if (v[r] == max_dt && use_ref) {
                const double d = unit_point(base + r).distance(closest_to);
                if (d < nearest) {
                    max_index = base + r;
                    nearest = d;
                }
            }
        }
    }
    say("  max_index: ", max_index, ", max_dt: ", max_dt);
    if (!(margin_perc > 0)) return max_index;

    const float min_dt = static_cast<float>((1 - margin_perc / 100) * max_dt);
    say("  min_dt: ", min_dt);
    std::int64_t result = -1;
    nearest = DBL_MAX;
    for (int s = 0; s < depth && size > 0; ++s) {
        const std::uint16_t* v = data.slice(s);
        const std::int64_t base = std::int64_t{s} * wxh;
        for (int r = 0; r < wxh; ++r) {
            if (!g[base + r] || v[r] == dt_unset || static_cast<float>(v[r]) < min_dt) continue;
            const double d = unit_point(base + r).distance(closest_to);
            if (d < nearest) {
                nearest = d;
                result = base + r;
            }
        }
    }
    say("  with margin_perc of ", margin_perc, ", closest_to: ", closest_to, ", max_index = ", result);
    return result;
}

int VoxelDT::find_median()
{
    say("VoxelDT::find_median");
    if (!ready()) return -1;
    std::array<std::int64_t, 256> histogram{};
    std::int64_t n = 0;
    for (int s = 0; s < depth && size > 0; ++s) {
        const std::uint16_t* v = data.slice(s);
        const std::uint8_t* g = grid->voxels.data() + std::int64_t{s} * wxh;
        for (int r = 0; r < wxh; ++r) {
            if (!g[r]) continue;
            ++n;
            ++histogram[std::min<int>(v[r], 255)];
        }
    }
    int result = -1;
    if (std::int64_t h = n / 2; h != 0) {
        result = 255;
        for (int value = 0; value < 256; ++value) {
            h -= histogram[value];
            if (h <= 0) {
                result = value;
                break;
            }
        }
    }
    say("Total number of voxels: ", n);
    say("Median DT value: ", result);
    return result;
}

std::ostream& operator<<(std::ostream& os, const VoxelDT& dt)
{
    say("VoxelDT operator<<");
    if (!dt.grid_as_cached() || !dt.fits()) return os;
    for (int i = 0; i < dt.depth; ++i) {
        const std::uint16_t* v = dt.data.slice(i);
        for (int j = dt.height - 1; j >= 0; --j) {
            os << std::setw(2) << i << ", " << std::setw(2) << j << ": ";
            const std::uint16_t* row = v + std::int64_t{j} * dt.width;
            for (int k = 0; k < dt.width; ++k) {
                if (row[k] == 0)
                    os << ". ";
                else if (row[k] == dt_unset)
                    os << "  ";
                else
                    os << std::setw(2) << row[k] << ' ';
            }
            os << '\n';
        }
    }
    return os;
}
