// The block schematic: a tree of NBT tags (big-endian), compressed as one
// gzip stream. The tree is deflated as it is made, never held or written
// whole, straight into the binding's output.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "platform/console.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/formats/big_endian.h"
#include "voxel/formats/voxel_io.h"

namespace {

// The tag fields are signed: larger values would be read back as others.
constexpr int largest_dimension = 32767;
constexpr std::int64_t largest_count = 2147483647;

constexpr std::uint8_t tag_end = 0, tag_short = 2, tag_byte_array = 7, tag_string = 8, tag_list = 9,
                       tag_compound = 10;

void put_tag(ByteSink& sink, std::uint8_t type, std::string_view name)
{
    sink.put({&type, 1});
    write_nbt_string(sink, name);
}

void put_empty_compound_list(ByteSink& sink, std::string_view name)
{
    put_tag(sink, tag_list, name);
    const std::uint8_t element = tag_compound;
    sink.put({&element, 1});
    write_int_be(sink, 0);
}

// Deflates everything written through it, gzip framing with zlib's default
// header at the default level (the stream zlib's own gzip file writer makes),
// into file a buffer of compressed bytes at a time. Without a file every
// write fails.
class GzipBuf : public std::streambuf {
public:
    explicit GzipBuf(std::ostream* file) : file_(file)
    {
        ready_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        zlib_failed_ = !ready_;
    }
    ~GzipBuf() override
    {
        if (ready_) deflateEnd(&z_);
    }
    GzipBuf(const GzipBuf&) = delete;
    GzipBuf& operator=(const GzipBuf&) = delete;

    // Ends the stream; false when compressing or writing failed. The file is
    // closed by its owner.
    bool finish() { return run(nullptr, 0, Z_FINISH); }
    // Whether a failure was zlib's own rather than the file's.
    bool zlib_failed() const { return zlib_failed_; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // zlib counts its input in 32 bits.
        constexpr std::streamsize most = std::streamsize{1} << 30;
        for (std::streamsize done = 0; done < n; done += most)
            if (!run(reinterpret_cast<const Bytef*>(s + done), static_cast<std::size_t>(std::min(most, n - done)),
                     Z_NO_FLUSH))
                return done;
        return n;
    }
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }

private:
    bool run(const Bytef* bytes, std::size_t n, int flush)
    {
        if (!ready_ || !file_ || !*file_) return false;
        z_.next_in = const_cast<Bytef*>(bytes);
        z_.avail_in = static_cast<uInt>(n);
        for (;;) {
            z_.next_out = buffer_.data();
            z_.avail_out = static_cast<uInt>(buffer_.size());
            const int r = deflate(&z_, flush);
            if (r == Z_STREAM_ERROR) {
                zlib_failed_ = true;
                return false;
            }
            const std::size_t made = buffer_.size() - z_.avail_out;
            file_->write(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::streamsize>(made));
            if (!*file_) return false;
            if (flush == Z_FINISH ? r == Z_STREAM_END : z_.avail_out != 0) return true;
        }
    }

    std::ostream* file_;
    z_stream z_{};
    bool ready_ = false;
    bool zlib_failed_ = false;
    std::array<Bytef, 1 << 16> buffer_{};
};

// The tree, block ids from block_of for every voxel value.
void put_tree(ByteSink& sink, const Voxels& grid, const std::array<std::uint8_t, 256>& block_of)
{
    int w = 0, h = 0, d = 0;
    grid.get_dimensions(w, h, d);
    const auto n = static_cast<std::size_t>(grid.size);
    put_tag(sink, tag_compound, "Schematic");
    put_tag(sink, tag_short, "Width");
    write_short_be(sink, w);
    put_tag(sink, tag_short, "Length");
    write_short_be(sink, h);
    put_tag(sink, tag_short, "Height");
    write_short_be(sink, d);
    put_tag(sink, tag_string, "Materials");
    write_nbt_string(sink, "Alpha");
    put_tag(sink, tag_byte_array, "Blocks");
    write_int_be(sink, static_cast<int>(n));
    say("  writing ", n, " voxels");
    put_encoded(sink, grid.voxels.data(), n, [&](std::uint8_t v) { return block_of[v]; });
    say("  wrote ", n, " voxels");
    put_tag(sink, tag_byte_array, "Data");
    write_int_be(sink, static_cast<int>(n));
    sink.put_generated(n, [](std::uint8_t* out, std::size_t, std::size_t count) {
        std::fill(out, out + count, std::uint8_t{0});
    });
    put_empty_compound_list(sink, "Entities");
    put_empty_compound_list(sink, "TileEntities");
    const std::uint8_t end = tag_end;
    sink.put({&end, 1});
    sink.flush();
}

} // namespace

int VoxelFile::write_schematic()
{
    say("VoxelFile::write_schematic");
    int w = 0, h = 0, d = 0;
    grid->get_dimensions(w, h, d);
    const std::int64_t n = grid->size;
    if (w > largest_dimension || h > largest_dimension || d > largest_dimension) {
        say("VoxelFile::write_schematic error: dimensions (w x h x d) ", w, " x ", h, " x ", d, " exceed ",
            largest_dimension);
        return 0;
    }
    if (n > largest_count) {
        say("VoxelFile::write_schematic error: ", n, " voxels exceed ", largest_count);
        return 0;
    }
    say("  width ", w, ", height ", h, ", depth ", d);
    std::array<std::uint8_t, 256> block_of{};
    for (int b = 1; b < 256; ++b) block_of[b] = values_as_block_ids ? static_cast<std::uint8_t>(b) : block_id;
    GzipBuf gzip(out.get());
    std::ostream tree(&gzip);
    {
        ByteSink sink(tree);
        put_tree(sink, *grid, block_of);
    }
    if (!out || gzip.zlib_failed()) {
        say("gzip compression failed");
        return 0;
    }
    const bool finished = tree.good() && gzip.finish();
    if (!finished && gzip.zlib_failed()) {
        say("could not close compressed file");
        return 0;
    }
    if (!finished) {
        platform::say_not_written(filename);
        return 0;
    }
    if (!finish_output()) return 0;
    say("compression done");
    return 1;
}
