#include "frontend/outputs/timeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "frontend/outputs/frame_capture.h"
#include "host/program_state.h"
#include "machine/machine.h"
#include "machine/pic.h"
#include "player/player_state.h"

namespace frontend {
namespace {

using machine::UnitsPerMillisecond;

TEST(Timeline, LineFormats) {
    // Milliseconds are whole: 1234.9 ms is 1234.
    EXPECT_EQ(timeline_row_line(1234 * UnitsPerMillisecond + UnitsPerMillisecond * 9 / 10, 3, 17), "row\t1234\t3\t17\n");
    EXPECT_EQ(timeline_row_line(0, 0, 0), "row\t0\t0\t0\n");
    EXPECT_EQ(timeline_row_line(220748 * UnitsPerMillisecond, 255, 255), "row\t220748\t255\t255\n");
    EXPECT_EQ(timeline_frame_line(57 * UnitsPerMillisecond, 0xABCD, 0xDEADBEEF), "frame\t57\t0000abcd\tdeadbeef\n");
}

TEST(Timeline, Crc32CheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    EXPECT_EQ(crc32(nullptr, 0), 0u);
}

TEST(FrameCapture, DacComponentsSpreadOverEightBits) {
    EXPECT_EQ(dac_to_8bit(0), 0);
    EXPECT_EQ(dac_to_8bit(1), 4);
    EXPECT_EQ(dac_to_8bit(16), 65);
    EXPECT_EQ(dac_to_8bit(32), 130);
    EXPECT_EQ(dac_to_8bit(62), 251);
    EXPECT_EQ(dac_to_8bit(63), 255);
    EXPECT_EQ(dac_to_8bit(11), 45);  // 44.52
    EXPECT_EQ(dac_to_8bit(0x40 | 63), 255);  // only the DAC's six bits count
    EXPECT_EQ(frame_file_name(12, 1234 * UnitsPerMillisecond), "frame_000012_001234ms.png");
}

TEST(FrameCapture, OnlyChangedMode13hPicturesAreReported) {
    std::vector<uint8_t> pixels(machine::FrameBufferBytes, 0);
    machine::VgaState vga;
    vga.pixels = pixels.data();
    PictureWatcher watcher;
    std::vector<uint64_t> reported;
    watcher.add_listener([&](const ChangedFrame& f) { reported.push_back(f.refresh); });

    vga.mode = 0x03;
    watcher.display_refresh(vga, 0);  // 0: text mode, nothing
    vga.mode = 0x13;
    watcher.display_refresh(vga, 1);  // 1: first picture
    watcher.display_refresh(vga, 2);  // 2: same
    pixels[63999] = 5;
    watcher.display_refresh(vga, 3);  // 3: a pixel
    vga.dac[767] = 1;
    watcher.display_refresh(vga, 4);  // 4: the palette
    vga.mode = 0x03;
    watcher.display_refresh(vga, 5);  // 5: text mode again
    vga.mode = 0x13;
    watcher.display_refresh(vga, 6);  // 6: back, unchanged
    EXPECT_EQ(reported, (std::vector<uint64_t>{1, 3, 4}));
    EXPECT_EQ(watcher.refreshes(), 7u);
}

// The watcher asks ZOT_get_position before and after each timer interrupt; the song's
// state stands in here for what the player's handler does.
TEST(RowWatcher, ARowIsThePositionBeforeATimerInterruptThatChangedIt) {
    struct Rows : RowWatcher::Listener {
        std::vector<std::string> lines;
        void row_read(machine::Ticks at, uint16_t order_position, uint8_t row) override {
            lines.push_back(timeline_row_line(at, order_position, row));
        }
    } rows;
    zot::reset_program_state();
    machine::MachineOptions options;
    options.ram_bytes = 0x110000;
    machine::Machine m(options);
    RowWatcher watcher(m, rows);
    const uint8_t timer = m.pic().vector_base();
    const auto interrupt = [&](uint8_t vector, uint16_t order_position, uint8_t row) {
        watcher.interrupt_entered(vector);
        zot::song.OrderPosition = order_position;
        zot::song.Row = row;
        watcher.interrupt_returned(vector);
    };
    zot::song.OrderPosition = 3;
    zot::song.Row = 5;
    interrupt(timer, 3, 6);      // row 3/5 read
    interrupt(timer, 3, 6);      // a tick without a row
    interrupt(timer + 1, 3, 7);  // not the timer: the keyboard does not read rows
    interrupt(timer, 4, 0);      // row 3/7 read, the next order position follows
    interrupt(timer, 0, 0);      // the song wraps
    EXPECT_EQ(rows.lines, (std::vector<std::string>{"row\t0\t3\t5\n", "row\t0\t3\t7\n", "row\t0\t4\t0\n"}));
    zot::reset_program_state();
}

}  // namespace
}  // namespace frontend
