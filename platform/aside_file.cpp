#include "platform/aside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// The hidden names being written, for a signal handler to remove: a handler
// may read an atomic pointer, nothing that locks or allocates.
constexpr int slot_count = 64;
std::array<std::atomic<const char*>, slot_count> slots{};

int take_slot(const char* name) noexcept
{
    for (int i = 0; i < slot_count; ++i) {
        const char* expected = nullptr;
        if (slots[i].compare_exchange_strong(expected, name)) return i;
    }
    return -1;  // that many at once: this one is not removed on a signal
}

void free_slot(int& slot) noexcept
{
    if (slot >= 0) slots[slot].store(nullptr);
    slot = -1;
}

// Signals that end a process by default and that a user sends to stop it.
constexpr std::array<int, 3> stop_signals{SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, stop_signals.size()> saved_stop{};
std::array<bool, stop_signals.size()> took_stop{};
struct sigaction saved_xfsz {};
bool took_xfsz = false;
int files_open = 0;

extern "C" void remove_and_stop(int sig)
{
    remove_aside_files();
    // The action is the default again (SA_RESETHAND): the process ends by
    // this signal, as it would have without us.
    raise(sig);
}

// Only dispositions still at their default are taken: a caller's own handler
// or an ignored signal (nohup) stays as it is.
bool take_if_default(int sig, void (*handler)(int), int flags, struct sigaction& saved)
{
    if (sigaction(sig, nullptr, &saved) != 0) return false;
    if ((saved.sa_flags & SA_SIGINFO) != 0 || saved.sa_handler != SIG_DFL) return false;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return sigaction(sig, &action, nullptr) == 0;
}

void take_signals()
{
    if (files_open++ != 0) return;
    for (std::size_t i = 0; i < stop_signals.size(); ++i)
        took_stop[i] = take_if_default(stop_signals[i], remove_and_stop, SA_RESETHAND, saved_stop[i]);
    took_xfsz = take_if_default(SIGXFSZ, SIG_IGN, 0, saved_xfsz);
}

void give_back_signals() noexcept
{
    if (--files_open != 0) return;
    for (std::size_t i = 0; i < stop_signals.size(); ++i)
        if (took_stop[i]) sigaction(stop_signals[i], &saved_stop[i], nullptr);
    if (took_xfsz) sigaction(SIGXFSZ, &saved_xfsz, nullptr);
    took_stop = {};
    took_xfsz = false;
}

std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::size_t base_length(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path.size() : path.size() - slash - 1;
}

// Where a chain of symbolic links at path ends (path itself when it is none).
std::string link_target(std::string path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> to(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
        const ssize_t n = readlink(path.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return path;
        const std::string next(to.data(), static_cast<std::size_t>(n));
        path = next.front() == '/' ? next : folder_of(path) + next;
    }
    return path;
}

// A hidden name that no result has: every result's name has an extension
// after a dot, and this one has no dot after its first character. It is no
// longer than the result's own name, so it fits wherever that fits.
std::string hidden_name(const std::string& folder, std::size_t result_length)
{
    static std::mt19937_64 random{std::random_device{}()};
    constexpr std::string_view alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    const std::size_t length = std::clamp<std::size_t>(result_length, 3, 16);
    std::string name = folder + ".~";
    for (std::size_t i = 2; i < length; ++i) name += alphabet[random() % alphabet.size()];
    return name;
}

constexpr int tries = 100;

} // namespace

void remove_aside_files() noexcept
{
    for (auto& slot : slots)
        if (const char* name = slot.load()) unlink(name);
}

bool AsideFile::create(const std::string& result, Placing how)
{
    discard();
    name_.clear();
    how_ = how;
    target_ = how == Placing::replace ? link_target(result) : result;
    const std::string folder = folder_of(target_);
    if (!open_unnamed(folder) && !open_named(folder, target_)) return false;
    struct stat old {};
    if (how == Placing::replace && stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // What another owner's file keeps when it is replaced, where allowed.
        if (fchown(fd_, old.st_uid, old.st_gid) != 0) { /* kept ours */ }
        fchmod(fd_, old.st_mode & 07777);
    }
    take_signals();
    return true;
}

bool AsideFile::open_unnamed(const std::string& folder)
{
    // Naming it takes a path to its descriptor.
    if (aside_file_limits_for_testing.no_unnamed_files || access("/proc/self/fd", X_OK) != 0) return false;
    fd_ = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed_ = fd_ >= 0;
    return unnamed_;
}

template <class Make>
bool AsideFile::take_hidden_name(const std::string& folder, const std::string& result, Make make)
{
    for (int attempt = 0; attempt < tries; ++attempt) {
        name_ = hidden_name(folder, base_length(result));
        // Listed before it exists, so no signal finds it unlisted.
        slot_ = take_slot(name_.c_str());
        if (make()) return true;
        const int error = errno;
        free_slot(slot_);
        name_.clear();
        errno = error;
        if (error != EEXIST) return false;
    }
    return false;
}

bool AsideFile::open_named(const std::string& folder, const std::string& result)
{
    return take_hidden_name(folder, result, [this] {
        fd_ = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd_ >= 0;
    });
}

bool AsideFile::link_to(const std::string& target) const
{
    std::array<char, 40> self{};
    std::snprintf(self.data(), self.size(), "/proc/self/fd/%d", fd_);
    return linkat(AT_FDCWD, self.data(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool AsideFile::link_named(const std::string& folder, const std::string& result)
{
    return take_hidden_name(folder, result, [this] { return link_to(name_); });
}

int AsideFile::writer_descriptor() const { return fd_ >= 0 ? fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1; }

AsideFile::Placed AsideFile::place(const std::string& result)
{
    if (fd_ < 0) return Placed::failed;
    // On the disk before it has the name: a power cut leaves it aside or whole.
    if (fdatasync(fd_) != 0) return Placed::unsynced;
    if (how_ == Placing::new_name) return place_new(result);
    if (unnamed_ && name_.empty() && !link_named(folder_of(target_), target_)) return Placed::failed;
    if (rename(name_.c_str(), target_.c_str()) != 0) return Placed::failed;
    placed();
    return Placed::done;
}

AsideFile::Placed AsideFile::place_new(const std::string& result)
{
    const auto refused = [] { return errno == EEXIST ? Placed::taken : Placed::failed; };
    if (unnamed_) {
        if (!link_to(result)) return refused();
        placed();
        return Placed::done;
    }
    if (!aside_file_limits_for_testing.no_noreplace_rename) {
        if (renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, result.c_str(), RENAME_NOREPLACE) == 0) {
            placed();
            return Placed::done;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return refused();
    }
    if (!aside_file_limits_for_testing.no_links) {
        if (link(name_.c_str(), result.c_str()) == 0) {
            unlink(name_.c_str());
            placed();
            return Placed::done;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return refused();
    }
    // Neither: claim the name with an empty file, then put this one over it.
    // Only that instant can leave anything under the name, and then nothing.
    const int claim = open(result.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (claim < 0) return refused();
    close(claim);
    if (rename(name_.c_str(), result.c_str()) != 0) {
        unlink(result.c_str());
        return Placed::failed;
    }
    placed();
    return Placed::done;
}

void AsideFile::placed()
{
    free_slot(slot_);
    close(fd_);
    fd_ = -1;
    unnamed_ = false;
    name_.clear();
    give_back_signals();
}

bool AsideFile::discard() noexcept
{
    if (fd_ < 0) return true;
    const bool gone = name_.empty() || unlink(name_.c_str()) == 0 || errno == ENOENT;
    free_slot(slot_);
    close(fd_);
    fd_ = -1;
    unnamed_ = false;
    // A file that stays keeps its name, for the line that reports it.
    if (gone) name_.clear();
    give_back_signals();
    return gone;
}

} // namespace platform
