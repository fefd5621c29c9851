#pragma once
// One console line: every report of the system goes to standard output,
// ended by a newline and flushed, so pipelines see lines as they happen.
#include <iostream>

template <class... Parts>
void say(const Parts&... parts)
{
    (std::cout << ... << parts);
    std::cout << std::endl;
}

// Discards console output while it lives: for benchmarks and fuzzers, where
// the lines would only cost time or drown the figures.
class QuietConsole {
public:
    QuietConsole() : saved_(std::cout.rdbuf(&null_)) {}
    ~QuietConsole() { std::cout.rdbuf(saved_); }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

private:
    struct NullBuffer : std::streambuf {
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };
    NullBuffer null_;
    std::streambuf* saved_;
};
