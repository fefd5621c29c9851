#pragma once
// What the image writers share: the refusal of an image without storage,
// rows converted a buffer at a time into a byte sink, and the closing check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "image/Image.h"
#include "image/pixel_layout.h"
#include "platform/byte_io.h"
#include "platform/console.h"

namespace image_detail {

// An image with pixels but no bytes behind them is not written: its file
// would claim pixels it does not have.
inline bool refuse_unstored(const Image& img, const std::string& path)
{
    if (!img.lacks_storage()) return false;
    say("error: no pixel storage to write to [", path, "]");
    return true;
}

// The writers' last step: the complete image takes its place at path; true
// when it did, else after the line that says why.
inline bool finish_file(OutputFile& out, const std::string& path)
{
    return platform::say_if_not_placed(out.replace(), path);
}

// Three colour bytes per pixel in file order.
enum class ColourOrder { rgb, bgr };

// n pixels of bpp bytes at src as three colour bytes each at dst; a grey
// pixel gives its byte three times, an alpha byte is dropped.
inline void colour_run(const std::uint8_t* src, std::size_t n, int bpp, ColourOrder order, std::uint8_t* dst)
{
    if (bpp == 3 && order == ColourOrder::rgb) {
        std::memcpy(dst, src, 3 * n);
        return;
    }
    const std::size_t r = order == ColourOrder::rgb ? 0 : 2, b = 2 - r;
    with_pixel_size(bpp, [&](auto pixel) {
        constexpr std::size_t step = decltype(pixel)::value;
        for (std::size_t i = 0; i < n; ++i, src += step, dst += 3) {
            if constexpr (step == 1) {
                dst[0] = dst[1] = dst[2] = src[0];
            } else {
                dst[r] = src[0];
                dst[1] = src[1];
                dst[b] = src[2];
            }
        }
    });
}

// Writes the rows of img (top row first when top_down), each pixel as
// out_bytes bytes made by convert(src, n, dst) for runs of n pixels, and pad
// zero bytes after each row.
template <class Convert>
void put_rows(ByteSink& sink, const Image& img, bool top_down, std::size_t out_bytes, std::size_t pad, Convert convert)
{
    const auto bpp = static_cast<std::size_t>(img.bytes_per_pixel);
    const auto width = static_cast<std::size_t>(img.width);
    const std::size_t run = std::max<std::size_t>(1, sink.capacity() / out_bytes);
    for (int k = 0; k < img.height; ++k) {
        const int y = top_down ? img.height - 1 - k : k;
        const std::uint8_t* row = img.data.data() + static_cast<std::size_t>(y) * width * bpp;
        for (std::size_t x = 0; x < width; x += run) {
            const std::size_t n = std::min(run, width - x);
            std::uint8_t* dst = sink.reserve(n * out_bytes);
            convert(row + x * bpp, n, dst);
            sink.commit(dst + n * out_bytes);
        }
        if (pad != 0) {
            std::uint8_t* dst = sink.reserve(pad);
            std::memset(dst, 0, pad);
            sink.commit(dst + pad);
        }
    }
}

} // namespace image_detail
