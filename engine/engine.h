// The playback engine's operations.
#pragma once

#include <stdint.h>

namespace zot {

// Fills the FrequencyTable: the stored top octave, then every lower entry from the one
// an octave above it.
void build_frequency_table();
// Playback frequency (Hz) of channel c's note with its instrument's finetune and its
// PitchOffset, raised by semitone_offset (1/64 semitones, a whole number of semitones
// times 64: 0..960).
uint32_t pitch_step(uint8_t channel, uint16_t semitone_offset);
// The timer interrupt handler (vector 08h) while a song plays.
void TickScheduler();
// Reads one row into ChannelState and advances the song position.
void RowReader();
// Hands every channel to the selected output driver.
void update_voices();
// The row-time part of a cell's effect (called for every cell, also for effect 0/00).
void start_effect(uint8_t channel, uint8_t effect, uint8_t parameter);
// A volume byte that is neither empty (0xFF) nor a volume (0x10..0x50).
void volume_column(uint8_t channel, uint8_t value);

// The row-time handlers of the effects the player plays, by effect type (0..15), and of
// effect E by its high nibble (called with the low one); empty entries are not played
// (engine/played_effects.h lists the filled ones, and effects.cpp checks that it agrees).
using EffectHandler = void (*)(uint8_t channel, uint8_t parameter);
extern const EffectHandler EffectTable[16];
extern const EffectHandler ExtendedEffectTable[16];
// Volume-column commands by the byte's high nibble (6 to 9; 1 to 5 set the volume).
extern const EffectHandler VolumeColumnTable[16];

// Channels the engine works on: the module's count, never more than ChannelState holds.
uint8_t engine_channel_count();

}  // namespace zot
