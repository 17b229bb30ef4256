// The virtual PC's own overhead: 60 s of virtual time with the timer at divisor 1193
// (about 1000 interrupts a second, a handler that only acknowledges) while the
// foreground does what the host's main loop does: copies a 64,000-byte picture from
// extended memory to the VGA window, a doubleword at a time, with a few port accesses
// per pass. Prints the CPU time the host process spent.
#include <cstdio>
#include <ctime>

#include "machine/cpu.h"
#include "machine/machine.h"
#include "platform/emulated/binding.h"
#include "platform/platform.h"

namespace {

uint64_t g_interrupts = 0;
void timer_handler() {
    ++g_interrupts;
    platform::out8(0x20, 0x20);
}

// The flat switch done on the processor directly: a descriptor with base 0 and a 4 GB
// limit in ES and GS, the A20 line open as the player opens it.
void enter_flat_mode(machine::Machine& m) {
    m.a20().set_open(true);
    const uint32_t table = 0x10000;
    const uint8_t flat_descriptor[8] = {0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0};
    for (uint32_t i = 0; i < 8; ++i) m.memory().write8(table + 8 + i, flat_descriptor[i]);
    m.memory().write16(table + 16, 15);
    m.memory().write32(table + 18, table);
    m.cpu().load_gdtr(table + 16);
    m.cpu().write_cr0(machine::Cr0ProtectionEnable);
    m.cpu().load_segment(machine::Segment::ES, 8);
    m.cpu().load_segment(machine::Segment::GS, 8);
    m.cpu().write_cr0(0);
    m.refresh_flat_view();
}

}  // namespace

int main() {
    machine::MachineOptions options;
    machine::Machine m(options);
    const machine::Ticks end = 60 * machine::ClockRateHz;
    uint64_t passes = 0;
    const std::clock_t start = std::clock();
    platform::run_program(m, [&] {
        enter_flat_mode(m);
        platform::cli();
        platform::dos_set_vector(0x08, {&timer_handler});
        platform::out8(0x40, 1193 & 0xFF);
        platform::out8(0x40, 1193 >> 8);
        platform::sti();
        const uint32_t picture = 0x200000;
        while (m.now() < end) {
            for (uint32_t i = 0; i < 64000; i += 4)
                platform::flat_write32(0xA0000 + i, platform::flat_read32(picture + i));
            platform::out8(0x3C8, 0);
            platform::in8(0x21);
            ++passes;
        }
    });
    const double cpu_seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("virtual time %.3f s, %llu passes, %llu timer interrupts, CPU %.3f s\n",
                machine::ticks_to_seconds(m.now()), static_cast<unsigned long long>(passes),
                static_cast<unsigned long long>(g_interrupts), cpu_seconds);
    return 0;
}
