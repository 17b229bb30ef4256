#include <gtest/gtest.h>

#include <vector>

#include "machine/bios.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "tests/machine/machine_fixture.h"

namespace {

using machine::Ticks;
using machine::UnitsPerPitTick;

TEST(Pic, MaskRegisterBootValueAndReadWrite) {
    machine::Machine m;
    EXPECT_EQ(m.bus().read8(0x21), 0xB8);
    m.bus().write8(0x21, 0x3C);
    EXPECT_EQ(m.bus().read8(0x21), 0x3C);
}

TEST(Pic, PrioritiesMaskAndNonSpecificEoi) {
    machine::Machine m;
    machine::Pic& pic = m.pic();
    m.bus().write8(0x21, 0x00);
    pic.raise(3);
    pic.raise(1);
    EXPECT_EQ(m.bus().read8(0x20), 0x0A);  // IRR by default
    EXPECT_EQ(pic.acknowledge(), 1);       // lowest number first
    // While IRQ 1 is in service IRQ 3 waits, and so does IRQ 1 itself raised again,
    // but IRQ 0 (higher) would come through.
    EXPECT_EQ(pic.pending(), -1);
    pic.raise(1);
    EXPECT_EQ(pic.pending(), -1);
    pic.raise(0);
    EXPECT_EQ(pic.acknowledge(), 0);
    m.bus().write8(0x20, 0x0B);  // OCW3: read ISR
    EXPECT_EQ(m.bus().read8(0x20), 0x03);
    m.bus().write8(0x20, 0x20);  // EOI ends IRQ 0, the highest in service
    EXPECT_EQ(pic.isr(), 0x02);
    m.bus().write8(0x20, 0x20);
    EXPECT_EQ(pic.isr(), 0x00);
    EXPECT_EQ(pic.acknowledge(), 1);  // the second request of IRQ 1, once the first ended
    m.bus().write8(0x20, 0x20);
    // A masked request stays in IRR until unmasked.
    m.bus().write8(0x21, 0x08);
    EXPECT_EQ(pic.pending(), -1);
    m.bus().write8(0x21, 0x00);
    EXPECT_EQ(pic.acknowledge(), 3);
}

// The order in which hardware handlers ran, and whether the flag was clear inside.
std::vector<int> g_order;
bool g_flag_seen_set = false;
void irq0_handler() {
    g_flag_seen_set |= platform::interrupt_flag();
    g_order.push_back(0);
    platform::out8(0x20, 0x20);
}
void irq1_handler() {
    g_flag_seen_set |= platform::interrupt_flag();
    g_order.push_back(1);
    // IRQ 0 arrives while this handler runs: it must wait until this one returns.
    platform::bound_machine().pic().raise(0);
    platform::flat_read8(0x100);
    g_order.push_back(-1);
    platform::out8(0x20, 0x20);
}

TEST(Pic, HandlersRunWithTheFlagClearOneAtATimeWhenTheFlagIsSet) {
    machine::Machine m;
    platform::ScopedBinding binding(m);
    g_order.clear();
    g_flag_seen_set = false;
    platform::cli();
    platform::dos_set_vector(0x08, {&irq0_handler});
    platform::dos_set_vector(0x09, {&irq1_handler});
    m.pic().raise(1);
    platform::flat_read8(0x100);  // flag clear: nothing is delivered
    EXPECT_TRUE(g_order.empty());
    platform::sti();
    EXPECT_EQ(g_order, (std::vector<int>{1, -1, 0}));
    EXPECT_FALSE(g_flag_seen_set);
    EXPECT_TRUE(platform::interrupt_flag());
}

TEST(Pit, BootRateIs65536AndADivisorTakesEffectWhenThePeriodEnds) {
    machine::Machine m;
    machine::Pit& pit = m.pit();
    EXPECT_EQ(pit.divisor(), 65536u);
    EXPECT_EQ(pit.next_interrupt_at(), 65536 * UnitsPerPitTick);
    m.scheduler().run_until(1000 * UnitsPerPitTick);
    m.bus().write8(0x40, 1193 & 0xFF);
    EXPECT_EQ(pit.next_divisor(), 65536u);  // only the low byte so far
    m.bus().write8(0x40, 1193 >> 8);
    EXPECT_EQ(pit.next_divisor(), 1193u);
    EXPECT_EQ(pit.divisor(), 65536u);
    EXPECT_EQ(pit.next_interrupt_at(), 65536 * UnitsPerPitTick);
    m.scheduler().run_until(65536 * UnitsPerPitTick);
    EXPECT_EQ(pit.interrupts_raised(), 1u);
    EXPECT_EQ(pit.next_interrupt_at(), (65536 + 1193) * UnitsPerPitTick);
    // Count 0 is 65536 again.
    m.bus().write8(0x40, 0);
    m.bus().write8(0x40, 0);
    m.scheduler().run_until((65536 + 1193) * UnitsPerPitTick);
    EXPECT_EQ(pit.divisor(), 65536u);
    EXPECT_EQ(pit.next_interrupt_at(), (65536 + 1193 + 65536) * UnitsPerPitTick);
}

TEST(Pit, PeriodIsExactOverManyPeriods) {
    machine::Machine m;
    m.bus().write8(0x40, 0xA9);
    m.bus().write8(0x40, 0x04);  // 1193
    const Ticks first = 65536 * UnitsPerPitTick;
    const uint64_t periods = 100'000;
    // Just before the 100,000th 1193-tick period ends, then at it.
    m.scheduler().run_until(first + periods * 1193 * UnitsPerPitTick - 1);
    EXPECT_EQ(m.pit().interrupts_raised(), periods);
    m.scheduler().run_until(first + periods * 1193 * UnitsPerPitTick);
    EXPECT_EQ(m.pit().interrupts_raised(), periods + 1);
}

TEST(Pit, LatchedCountWhenTheClockHasRunPastAPeriodEndNotYetHandled) {
    // The foreground moves the clock on without running events (as a platform call's
    // cost does); until the period-end event runs the counter reads 1, never a wrap.
    struct Case {
        Ticks at;
        uint16_t count;
    };
    for (const Case c : {Case{1000 * UnitsPerPitTick, 64536}, Case{65536 * UnitsPerPitTick, 1},
                         Case{65541 * UnitsPerPitTick, 1}}) {
        machine::Machine m;
        m.scheduler().advance(c.at);
        m.bus().write8(0x43, 0x00);  // latch channel 0
        const uint8_t low = m.bus().read8(0x40);
        const uint8_t high = m.bus().read8(0x40);
        EXPECT_EQ(low | high << 8, c.count) << "at " << c.at / UnitsPerPitTick << " PIT ticks";
        EXPECT_EQ(m.pit().interrupts_raised(), 0u);
    }
}

TEST(Pit, ModeWordRestartsThePeriodAtTheNextCount) {
    machine::Machine m;
    m.scheduler().run_until(100 * UnitsPerPitTick);
    m.bus().write8(0x43, 0x34);  // channel 0, low then high, mode 2
    m.bus().write8(0x40, 0x10);
    m.bus().write8(0x40, 0x00);
    EXPECT_EQ(m.pit().next_interrupt_at(), (100 + 16) * UnitsPerPitTick);
}

int g_user_ticks = 0;
void user_tick() { ++g_user_ticks; }

TEST(Bios, DefaultTimerHandlerCountsTimeOfDayRaises1ChAndAcknowledges) {
    machine::Machine m;
    platform::ScopedBinding binding(m);
    g_user_ticks = 0;
    platform::dos_set_vector(0x1C, {&user_tick});
    // One second at 18.2 Hz: 18 interrupts (the 19th is at 1.044 s).
    m.run_until(machine::ClockRateHz);
    EXPECT_EQ(m.memory().read32(machine::BdaTimeOfDay), 18u);
    EXPECT_EQ(g_user_ticks, 18);
    EXPECT_EQ(m.pic().isr(), 0);
}

}  // namespace
