/*
 * Round-trips an indexed image through a temporary file and an RGB one through memory, expecting
 * the same bytes back apart from the alpha added to RGB, and checks that bad input yields false,
 * with a message when reading or decoding fails.
 */
#include "tools/png_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// The process id keeps test processes running at once off each other's files; the name separates
// the files of one process.
std::filesystem::path temp_file(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("kadmo_png_io_") + std::to_string(::getpid()) + "_" + name);
}

TEST(PngIo, IndexedImageKeepsIndicesAndPalette) {
    std::vector<uint8_t> pixels(7 * 3);
    // 21 pixels in steps of 12 end at 240, so no two share an index and a swapped row or column
    // would show.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 12);
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(255 - i % 256);
    const auto path = temp_file("indexed.png");
    std::string error;
    ASSERT_TRUE(tools::write_png_indexed(path.string(), 7, 3, pixels.data(), palette.data(), error)) << error;
    tools::Image image;
    ASSERT_TRUE(tools::read_png(path.string(), image, error)) << error;
    EXPECT_TRUE(image.indexed);
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.pixels, pixels);
    EXPECT_EQ(image.palette, palette);
    std::filesystem::remove(path);
}

TEST(PngIo, RgbImageReadsBackAsOpaqueRgba) {
    const uint8_t rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(tools::encode_png_rgb(2, 2, rgb, png, error)) << error;
    tools::Image image;
    ASSERT_TRUE(tools::decode_png(png, image, error)) << error;
    EXPECT_FALSE(image.indexed);
    const std::vector<uint8_t> expected = {255, 0, 0, 255, 0, 255, 0, 255,
                                           0, 0, 255, 255, 10, 20, 30, 255};
    EXPECT_EQ(image.pixels, expected);
}

TEST(PngIo, ErrorsAreReportedNotThrown) {
    std::string error;
    tools::Image image;
    EXPECT_FALSE(tools::read_png("/nonexistent/kadmo.png", image, error));
    EXPECT_FALSE(error.empty());
    // Cleared so that the check after the next call can't pass on the message of the missing file.
    error.clear();
    EXPECT_FALSE(tools::decode_png({'n', 'o', 't', ' ', 'p', 'n', 'g'}, image, error));
    EXPECT_FALSE(error.empty());
    std::vector<uint8_t> png;
    EXPECT_FALSE(tools::encode_png_rgb(0, 5, nullptr, png, error));
}

}  // namespace
