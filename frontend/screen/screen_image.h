// What the monitor shows for one display refresh, as 8-bit RGB: the mode 13h picture
// (320 x 200) through the DAC, or the 80 x 25 text screen drawn with the text font
// (80 x 25 cells of the font's size) through the attribute controller's default palette
// and the DAC, with the blinking cursor and blinking characters of a VGA.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/clock.h"
#include "machine/vga.h"

namespace frontend::screen {

class TextFont;

// A copy of what the VGA shows at one refresh (the machine's buffers change after it).
struct DisplayFrame {
    machine::Ticks at = 0;
    uint64_t refresh = 0;  // counts the refreshes; the blink phases follow it
    uint8_t mode = machine::Vga::ModeText;
    std::array<uint8_t, 768> dac{};
    std::vector<uint8_t> pixels;  // mode 13h: 64,000 bytes
    std::vector<uint8_t> text;    // text mode: 4,000 bytes (character, attribute)
    uint8_t cursor_row = 0;
    uint8_t cursor_column = 0;

    void capture(const machine::VgaState& vga, machine::Ticks when, uint64_t refresh_number);
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3, rows from the top
};

// The attribute controller's palette after a mode set: text colour n (0-15) is shown
// with this DAC entry.
inline constexpr std::array<uint8_t, 16> AttributePalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The cursor blinks with a period of 16 refreshes, blinking characters with 32 (each
// shown for the first half).
inline constexpr uint64_t CursorBlinkPeriod = 16;
inline constexpr uint64_t CharacterBlinkPeriod = 32;

// Where the picture goes in a window of this size: the 4:3 picture of the monitor,
// 320N x 240N for the largest whole N that fits (or, in a window smaller than 320 x 240,
// the largest 4:3 rectangle), centred. Also an area of a picture, in its pixels.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
    bool empty() const { return w <= 0 || h <= 0; }
};
Rect picture_rect(int window_width, int window_height);

void render_mode13h(const uint8_t* pixels, const std::array<uint8_t, 768>& dac, RgbImage& out);
// Bit 7 of an attribute makes the character blink (the VGA's default), so the
// background has colours 0-7.
void render_text(const uint8_t* cells, const std::array<uint8_t, 768>& dac, const TextFont& font,
                 uint8_t cursor_row, uint8_t cursor_column, uint64_t refresh, RgbImage& out);
// Either, as the frame's mode says.
void render_frame(const DisplayFrame& frame, const TextFont& font, RgbImage& out);
// The same for `area` of the picture only, into `out` holding the rest of it; the whole
// picture when `out` is not the picture's size.
void render_frame_area(const DisplayFrame& frame, const TextFont& font, const Rect& area, RgbImage& out);

// The pixels of the picture (a text screen's in cells of cell_width x cell_height) that
// render_frame draws differently for `next` than for `shown`: the cells whose character,
// attribute, cursor or blink phase shows otherwise, the bounding box of the changed
// pixels of mode 13h, the whole picture for another mode or DAC; empty when alike.
Rect changed_area(const DisplayFrame& shown, const DisplayFrame& next, int cell_width, int cell_height);

}  // namespace frontend::screen
