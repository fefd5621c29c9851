// Legacy VTK structured points: written in the binary variant (one unsigned
// byte per voxel, 128 for a set voxel), read from the ASCII variant (one
// blank-separated number per voxel, or else one character per voxel; zero is
// clear). Both lay the depth axis fastest, then the width, the height slowest.
#include <algorithm>
#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "voxel/VoxelFile.h"
#include "voxel/voxel_io.h"

namespace {

// Reads words until one is exactly word; false when the input ends first. A
// word as long as the keyword bound ends the header too: the format caps its
// header lines at 256 characters, and input without end must not hold a
// reader forever.
bool find_word(std::istream& s, std::string_view word)
{
    std::string w;
    while (read_word(s, w) && w.size() < keyword_bytes)
        if (w == word) return true;
    return false;
}

// What one byte of the data part is to the token rule.
enum : std::uint8_t {
    blank = 1,          // white space of stream extraction: ends a token
    digit = 2,
    nonzero_digit = 4,
    exponent_mark = 8,  // the digits after it do not decide the value
};

constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> c{};
    for (const char b : {' ', '\t', '\n', '\v', '\f', '\r'}) c[static_cast<std::uint8_t>(b)] = blank;
    c['0'] = digit;
    for (int d = '1'; d <= '9'; ++d) c[d] = digit | nonzero_digit;
    c['e'] = c['E'] = exponent_mark;
    return c;
}();

// One reading of the data part: voxels in file order, gathered in a block
// and moved into the grid a block at a time (reordered in tiles), each as
// one bit of the voxel byte so two readings can share the grid.
class FileOrderPlacer {
public:
    FileOrderPlacer(Voxels& g, std::uint8_t bit)
        : v_(g.voxels.data()), depth_(static_cast<std::size_t>(g.depth)), plane_(static_cast<std::size_t>(g.wxh)),
          count_(static_cast<std::size_t>(g.size)), bit_(bit)
    {
    }
    // The next voxel, set or clear; voxels past the grid's count are dropped.
    void put(bool set)
    {
        if (placed_ + held_ == count_) return;
        if (held_ == block_.size()) grow_or_place();
        block_[held_++] = set ? bit_ : 0;
    }
    void place()
    {
        scatter_depth_fastest(block_.data(), depth_, plane_, placed_, held_, v_, ScatterStore::or_bits);
        placed_ += held_;
        held_ = 0;
    }
    std::size_t placed() const { return placed_ + held_; }

private:
    // Small inputs need small blocks: start at a page and double.
    void grow_or_place()
    {
        constexpr std::size_t most = std::size_t{1} << 20;
        if (block_.size() < most)
            block_.resize(std::min({std::max<std::size_t>(2 * block_.size(), 4096), most, count_ - placed_}));
        else
            place();
    }

    std::uint8_t* v_;
    std::size_t depth_, plane_, count_;
    std::uint8_t bit_;
    std::vector<std::uint8_t> block_;
    std::size_t placed_ = 0, held_ = 0;
};

} // namespace

int VoxelFile::write_vtk()
{
    say("VoxelFile::write_vtk");
    int w = 0, h = 0, d = 0;
    grid->get_dimensions(w, h, d);
    std::ostream& o = *out;
    o << "# vtk DataFile Version 3.0\n";
    o << '#' << comment << '\n';
    o << "BINARY\n";
    o << "DATASET STRUCTURED_POINTS\n";
    o << "DIMENSIONS " << d << ' ' << w << ' ' << h << '\n';
    o << "ORIGIN 0 0 0\n";
    o << "SPACING 1 1 1\n";
    o << "POINT_DATA " << grid->size << '\n';
    o << "SCALARS voxel_data unsigned_char\n";
    o << "LOOKUP_TABLE default\n";
    {
        const std::uint8_t* v = grid->voxels.data();
        ByteSink sink(o);
        // Every set voxel, whatever its value, shows as 128.
        sink.put_generated(static_cast<std::size_t>(grid->size),
                           [&](std::uint8_t* block, std::size_t first, std::size_t n) {
                               gather_depth_fastest(v, static_cast<std::size_t>(d), static_cast<std::size_t>(grid->wxh), first, n, block);
                               for (std::size_t i = 0; i < n; ++i) block[i] = block[i] != 0 ? 128 : 0;
                           });
        sink.flush();
    }
    if (!finish_output()) return 0;
    return 1;
}

int VoxelFile::read_vtk()
{
    say("VoxelFile::read_vtk");
    std::istream& s = *in;
    if (!find_word(s, "vtk")) return 0;
    // The encoding keyword opens the line after the free title line.
    std::string encoding;
    if (skip_line(s) && skip_line(s)) read_word(s, encoding);
    if (encoding != "ASCII") {
        say("Error: only support for VTK ASCII for now");
        return 0;
    }
    if (!find_word(s, "DIMENSIONS")) {
        say("Error: no DIMENSIONS in the VTK header");
        return 0;
    }
    // The first extent varies fastest: depth, width, height.
    int d = 0, w = 0, h = 0;
    if (!(s >> d >> w >> h)) {
        say("Error: DIMENSIONS not followed by three integers");
        return 0;
    }
    say("d x h x w = [", d, " x ", h, " x ", w, "]");
    if (!find_word(s, "LOOKUP_TABLE")) {
        say("Error: no LOOKUP_TABLE in the VTK header");
        return 0;
    }
    skip_line(s);  // the table's name
    if (!grid->init(w, h, d, 0)) return 0;

    // Two readings at once: one voxel per non-blank character (bit 0), and
    // one per blank-separated token (bit 1), a token clear when it has digits
    // and every digit before an exponent is 0. Label files as VTK writes them
    // hold one token per voxel and read by token; every other data part reads
    // by character, so single characters and one packed run of digits read
    // as they always did.
    const auto count = static_cast<std::size_t>(grid->size);
    FileOrderPlacer by_char(*grid, 1);
    FileOrderPlacer by_token(*grid, 2);
    std::uint64_t tokens = 0;
    bool in_token = false;
    bool in_exponent = false;
    std::uint8_t seen = 0;  // classes met in the token so far
    const auto end_token = [&] {
        by_token.put((seen & nonzero_digit) != 0 || (seen & digit) == 0);
        ++tokens;
        in_token = false;
        in_exponent = false;
        seen = 0;
    };
    ByteSource source(s);
    for (;;) {
        const auto bytes = source.available();
        if (bytes.empty()) break;
        for (const std::uint8_t c : bytes) {
            const std::uint8_t k = byte_classes[c];
            if (k & blank) {
                if (in_token) end_token();
                continue;
            }
            by_char.put(c != '0');
            in_token = true;
            if (!in_exponent) seen |= k;
            in_exponent = in_exponent || (k & exponent_mark) != 0;
        }
        source.consume(bytes.size());
    }
    if (in_token) end_token();
    by_char.place();
    by_token.place();
    close_input();

    // Keep the bit of the reading that holds, over the columns either touched.
    const bool by_tokens = tokens == count;
    const std::size_t placed = by_tokens ? count : by_char.placed();
    const std::size_t touched = std::max(by_char.placed(), by_token.placed());
    if (count != 0) {
        const auto depth = static_cast<std::size_t>(grid->depth);
        const auto plane = static_cast<std::size_t>(grid->wxh);
        const std::size_t columns = std::min(plane, (touched + depth - 1) / depth);
        std::uint8_t* v = grid->voxels.data();
        for (std::size_t i = 0; i < depth; ++i) {
            std::uint8_t* row = v + i * plane;
            if (by_tokens)
                for (std::size_t c = 0; c < columns; ++c) row[c] >>= 1;
            else
                for (std::size_t c = 0; c < columns; ++c) row[c] &= 1;
        }
    }
    if (placed < count) {
        say("  error: data ends after ", placed, " of ", count, " voxels");
        return 0;
    }
    say("  done, read ", placed, " voxels");
    return 1;
}
