// Reading and writing PNG files for the tools and front ends (frame capture, picture
// conversion). All functions report failure by returning false with a message in `error`;
// none of them throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// A decoded PNG. A palette image keeps its indices and its palette; every other colour
// type is expanded to 8-bit RGBA (transparency applied, 16-bit channels reduced).
struct Image {
    int width = 0;
    int height = 0;
    bool indexed = false;
    // indexed: width * height palette indices, row by row from the top.
    // otherwise: width * height * 4 bytes, R, G, B, A per pixel.
    std::vector<uint8_t> pixels;
    // indexed only: 3 bytes (R, G, B) per palette entry, as many entries as the file has.
    std::vector<uint8_t> palette;
};

// Writes an 8-bit RGB image: width * height * 3 bytes, rows from the top.
bool write_png_rgb(const std::string& path, int width, int height, const uint8_t* rgb,
                   std::string& error);

// Writes an 8-bit palette image: width * height indices and a full 256-entry palette of
// 768 bytes (R, G, B per entry, 8 bits per component).
bool write_png_indexed(const std::string& path, int width, int height, const uint8_t* pixels,
                       const uint8_t* palette_rgb768, std::string& error);

// The same two encoders into memory (the PNG file's bytes).
bool encode_png_rgb(int width, int height, const uint8_t* rgb, std::vector<uint8_t>& png,
                    std::string& error);
bool encode_png_indexed(int width, int height, const uint8_t* pixels,
                        const uint8_t* palette_rgb768, std::vector<uint8_t>& png,
                        std::string& error);

// Reads a PNG file (or the bytes of one).
bool read_png(const std::string& path, Image& out, std::string& error);
bool decode_png(const std::vector<uint8_t>& png, Image& out, std::string& error);

// Whole files in and out (binary).
bool read_file_bytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tools
