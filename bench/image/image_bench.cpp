// Image files and operations on a 4096 x 4096 colour image (48 MiB).
// Targets: P6 read, P6 and BMP written at 500 MB/s or more; P3 read at
// 100 MB/s of text or more; every operation in under 0.3 s.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "image/Image.h"
#include "bench/bench_support.h"
#include "platform/console.h"

namespace {

constexpr int side = 4096;

using bench_support::scratch;

// A picture with structure: a disc of the marker colour on scrambled bytes,
// a grey ring around it and a black frame.
const Image& picture()
{
    // Built once, on the first call, and shared by every benchmark, so each one reads the same 48
    // MiB picture; later calls only return the reference.
    static const std::unique_ptr<Image> img = [] {
        auto p = std::make_unique<Image>(side, side, 3);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // The product wraps modulo 2^32 because the int index meets an unsigned constant,
                // and its top three bytes give the three channels of the scrambled background.
                const auto h = static_cast<std::uint32_t>((x + y * side) * 2654435761u);
                // dx and dy lie in -2048..2047, so r2 stays at or below 8,388,608 and fits an int;
                // the disc has radius 1000 and the ring reaches to 1100.
                const int dx = x - side / 2, dy = y - side / 2, r2 = dx * dx + dy * dy;
                // The 8-pixel frame is tested first; the disc and ring end at 1100 from the
                // centre, inside 2040, so they never reach it anyway.
                if (x < 8 || y < 8 || x >= side - 8 || y >= side - 8)
                    p->set_pixel(x, y, 0, 0, 0);
                else if (r2 < 1000 * 1000)
                    p->set_pixel(x, y, Image::marker_red, Image::marker_green, Image::marker_blue);
                else if (r2 < 1100 * 1100)
                    p->set_pixel(x, y, 128, 128, 128);
                else
                    p->set_pixel(x, y, h >> 24, h >> 16, h >> 8);
            }
        return p;
    }();
    return *img;
}

// Writes the picture to the scratch folder as BMP or P6 and aborts when saving fails, so a read
// benchmark never starts without its input.
std::string written(const char* name, bool bmp)
{
    const std::string path = (scratch() / name).string();
    const QuietConsole quiet;
    if (!(bmp ? picture().save_bmp_file(path) : picture().save_ppm_file(path, "", 0))) std::abort();
    return path;
}

// The picture as P3 text, made here so the reader is timed on its own.
const std::string& p3_file()
{
    static const std::string path = [] {
        const std::string p = (scratch() / "text.ppm").string();
        // With side 4096 the header is "P3\n4096 4096\n255\n".
        std::string text = "P3\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
        const Image& img = picture();
        // Values are at most 255, so three of the eight chars are ever used; to_chars adds no
        // terminator, and the end pointer marks the digits instead.
        char number[8];
        // Rows are emitted from the last row of data to the first, so the file's first line of
        // numbers holds data row side-1.
        for (int y = side - 1; y >= 0; --y) {
            for (int x = 0; x < side; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Pixels are stored three bytes each, row after row: x=1, y=0, c=2 gives index
                    // 5.
                    const std::uint8_t v = img.data[(static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)];
                    // Widening to int makes to_chars print the value as decimal digits, not as a
                    // character.
                    const auto end = std::to_chars(number, number + sizeof number, int{v}).ptr;
                    text.append(number, end);
                    text += ' ';
                }
            text += '\n';
        }
        // The text is built whole in memory and written in one stream, so creating it stays
        // outside every timed loop.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }();
    return path;
}

void BM_write_p6(benchmark::State& state)
{
    const Image& img = picture();
    const std::string path = (scratch() / "out.ppm").string();
    const QuietConsole quiet;
    for (auto _ : state) benchmark::DoNotOptimize(img.save_ppm_file(path, "", 0));
    // Throughput counts the pixel bytes (4096 x 4096 x 3), not the file size, so the header is
    // left out.
    state.SetBytesProcessed(state.iterations() * std::int64_t{side} * side * 3);
}

void BM_write_mask(benchmark::State& state)
{
    const Image& img = picture();
    const std::string path = (scratch() / "out.pgm").string();
    const QuietConsole quiet;
    for (auto _ : state) benchmark::DoNotOptimize(img.save_ppm_file(path, "", 1));
    // With the last argument 1 the figure counts one byte per pixel, 16 MiB per pass.
    state.SetBytesProcessed(state.iterations() * std::int64_t{side} * side);
}

void BM_write_bmp(benchmark::State& state)
{
    const Image& img = picture();
    const std::string path = (scratch() / "out.bmp").string();
    const QuietConsole quiet;
    for (auto _ : state) benchmark::DoNotOptimize(img.save_bmp_file(path));
    state.SetBytesProcessed(state.iterations() * std::int64_t{side} * side * 3);
}

void BM_read_p6(benchmark::State& state)
{
    const std::string path = written("in.ppm", false);
    const QuietConsole quiet;
    for (auto _ : state) {
        // The image is made inside the loop, so each pass times a fresh load into a new object.
        Image img(3);
        if (img.load_ppm_file(path, "", 0) != 1) std::abort();
    }
    // P6 throughput uses the file's real size, header included.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_read_p3(benchmark::State& state)
{
    const std::string& path = p3_file();
    const QuietConsole quiet;
    for (auto _ : state) {
        Image img(3);
        if (img.load_ppm_file(path, "", 0) != 1) std::abort();
    }
    // Counting file bytes gives the rate in text read, the unit the P3 target uses.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

// An operation on a fresh copy of the picture each time (the copy untimed).
template <class Op>
void on_copy(benchmark::State& state, Op op)
{
    const QuietConsole quiet;
    for (auto _ : state) {
        // Timing stops for the copy; DoNotOptimize on its data pointer keeps the compiler from
        // dropping the copy as unused.
        state.PauseTiming();
        Image img(picture());
        std::uint8_t* touch = img.data.data();
        benchmark::DoNotOptimize(touch);
        state.ResumeTiming();
        op(img);
        // ClobberMemory makes the operation's writes count as done before the next pass starts.
        benchmark::ClobberMemory();
    }
}

// These match the disc and ring colours of picture(), so find_neighbours and dilate meet pixels
// they act on.
const std::uint8_t marker[3] = {Image::marker_red, Image::marker_green, Image::marker_blue};
const std::uint8_t grey[3] = {128, 128, 128};

// Here the copy itself is the work timed, which on_copy leaves out.
void BM_copy(benchmark::State& state)
{
    for (auto _ : state) {
        Image img(picture());
        benchmark::DoNotOptimize(img.data.data());
    }
}
void BM_fill(benchmark::State& state) { on_copy(state, [](Image& i) { i.fill(7); }); }
void BM_invert(benchmark::State& state) { on_copy(state, [](Image& i) { i.invert(); }); }
void BM_threshold(benchmark::State& state) { on_copy(state, [](Image& i) { i.threshold(100); }); }
void BM_scale_values(benchmark::State& state) { on_copy(state, [](Image& i) { i.scale_values(0.75); }); }
void BM_blend(benchmark::State& state) { on_copy(state, [](Image& i) { i.blend(picture(), 0.3); }); }
// The grey ring in the picture gives this replacement pixels to change.
void BM_replace_colour(benchmark::State& state) { on_copy(state, [](Image& i) { i.replace_colour(128, 128, 128, 1, 2, 3); }); }
void BM_vertical_flip(benchmark::State& state) { on_copy(state, [](Image& i) { i.vertical_flip(); }); }
void BM_resize_down(benchmark::State& state) { on_copy(state, [](Image& i) { i.resize(3000, 3000); }); }
void BM_resize_up(benchmark::State& state) { on_copy(state, [](Image& i) { i.resize(6000, 6000); }); }
void BM_sub_sample(benchmark::State& state) { on_copy(state, [](Image& i) { benchmark::DoNotOptimize(i.sub_sample(4)); }); }
void BM_draw_lines(benchmark::State& state)
{
    on_copy(state, [](Image& i) {
        // k steps 0, 64, ... 4032, so 64 lines run from the left edge to the right; k=0 draws the
        // diagonal from (0,0) to (4095,4095).
        for (int k = 0; k < side; k += 64) i.draw_line(0, k, side - 1, side - 1 - k, 255, 0, 0);
    });
}
void BM_bounding_box(benchmark::State& state) { on_copy(state, [](Image& i) { i.compute_bounding_box(); }); }
void BM_print_blue(benchmark::State& state) { on_copy(state, [](Image& i) { i.print_blue(); }); }
void BM_find_boundary(benchmark::State& state) { on_copy(state, [](Image& i) { i.find_boundary(); }); }
void BM_find_neighbours(benchmark::State& state) { on_copy(state, [](Image& i) { i.find_neighbours(marker, grey); }); }
void BM_dilate(benchmark::State& state) { on_copy(state, [](Image& i) { i.dilate(marker); }); }

} // namespace

// Wall-clock time in milliseconds, so time spent waiting on file reads and writes is counted too.
BENCHMARK(BM_write_p6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_write_mask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_write_bmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_p6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_p3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_invert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_threshold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_scale_values)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_blend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_replace_colour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vertical_flip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_resize_down)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_resize_up)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sub_sample)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_draw_lines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_bounding_box)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_print_blue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find_boundary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find_neighbours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_dilate)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
