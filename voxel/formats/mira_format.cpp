// The mira format: a 256-byte header starting "VOXEL", three tables of axis
// coordinates, then one byte per voxel in storage order, each the voxel value
// negated modulo 256. The dimensions and tables are big-endian, the two
// offsets little-endian.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/byte_order.h"
#include "platform/console.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/formats/voxel_io.h"

namespace {

constexpr std::size_t header_bytes = 256;
constexpr int largest_dimension = 65535;
constexpr std::array<std::uint8_t, 5> magic{'V', 'O', 'X', 'E', 'L'};

// The dimensions: the low 16 bits of value, big-endian.
void put_dimension(std::uint8_t* at, int value) { platform::put_big_endian(at, static_cast<std::uint16_t>(value)); }

int get_dimension(const std::uint8_t* at) { return platform::get_big_endian<std::uint16_t>(at); }

// The stored byte is the value negated modulo 256, its own inverse.
constexpr std::uint8_t negate(std::uint8_t v) { return static_cast<std::uint8_t>(-v); }

// Entries i * 0.01 for i = 0 .. n - 1, each a big-endian double. Every
// table is a prefix of the longest one a 16-bit extent allows, made once.
std::span<const std::uint8_t> table(int n)
{
    static const std::vector<std::uint8_t> longest = [] {
        std::vector<std::uint8_t> bytes(sizeof(double) * largest_dimension);
        for (int i = 0; i < largest_dimension; ++i) {
            const double v = platform::big_endian(static_cast<double>(i) * 0.01);
            std::memcpy(bytes.data() + sizeof v * static_cast<std::size_t>(i), &v, sizeof v);
        }
        return bytes;
    }();
    return {longest.data(), sizeof(double) * static_cast<std::size_t>(n)};
}

} // namespace

int VoxelFile::write_mira()
{
    int w = 0, h = 0, d = 0;
    grid->get_dimensions(w, h, d);
    // 16-bit fields would store a cut model; refuse instead.
    if (w > largest_dimension || h > largest_dimension || d > largest_dimension) {
        say("VoxelFile::write_mira error: dimensions (d x h x w) ", d, " x ", h, " x ", w, " exceed ",
            largest_dimension);
        return 0;
    }

    std::vector<std::uint8_t> head(header_bytes, 0);
    std::copy(magic.begin(), magic.end(), head.begin());
    head[5] = 26;
    put_dimension(&head[8], d);
    put_dimension(&head[10], w);
    put_dimension(&head[12], h);
    const auto tables_at = static_cast<std::uint32_t>(header_bytes);
    platform::put_little_endian(&head[16], tables_at);
    platform::put_little_endian(&head[20], tables_at + 8 * static_cast<std::uint32_t>(w + h + d));
    {
        ByteSink sink(*out);
        sink.put(head);
        for (const int n : {d, w, h}) sink.put(table(n));
        put_encoded(sink, grid->voxels.data(), static_cast<std::size_t>(grid->size), negate);
        sink.flush();
    }
    if (!finish_output()) return 0;
    return 1;
}

int VoxelFile::read_mira()
{
    say("VoxelFile::read_mira");
    ByteSource source(*in);
    std::array<std::uint8_t, header_bytes> head{};
    const std::size_t got = source.read_into(head.data(), head.size());
    // The magic is compared over the bytes there are.
    if (!std::equal(magic.begin(), magic.begin() + std::min(got, magic.size()), head.begin()) ||
        got < magic.size()) {
        say("  error: expected VOXEL at the start of the file");
        release_input();
        return 0;
    }
    if (got < header_bytes) {
        say("  error: file ends after ", got, " of ", header_bytes, " header bytes");
        close_input();
        release_input();
        return 0;
    }
    say("  version: ", head[6] | head[7] << 8);
    const int d = get_dimension(&head[8]);
    const int w = get_dimension(&head[10]);
    const int h = get_dimension(&head[12]);
    say("  dimensions (d x h x w): ", d, " x ", h, " x ", w);

    const auto tables_at = platform::get_little_endian<std::uint32_t>(&head[16]);
    const auto voxels_at = platform::get_little_endian<std::uint32_t>(&head[20]);
    if (voxels_at < tables_at) {
        say("  error: voxel offset ", voxels_at, " lies before table offset ", tables_at);
        close_input();
        release_input();
        return 0;
    }
    if (!grid->init(w, h, d, init_flag)) {
        close_input();
        release_input();
        return 0;
    }
    // The tables are taken to start right after the header.
    source.skip(voxels_at - tables_at);

    const auto count = static_cast<std::size_t>(grid->size);
    std::uint8_t* v = grid->voxels.data();
    const std::size_t read = count == 0 ? 0 : source.read_into(v, count);
    std::uint64_t set = 0;
    for (std::size_t i = 0; i < read; ++i) {
        v[i] = negate(v[i]);
        set += v[i] != 0;
    }
    close_input();
    release_input();
    if (read < count) {
        say("  error: data ends after ", read, " of ", count, " voxels");
        return 0;
    }
    say("  read ", set, " voxels");
    grid->types_from_voxels();
    grid->notify_refs();
    return 1;
}
