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
    // input may have no end), header lines passed over to their newline.
    std::string line;
    bool cut = false;
    read_line(s, line, cut);
    if (line.compare(0, 7, "NRRD000") != 0) {
        say("Error: first line reads [", echo(line), "] instead of 'NRRD000<n>'");
        release_input();
        return 0;
    }
    if (cut) skip_line(s);

    bool have_sizes = false;
    int sizes[3] = {0, 0, 0};
    bool header_complete = false;
    while (read_line(s, line, cut)) {
        if (cut) skip_line(s);
        if (line.empty()) {
            header_complete = true;
            break;
        }
        if (line[0] == '#') continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        if (key == "dimension") {
            std::istringstream v(value);
            int n = 0;
            if (!(v >> n)) {
                say("Error: dimension [", echo(trimmed(value)), "] is not an integer");
                return 0;
            }
            if (n != 3) {
                say("Error: no support for dimension [", n, "], only for dimension = 3");
                return 0;
            }
            say("  dimension: ", n);
        } else if (key == "type" || key == "encoding") {
            // The one type and the one encoding this reader takes.
            const std::string_view wanted = key == "type" ? "uchar" : "raw";
            const std::string word = first_word(value);
            if (word != wanted) {
                say("Error: no support for ", key, " [", echo(word), "], only for ", key, " = ", wanted);
                return 0;
            }
            say("  ", key, ": ", word);
        } else if (key == "sizes") {
            std::istringstream v(value);
            if (!(v >> sizes[0] >> sizes[1] >> sizes[2])) {
                say("Error: sizes [", echo(trimmed(value)), "] are not three integers");
                return 0;
            }
            say("  sizes: ", sizes[0], " ", sizes[1], " ", sizes[2]);
            if (sizes[0] != sizes[1] || sizes[1] != sizes[2]) {
                say("Error: only support for voxel models with width = height = depth");
                return 0;
            }
            have_sizes = true;
        } else {
            say("- ignoring parameter [", echo(key), "]");
        }
    }
    if (!have_sizes) {
        say("Error: no sizes in the header");
        return 0;
    }
    // File axis 0 is the depth, 1 the width, 2 the height, as written.
    if (!grid->init(sizes[1], sizes[2], sizes[0], 0)) return 0;
    const auto count = static_cast<std::size_t>(grid->size);
    say("  about to read ", count, " bytes");
    // A header cut by the end of the input leaves the stream failed.
    std::size_t read = 0;
    if (header_complete && count != 0) {
        std::uint8_t* v = grid->voxels.data();
        ByteSource source(s);
        // Each byte lands in a slice of its own: a short data part must not
        // bring in a huge page for every one of them.
        platform::fit_huge_pages(grid->voxels, source.bytes_known(platform::huge_page_fill_bytes(grid->voxels)));
        while (read < count) {
            const auto bytes = source.available();
            if (bytes.empty()) break;
            const std::size_t n = std::min(bytes.size(), count - read);
            scatter_depth_fastest(bytes.data(), static_cast<std::size_t>(grid->depth),
                                  static_cast<std::size_t>(grid->wxh), read, n, v);
            source.consume(n);
            read += n;
        }
    }
    if (!header_complete || read < count) {
        say("Error reading [", filespec, "]");
        return 0;
    }
    close_input();
    return 1;
}
