// A platform with no machine behind it, for linking the program on its own: every call
// is recorded in a fixed table, memory is a small array of its own, and the answers are
// those of a quiet PC (no keys but Enter, no files, no XMS driver, real mode).
#pragma once

#include <stdint.h>

namespace platform {

struct InterruptVector {
    InterruptHandler handler = nullptr;
    bool operator==(const InterruptVector&) const = default;
};

namespace stub {

enum class Call : uint8_t {
    In8, Out8, In16, Out16, Cli, Sti, InterruptFlag, SaveFlagsAndDisable, RestoreFlags, Halt,
    ReadMsw, ReadCr0, WriteCr0, LoadGdtr, LoadSegment, ProgramSegment, DataRead8, DataWrite8,
    FlatRead8, FlatRead16, FlatRead32, FlatWrite8, FlatWrite16, FlatWrite32, FlatMove32, RaiseInterrupt,
    DosPrintString, DosPrintChar, DosGetVector, DosSetVector, DosOpen, DosRead, DosSeek, DosClose,
    DosTerminate, BiosSetVideoMode, BiosGetCursor, BiosSetCursor, BiosWaitKey, MultiplexXmsInstalled,
    MultiplexXmsEntry, XmsCall,
};
struct Record {
    Call call;
    uint32_t first;   // the call's first argument (port, address, vector, ...), or 0
    uint32_t second;  // its second (the value written), or 0
    uint32_t third;   // its third (a count), or 0
    uint32_t fourth;  // its fourth (a direction), or 0
};
inline constexpr uint32_t RecordCapacity = 1u << 16;

void record(Call call, uint32_t first = 0, uint32_t second = 0, uint32_t third = 0, uint32_t fourth = 0);
// The calls recorded since the last reset (at most RecordCapacity; later ones are
// counted in `dropped`).
const Record* records();
uint32_t record_count();
uint32_t dropped();
void reset();

// The memory behind flat and data-segment accesses: the first MemoryBytes of the address
// space; reads beyond it give 0 and writes are lost.
inline constexpr uint32_t MemoryBytes = 0x20000u;
inline constexpr uint32_t DataSegmentBase = 0x10000u;
extern uint8_t memory[MemoryBytes];

template <class T>
inline T load(uint32_t address) {
    T value = 0;
    for (uint32_t i = 0; i < sizeof(T); ++i)
        if (address + i < MemoryBytes) value = static_cast<T>(value | static_cast<T>(memory[address + i]) << (8 * i));
    return value;
}
template <class T>
inline void store(uint32_t address, T value) {
    for (uint32_t i = 0; i < sizeof(T); ++i)
        if (address + i < MemoryBytes) memory[address + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace stub

inline uint8_t flat_read8(uint32_t a) { return stub::record(stub::Call::FlatRead8, a), stub::load<uint8_t>(a); }
inline uint16_t flat_read16(uint32_t a) { return stub::record(stub::Call::FlatRead16, a), stub::load<uint16_t>(a); }
inline uint32_t flat_read32(uint32_t a) { return stub::record(stub::Call::FlatRead32, a), stub::load<uint32_t>(a); }
inline void flat_write8(uint32_t a, uint8_t v) { stub::record(stub::Call::FlatWrite8, a, v), stub::store(a, v); }
inline void flat_write16(uint32_t a, uint16_t v) { stub::record(stub::Call::FlatWrite16, a, v), stub::store(a, v); }
inline void flat_write32(uint32_t a, uint32_t v) { stub::record(stub::Call::FlatWrite32, a, v), stub::store(a, v); }
inline uint8_t data_read8(uint16_t offset) {
    return stub::record(stub::Call::DataRead8, offset), stub::load<uint8_t>(stub::DataSegmentBase + offset);
}
inline void data_write8(uint16_t offset, uint8_t value) {
    stub::record(stub::Call::DataWrite8, offset, value), stub::store(stub::DataSegmentBase + offset, value);
}

}  // namespace platform
