// Saves a scrambled 100 x 100 colour image as the type given (ppm, pgm or
// bmp) under the name given: the image tests run it with a preloaded
// stand-in for the file system's calls. Exits 0 when the save succeeded.
#include <string>

#include "image/Image.h"
#include "tests/image/image_support.h"

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const Image img = image_testing::scrambled(100, 100, 3);
    const std::string type = argv[1];
    const int saved = type == "bmp" ? img.save_bmp_file(argv[2]) : img.save_ppm_file(argv[2], "", type == "pgm");
    return saved == 1 ? 0 : 1;
}
