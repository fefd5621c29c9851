// Legacy VTK structured points: written in the binary variant (one unsigned
// byte per voxel, 128 for a set voxel), read from the ASCII variant (one
// blank-separated number per voxel, or else one character per voxel; zero is
// clear). Both lay the depth axis fastest, then the width, the height slowest.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/heap.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/formats/voxel_io.h"
#include "voxel/voxel_words.h"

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

// The high bit of every byte of w that is c, every other bit clear.
constexpr std::uint64_t bytes_equal(std::uint64_t w, std::uint8_t c)
{
    return ~nonzero_bytes(w ^ (byte_ones * c)) & (byte_ones * 0x80);
}

// The high bit of every byte of w from lo to hi (both below 0x80).
constexpr std::uint64_t bytes_within(std::uint64_t w, std::uint8_t lo, std::uint8_t hi)
{
    const std::uint64_t x7 = w & (byte_ones * 0x7F);
    return (x7 + byte_ones * (0x80 - lo)) & ~(x7 + byte_ones * (0x80 - hi - 1)) & ~w & (byte_ones * 0x80);
}

// VTK writes label files as one-character values each followed by a blank:
// eight such bytes are four voxels at once, alike for both readings. True
// when w (eight bytes, little-endian) is that; flags gets the four voxels,
// each byte 1 when its character is not '0'.
bool four_single_tokens(std::uint64_t w, std::uint32_t& flags)
{
    if ((bytes_within(w, '\t', '\r') | bytes_equal(w, ' ')) != 0x8000800080008000ull) return false;
    std::uint64_t v = (nonzero_bytes(w ^ (byte_ones * '0')) >> 7) & 0x00FF00FF00FF00FFull;
    v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
    v = (v | v >> 16) & 0xFFFFFFFFull;
    flags = static_cast<std::uint32_t>(v);
    return true;
}

// Sixty-four bytes of the data part as masks, bit i for byte i.
struct ByteMasks {
    std::uint64_t blank = 0, digit = 0, zero = 0, exponent = 0;
};

ByteMasks classify(const std::uint8_t* b)
{
    // One bit per byte from the high bits: byte i's lands on bit 56 + i.
    const auto gather = [](std::uint64_t h) { return (h * 0x0002040810204081ull) >> 56; };
    ByteMasks m;
    for (int j = 0; j < 8; ++j) {
        const std::uint64_t w = voxel_word(b + 8 * j);
        const int at = 8 * j;
        m.blank |= gather(bytes_within(w, '\t', '\r') | bytes_equal(w, ' ')) << at;
        m.digit |= gather(bytes_within(w, '0', '9')) << at;
        m.zero |= gather(bytes_equal(w, '0')) << at;
        m.exponent |= gather(bytes_equal(w | byte_ones * 0x20, 'e')) << at;
    }
    return m;
}

// x with every bit spread to the later bits of its run of set bits in runs.
std::uint64_t spread_along(std::uint64_t x, std::uint64_t runs)
{
    x &= runs;
    for (int d = 1; d < 64; d *= 2) {
        x |= (x << d) & runs;
        runs &= runs << d;
    }
    return x;
}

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
    // How many voxels may be written at cursor() now.
    std::size_t room()
    {
        if (held_ == block_.size() && placed_ + held_ < count_) grow_or_place();
        return std::min(block_.size() - held_, count_ - placed_ - held_);
    }
    std::uint8_t* cursor() { return block_.data() + held_; }
    void advance(std::size_t n) { held_ += n; }
    std::uint8_t bit() const { return bit_; }
    // Goes on from file position first (nothing held).
    void start_at(std::size_t first) { placed_ = first; }
    void place()
    {
        scatter_depth_fastest(block_.data(), depth_, plane_, placed_, held_, v_, ScatterStore::or_bits);
        placed_ += held_;
        held_ = 0;
    }
    // File positions taken so far.
    std::size_t placed() const { return placed_ + held_; }
    // Every further voxel is dropped.
    bool full() const { return placed_ + held_ == count_; }
    // The storage index of a file position.
    std::size_t index_of(std::size_t p) const { return (p % depth_) * plane_ + p / depth_; }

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

// Writes four voxels per eight bytes of one-character tokens at out, as
// long as the bytes are such and room lasts; returns the bytes taken.
std::size_t take_single_tokens(const std::uint8_t* b, std::size_t n, std::uint8_t* out, std::size_t room,
                               std::uint8_t bit)
{
    std::size_t i = 0;
    std::uint32_t four = 0;
    for (; n - i >= 8 && room >= 4; i += 8, out += 4, room -= 4) {
        if (!four_single_tokens(voxel_word(b + i), four)) break;
        four *= bit;
        std::memcpy(out, &four, 4);
    }
    return i;
}

// The ASCII data part read two ways at once: one voxel per non-blank
// character (bit 0), and one per blank-separated token (bit 1), a token
// clear when it has digits and every digit before an exponent is 0.
//
// While every token so far was one character, both readings are the same
// voxels at the same positions, and one placer stores both bits; the first
// longer token parts them.
class DataPart {
public:
    explicit DataPart(Voxels& g) : grid_(g), both_(g, 3), chars_(g, 1), tokens_placer_(g, 2) {}

    void take(const std::uint8_t* b, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            if (parted_ && n - i >= 64 && take_64(b + i)) {
                i += 63;
                continue;
            }
            // Between longer tokens the word test fails: try again only
            // after a stretch of bytes.
            if (skip_fast_ != 0) {
                --skip_fast_;
            } else if (!in_token_) {
                const std::size_t got = fast(b + i, n - i);
                if (got == 0) skip_fast_ = 64;
                i += got;
                if (i == n) break;
            }
            const std::uint8_t c = b[i];
            const std::uint8_t k = byte_classes[c];
            if (k & blank) {
                if (in_token_) end_token();
                continue;
            }
            if (!in_token_) {
                start_token(c);
            } else {
                if (!parted_) part();
                chars_.put(c != '0');
            }
            if (!in_exponent_) seen_ |= k;
            in_exponent_ = in_exponent_ || (k & exponent_mark) != 0;
        }
    }

    // True once nothing later in the input can change the result: more
    // tokens than voxels rule the token reading out, and the character
    // reading has all its voxels.
    bool settled() const
    {
        const std::uint64_t tokens = tokens_ + (in_token_ ? 1 : 0);
        return tokens > static_cast<std::uint64_t>(grid_.size) && (parted_ ? chars_.full() : both_.full());
    }

    // Ends the input; returns the voxels read, 0 to count (count when the
    // tokens hold, else the characters), and leaves the grid with its values.
    std::size_t finish()
    {
        if (in_token_) end_token();
        both_.place();
        std::size_t touched = both_.placed(), chars = both_.placed();
        if (parted_) {
            chars_.place();
            tokens_placer_.place();
            chars = chars_.placed();
            touched = std::max({touched, chars, tokens_placer_.placed()});
        }
        const auto count = static_cast<std::size_t>(grid_.size);
        const bool by_tokens = tokens_ == count;
        // Keep the bit of the reading that holds, over the file positions
        // touched: the whole columns, then the first slices of the next one.
        // A slice the data never reached is not visited.
        if (count != 0) {
            const auto depth = static_cast<std::size_t>(grid_.depth);
            const auto plane = static_cast<std::size_t>(grid_.wxh);
            const std::size_t whole = touched / depth, cut = touched % depth;
            std::uint8_t* v = grid_.voxels.data();
            for (std::size_t i = 0; i < (whole != 0 ? depth : cut); ++i) {
                std::uint8_t* row = v + i * plane;
                const std::size_t columns = std::min(plane, whole + (i < cut ? 1 : 0));
                if (by_tokens)
                    for (std::size_t c = 0; c < columns; ++c) row[c] >>= 1;
                else
                    for (std::size_t c = 0; c < columns; ++c) row[c] &= 1;
            }
        }
        return by_tokens ? count : chars;
    }

private:
    // Runs of one-character tokens, whole words at a time; bytes taken.
    std::size_t fast(const std::uint8_t* b, std::size_t n)
    {
        std::size_t taken = 0;
        for (;;) {
            std::size_t got = 0;
            if (!parted_) {
                const std::size_t room = both_.room();
                got = take_single_tokens(b + taken, n - taken, both_.cursor(), room, both_.bit());
                both_.advance(got / 2);
            } else {
                const std::size_t room = std::min(chars_.room(), tokens_placer_.room());
                got = take_single_tokens(b + taken, n - taken, chars_.cursor(), room, chars_.bit());
                const std::size_t voxels = got / 2;
                for (std::size_t v = 0; v < voxels; ++v)
                    tokens_placer_.cursor()[v] = static_cast<std::uint8_t>(chars_.cursor()[v] << 1);
                chars_.advance(voxels);
                tokens_placer_.advance(voxels);
            }
            tokens_ += got / 2;
            taken += got;
            if (got == 0 || n - taken < 8) return taken;
        }
    }

    // Once parted, sixty-four bytes at a time: false (nothing taken) when a
    // reading that still takes voxels has no room for them.
    bool take_64(const std::uint8_t* b)
    {
        const auto ready = [](FileOrderPlacer& p) { return p.full() || p.room() >= 64; };
        if (!ready(chars_) || !ready(tokens_placer_)) return false;
        const ByteMasks m = classify(b);
        const std::uint64_t in_token = ~m.blank;
        const std::uint64_t going_on = in_token_ ? 1 : 0;  // byte 0 goes on with the token before
        // The token bytes from an exponent mark on, and the digits before it
        // met so far in each token, the token before included.
        const std::uint64_t exponent = spread_along(m.exponent | (in_exponent_ ? 1 : 0), in_token);
        const std::uint64_t digits = spread_along((m.digit & ~exponent) | ((seen_ & digit) ? going_on : 0), in_token);
        const std::uint64_t nonzero =
            spread_along((m.digit & ~m.zero & ~exponent) | ((seen_ & nonzero_digit) ? going_on : 0), in_token);
        // A token ends at the blank after it, and is set by what its last
        // byte met.
        const std::uint64_t ends = m.blank & (in_token << 1 | going_on);
        const bool before = (seen_ & nonzero_digit) != 0 || (seen_ & digit) == 0;
        const std::uint64_t set = (nonzero | ~digits) << 1 | (before ? 1 : 0);

        tokens_ += static_cast<std::uint64_t>(std::popcount(ends));
        // Each reading's voxels at the bits of its marks, in order.
        const auto put = [](FileOrderPlacer& p, std::uint64_t marks, std::uint64_t values) {
            if (p.full()) return;
            std::uint8_t* out = p.cursor();
            std::size_t k = 0;
            for (; marks != 0; marks &= marks - 1)
                out[k++] = static_cast<std::uint8_t>(((values >> std::countr_zero(marks)) & 1) * p.bit());
            p.advance(k);
        };
        put(tokens_placer_, ends, set);
        put(chars_, in_token, ~m.zero);

        in_token_ = (in_token >> 63) != 0;
        in_exponent_ = (exponent >> 63) != 0;
        seen_ = static_cast<std::uint8_t>(((digits >> 63) != 0 ? digit : 0) |
                                          ((nonzero >> 63) != 0 ? nonzero_digit : 0));
        return true;
    }

    void start_token(std::uint8_t c)
    {
        in_token_ = true;
        // Before the readings part, stored for both as if the token were
        // this one character.
        if (parted_)
            chars_.put(c != '0');
        else
            both_.put(c != '0');
    }

    // A token longer than one character: from here on the readings differ.
    void part()
    {
        both_.place();
        const std::size_t next = both_.placed();  // after this token's first character
        parted_ = true;
        chars_.start_at(next);
        // The token's own voxel waits for its end: take back the guess.
        if (tokens_ < next) grid_.voxels[both_.index_of(tokens_)] &= static_cast<std::uint8_t>(~2u);
        tokens_placer_.start_at(static_cast<std::size_t>(std::min<std::uint64_t>(tokens_, next)));
    }

    void end_token()
    {
        if (parted_) tokens_placer_.put((seen_ & nonzero_digit) != 0 || (seen_ & digit) == 0);
        ++tokens_;
        in_token_ = false;
        in_exponent_ = false;
        seen_ = 0;
    }

    Voxels& grid_;
    FileOrderPlacer both_;
    FileOrderPlacer chars_, tokens_placer_;  // once parted
    bool parted_ = false;
    std::uint64_t tokens_ = 0;
    bool in_token_ = false;
    bool in_exponent_ = false;
    std::uint8_t seen_ = 0;  // classes met in the token so far
    std::size_t skip_fast_ = 0;  // bytes before the word test is tried again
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
    // Every set voxel, whatever its value, shows as 128.
    put_depth_fastest(o, grid->voxels.data(), static_cast<std::size_t>(d), static_cast<std::size_t>(grid->wxh),
                      static_cast<std::size_t>(grid->size), [](std::uint8_t* block, std::size_t n) {
                          for (std::size_t i = 0; i < n; ++i) block[i] = block[i] != 0 ? 128 : 0;
                      });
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
    if (!(s >> bounded(d) >> bounded(w) >> bounded(h))) {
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

    // Label files as VTK writes them hold one token per voxel and read by
    // token; every other data part reads by character, so single characters
    // and one packed run of digits read as they always did.
    const auto count = static_cast<std::size_t>(grid->size);
    DataPart data(*grid);
    ByteSource source(s);
    // Voxels land depth-fastest, each in a slice of its own: a short data
    // part must not bring in a huge page for every one of them. Every voxel
    // takes at least a byte.
    platform::fit_huge_pages(grid->voxels, source.bytes_known(platform::huge_page_fill_bytes(grid->voxels)));
    for (;;) {
        const auto bytes = source.available();
        if (bytes.empty()) break;
        data.take(bytes.data(), bytes.size());
        source.consume(bytes.size());
        if (data.settled()) break;
    }
    const std::size_t placed = data.finish();
    close_input();
    if (placed < count) {
        say("  error: data ends after ", placed, " of ", count, " voxels");
        return 0;
    }
    say("  done, read ", placed, " voxels");
    return 1;
}
