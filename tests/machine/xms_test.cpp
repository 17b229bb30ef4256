#include <gtest/gtest.h>

#include <vector>

#include "machine/xms.h"
#include "tests/machine/machine_fixture.h"

namespace {

using machine::Xms;

// The function number goes in AH, so 0x09 gives ax 0x0900. DX carries a size in KB for allocate
// and a handle for the others. On return ax is 1 for success or 0 for failure, with the error code
// in BL.
platform::XmsRegisters call(uint8_t function, uint16_t dx = 0) {
    platform::XmsRegisters r;
    r.ax = static_cast<uint16_t>(function << 8);
    r.dx = dx;
    platform::xms_call(platform::multiplex_xms_entry(), r);
    return r;
}

TEST(Xms, AllocateLockUnlockFreeAboveTheHighMemoryArea) {
    machine::Machine m;
    platform::ScopedBinding binding(m);
    ASSERT_EQ(platform::multiplex_xms_installed(), 0x80);
    const auto a = call(0x09, 3171);
    ASSERT_EQ(a.ax, 1);
    const uint16_t handle = a.dx;
    const auto lock = call(0x0C, handle);
    EXPECT_EQ(lock.ax, 1);
    const uint32_t address = static_cast<uint32_t>(lock.dx) << 16 | lock.bx;
    EXPECT_EQ(address, 0x110000u);
    EXPECT_EQ(call(0x0D, handle).ax, 1);
    // A second block follows the first.
    const auto b = call(0x09, 1);
    EXPECT_EQ(static_cast<uint32_t>(call(0x0C, b.dx).dx) << 16 | call(0x0C, b.dx).bx, 0x110000u + 3171u * 1024u);
    // First fit: a third block, then the middle one freed, leaves a gap of exactly
    // one block between the others; a block of that size goes into it.
    const auto c = call(0x09, 1);
    ASSERT_EQ(c.ax, 1);
    call(0x0D, b.dx);  // locked twice above: still locked once
    const auto locked = call(0x0A, b.dx);
    EXPECT_EQ(locked.ax, 0);
    EXPECT_EQ(locked.bx & 0xFF, 0xAB);
    call(0x0D, b.dx);
    EXPECT_EQ(call(0x0A, b.dx).ax, 1);  // the refused free kept the block
    const auto d = call(0x09, 1);
    ASSERT_EQ(d.ax, 1);
    EXPECT_EQ(static_cast<uint32_t>(call(0x0C, d.dx).dx) << 16 | call(0x0C, d.dx).bx, 0x110000u + 3171u * 1024u);
    EXPECT_EQ(call(0x0A, handle).ax, 1);
    EXPECT_EQ(call(0x0A, handle).ax, 0);  // already freed
    // More than the 16 MB of RAM holds.
    const auto big = call(0x09, 0xFFFF);
    EXPECT_EQ(big.ax, 0);
    EXPECT_EQ(big.bx & 0xFF, Xms::ErrorNoMemory);
}

TEST(Xms, AbsentDriverAndRefusals) {
    machine::MachineOptions options;
    options.xms.present = false;
    {
        // The inner scope ends this machine and its binding before the next is made.
        machine::Machine m(options);
        platform::ScopedBinding binding(m);
        EXPECT_NE(platform::multiplex_xms_installed(), 0x80);
        platform::XmsRegisters r;
        EXPECT_THROW(platform::xms_call(platform::FarAddress{Xms::Entry.segment, Xms::Entry.offset}, r), machine::MachineFault);
    }
    // Resetting the options keeps one case's setting out of the next.
    options.xms = {};
    options.xms.refuse_allocate = true;
    {
        machine::Machine m(options);
        platform::ScopedBinding binding(m);
        const auto r = call(0x09, 100);
        EXPECT_EQ(r.ax, 0);
        EXPECT_EQ(r.bx & 0xFF, Xms::ErrorNoMemory);
    }
    options.xms = {};
    options.xms.refuse_lock = true;
    {
        machine::Machine m(options);
        platform::ScopedBinding binding(m);
        const uint16_t handle = call(0x09, 100).dx;
        EXPECT_EQ(call(0x0C, handle).ax, 0);
        call(0x0D, handle);
        // The refused lock left no lock behind, so the free succeeds.
        EXPECT_EQ(call(0x0A, handle).ax, 1);
        EXPECT_EQ(m.xms().functions_called(), (std::vector<uint8_t>{0x09, 0x0C, 0x0D, 0x0A}));
    }
}

}  // namespace
