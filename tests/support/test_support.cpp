/*
 * Implements the shared test helpers. run_program combines several of them: a ScratchDir holds the
 * child's standard output and error as files, the program is spawned with those files as its
 * descriptors, and both are read back with read_file before the folder is removed on return.
 * Captured console text and spawned output are split into lines by the same split_lines.
 */
#include "tests/support/test_support.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment, copied into the child's so that the given entries only add to it.
extern char** environ;

namespace testing_support {

// buffer_ is declared before saved_, so it exists before its buffer is installed into std::cout;
// the previous buffer is kept so the destructor can restore it.
CoutCapture::CoutCapture() : saved_(std::cout.rdbuf(buffer_.rdbuf())) {}
CoutCapture::~CoutCapture() { std::cout.rdbuf(saved_); }
std::vector<std::string> CoutCapture::lines() const { return split_lines(text()); }

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    // Example: "a\nb\n" gives {"a","b"}, "a\n\nb" gives {"a","","b"}, and empty text gives no
    // lines.
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kerdal-test-XXXXXX").string();
    // mkdtemp fills in the six Xs in place, which is why the pattern is a mutable string.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::string bytes;
    // In blocks: byte by byte, a file of many megabytes takes seconds.
    std::array<char, 1 << 16> block{};
    // The last read comes up short and fails, but gcount still counts its bytes, so the tail is
    // appended; a file that cannot be opened yields an empty string.
    while (in.read(block.data(), block.size()) || in.gcount() > 0)
        bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::vector<std::string> names_in(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env)
{
    ScratchDir capture;
    const auto out_path = (capture / "stdout").string();
    const auto err_path = (capture / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a program that reads input sees end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The folder change happens only in the child and leaves the tests' own working folder alone.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    RunResult result;
    pid_t pid = 0;
    // If the spawn fails, the result keeps status -1, signal 0 and empty output.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A program ended by a signal keeps status -1 and sets signal instead.
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    result.output = read_file(out_path);
    result.errors = read_file(err_path);
    return result;
}

std::string mask_timer_seconds(const std::string& text)
{
    // Example: "Timer [t] stopped at 1.25 seconds" becomes "Timer [t] stopped at # seconds"; the
    // class also admits signs and exponents such as -0.5.
    static const std::regex seconds(R"((\] stopped at )[-0-9.e+]+( seconds))");
    return std::regex_replace(text, seconds, "$1#$2");
}

} // namespace testing_support
