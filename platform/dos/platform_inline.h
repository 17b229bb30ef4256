// The DOS platform's inline calls: flat memory through GS (base 0 and, after the
// program's switch to flat addressing, a 4 GB limit) with 32-bit addresses, and the
// program's own data segment through DS. Each is one instruction.
//
// The flat accesses tell the compiler that writes change memory (the data segment is
// also reachable by its linear address) but not that reads depend on it: the program
// reads through them what lies outside its segment.
#pragma once

#include <stdint.h>

// Included at the end of platform/platform.h, which declares what is defined here.

namespace platform {

// An interrupt vector: either a handler of the program (installed behind one of the
// platform's interrupt stubs) or a far address as the vector table holds it, such as a
// saved vector of DOS or the BIOS.
struct InterruptVector {
    InterruptHandler handler = nullptr;
    uint16_t offset = 0;
    uint16_t segment = 0;
    bool operator==(const InterruptVector&) const = default;
};

// The linear address as a memory operand: the compiler folds the address arithmetic of
// the caller (a base, an index, a displacement) into the instruction's addressing mode,
// and addr32 keeps a plain displacement 32 bits wide.
template <class T>
inline const T& flat_operand(uint32_t address) {
    return *reinterpret_cast<const T*>(address);
}
template <class T>
inline T& flat_target(uint32_t address) {
    return *reinterpret_cast<T*>(address);
}

// A byte is read zero-extended into a full register, and the compiler is told that it
// fits a byte: it needs no extension of its own where the byte becomes an index, and any
// register can take it.
inline uint8_t flat_read8(uint32_t address) {
    uint32_t value;
    asm volatile("addr32 movzbl %%gs:%1, %0" : "=r"(value) : "m"(flat_operand<uint8_t>(address)));
    if (value > 0xFFu) __builtin_unreachable();
    return static_cast<uint8_t>(value);
}
inline uint16_t flat_read16(uint32_t address) {
    uint16_t value;
    asm volatile("addr32 movw %%gs:%1, %0" : "=r"(value) : "m"(flat_operand<uint16_t>(address)));
    return value;
}
inline uint32_t flat_read32(uint32_t address) {
    uint32_t value;
    asm volatile("addr32 movl %%gs:%1, %0" : "=r"(value) : "m"(flat_operand<uint32_t>(address)));
    return value;
}
inline void flat_write8(uint32_t address, uint8_t value) {
    asm volatile("addr32 movb %1, %%gs:%0" : "=m"(flat_target<uint8_t>(address)) : "qi"(value) : "memory");
}
inline void flat_write16(uint32_t address, uint16_t value) {
    asm volatile("addr32 movw %1, %%gs:%0" : "=m"(flat_target<uint16_t>(address)) : "ri"(value) : "memory");
}
inline void flat_write32(uint32_t address, uint32_t value) {
    asm volatile("addr32 movl %1, %%gs:%0" : "=m"(flat_target<uint32_t>(address)) : "ri"(value) : "memory");
}

// DS:offset. Offset 0 is a valid place here (the descriptor table lives there), which a
// C++ pointer could not express.
inline uint8_t data_read8(uint16_t offset) {
    uint8_t value;
    asm volatile("movb (%1), %0" : "=q"(value) : "r"(uint32_t{offset}) : "memory");
    return value;
}
inline void data_write8(uint16_t offset, uint8_t value) {
    asm volatile("movb %1, (%0)" : : "r"(uint32_t{offset}), "q"(value) : "memory");
}

}  // namespace platform
