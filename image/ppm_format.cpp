// PPM and PGM: the reader of P6, P3, P5 and P2, the colour P6 writer and the
// P5 mask writer; loading by name.
//
// The header is read and checked in full before the image changes; the
// raster then goes through one buffered cursor, raw samples in blocks and
// decimal ones parsed from the buffer.
#include <climits>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "image/Image.h"
#include "image/pixel_layout.h"
#include "image/raster_io.h"
#include "platform/byte_io.h"
#include "platform/console.h"
#include "platform/console_text.h"

namespace {

// Path rule: the file name itself, or "./directory/filename".
std::string join_path(const std::string& filename, const std::string& directory)
{
    return directory.empty() ? filename : "./" + directory + "/" + filename;
}

// ---------------------------------------------------------------------------
// Input

// The input a byte at a time or a block at a time, over the buffer of a
// ByteSource; what it passed is consumed from the source.
class Cursor {
public:
    explicit Cursor(ByteSource& src) : src_(src) {}
    ~Cursor() { src_.consume(static_cast<std::size_t>(p_ - start_)); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // The next byte, or -1 at the end of the input.
    int peek() { return p_ != end_ || refill() ? *p_ : -1; }
    void advance() { ++p_; }
    // Up to max of the next bytes (none only at the end), passed at once.
    std::span<const std::uint8_t> take(std::size_t max)
    {
        if (p_ == end_ && !refill()) return {};
        const std::size_t n = std::min(max, static_cast<std::size_t>(end_ - p_));
        const std::uint8_t* at = p_;
        p_ += n;
        return {at, n};
    }

private:
    bool refill()
    {
        src_.consume(static_cast<std::size_t>(p_ - start_));
        const auto bytes = src_.available(1);
        start_ = p_ = bytes.data();
        end_ = p_ + bytes.size();
        return p_ != end_;
    }

    ByteSource& src_;
    const std::uint8_t* start_ = nullptr;
    const std::uint8_t* p_ = nullptr;
    const std::uint8_t* end_ = nullptr;
};

// The longest header line, the bound of the voxel readers' header lines, and
// the longest number: a longer one ends the read where the end of the input
// would, so input without a line feed or without the end of a number (a link
// to /dev/zero, a pipe) is never read on.
constexpr std::size_t line_bytes = keyword_bytes;
constexpr std::size_t number_bytes = keyword_bytes;

// Header text as it is parsed, none of its lines longer than line_bytes.
// With Span::line it is one line, which ends at a line feed (taken by
// finish) or at the end of the input; with Span::lines line feeds pass as
// white space. Taking a byte that would make a line longer ends the text
// there instead, and cut() tells. The first bytes are kept for the console.
class HeaderText {
public:
    enum class Span { line, lines };
    HeaderText(Cursor& in, Span span) : in_(in), span_(span) {}

    // The next byte of the text, or -1 where it ends.
    int peek()
    {
        if (cut_) return -1;
        const int c = in_.peek();
        return c == '\n' && span_ == Span::line ? -1 : c;
    }
    void advance()
    {
        const int c = in_.peek();
        if (c != '\n' && column_ == line_bytes) {
            cut_ = true;
            return;
        }
        column_ = c == '\n' ? 0 : column_ + 1;
        if (kept_.size() <= echo_bytes) kept_ += static_cast<char>(c);
        in_.advance();
    }
    // Passes the rest of the line and its line feed.
    void finish()
    {
        while (peek() >= 0) advance();
        if (!cut_ && in_.peek() == '\n') in_.advance();
    }
    bool cut() const { return cut_; }
    // The start of the text, enough to show it bounded.
    const std::string& kept() const { return kept_; }

private:
    Cursor& in_;
    Span span_;
    std::size_t column_ = 0;
    bool cut_ = false;
    std::string kept_;
};

constexpr bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

enum class Number { read, none, endless };

// The next decimal int as stream extraction reads one: whitespace skipped,
// an optional sign, digits. none when there is none or it does not fit;
// endless when sign and digits would pass number_bytes (the rest stays).
template <class Input>
Number next_int(Input& in, int& value)
{
    int c = in.peek();
    while (c >= 0 && is_space(c)) {
        in.advance();
        c = in.peek();
    }
    bool negative = false;
    std::size_t length = 0;
    if (c == '+' || c == '-') {
        negative = c == '-';
        in.advance();
        ++length;
        c = in.peek();
    }
    if (!is_digit(c)) return Number::none;
    std::int64_t v = 0;
    for (; is_digit(c); c = in.peek(), ++length) {
        if (length == number_bytes) return Number::endless;
        if (v <= std::int64_t{INT_MAX} + 1) v = v * 10 + (c - '0');
        in.advance();
    }
    if (v > std::int64_t{INT_MAX} + (negative ? 1 : 0)) return Number::none;
    value = static_cast<int>(negative ? -v : v);
    return Number::read;
}

// Where the samples of the file go: rows from the top of the picture down,
// a colour sample into its byte, a grey one scaled into all three.
class RasterFill {
public:
    RasterFill(Image& img, bool grey, int maxval)
        : img_(img), grey_(grey), bpp_(static_cast<std::size_t>(img.bytes_per_pixel)),
          row_samples_(static_cast<std::size_t>(img.width) * (grey ? 1 : 3))
    {
        // A sample above maxval is white: scaled, it would wrap in 8 bits.
        for (int s = 0; s < 256; ++s) {
            const int v = static_cast<int>(std::floor(double(s) / maxval * 255 + 0.5));
            scale_[s] = static_cast<std::uint8_t>(std::min(v, 255));
        }
        start_row(img.height - 1);
    }

    std::uint64_t total() const { return std::uint64_t{row_samples_} * static_cast<std::uint64_t>(img_.height); }
    bool done() const { return y_ < 0; }
    // Samples left in the current row.
    std::size_t row_left() const { return left_; }

    void put(std::uint8_t v)
    {
        if (grey_) {
            const std::uint8_t g = scale_[v];
            p_[0] = g;
            if (bpp_ > 1) p_[1] = p_[2] = g;
            p_ += bpp_;
        } else {
            if (channel_ < bpp_) p_[channel_] = v;
            if (++channel_ == 3) {
                channel_ = 0;
                p_ += bpp_;
            }
        }
        if (--left_ == 0) start_row(y_ - 1);
    }
    // Raw samples that are the image's own bytes (three-byte colour): the
    // rest of the row at once.
    bool direct() const { return !grey_ && bpp_ == 3; }
    void put_direct(std::span<const std::uint8_t> bytes)
    {
        std::memcpy(p_, bytes.data(), bytes.size());
        p_ += bytes.size();
        left_ -= bytes.size();
        if (left_ == 0) start_row(y_ - 1);
    }

private:
    void start_row(int y)
    {
        y_ = y;
        channel_ = 0;
        left_ = y < 0 ? 0 : row_samples_;
        if (y >= 0) p_ = img_.data.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(img_.width) * bpp_;
    }

    Image& img_;
    bool grey_;
    std::size_t bpp_;
    std::size_t row_samples_;
    std::uint8_t scale_[256];
    int y_ = 0;
    std::uint8_t* p_ = nullptr;
    std::size_t channel_ = 0;
    std::size_t left_ = 0;
};

// Raw samples, a block at a time; the number read.
std::uint64_t read_raw(Cursor& in, RasterFill& fill)
{
    std::uint64_t n = 0;
    while (!fill.done()) {
        const auto bytes = in.take(fill.row_left());
        if (bytes.empty()) break;
        n += bytes.size();
        if (fill.direct()) {
            fill.put_direct(bytes);
        } else {
            for (const std::uint8_t b : bytes) fill.put(b);
        }
    }
    return n;
}

// Decimal samples, each stored as its low 8 bits; the number read.
std::uint64_t read_decimal(Cursor& in, RasterFill& fill)
{
    std::uint64_t n = 0;
    int v = 0;
    while (!fill.done() && next_int(in, v) == Number::read) {
        fill.put(static_cast<std::uint8_t>(v));
        ++n;
    }
    return n;
}

struct Header {
    bool grey = false;
    bool raw = false;
    int width = 0;
    int height = 0;
    int maxval = 0;
};

bool ends_before(const std::string& path, const char* what)
{
    say("error: [", path, "] ends before its ", what);
    return false;
}

// The header, checked in full; false after its error line.
bool read_header(Cursor& in, Header& h, int bpp, const std::string& path, bool verbose)
{
    // The type is its first two bytes, judged before the rest of its line
    // is passed.
    HeaderText first_line(in, HeaderText::Span::line);
    for (int k = 0; k < 2 && first_line.peek() >= 0; ++k) first_line.advance();
    const std::string type = first_line.kept();
    if (verbose) say("read image type [", echo(type), "]");
    if (type == "P6" || type == "P3" || type == "P5" || type == "P2") {
        h.grey = type[1] == '5' || type[1] == '2';
        h.raw = type[1] == '6' || type[1] == '5';
    } else {
        say("error: binary/ascii PPM (P6/P3) or binary/ascii PGM only (P5/P2)");
        return false;
    }
    first_line.finish();
    if (first_line.cut()) return ends_before(path, "dimensions");

    // Empty lines and comment lines, then the dimension line.
    bool dimensions = false;
    for (;;) {
        if (in.peek() < 0) return ends_before(path, "dimensions");
        HeaderText line(in, HeaderText::Span::line);
        const int first = line.peek();
        const bool skipped = first < 0 || first == '#';
        if (!skipped)
            dimensions = next_int(line, h.width) == Number::read && next_int(line, h.height) == Number::read;
        line.finish();
        if (verbose) say("read comment line [", echo(line.kept()), "]");
        if (line.cut()) return ends_before(path, "dimensions");
        if (!skipped) break;
    }
    if (!dimensions || h.width < 1 || h.height < 1) {
        say("error: no width and height in [", path, "]");
        return false;
    }
    if (verbose) say("  image dimensions: ", h.width, " x ", h.height);
    if (!image_detail::byte_count_fits_int(h.width, h.height, bpp)) {
        say("error: ", h.width, " x ", h.height, " pixels are too many in [", path, "]");
        return false;
    }
    {
        HeaderText text(in, HeaderText::Span::lines);
        const Number maxval = next_int(text, h.maxval);
        if (maxval == Number::endless || text.cut() || (maxval == Number::none && text.peek() < 0))
            return ends_before(path, "maxval");
        if (maxval == Number::none) {
            say("error: no maxval in [", path, "]");
            return false;
        }
    }
    if (h.maxval < 1 || h.maxval > 255) {
        say("error: maxval ", h.maxval, " is not from 1 to 255 in [", path, "]");
        return false;
    }
    // One separator byte before a raw raster; decimal samples skip their own.
    if (h.raw && in.peek() >= 0) in.advance();
    return true;
}

// The header and raster of the P6 and P5 writers.
void put_ppm(const Image& img, std::ostream& out, ByteSink& sink, bool mask)
{
    out << (mask ? "P5" : "P6 ") << '\n' << img.width << ' ' << img.height << '\n' << (mask ? "1" : "255") << '\n';
    const int bpp = img.bytes_per_pixel;
    if (mask) {
        image_detail::with_pixel_size(bpp, [&](auto pixel) {
            image_detail::put_rows(sink, img, true, 1, 0, [](const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
                constexpr std::size_t step = decltype(pixel)::value;
                for (std::size_t i = 0; i < n; ++i) dst[i] = src[i * step] != 0;
            });
        });
    } else {
        image_detail::put_rows(sink, img, true, 3, 0, [bpp](const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
            image_detail::colour_run(src, n, bpp, image_detail::ColourOrder::rgb, dst);
        });
    }
}

// Announces the save and refuses an image without storage before open()
// gives the output (or null, having said why); then writes the image there.
// True when the output took every byte.
template <class Open>
bool save_ppm_into(const Image& img, const std::string& path, bool mask, Open open)
{
    say("save_ppm_file(", path, ")");
    if (image_detail::refuse_unstored(img, path)) return false;
    std::ostream* out = open();
    if (!out) return false;
    ByteSink sink(*out);
    put_ppm(img, *out, sink, mask);
    sink.flush();
    return out->good();
}

} // namespace

// ---------------------------------------------------------------------------

int Image::load_file(const std::string& filename)
{
    if (filename.ends_with("ppm") || filename.ends_with("pgm")) return load_ppm_file(filename, "", 0);
    if (filename.ends_with("jpg")) return load_jpg_file(filename);
    say("Image::load_file: unknown extension in [", filename, "]");
    return 0;
}

int Image::load_ppm_file(const std::string& filename, const std::string& directory, int verbose)
{
    const std::string path = join_path(filename, directory);
    if (verbose) say("load_ppm_file(", path, ")");
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        say("error opening [", path, "]");
        return 0;
    }
    ByteSource source(file);
    Cursor in(source);

    Header h;
    if (!read_header(in, h, bytes_per_pixel, path, verbose)) return 0;

    const std::size_t bytes = static_cast<std::size_t>(std::int64_t{h.width} * h.height * bytes_per_pixel);
    if (verbose) say("  allocating ", bytes, " bytes");
    platform::HeapArray pixels;
    if (!pixels.try_allocate(bytes)) {
        say("error: out of memory for ", bytes, " bytes reading [", path, "]");
        return 0;
    }
    data = std::move(pixels);
    width = h.width;
    height = h.height;
    nr_pixels = h.width * h.height;

    RasterFill fill(*this, h.grey, h.maxval);
    const std::uint64_t read = h.raw ? read_raw(in, fill) : read_decimal(in, fill);
    if (read != fill.total()) {
        say("  error: data ends after ", read, " of ", fill.total(), " samples");
        return 0;
    }
    return 1;
}

int Image::save_ppm_file(const std::string& filename, const std::string& directory, int mask) const
{
    std::string path = join_path(filename, directory);
    const char* suffix = mask ? ".pgm" : ".ppm";
    if (path.find(suffix) == std::string::npos) path += suffix;
    std::optional<OutputFile> file;
    const bool streamed = save_ppm_into(*this, path, mask != 0, [&]() -> std::ostream* {
        // An older image there stays whole until this one is.
        file.emplace(path, OutputFile::Create::replacing);
        if (file->is_open()) return &*file;
        say("error creating [", path, "]");
        return nullptr;
    });
    // A failed write is reported here; a refusal has said why.
    if (!file || !file->is_open() || (!streamed && file->good())) return 0;
    return image_detail::finish_file(*file, path) && streamed ? 1 : 0;
}

int Image::save_ppm_stream(std::ostream& out, const std::string& path, int mask) const
{
    return save_ppm_into(*this, path, mask != 0, [&out] { return &out; }) ? 1 : 0;
}
