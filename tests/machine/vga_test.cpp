/*
 * Drives the emulated VGA through its DAC ports and through platform's BIOS and DOS calls, then
 * checks the palette array, text cells, frame buffer, cursor and refresh count it leaves behind.
 * The platform calls name no machine, yet their effects are read from m, so both must refer to the
 * same one. Text is also collected in console, which mode sets do not clear.
 */
#include <gtest/gtest.h>

#include <string>

#include "machine/vga.h"
#include "tests/machine/machine_fixture.h"

namespace {

using machine::Vga;

class VgaTest : public machine_test::BoundMachine {
protected:
    // Cells are character and attribute pairs, so c * 2 skips the attributes. Trailing spaces are
    // dropped, which makes a blank row compare equal to "".
    std::string text_row(int row) {
        std::string out;
        const uint8_t* cells = m.vga().state().text + row * machine::TextColumns * 2;
        for (int c = 0; c < machine::TextColumns; ++c) out.push_back(static_cast<char>(cells[c * 2]));
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    // The index is written once; each of the three reads then moves to the next component, so
    // their order matters.
    void dac_entry(int index, uint8_t& r, uint8_t& g, uint8_t& b) {
        m.bus().write8(Vga::ReadIndexPort, static_cast<uint8_t>(index));
        r = m.bus().read8(Vga::DataPort);
        g = m.bus().read8(Vga::DataPort);
        b = m.bus().read8(Vga::DataPort);
    }
};

TEST_F(VgaTest, DacTakesSixBitsAndAdvancesTheIndexEveryThirdWrite) {
    m.bus().write8(Vga::WriteIndexPort, 5);
    // Entry 5 starts at dac[15]. Only the low six bits survive: 0x7F becomes 0x3F and 0x40 becomes
    // 0. Six writes fill two entries, taking the index from 5 to 7.
    for (uint8_t v : {0x7F, 0x40, 0x01, 0xFF, 0x3E, 0x80}) m.bus().write8(Vga::DataPort, v);
    const auto& dac = m.vga().state().dac;
    EXPECT_EQ(dac[15], 0x3F);
    EXPECT_EQ(dac[16], 0x00);
    EXPECT_EQ(dac[17], 0x01);
    EXPECT_EQ(dac[18], 0x3F);
    EXPECT_EQ(dac[19], 0x3E);
    EXPECT_EQ(dac[20], 0x00);
    EXPECT_EQ(m.bus().read8(Vga::WriteIndexPort), 7);
    uint8_t r, g, b;
    dac_entry(6, r, g, b);
    EXPECT_EQ(r, 0x3F);
    EXPECT_EQ(g, 0x3E);
    EXPECT_EQ(b, 0x00);
}

TEST_F(VgaTest, Mode13hClearsTheFrameBufferAndLoadsTheDefaultPalette) {
    // The last of the 64,000 pixels is made non-zero, so a clear that stops short would show.
    m.memory().write8(machine::FrameBufferAddress + 63999, 9);
    platform::bios_set_video_mode(0x13);
    EXPECT_EQ(m.vga().mode(), 0x13);
    EXPECT_EQ(m.memory().read8(machine::FrameBufferAddress + 63999), 0);
    const auto& dac = m.vga().state().dac;
    struct Entry {
        int index;
        uint8_t r, g, b;
    };
    // The 16 text colours, the grey ramp, the first hue ring (blue, magenta, red...),
    // the darkest ring's last entry and the black tail.
    for (const Entry& e : {Entry{1, 0, 0, 0x2A}, Entry{6, 0x2A, 0x15, 0}, Entry{15, 0x3F, 0x3F, 0x3F},
                           Entry{16, 0, 0, 0}, Entry{31, 0x3F, 0x3F, 0x3F}, Entry{32, 0, 0, 0x3F},
                           Entry{36, 0x3F, 0, 0x3F}, Entry{40, 0x3F, 0, 0}, Entry{48, 0, 0x3F, 0},
                           Entry{56, 0x1F, 0x1F, 0x3F}, Entry{104, 0, 0, 0x1C}, Entry{247, 0x0B, 0x0C, 0x10},
                           Entry{248, 0, 0, 0}})
        EXPECT_EQ((std::array<uint8_t, 3>{dac[e.index * 3], dac[e.index * 3 + 1], dac[e.index * 3 + 2]}),
                  (std::array<uint8_t, 3>{e.r, e.g, e.b}))
            << "entry " << e.index;
}

TEST_F(VgaTest, TeletypeHandlesControlBytesAndScrollsAtTheBottom) {
    // Backspace moves without erasing, so c replaces b. The bell takes no cell, \n keeps the
    // column, and \r lets Z overwrite x. The literal is split because c is a hex digit and would
    // join the \x08 escape.
    platform::dos_print_string("ab\x08" "c\x07\n\rxy\rZ$");
    EXPECT_EQ(text_row(0), "ac");
    EXPECT_EQ(text_row(1), "Zy");
    uint8_t row, column;
    platform::bios_get_cursor(row, column);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    // Fill to the bottom and one line more: the screen moves up one row.
    platform::bios_set_cursor(24, 0);
    // The \n on row 24 scrolls, so "last" moves to row 23 and "Zy" from row 1 to row 0.
    platform::dos_print_string("last\n\rnew$");
    EXPECT_EQ(text_row(0), "Zy");
    EXPECT_EQ(text_row(23), "last");
    EXPECT_EQ(text_row(24), "new");
    platform::bios_get_cursor(row, column);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(column, 3);
    // A full row wraps to the next.
    platform::bios_set_cursor(5, 79);
    platform::dos_print_char('!');
    platform::dos_print_char('?');
    EXPECT_EQ(text_row(5).back(), '!');
    EXPECT_EQ(text_row(6), "?");
}

TEST_F(VgaTest, ModeSetsClearTheScreenAndTextInMode13hStillReachesTheTranscript) {
    platform::dos_print_string("before$");
    platform::bios_set_video_mode(0x13);
    platform::dos_print_string("during$");
    EXPECT_EQ(m.memory().read8(machine::FrameBufferAddress), 0);  // nothing drawn into the picture
    platform::bios_set_video_mode(0x03);
    EXPECT_EQ(text_row(0), "");
    uint8_t row, column;
    platform::bios_get_cursor(row, column);
    // Neither value can be negative, so a zero sum means both are zero.
    EXPECT_EQ(row + column, 0);
    EXPECT_EQ(m.memory().read8(machine::TextBufferAddress + 1), machine::TextAttribute);
    EXPECT_EQ(console.text, "beforeduring");
}

// Counts refreshes and keeps the mode seen at the latest one.
struct RefreshCounter : machine::VideoSink {
    int refreshes = 0;
    uint8_t mode = 0;
    void display_refresh(const machine::VgaState& vga, machine::Ticks) override {
        ++refreshes;
        mode = vga.mode;
    }
};

TEST_F(VgaTest, DisplayRefreshesAt70086MilliHertz) {
    RefreshCounter sink;
    m.set_video_sink(&sink);
    platform::bios_set_video_mode(0x13);
    // 70.086 Hz: 700 refreshes take 9.9877 s, the 701st comes at 10.0020 s.
    m.run_until(10 * machine::ClockRateHz);
    // Exactly 700 in ten seconds pins the rate between 70.0 and 70.1 Hz.
    EXPECT_EQ(sink.refreshes, 700);
    EXPECT_EQ(sink.mode, 0x13);
}

}  // namespace
