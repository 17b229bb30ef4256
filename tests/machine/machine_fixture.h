// A fresh machine bound to the platform calls for one test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "machine/machine.h"
#include "platform/emulated/binding.h"
#include "platform/platform.h"

namespace machine_test {

struct Transcript : machine::ConsoleSink {
    std::string text;
    void console_byte(uint8_t byte) override { text.push_back(static_cast<char>(byte)); }
};

// The switch to flat addressing as a real-mode program makes it: a two-entry descriptor
// table in the program's segment, PE on, selector 8 into ES, FS and GS, PE off, then
// ES = GS = 0.
inline void enter_flat_mode() {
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

class BoundMachine : public ::testing::Test {
protected:
    explicit BoundMachine(const machine::MachineOptions& options = {}) : m(options), binding(m) {
        m.set_console_sink(&console);
    }
    machine::Machine m;
    platform::ScopedBinding binding;
    Transcript console;
};

}  // namespace machine_test
