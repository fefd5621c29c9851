// BMP: the uncompressed 24-bit writer. Rows bottom-up, pixels as blue, green,
// red, each row padded with zero bytes to a multiple of 4.
#include <cstdint>
#include <string>

#include "image/Image.h"
#include "image/little_endian.h"
#include "image/raster_io.h"
#include "platform/byte_io.h"
#include "platform/console.h"

namespace {

constexpr std::uint32_t header_bytes = 54;

} // namespace

int Image::save_bmp_file(const std::string& filename) const
{
    say("Image::save_bmp_file(", filename, ")");
    if (image_detail::refuse_unstored(*this, filename)) return 0;
    const std::uint64_t row = (3 * std::uint64_t{static_cast<std::uint32_t>(width)} + 3) / 4 * 4;
    const std::uint64_t raster = row * static_cast<std::uint32_t>(height);
    if (raster + header_bytes > UINT32_MAX) {
        say("error: ", width, " x ", height, " pixels do not fit a BMP file [", filename, "]");
        return 0;
    }
    // An older image there stays whole until this one is.
    OutputFile out(filename, OutputFile::Create::replacing);
    if (!out.is_open()) {
        say("error creating [", filename, "]");
        return 0;
    }
    out.write("BM", 2);
    write_uint32(static_cast<std::uint32_t>(raster) + header_bytes, out);
    write_uint32(0, out);  // two reserved 16-bit fields
    write_uint32(header_bytes, out);
    write_uint32(40, out);  // size of the information header
    write_int32(width, out);
    write_int32(height, out);  // positive: bottom-up rows
    out.write("\x01\x00\x18\x00", 4);  // one plane, 24 bits per pixel
    write_uint32(0, out);  // no compression
    write_uint32(static_cast<std::uint32_t>(raster), out);
    write_int32(2925, out);  // pixels per metre, horizontal and vertical
    write_int32(2925, out);
    write_uint32(0, out);  // colours in the palette
    write_uint32(0, out);  // important colours

    ByteSink sink(out);
    const int bpp = bytes_per_pixel;
    const std::size_t pad = static_cast<std::size_t>(row - 3 * std::uint64_t{static_cast<std::uint32_t>(width)});
    image_detail::put_rows(sink, *this, false, 3, pad, [bpp](const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
        image_detail::colour_run(src, n, bpp, image_detail::ColourOrder::bgr, dst);
    });
    sink.flush();
    return image_detail::finish_file(out, filename) ? 1 : 0;
}
