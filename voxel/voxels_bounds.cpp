// Votes, plane sums, the bounding box of the set voxels and the dumps of a
// grid. Every pass walks whole rows; coordinates come from the loops, never
// from dividing an index.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "voxel/Voxels.h"

namespace {

// Set (non-zero) bytes among n: blocks short enough for a 32-bit counter,
// which the compiler turns into byte compares over whole vectors.
std::int64_t count_set(const unsigned char* p, std::size_t n)
{
    constexpr std::size_t block = std::size_t{1} << 16;
    std::int64_t total = 0;
    for (std::size_t start = 0; start < n; start += block) {
        const std::size_t len = std::min(block, n - start);
        std::uint32_t c = 0;
        for (std::size_t k = 0; k < len; ++k) c += p[start + k] != 0;
        total += c;
    }
    return total;
}

// A half-open range of coordinates along one axis.
struct Range {
    std::int64_t start, end;
    // The part inside [0, extent).
    Range within(int extent) const { return {std::max<std::int64_t>(start, 0), std::min<std::int64_t>(end, extent)}; }
    bool empty() const { return start >= end; }
};

// The voxel bytes of a box, its ranges (slowest, middle, fastest) clipped to
// the grid, added as unsigned 32-bit numbers.
std::uint32_t sum_in_box(const Voxels& g, Range i, Range j, Range k)
{
    i = i.within(g.depth);
    j = j.within(g.height);
    k = k.within(g.width);
    if (i.empty() || j.empty() || k.empty()) return 0;
    std::uint32_t sum = 0;
    for (auto a = i.start; a < i.end; ++a)
        for (auto b = j.start; b < j.end; ++b) {
            const unsigned char* row = g.voxels.data() + g.get_index(static_cast<int>(a), static_cast<int>(b), 0);
            for (auto c = k.start; c < k.end; ++c) sum += row[c];
        }
    return sum;
}

// Decimal text of every byte value, for rows built without a stream.
struct ByteText {
    std::array<std::array<char, 3>, 256> digits{};
    std::array<unsigned char, 256> length{};
};

constexpr ByteText byte_text = [] {
    ByteText t;
    for (int v = 0; v < 256; ++v) {
        int n = 0;
        if (v >= 100) t.digits[v][n++] = static_cast<char>('0' + v / 100);
        if (v >= 10) t.digits[v][n++] = static_cast<char>('0' + v / 10 % 10);
        t.digits[v][n++] = static_cast<char>('0' + v % 10);
        t.length[v] = static_cast<unsigned char>(n);
    }
    return t;
}();

void append_byte(std::string& out, unsigned char v)
{
    out.append(byte_text.digits[v].data(), byte_text.length[v]);
}

// A number right-aligned in a field of two, wider when it needs more.
void append_field2(std::string& out, int n)
{
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    if (end - buf < 2) out.push_back(' ');
    out.append(buf, end);
}

// One dump of the whole grid to os: rows from the top of each slice, the
// byte shown (without its mark bit) where the voxel is set, "." where clear.
void dump_rows(std::ostream& os, const Voxels& g, const unsigned char* shown)
{
    const unsigned char* v = g.voxels.data();
    std::string line;
    for (int i = 0; i < g.depth; ++i)
        for (int j = g.height - 1; j >= 0; --j) {
            const std::size_t row = static_cast<std::size_t>(g.get_index(i, j, 0));
            line.clear();
            append_field2(line, i);
            line += ", ";
            append_field2(line, j);
            line += ": ";
            for (int k = 0; k < g.width; ++k) {
                if (v[row + k] != 0) {
                    append_byte(line, shown[row + k] & 0x7f);
                    line += ' ';
                } else {
                    line += ". ";
                }
            }
            line += '\n';
            os.write(line.data(), static_cast<std::streamsize>(line.size()));
            os.flush();
        }
}

} // namespace

void Voxels::vote(const unsigned char* map, int axis, int direction, int slice)
{
    if (axis < 0 || axis > 2) {
        say("Voxels::vote error: unknown axis ", axis);
        return;
    }
    // A single slice takes only unmirrored-as-zero votes, indexed without the slice.
    const bool flat = depth == 1;
    if (size == 0 || (flat && direction != 0)) return;
    for (int r = 0; r < height; ++r) {
        const unsigned char* pixels = map + static_cast<std::size_t>(r) * width;
        for (int c = 0; c < width; ++c) {
            if (!(pixels[c] & 1)) continue;
            const int a = direction > 0 ? c : width - 1 - c;
            const std::array<int, 3> at = axis == 0 ? std::array{slice, r, a}
                                          : axis == 1 ? std::array{a, r, slice}
                                                      : std::array{a, slice, r};
            // A vote outside the grid is dropped, never wrapped into another row.
            if (at[1] < 0 || at[1] >= height || at[2] < 0 || at[2] >= width) continue;
            if (!flat && (at[0] < 0 || at[0] >= depth)) continue;
            ++voxels[static_cast<std::size_t>(get_index(flat ? 0 : at[0], at[1], at[2]))];
        }
    }
}

void Voxels::process_votes()
{
    say("Voxels::process_votes, size is ", size);
    unsigned char* v = voxels.data();
    for (std::size_t i = 0, n = static_cast<std::size_t>(size); i < n; ++i) v[i] = v[i] > 2 ? 1 : 0;
}

std::uint32_t Voxels::sum_in_x_plane(int i, int j_end, int j_start, int k_start, int k_end) const
{
    return sum_in_box(*this, {i, std::int64_t{i} + 1}, {j_start, j_end}, {k_start, k_end});
}

std::uint32_t Voxels::sum_in_y_plane(int j, int i_end, int i_start, int k_start, int k_end) const
{
    return sum_in_box(*this, {i_start, i_end}, {j, std::int64_t{j} + 1}, {k_start, k_end});
}

std::uint32_t Voxels::sum_in_z_plane(int k, int j_end, int j_start, int i_end, int i_start) const
{
    return sum_in_box(*this, {i_start, i_end}, {j_start, j_end}, {k, std::int64_t{k} + 1});
}

std::int64_t Voxels::compute_bounding_box()
{
    say("Voxels::compute_bounding_box");
    std::array<int, 3> lo{depth, height, width};
    std::array<int, 3> hi{-1, -1, -1};
    std::int64_t count = 0;
    const std::size_t slice = static_cast<std::size_t>(wxh);
    for (int i = 0; i < depth; ++i) {
        const unsigned char* rows = voxels.data() + static_cast<std::size_t>(i) * slice;
        // Whole clear slices cost one counting pass.
        if (count_set(rows, slice) == 0) continue;
        for (int j = 0; j < height; ++j) {
            const unsigned char* row = rows + static_cast<std::size_t>(j) * width;
            std::uint32_t n = 0;
            for (int k = 0; k < width; ++k) n += row[k] != 0;
            if (n == 0) continue;
            count += n;
            int first = 0, last = width - 1;
            while (row[first] == 0) ++first;
            while (row[last] == 0) --last;
            lo = {std::min(lo[0], i), std::min(lo[1], j), std::min(lo[2], first)};
            hi = {std::max(hi[0], i), std::max(hi[1], j), std::max(hi[2], last)};
        }
    }
    if (count == 0) {
        bbox_min = bbox_max = bbox_extent = {0, 0, 0};
        return 0;
    }
    bbox_min = lo;
    bbox_max = hi;
    for (int a = 0; a < 3; ++a) bbox_extent[a] = hi[a] - lo[a] + 1;
    return count;
}

void Voxels::get_bounding_box(int min[3], int max[3]) const
{
    std::copy(bbox_min.begin(), bbox_min.end(), min);
    std::copy(bbox_max.begin(), bbox_max.end(), max);
}

void Voxels::print_filled_area()
{
    say("Voxels::print_filled_area");
    compute_bounding_box();
    say("  area filled: ", bbox_extent[0], " x ", bbox_extent[1], " x ", bbox_extent[2]);
    say("  integer bounding box: [", bbox_min[0], ",", bbox_min[1], ",", bbox_min[2], "] - [", bbox_max[0], ",",
        bbox_max[1], ",", bbox_max[2], "]");
}

void Voxels::print_count() const
{
    say("Voxels::print_count");
    say("  counted ", count_set(voxels.data(), static_cast<std::size_t>(size)), " set voxels out of ", size);
}

void Voxels::print_slices() const
{
    std::string line;
    for (int i = 0; i < depth; ++i) {
        say("slice ", i, ":");
        for (int j = 0; j < height; ++j) {
            const unsigned char* row = voxels.data() + get_index(i, j, 0);
            line.clear();
            for (int k = 0; k < width; ++k) append_byte(line, row[k]);
            say(std::string_view(line));
        }
        say("");
    }
}

std::ostream& operator<<(std::ostream& os, const Voxels& grid)
{
    say("Voxels operator<<");
    dump_rows(os, grid, grid.voxels.data());
    if (grid.has_types()) {
        say("");
        say("-----");
        say("");
        dump_rows(os, grid, grid.types.data());
    }
    return os;
}
