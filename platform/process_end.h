#pragma once
// What the whole process shares for the files written aside (aside_file.h):
// the hidden names being written, where a signal handler finds them; the
// signals taken while any such file is open; and the end of the process, by
// a signal or by memory running out, which removes the hidden files first.
//
// With threads the end is a handshake. The thread that ends the process
// marks it ending, then removes the hidden files, waiting for any thread in
// the middle of a step on one (a few system calls). A thread that finds the
// process ending makes, links or names no hidden file again: it waits, its
// signals held, for the end that is on its way.
//
// Signals: those whose default would end the process are taken while any
// file is aside, each only while it is still at its default. SIGXFSZ gets a
// handler that does nothing (a file-size limit is then a write error, like a
// full disk); every other one removes this process's hidden files and ends
// the process by the same signal. A caller may set any disposition at any
// time, during a write too: one it sets is never given back (only a
// disposition that is still the one installed here is), and it takes the
// signal in place of this one: a handler of the caller's that ends the
// process should call remove_aside_files() first. A program the caller
// starts meanwhile starts with the dispositions it would have had without
// the write, since a handler, unlike an ignored signal, ends at exec.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>

namespace platform {

constexpr std::size_t hidden_name_bytes = 16;
using HiddenName = std::array<char, hidden_name_bytes + 1>;

// One hidden name being written.
struct HiddenSlot {
    std::atomic<int> state{0};
    pid_t owner = 0;
    int folder = -1;
    HiddenName name{};
};

// The steps on a hidden file run with this thread's signals held, each
// between a begin and end_step: a handler on another thread waits for it.
//
// A slot for a new hidden file in folder, its step begun: make the file,
// then end_step. Does not return when the process is ending.
HiddenSlot& begin_new_hidden(pid_t owner, int folder, const HiddenName& name);
// A step on the file of slot (naming or removing it) begins. Does not
// return when the process is ending and its end has taken this file.
void begin_step(HiddenSlot& slot);
// The step is over: the file is there under its hidden name (listed), or
// not (the slot is free again).
void end_step(HiddenSlot& slot, bool listed);

// This thread's signals wait while it lives.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// Counted: the signals are taken by the first of the files aside and given
// back by the last.
void take_signals();
void give_back_signals() noexcept;

// Removes every hidden file this process is writing, for good: the process
// is about to end (no thread of it makes a hidden file again). Call it only
// on the way out. Async-signal-safe.
void remove_aside_files() noexcept;

} // namespace platform
