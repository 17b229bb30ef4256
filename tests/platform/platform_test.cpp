#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/bios.h"
#include "machine/cpu.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/pit.h"
#include "machine/vga.h"
#include "machine/xms.h"
#include "platform/binding.h"

namespace {

struct Transcript : machine::ConsoleSink {
    std::string text;
    void console_byte(uint8_t byte) override { text.push_back(static_cast<char>(byte)); }
};

// The switch to flat addressing as a real-mode program makes it: a two-entry descriptor
// table in the program's segment, PE on, selector 8 into ES, FS and GS, PE off.
void enter_flat_mode() {
    static const uint8_t table[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0};
    for (uint16_t i = 0; i < 16; ++i) platform::data_write8(i, table[i]);
    const uint32_t base = platform::program_segment() * 16u;
    const uint8_t pointer[6] = {0x0F, 0, uint8_t(base), uint8_t(base >> 8), uint8_t(base >> 16), uint8_t(base >> 24)};
    for (uint16_t i = 0; i < 6; ++i) platform::data_write8(static_cast<uint16_t>(0x10 + i), pointer[i]);
    const bool was = platform::save_flags_and_disable();
    platform::load_gdtr(platform::program_segment(), 0x10);
    platform::write_cr0(platform::read_cr0() | platform::Cr0ProtectionEnable);
    platform::load_segment(platform::Segment::ES, 8);
    platform::load_segment(platform::Segment::FS, 8);
    platform::load_segment(platform::Segment::GS, 8);
    platform::write_cr0(platform::read_cr0() & ~platform::Cr0ProtectionEnable);
    platform::restore_flags(was);
    platform::load_segment(platform::Segment::ES, 0);
    platform::load_segment(platform::Segment::GS, 0);
}

int g_timer_calls = 0;
void counting_timer_handler() {
    ++g_timer_calls;
    platform::out8(0x20, 0x20);
}

TEST(Platform, ProgramRunsEndToEndWithTimerInterruptsAndExitCode) {
    machine::Machine m;
    Transcript console;
    m.set_console_sink(&console);
    g_timer_calls = 0;
    const int code = m.run_program([] {
        platform::dos_print_string("hi\n\r$");
        enter_flat_mode();
        const bool was = platform::save_flags_and_disable();
        platform::dos_set_vector(0x08, {&counting_timer_handler});
        platform::out8(0x40, 1193 & 0xFF);
        platform::out8(0x40, 1193 >> 8);
        platform::restore_flags(was);
        // Foreground work for 0.1 s of virtual time.
        while (g_timer_calls < 100) platform::flat_write32(0xA0000, 0x01020304);
        platform::dos_terminate(7);
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(console.text, "hi\n\r");
    EXPECT_EQ(g_timer_calls, 100);
    EXPECT_EQ(m.memory().read32(0xA0000), 0x01020304u);
    EXPECT_EQ(platform::current_machine(), nullptr);
}

}  // namespace
