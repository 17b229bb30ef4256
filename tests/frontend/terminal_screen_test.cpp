// The program's text screen on a terminal: SGR codes of the text attributes, the cells
// written at first and then only where they changed, the cursor, and what typed bytes
// mean while the screen is shown.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/live/terminal.h"
#include "frontend/live/terminal_screen.h"

namespace frontend {
namespace {

constexpr int Columns = machine::TextColumns, Rows = machine::TextRows;

std::vector<uint8_t> blank_screen(uint8_t attribute = 0x07) {
    std::vector<uint8_t> cells(Columns * Rows * 2);
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = attribute;
    }
    return cells;
}

void put(std::vector<uint8_t>& cells, int row, int column, uint8_t character, uint8_t attribute) {
    cells[size_t(row * Columns + column) * 2] = character;
    cells[size_t(row * Columns + column) * 2 + 1] = attribute;
}

TEST(TerminalScreen, TextColoursAsSgrCodes) {
    const struct {
        uint8_t attribute;
        const char* sgr;
    } cases[] = {
        {0x07, "\x1b[0;37;40m"},    // light grey on black
        {0x1F, "\x1b[0;97;44m"},    // white on blue
        {0x1E, "\x1b[0;93;44m"},    // yellow (bright brown) on blue
        {0x06, "\x1b[0;33;40m"},    // brown
        {0x1B, "\x1b[0;96;44m"},    // light cyan
        {0x1C, "\x1b[0;91;44m"},    // light red
        {0x08, "\x1b[0;90;40m"},    // dark grey
        {0x4A, "\x1b[0;92;41m"},    // light green on red
        {0x3D, "\x1b[0;95;46m"},    // light magenta on cyan
        {0xF0, "\x1b[0;30;47;5m"},  // blinking black on light grey
    };
    for (const auto& c : cases) EXPECT_EQ(sgr_of_attribute(c.attribute), c.sgr) << int(c.attribute);
}

TEST(TerminalScreen, EveryCellFirstThenOnlyTheChangedOnes) {
    TerminalScreen screen;
    std::vector<uint8_t> cells = blank_screen();
    put(cells, 0, 0, 0xC9, 0x1B);  // ╔
    const std::string first = screen.draw(cells.data(), 25, 0);
    EXPECT_EQ(first.substr(0, 19), "\x1b[1;1H\x1b[0;96;44m╔");
    EXPECT_NE(first.find("\x1b[0;37;40m "), std::string::npos);
    EXPECT_EQ(first.substr(first.size() - 6), "\x1b[?25l") << "the cursor below the screen is hidden";
    EXPECT_EQ(screen.draw(cells.data(), 25, 0), "") << "nothing changed";

    // Two cells side by side, one further on; the cursor comes onto the screen.
    put(cells, 2, 61, '1', 0x1F);
    put(cells, 2, 62, '2', 0x1F);
    put(cells, 24, 79, 0xDB, 0x1A);
    EXPECT_EQ(screen.draw(cells.data(), 23, 0),
              "\x1b[3;62H\x1b[0;97;44m12\x1b[25;80H\x1b[0;92;44m█\x1b[24;1H\x1b[?25h");
    EXPECT_EQ(screen.draw(cells.data(), 23, 0), "");
    EXPECT_EQ(screen.draw(cells.data(), 23, 5), "\x1b[24;6H") << "the cursor alone moved";

    screen.invalidate();
    const std::string again = screen.draw(cells.data(), 23, 5);
    EXPECT_EQ(again.substr(0, 19), first.substr(0, 19)) << "all again";
    EXPECT_NE(again.find("\x1b[0;97;44m12"), std::string::npos);
    EXPECT_EQ(again.substr(again.size() - 13), "\x1b[24;6H\x1b[?25h");
}

TEST(TerminalKeys, TypedBytesAsThePlayersAndTheProgramsKeys) {
    auto names = [](const std::string& typed) {
        std::string text;
        const TypedKeys keys = typed_keys(typed);
        for (const Key& k : keys.keys) text += (text.empty() ? "" : " ") + k.name;
        return (keys.stop ? "stop: " : "") + text;
    };
    EXPECT_EQ(names("\x1b[C\x1b[D\r"), "Right Left Enter");
    EXPECT_EQ(names("\x1bOA\x1bOB\n"), "Up Down Enter") << "cursor keys in application mode";
    EXPECT_EQ(names("a Z7\t\x7f"), "a Space Z 7 Tab Backspace");
    EXPECT_EQ(names("\x1b[15~\x1b[1;5C"), "") << "function keys and modified cursor keys";
    EXPECT_EQ(names("\x1b"), "stop: ") << "a lone Esc";
    EXPECT_EQ(names("\x1b[Aq"), "stop: Up");
    EXPECT_EQ(names("Q"), "stop: ");
}

}  // namespace
}  // namespace frontend
