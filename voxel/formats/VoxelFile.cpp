#include "voxel/formats/VoxelFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/console_text.h"
#include "voxel/formats/voxel_io.h"

namespace {

constexpr std::array<std::string_view, VoxelFile::NAMED_FILETYPES> names_from_table()
{
    std::array<std::string_view, VoxelFile::NAMED_FILETYPES> names{};
    for (int t = 0; t < VoxelFile::NAMED_FILETYPES; ++t) names[t] = voxel_file_types[t].name;
    return names;
}

bool named_type(int type) { return type >= 0 && type < VoxelFile::NAMED_FILETYPES; }

// Anything under the name counts, even what cannot be opened: a directory, an
// unreadable file, a dangling symbolic link. A name whose existence cannot be
// determined counts as free; creating it then reports the error.
bool name_taken(const std::string& name)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(name, ec);
    return status.type() != std::filesystem::file_type::not_found &&
           status.type() != std::filesystem::file_type::none;
}

} // namespace

const std::array<std::string_view, VoxelFile::NAMED_FILETYPES> VoxelFile::filetype_names = names_from_table();

VoxelFile::VoxelFile(Voxels* grid_, std::string filespec_)
    : VoxelRef(grid_), comment(default_comment), filespec(std::move(filespec_))
{
}

VoxelFile::~VoxelFile() { close_files(); }

void VoxelFile::close_files()
{
    close_input();
    in.reset();
    // An output not named yet is cut short: it goes.
    remove_incomplete_output();
    out.reset();
}

void VoxelFile::close_input()
{
    if (auto* file = dynamic_cast<std::ifstream*>(in.get())) file->close();
}

bool VoxelFile::read_magic_word(std::string_view magic)
{
    // Bounded: the first word of 100 MB of zero bytes is one short line.
    std::string word;
    read_word(*in, word);
    if (word == magic) return true;
    say("Error: first line reads [", echo(word), "] instead of [", magic, "]");
    release_input();
    return false;
}

bool VoxelFile::finish_output(const std::function<void()>& before_a_line)
{
    const auto line_coming = [&] {
        if (before_a_line) before_a_line();
    };
    if (!out) {
        line_coming();
        platform::say_not_written(filename);
        return false;
    }
    if (output_ != Output::created) {
        // A stream handed in ends where it is.
        const platform::Placed how = out->replace();
        if (how != platform::Placed::done) line_coming();
        return platform::say_if_not_placed(how, filename);
    }
    // The lines wait until the file has its name: a console that stopped
    // reading ends the process at the first of them.
    std::vector<std::string> taken;
    platform::Placed how;
    while ((how = out->place_new(filename)) == platform::Placed::taken) {
        // Another program took the name while this one wrote.
        taken.push_back(filename);
        filename = candidate_name(write_prefix_, ++write_counter_);
    }
    if (how == platform::Placed::done) output_ = Output::none;  // complete: no longer ours to remove
    if (how == platform::Placed::failed) output_ = Output::complete;
    if (!taken.empty() || how != platform::Placed::done) line_coming();
    for (const std::string& name : taken) say("  [", name, "] already exists");
    if (how == platform::Placed::done && !taken.empty()) say("  written to [", filename, "]");
    return platform::say_if_not_placed(how, filename);
}

bool VoxelFile::runs_damaged(const RunDecodeResult& r, std::uint64_t count)
{
    if (r.status == RunDecodeResult::Status::overrun) {
        say("  error: run passes the end of the grid at voxel ", r.covered);
        return true;
    }
    if (r.status == RunDecodeResult::Status::ended) {
        // A cut file merged as if whole would be lost data.
        close_input();
        say("  error: data ends after ", r.covered, " of ", count, " voxels");
        return true;
    }
    return false;
}

int VoxelFile::filetype_index(std::string_view extension)
{
    std::string folded(extension);
    for (char& c : folded) c = static_cast<char>(static_cast<unsigned char>(c) | 0x20);
    for (int t = 0; t < NAMED_FILETYPES; ++t)
        if (folded == filetype_names[t]) return t;
    return -1;
}

std::string VoxelFile::candidate_name(const std::string& prefix, int counter) const
{
    std::string name = prefix + filespec;
    if (counter != 0) {
        name += '_';
        name += std::to_string(counter);
    }
    name += ".";
    name += write_extension_;
    return name;
}

void VoxelFile::set_filespec(bool for_writing)
{
    if (!named_type(filetype)) {
        say("VoxelFile::set_filespec(", filetype, ") error: unknown file type");
        return;
    }
    if (!for_writing) {
        filename += filespec;
        filename += ".";
        filename += filetype_names[filetype];
        return;
    }
    write_prefix_ = filename;
    write_counter_ = 0;
    write_extension_ = filetype_names[filetype];
    std::string candidate = candidate_name(write_prefix_, 0);
    while (name_taken(candidate)) {
        say("  [", candidate, "] already exists");
        candidate = candidate_name(write_prefix_, ++write_counter_);
    }
    filename = std::move(candidate);
}

int VoxelFile::open_for_reading(int type)
{
    filetype = type;
    set_filespec(false);
    // A directory opens as a stream on this platform, and its reads fail
    // later as if the file were damaged: it is no file to read.
    std::error_code ec;
    if (named_type(type) && !std::filesystem::is_directory(filename, ec)) {
        auto file = std::make_unique<std::ifstream>(filename, std::ios::binary);
        if (file->good()) {
            in = std::move(file);
            return 1;
        }
    }
    in.reset();
    say("Error opening [", filename, "]");
    return 0;
}

int VoxelFile::open_for_writing(int type)
{
    filetype = type;
    set_filespec(true);
    if (named_type(type)) {
        auto file = std::make_unique<OutputFile>(filename, OutputFile::Create::new_name);
        if (file->is_open()) {
            out = std::move(file);
            output_ = Output::created;
            return 1;
        }
    }
    out.reset();
    say("Error creating [", filename, "]");
    return 0;
}

int VoxelFile::open_memory_for_reading(std::string bytes)
{
    in = std::make_unique<std::istringstream>(std::move(bytes), std::ios::in | std::ios::binary);
    return 1;
}

int VoxelFile::read_file(const std::string& name)
{
    const auto dot = name.rfind('.');
    const std::string name_part = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    say("  filename: [", name_part, "], extension: [", extension, "]");
    return read_with_extension(name_part, extension);
}

int VoxelFile::read_with_extension(const std::string& /*name_part*/, const std::string& extension)
{
    filetype = filetype_index(extension);
    if (filetype >= 0 && filetype < FILETYPE_COUNT && voxel_file_types[filetype].reader)
        return (this->*voxel_file_types[filetype].reader)();
    say("  error: unsupported filetype ", filetype);
    return 0;
}

int VoxelFile::write_file()
{
    say("VoxelFile::write_file(", filename, ")");
    const bool known = filetype >= 0 && filetype < FILETYPE_COUNT && voxel_file_types[filetype].writer;
    if (!known) {
        say("  error: unknown filetype ", filetype);
        remove_incomplete_output();
        return 0;
    }
    // No stream: after a failed open, or none at all.
    if (!out || !out->is_open()) {
        platform::say_not_written(filename);
        return 0;
    }
    int result = 0;
    try {
        result = (this->*voxel_file_types[filetype].writer)();
        // A writer that left its output unnamed has it named here.
        if (result == 1 && output_ == Output::created && !finish_output()) result = 0;
    } catch (...) {
        // Whoever catches this finds no cut file under the name.
        remove_incomplete_output();
        throw;
    }
    if (result != 1) remove_incomplete_output();
    return result;
}

bool VoxelFile::remove_incomplete_output()
{
    if (output_ != Output::created && output_ != Output::complete) return false;
    const bool cut = output_ == Output::created;
    close_input();
    in.reset();
    const bool gone = !out || out->discard();
    out.reset();
    output_ = gone && cut ? Output::removed : Output::none;
    return gone;
}
