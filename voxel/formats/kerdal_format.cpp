// The kerdal format (text header, then (value, length) byte runs) and its
// text form txt (the same header, then one line of decimal values per row).
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/console.h"
#include "platform/console_text.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/formats/voxel_io.h"

namespace {

constexpr RunCoding kerdal_coding = identity_run_coding();

// Decimal text of every byte value, padded to four bytes so a voxel's digits
// are one fixed-size copy.
struct DecimalByte {
    char text[4];
    std::uint8_t length;
};

// Bytes past length stay zero; write_txt copies all four, but only length of them are kept. For
// example, 207 becomes "207" with length 3, and 7 becomes "7" with length 1.
constexpr std::array<DecimalByte, 256> make_decimal_bytes()
{
    std::array<DecimalByte, 256> table{};
    for (int v = 0; v < 256; ++v) {
        DecimalByte& d = table[v];
        if (v >= 100) {
            d.text[0] = static_cast<char>('0' + v / 100);
            d.text[1] = static_cast<char>('0' + v / 10 % 10);
            d.text[2] = static_cast<char>('0' + v % 10);
            d.length = 3;
        } else if (v >= 10) {
            d.text[0] = static_cast<char>('0' + v / 10);
            d.text[1] = static_cast<char>('0' + v % 10);
            d.length = 2;
        } else {
            d.text[0] = static_cast<char>('0' + v);
            d.length = 1;
        }
    }
    return table;
}

constexpr std::array<DecimalByte, 256> decimal_bytes = make_decimal_bytes();

} // namespace

// Reads header words until "data", initialises and places the grid, then decodes the runs straight
// into the voxels; any failure along the way returns 0.
int VoxelFile::read_kerdal()
{
    if (!read_magic_word("#kerdal")) return 0;
    std::istream& s = *in;
    std::string word;
    s >> bounded(version);
    say("reading kerdal version ", version);

    // Stays -1 unless a dim line is read, which is how a missing dimension is found below.
    int depth_ = -1;
    int height_ = 0;
    int width_ = 0;
    double tx = 0, ty = 0, tz = 0;
    double scale_ = 1.0;  // a header without "scale" gives the grid scale 1
    for (;;) {
        // Checked at the top of each pass, so a number that fails to parse ends the header on the
        // next round instead of looping.
        if (s.fail() || s.eof()) {
            say("  error reading header");
            return 0;
        }
        // An empty word just goes round again to meet the check above.
        if (!read_word(s, word)) continue;
        if (word == "data") break;
        if (word == "dim") {
            s >> bounded(depth_) >> bounded(height_) >> bounded(width_);
        } else if (word == "translate") {
            s >> bounded(tx) >> bounded(ty) >> bounded(tz);
        } else if (word == "scale") {
            s >> bounded(scale_);
        } else if (word == "slice_index") {
            s >> bounded(slice_index);
        } else {
            // A word cut at the keyword bound goes with the rest of its line.
            say("  unrecognized keyword [", echo(word), "], skipping");
            if (!skip_line(s)) {
                say("  error reading header");
                return 0;
            }
        }
    }
    if (depth_ == -1) {
        say("  missing dimension in header");
        return 0;
    }
    // The header gives depth, height, width; init takes width, height, depth.
    if (!grid->init(width_, height_, depth_, init_flag)) return 0;
    grid->translate = Vector(tx, ty, tz, 1);
    grid->scale = scale_;

    s.get();  // the newline that ends the "data" line, whatever byte it is

    const auto count = static_cast<std::uint64_t>(grid->size);
    ByteSource source(s);
    const RunDecodeResult r =
        decode_runs(source, grid->voxels.data(), count, kerdal_coding, RunStore::fill, /*dest_zeroed=*/true);
    // Kept for print_values_seen, which lists each byte value marked here.
    values_seen = r.bytes_seen;
    // A run past the end, or data cut short, returns 0 with the grid left as far as it was
    // decoded.
    if (runs_damaged(r, count)) return 0;
    close_input();
    std::uint64_t set = 0;
    // Entry 0 is the empty voxel, so the set count sums entries 1 to 255.
    for (int v = 1; v < 256; ++v) set += r.voxels_by_byte[v];
    say("  read ", set, " voxels");
    std::cout << "  voxel values seen: ";
    print_values_seen();
    std::cout << std::endl;
    grid->types_from_voxels();
    grid->notify_refs();
    return 1;
}

void VoxelFile::print_values_seen()
{
    // Ascending and space-separated, with no line end; read_kerdal adds that.
    for (int v = 0; v < 256; ++v)
        if (values_seen[v]) std::cout << v << ' ';
}

void VoxelFile::write_kerdal_header(int width_, int height_, int depth_)
{
    // A version of 0 is written as 1.
    if (version == 0) version = 1;
    std::ostream& o = *out;
    o << "#kerdal " << version << '\n';
    o << "# " << comment << '\n';
    // The same order read_kerdal parses: depth, height, width.
    o << "dim " << depth_ << ' ' << height_ << ' ' << width_ << '\n';
    // As read back: a model's placement survives a merge to the last bit.
    const Vector& t = grid->translate;
    o << "translate " << read_back(t.x) << ' ' << read_back(t.y) << ' ' << read_back(t.z) << '\n';
    o << "scale " << read_back(grid->scale) << '\n';
    // -1 means none and the line is left out; read_kerdal then leaves slice_index as it was.
    if (slice_index != -1) o << "slice_index " << slice_index << '\n';
    o << "data" << '\n';
}

int VoxelFile::write_kerdal()
{
    int width_ = 0, height_ = 0, depth_ = 0;
    grid->get_dimensions(width_, height_, depth_);
    write_kerdal_header(width_, height_, depth_);
    const auto count = static_cast<std::size_t>(grid->size);
    RunEncodeResult r;
    {
        // Scoped so the sink is flushed and gone before finish_output names the file.
        ByteSink sink(*out);
        r = encode_runs({grid->voxels.data(), count}, sink, kerdal_coding);
        sink.flush();
    }
    if (!finish_output()) return 0;
    std::uint64_t set = 0;
    // Value 0 is empty, so only entries 1 to 255 count as set voxels.
    for (int v = 1; v < 256; ++v) set += r.voxels_by_value[v];
    say("Wrote ", set, " set voxels out of ", grid->size, ", in ", r.bytes, " bytes");
    return 1;
}

int VoxelFile::write_txt()
{
    say("VoxelFile::write_txt");
    int width_ = 0, height_ = 0, depth_ = 0;
    grid->get_dimensions(width_, height_, depth_);
    write_kerdal_header(width_, height_, depth_);
    const std::uint8_t* v = grid->voxels.data();
    const auto count = static_cast<std::uint64_t>(grid->size);
    std::uint64_t set = 0;
    // An empty grid writes the header alone; the width test also keeps the row loop below from
    // stepping by 0.
    if (count != 0 && width_ > 0) {
        ByteSink sink(*out);
        // Rows are cut into blocks whose digits fit the sink at once.
        const std::size_t block = std::min<std::size_t>(sink.capacity() / 4 - 1, 1 << 16);
        const auto row = static_cast<std::size_t>(width_);
        for (std::uint64_t start = 0; start < count; start += row) {
            for (std::size_t k = 0; k < row;) {
                const std::size_t n = std::min(block, row - k);
                // For n three-digit voxels, the last four-byte copy ends at byte 3n + 1 with the
                // newline at 3n, so 3n + 4 bytes cover the worst case.
                std::uint8_t* o = sink.reserve(3 * n + 4);
                for (std::size_t e = k + n; k < e; ++k) {
                    const DecimalByte& d = decimal_bytes[*v];
                    set += *v != 0;
                    ++v;
                    std::memcpy(o, d.text, 4);
                    o += d.length;
                }
                // Only the block that finishes the row adds the newline, so a row cut into blocks
                // stays one line.
                if (k == row) *o++ = '\n';
                // Bytes the four-byte copies wrote past o are not committed.
                sink.commit(o);
            }
        }
        sink.flush();
    }
    if (!finish_output()) return 0;
    say("Wrote ", set, " set voxels out of ", grid->size, ", in ", grid->size, " bytes");
    return 1;
}
