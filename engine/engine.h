// The playback engine's operations.
#pragma once

#include <stdint.h>

namespace zot {

// Fills the lower octaves of the FrequencyTable from its stored top octave.
void build_frequency_table();
// Playback frequency (Hz) of channel c's note with its finetune and PitchOffset, plus
// extra (1/64 semitones).
uint32_t pitch_step(uint8_t channel, int16_t extra);
// The timer interrupt handler (vector 08h) while a song plays.
void TickScheduler();
// Reads one row into ChannelState and advances the song position.
void RowReader();
// Hands every channel to the selected output driver.
void update_voices();

}  // namespace zot
