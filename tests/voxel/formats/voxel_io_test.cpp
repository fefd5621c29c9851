#include "voxel/formats/voxel_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"


namespace {

// The plain definition of the runs, one voxel at a time.
std::vector<std::uint8_t> reference_runs(const std::vector<std::uint8_t>& v, const RunCoding& c)
{
    std::vector<std::uint8_t> out;
    std::size_t p = 0;
    while (p < v.size()) {
        const std::uint8_t b = v[p] & c.mask;
        std::size_t len = 1;
        while (p + len < v.size() && len < 255 && (v[p + len] & c.mask) == b) ++len;
        out.push_back(c.to_file[b]);
        out.push_back(static_cast<std::uint8_t>(len));
        p += len;
    }
    return out;
}

// Stretches of random length (1 to 700) and value from a small alphabet, so
// runs end at every offset within a word and cross 255 often.
std::vector<std::uint8_t> stretches(std::size_t n, unsigned seed, int values)
{
    std::vector<std::uint8_t> v;
    unsigned x = seed;
    auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFFFFu; };
    while (v.size() < n) {
        const std::size_t len = 1 + next() % (next() % 4 == 0 ? 700 : 12);
        const auto b = static_cast<std::uint8_t>(next() % values * 37);
        v.insert(v.end(), std::min(len, n - v.size()), b);
    }
    return v;
}

// Stretches of 255, 256, 510, 511 and 765 voxels, each after 0 to 7 single
// voxels, so that each starts at every pair offset of a small buffer.
std::vector<std::uint8_t> stretches_around_255()
{
    std::vector<std::uint8_t> v;
    std::uint8_t b = 0;
    for (const std::size_t len : {255, 256, 510, 511, 765})
        for (int singles = 0; singles < 8; ++singles) {
            for (int s = 0; s < singles; ++s) v.push_back(b++ % 2 ? 5 : 133);
            v.insert(v.end(), len, b++ % 2 ? 5 : 133);
        }
    return v;
}

std::string encode_to_string(const std::vector<std::uint8_t>& v, const RunCoding& c, RunEncodeResult* r = nullptr,
                             std::size_t capacity = ByteSink::default_capacity)
{
    std::ostringstream os;
    {
        ByteSink sink(os, capacity);
        const RunEncodeResult res = encode_runs(v, sink, c);
        if (r) *r = res;
    }
    return os.str();
}

constexpr std::size_t guard_bytes = 16;
constexpr std::uint8_t guard_byte = 0xA5;

// count zeroed voxels followed by the guard bytes.
std::vector<std::uint8_t> guarded(std::size_t count)
{
    std::vector<std::uint8_t> dest(count + guard_bytes, guard_byte);
    std::fill_n(dest.begin(), count, 0);
    return dest;
}

void expect_guard_intact(const std::vector<std::uint8_t>& dest, std::size_t count)
{
    for (std::size_t g = count; g < dest.size(); ++g)
        ASSERT_EQ(dest[g], guard_byte) << "a store reached " << g - count + 1 << " bytes past the array";
}

} // namespace

// Every pair of neighbouring byte values at every position: a carry out of
// one byte must not reach the next.
TEST(NonzeroBytes, MatchesTheByteTestForEveryNeighbourPair)
{
    for (unsigned at = 0; at < 7; ++at)
        for (std::uint64_t a = 0; a < 256; ++a)
            for (std::uint64_t b = 0; b < 256; ++b) {
                const std::uint64_t w = (a | b << 8) << (8 * at) | (at == 0 ? 0 : 0x7F);
                std::uint64_t expected = 0;
                for (unsigned k = 0; k < 8; ++k)
                    if ((w >> (8 * k) & 0xFF) != 0) expected |= std::uint64_t{0x80} << (8 * k);
                ASSERT_EQ(nonzero_bytes(w), expected) << std::hex << w;
            }
}

TEST(RunCodec, EncodesAsTheReferenceForEveryCodingAndBufferSize)
{
    const struct {
        const char* name;
        RunCoding coding;
    } codings[] = {
        {"identity", identity_run_coding()},
        {"complement", complement_run_coding()},
        {"low seven bits", low_seven_bits_run_coding()},
    };
    for (const auto& c : codings) {
        for (unsigned seed : {0u, 1u, 2u, 3u}) {
            // 129 distinct bytes so the seven-bit mask merges some stretches;
            // 5 and 133 share their low seven bits.
            const auto v = seed == 0 ? stretches_around_255() : stretches(20000 + seed, seed, seed == 3 ? 129 : 4);
            const auto expected = reference_runs(v, c.coding);
            for (std::size_t capacity : {std::size_t{16}, std::size_t{1000}, ByteSink::default_capacity}) {
                RunEncodeResult r;
                const std::string got = encode_to_string(v, c.coding, &r, capacity);
                SCOPED_TRACE(std::string(c.name) + (seed == 0 ? " around 255" : " seed " + std::to_string(seed)) +
                             " capacity " + std::to_string(capacity));
                ASSERT_EQ(got, std::string(expected.begin(), expected.end()));
                EXPECT_EQ(r.bytes, expected.size());
                std::uint64_t total = 0;
                for (auto n : r.voxels_by_value) total += n;
                EXPECT_EQ(total, v.size());
            }
        }
    }
}

TEST(RunCodec, DecodesAcrossEveryBlockBoundary)
{
    const RunCoding coding = complement_run_coding();
    const auto v = stretches(5000, 7, 5);
    const std::string runs = encode_to_string(v, coding);
    for (std::size_t block : {std::size_t{16}, std::size_t{17}, std::size_t{1001}, ByteSource::default_block}) {
        std::istringstream is(runs + "tail");
        ByteSource src(is, block);
        std::vector<std::uint8_t> dest(v.size(), 0xAA);
        const RunDecodeResult r = decode_runs(src, dest.data(), dest.size(), coding, RunStore::fill);
        EXPECT_EQ(r.status, RunDecodeResult::Status::complete);
        EXPECT_EQ(r.covered, v.size());
        EXPECT_EQ(dest, v) << "block " << block;
        // Bytes after the last run stay for the next section.
        std::string rest(4, '\0');
        EXPECT_EQ(src.read_into(reinterpret_cast<std::uint8_t*>(rest.data()), 10), 4u);
        EXPECT_EQ(rest, "tail");
    }
}

TEST(RunCodec, DecodeOutcomes)
{
    const struct {
        const char* name;
        std::string bytes;
        std::uint64_t count;
        RunStore store;
        RunDecodeResult::Status status;
        std::uint64_t covered;
        std::vector<std::uint8_t> dest;  // from a start of 0x83 in every byte
        std::vector<int> seen;
    } cases[] = {
        {"exact", {'\1', '\2', '\3', '\1'}, 3, RunStore::fill, RunDecodeResult::Status::complete, 3,
         {1, 1, 3, 0x83}, {1, 3}},
        {"length 0 stores nothing", {'\5', '\0', '\1', '\3'}, 3, RunStore::fill,
         RunDecodeResult::Status::complete, 3, {1, 1, 1, 0x83}, {1, 5}},
        {"overrun", {'\1', '\2', '\2', '\2'}, 3, RunStore::fill, RunDecodeResult::Status::overrun, 2,
         {1, 1, 0x83, 0x83}, {1, 2}},
        {"ends early", {'\1', '\2'}, 3, RunStore::fill, RunDecodeResult::Status::ended, 2, {1, 1, 0x83, 0x83},
         {1}},
        {"lone value byte", {'\1', '\2', '\7'}, 3, RunStore::fill, RunDecodeResult::Status::ended, 2,
         {1, 1, 0x83, 0x83}, {1}},
        {"nothing", {}, 3, RunStore::fill, RunDecodeResult::Status::ended, 0, {0x83, 0x83, 0x83, 0x83}, {}},
        {"nothing for no voxels", {'\1', '\1'}, 0, RunStore::fill, RunDecodeResult::Status::complete, 0,
         {0x83, 0x83, 0x83, 0x83}, {}},
        {"add keeping the top bit", {'\5', '\2', '\x82', '\1'}, 3, RunStore::add_keep_top,
         RunDecodeResult::Status::complete, 3, {0x85, 0x85, 0x02, 0x83}, {5, 0x82}},
        {"count only", {'\5', '\3'}, 3, RunStore::none, RunDecodeResult::Status::complete, 3,
         {0x83, 0x83, 0x83, 0x83}, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream is(c.bytes);
        ByteSource src(is);
        std::vector<std::uint8_t> dest(4, 0x83);
        const RunDecodeResult r = decode_runs(src, dest.data(), c.count, identity_run_coding(), c.store);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.covered, c.covered);
        EXPECT_EQ(dest, c.dest);
        std::vector<int> seen;
        for (int b = 0; b < 256; ++b)
            if (r.bytes_seen[b]) seen.push_back(b);
        EXPECT_EQ(seen, c.seen);
    }
}

// Short runs into a zeroed grid are stored a word at a time: no store may
// pass the array's end, and a decode that stops early (the data ends, or a run
// passes the end) leaves every voxel past its last run zero. The array is
// followed by guard bytes, so a store past its end shows in every build, not
// only under the address sanitizer.
TEST(RunCodec, ZeroedFillStaysInsideAndLeavesTheRestZero)
{
    const RunCoding coding = complement_run_coding();
    // Every count up to 40 puts a run start at each of the last eight voxels
    // for some count.
    std::vector<std::size_t> counts(40);
    std::iota(counts.begin(), counts.end(), std::size_t{1});
    counts.push_back(300);
    for (const std::size_t count : counts) {
        // Short runs of mostly nonzero bytes, the last run ending at the array's end.
        std::vector<std::uint8_t> v(count);
        for (std::size_t p = 0; p < count; ++p) v[p] = static_cast<std::uint8_t>((p / 3 + p / 7) % 4 == 0 ? 0 : 1 + p / 3 % 3);
        const std::string runs = encode_to_string(v, coding);
        for (std::size_t cut = 0; cut <= runs.size(); cut += 2) {
            SCOPED_TRACE("count " + std::to_string(count) + " cut " + std::to_string(cut));
            std::istringstream is(runs.substr(0, cut));
            ByteSource src(is, 16);
            auto dest = guarded(count);
            const RunDecodeResult r =
                decode_runs(src, dest.data(), count, coding, RunStore::fill, /*dest_zeroed=*/true);
            ASSERT_EQ(r.status, cut == runs.size() ? RunDecodeResult::Status::complete : RunDecodeResult::Status::ended);
            for (std::size_t p = 0; p < count; ++p) ASSERT_EQ(dest[p], p < r.covered ? v[p] : 0) << "voxel " << p;
            expect_guard_intact(dest, count);
        }
        // A run passing the end after short ones: covered stops where it starts.
        if (count >= 9 && count - 4 <= 255) {
            std::string bad = encode_to_string(std::vector<std::uint8_t>(v.begin(), v.begin() + 5), coding);
            bad += {static_cast<char>(coding.to_file[2]), static_cast<char>(count - 4)};
            std::istringstream is(bad);
            ByteSource src(is);
            auto dest = guarded(count);
            const RunDecodeResult r = decode_runs(src, dest.data(), count, coding, RunStore::fill, true);
            EXPECT_EQ(r.status, RunDecodeResult::Status::overrun);
            EXPECT_EQ(r.covered, 5u);
            auto expected = guarded(count);
            std::copy_n(v.begin(), 5, expected.begin());
            EXPECT_EQ(dest, expected);
        }
    }
}

// File position p holds the voxel at storage index (p % depth) * plane + p / depth.
TEST(DepthFastest, GatherAndScatterMatchTheDefinitionForAnySplit)
{
    const struct {
        std::size_t depth, plane;
    } shapes[] = {{1, 300}, {3, 1}, {7, 130}, {64, 64}, {70, 129}, {130, 70}, {512, 8}, {8, 512}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(std::to_string(s.depth) + " x " + std::to_string(s.plane));
        const std::size_t n = s.depth * s.plane;
        std::vector<std::uint8_t> storage(n);
        for (std::size_t i = 0; i < n; ++i) storage[i] = static_cast<std::uint8_t>(i * 2654435761u >> 11);
        std::vector<std::uint8_t> expected(n);
        for (std::size_t p = 0; p < n; ++p) expected[p] = storage[(p % s.depth) * s.plane + p / s.depth];
        // Pieces that start and end inside columns, on column ends, and whole.
        for (std::size_t piece : {n, std::size_t{1}, std::size_t{5}, s.depth, 4097 % n + 1}) {
            std::vector<std::uint8_t> file(n), back(n, 0xEE), ored(n, 0x40);
            for (std::size_t first = 0; first < n; first += piece) {
                const std::size_t count = std::min(piece, n - first);
                gather_depth_fastest(storage.data(), s.depth, s.plane, first, count, file.data() + first);
                scatter_depth_fastest(expected.data() + first, s.depth, s.plane, first, count, back.data());
                scatter_depth_fastest(expected.data() + first, s.depth, s.plane, first, count, ored.data(),
                                      ScatterStore::or_bits);
            }
            EXPECT_EQ(file, expected) << piece;
            EXPECT_EQ(back, storage) << piece;
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(ored[i], storage[i] | 0x40) << piece << " at " << i;
        }
    }
}
