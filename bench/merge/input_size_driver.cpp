// End-to-end figures of kerdal_merge on NRRD and VTK inputs whose data part
// is not the size of the grid their header claims (a few bytes claiming a
// large grid, one byte short), on the same inputs read from pipes, and on
// full VTK label files. Memory should follow the bytes an input holds, not
// the grid it claims. Prints the exit status, wall time (best of the
// repetitions) and the child's peak resident memory; never fails a build.
//
//   input_size_driver [repetitions] [-c claimed side] [-f full side] [-k text] [-p program]...
//
// -c sets the side the short inputs claim (default 2048), -f the side of the
// inputs that hold (nearly) their whole grid (default 512); -k runs only the
// cases whose name holds the text; each -p adds a program run on the same
// inputs after the built one, repetition by repetition. The old readers took 2 MB per byte of a short input: compare
// them at a smaller claimed side.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/merge/run_merge.h"

namespace {

namespace fs = std::filesystem;

std::string nrrd_header(int side)
{
    const std::string s = std::to_string(side);
    return "NRRD0004\ntype: uchar\ndimension: 3\nsizes: " + s + " " + s + " " + s + "\nencoding: raw\n\n";
}

std::string vtk_header(int side)
{
    const std::string s = std::to_string(side);
    return "# vtk DataFile Version 3.0\nlabels\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS " + s + " " + s + " " +
           s + "\nORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA " + std::to_string(std::uint64_t(side) * side * side) +
           "\nSCALARS voxel_data int\nLOOKUP_TABLE default\n";
}

// Writes head, then count copies of unit, a megabyte at a time: the child's
// peak memory counts this program's too (it starts as a copy of it), so no
// input is ever held whole here.
bool write_input(const fs::path& path, const std::string& head, std::uint64_t count, const std::string& unit)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    const std::uint64_t per_block = std::max<std::uint64_t>(1, (1 << 20) / unit.size());
    std::string block;
    for (std::uint64_t i = 0; i < std::min(count, per_block); ++i) block += unit;
    for (std::uint64_t done = 0; ok && done < count;) {
        const std::uint64_t n = std::min(per_block, count - done);
        ok = std::fwrite(block.data(), 1, n * unit.size(), f) == n * unit.size();
        done += n;
    }
    return std::fclose(f) == 0 && ok;
}

// Copies the file at from into the pipe at path from a thread of its own,
// once a reader opens it; finish() frees a writer whose reader never came or
// left early.
class PipeFeeder {
public:
    PipeFeeder(fs::path path, fs::path from) : path_(std::move(path)), from_(std::move(from))
    {
        fs::remove(path_);  // an input file of the case before
        mkfifo(path_.c_str(), 0600);
        writer_ = std::thread([this] {
            const int in = open(from_.c_str(), O_RDONLY);
            const int fd = open(path_.c_str(), O_WRONLY);
            std::vector<char> block(1 << 20);
            for (ssize_t got; in >= 0 && fd >= 0 && (got = read(in, block.data(), block.size())) > 0;) {
                ssize_t at = 0;
                for (ssize_t n; at < got && (n = write(fd, block.data() + at, static_cast<std::size_t>(got - at))) > 0;)
                    at += n;
                if (at < got) break;  // the reader has gone
            }
            if (fd >= 0) close(fd);
            if (in >= 0) close(in);
        });
    }
    void finish()
    {
        // Opening lets a writer still waiting in open go on; closing at once
        // leaves it no reader, so its writes fail and it ends.
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        writer_.join();
        fs::remove(path_);
    }

private:
    fs::path path_, from_;
    std::thread writer_;
};

struct Case {
    std::string name;
    std::string extension;  // chooses the reader
    std::string head;       // the header of each input
    std::uint64_t count;    // copies of unit after it
    std::string unit;
    bool pipe;              // read from a named pipe, not a file
};

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    int repetitions = 3, claimed = 2048, side = 512;
    std::string only;
    std::vector<std::string> programs{KERDAL_MERGE_EXE};
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "-c" && a + 1 < argc)
            claimed = std::max(1, std::atoi(argv[++a]));
        else if (arg == "-f" && a + 1 < argc)
            side = std::max(1, std::atoi(argv[++a]));
        else if (arg == "-k" && a + 1 < argc)
            only = argv[++a];
        else if (arg == "-p" && a + 1 < argc)
            programs.push_back(fs::absolute(argv[++a]).string());
        else
            repetitions = std::max(1, std::atoi(argv[a]));
    }
    const std::string c = std::to_string(claimed);
    const std::string f = std::to_string(side);
    const auto full = std::uint64_t(side) * side * side;
    const std::vector<Case> cases = {
        {"nrrd " + c + "^3, 512 bytes", "nrrd", nrrd_header(claimed), 512, "\1", false},
        {"nrrd " + c + "^3, 512 bytes, pipe", "nrrd", nrrd_header(claimed), 512, "\1", true},
        {"vtk " + c + "^3, 2048 tokens", "vtk", vtk_header(claimed), 2048, "1 ", false},
        {"vtk " + c + "^3, 2048 tokens, pipe", "vtk", vtk_header(claimed), 2048, "1 ", true},
        {"vtk " + c + "^3, 2048 tokens of 3 digits", "vtk", vtk_header(claimed), 2048, "128 ", false},
        {"nrrd " + f + "^3, one byte short", "nrrd", nrrd_header(side), full - 1, "\1", false},
        {"nrrd " + f + "^3, a quarter", "nrrd", nrrd_header(side), full / 4, "\1", false},
        {"nrrd " + f + "^3, full, pipe", "nrrd", nrrd_header(side), full, "\1", true},
        {"vtk " + f + "^3, full", "vtk", vtk_header(side), full, "1 ", false},
        {"vtk " + f + "^3, full, pipe", "vtk", vtk_header(side), full, "1 ", true},
        {"vtk " + f + "^3, full, 3 digits", "vtk", vtk_header(side), full, "255 ", false},
    };
    const fs::path& dir = bench_support::scratch();
    for (std::size_t p = 0; p < programs.size(); ++p) std::cout << "program " << p << ": " << programs[p] << std::endl;
    std::cout << "case                                    program  status  best s  peak RSS MiB" << std::endl;
    for (const Case& k : cases) {
        if (k.name.find(only) == std::string::npos) continue;
        const fs::path input = dir / "input";
        if (!write_input(input, k.head, k.count, k.unit)) {
            std::cout << k.name << ": writing the input failed" << std::endl;
            continue;
        }
        const std::vector<std::string> args{"a." + k.extension, "b." + k.extension, "-o", "out"};
        if (!k.pipe)
            for (const char* name : {"a.kerdal", "b.kerdal"}) {
                fs::remove(dir / name);
                fs::create_hard_link(input, dir / name);
            }
        std::vector<double> best(programs.size(), 1e30);
        std::vector<bench_support::Measure> last(programs.size());
        for (int r = 0; r < repetitions; ++r)
            for (std::size_t p = 0; p < programs.size(); ++p) {
                if (k.pipe) {
                    PipeFeeder a(dir / "a.kerdal", input), b(dir / "b.kerdal", input);
                    last[p] = bench_support::run_merge(dir, args, programs[p]);
                    a.finish();
                    b.finish();
                } else {
                    last[p] = bench_support::run_merge(dir, args, programs[p]);
                }
                fs::remove(dir / "out.kerdal");
                best[p] = std::min(best[p], last[p].seconds);
            }
        for (std::size_t p = 0; p < programs.size(); ++p) {
            char line[200];
            std::snprintf(line, sizeof line, "%-40s %7zu  %6d  %6.3f  %12.1f", k.name.c_str(), p, last[p].status,
                          best[p], last[p].peak_kib / 1024.0);
            std::cout << line << std::endl;
        }
    }
    return 0;
}
