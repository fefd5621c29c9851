// What file contents the readers show and hold: a header word or line is
// kept to 256 bytes whatever the input, and a console line shows at most 64
// bytes of it, then "...", every byte outside printable ASCII as \xNN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

using namespace testing_support;

namespace {

using Member = int (VoxelFile::*)();

// 100 MB of zero bytes, made as they are read; counts what it handed out.
class ZeroBytes : public std::streambuf {
public:
    static constexpr std::size_t total = 100'000'000;
    std::size_t handed = 0;

protected:
    int_type underflow() override
    {
        if (handed == total) return traits_type::eof();
        const std::size_t n = std::min(chunk_.size(), total - handed);
        handed += n;
        setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
        return 0;
    }

private:
    std::vector<char> chunk_ = std::vector<char>(1 << 16, '\0');
};

struct Read {
    int result = 0;
    std::vector<std::string> lines;
};

Read read_stream(Member read, std::unique_ptr<std::istream> in)
{
    Voxels g;
    VoxelFile f(&g, "in");
    f.in = std::move(in);
    CoutCapture out;
    Read r;
    r.result = (f.*read)();
    r.lines = out.lines();
    return r;
}

Read read_bytes(Member read, std::string bytes)
{
    return read_stream(read, std::make_unique<std::istringstream>(std::move(bytes), std::ios::in | std::ios::binary));
}

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

const std::string zeros_shown = repeat("\\x00", 64) + "...";

} // namespace

TEST(HeaderEcho, HundredMegabytesOfZeroBytesGiveOneShortLine)
{
    const struct {
        const char* name;
        Member read;
        std::vector<std::string> lines;
    } cases[] = {
        {"kerdal", &VoxelFile::read_kerdal, {"Error: first line reads [" + zeros_shown + "] instead of [#kerdal]"}},
        {"vt", &VoxelFile::read_vt, {"Error: first line reads [" + zeros_shown + "] instead of [#vt]"}},
        {"#voxel", &VoxelFile::read_voxel, {"Error: first line reads [" + zeros_shown + "] instead of [#voxel]"}},
        {"nrrd", &VoxelFile::read_nrrd, {"Error: first line reads [" + zeros_shown + "] instead of 'NRRD000<n>'"}},
        {"mira", &VoxelFile::read_mira, {"VoxelFile::read_mira", "  error: expected VOXEL at the start of the file"}},
        // No header word is that long: the header ends, as at the end of input.
        {"vtk", &VoxelFile::read_vtk, {"VoxelFile::read_vtk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZeroBytes zeros;
        const Read r = read_stream(c.read, std::make_unique<std::istream>(&zeros));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.lines, c.lines);
        // The reader took what one word or line may hold, not the input.
        EXPECT_LE(zeros.handed, std::size_t{1} << 16);
    }
}

TEST(HeaderEcho, EscapeSequencesAndLongWordsAreShownInert)
{
    const std::string esc = "\x1b[31mred\x1b[0m";
    const std::string esc_shown = "\\x1b[31mred\\x1b[0m";
    const std::string long_word = std::string(300, 'a');
    const std::string long_shown = std::string(64, 'a') + "...";
    const struct {
        const char* name;
        Member read;
        std::string bytes;
        std::string line;  // among the lines read
    } cases[] = {
        {"kerdal magic", &VoxelFile::read_kerdal, esc + "\n",
         "Error: first line reads [" + esc_shown + "] instead of [#kerdal]"},
        {"kerdal keyword", &VoxelFile::read_kerdal, "#kerdal 2\n" + esc + " x\ndim 1 1 1\ndata\n",
         "  unrecognized keyword [" + esc_shown + "], skipping"},
        // Cut at 256 bytes and passed over with the rest of its line.
        {"kerdal long keyword", &VoxelFile::read_kerdal, "#kerdal 2\n" + long_word + " x\ndim 1 1 1\ndata\n",
         "  unrecognized keyword [" + long_shown + "], skipping"},
        {"vt magic", &VoxelFile::read_vt, long_word, "Error: first line reads [" + long_shown + "] instead of [#vt]"},
        {"#voxel type", &VoxelFile::read_voxel,
         "#voxel bbox [0,1][0,1][0,1] dim [1,1,1] type " + esc + "\n" + std::string("\x05\x01", 2),
         "type " + esc_shown},
        {"nrrd first line", &VoxelFile::read_nrrd, "\x07\x7f\xff\n",
         "Error: first line reads [\\x07\\x7f\\xff] instead of 'NRRD000<n>'"},
        {"nrrd key", &VoxelFile::read_nrrd, "NRRD0004\n" + esc + ": 1\n\n", "- ignoring parameter [" + esc_shown + "]"},
        {"nrrd type", &VoxelFile::read_nrrd, "NRRD0004\ntype: " + esc + "\n\n",
         "Error: no support for type [" + esc_shown + "], only for type = uchar"},
        {"nrrd encoding", &VoxelFile::read_nrrd, "NRRD0004\nencoding: " + long_word + "\n\n",
         "Error: no support for encoding [" + long_shown + "], only for encoding = raw"},
        // A line longer than the bound is passed over to its end.
        {"nrrd long line", &VoxelFile::read_nrrd,
         "NRRD0004\nspace: " + repeat(long_word, 4) + "\nsizes: 1 1 1\n\n\x09",
         "  sizes: 1 1 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = read_bytes(c.read, c.bytes);
        EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), c.line), r.lines.end())
            << testing::PrintToString(r.lines);
        for (const auto& line : r.lines) EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
}

// A header followed by the same byte without end (digits from a pipe);
// counts what it handed out.
class EndlessAfter : public std::streambuf {
public:
    EndlessAfter(std::string head, char repeated) : head_(std::move(head)), chunk_(1 << 16, repeated) {}
    std::size_t handed = 0;

protected:
    int_type underflow() override
    {
        // A test that read on would never end: stop it at 64 MiB.
        if (handed >= (std::size_t{64} << 20)) return traits_type::eof();
        std::string& from = handed == 0 ? head_ : chunk_;
        handed += from.size();
        setg(from.data(), from.data(), from.data() + from.size());
        return traits_type::to_int_type(from[0]);
    }

private:
    std::string head_, chunk_;
};

TEST(HeaderEcho, NumbersWithoutEndFailTheHeader)
{
    const struct {
        const char* name;
        Member read;
        std::string head;
        std::vector<std::string> lines;
    } cases[] = {
        {"kerdal version", &VoxelFile::read_kerdal, "#kerdal ", {"reading kerdal version 2147483647", "  error reading header"}},
        {"kerdal dim", &VoxelFile::read_kerdal, "#kerdal 2\ndim 1 ",
         {"reading kerdal version 2", "  error reading header"}},
        {"kerdal translate", &VoxelFile::read_kerdal, "#kerdal 2\ndim 1 1 1\ntranslate 0.",
         {"reading kerdal version 2", "  error reading header"}},
        {"kerdal scale", &VoxelFile::read_kerdal, "#kerdal 2\nscale -", {"reading kerdal version 2", "  error reading header"}},
        {"vt", &VoxelFile::read_vt, "#vt 1 1 ", {"  error reading header"}},
        {"#voxel", &VoxelFile::read_voxel, "#voxel bbox [0,1][0,1][", {"  error reading header"}},
        {"vtk", &VoxelFile::read_vtk, "# vtk DataFile Version 3.0\ntitle\nASCII\nDIMENSIONS 2 ",
         {"VoxelFile::read_vtk", "Error: DIMENSIONS not followed by three integers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessAfter digits(c.head, '7');
        const Read r = read_stream(c.read, std::make_unique<std::istream>(&digits));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.lines, c.lines);
        // One number's bound, not the input: the header and one block.
        EXPECT_LE(digits.handed, c.head.size() + (std::size_t{1} << 16));
    }
    // The bound is far above any real number: 256 digits still read.
    const Read r = read_bytes(&VoxelFile::read_kerdal,
                              "#kerdal 2\ndim 1 1 1\nscale " + std::string(250, '0') + "2.5\ndata\n\x01\x01");
    EXPECT_EQ(r.result, 1) << testing::PrintToString(r.lines);
}

TEST(HeaderEcho, LinkToDevZeroUnderAMemoryLimit)
{
    ScratchDir dir;
    std::filesystem::create_symlink("/dev/zero", dir / "zero.kerdal");
    // The sanitizers reserve more address space than any such limit allows.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool limited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool limited = false;
#else
    constexpr bool limited = true;
#endif
#else
    constexpr bool limited = true;
#endif
    std::vector<std::string> args{"zero.kerdal", "zero.kerdal"};
    std::string program = KERDAL_MERGE_EXE;
    if (limited) {
        args.insert(args.begin(), {"--as=268435456", "--", program});
        program = "/usr/bin/prlimit";
    }
    const RunResult r = run_program(program, args, dir.path());
    EXPECT_EQ(r.errors, "");
    const auto lines = r.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Error: first line reads [" + zeros_shown + "] instead of [#kerdal]"),
              2)
        << r.output;
    for (const auto& line : lines) EXPECT_LE(line.size(), 400u);
}
