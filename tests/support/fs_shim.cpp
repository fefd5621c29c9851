// Preloaded into a program under test, this stands in for what the tests
// cannot arrange with a real file system: one that lacks unnamed files,
// no-replace renames or hard links, and a stop at one chosen instant of a
// write. Without its settings it only passes every call on.
//
//   KERDAL_SHIM_LACKS  any of "unnamed", "noreplace", "links", "flags" (inode
//                      flags that can be read but not set), comma-separated:
//                      the calls that need them fail as such a file system's do
//   KERDAL_SHIM_STOP   "<instant>:<signal number>", or "write:console": right
//                      after the first successful call of that instant the
//                      calling thread raises the signal (or the console stops
//                      reading: standard output becomes a pipe nobody reads).
//                      Instants: folder (a folder opened as a path), aside (a
//                      file made unnamed, or exclusively under a name that
//                      begins ".~"), claim (any other name made exclusively),
//                      link, rename, fchown, fchmod, write (to a descriptor
//                      other than the console's).
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool lacks(std::string_view feature)
{
    const char* list = std::getenv("KERDAL_SHIM_LACKS");
    if (!list) return false;
    for (std::string_view rest = list; !rest.empty();) {
        const auto comma = rest.find(',');
        if (rest.substr(0, comma) == feature) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

std::atomic<bool> stopped{false};

void reached(std::string_view instant)
{
    const char* stop = std::getenv("KERDAL_SHIM_STOP");
    if (!stop) return;
    const std::string_view setting = stop;
    const auto colon = setting.find(':');
    if (setting.substr(0, colon) != instant || colon == std::string_view::npos) return;
    if (stopped.exchange(true)) return;
    const std::string_view what = setting.substr(colon + 1);
    if (what == "console") {
        int ends[2];
        if (pipe(ends) != 0) return;
        close(ends[0]);
        dup2(ends[1], 1);
        close(ends[1]);
        return;
    }
    raise(std::atoi(stop + colon + 1));
}

bool is_hidden(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return std::strncmp(slash ? slash + 1 : path, ".~", 2) == 0;
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

int opened(int fd, const char* path, int flags)
{
    if (fd < 0) return fd;
    const int error = errno;
    if ((flags & O_PATH) != 0 && (flags & O_DIRECTORY) != 0)
        reached("folder");
    else if ((flags & O_TMPFILE) == O_TMPFILE || ((flags & O_EXCL) != 0 && is_hidden(path)))
        reached("aside");
    else if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0)
        reached("claim");
    errno = error;
    return fd;
}

int shim_openat(int dirfd, const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE && lacks("unnamed")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return opened(real(dirfd, path, flags, mode), path, flags);
}

int after(int result, std::string_view instant)
{
    if (result == 0) {
        const int error = errno;
        reached(instant);
        errno = error;
    }
    return result;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return shim_openat(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return shim_openat(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return shim_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return shim_openat(dirfd, path, flags, mode);
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    if (lacks("links")) {
        errno = EPERM;
        return -1;
    }
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return after(real(olddirfd, oldpath, newdirfd, newpath, flags), "link");
}

int link(const char* oldpath, const char* newpath)
{
    if (lacks("links")) {
        errno = EPERM;
        return -1;
    }
    static const auto real = next<int (*)(const char*, const char*)>("link");
    return after(real(oldpath, newpath), "link");
}

int rename(const char* oldpath, const char* newpath)
{
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return after(real(oldpath, newpath), "rename");
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags)
{
    if ((flags & RENAME_NOREPLACE) != 0 && lacks("noreplace")) {
        errno = EINVAL;
        return -1;
    }
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return after(real(olddirfd, oldpath, newdirfd, newpath, flags), "rename");
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath)
{
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return after(real(olddirfd, oldpath, newdirfd, newpath), "rename");
}

int fchown(int fd, uid_t owner, gid_t group)
{
    static const auto real = next<int (*)(int, uid_t, gid_t)>("fchown");
    return after(real(fd, owner, group), "fchown");
}

int fchmod(int fd, mode_t mode)
{
    static const auto real = next<int (*)(int, mode_t)>("fchmod");
    return after(real(fd, mode), "fchmod");
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (request == FS_IOC_SETFLAGS && lacks("flags")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static const auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
    return real(fd, request, argument);
}

ssize_t write(int fd, const void* bytes, size_t n)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t wrote = real(fd, bytes, n);
    if (fd > 2 && wrote > 0) {
        const int error = errno;
        reached("write");
        errno = error;
    }
    return wrote;
}

} // extern "C"
