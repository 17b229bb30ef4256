#include "player/flat.h"

#include "player/player_state.h"
#include "platform/platform.h"
#include "platform/program_memory.h"
#include "player/zot.h"

namespace zot {

namespace {

// Descriptor 0 is the null descriptor; descriptor 1 (selector 8) is a writable data
// segment with base 0, limit 0xFFFFF pages of 4 KB, 32-bit default size.
constexpr uint8_t Descriptors[16] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0xCF, 0x00,
};
constexpr uint16_t FlatSelector = 8;

enum : uint16_t {
    XmsLocalEnableA20 = 0x0500,
    XmsLocalDisableA20 = 0x0600,
    XmsAllocate = 0x0900,
    XmsFree = 0x0A00,
    XmsLock = 0x0C00,
    XmsUnlock = 0x0D00,
};

uint16_t xms(uint16_t function, uint16_t dx, uint16_t* bx_out = nullptr, uint16_t* dx_out = nullptr) {
    platform::XmsRegisters r;
    r.ax = function;
    r.dx = dx;
    platform::xms_call(player.XmsEntry, r);
    if (bx_out) *bx_out = r.bx;
    if (dx_out) *dx_out = r.dx;
    return r.ax;
}

}  // namespace

uint16_t check_processor() {
    return (platform::read_msw() & 1u) ? StatusVirtual8086 : StatusOk;
}

void enter_flat_addressing() {
    for (uint16_t i = 0; i < 16; ++i)
        platform::data_write8(static_cast<uint16_t>(program_memory::DescriptorTable + i), Descriptors[i]);
    // Table pointer: limit 15, then the linear address of descriptor 0, computed afresh.
    const uint32_t base = uint32_t{platform::program_segment()} * 16u + program_memory::DescriptorTable;
    const uint16_t pointer = program_memory::DescriptorTablePointer;
    platform::data_write8(pointer, 0x0F);
    platform::data_write8(static_cast<uint16_t>(pointer + 1), 0x00);
    for (uint16_t i = 0; i < 4; ++i)
        platform::data_write8(static_cast<uint16_t>(pointer + 2 + i), static_cast<uint8_t>(base >> (8 * i)));
    platform::load_gdtr(platform::program_segment(), pointer);

    // No interrupt may arrive while protection is enabled: its handler would run with
    // real-mode vectors in protected mode.
    const bool interrupts_were_enabled = platform::save_flags_and_disable();
    const uint32_t cr0 = platform::read_cr0();
    platform::write_cr0(cr0 | platform::Cr0ProtectionEnable);
    platform::load_segment(platform::Segment::ES, FlatSelector);
    platform::load_segment(platform::Segment::FS, FlatSelector);
    platform::load_segment(platform::Segment::GS, FlatSelector);
    // Back to real mode without a far jump: CS, DS and SS stay real-mode segments, and the
    // three loaded registers keep their 4 GB limit.
    platform::write_cr0(cr0 & ~platform::Cr0ProtectionEnable);
    platform::restore_flags(interrupts_were_enabled);
}

uint16_t reserve_module_block(uint32_t pattern_bytes) {
    const uint32_t size_kb = module_block_kb(pattern_bytes, player.HostRequestKb);
    if (platform::multiplex_xms_installed() != 0x80) return StatusNoXms;
    player.XmsEntry = platform::multiplex_xms_entry();
    // A request of 64 MB or more cannot be expressed in the 16-bit count; asking for its
    // low 16 bits would give a block far too small.
    if (size_kb > MaxBlockKb) return StatusXmsAllocate;

    uint16_t handle = 0;
    if (xms(XmsAllocate, static_cast<uint16_t>(size_kb), nullptr, &handle) != 1) return StatusXmsAllocate;
    player.XmsHandle = handle;
    player.ModuleBlockKb = size_kb;

    uint16_t low = 0;
    uint16_t high = 0;
    // The block lies above 1 MB, where only an open A20 line reaches: with the gate
    // closed (DOS not loaded high) every address with bit 20 set would land 1 MB lower,
    // on DOS and the program. The driver opens it for the player until the block goes.
    if (xms(XmsLock, handle, &low, &high) != 1 || xms(XmsLocalEnableA20, 0) != 1) {
        xms(XmsUnlock, handle);
        xms(XmsFree, handle);
        return StatusXmsLock;
    }
    player.ModuleBase = uint32_t{high} << 16 | low;
    // The block stays where it is for the rest of the run; nothing locks it again.
    xms(XmsUnlock, handle);
    return StatusOk;
}

void release_module_block() {
    // The A20 line goes back as the player found it (the driver counts local enables).
    xms(XmsLocalDisableA20, 0);
    xms(XmsFree, player.XmsHandle);
}

}  // namespace zot
