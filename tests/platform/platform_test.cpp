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
#include "tests/machine/machine_fixture.h"

namespace {

int g_timer_calls = 0;
void counting_timer_handler() {
    ++g_timer_calls;
    platform::out8(0x20, 0x20);
}

TEST(Platform, ProgramRunsEndToEndWithTimerInterruptsAndExitCode) {
    machine::Machine m;
    machine_test::Transcript console;
    m.set_console_sink(&console);
    g_timer_calls = 0;
    const int code = m.run_program([] {
        platform::dos_print_string("hi\n\r$");
        machine_test::enter_flat_mode();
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
