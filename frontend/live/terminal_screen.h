// The program's 80 x 25 text screen on a terminal of today, drawn with ANSI escapes: each
// cell's code page 437 character as UTF-8, its attribute as SGR codes (the 16 text
// colours as the eight colours and their bright forms, the blink bit as blink), and the
// terminal's cursor where the program's is. After the first drawing only the cells that
// changed are written again.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "machine/vga.h"

namespace frontend {

// The SGR sequence of a text attribute: "\x1b[0;<foreground>;<background>[;5]m".
std::string sgr_of_attribute(uint8_t attribute);

class TerminalScreen {
public:
    // Onto the terminal's alternate screen, cleared, without line wrap; and back.
    static const char* enter();
    static const char* leave();

    // What makes the terminal show these cells (TextColumns x TextRows of character and
    // attribute) and the cursor; empty when it shows them already.
    std::string draw(const uint8_t* cells, uint8_t cursor_row, uint8_t cursor_column);
    // The terminal's screen is no longer what was drawn (it was cleared, or resized): the
    // next draw writes every cell.
    void invalidate() { drawn_ = false; }

private:
    static constexpr size_t CellBytes = machine::TextColumns * machine::TextRows * 2;
    std::array<uint8_t, CellBytes> shown_{};
    bool drawn_ = false;
    int cursor_row_ = -1, cursor_column_ = -1;  // where the program's cursor was drawn; -1: hidden
};

}  // namespace frontend
