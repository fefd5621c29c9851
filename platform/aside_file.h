#pragma once
// A file written for a name that holds only a complete file: written aside in
// the name's folder, unnamed where the file system can do that, else under a
// hidden name of its own, and given the name only once it is complete. One
// AsideFile owns such a file from its creation to its name: its descriptor,
// the folder it was made in (held, so the file lands there wherever that
// folder is moved meanwhile), and the step that names it.
//
// While any is open, the signals whose default would end the process are
// taken, and the end of the process by one of them or by memory running out
// removes the hidden files first: see process_end.h, which also says what a
// caller may do with the signals meanwhile. SIGKILL cannot be taken: after
// it a hidden file can stay (never an unnamed one).
//
// Threads: each AsideFile is used by one thread at a time; different ones
// may be created, written, placed and discarded on different threads at once.
// A forked child does not own its parent's files: it neither places nor
// removes them, and its signals remove none of them.
#include <cstddef>
#include <string>
#include <string_view>

struct stat;

namespace platform {

struct HiddenSlot;

// How naming a complete file went.
enum class Placed {
    done,
    taken,        // something stands under the new name; still aside
    not_on_disk,  // its bytes did not all reach the file (or the disk); still aside
    failed,       // the name could not be given; still aside
};

class AsideFile {
public:
    AsideFile() = default;
    // Discards a file not placed.
    ~AsideFile() { discard(); }
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;

    // A new file for name, in name's folder, to take name (or another name
    // in that folder) by place_new. False (errno set) when none can be made
    // there, or when name is longer than that folder's names can be.
    bool create_new(const std::string& name);
    // A file to replace what stands at name, where a chain of symbolic links
    // there ends. It is written aside where a rename over the older file
    // gives the file a write in place would; where that file has another
    // owner or group, more than one name, extended attributes, inode flags
    // the new file cannot take, is no regular file, or nothing can be made
    // beside it, it is that file itself,
    // truncated (in_place()). False (errno set) where a write in place would
    // be refused (a file the caller may not write), and for a loop of links.
    bool create_replacing(const std::string& name);
    // The file at name itself, created or truncated: a write in place.
    bool open_in_place(const std::string& name);

    bool is_open() const { return fd_ >= 0; }
    bool in_place() const { return kind_ == Kind::in_place; }
    // The one descriptor of the file, owned here: valid until it is placed
    // or discarded.
    int descriptor() const { return fd_; }

    // The file of create_new, complete, under name (in the folder create_new
    // held), never over anything that stands there by then.
    Placed place_new(const std::string& name);
    // The file of create_replacing, complete: synced, then renamed over the
    // older file (an older file is never lost to a power cut); written in
    // place, closed. Also ends open_in_place's file.
    Placed replace();
    // Removes a file not placed; false when it stays, under name(). A file
    // written in place stays where it is, as it is.
    bool discard() noexcept;
    // Its hidden name (with the folder as given) while it has one.
    const std::string& name() const { return name_; }

private:
    enum class Kind { none, fresh, replacing, in_place };

    // Discards what it holds, takes the signals and makes this process the owner.
    void begin(Kind kind);
    // Discards all, keeping errno: false.
    bool fail() noexcept;
    bool hold_folder(const std::string& path);
    bool make_aside(std::size_t result_length);
    bool open_unnamed();
    bool open_hidden(std::size_t result_length);
    // Takes hidden names until make(name) gives the file one (false for a
    // name taken, with errno EEXIST); false on any other failure.
    template <class Make>
    bool take_hidden_name(std::size_t result_length, Make make);
    bool link_unnamed_to(const char* base) const;
    // Gives the new file the older one's owner, group, mode and inode flags;
    // false where it cannot have them all.
    bool keeps_what_stands(const struct stat& older, int older_fd);
    bool write_in_place(const std::string& name);
    Placed move_hidden(const char* base);
    bool ours() const;
    void placed();
    // Removes the file itself (not the folder or the signals); false when
    // it stays.
    bool drop_file() noexcept;

    int fd_ = -1;
    int folder_ = -1;
    Kind kind_ = Kind::none;
    bool unnamed_ = false;
    bool took_signals_ = false;
    bool replaces_older_ = false;
    int owner_ = 0;            // the process that made it
    std::string folder_path_;  // as given, for lines that name the file
    std::string target_;       // replacing: the older file's name in the folder
    std::string name_;
    HiddenSlot* slot_ = nullptr;  // where a signal handler finds the hidden name
};

// The lines of a write that did not end under its name, one home for every
// writer. "Error writing [name]": its bytes did not all reach the file.
void say_not_written(const std::string& name);
// That line where how says so (not_on_disk), "Error creating [name]" where
// the name could not be given; nothing for done. True for done.
bool say_if_not_placed(Placed how, const std::string& name);
// Discards file; when it stays, the line "Error removing [..]" names it.
// True when it went.
bool discard_or_say(AsideFile& file);

} // namespace platform
