// One table lookup turns a channel's note, finetune and slide offset into a rate in Hz.
#include "engine/engine.h"
#include "player/player_state.h"

namespace zot {

uint32_t pitch_step(uint8_t channel, uint16_t semitone_offset) {
    int32_t index = int32_t(channels.Note[channel]) * 64 + int32_t(semitone_offset);
    // Finetune is in 1/128 semitone; the arithmetic shift rounds towards minus infinity.
    index += int32_t(player.Instruments.SampleFinetune[channels.Instrument[channel]]) >> 1;
    index += int32_t(channels.PitchOffset[channel]);
    if (index <= 0) return FrequencyTable.Entries[0];
    // The top clamp lands one entry below the last.
    if (index >= FrequencyTableSize) return FrequencyTable.Entries[FrequencyTableSize - 2];
    return FrequencyTable.Entries[index];
}

}  // namespace zot
