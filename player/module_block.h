// The module block's layout and sizing: the one XMS block the player reserves holds the
// scratch area, the mixer's volume table, the patterns and the samples, and from 1 MB on
// the host area. Constants and pure functions only, for the player and for tools that
// tell what the player will ask for.
#pragma once

#include <stdint.h>

namespace zot {

// Offsets into the block.
inline constexpr uint32_t ScratchAreaOffset = 0;
inline constexpr uint32_t MixVolumeTableOffset = 0x1C800;
inline constexpr uint32_t PatternAreaOffset = 0x24800;
inline constexpr uint32_t HostAreaOffset = 1'048'576;

// Size of the fixed part below the pattern area: scratch area and MixVolumeTable.
inline constexpr uint32_t FixedBlockKb = 146;
static_assert(FixedBlockKb * 1024 == PatternAreaOffset);
// The XMS allocate request is a 16-bit count of kilobytes.
inline constexpr uint32_t MaxBlockKb = 0xFFFF;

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
    const uint64_t end = uint64_t{PatternAreaOffset} + pattern_bytes + sample_bytes;
    return end <= HostAreaOffset && end <= uint64_t{block_kb} * 1024u;
}

}  // namespace zot
