#pragma once
// Files written aside of their names: a result's name only ever holds a
// complete file. The file is written in the result's folder, unnamed where the
// file system can do that, else under a hidden name of its own, and takes the
// result's name only once it is complete, closed and on the disk.
//
// While any is being written, SIGXFSZ is ignored (a file-size limit is a write
// error like a full disk), and SIGINT, SIGTERM and SIGHUP, where they would
// end the process, first remove the hidden files, then end it all the same.
#include <string>

namespace platform {

class AsideFile {
public:
    // How the result's name is taken.
    enum class Placing {
        new_name,  // never over anything that stands there by then
        replace,   // over the file there (a link at the name followed)
    };
    enum class Placed {
        done,
        taken,     // new_name: something stands under the name; still aside
        unsynced,  // the bytes did not reach the disk; still aside
        failed,    // the name could not be given; still aside
    };

    AsideFile() = default;
    // Discards a file not placed.
    ~AsideFile() { discard(); }
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;

    // Opens a new file in result's folder; false (errno set) when none could
    // be made there. With Placing::replace, result is where a chain of
    // symbolic links at it ends, and an existing file there lends the new one
    // its permissions.
    bool create(const std::string& result, Placing how);
    bool is_open() const { return fd_ >= 0; }
    // A descriptor of its own to write the file through; -1 on failure.
    int writer_descriptor() const;

    // Puts the file, written and closed by its writer, under result
    // (Placing::replace: where create found the links at its name end).
    // Anything but done leaves it aside: try another name, or discard it.
    Placed place(const std::string& result);
    // Removes the file; false when it stays, under name().
    bool discard() noexcept;
    // The hidden name while it has one; empty for an unnamed file.
    const std::string& name() const { return name_; }

private:
    bool open_unnamed(const std::string& folder);
    bool open_named(const std::string& folder, const std::string& result);
    // A fresh hidden name in folder for the file (unnamed until then).
    bool link_named(const std::string& folder, const std::string& result);
    // Takes hidden names in folder until make() gives the file one (false
    // for a name taken, with errno EEXIST); false on any other failure.
    template <class Make>
    bool take_hidden_name(const std::string& folder, const std::string& result, Make make);
    bool link_to(const std::string& target) const;
    Placed place_new(const std::string& result);
    void placed();

    int fd_ = -1;
    bool unnamed_ = false;
    Placing how_ = Placing::new_name;
    std::string target_;  // Placing::replace: where the links at the name end
    std::string name_;
    int slot_ = -1;
};

// Removes every hidden file still being written: the process is about to end.
// Async-signal-safe.
void remove_aside_files() noexcept;

// The fallbacks of file systems that lack a feature, forced for tests.
struct AsideFileLimits {
    bool no_unnamed_files = false;
    bool no_noreplace_rename = false;
    bool no_links = false;
};
inline AsideFileLimits aside_file_limits_for_testing;

} // namespace platform
