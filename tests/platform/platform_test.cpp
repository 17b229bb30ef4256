#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "machine/bios.h"
#include "machine/cpu.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/pit.h"
#include "machine/vga.h"
#include "machine/xms.h"
#include "platform/emulated/binding.h"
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
    machine::Ticks loop_end = 0;
    const int code = platform::run_program(m, [&] {
        platform::dos_print_string("hi\n\r$");
        machine_test::enter_flat_mode();
        const bool was = platform::save_flags_and_disable();
        platform::dos_set_vector(0x08, {&counting_timer_handler});
        platform::out8(0x40, 1193 & 0xFF);
        platform::out8(0x40, 1193 >> 8);
        platform::restore_flags(was);
        // Foreground work for 0.1 s of virtual time.
        while (g_timer_calls < 100) platform::flat_write32(0xA0000, 0x01020304);
        loop_end = platform::bound_machine().now();
        platform::dos_terminate(7);
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(console.text, "hi\n\r");
    EXPECT_EQ(g_timer_calls, 100);
    // The loop stopped right after the 100th interrupt: the first period is the boot
    // count of 65536, the next 99 are 1193 each. The foreground never runs past a due
    // interrupt by more than one access and the handler's own calls.
    const machine::Ticks due = (65536 + 99 * 1193) * machine::UnitsPerPitTick;
    EXPECT_GE(loop_end, due);
    EXPECT_LT(loop_end, due + 2 * machine::UnitsPerMicrosecond);
    EXPECT_EQ(m.memory().read32(0xA0000), 0x01020304u);
    EXPECT_EQ(platform::current_machine(), nullptr);
}

TEST(Platform, CostsFollowTheAccessKindAndScaleWithTheCpuSpeed) {
    machine::MachineOptions options;
    options.cpu_speed_percent = 200;
    machine::Machine m(options);
    platform::ScopedBinding binding(m);
    machine_test::enter_flat_mode();
    const machine::CostModel& base = options.costs;
    struct Case {
        const char* what;
        void (*access)();
        machine::Ticks cost;
    };
    const Case cases[] = {
        {"port", [] { platform::in8(0x21); }, base.port_access / 2},
        {"RAM", [] { platform::flat_write8(0x100, 1); }, base.ram_access / 2},
        {"VGA window", [] { platform::flat_read8(0xA0000); }, base.video_memory_access / 2},
        {"text buffer", [] { platform::flat_write16(0xB8000, 0x0741); }, base.video_memory_access / 2},
        {"DOS call", [] { platform::dos_get_vector(0x08); }, base.service_call / 2},
        {"cli", [] { platform::cli(); }, base.other_call / 2},
    };
    for (const Case& c : cases) {
        const machine::Ticks before = m.now();
        c.access();
        EXPECT_EQ(m.now() - before, c.cost) << c.what;
    }
}

TEST(Platform, HaltSleepsUntilTheNextInterruptAndRunsItsHandler) {
    machine::Machine m;
    platform::ScopedBinding binding(m);
    g_timer_calls = 0;
    platform::dos_set_vector(0x08, {&counting_timer_handler});
    // An event that raises no interrupt runs on the way and does not wake the processor.
    bool quiet_event_ran = false;
    m.scheduler().schedule_in(machine::UnitsPerMillisecond, [&](machine::Ticks) { quiet_event_ran = true; });
    const machine::Ticks due = m.pit().next_interrupt_at();  // the boot count: 65536 PIT ticks
    ASSERT_EQ(due, 65536 * machine::UnitsPerPitTick);
    platform::halt();
    EXPECT_TRUE(quiet_event_ran);
    EXPECT_EQ(g_timer_calls, 1);
    // Woken at the interrupt itself; the handler's end of interrupt is one port access.
    EXPECT_EQ(m.now(), due + m.costs().port_access);
    platform::halt();
    EXPECT_EQ(g_timer_calls, 2);
    EXPECT_EQ(m.now(), 2 * due + m.costs().port_access);
}

TEST(Platform, HaltWithInterruptsDisabledIsAFault) {
    machine::Machine m;
    platform::ScopedBinding binding(m);
    platform::cli();
    EXPECT_THROW(platform::halt(), machine::MachineFault);
}

// A memory access moves the clock by its cost; one that would reach the next event runs
// the event first (the devices catch up), wherever the access is made.
TEST(Platform, MemoryAccessesChargeTheirCostAndReachingAnEventRunsIt) {
    machine::Machine m;
    platform::ScopedBinding binding(m);
    machine_test::enter_flat_mode();
    m.memory().write8(0x200000, 0x5A);
    const machine::Ticks cost = m.costs().ram_access;
    const machine::Ticks start = m.now();
    bool ran = false;
    m.scheduler().schedule_at(start + 10 * cost + 1, [&](machine::Ticks) { ran = true; });
    for (int i = 0; i < 9; ++i) EXPECT_EQ(platform::flat_read8(0x200000), 0x5A);
    platform::data_write8(0x40, 0x99);
    EXPECT_FALSE(ran);
    EXPECT_EQ(m.now(), start + 10 * cost);
    EXPECT_EQ(m.memory().read8(platform::program_segment() * 16u + 0x40), 0x99);
    EXPECT_EQ(platform::data_read8(0x40), 0x99);  // the eleventh reaches the event
    EXPECT_TRUE(ran);
    EXPECT_EQ(m.now(), start + 11 * cost);
    platform::flat_write8(0xA0000, 1);  // the video window costs more
    EXPECT_EQ(m.now(), start + 11 * cost + m.costs().video_memory_access);

    // An event due exactly when an access ends has run when the call returns.
    const std::pair<const char*, void (*)()> accesses[] = {
        {"flat_read8", [] { platform::flat_read8(0x200000); }},
        {"flat_read16", [] { platform::flat_read16(0x200000); }},
        {"flat_read32", [] { platform::flat_read32(0x200000); }},
        {"flat_write8", [] { platform::flat_write8(0x200000, 0x5A); }},
        {"flat_write16", [] { platform::flat_write16(0x200000, 0x5A); }},
        {"flat_write32", [] { platform::flat_write32(0x200000, 0x5A); }},
        {"data_read8", [] { platform::data_read8(0x40); }},
        {"data_write8", [] { platform::data_write8(0x40, 0x99); }},
    };
    for (const auto& [name, access] : accesses) {
        const machine::Ticks before = m.now();
        bool on_time = false;
        m.scheduler().schedule_at(before + cost, [&](machine::Ticks) { on_time = true; });
        access();
        EXPECT_TRUE(on_time) << name;
        EXPECT_EQ(m.now(), before + cost) << name;
    }
}

// Binding another machine (and back) keeps each machine's time its own.
TEST(Platform, EachMachineKeepsItsClockAcrossBindings) {
    machine::Machine a;
    machine::Machine b;
    platform::ScopedBinding bind_a(a);
    platform::cli();
    const machine::Ticks a_time = a.now();
    EXPECT_EQ(a_time, a.costs().other_call);
    {
        platform::ScopedBinding bind_b(b);
        platform::cli();
        platform::cli();
        EXPECT_EQ(b.now(), 2 * b.costs().other_call);
        EXPECT_EQ(a.now(), a_time);
    }
    EXPECT_EQ(b.now(), 2 * b.costs().other_call);
    platform::cli();
    EXPECT_EQ(a.now(), 2 * a.costs().other_call);
}

TEST(Platform, CallsWithoutAMachineFault) {
    EXPECT_THROW(platform::flat_read8(0), machine::MachineFault);
    EXPECT_THROW(platform::in8(0x60), machine::MachineFault);
}

}  // namespace
