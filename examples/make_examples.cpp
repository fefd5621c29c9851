// Writes the two example models into a folder (default: the current one):
// body.kerdal, a labelled 32^3 body (1 = tissue, 2 = a bone through it), and
// organ.kerdal, an organ (1) of the same dimensions that overlaps the body.
//
//   make_examples [folder]
#include <filesystem>
#include <functional>
#include <string>

#include "voxel/formats/VoxelFile.h"
#include "voxel/Voxels.h"

namespace {

constexpr int size = 32;

// Fills a grid voxel by voxel; label(k, j, i) gives the value, k along the width.
void fill(Voxels& grid, const std::function<unsigned char(int, int, int)>& label)
{
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            for (int k = 0; k < size; ++k) grid.voxels[static_cast<std::size_t>(grid.get_index(i, j, k))] = label(k, j, i);
}

double sq(double v) { return v * v; }

// The writer never replaces a file, so an old model is removed first.
bool write_model(Voxels& grid, const std::filesystem::path& folder, const std::string& name)
{
    std::filesystem::remove(folder / (name + ".kerdal"));
    VoxelFile file(&grid, (folder / name).string());
    file.version = 2;
    return file.open_for_writing(VoxelFile::FILETYPE_KERDAL) && file.write_file() == 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder = argc > 1 ? argv[1] : ".";

    Voxels body(size, size, size, 0);
    fill(body, [](int k, int j, int i) -> unsigned char {
        if (sq(k - 22) + sq(j - 16) <= 4.0 && i >= 3 && i <= 28) return 2;
        const double r = sq((k - 16) / 12.5) + sq((j - 16) / 10.5) + sq((i - 16) / 14.5);
        return r <= 1.0 ? 1 : 0;
    });

    Voxels organ(size, size, size, 0);
    fill(organ, [](int k, int j, int i) -> unsigned char {
        return sq(k - 8) + sq(j - 13) + sq(i - 18) <= 36.0 ? 1 : 0;
    });

    const bool ok = write_model(body, folder, "body") && write_model(organ, folder, "organ");
    return ok ? 0 : 1;
}
