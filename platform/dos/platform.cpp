// The platform on real-mode DOS, 386 or later: ports, the flags, the control registers
// and segment loads for the switch to flat addressing, and the services of DOS (int
// 21h), the BIOS (int 10h, 16h) and the XMS driver (int 2Fh and far calls). Every call
// is the instruction or the interrupt it names; pointers are offsets in DS.
#include "platform/platform.h"

#include "platform/dos/dos_runtime.h"

namespace platform {

// ---- Ports ------------------------------------------------------------------------------
uint8_t in8(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}
void out8(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }
uint16_t in16(uint16_t port) {
    uint16_t value;
    asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}
void out16(uint16_t port, uint16_t value) { asm volatile("outw %0, %1" : : "a"(value), "Nd"(port)); }

// ---- Processor ------------------------------------------------------------------------------
namespace {
constexpr uint16_t InterruptFlag = 0x0200;

uint16_t flags() {
    uint16_t value;
    asm volatile("pushfw\n\tpopw %0" : "=r"(value));
    return value;
}
}  // namespace

void cli() { asm volatile("cli" : : : "memory"); }
void sti() { asm volatile("sti" : : : "memory"); }
bool interrupt_flag() { return (flags() & InterruptFlag) != 0; }
bool save_flags_and_disable() {
    const bool was_set = interrupt_flag();
    cli();
    return was_set;
}
void restore_flags(bool interrupt_flag_was_set) {
    if (interrupt_flag_was_set) sti();
    else cli();
}
void halt() { asm volatile("hlt" : : : "memory"); }

uint16_t read_msw() {
    uint16_t value;
    asm volatile("smsw %0" : "=r"(value));
    return value;
}
uint32_t read_cr0() {
    uint32_t value;
    asm volatile("movl %%cr0, %0" : "=r"(value));
    return value;
}
// The jump after the write empties the prefetch queue, as a change of mode needs. On the
// way back to real mode the segment registers loaded in protected mode are given real-mode
// values, which keep the hidden limits the switch gave them: FS and GS get 0 (a selector
// left in them would mean base selector * 16 as soon as anything reloads them, as every
// interrupt stub's return does), and ES the data segment again, since the compiler's
// string instructions write through ES and expect it to be DS.
void write_cr0(uint32_t value) {
    asm volatile("movl %0, %%cr0\n\tjmp 1f\n1:" : : "r"(value) : "memory");
    if ((value & Cr0ProtectionEnable) == 0)
        asm volatile("pushw %%ds\n\tpopw %%es\n\tpushw $0\n\tpopw %%fs\n\tpushw $0\n\tpopw %%gs" : : : "memory");
}

void load_gdtr(uint16_t segment, uint16_t offset) {
    asm volatile("pushw %%fs\n\tmovw %0, %%fs\n\tlgdtl %%fs:(%1)\n\tpopw %%fs"
                 :
                 : "r"(segment), "r"(uint32_t{offset})
                 : "memory");
}

void load_segment(Segment segment, uint16_t selector) {
    switch (segment) {
    case Segment::ES: asm volatile("movw %0, %%es" : : "r"(selector) : "memory"); break;
    case Segment::FS: asm volatile("movw %0, %%fs" : : "r"(selector) : "memory"); break;
    case Segment::GS: asm volatile("movw %0, %%gs" : : "r"(selector) : "memory"); break;
    }
}

// The string move's destination is always ES:EDI; ES is 0 for the move (the flat switch
// gave it the 4 GB limit, which a real-mode load keeps) and the data segment again after
// it, as the compiler's own string instructions expect. The source is GS:ESI. An
// interrupt between two words saves and restores ES and the direction flag with the
// rest, and its handler starts with the flag clear.
void flat_move32(uint32_t destination, uint32_t source, uint32_t words, MoveDirection direction) {
    if (words == 0) return;
    if (direction == MoveDirection::Down) {
        source += 4 * (words - 1);
        destination += 4 * (words - 1);
        asm volatile("std" : : : "memory");
    }
    asm volatile("pushw %%es\n\tpushw $0\n\tpopw %%es\n\trep movsl %%gs:(%%esi), %%es:(%%edi)\n\tpopw %%es\n\tcld"
                 : "+S"(source), "+D"(destination), "+c"(words)
                 :
                 : "cc", "memory");
}

uint16_t program_segment() {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

// ---- DOS (int 21h) ----------------------------------------------------------------------------
void dos_print_string(const char* dollar_terminated) {
    uint16_t ax = 0x0900;
    asm volatile("int $0x21" : "+a"(ax) : "d"(dollar_terminated) : "cc", "memory");
}

void dos_print_char(uint8_t character) {
    uint16_t ax = 0x0200;
    asm volatile("int $0x21" : "+a"(ax) : "d"(uint16_t{character}) : "cc", "memory");
}

bool dos_open(const char* path, uint8_t access_mode, uint16_t& handle) {
    uint16_t ax = static_cast<uint16_t>(0x3D00 | access_mode);
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(path) : "memory");
    if (failed) return false;
    handle = ax;
    return true;
}

uint16_t dos_read(uint16_t handle, void* buffer, uint16_t count) {
    uint16_t ax = 0x3F00;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "b"(handle), "c"(count), "d"(buffer) : "memory");
    return failed ? 0 : ax;
}

// A failed seek leaves the position and returns 0, as callers do not examine it.
uint32_t dos_seek(uint16_t handle, uint8_t method, int32_t offset) {
    uint16_t ax = static_cast<uint16_t>(0x4200 | method);
    uint16_t dx = static_cast<uint16_t>(offset);
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(ax), "+d"(dx), "=@ccc"(failed)
                 : "b"(handle), "c"(static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16))
                 : "memory");
    return failed ? 0 : (uint32_t{dx} << 16 | ax);
}

void dos_close(uint16_t handle) {
    uint16_t ax = 0x3E00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle) : "cc", "memory");
}

void dos_terminate(uint8_t exit_code) {
    dos::report_interrupt_timing();
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | exit_code)) : "memory");
    __builtin_unreachable();
}

// ---- BIOS -----------------------------------------------------------------------------------
// Some BIOSes change SI and DI in their video services; they count as clobbered.
void bios_set_video_mode(uint8_t mode) {
    uint16_t ax = mode;
    asm volatile("int $0x10" : "+a"(ax) : : "si", "di", "cc", "memory");
}

void bios_get_cursor(uint8_t& row, uint8_t& column) {
    uint16_t ax = 0x0300;
    uint16_t dx;
    uint16_t cx;
    asm volatile("int $0x10" : "+a"(ax), "=d"(dx), "=c"(cx) : "b"(uint16_t{0}) : "si", "di", "cc", "memory");
    row = static_cast<uint8_t>(dx >> 8);
    column = static_cast<uint8_t>(dx);
}

void bios_set_cursor(uint8_t row, uint8_t column) {
    uint16_t ax = 0x0200;
    asm volatile("int $0x10"
                 : "+a"(ax)
                 : "b"(uint16_t{0}), "d"(static_cast<uint16_t>(row << 8 | column))
                 : "si", "di", "cc", "memory");
}

uint16_t bios_wait_key() {
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
    return ax;
}

// ---- DOS multiplex (int 2Fh) and XMS ----------------------------------------------------------
uint8_t multiplex_xms_installed() {
    uint16_t ax = 0x4300;
    asm volatile("int $0x2F" : "+a"(ax) : : "cc", "memory");
    return static_cast<uint8_t>(ax);
}

FarAddress multiplex_xms_entry() {
    uint16_t ax = 0x4310;
    uint16_t bx = 0;
    asm volatile("pushw %%es\n\tint $0x2F\n\tmovw %%es, %%ax\n\tpopw %%es" : "+a"(ax), "+b"(bx) : : "cc", "memory");
    return FarAddress{ax, bx};
}

void xms_call(FarAddress entry, XmsRegisters& registers) {
    // A far pointer as the processor reads it: offset, then segment.
    const uint32_t target = uint32_t{entry.segment} << 16 | entry.offset;
    uint16_t ax = registers.ax;
    uint16_t bx = registers.bx;
    uint16_t dx = registers.dx;
    asm volatile("lcallw *%3" : "+a"(ax), "+b"(bx), "+d"(dx) : "m"(target) : "cx", "si", "di", "cc", "memory");
    registers.ax = ax;
    registers.bx = bx;
    registers.dx = dx;
}

}  // namespace platform
