// JPEG: not supported. The load drops the pixel storage (the size stays) and
// the save writes nothing; both say so.
#include <string>

#include "image/Image.h"
#include "platform/console.h"

int Image::load_jpg_file(const std::string&)
{
    say("Warning: Image class was compiled with JPEG support disabled");
    data.reset();
    return 0;
}

int Image::save_jpg_file(const std::string&, int) const
{
    say("Error: Image class was compiled with JPEG support disabled");
    return 0;
}
