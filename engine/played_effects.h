// The effects the engine plays: the effect types, the effect E commands and the
// volume-column commands it acts on; the others are read and ignored. The engine's
// dispatch tables (engine/effects.cpp) are checked against these lists when it is
// compiled, and tools use them to tell which effects of a module the player ignores.
#pragma once

#include <stdint.h>

namespace zot {

// By effect type 0..F; every type from 0x10 up is ignored.
inline constexpr bool EffectPlayed[16] = {
    true,  true,  true,  false,  // 0 arpeggio, 1 and 2 pitch slides; not 3 tone portamento
    false, false, false, false,  // not 4 to 7 (vibrato, the combined slides, tremolo)
    true,  true,  true,  false,  // 8 panning, 9 sample offset, A volume slide; not B position jump
    true,  true,  true,  true,   // C volume, D pattern break, E (below), F speed and tempo
};
// Effect E by its parameter's high nibble: only the fine volume slides EA and EB.
inline constexpr bool ExtendedEffectPlayed[16] = {
    false, false, false, false, false, false, false, false,
    false, false, true,  true,  false, false, false, false,
};
// Volume-column commands by the byte's high nibble: the slides 6 to 9. Bytes 10h to 50h
// set the volume.
inline constexpr bool VolumeColumnPlayed[16] = {
    false, false, false, false, false, false, true,  true,
    true,  true,  false, false, false, false, false, false,
};

constexpr bool effect_played(uint8_t effect, uint8_t parameter) {
    if (effect >= 16 || !EffectPlayed[effect]) return false;
    return effect != 0xE || ExtendedEffectPlayed[parameter >> 4];
}

// For a volume byte that is not empty (0xFF).
constexpr bool volume_command_played(uint8_t value) {
    if (value >= 0x10 && value <= 0x50) return true;
    return VolumeColumnPlayed[value >> 4];
}

}  // namespace zot
