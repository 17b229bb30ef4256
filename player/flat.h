// Flat addressing and the module block. The player switches ES, FS and GS to a 4 GB
// limit while staying in real mode, then reserves one XMS block for the scratch area,
// the mixer's volume table, the patterns, the samples and (from 1 MB on) the host area.
#pragma once

#include <stdint.h>

namespace zot {

// Size of the fixed part below the pattern area: scratch area and MixVolumeTable.
inline constexpr uint32_t FixedBlockKb = 146;
// The XMS allocate request is a 16-bit count of kilobytes.
inline constexpr uint32_t MaxBlockKb = 0xFFFF;

// 0 when the processor runs in real mode; 4 (StatusVirtual8086) when the machine status
// word's protection-enable bit is set, i.e. a memory manager holds it in V86 mode.
uint16_t check_processor();

// Builds the descriptor table in the program's data segment and loads selector 8 (base 0,
// limit 4 GB) into ES, FS and GS with protection enabled for the moment it takes.
void enter_flat_addressing();

// The block size asked of the XMS driver: floor(P / 1024) + 146 + H kilobytes. A sum
// past 32 bits stays at the largest count rather than wrapping to a small block.
constexpr uint32_t module_block_kb(uint32_t pattern_bytes, uint32_t host_request_kb) {
    const uint64_t kb = uint64_t{pattern_bytes} / 1024 + FixedBlockKb + host_request_kb;
    return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kb);
}

// Whether patterns and samples end at or below 1 MB into the block and inside a block of
// block_kb kilobytes. Past either end they would overwrite the host area or memory that
// does not belong to the block.
constexpr bool module_regions_fit(uint32_t pattern_bytes, uint32_t sample_bytes, uint32_t block_kb) {
    const uint64_t end = uint64_t{0x24800} + pattern_bytes + sample_bytes;
    return end <= 1'048'576u && end <= uint64_t{block_kb} * 1024u;
}

// Reserves the ModuleBlock for P bytes of patterns and the host request: 0 with ModuleBase
// set, 6 (no XMS driver), 7 (allocation refused, or a size of 64 MB or more) or 8 (lock
// refused; the block is unlocked and freed again). Does not touch the module file.
uint16_t reserve_module_block(uint32_t pattern_bytes);

// XMS free of the block's handle.
void release_module_block();

}  // namespace zot
