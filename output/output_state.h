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

// MixVoiceFlags bits.
enum : uint8_t { MixActive = 1, MixLoopForward = 2, MixLoopPingPong = 4 };
// DmaFlags bits.
enum : uint8_t { FillPending = 1 };

struct MixState {
    // MixVoice fields, one 32-entry array each (fields are added with the mixer).
    uint8_t MixVoiceFlags[MaxChannels] = {};
    uint32_t MixStep[MaxChannels] = {};
    uint32_t MixRate = 0;
    uint8_t DmaFlags = 0;
    uint8_t PlayHalf = 0;
};

}  // namespace zot
