/*
 * Copies the state of an emulated VGA into a DisplayFrame and turns such a frame into an RGB
 * picture, either 320x200 graphics or a text screen drawn with a font. A frame owns its copies, so
 * it can be queued and drawn after the machine has moved on. Blinking is derived from the refresh
 * number stored in the frame, which makes drawing repeatable: the same frame and font give the
 * same picture. The comparison functions tell whether two frames would look alike, and
 * picture_rect places the picture in a window at 4:3.
 */
#include "frontend/sdl/screen_image.h"

#include <algorithm>
#include <utility>

#include "frontend/frame_capture.h"
#include "frontend/sdl/text_font.h"

namespace frontend::sdl {

// Fills the buffer that belongs to the current mode and leaves the other one with its earlier
// content, so readers must look at the mode first. Assigning into the vectors reuses their storage
// when a frame is captured again.
void DisplayFrame::capture(const machine::VgaState& vga, machine::Ticks when, uint64_t refresh_number) {
    at = when;
    refresh = refresh_number;
    mode = vga.mode;
    dac = vga.dac;
    cursor_row = vga.cursor_row;
    cursor_column = vga.cursor_column;
    if (mode == machine::Vga::Mode13h && vga.pixels)
        pixels.assign(vga.pixels, vga.pixels + machine::FrameBufferBytes);
    else if (vga.text)
        text.assign(vga.text, vga.text + machine::TextColumns * machine::TextRows * 2);
}

void render_mode13h(const uint8_t* pixels, const std::array<uint8_t, 768>& dac, RgbImage& out) {
    const std::array<uint8_t, 768> rgb = palette_8bit(dac);
    out.width = 320;
    out.height = 200;
    out.rgb.resize(machine::FrameBufferBytes * 3);
    uint8_t* o = out.rgb.data();
    for (uint32_t i = 0; i < machine::FrameBufferBytes; ++i) {
        const uint8_t* c = &rgb[pixels[i] * 3];
        *o++ = c[0];
        *o++ = c[1];
        *o++ = c[2];
    }
}

void render_text(const uint8_t* cells, const std::array<uint8_t, 768>& dac, const TextFont& font,
                 uint8_t cursor_row, uint8_t cursor_column, uint64_t refresh, RgbImage& out) {
    const std::array<uint8_t, 768> rgb = palette_8bit(dac);
    const int fw = font.width(), fh = font.height();
    out.width = machine::TextColumns * fw;
    out.height = machine::TextRows * fh;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    // Visible during the first half of each period, hidden during the second. The frame's refresh
    // number decides, not a clock.
    const bool cursor_on = refresh % CursorBlinkPeriod < CursorBlinkPeriod / 2;
    const bool blink_on = refresh % CharacterBlinkPeriod < CharacterBlinkPeriod / 2;
    // The cursor is an underline on the cell's last lines but one, as the BIOS sets it up
    // (lines 13 and 14 of 16).
    const int cursor_top = fh >= 4 ? fh - 3 : 0;
    // Lines count from 0: a 16-line font gives 13 and 14, while a font under 4 lines high has its
    // whole cell filled.
    const int cursor_bottom = fh >= 4 ? fh - 2 : fh - 1;
    for (int row = 0; row < machine::TextRows; ++row) {
        for (int column = 0; column < machine::TextColumns; ++column) {
            const uint8_t* cell = &cells[(row * machine::TextColumns + column) * 2];
            const uint8_t character = cell[0], attribute = cell[1];
            const uint8_t* fg = &rgb[AttributePalette[attribute & 0x0F] * 3];
            // Bits 4 to 6 pick the background and bit 7 means blinking, so backgrounds come from
            // the first eight colours. Attribute 0x1E gives foreground 14 on background 1, steady.
            const uint8_t* bg = &rgb[AttributePalette[(attribute >> 4) & 0x07] * 3];
            const bool hidden = (attribute & 0x80) && !blink_on;
            const bool cursor_here = cursor_on && row == cursor_row && column == cursor_column;
            for (int y = 0; y < fh; ++y) {
                uint8_t* o = &out.rgb[((static_cast<size_t>(row) * fh + y) * out.width + column * fw) * 3];
                const bool cursor_line = cursor_here && y >= cursor_top && y <= cursor_bottom;
                for (int x = 0; x < fw; ++x) {
                    // The cursor's lines are drawn even while a blinking character is hidden.
                    const bool on = cursor_line || (!hidden && font.pixel(character, x, y));
                    const uint8_t* c = on ? fg : bg;
                    *o++ = c[0];
                    *o++ = c[1];
                    *o++ = c[2];
                }
            }
        }
    }
}

// When neither buffer has the full size for its mode, `out` is left as it was, so a caller has to
// be ready for an empty or older picture.
void render_frame(const DisplayFrame& frame, const TextFont& font, RgbImage& out) {
    if (frame.mode == machine::Vga::Mode13h && frame.pixels.size() == machine::FrameBufferBytes)
        render_mode13h(frame.pixels.data(), frame.dac, out);
    else if (frame.text.size() == static_cast<size_t>(machine::TextColumns * machine::TextRows * 2))
        render_text(frame.text.data(), frame.dac, font, frame.cursor_row, frame.cursor_column, frame.refresh, out);
}

// Bit 0 is the cursor's phase and bit 1 that of the characters, so 3 means both are visible.
// Graphics have no blinking and give 0.
int blink_phase(const DisplayFrame& f) {
    if (f.mode == machine::Vga::Mode13h) return 0;
    // A phase counts only where it shows: a cursor on the screen, characters that blink.
    const bool cursor_shown = f.cursor_row < machine::TextRows && f.cursor_column < machine::TextColumns;
    bool blinking = false;
    for (size_t i = 1; i < f.text.size() && !blinking; i += 2) blinking = (f.text[i] & 0x80) != 0;
    return (cursor_shown && f.refresh % CursorBlinkPeriod < CursorBlinkPeriod / 2 ? 1 : 0) +
           (blinking && f.refresh % CharacterBlinkPeriod < CharacterBlinkPeriod / 2 ? 2 : 0);
}

bool same_content(const DisplayFrame& a, const DisplayFrame& b) {
    if (a.mode != b.mode || a.dac != b.dac) return false;
    if (a.mode == machine::Vga::Mode13h) return a.pixels == b.pixels;
    return a.text == b.text && a.cursor_row == b.cursor_row && a.cursor_column == b.cursor_column;
}

bool same_picture(const DisplayFrame& a, const DisplayFrame& b) {
    return same_content(a, b) && blink_phase(a) == blink_phase(b);
}

// Prefers whole multiples of 320x240: a 1000x700 window gives n = 2, a 640x480 picture at (180,
// 110). A window too small for that gets the largest 4:3 area instead: 300x400 gives 300x225 at
// (0, 87).
Rect picture_rect(int window_width, int window_height) {
    Rect r;
    const int n = std::min(window_width / 320, window_height / 240);
    if (n >= 1) {
        r.w = 320 * n;
        r.h = 240 * n;
    } else if (window_width * 3 <= window_height * 4) {
        r.w = window_width;
        r.h = window_width * 3 / 4;
    } else {
        r.h = window_height;
        r.w = window_height * 4 / 3;
    }
    r.x = (window_width - r.w) / 2;
    r.y = (window_height - r.h) / 2;
    return r;
}

}  // namespace frontend::sdl
