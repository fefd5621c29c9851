// One slice of a single-slice model as a colour image: depth slice 0, set
// voxels white, clear ones black, height index 0 the bottom row. The image
// library writes it into the binding's own output.
#include <cstddef>
#include <cstdint>

#include "image/Image.h"
#include "platform/console.h"
#include "voxel/formats/VoxelFile.h"

int VoxelFile::write_ppm()
{
    say("VoxelFile::write_ppm");
    if (slice_index == -1) {
        say("Error: can only write an image file when voxelizing to a single slice");
        close_files();
        return 0;
    }
    int w = 0, h = 0, d = 0;
    grid->get_dimensions(w, h, d);
    say("  got dimensions: ", w, ", ", h, ", ", d);
    // Slice 0 of a grid without voxels lies outside its array.
    if (w == 0 || h == 0 || d == 0) {
        say("Error: the grid has no slice to write");
        close_files();
        return 0;
    }
    say("  creating image of size ", w, " x ", h);
    Image image(w, h, 3);
    // A size it cannot hold it has refused with its own line.
    if (image.width != w || image.height != h || image.data.empty()) {
        close_files();
        return 0;
    }
    // Voxel (height y, width x) is pixel (x, y): the same index, three bytes each.
    const std::uint8_t* v = grid->voxels.data();
    std::uint8_t* rgb = image.data.data();
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t c = v[i] != 0 ? 255 : 0;
        rgb[3 * i] = c;
        rgb[3 * i + 1] = c;
        rgb[3 * i + 2] = c;
    }
    // Named before the JPEG line. A failed write is reported here; a refused
    // image has said why.
    const bool streamed = image.save_ppm_stream(*out, filename, 0) == 1;
    const bool saved = (streamed || !out->good()) && finish_output() && streamed;
    image.save_jpg_file("test.jpg", 75);
    return saved ? 1 : 0;
}
