// The vt format (dimensions, then the values as (1 - value) runs and an
// optional section of type runs) and the "#voxel" format (a bounding box,
// dimensions and a type word, then the values as plain runs). Both share the
// run codec of the kerdal format; only the value coding differs.
#include <iostream>
#include <string>

#include "platform/console.h"
#include "platform/console_text.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/formats/voxel_io.h"

namespace {

constexpr RunCoding vt_value_coding = complement_run_coding();
// Type runs group the low seven bits; reading adds the run byte as it is.
constexpr RunCoding vt_type_coding = low_seven_bits_run_coding();
constexpr RunCoding voxel_coding = identity_run_coding();

} // namespace

int VoxelFile::read_vt()
{
    if (!read_magic_word("#vt")) return 0;
    std::istream& s = *in;
    int depth_ = 0, height_ = 0, width_ = 0;
    if (!(s >> bounded(depth_) >> bounded(height_) >> bounded(width_))) {
        say("  error reading header");
        return 0;
    }
    say("d x h x w = [", depth_, " x ", height_, " x ", width_, "]");
    if (!grid->init(width_, height_, depth_, init_flag)) return 0;

    s.get();  // the byte after the width, whatever it is

    const auto count = static_cast<std::uint64_t>(grid->size);
    ByteSource source(s);
    const RunDecodeResult values = decode_runs(source, grid->voxels.data(), count, vt_value_coding,
                                               RunStore::fill, /*dest_zeroed=*/true);
    if (runs_damaged(values, count)) return 0;

    // The type section is optional: the writer leaves it out without a types
    // array, so input that ends here is complete. One that starts must be whole.
    std::uint64_t typed = 0;
    if (count != 0 && !source.at_end()) {
        const bool store = grid->has_types();
        const RunDecodeResult types = decode_runs(source, store ? grid->types.data() : nullptr, count,
                                                  vt_type_coding, store ? RunStore::add_keep_top : RunStore::none);
        if (runs_damaged(types, count)) return 0;
        typed = types.voxels_by_byte[0];
    }
    close_input();
    say("  read ", values.voxels_by_byte[0], " voxels, ", typed, " types");
    grid->notify_refs();
    return 1;
}

int VoxelFile::write_vt()
{
    int width_ = 0, height_ = 0, depth_ = 0;
    grid->get_dimensions(width_, height_, depth_);
    std::ostream& o = *out;
    o << "#vt" << '\n' << depth_ << '\n' << height_ << '\n' << width_ << '\n';
    const auto count = static_cast<std::size_t>(grid->size);
    std::uint64_t value_bytes = 0;
    std::uint64_t type_bytes = 0;
    {
        ByteSink sink(o);
        value_bytes = encode_runs({grid->voxels.data(), count}, sink, vt_value_coding).bytes;
        if (grid->has_types()) type_bytes = encode_runs({grid->types.data(), count}, sink, vt_type_coding).bytes;
        sink.flush();
    }
    if (!finish_output()) return 0;
    say("  wrote ", grid->size, " voxels, in ", value_bytes, " bytes, types in ", type_bytes, " bytes");
    return 1;
}

int VoxelFile::read_voxel()
{
    if (!read_magic_word("#voxel")) return 0;
    std::istream& s = *in;
    // Each separator is one non-blank character, whichever it is.
    // Labels are any word and only the type word is shown: each is kept to
    // the keyword bound, the rest of a longer one passed over.
    char sep = 0;
    std::string label;
    const auto word = [&](std::string& w) -> std::istream& {
        read_word(s, w);
        skip_rest_of_word(s);
        return s;
    };
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    int a = 0, b = 0, c = 0;
    std::string type_word;
    word(label) >> sep >> bounded(x0) >> sep >> bounded(x1) >> sep >> sep >> bounded(y0) >> sep >> bounded(y1) >> sep >>
        sep >> bounded(z0) >> sep >> bounded(z1) >> sep;
    word(label) >> sep >> bounded(a) >> sep >> bounded(b) >> sep >> bounded(c) >> sep;
    word(label);
    word(type_word);
    if (!s) {
        say("  error reading header");
        return 0;
    }
    std::cout << "bbox [" << x0 << "," << x1 << "][" << y0 << "," << y1 << "][" << z0 << ", " << z1 << "]\n"
              << "dim [" << a << "," << b << "," << c << "]\n";
    say("type ", echo(type_word));
    if (!grid->init(c, b, a, init_flag)) return 0;

    s.get();  // the line end after the type word, whatever byte it is

    const auto count = static_cast<std::uint64_t>(grid->size);
    ByteSource source(s);
    const RunDecodeResult r =
        decode_runs(source, grid->voxels.data(), count, voxel_coding, RunStore::fill, /*dest_zeroed=*/true);
    if (runs_damaged(r, count)) return 0;
    close_input();
    say("  read ", r.voxels_by_byte[0], " voxels");
    grid->types_from_voxels();
    grid->notify_refs();
    return 1;
}
