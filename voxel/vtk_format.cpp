// Legacy VTK structured points: written in the binary variant (one unsigned
// byte per voxel, 128 for a set voxel), read from the ASCII variant (one
// character per voxel, '0' clear). Both lay the depth axis fastest, then the
// width, the height slowest.
#include <algorithm>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "voxel/VoxelFile.h"
#include "voxel/voxel_io.h"

namespace {

// The white space that stream extraction skips.
constexpr bool is_blank(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads words until one is exactly word; false when the input ends first.
bool find_word(std::istream& s, const std::string& word)
{
    std::string w;
    while (s >> w)
        if (w == word) return true;
    return false;
}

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
                               walk_depth_fastest(d, grid->wxh, first, n, [&](std::size_t at, std::size_t index) {
                                   block[at] = v[index] != 0 ? 128 : 0;
                               });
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
    if (skip_line(s) && skip_line(s)) s >> encoding;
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

    const auto count = static_cast<std::size_t>(grid->size);
    std::uint8_t* v = grid->voxels.data();
    std::vector<std::uint8_t> block(std::min<std::size_t>(count, std::size_t{1} << 20));
    std::size_t placed = 0;  // voxels moved into the grid
    std::size_t held = 0;    // voxels waiting in block
    const auto place = [&] {
        walk_depth_fastest(grid->depth, grid->wxh, placed, held,
                           [&](std::size_t at, std::size_t index) { v[index] = block[at]; });
        placed += held;
        held = 0;
    };
    ByteSource source(s);
    while (placed + held < count) {
        const auto bytes = source.available();
        if (bytes.empty()) break;
        std::size_t used = 0;
        while (used < bytes.size() && placed + held < count) {
            const std::uint8_t c = bytes[used++];
            if (is_blank(c)) continue;
            block[held++] = c == '0' ? 0 : 1;
            if (held == block.size()) place();
        }
        source.consume(used);
    }
    place();
    close_input();
    if (placed < count) {
        say("  error: data ends after ", placed, " of ", count, " voxels");
        return 0;
    }
    say("  done, read ", placed, " voxels");
    return 1;
}
