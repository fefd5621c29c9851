// The command-line fuzz target's seeds, replayed in the ordinary suite: byte 0
// chooses the call (bit 0 clear: parse_args on the rest cut at NUL bytes;
// set: parse_map on the rest, bit 1 giving `which`), and the call is refused
// exactly when the seed's name says so ("refuse_...", "map_refuse_...").
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "merge/command_line.h"
#include "tests/support/test_support.h"

using testing_support::CoutCapture;
using testing_support::read_file;

namespace {

namespace fs = std::filesystem;

const fs::path corpus = fs::path(KERDAL_SOURCE_DIR) / "fuzz" / "corpus" / "command_line";

bool run_seed(const std::string& bytes)
{
    const std::string_view rest = std::string_view(bytes).substr(1);
    reset_settings();
    if (bytes[0] & 1) return parse_map(std::string(rest), (bytes[0] >> 1) & 1);
    std::vector<std::string> args{"kerdal_merge"};
    for (std::size_t start = 0; start <= rest.size();) {
        auto end = rest.find('\0', start);
        if (end == std::string_view::npos) end = rest.size();
        args.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return parse_args(static_cast<int>(args.size()), argv.data()) == 1;
}

TEST(CommandLineCorpus, SeedsParseAsNamed)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const std::string bytes = read_file(path);
        ASSERT_FALSE(bytes.empty());
        const bool refused = name.starts_with("refuse_") || name.starts_with("map_refuse_");
        CoutCapture quiet;
        EXPECT_EQ(run_seed(bytes), !refused);
    }
    reset_settings();
}

} // namespace
