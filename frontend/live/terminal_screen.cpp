/*
 * Builds the escape text that takes a terminal from the screen last drawn to a new one. draw()
 * compares the new cells with its copy in shown_, writes those that differ and then settles the
 * cursor. It updates the copy while it builds the text, so a result that is not sent on leaves the
 * copy ahead of the terminal until invalidate().
 */
#include "frontend/live/terminal_screen.h"

#include "frontend/outputs/console_text.h"

namespace frontend {
namespace {

// The text mode's colour numbers (blue 1, green 2, red 4) as ANSI's (red 1, green 2, blue 4).
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void move_to(std::string& out, int row, int column) {
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace

// The leading 0 resets everything, so blink from the cell before cannot carry over. Attribute 1Eh
// gives foreground 3 + 90 = 93 and background 4 + 40 = 44.
std::string sgr_of_attribute(uint8_t attribute) {
    const int foreground = AnsiColour[attribute & 7] + (attribute & 8 ? 90 : 30);
    const int background = AnsiColour[(attribute >> 4) & 7] + 40;
    return "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background) + (attribute & 0x80 ? ";5m" : "m");
}

const char* TerminalScreen::enter() { return "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J"; }
const char* TerminalScreen::leave() { return "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l"; }

std::string TerminalScreen::draw(const uint8_t* cells, uint8_t cursor_row, uint8_t cursor_column) {
    std::string out;
    int at_row = -1, at_column = -1;  // the terminal's cursor while cells are written
    // No attribute byte equals -1, so the first cell written in a call sends its colours.
    int attribute = -1;
    for (int row = 0; row < machine::TextRows; ++row) {
        for (int column = 0; column < machine::TextColumns; ++column) {
            const size_t i = size_t(row * machine::TextColumns + column) * 2;
            if (drawn_ && cells[i] == shown_[i] && cells[i + 1] == shown_[i + 1]) continue;
            if (row != at_row || column != at_column) move_to(out, row, column);
            if (cells[i + 1] != attribute) {
                attribute = cells[i + 1];
                out += sgr_of_attribute(cells[i + 1]);
            }
            out += cp437_to_utf8(cells[i]);
            shown_[i] = cells[i];
            shown_[i + 1] = cells[i + 1];
            at_row = row;
            // Without line wrap the cursor stays on the last column.
            at_column = column + 1 < machine::TextColumns ? column + 1 : -1;
        }
    }
    const bool had_cursor = cursor_row_ >= 0;
    const bool cursor = cursor_row < machine::TextRows && cursor_column < machine::TextColumns;
    const bool moved = cursor && (cursor_row != cursor_row_ || cursor_column != cursor_column_);
    // Writing cells moves the terminal's cursor, so it has to be put back even when the program's
    // own has not moved.
    if (cursor && (moved || !out.empty() || !drawn_)) move_to(out, cursor_row, cursor_column);
    if (cursor != had_cursor || !drawn_) out += cursor ? "\x1b[?25h" : "\x1b[?25l";
    cursor_row_ = cursor ? cursor_row : -1;
    cursor_column_ = cursor ? cursor_column : -1;
    drawn_ = true;
    return out;
}

}  // namespace frontend
