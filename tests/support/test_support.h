#pragma once
// Shared helpers for the tests: captured console output, scratch folders and
// running the built program.
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// Captures everything written to std::cout while it lives.
class CoutCapture {
public:
    CoutCapture();
    ~CoutCapture();
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    std::string text() const { return buffer_.str(); }
    std::vector<std::string> lines() const;

private:
    std::ostringstream buffer_;
    std::streambuf* saved_;
};

// Splits at '\n'; a final line end does not make an empty last line.
std::vector<std::string> split_lines(const std::string& text);

// A fresh, private scratch folder (mkdtemp), removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A byte string from a list of byte values, for literal file contents.
inline std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// Stretch lengths at and just past multiples of 255, the longest run a
// run-coded file holds: writers' byte tables cover each.
inline constexpr int run_limit_stretches[] = {255, 256, 510, 511, 765};

std::string read_file(const std::filesystem::path& p);
// The names in dir, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);
void write_file(const std::filesystem::path& p, const std::string& bytes);

struct RunResult {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    int signal = 0;      // the signal that ended it, 0 when it exited
    std::string output;  // standard output
    std::string errors;  // standard error
    std::vector<std::string> lines() const { return split_lines(output); }
};

// Runs program with args in working folder cwd, no shell involved; env
// entries ("NAME=value") come on top of the tests' own environment.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env = {});

// A build with AddressSanitizer, whose shadow memory and allocator rule out
// tests of limits and allocations that no machine could grant.
constexpr bool sanitized_build()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Replaces the seconds of "Timer [...] stopped at S seconds" lines by "#".
std::string mask_timer_seconds(const std::string& text);

} // namespace testing_support
