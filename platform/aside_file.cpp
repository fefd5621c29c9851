#include "platform/aside_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/console.h"
#include "platform/process_end.h"
#include "platform/test_seams.h"

namespace platform {

namespace {

// ---------------------------------------------------------------------------
// Names

std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string_view base_of(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Where a chain of symbolic links at path ends (path itself when it is
// none); false for a chain that does not end: a loop.
bool follow_links(std::string path, std::string& end)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            end = path;
            return true;
        }
        std::vector<char> to(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
        const ssize_t n = readlink(path.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) {
            end = path;
            return true;
        }
        const std::string next(to.data(), static_cast<std::size_t>(n));
        path = next.front() == '/' ? next : folder_of(path) + next;
    }
    errno = ELOOP;
    return false;
}

// ".~" and random letters and digits, as long as the result's name but 3
// to hidden_name_bytes bytes, so it fits wherever a result name of 3 bytes
// or more fits. Nothing keeps another file from having such a name: it is
// only made by an exclusive create or a link, neither of which takes a name
// that stands, and a name found taken is tried again with other letters.
HiddenName hidden_name(std::size_t result_length)
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    constexpr std::string_view alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    const std::size_t length = std::clamp<std::size_t>(result_length, 3, hidden_name_bytes);
    HiddenName name{};
    name[0] = '.';
    name[1] = '~';
    for (std::size_t i = 2; i < length; ++i) name[i] = alphabet[random() % alphabet.size()];
    return name;
}

constexpr int tries = 100;

// The inode flags a user sets (chattr), which a write in place keeps.
// Immutable and append-only files are not written at all.
constexpr int user_flags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                           FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_DAX_FL |
                           FS_PROJINHERIT_FL;

// Those of fd; none where the file system keeps none.
int user_flags_of(int fd)
{
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags & user_flags : 0;
}

Placed refused() { return errno == EEXIST ? Placed::taken : Placed::failed; }

} // namespace

// ---------------------------------------------------------------------------
// AsideFile

bool AsideFile::ours() const { return owner_ == getpid(); }

void AsideFile::begin(Kind kind)
{
    discard();
    take_signals();
    took_signals_ = true;
    owner_ = getpid();
    kind_ = kind;
}

bool AsideFile::fail() noexcept
{
    const int error = errno;
    discard();
    errno = error;
    return false;
}

bool AsideFile::hold_folder(const std::string& path)
{
    folder_path_ = folder_of(path);
    folder_ = open(folder_path_.empty() ? "." : folder_path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder_ >= 0;
}

bool AsideFile::create_new(const std::string& name)
{
    begin(Kind::fresh);
    if (!hold_folder(name)) return fail();
    // Found out now, not once the whole file is written.
    const long longest = fpathconf(folder_, _PC_NAME_MAX);
    if (longest > 0 && base_of(name).size() > static_cast<std::size_t>(longest)) {
        errno = ENAMETOOLONG;
        return fail();
    }
    return make_aside(base_of(name).size()) || fail();
}

bool AsideFile::make_aside(std::size_t result_length)
{
    return open_unnamed() || open_hidden(result_length);
}

bool AsideFile::open_unnamed()
{
    // Naming it takes a path to its descriptor.
    if (aside_file_limits_for_testing.no_unnamed_files || access("/proc/self/fd", X_OK) != 0) return false;
    fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed_ = fd_ >= 0;
    return unnamed_;
}

template <class Make>
bool AsideFile::take_hidden_name(std::size_t result_length, Make make)
{
    for (int attempt = 0; attempt < tries; ++attempt) {
        const auto hidden = hidden_name(result_length);
        bool made = false;
        int error = 0;
        {
            // Listed before it exists and made before a handler can look: no
            // signal finds it unlisted, none removes a name not ours.
            const SignalsHeld held;
            HiddenSlot& slot = begin_new_hidden(owner_, folder_, hidden);
            made = make(hidden.data());
            error = errno;
            end_step(slot, made);
            if (made) slot_ = &slot;
        }
        if (made) {
            name_ = folder_path_ + hidden.data();
            return true;
        }
        errno = error;
        if (error != EEXIST) return false;
    }
    return false;
}

bool AsideFile::open_hidden(std::size_t result_length)
{
    return take_hidden_name(result_length, [this](const char* hidden) {
        fd_ = openat(folder_, hidden, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd_ >= 0;
    });
}

bool AsideFile::link_unnamed_to(const char* base) const
{
    std::array<char, 40> self{};
    std::snprintf(self.data(), self.size(), "/proc/self/fd/%d", fd_);
    return linkat(AT_FDCWD, self.data(), folder_, base, AT_SYMLINK_FOLLOW) == 0;
}

bool AsideFile::create_replacing(const std::string& name)
{
    begin(Kind::replacing);
    std::string target;
    if (!follow_links(name, target)) return fail();
    struct stat older {};
    if (stat(target.c_str(), &older) != 0) {
        // Nothing there yet: aside where anything can be made beside it.
        if (hold_folder(target) && make_aside(base_of(target).size())) {
            target_ = base_of(target);
            return true;
        }
        return write_in_place(target);
    }
    // A device or a pipe is written, not replaced.
    if (!S_ISREG(older.st_mode)) return write_in_place(target);
    // Only a file the caller may write is replaced, as a write in place would.
    const int in_place = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (in_place < 0) return fail();
    if (older.st_nlink == 1 && flistxattr(in_place, nullptr, 0) <= 0 && hold_folder(target) &&
        make_aside(base_of(target).size()) && keeps_what_stands(older, in_place)) {
        ::close(in_place);
        target_ = base_of(target);
        replaces_older_ = true;
        return true;
    }
    // A rename would not give the same file: write that one.
    drop_file();
    kind_ = Kind::in_place;
    fd_ = in_place;
    return ftruncate(fd_, 0) == 0 || fail();
}

bool AsideFile::keeps_what_stands(const struct stat& older, int older_fd)
{
    // Flags first, while the file is still this user's.
    const int flags = user_flags_of(older_fd);
    if (user_flags_of(fd_) != flags) {
        int all = 0;
        if (ioctl(fd_, FS_IOC_GETFLAGS, &all) != 0) return false;
        all = (all & ~user_flags) | flags;
        if (ioctl(fd_, FS_IOC_SETFLAGS, &all) != 0 || user_flags_of(fd_) != flags) return false;
    }
    struct stat now {};
    if (fstat(fd_, &now) != 0) return false;
    if ((now.st_uid != older.st_uid || now.st_gid != older.st_gid) && fchown(fd_, older.st_uid, older.st_gid) != 0)
        return false;
    return fchmod(fd_, older.st_mode & 07777) == 0;
}

bool AsideFile::write_in_place(const std::string& name)
{
    drop_file();
    kind_ = Kind::in_place;
    fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd_ >= 0 || fail();
}

bool AsideFile::open_in_place(const std::string& name)
{
    begin(Kind::in_place);
    return write_in_place(name);
}

Placed AsideFile::place_new(const std::string& name)
{
    if (kind_ != Kind::fresh || fd_ < 0 || !ours()) return Placed::failed;
    if (before_placing_for_testing) before_placing_for_testing(name);
    const std::string base(base_of(name));
    Placed how = Placed::failed;
    if (unnamed_) {
        how = link_unnamed_to(base.c_str()) ? Placed::done : refused();
    } else {
        const SignalsHeld held;
        begin_step(*slot_);
        how = move_hidden(base.c_str());
        end_step(*slot_, how != Placed::done);
    }
    if (how == Placed::done) placed();
    return how;
}

Placed AsideFile::move_hidden(const char* base)
{
    const char* hidden = slot_->name.data();
    const AsideFileLimits& limits = aside_file_limits_for_testing;
    if (!limits.no_noreplace_rename) {
        if (renameat2(folder_, hidden, folder_, base, RENAME_NOREPLACE) == 0) return Placed::done;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return refused();
    }
    if (!limits.no_links) {
        if (linkat(folder_, hidden, folder_, base, 0) == 0) {
            unlinkat(folder_, hidden, 0);
            return Placed::done;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return refused();
    }
    // Neither: claim the name with an empty file, then put this one over it.
    // The signals wait meanwhile, and a handler on another thread waits for
    // the step: only SIGKILL can find the empty claim under the name.
    const int claim = openat(folder_, base, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (claim < 0) return refused();
    ::close(claim);
    if (renameat(folder_, hidden, folder_, base) != 0) {
        unlinkat(folder_, base, 0);
        return Placed::failed;
    }
    return Placed::done;
}

Placed AsideFile::replace()
{
    if (fd_ < 0 || !ours()) return Placed::failed;
    if (kind_ == Kind::in_place) {
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        discard();
        return closed ? Placed::done : Placed::not_on_disk;
    }
    if (kind_ != Kind::replacing) return Placed::failed;
    // On the disk before it replaces the older file: a power cut leaves one
    // of the two whole.
    if (replaces_older_ && fdatasync(fd_) != 0) return Placed::not_on_disk;
    if (unnamed_ && !slot_ &&
        !take_hidden_name(target_.size(), [this](const char* hidden) { return link_unnamed_to(hidden); }))
        return Placed::failed;
    if (before_placing_for_testing) before_placing_for_testing(folder_path_ + target_);
    Placed how = Placed::failed;
    {
        const SignalsHeld held;
        begin_step(*slot_);
        if (renameat(folder_, slot_->name.data(), folder_, target_.c_str()) == 0) how = Placed::done;
        end_step(*slot_, how != Placed::done);
    }
    if (how == Placed::done) placed();
    return how;
}

void AsideFile::placed()
{
    slot_ = nullptr;  // free again
    name_.clear();
    discard();
}

bool AsideFile::drop_file() noexcept
{
    bool gone = true;
    if (slot_) {
        // A forked child leaves its parent's file alone.
        if (ours()) {
            const SignalsHeld held;
            begin_step(*slot_);
            gone = unlinkat(folder_, slot_->name.data(), 0) == 0 || errno == ENOENT;
        }
        end_step(*slot_, false);
        slot_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    unnamed_ = false;
    // A file that stays keeps its name, for the line that reports it.
    if (gone) name_.clear();
    return gone;
}

bool AsideFile::discard() noexcept
{
    const bool gone = drop_file();
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
    kind_ = Kind::none;
    replaces_older_ = false;
    target_.clear();
    if (took_signals_) give_back_signals();
    took_signals_ = false;
    return gone;
}

void say_not_written(const std::string& name) { say("Error writing [", name, "]"); }

bool say_if_not_placed(Placed how, const std::string& name)
{
    switch (how) {
    case Placed::done: return true;
    case Placed::not_on_disk: say_not_written(name); return false;
    case Placed::taken:
    case Placed::failed: say("Error creating [", name, "]"); return false;
    }
    return false;
}

bool discard_or_say(AsideFile& file)
{
    if (file.discard()) return true;
    say("Error removing [", file.name(), "]");
    return false;
}

} // namespace platform
