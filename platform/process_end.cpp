#include "platform/process_end.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/test_seams.h"

namespace platform {

namespace {

// ---------------------------------------------------------------------------
// The hidden names being written. A handler reads only atomics and the bytes
// they publish: it may not lock or allocate. Slots come in chunks that live
// to the end of the process, so there is no limit on how many files are open
// at once.

enum SlotState : int {
    slot_free,
    slot_busy,      // its owner is in a step on the file; an end waits
    slot_listed,    // the file is there under its hidden name
    slot_removing,  // an end is removing it; another end waits
    slot_removed,   // gone with the end of the process; never reused
};

struct SlotChunk {
    std::array<HiddenSlot, 64> slots;
    std::atomic<SlotChunk*> next{nullptr};
};

SlotChunk first_chunk;
std::mutex chunks_mutex;
std::vector<std::unique_ptr<SlotChunk>> more_chunks;  // under chunks_mutex

// The process that is ending, once one is: a forked child has a copy.
std::atomic<pid_t> ending{0};

bool process_ending()
{
    const pid_t e = ending.load();
    return e != 0 && e == getpid();
}

void pause_briefly()
{
    const timespec pause{0, 100000};
    nanosleep(&pause, nullptr);
}

// Waits for 1 s at most: a thread cancelled in its step never ends it.
template <class Pred>
void wait_while(Pred pred)
{
    for (int waits = 0; pred() && waits < 10000; ++waits) pause_briefly();
}

[[noreturn]] void wait_for_the_end()
{
    if (waiting_for_the_end_for_testing) waiting_for_the_end_for_testing();
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) pause();
}

// ---------------------------------------------------------------------------
// Signals

// Those whose default action ends the process; SIGKILL cannot be caught.
bool ends_process_by_default(int sig)
{
    switch (sig) {
    case SIGKILL: case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
    case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:
        return false;
    default:
        return true;
    }
}

std::mutex signals_mutex;
int files_open = 0;                                  // under signals_mutex
std::array<struct sigaction, NSIG> saved_actions{};  // under signals_mutex
std::bitset<NSIG> taken;                             // under signals_mutex

// The signal whose disposition take_signals has just set, before it knows
// whether that stays (it stays only over the default).
std::atomic<int> probing{0};

// A signal that met an action of ours while it was only being tried goes on
// to the disposition that stays: raised again, it meets that one when this
// handler returns.
bool passed_on_if_probing(int sig)
{
    if (probing.load() != sig) return false;
    wait_while([sig] { return probing.load() == sig; });
    raise(sig);
    return true;
}

extern "C" void on_file_size_limit(int sig)
{
    // The write that passed the limit fails with EFBIG.
    const int error = errno;
    passed_on_if_probing(sig);
    errno = error;
}

extern "C" void remove_and_stop(int sig)
{
    const int error = errno;
    if (passed_on_if_probing(sig)) {
        errno = error;
        return;
    }
    remove_aside_files();
    // The action is the default again (SA_RESETHAND): the process ends by
    // this signal, as it would have without us.
    raise(sig);
}

struct sigaction action_of(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    // No second handler runs over the first on its thread.
    sigfillset(&action.sa_mask);
    action.sa_flags = flags;
    return action;
}

const struct sigaction& our_action(int sig)
{
    // A handler, not SIG_IGN, for SIGXFSZ: exec ends it, so a program started
    // meanwhile does not inherit an ignored limit.
    static const struct sigaction size_limit = action_of(on_file_size_limit, SA_RESTART);
    static const struct sigaction end = action_of(remove_and_stop, SA_RESETHAND);
    return sig == SIGXFSZ ? size_limit : end;
}

bool is_default(const struct sigaction& a) { return (a.sa_flags & SA_SIGINFO) == 0 && a.sa_handler == SIG_DFL; }

bool is_ours(const struct sigaction& a, int sig)
{
    return (a.sa_flags & SA_SIGINFO) == 0 && a.sa_handler == our_action(sig).sa_handler;
}

// A free slot, made busy for name in folder.
HiddenSlot& claim_free_slot(pid_t owner, int folder, const HiddenName& name)
{
    const std::lock_guard lock(chunks_mutex);
    for (SlotChunk* chunk = &first_chunk;;) {
        for (HiddenSlot& slot : chunk->slots)
            if (slot.state.load() == slot_free) {
                slot.owner = owner;
                slot.folder = folder;
                slot.name = name;
                slot.state.store(slot_busy);
                return slot;
            }
        SlotChunk* next = chunk->next.load();
        if (!next) {
            more_chunks.push_back(std::make_unique<SlotChunk>());
            next = more_chunks.back().get();
            chunk->next.store(next);
        }
        chunk = next;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Steps on hidden files

HiddenSlot& begin_new_hidden(pid_t owner, int folder, const HiddenName& name)
{
    HiddenSlot& slot = claim_free_slot(owner, folder, name);
    // Busy before this looks, and an end marks the process ending before it
    // looks at the slots: either this sees the end coming, or the end waits
    // for this step.
    if (process_ending()) {
        slot.state.store(slot_free);
        wait_for_the_end();
    }
    return slot;
}

void begin_step(HiddenSlot& slot)
{
    int listed = slot_listed;
    // Not listed any more: an end is removing the file.
    if (!slot.state.compare_exchange_strong(listed, slot_busy)) wait_for_the_end();
}

void end_step(HiddenSlot& slot, bool listed) { slot.state.store(listed ? slot_listed : slot_free); }

void remove_aside_files() noexcept
{
    const SignalsHeld held;
    const pid_t self = getpid();
    ending.store(self);
    for (SlotChunk* chunk = &first_chunk; chunk; chunk = chunk->next.load())
        for (HiddenSlot& slot : chunk->slots) {
            int state = slot.state.load();
            // A forked child's copies of its parent's slots are not its own.
            if (state == slot_free || state == slot_removed || slot.owner != self) continue;
            // Another thread in a step of its own (its signals held there),
            // or another end removing this file: a few system calls.
            wait_while([&] {
                state = slot.state.load();
                if (state == slot_listed && slot.state.compare_exchange_strong(state, slot_removing)) {
                    unlinkat(slot.folder, slot.name.data(), 0);
                    slot.state.store(slot_removed);
                    return false;
                }
                return state == slot_busy || state == slot_removing || state == slot_listed;
            });
        }
    if (after_removing_aside_files_for_testing) after_removing_aside_files_for_testing();
}

// ---------------------------------------------------------------------------
// Signals

SignalsHeld::SignalsHeld()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void take_signals()
{
    const std::lock_guard lock(signals_mutex);
    if (files_open++ != 0) return;
    // One call a signal: ours is set and what stood there comes back at
    // once. Where that was not the default, it is put back; a signal meeting
    // ours meanwhile on another thread goes on to it (passed_on_if_probing),
    // and one on this thread waits for the end of the take.
    const SignalsHeld held;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!ends_process_by_default(sig)) continue;
        struct sigaction was {};
        probing.store(sig);
        // Signals the C library keeps for itself refuse a new action.
        const bool set = sigaction(sig, &our_action(sig), &was) == 0;
        if (set && while_taking_signals_for_testing) while_taking_signals_for_testing(sig);
        taken[sig] = set && is_default(was);
        if (taken[sig])
            saved_actions[sig] = was;
        else if (set)
            sigaction(sig, &was, nullptr);
        probing.store(0);
    }
}

void give_back_signals() noexcept
{
    const std::lock_guard lock(signals_mutex);
    if (--files_open != 0) return;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!taken[sig]) continue;
        // What the caller set meanwhile stays.
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0 || !is_ours(now, sig)) continue;
        struct sigaction was {};
        // Set by another thread between the look and the exchange: put back.
        if (sigaction(sig, &saved_actions[sig], &was) == 0 && !is_ours(was, sig)) sigaction(sig, &was, nullptr);
    }
    taken.reset();
}

} // namespace platform
