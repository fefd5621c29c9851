// Writes the seed corpus of every fuzz target, one folder per target:
//   make_corpus <corpus folder>
// Valid files come from the project's own writers; one-line headers and
// each refusal of a reader are written here byte by byte.
#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"
#include "voxel/formats/voxel_io.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Set once in main from the single command-line argument, before any seed function runs; save puts
// each target's seeds in a subfolder of it.
std::filesystem::path root;
// Path of the temporary file that main makes with mkstemp. Every call to written writes there and
// reads it straight back, so each call overwrites the previous seed's bytes; main removes it at
// the end.
std::string scratch;

void save(const std::string& target, const std::string& name, const std::string& bytes)
{
    // create_directories does nothing when the folder already exists, so only the first seed of a
    // target makes its folder. A seed with an existing name is overwritten.
    const auto dir = root / target;
    std::filesystem::create_directories(dir);
    // The unnamed ofstream is destroyed at the end of this statement, which closes the file before
    // the next seed is saved.
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// A grid of the given extents whose voxel at index i is value(i).
void shape(Voxels& g, int width, int height, int depth, const std::function<int(std::int64_t)>& value)
{
    // The cast keeps the low 8 bits of value(i). The lambdas used here stay within 0..255; for
    // example i * 7 % 5 gives 0, 2, 4, 1, 3, 0, … for a 2 x 3 x 4 grid.
    g.init(width, height, depth, 1);
    for (std::int64_t i = 0; i < g.size; ++i) g.voxels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value(i));
}

// The file the type's writer makes of grid.
std::string written(Voxels& g, int type, int version = 0, int slice = -1)
{
    {
        // The inner block ends the VoxelFile's life, and with it the OutputFile it owns, before
        // the ifstream below opens scratch. Reading inside the block could miss bytes the writer
        // had not yet flushed.
        VoxelFile file(&g, "seed");
        file.version = version;
        file.slice_index = slice;
        file.filetype = type;
        file.filename = scratch;
        file.out = std::make_unique<OutputFile>(scratch, OutputFile::Create::in_place);
        // The writer is chosen through the member pointer in voxel_file_types[type]. Any result
        // other than 1 ends the whole run with status 1, so no target gets a corpus that lacks its
        // valid files.
        if ((file.*voxel_file_types[type].writer)() != 1) {
            std::cerr << "writer of type " << type << " failed" << std::endl;
            std::exit(1);
        }
    }
    std::ifstream in(scratch, std::ios::binary);
    // The stream is binary and read through iterators, so every byte comes back unchanged, NULs
    // included.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds seed bytes that a string literal cannot hold, such as 0 in the middle of the data. Each
// int becomes one char, so 255 gives the byte 0xFF.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

void kerdal_seeds()
{
    Voxels g;
    shape(g, 2, 3, 4, [](std::int64_t i) { return i * 7 % 5; });
    save("kerdal", "v1_small", written(g, VoxelFile::FILETYPE_KERDAL, 1));
    // The translation and scale are given non-default values before the version 2 write, which
    // also passes slice index 3.
    g.translate = Vector(-0.5, 0.25, 1e-07);
    g.scale = 2;
    // For 6 voxels this gives 0, 255, 2, 255, 4, 255: odd indices take 255 and even ones keep
    // their index.
    shape(g, 3, 1, 2, [](std::int64_t i) { return i % 2 ? 255 : i; });
    save("kerdal", "v2_labels_slice", written(g, VoxelFile::FILETYPE_KERDAL, 2, 3));
    // Zero extents make g.size 0, so shape's loop never runs and the writer gets an empty grid.
    shape(g, 0, 0, 0, [](std::int64_t) { return 0; });
    save("kerdal", "v2_empty_grid", written(g, VoxelFile::FILETYPE_KERDAL, 2));
    // 600 equal voxels are more than the 255 that one two-byte run covers. The writer has to split
    // them into runs of 255, 255 and 90.
    shape(g, 600, 1, 1, [](std::int64_t) { return 9; });
    save("kerdal", "v2_long_runs", written(g, VoxelFile::FILETYPE_KERDAL, 2));

    const std::string one_line = "#kerdal 2 dim 2 2 2 translate 0 0 0 scale 1 data\n";
    // The second byte of each pair is the run length. Here 3 + 4 + 1 = 8, which is exactly the 2 x
    // 2 x 2 grid.
    save("kerdal", "one_line_header", one_line + bytes({0, 3, 1, 4, 7, 1}));
    save("kerdal", "two_dims", "#kerdal 1\ndim 9 9 9\ndim 1 1 2\ndata\n" + bytes({1, 2}));
    save("kerdal", "run_length_zero", "#kerdal 1\ndim 1 1 2\ndata\n" + bytes({5, 0, 1, 2}));
    save("kerdal", "odd_trailing_byte", "#kerdal 1\ndim 1 1 2\ndata\n" + bytes({1, 2, 7}));
    save("kerdal", "refuse_crlf_data_line", "#kerdal 1\r\ndim 1 1 2\r\ndata\r\n" + bytes({1, 2}));
    save("kerdal", "refuse_magic", "#vt\n2\n2\n2\n");
    save("kerdal", "refuse_empty", "");
    save("kerdal", "refuse_no_dim", "#kerdal 1\n# comment\nDIM 1 1 1\ndata\n");
    save("kerdal", "refuse_header_ends", "#kerdal 2\ndim 1 1 1\n");
    save("kerdal", "refuse_keyword_at_end", "#kerdal 1\nunknown");
    save("kerdal", "refuse_bad_number", "#kerdal 2\ndim 1 x 1\ndata\n");
    // A single run of 3 voxels overshoots the 2 that dim 1 1 2 holds.
    save("kerdal", "refuse_run_past_end", "#kerdal 2\ndim 1 1 2\ndata\n" + bytes({1, 3}));
    // Here the opposite case: dim 1 2 2 needs 4 voxels, but the only run covers 3, and then the
    // data ends.
    save("kerdal", "refuse_data_ends", "#kerdal 2\ndim 1 2 2\ndata\n" + bytes({1, 3}));
    save("kerdal", "refuse_depth_minus_one", "#kerdal 2\ndim -1 2 2\ndata\n");  // -1 is "no dim yet"
    save("kerdal", "refuse_negative_dim", "#kerdal 2\ndim 2 -3 2\ndata\n");
    // 65536 x 65536 is 2^32, which does not fit in a 32-bit int.
    save("kerdal", "refuse_stride_too_large", "#kerdal 2\ndim 1 65536 65536\ndata\n");
    // 4000^3 is 6.4e10 voxels, far past the grid bound that the reader harness sets. The single
    // run of 255 keeps the file tiny.
    save("kerdal", "refuse_huge_grid", "#kerdal 2\ndim 4000 4000 4000\ndata\n" + bytes({1, 255}));
}

void vt_seeds()
{
    Voxels g;
    shape(g, 3, 1, 1, [](std::int64_t i) { return i; });
    save("vt", "values_0_1_2", written(g, VoxelFile::FILETYPE_VT));
    shape(g, 2, 3, 4, [](std::int64_t i) { return i * 7 % 5; });
    save("vt", "small", written(g, VoxelFile::FILETYPE_VT));
    shape(g, 0, 0, 0, [](std::int64_t) { return 0; });
    save("vt", "empty_grid", written(g, VoxelFile::FILETYPE_VT));

    save("vt", "one_line_header", "#vt 2 2 2\n" + bytes({0, 4, 1, 4}));
    // The first pair covers the 4 voxels, 0 run 4. The pairs 5, 2 and 0, 2 that follow cover 4
    // again, this time in the type section.
    save("vt", "type_section", "#vt\n1\n1\n4\n" + bytes({0, 4, 5, 2, 0, 2}));
    save("vt", "refuse_value_section_ends", "#vt\n1\n1\n4\n" + bytes({0, 2}));
    save("vt", "refuse_magic", "#kerdal 2\ndim 1 1 1\ndata\n" + bytes({1, 1}));
    save("vt", "refuse_run_past_end", "#vt\n1\n1\n2\n" + bytes({0, 3}));
    save("vt", "refuse_type_past_end", "#vt\n1\n1\n2\n" + bytes({0, 2, 1, 3}));
    save("vt", "refuse_type_section_ends", "#vt\n1\n1\n4\n" + bytes({0, 4, 5, 2}));
    save("vt", "refuse_short_header", "#vt\n2\n2\n");
    save("vt", "refuse_negative_dim", "#vt\n-2\n2\n2\n");
}

void voxel_seeds()
{
    const std::string header = "#voxel bbox [0,1][0,1][0,1] dim [2,2,4] type uchar\n";
    save("voxel", "small", header + bytes({0, 10, 1, 6}));
    save("voxel", "other_labels_and_separators", "#voxel box (0.5;1)(0;1)(0;1) size (1;1;4) kind x\n" +
                                                     bytes({2, 2, 0, 0, 1, 2}));
    save("voxel", "refuse_data_ends", header + bytes({3, 5}));
    save("voxel", "refuse_magic", "#vt\n1\n1\n1\n");
    save("voxel", "refuse_run_past_end", header + bytes({1, 17}));
    save("voxel", "refuse_short_header", "#voxel bbox [0,1][0,1]");
    save("voxel", "refuse_bad_dims", "#voxel bbox [0,1][0,1][0,1] dim [2,x,4] type uchar\n");
}

// A mira header with the given extents and offsets, then extra bytes.
std::string mira_header(int depth, int width, int height, std::uint32_t tables, std::uint32_t data)
{
    // The header is 256 zero bytes with a 6-byte magic at offset 0. The extents are big-endian
    // 16-bit at offsets 8, 10 and 12, and the two offsets are little-endian 32-bit at 16 and 20,
    // so both byte orders meet in one header.
    std::string h(256, '\0');
    h.replace(0, 6, "VOXEL\x1a");
    auto be16 = [&](int at, int v) {
        h[at] = static_cast<char>(v >> 8);
        h[at + 1] = static_cast<char>(v);
    };
    auto le32 = [&](int at, std::uint32_t v) {
        for (int b = 0; b < 4; ++b) h[at + b] = static_cast<char>(v >> (8 * b));
    };
    be16(8, depth);
    be16(10, width);
    be16(12, height);
    le32(16, tables);
    le32(20, data);
    return h;
}

void mira_seeds()
{
    Voxels g;
    shape(g, 2, 3, 4, [](std::int64_t i) { return i * 7 % 5; });
    save("mira", "small", written(g, VoxelFile::FILETYPE_MIRA));
    shape(g, 2, 2, 2, [](std::int64_t i) { return i % 2; });
    save("mira", "cube_0_1", written(g, VoxelFile::FILETYPE_MIRA));
    shape(g, 0, 0, 0, [](std::int64_t) { return 0; });
    save("mira", "empty_grid", written(g, VoxelFile::FILETYPE_MIRA));

    // The data offset leaves 8 x 4 = 32 table bytes after the header, followed by two data bytes.
    // Byte 7, which mira_header leaves 0, is then set to 1.
    std::string v256 = mira_header(1, 2, 1, 256, 256 + 8 * 4) + std::string(32, '\0') + bytes({255, 7});
    v256[7] = 1;
    save("mira", "version_256", v256);
    // A 2 x 2 x 2 grid, but only one data byte follows the 48 table bytes.
    save("mira", "refuse_data_ends", mira_header(2, 2, 2, 256, 256 + 48) + std::string(48, '\0') + bytes({255}));
    save("mira", "no_tables", mira_header(1, 1, 2, 256, 256) + bytes({255, 0}));
    std::string other_fifth = mira_header(1, 1, 1, 256, 256 + 24) + std::string(24, '\0') + bytes({255});
    other_fifth[5] = 'x';
    save("mira", "other_byte_after_magic", other_fifth);
    std::string lower = mira_header(1, 1, 1, 256, 256 + 24);
    lower[4] = 'l';
    save("mira", "refuse_magic", lower);
    save("mira", "refuse_short_header", "VOXEL\x1a");
    // The table offset, 300, lies past the data offset, 256.
    save("mira", "refuse_offsets_backwards", mira_header(1, 1, 1, 300, 256) + bytes({255}));
    // 65535 x 65535 is 4294836225, which is more than INT_MAX.
    save("mira", "refuse_stride_too_large", mira_header(1, 65535, 65535, 256, 256));
    // 2 x 65535 x 4096 is about 5.4e8 voxels, over the grid bound while each extent still fits in
    // 16 bits.
    save("mira", "refuse_huge_grid", mira_header(2, 65535, 4096, 256, 256));
}

void nrrd_seeds()
{
    Voxels g;
    shape(g, 3, 3, 3, [](std::int64_t i) { return i % 4 == 0 ? 0 : i; });
    save("nrrd", "cube_3", written(g, VoxelFile::FILETYPE_NRRD));
    g.translate = Vector(1.5, -2, 0);
    g.scale = 0.5;
    shape(g, 2, 2, 2, [](std::int64_t i) { return 255 - i; });
    save("nrrd", "cube_2_translated", written(g, VoxelFile::FILETYPE_NRRD));

    const std::string head = "NRRD0004\n# by hand\ntype: uchar\ndimension: 3\n";
    save("nrrd", "minimal", head + "sizes: 2 2 2\nencoding: raw\n\n" + bytes({0, 1, 2, 3, 4, 5, 6, 7}));
    save("nrrd", "ignored_keys", "NRRD0001\nSizes: 1 2 3\nspace: left\n kinds: x\nno colon\n" + std::string() +
                                     "sizes: 1 1 1\n\n" + bytes({9}));
    save("nrrd", "refuse_header_ends", head + "sizes: 1 1 1\n");
    save("nrrd", "refuse_first_line", "NRRD 4\ntype: uchar\n\n");
    // 1 x 2 x 3 = 6, so all the data is present; only the unequal sizes differ from a valid file.
    save("nrrd", "refuse_not_cube", head + "sizes: 1 2 3\nencoding: raw\n\n" + std::string(6, '\1'));
    save("nrrd", "refuse_dimension", "NRRD0004\ndimension: 2\nsizes: 2 2 2\n\n");
    save("nrrd", "refuse_dimension_word", "NRRD0004\ndimension: three\n\n");
    save("nrrd", "refuse_type", "NRRD0004\ntype: unsigned char\n\n");
    save("nrrd", "refuse_encoding", "NRRD0004\nencoding: gzip\n\n");
    save("nrrd", "refuse_no_sizes", head + "encoding: raw\n\n" + bytes({1}));
    save("nrrd", "refuse_two_sizes", head + "sizes: 2 2\n\n" + std::string(4, '\1'));
    // The sizes call for 8 data bytes, and only 7 follow.
    save("nrrd", "refuse_short_data", head + "sizes: 2 2 2\n\n" + std::string(7, '\1'));
    save("nrrd", "refuse_crlf", "NRRD0004\r\ntype: uchar\r\nsizes: 1 1 1\r\n\r\n" + bytes({1}));
    // 2000^3 is 8e9 voxels.
    save("nrrd", "refuse_huge_grid", head + "sizes: 2000 2000 2000\n\n" + bytes({1}));
}

void vtk_seeds()
{
    const std::string head = "# vtk DataFile Version 3.0\ntitle\nASCII\nDATASET STRUCTURED_POINTS\n";
    const std::string cube = head + "DIMENSIONS 2 2 2\nORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA 8\n"
                                    "SCALARS voxel_data unsigned_char\nLOOKUP_TABLE default\n";
    save("vtk", "cube_2", cube + "0 1 0 1\n1 1 0 0\n");
    // Same cube as cube_2, but the eight digits follow one another with no separators.
    save("vtk", "cube_2_no_blanks", cube + "01011100");
    save("vtk", "refuse_data_ends", cube + "1 1 0 1 1");
    save("vtk", "not_cubic", head + "DIMENSIONS 4 3 2\nLOOKUP_TABLE t\n" + std::string(24, '7'));
    Voxels g;
    shape(g, 2, 3, 4, [](std::int64_t i) { return i % 3; });
    // The project's own VTK writer makes this file, so that the reader's handling of the writer's
    // variant is in the corpus.
    save("vtk", "refuse_binary", written(g, VoxelFile::FILETYPE_VTK));
    save("vtk", "refuse_empty", "");
    save("vtk", "refuse_no_vtk_word", "# VTK DataFile\nASCII\n");
    save("vtk", "refuse_no_dimensions", head + "LOOKUP_TABLE default\n0 1\n");
    save("vtk", "refuse_bad_dimensions", head + "DIMENSIONS 2 x 2\nLOOKUP_TABLE default\n0 1\n");
    save("vtk", "refuse_no_lookup_table", head + "DIMENSIONS 2 2 2\n0 1 0 1 1 1 0 0\n");
    // 3000^3 is 2.7e10 voxels.
    save("vtk", "refuse_huge_grid", head + "DIMENSIONS 3000 3000 3000\nLOOKUP_TABLE default\n1\n");
}

// Byte 0 chooses the call (see command_line_fuzzer.cpp), the rest are NUL-separated arguments.
std::string args(int mode, const std::vector<std::string>& list)
{
    // The mode byte comes first, then the arguments with a NUL between them and none before the
    // first. For example, args(0, {"a", "b"}) gives the four bytes 0, 'a', 0, 'b'.
    std::string s(1, static_cast<char>(mode));
    for (std::size_t i = 0; i < list.size(); ++i) s += (i ? std::string(1, '\0') : std::string()) + list[i];
    return s;
}

void command_line_seeds()
{
    save("command_line", "two_names", args(0, {"a.kerdal", "b.kerdal"}));
    save("command_line", "every_option", args(0, {"-ri", "a.kerdal", "-pv", "b.vt", "-o", "out.kerdal", "-ov", "300",
                                                  "-t", "txt", "-map", "1:2,2:3", "2:4"}));
    save("command_line", "option_values_verbatim", args(0, {"a", "-o", "-ri", "b", "-ov", "-1", "-map", "-3:+4", "1 : 2"}));
    save("command_line", "refuse_one_name", args(0, {"a"}));
    save("command_line", "refuse_too_many", args(0, {"a", "b", "c"}));
    save("command_line", "refuse_filetype", args(0, {"a", "b", "-t", "TXT"}));
    save("command_line", "refuse_map_needs_two", args(0, {"a", "b", "-map", "1:2"}));
    save("command_line", "refuse_map_second", args(0, {"a", "b", "-map", "1:2", "x"}));
    save("command_line", "refuse_lone_dash", args(0, {"a", "-", "b"}));
    save("command_line", "refuse_ov_last", args(0, {"a", "b", "-ov"}));
    // 99999999999 is past the range of a 32-bit int.
    save("command_line", "refuse_ov_range", args(0, {"a", "b", "-ov", "99999999999"}));
    save("command_line", "empty_argument", args(0, {"", "b"}));
    save("command_line", "map_pairs", args(1, {"1:2,2:3"}));
    save("command_line", "map_trailing_comma", args(3, {"1:2,"}));
    save("command_line", "map_blanks_and_rest", args(1, {" 1 : 2x,1:2:3,-3:+4"}));
    // The two ends of the 32-bit int range.
    save("command_line", "map_limits", args(3, {"-2147483648:2147483647"}));
    save("command_line", "map_refuse_empty_pair", args(1, {"1:2,,3:4"}));
    save("command_line", "map_refuse_no_colon", args(1, {"1"}));
    save("command_line", "map_refuse_letters", args(3, {"a:1"}));
    // One more than INT_MAX.
    save("command_line", "map_refuse_range", args(1, {"2147483648:1"}));
}

} // namespace

int main(int argc, char** argv)
{
    // Status 2 marks a usage error, and 1 a failed setup or writer.
    if (argc != 2) {
        std::cerr << "usage: make_corpus <corpus folder>" << std::endl;
        return 2;
    }
    root = argv[1];
    std::string pattern = (std::filesystem::temp_directory_path() / "kerdal-corpus-XXXXXX").string();
    // mkstemp replaces the XXXXXX in place in the buffer. pattern.data() is writable, and the
    // string keeps the final name.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return 1;
    // Only the unique name is kept. The writers' OutputFile and the ifstream in written open the
    // file again by path.
    close(fd);
    scratch = pattern;

    std::ostringstream quiet;  // the writers' console lines
    // Saves std::cout's buffer so that it can be put back once the seeds are done.
    auto* saved = std::cout.rdbuf(quiet.rdbuf());
    kerdal_seeds();
    vt_seeds();
    voxel_seeds();
    mira_seeds();
    nrrd_seeds();
    vtk_seeds();
    command_line_seeds();
    // Restored before quiet goes out of scope, so std::cout never outlives the buffer it writes
    // to.
    std::cout.rdbuf(saved);
    std::filesystem::remove(scratch);
    return 0;
}
