// The character set the window draws the text screen with: a PC screen font (PSF
// version 1 or 2, plain or gzip-compressed) read at run time. 256 glyphs are taken in
// code page 437 order: when the font carries a Unicode table, each code page 437
// character gets the glyph the table gives its Unicode character, otherwise glyph n
// draws character n.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace frontend::screen {

inline constexpr const char* DefaultFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TextFont {
public:
    static constexpr int MaxWidth = 16;
    static constexpr int MaxHeight = 32;

    // A font from the bytes of a PSF file (gzip-compressed or not). Throws FontError
    // saying what is wrong.
    static TextFont from_bytes(const std::vector<uint8_t>& bytes);
    // Reads a file; the message of a FontError names it.
    static TextFont from_file(const std::string& path);

    int width() const { return width_; }
    int height() const { return height_; }
    // Whether the pixel at (x, y) of the glyph that draws code page 437 `character` is
    // set (x from the left, y from the top).
    bool pixel(uint8_t character, int x, int y) const {
        const uint8_t* row = &glyphs_[(static_cast<size_t>(glyph_of_[character]) * height_ + y) * row_bytes_];
        return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
    }
    // The font glyph that draws a code page 437 character.
    uint32_t glyph_of(uint8_t character) const { return glyph_of_[character]; }

private:
    int width_ = 0;
    int height_ = 0;
    int row_bytes_ = 0;
    std::vector<uint8_t> glyphs_;
    std::array<uint32_t, 256> glyph_of_{};
};

// Inflates gzip data (all members); plain data is returned as it is. Throws FontError
// for damaged gzip data.
std::vector<uint8_t> gunzip_if_compressed(const std::vector<uint8_t>& bytes);

}  // namespace frontend::screen
