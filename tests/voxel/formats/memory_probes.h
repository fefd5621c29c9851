#pragma once
// What the format tests measure of a grid's memory, and an input that can
// only be read in order, as from a pipe.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "voxel/Voxels.h"

namespace testing_support {

// Pages of g's voxel array that are resident.
inline std::size_t resident_pages(const Voxels& g)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(g.voxels.data()) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(g.voxels.data()) + static_cast<std::size_t>(g.size);
    std::vector<unsigned char> in_core((end - start + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, in_core.data()) != 0) return in_core.size();
    std::size_t n = 0;
    for (const unsigned char c : in_core) n += c & 1;
    return n;
}

// Whether the mapping that holds p is advised to take huge pages.
inline bool advised_huge_pages(const void* p)
{
    std::ifstream maps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        unsigned long from = 0, to = 0;
        char blank = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx%c", &from, &to, &blank) == 3 && blank == ' ')
            inside = from <= at && at < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return (line + " ").find(" hg ") != std::string::npos;
    }
    return false;
}

// Serves bytes as a pipe does: in order, with no position to seek to.
struct PipeBuffer : std::stringbuf {
    explicit PipeBuffer(std::string bytes) : std::stringbuf(std::move(bytes), std::ios::in) {}
    pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return pos_type(-1); }
    pos_type seekpos(pos_type, std::ios::openmode) override { return pos_type(-1); }
};

} // namespace testing_support
