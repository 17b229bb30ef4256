// Draws kadmo's icon from the default show's picture "zoom.rlz" (its rings of colour
// around the picture's number): the middle square of the 320x200 picture, reduced to
// SIZE x SIZE pixels by averaging, as an RGB PNG.
//
//   kadmo_icon OUT.png SIZE
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tools/png_io.h"
#include "tools/show_pictures.h"

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[2]) : 0;
    if (size < 16 || size > tools::PictureHeight) {
        std::cerr << "usage: kadmo_icon OUT.png SIZE (16 to " << tools::PictureHeight << ")\n";
        return 2;
    }
    const std::vector<std::string>& names = tools::show_picture_names();
    int picture = 0;
    while (picture < static_cast<int>(names.size()) && names[picture] != "zoom.rlz") ++picture;
    if (picture == static_cast<int>(names.size())) {
        std::cerr << "kadmo_icon: the default show has no picture zoom.rlz\n";
        return 1;
    }
    const std::vector<uint8_t> record = tools::make_show_picture(picture);
    const uint8_t* palette = record.data() + 5;
    const uint8_t* pixels = palette + 768;

    // Each icon pixel is the mean of a 4x4 grid of points spread over its share of the
    // square, so thin rings do not alias into stripes.
    const int square = tools::PictureHeight, left = (tools::PictureWidth - square) / 2;
    constexpr int Grid = 4;
    std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int sum[3] = {0, 0, 0};
            for (int gy = 0; gy < Grid; ++gy) {
                for (int gx = 0; gx < Grid; ++gx) {
                    const int sx = left + ((x * Grid + gx) * square + square / 2) / (size * Grid);
                    const int sy = ((y * Grid + gy) * square + square / 2) / (size * Grid);
                    const uint8_t* colour = palette + 3 * pixels[sy * tools::PictureWidth + sx];
                    for (int c = 0; c < 3; ++c) sum[c] += colour[c];
                }
            }
            for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * size + x) * 3 + c] = static_cast<uint8_t>(sum[c] / (Grid * Grid));
        }
    }
    std::string error;
    if (!tools::write_png_rgb(argv[1], size, size, rgb.data(), error)) {
        std::cerr << "kadmo_icon: " << error << "\n";
        return 1;
    }
    return 0;
}
