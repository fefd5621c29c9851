#pragma once
// A raster image of one (grey), three (red, green, blue) or four (with alpha)
// bytes per pixel, rows bottom to top, with its files and operations.
//
// Nothing here reads or writes outside the pixel array, whatever a caller or
// a file passes: accessors ignore what lies outside, an image without storage
// has no pixels, and sizes whose byte count would not fit an int are refused.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "platform/heap.h"

class Image {
public:
    // The marker colour and the blue of boundary pixels (the operations).
    static constexpr std::uint8_t marker_red = 100;
    static constexpr std::uint8_t marker_green = 0;
    static constexpr std::uint8_t marker_blue = 30;
    static constexpr std::uint8_t boundary_blue = 190;

    std::string name;
    platform::HeapArray data;  // nr_pixels x bytes_per_pixel bytes, or none
    int bytes_per_pixel = 3;   // always 1, 3 or 4
    int width = 0;
    int height = 0;
    int nr_pixels = 0;
    // Bounding box of the pixels whose byte 0 is set (compute_bounding_box).
    int min_x = 0;
    int min_y = 0;
    int max_x = -1;
    int max_y = -1;

    // ---- Construction and storage (Image.cpp)

    // Named "(no name)", 0 x 0, no storage.
    explicit Image(int bytes_per_pixel);
    // Zeroed storage for width x height pixels.
    Image(int width, int height, int bytes_per_pixel);
    // The other's size and pixels; not its name nor its bounding box. A copy
    // of an image without storage has none either.
    Image(const Image& other);
    // Takes everything; the other is left 0 x 0 without storage.
    Image(Image&& other) noexcept;
    // No copy assignment; a move takes everything, as the move constructor.
    Image& operator=(const Image&) = delete;
    Image& operator=(Image&& other) noexcept;
    ~Image() = default;

    // New zeroed storage of width x height pixels. A negative size, a byte
    // count beyond an int, bytes per pixel other than 1, 3, 4, or exhausted
    // memory: an error line and false, the image 0 x 0 without storage.
    bool init(int width, int height, int bytes_per_pixel);
    // Every byte becomes value's low 8 bits.
    void fill(int value);
    // This image's bytes from the start of other's storage, when it holds
    // them all (else an error line and no change).
    void copy_pixels(const Image& other);

    // True when there are pixels without bytes behind them (after a JPEG
    // load): such an image reads as 0 and ignores writes.
    bool lacks_storage() const { return nr_pixels > 0 && data.empty(); }
    std::int64_t byte_count() const { return std::int64_t{nr_pixels} * bytes_per_pixel; }

    // ---- Pixels. Grey images take red and give their byte as all three
    // colours; alpha exists only with four bytes per pixel.

    void set_pixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 0);
    void set_alpha(int x, int y, std::uint8_t a);
    void set_pixel_at(int byte_index, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 0);
    void get_pixel(int x, int y, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) const;
    void get_pixel(int x, int y, std::uint8_t rgb[3]) const;
    // Column and row of a byte index (both -1 in an image of no width).
    void get_xy(int byte_index, int& x, int& y) const;

    // ---- Index arithmetic; a step of -1 stands for bytes_per_pixel. A
    // result beyond an int is -1.

    int get_index(int x, int y, int step) const;
    int get_index(double x, double y, int step) const;
    // The byte index of the neighbour in direction 0-8, or -1 with an error
    // line when it lies outside the pixels or the direction is bad.
    int get_nb_index(int byte_index, int direction, int step) const;
    // The edge neighbours: k = 0, 1, 2, 3 are the directions 1, 3, 5, 7.
    int get_nb4_index(int byte_index, int k, int step) const;

    // ---- Operations (image_operations.cpp)

    void invert();
    void threshold(std::uint8_t t);
    void scale_values(double factor);
    void blend(const Image& source, double alpha);
    void replace_colour(int r1, int g1, int b1, int r2, int g2, int b2);
    void vertical_flip();
    void resize(int new_width, int new_height);
    Image sub_sample(int factor) const;
    void mark_pixel(int byte_index);
    void draw_line(int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    void draw_line(int x0, int y0, int x1, int y1);
    void compute_bounding_box();
    void get_bounding_box(int& min_x_, int& min_y_, int& max_x_, int& max_y_) const;
    void print_blue() const;
    void find_boundary();
    void find_neighbours(const std::uint8_t colour[3], const std::uint8_t neighbour_colour[3]);
    void dilate(const std::uint8_t colour[3]);

    // ---- Files: 1 on success, 0 on failure with an error line.

    // By the name's ending: "ppm" or "pgm" (the PPM/PGM reader), "jpg".
    int load_file(const std::string& filename);
    // P6, P3, P5 or P2, from directory/filename (see ppm_format.cpp).
    int load_ppm_file(const std::string& filename, const std::string& directory, int verbose);
    // A colour P6, or with mask set a P5 of 0 and 1 from byte 0.
    int save_ppm_file(const std::string& filename, const std::string& directory, int mask) const;
    // The same file into out, which its caller opened for path and closes;
    // prints the line save_ppm_file prints. 1 when out took every byte so far.
    int save_ppm_stream(std::ostream& out, const std::string& path, int mask) const;
    // An uncompressed 24-bit BMP under filename unchanged.
    int save_bmp_file(const std::string& filename) const;
    // No JPEG support: both report it and return 0; the load drops the
    // pixel storage.
    int load_jpg_file(const std::string& filename);
    int save_jpg_file(const std::string& filename, int quality) const;
};
