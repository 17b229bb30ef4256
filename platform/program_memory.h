// Where the program keeps, inside its own data segment, the data that the processor or
// a DMA controller reads from memory. Offsets are within platform::program_segment().
#pragma once

#include <stdint.h>

namespace program_memory {

// The player's global descriptor table (2 descriptors, 16 bytes) and its 6-byte table
// pointer.
inline constexpr uint16_t DescriptorTable = 0x0000;
inline constexpr uint16_t DescriptorTablePointer = 0x0010;

// The Sound Blaster DmaBuffer: two 50-byte halves. The segment is placed so that the
// buffer never crosses a 64 KB DMA page.
inline constexpr uint16_t DmaBuffer = 0x0100;
inline constexpr uint16_t DmaBufferSize = 100;

}  // namespace program_memory
