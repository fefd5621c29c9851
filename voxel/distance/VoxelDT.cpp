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

// Lower envelope of the parabolas (x - q)^2 + f[q] over the q that hold a
// value: out[x] = min over q, in linear time. s and t are scratch of n ints:
// the centres of the envelope's pieces and the first x of each.
void lower_envelope(const std::uint16_t* f, int n, std::uint16_t* out, int* s, int* t)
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
        std::fill_n(out, n, dt_unset);
        return;
    }
    for (int x = n - 1; x >= 0; --x) {
        const std::int64_t d = x - s[k];
        out[x] = stored_distance(d * d + f[s[k]]);
        if (x == t[k]) --k;
    }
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

    // Along the depth, whole slices at a time: runs from the nearest seed
    // before, then after. A seed holds 0 after the first sweep either way.
    std::vector<int> run(static_cast<std::size_t>(wxh), outside);
    for (int i = 0; i < depth; ++i) {
        std::uint16_t* v = field.slice(i);
        const std::uint8_t* g = clear_seeds ? voxels + std::int64_t{i} * wxh : nullptr;
        for (int r = 0; r < wxh; ++r) {
            run[r] = run_step(run[r], g ? g[r] == 0 : v[r] == 0);
            v[r] = run_distance(run[r]);
        }
    }
    std::fill(run.begin(), run.end(), outside);
    for (int i = depth - 1; i >= 0; --i) {
        std::uint16_t* v = field.slice(i);
        for (int r = 0; r < wxh; ++r) {
            run[r] = run_step(run[r], v[r] == 0);
            v[r] = std::min(v[r], run_distance(run[r]));
        }
    }
    run = {};

    const int longest = std::max(width, height);
    std::vector<std::uint16_t> line(static_cast<std::size_t>(longest));
    std::vector<int> s(static_cast<std::size_t>(longest)), t(static_cast<std::size_t>(longest));
    constexpr int column_block = 32;
    std::vector<std::uint16_t> columns(static_cast<std::size_t>(column_block) * height);
    for (int i = 0; i < depth; ++i) {
        std::uint16_t* v = field.slice(i);
        for (int j = 0; j < height; ++j) {
            std::uint16_t* row = v + std::int64_t{j} * width;
            std::copy_n(row, width, line.data());
            lower_envelope(line.data(), width, row, s.data(), t.data());
        }
        // Columns a block at a time, so the rows are read and written in
        // runs rather than one value per row.
        for (int k0 = 0; k0 < width; k0 += column_block) {
            const int n = std::min(column_block, width - k0);
            for (int j = 0; j < height; ++j) {
                const std::uint16_t* row = v + std::int64_t{j} * width + k0;
                for (int b = 0; b < n; ++b) columns[static_cast<std::size_t>(b) * height + j] = row[b];
            }
            for (int b = 0; b < n; ++b) {
                std::uint16_t* column = columns.data() + static_cast<std::size_t>(b) * height;
                std::copy_n(column, height, line.data());
                lower_envelope(line.data(), height, column, s.data(), t.data());
            }
            for (int j = 0; j < height; ++j) {
                std::uint16_t* row = v + std::int64_t{j} * width + k0;
                for (int b = 0; b < n; ++b) row[b] = columns[static_cast<std::size_t>(b) * height + j];
            }
        }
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
    for (int s = depth - 1; s >= 0; --s) {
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
    for (int s = 0; s < depth; ++s) {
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
