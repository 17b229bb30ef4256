// The virtual PC's inline platform calls: memory accesses made straight on the bound
// machine's RAM and clock. Included by platform/platform.h only.
//
// Every platform call is an interrupt window on the virtual PC: the clock moves by the
// cost of the access it models, the devices' events that fell due run, and while the
// interrupt flag is set pending hardware interrupts are delivered before the call
// returns. A memory access inside the limits that ends before the machine's next window
// mark has nothing of that to do: it moves the clock and the bytes, inline. Everything
// else (a window is due, a limit is crossed, no machine is bound) goes to the out-of-line
// path in platform.cpp, which does the whole work and faults where the machine would.
#pragma once

#include <stdint.h>

#include "machine/flat_view.h"

namespace machine {
class Machine;
}

namespace platform {

struct InterruptVector {
    InterruptHandler handler = nullptr;
    // A routine of the machine's own BIOS, as the vector table held it.
    void (*firmware)(machine::Machine&) = nullptr;
    bool operator==(const InterruptVector&) const = default;
};

namespace emulated {

// The bound machine's view; while none is bound, one whose window is always due, so
// that every access takes the out-of-line path (which faults).
extern machine::FlatView* bound_view;

// The linear address of the program's data segment (program_segment() × 16).
inline constexpr uint32_t ProgramDataBase = 0x10000u;

uint8_t flat_read8_slow(uint32_t address);
uint16_t flat_read16_slow(uint32_t address);
uint32_t flat_read32_slow(uint32_t address);
void flat_write8_slow(uint32_t address, uint8_t value);
void flat_write16_slow(uint32_t address, uint16_t value);
void flat_write32_slow(uint32_t address, uint32_t value);
uint8_t data_read8_slow(uint16_t offset);
void data_write8_slow(uint16_t offset, uint8_t value);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "flat memory is stored little-endian");

template <class T>
inline T flat_load(uint32_t address, uint32_t end, T (*slow)(uint32_t)) {
    machine::FlatView& v = *bound_view;
    const uint64_t t = v.now + v.cost_at(address);
    if (__builtin_expect(address < end && t < v.window_at, 1)) {
        v.now = t;
        T value;
        __builtin_memcpy(&value, v.ram + address, sizeof value);
        return value;
    }
    return slow(address);
}
template <class T>
inline void flat_store(uint32_t address, T value, uint32_t end, void (*slow)(uint32_t, T)) {
    machine::FlatView& v = *bound_view;
    const uint64_t t = v.now + v.cost_at(address);
    if (__builtin_expect(address < end && t < v.window_at, 1)) {
        v.now = t;
        __builtin_memcpy(v.ram + address, &value, sizeof value);
        return;
    }
    slow(address, value);
}

}  // namespace emulated

// The hottest call (the software mixer makes two for each voice and sample): one range
// check for the RAM above the video window, where every read costs the same.
inline uint8_t flat_read8(uint32_t a) {
    machine::FlatView& v = *emulated::bound_view;
    const uint64_t t = v.now + v.ram_cost;
    if (__builtin_expect(a - machine::FlatView::FastReadStart < v.read_span8 && t < v.window_at, 1)) {
        v.now = t;
        return v.ram[a];
    }
    return emulated::flat_read8_slow(a);
}
inline uint16_t flat_read16(uint32_t a) { return emulated::flat_load(a, emulated::bound_view->end16, &emulated::flat_read16_slow); }
inline uint32_t flat_read32(uint32_t a) { return emulated::flat_load(a, emulated::bound_view->end32, &emulated::flat_read32_slow); }
inline void flat_write8(uint32_t a, uint8_t v) { emulated::flat_store(a, v, emulated::bound_view->end8, &emulated::flat_write8_slow); }
inline void flat_write16(uint32_t a, uint16_t v) { emulated::flat_store(a, v, emulated::bound_view->end16, &emulated::flat_write16_slow); }
inline void flat_write32(uint32_t a, uint32_t v) { emulated::flat_store(a, v, emulated::bound_view->end32, &emulated::flat_write32_slow); }

// The data segment always lies in RAM (the machine has at least 1 MB + 64 KB), so its
// inline path needs no limit check; an unbound view has no RAM and its window is due.
inline uint8_t data_read8(uint16_t offset) {
    machine::FlatView& v = *emulated::bound_view;
    const uint64_t t = v.now + v.ram_cost;
    if (__builtin_expect(t < v.window_at, 1)) {
        v.now = t;
        return v.ram[emulated::ProgramDataBase + offset];
    }
    return emulated::data_read8_slow(offset);
}
inline void data_write8(uint16_t offset, uint8_t value) {
    machine::FlatView& v = *emulated::bound_view;
    const uint64_t t = v.now + v.ram_cost;
    if (__builtin_expect(t < v.window_at, 1)) {
        v.now = t;
        v.ram[emulated::ProgramDataBase + offset] = value;
        return;
    }
    emulated::data_write8_slow(offset, value);
}

}  // namespace platform
