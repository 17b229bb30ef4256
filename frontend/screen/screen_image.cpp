/*
 * Copies the VGA's state into a frame, turns frames into RGB pixels and works out which part of a
 * picture has to be drawn again. A frame is filled by capture and drawn by render_frame or
 * render_frame_area, whose text paths both end in render_cells. changed_area compares two frames
 * by the same cursor and blink rules as the drawing, so its rectangle can go straight to
 * render_frame_area to bring an existing picture up to date. Nothing is kept between calls except
 * what the caller holds in the frames and the image.
 */
#include "frontend/screen/screen_image.h"

#include <algorithm>
#include <utility>

#include "frontend/outputs/frame_capture.h"
#include "frontend/screen/text_font.h"

namespace frontend::screen {

// At most one of the two buffers is refreshed here. The other keeps what an earlier capture left
// in it, so look at the mode before reading either.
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
        // A pixel is an index of a three-byte colour: 5 reads rgb[15] to rgb[17] and 255 reads
        // rgb[765] to rgb[767], so no byte value leaves the table.
        const uint8_t* c = &rgb[pixels[i] * 3];
        *o++ = c[0];
        *o++ = c[1];
        *o++ = c[2];
    }
}

namespace {

// Both phases come from the refresh number alone, so a frame draws the same however often it is
// drawn. At refresh 20 the cursor shows (20 % 16 = 4, below 8) while blinking characters are
// hidden (20 is not below 16).
bool cursor_shown(uint64_t refresh) { return refresh % CursorBlinkPeriod < CursorBlinkPeriod / 2; }
bool blinking_shown(uint64_t refresh) { return refresh % CharacterBlinkPeriod < CharacterBlinkPeriod / 2; }

// Draws the cells of rows [row0, row1) and columns [column0, column1) into `out`, which
// holds the whole screen's picture.
void render_cells(const uint8_t* cells, const std::array<uint8_t, 768>& dac, const TextFont& font,
                  uint8_t cursor_row, uint8_t cursor_column, uint64_t refresh, int row0, int row1, int column0,
                  int column1, RgbImage& out) {
    const std::array<uint8_t, 768> rgb = palette_8bit(dac);
    const int fw = font.width(), fh = font.height();
    const bool cursor_on = cursor_shown(refresh);
    const bool blink_on = blinking_shown(refresh);
    // The cursor is an underline on the cell's last lines but one, as the BIOS sets it up
    // (lines 13 and 14 of 16).
    const int cursor_top = fh >= 4 ? fh - 3 : 0;
    const int cursor_bottom = fh >= 4 ? fh - 2 : fh - 1;
    for (int row = row0; row < row1; ++row) {
        for (int column = column0; column < column1; ++column) {
            const uint8_t* cell = &cells[(row * machine::TextColumns + column) * 2];
            const uint8_t character = cell[0], attribute = cell[1];
            // Colours go through two tables, attribute to DAC entry to RGB. Attribute 1Eh has
            // foreground 14, DAC entry 3Eh, and background 1, DAC entry 01h.
            const uint8_t* fg = &rgb[AttributePalette[attribute & 0x0F] * 3];
            const uint8_t* bg = &rgb[AttributePalette[(attribute >> 4) & 0x07] * 3];
            // A hidden character's cell is still painted, in the background colour, which wipes
            // the glyph drawn there in the other phase.
            const bool hidden = (attribute & 0x80) && !blink_on;
            const bool cursor_here = cursor_on && row == cursor_row && column == cursor_column;
            for (int y = 0; y < fh; ++y) {
                // `out` must already have the full picture's size. With an 8 x 16 font, row 1,
                // column 2 starts at (16 * 640 + 16) * 3 = 30768.
                uint8_t* o = &out.rgb[((static_cast<size_t>(row) * fh + y) * out.width + column * fw) * 3];
                const bool cursor_line = cursor_here && y >= cursor_top && y <= cursor_bottom;
                for (int x = 0; x < fw; ++x) {
                    // The cursor goes before the blink: its lines are solid foreground even while
                    // the character under it is hidden.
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

constexpr size_t TextBytes = static_cast<size_t>(machine::TextColumns) * machine::TextRows * 2;

// render_cells and changed_area index the buffers without checks, so partial drawing and comparing
// both depend on this test.
bool drawable(const DisplayFrame& f) {
    return f.mode == machine::Vga::Mode13h ? f.pixels.size() == machine::FrameBufferBytes : f.text.size() == TextBytes;
}

}  // namespace

void render_text(const uint8_t* cells, const std::array<uint8_t, 768>& dac, const TextFont& font,
                 uint8_t cursor_row, uint8_t cursor_column, uint64_t refresh, RgbImage& out) {
    out.width = machine::TextColumns * font.width();
    out.height = machine::TextRows * font.height();
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    render_cells(cells, dac, font, cursor_row, cursor_column, refresh, 0, machine::TextRows, 0, machine::TextColumns,
                 out);
}

// When no buffer has the size needed, `out` is left untouched and keeps its earlier picture.
void render_frame(const DisplayFrame& frame, const TextFont& font, RgbImage& out) {
    if (frame.mode == machine::Vga::Mode13h && frame.pixels.size() == machine::FrameBufferBytes)
        render_mode13h(frame.pixels.data(), frame.dac, out);
    else if (frame.text.size() == TextBytes)
        render_text(frame.text.data(), frame.dac, font, frame.cursor_row, frame.cursor_column, frame.refresh, out);
}

void render_frame_area(const DisplayFrame& frame, const TextFont& font, const Rect& area, RgbImage& out) {
    const bool text = frame.mode != machine::Vga::Mode13h;
    const int width = text ? machine::TextColumns * font.width() : 320;
    const int height = text ? machine::TextRows * font.height() : 200;
    // After a switch from mode 13h, `out` is 320 x 200 but an 8 x 16 font needs 640 x 400, so the
    // text is drawn whole.
    if (!text || out.width != width || out.height != height || !drawable(frame)) {
        // A mode 13h picture is quick to draw whole.
        render_frame(frame, font, out);
        return;
    }
    const int fw = font.width(), fh = font.height();
    // The area is widened to whole cells: the start rounds down and the end up. With 16-line
    // cells, y = 20 and h = 10 give row0 = 1 and row1 = 45 / 16 = 2, so row 1 is drawn. An area
    // below the screen gives 25 for both and draws nothing.
    const int row0 = std::clamp(area.y / fh, 0, machine::TextRows);
    const int row1 = std::clamp((area.y + area.h + fh - 1) / fh, row0, static_cast<int>(machine::TextRows));
    const int column0 = std::clamp(area.x / fw, 0, machine::TextColumns);
    const int column1 = std::clamp((area.x + area.w + fw - 1) / fw, column0, static_cast<int>(machine::TextColumns));
    render_cells(frame.text.data(), frame.dac, font, frame.cursor_row, frame.cursor_column, frame.refresh, row0, row1,
                 column0, column1, out);
}

Rect changed_area(const DisplayFrame& shown, const DisplayFrame& next, int cell_width, int cell_height) {
    const bool text = next.mode != machine::Vga::Mode13h;
    const Rect whole = text ? Rect{0, 0, machine::TextColumns * cell_width, machine::TextRows * cell_height}
                            : Rect{0, 0, 320, 200};
    if (!drawable(next)) return {};
    // A new DAC can recolour pixels whose bytes stay the same, so comparing the buffers would miss
    // it.
    if (shown.mode != next.mode || !drawable(shown) || shown.dac != next.dac) return whole;

    // The box starts inside out so that the first take sets all four sides. Since x_end is at
    // least 1, right == 0 afterwards means that nothing differed.
    int left = whole.w, top = whole.h, right = 0, bottom = 0;  // in cells or pixels
    const auto take = [&](int x, int y, int x_end) {
        left = std::min(left, x);
        right = std::max(right, x_end);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
    };
    if (!text) {
        for (int y = 0; y < 200; ++y) {
            const uint8_t* a = &shown.pixels[static_cast<size_t>(y) * 320];
            const uint8_t* b = &next.pixels[static_cast<size_t>(y) * 320];
            // Skipping equal lines also guarantees that both scans below stop at a differing pixel
            // before they run off the line.
            if (std::equal(a, a + 320, b)) continue;
            int x0 = 0, x1 = 320;
            while (a[x0] == b[x0]) ++x0;
            while (a[x1 - 1] == b[x1 - 1]) --x1;
            take(x0, y, x1);
        }
        if (right == 0) return {};
        return {left, top, right - left, bottom - top};
    }

    // Equal text can still look different: from refresh 7 to 8 the cursor disappears. A cursor
    // that moves while shown marks both its old cell and its new one.
    const bool cursor_a = cursor_shown(shown.refresh), cursor_b = cursor_shown(next.refresh);
    const bool blink_a = blinking_shown(shown.refresh), blink_b = blinking_shown(next.refresh);
    for (int row = 0; row < machine::TextRows; ++row) {
        for (int column = 0; column < machine::TextColumns; ++column) {
            const size_t at = (static_cast<size_t>(row) * machine::TextColumns + column) * 2;
            const uint8_t attribute = next.text[at + 1];
            bool differs = shown.text[at] != next.text[at] || shown.text[at + 1] != attribute;
            // The cursor drawn here, or not, in each.
            differs = differs || (cursor_a && shown.cursor_row == row && shown.cursor_column == column) !=
                                     (cursor_b && next.cursor_row == row && next.cursor_column == column);
            // Looking at bit 7 of the new attribute is enough, because a cell whose attribute
            // changed is already marked.
            differs = differs || ((attribute & 0x80) && blink_a != blink_b);
            if (differs) take(column, row, column + 1);
        }
    }
    if (right == 0) return {};
    return {left * cell_width, top * cell_height, (right - left) * cell_width, (bottom - top) * cell_height};
}

Rect picture_rect(int window_width, int window_height) {
    Rect r;
    // Whole division gives the largest multiple: 1000 x 800 allows min(3, 3) = 3, a picture of 960
    // x 720 at (20, 40). It gives 0 when either side is too small.
    const int n = std::min(window_width / 320, window_height / 240);
    if (n >= 1) {
        r.w = 320 * n;
        r.h = 240 * n;
    } else if (window_width * 3 <= window_height * 4) {
        // The width is the limit here: a 300 x 230 window gets 300 x 225.
        r.w = window_width;
        r.h = window_width * 3 / 4;
    } else {
        // The height is the limit here: a 500 x 200 window gets 266 x 200.
        r.h = window_height;
        r.w = window_height * 4 / 3;
    }
    r.x = (window_width - r.w) / 2;
    r.y = (window_height - r.h) / 2;
    return r;
}

}  // namespace frontend::screen
