// The UltraSound driver on a virtual PC: the GF1 at 240h with a port trace in front of
// it that records every access the driver makes (offset from the base port, width,
// value, and whether interrupts were enabled at the time).
#pragma once

#include "host/program_state.h"
#include "player/player_state.h"
#include "machine/cpu.h"
#include "machine/gf1.h"
#include "machine/machine.h"
#include "output/gus.h"
#include "platform/emulated/binding.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zot::testing {

inline constexpr uint16_t GusBase = 0x240;

struct PortAccess {
    char kind;  // 'r' read, 'w' write
    uint8_t bits;
    uint16_t offset;
    uint16_t value;  // not compared for reads
    bool interrupts = false;
    bool operator==(const PortAccess& o) const {
        return kind == o.kind && bits == o.bits && offset == o.offset && (kind == 'r' || value == o.value);
    }
};
inline std::ostream& operator<<(std::ostream& os, const PortAccess& a) {
    char text[64];
    std::snprintf(text, sizeof text, "%c%u base+0x%03X 0x%X%s", a.kind, unsigned(a.bits), unsigned(a.offset),
                  unsigned(a.value), a.interrupts ? " (IF)" : "");
    return os << text;
}

// Expected accesses, built the way the driver's steps read.
struct Sequence {
    std::vector<PortAccess> accesses;
    Sequence& out8(uint16_t offset, uint8_t value) { return add({'w', 8, offset, value}); }
    Sequence& out16(uint16_t offset, uint16_t value) { return add({'w', 16, offset, value}); }
    Sequence& in8(uint16_t offset) { return add({'r', 8, offset, 0}); }
    Sequence& voice(uint8_t v) { return out8(0x102, v); }
    Sequence& select(uint8_t reg) { return out8(0x103, reg); }
    Sequence& write8(uint8_t reg, uint8_t value) { return select(reg).out8(0x105, value); }
    Sequence& write16(uint8_t reg, uint16_t value) { return select(reg).out16(0x104, value); }
    Sequence& read8(uint8_t reg) { return select(reg).in8(0x105); }
    Sequence& delay(int times = 1) {
        for (int i = 0; i < 10 * times; ++i) in8(0x107);
        return *this;
    }
    Sequence& write_twice(uint8_t reg, uint8_t value) { return select(reg).out8(0x105, value).delay().out8(0x105, value); }
    Sequence& dram_address(uint32_t address) {
        return write16(0x43, uint16_t(address)).write8(0x44, uint8_t(address >> 16));
    }
    Sequence& clear_irq() { return in8(0x006).read8(0x41).read8(0x49).read8(0x8F); }
    Sequence& add(PortAccess a) {
        accesses.push_back(a);
        return *this;
    }
};

class PortTrace : public machine::PortDevice {
public:
    PortTrace(machine::Machine& m, machine::PortDevice* target) : machine_(m), target_(target) {
        m.bus().take_over(GusBase + 0x006, 1, this);
        m.bus().take_over(GusBase + 0x100, 8, this);
    }
    uint8_t read8(uint16_t port) override {
        const uint8_t v = target_->read8(port);
        record('r', 8, port, v);
        return v;
    }
    void write8(uint16_t port, uint8_t value) override {
        record('w', 8, port, value);
        target_->write8(port, value);
    }
    uint16_t read16(uint16_t port) override {
        const uint16_t v = target_->read16(port);
        record('r', 16, port, v);
        return v;
    }
    void write16(uint16_t port, uint16_t value) override {
        record('w', 16, port, value);
        target_->write16(port, value);
    }
    std::vector<PortAccess> accesses;

private:
    void record(char kind, uint8_t bits, uint16_t port, uint16_t value) {
        accesses.push_back({kind, bits, uint16_t(port - GusBase), value, machine_.cpu().interrupt_flag()});
    }
    machine::Machine& machine_;
    machine::PortDevice* target_;
};

class GusTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_program_state();
        player.Config.Device = DeviceUltraSound;
        player.Config.BasePort = GusBase;
        options.sb.present = false;
    }

    // The machine is built on first use, so a test can change the options first.
    machine::Machine& machine() {
        if (!machine_) {
            machine_ = std::make_unique<machine::Machine>(options);
            machine_->set_console_sink(&console);
            if (machine::Gf1* g = machine_->find_device<machine::Gf1>()) trace_ = std::make_unique<PortTrace>(*machine_, g);
        }
        return *machine_;
    }
    machine::Gf1& gf1() { return *machine().find_device<machine::Gf1>(); }
    PortTrace& trace() {
        machine();
        return *trace_;
    }

    void run(const std::function<void()>& body) { platform::run_program(machine(), body); }
    // Runs body and returns the accesses it made.
    std::vector<PortAccess> traced(const std::function<void()>& body) {
        machine();
        trace_->accesses.clear();
        run(body);
        return trace_->accesses;
    }
    // A card found and running, as gus_detect leaves it.
    void detect() {
        uint16_t status = 1;
        run([&] { status = gus_detect(); });
        ASSERT_EQ(status, 0);
    }

    // Direct register access to the card, past the trace (for setting up and reading
    // back state).
    void card_out(uint16_t offset, uint8_t value) { gf1().write8(GusBase + offset, value); }
    uint8_t card_read8(uint8_t voice, uint8_t reg) {
        card_out(0x102, voice);
        card_out(0x103, reg);
        return gf1().read8(GusBase + 0x105);
    }
    uint16_t card_read16(uint8_t voice, uint8_t reg) {
        card_out(0x102, voice);
        card_out(0x103, reg);
        return gf1().read16(GusBase + 0x104);
    }
    void card_write8(uint8_t voice, uint8_t reg, uint8_t value) {
        card_out(0x102, voice);
        card_out(0x103, reg);
        card_out(0x105, value);
    }

    machine::MachineOptions options;
    struct Console : machine::ConsoleSink {
        std::string text;
        void console_byte(uint8_t b) override { text.push_back(char(b)); }
    } console;

private:
    std::unique_ptr<machine::Machine> machine_;
    std::unique_ptr<PortTrace> trace_;
};

}  // namespace zot::testing
