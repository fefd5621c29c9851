// Two header-light writers: HIPS, a text header of one field per line and one
// frame of h rows of w pixels per depth slice (set voxels 255), and raw, the
// voxel bytes alone, each negated modulo 256.
#include <cstdint>
#include <ostream>

#include "platform/console.h"
#include "timing/TimeStamp.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/formats/voxel_io.h"

namespace {

// Writes encode(voxel) for every voxel in storage order.
template <class Encode>
void put_voxels(std::ostream& out, const Voxels& g, Encode encode)
{
    ByteSink sink(out);
    put_encoded(sink, g.voxels.data(), static_cast<std::size_t>(g.size), encode);
    sink.flush();
}

} // namespace

int VoxelFile::write_hips()
{
    say("VoxelFile::write_hips");
    int w = 0, h = 0, d = 0;
    grid->get_dimensions(w, h, d);
    std::ostream& o = *out;
    o << "Name: " << filename << '\n';
    o << "Sequence: 0\n";
    o << d << '\n';
    TimeStamp stamp;
    stamp.update();
    o << "Date/time: " << stamp.get_string() << '\n';
    o << h << '\n';
    o << w << '\n';
    o << "8\n0\n0\n";
    o << "Sequence history: \n";
    o << "Comment: \n";
    o << ".\n";
    put_voxels(o, *grid, [](std::uint8_t v) { return static_cast<std::uint8_t>(v != 0 ? 255 : 0); });
    return finish_output() ? 1 : 0;
}

int VoxelFile::write_raw_vox()
{
    say("VoxelFile::write_raw_vox");
    put_voxels(*out, *grid, [](std::uint8_t v) { return static_cast<std::uint8_t>(-v); });
    return finish_output() ? 1 : 0;
}
