// The output drivers' state: the UltraSound's voice count and memory size, and the
// Sound Blaster software mixer's voices, rate and DMA buffer flags.
#pragma once

#include <stdint.h>

#include "engine/channel_state.h"

namespace zot {

struct GusState {
    uint8_t ActiveVoices = 0;
    uint16_t GusMemoryKb = 0;
};

// MixVoiceFlags bits. MixBackward is the mixer's own: a ping-pong voice that is
// running back towards its loop start.
enum : uint8_t { MixActive = 1, MixLoopForward = 2, MixLoopPingPong = 4, MixBackward = 8 };
// DmaFlags bits.
enum : uint8_t { FillPending = 1, PlayHalf = 2 };

// Mixed samples per second: surround pairs for "SB 44 mono", bytes for "SB 22 srnd".
inline constexpr uint32_t MixRateSurround = 21739;
inline constexpr uint32_t MixRateMono = 43478;
// One DmaHalf: a 50-byte DMA block.
inline constexpr uint16_t DmaHalfBytes = 50;

struct MixState {
    // The MixVoice fields, one 32-entry array each; voice c belongs to channel c.
    uint8_t MixVoiceFlags[MaxChannels] = {};
    uint32_t MixPosition[MaxChannels] = {};   // linear address of the next byte read
    uint32_t MixLoopStart[MaxChannels] = {};  // linear address of the loop's first byte
    uint32_t MixEnd[MaxChannels] = {};        // linear address where it stops or wraps
    uint32_t MixFraction[MaxChannels] = {};   // in 1/MixRate of a byte, below MixRate
    uint32_t MixStep[MaxChannels] = {};       // playback frequency in Hz
    uint32_t MixRate = MixRateSurround;
    // 1: each mixed sample goes out as a pair, the right byte the left's mirror ("SB 44
    // mono"); 0: as one byte ("SB 22 srnd").
    uint8_t MixSurround = 0;
    uint8_t DmaFlags = 0;
};

// The drivers' state, one instance per run (player/player_state.h resets it).
extern GusState gus;
extern MixState mix;

}  // namespace zot
