/*
 * Checks how bytes of code page 437 become UTF-8 text, first one byte at a time, then as a console
 * stream, then as a screen of character and attribute cells. The stream tests feed a Transcript
 * through print and compare its cleaned text, which drops control bytes and joins line-break
 * pairs, with the raw bytes it also keeps. The screen test builds its cells in memory, so no
 * machine has to run.
 */
#include "frontend/outputs/console_text.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

#include "machine/vga.h"

namespace frontend {
namespace {

TEST(Cp437, CharactersAsUtf8) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    };
    const Case cases[] = {
        {0x00, " "},           {0x01, "\u263A"}, {0x03, "\u2665"}, {0x1F, "\u25BC"}, {0x20, " "},
        {0x41, "A"},           {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"},
        {0xB3, "\u2502"},      {0xC0, "\u2514"}, {0xC3, "\u251C"}, {0xC4, "\u2500"}, {0xDA, "\u250C"},
        {0xDB, "\u2588"},      {0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xF9, "\u2219"}, {0xFA, "\u00B7"},
        {0xFB, "\u221A"},      {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) EXPECT_EQ(cp437_to_utf8(c.byte), c.utf8) << int{c.byte};
}

TEST(Cp437, EveryByteHasItsOwnCharacterButBlankAndSpace) {
    std::set<std::string_view> seen;
    // Starts at 1 because bytes 0x00 and 0x20 both give a space, which would fail the uniqueness
    // check.
    for (int b = 1; b < 256; ++b) {
        const std::string_view s = cp437_to_utf8(static_cast<uint8_t>(b));
        EXPECT_TRUE(seen.insert(s).second) << b;
        EXPECT_FALSE(s.empty());
        // Well-formed UTF-8 of one code point: the lead byte says the length.
        const auto lead = static_cast<unsigned char>(s[0]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        EXPECT_EQ(s.size(), length) << b;
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(s, std::string(1, static_cast<char>(b)));
        }
    }
}

// Bytes go in singly, so the Transcript must recognise a line-break pair across two calls.
void print(Transcript& t, std::string_view bytes) {
    for (char c : bytes) t.console_byte(static_cast<uint8_t>(c));
}

TEST(Transcript, LineBreakPairsAreOneNewline) {
    std::ostringstream out;
    Transcript t(&out);
    // LF CR, LF LF CR (two breaks), CR LF, a lone CR, the bell, a backspace, box bytes.
    print(t, "\n\rA\n\n\rB\r\nC\rD\x07\x08" "E\n\r\xDA\xC4\n");
    EXPECT_EQ(out.str(), "\nA\n\nB\nCDE\n\u250C\u2500\n");
    EXPECT_EQ(t.text(), out.str());
    EXPECT_EQ(t.bytes().size(), 20u);
    // The search runs over the raw bytes: the CR is found here although text() holds only "B\nC".
    EXPECT_TRUE(t.printed("B\r\nC"));
    EXPECT_FALSE(t.printed("BC"));
}

TEST(Transcript, TheFatalMessageAsTheHostPrintsIt) {
    Transcript t;
    print(t, "\n\n\rFATAL: Program aborted, please check the README.TXT for more details !\n\r");
    EXPECT_EQ(t.text(), "\n\nFATAL: Program aborted, please check the README.TXT for more details !\n");
}

TEST(ScreenText, TwentyFiveLinesWithoutTrailingBlanks) {
    std::vector<uint8_t> cells(machine::TextColumns * machine::TextRows * 2, 0);
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = 0x20;
        cells[i + 1] = 0x07;
    }
    auto put = [&](int row, int column, uint8_t c) { cells[(row * machine::TextColumns + column) * 2] = c; };
    put(1, 0, 'H');
    put(1, 1, 'i');
    put(24, 79, 0xB3);
    put(3, 5, 0x00);  // a blank cell in the middle of nothing stays out
    // 0xFF converts to a no-break space, yet at the end of a line it is trimmed like a blank, so
    // row 2 comes out empty.
    put(2, 2, 0xFF);
    // Rows 0 to 2 give the first part, rows 3 to 23 the 21 bare newlines, and row 24 keeps its 79
    // leading blanks because a character follows them.
    const std::string expected = std::string("\nHi\n\n") + std::string(21, '\n') +
                                 std::string(79, ' ') + "\u2502\n";
    EXPECT_EQ(screen_text(cells.data()), expected);
}

}  // namespace
}  // namespace frontend
