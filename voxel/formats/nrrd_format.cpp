// NRRD with header and data in one file: a text header of "key: value"
// lines up to an empty line, then raw unsigned bytes with the depth axis
// fastest, then the width, the height slowest (file axes 0, 1, 2).
#include <algorithm>
#include <cstdint>
#include <istream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/console_text.h"
#include "platform/heap.h"
#include "voxel/formats/VoxelFile.h"
#include "voxel/formats/voxel_io.h"

namespace {

// The value after the colon without its leading blanks, for messages.
std::string trimmed(const std::string& value)
{
    const auto first = value.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : value.substr(first);
}

std::string first_word(const std::string& value)
{
    std::istringstream words(value);
    std::string word;
    words >> word;
    return word;
}

// What the header gave: the sizes along file axes 0, 1 and 2, and whether
// the empty line that ends it was read.
struct NrrdHeader {
    int sizes[3] = {0, 0, 0};
    bool have_sizes = false;
    bool complete = false;
};

// One "key: value" field; false, its error line said, when the reader
// cannot take it.
bool take_field(const std::string& key, const std::string& value, NrrdHeader& h)
{
    if (key == "dimension") {
        std::istringstream v(value);
        int n = 0;
        if (!(v >> n)) {
            say("Error: dimension [", echo(trimmed(value)), "] is not an integer");
            return false;
        }
        if (n != 3) {
            say("Error: no support for dimension [", n, "], only for dimension = 3");
            return false;
        }
        say("  dimension: ", n);
    } else if (key == "type" || key == "encoding") {
        // The one type and the one encoding this reader takes.
        const std::string_view wanted = key == "type" ? "uchar" : "raw";
        const std::string word = first_word(value);
        if (word != wanted) {
            say("Error: no support for ", key, " [", echo(word), "], only for ", key, " = ", wanted);
            return false;
        }
        say("  ", key, ": ", word);
    } else if (key == "sizes") {
        std::istringstream v(value);
        if (!(v >> h.sizes[0] >> h.sizes[1] >> h.sizes[2])) {
            say("Error: sizes [", echo(trimmed(value)), "] are not three integers");
            return false;
        }
        say("  sizes: ", h.sizes[0], " ", h.sizes[1], " ", h.sizes[2]);
        if (h.sizes[0] != h.sizes[1] || h.sizes[1] != h.sizes[2]) {
            say("Error: only support for voxel models with width = height = depth");
            return false;
        }
        h.have_sizes = true;
    } else {
        say("- ignoring parameter [", echo(key), "]");
    }
    return true;
}

// The header lines after the first, up to the empty line or the end of the
// input; false, its error line said, at a field the reader cannot take or
// when no sizes were given. Lines are kept to the keyword bound, passed over
// to their newline.
bool read_header(std::istream& s, NrrdHeader& h)
{
    std::string line;
    bool cut = false;
    while (read_line(s, line, cut)) {
        if (cut) skip_line(s);
        if (line.empty()) {
            h.complete = true;
            break;
        }
        if (line[0] == '#') continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (!take_field(line.substr(0, colon), line.substr(colon + 1), h)) return false;
    }
    if (!h.have_sizes) {
        say("Error: no sizes in the header");
        return false;
    }
    return true;
}

// The data part into g's voxels, file axis 0 (the depth) fastest; the
// bytes placed, fewer than g holds when the input ends first.
std::size_t place_data(std::istream& s, Voxels& g)
{
    const auto count = static_cast<std::size_t>(g.size);
    std::uint8_t* v = g.voxels.data();
    ByteSource source(s);
    // Each byte lands in a slice of its own: a short data part must not
    // bring in a huge page for every one of them.
    platform::fit_huge_pages(g.voxels, source.bytes_known(platform::huge_page_fill_bytes(g.voxels)));
    std::size_t read = 0;
    while (read < count) {
        const auto bytes = source.available();
        if (bytes.empty()) break;
        const std::size_t n = std::min(bytes.size(), count - read);
        scatter_depth_fastest(bytes.data(), static_cast<std::size_t>(g.depth), static_cast<std::size_t>(g.wxh), read,
                              n, v);
        source.consume(n);
        read += n;
    }
    return read;
}

} // namespace

int VoxelFile::write_nrrd()
{
    say("VoxelFile::write_nrrd");
    int w = 0, h = 0, d = 0;
    grid->get_dimensions(w, h, d);
    const double a = grid->scale / std::max({w, h, d});
    const Vector& t = grid->translate;
    std::ostream& o = *out;
    o << "NRRD0004\n";
    o << "# " << comment << '\n';
    o << "type: uchar\n";
    o << "dimension: 3\n";
    o << "space: right-anterior-superior\n";
    o << "sizes: " << d << ' ' << w << ' ' << h << '\n';
    o << "kinds: space space space\n";
    o << "space directions: (" << read_back(-a) << ",0,0) (0," << read_back(-a) << ",0) (0,0," << read_back(a) << ")\n";
    o << "encoding: raw\n";
    o << "space origin: (" << read_back(-t.x) << ',' << read_back(-t.y) << ',' << read_back(t.z) << ")\n";
    o << "space units: \"mm\" \"mm\" \"mm\"\n";
    o << '\n';
    put_depth_fastest(o, grid->voxels.data(), static_cast<std::size_t>(d), static_cast<std::size_t>(grid->wxh),
                      static_cast<std::size_t>(grid->size), [](std::uint8_t*, std::size_t) {});
    if (!finish_output()) return 0;
    return 1;
}

int VoxelFile::read_nrrd()
{
    std::istream& s = *in;
    // Lines are kept to the keyword bound: the first one unread past it (the
    // input may have no end).
    std::string line;
    bool cut = false;
    read_line(s, line, cut);
    if (line.compare(0, 7, "NRRD000") != 0) {
        say("Error: first line reads [", echo(line), "] instead of 'NRRD000<n>'");
        release_input();
        return 0;
    }
    if (cut) skip_line(s);

    NrrdHeader header;
    if (!read_header(s, header)) return 0;
    // File axis 0 is the depth, 1 the width, 2 the height, as written.
    if (!grid->init(header.sizes[1], header.sizes[2], header.sizes[0], 0)) return 0;
    const auto count = static_cast<std::size_t>(grid->size);
    say("  about to read ", count, " bytes");
    // A header cut by the end of the input leaves the stream failed.
    const std::size_t read = header.complete && count != 0 ? place_data(s, *grid) : 0;
    if (!header.complete || read < count) {
        say("Error reading [", filespec, "]");
        return 0;
    }
    close_input();
    return 1;
}
