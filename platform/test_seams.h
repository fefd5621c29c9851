#pragma once
// The seams through which tests stop a write at a chosen instant or take
// away what a file system offers. Nothing sets them outside tests; each is
// read where the write path reaches that instant, so set them before any
// thread writes.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Called after each block that reaches an output file, with the bytes the
// file has taken so far.
inline void (*after_write_for_testing)(std::uint64_t bytes) = nullptr;

// Called with the name a complete file is about to take, before each try.
inline std::function<void(const std::string& name)> before_placing_for_testing;

// Called by the thread that ends the process once it has removed the hidden
// files, before the end (in a signal handler: async-signal-safe code only).
inline void (*after_removing_aside_files_for_testing)() = nullptr;
// Called by a thread that finds the process ending where it would make or
// name a hidden file; it then waits for the end.
inline void (*waiting_for_the_end_for_testing)() = nullptr;
// Called as the signals are taken, with each one whose disposition has just
// been set before it is known whether that stays.
inline void (*while_taking_signals_for_testing)(int sig) = nullptr;

// The fallbacks of file systems that lack a feature, forced.
struct AsideFileLimits {
    bool no_unnamed_files = false;
    bool no_noreplace_rename = false;
    bool no_links = false;
};
inline AsideFileLimits aside_file_limits_for_testing;

} // namespace platform
