// The UltraSound driver: the GF1's register access, detection with memory sizing, DRAM
// byte access, the active-voice count and the per-voice operations; the voice
// programming of each row; the copy of the sample data into the card's memory.
#pragma once

#include <stdint.h>

namespace zot {

// The card's output rate for n active voices, n = 14..32: GusRateTable[n - 14] =
// 617400 / n Hz. The voice count used is max(ActiveVoices, 14).
inline constexpr uint8_t GusMinVoices = 14;
inline constexpr uint8_t GusMaxVoices = 32;
extern const uint16_t (&GusRateTable)[GusMaxVoices - GusMinVoices + 1];
// Current-volume register values for the channel volumes 0-255.
extern const uint16_t (&GusVolumeTable)[256];

// The highest card memory address the voice registers can hold (20 bits).
inline constexpr uint32_t GusLastAddress = 0xFFFFF;

void gus_delay();
uint16_t gus_detect();  // 0 found (GusMemoryKb set), 1 not found
void gus_clear_irq();
uint8_t gus_peek(uint32_t address);
void gus_poke(uint32_t address, uint8_t value);
void gus_set_voices();  // from ActiveVoices
void gus_set_frequency(uint8_t voice, uint32_t step_hz);
void gus_set_addresses(uint8_t voice, uint32_t start, uint32_t loop_start, uint32_t end);
void gus_set_mode(uint8_t voice, uint8_t mode);
void gus_stop_voice(uint8_t voice);
void gus_set_volume(uint8_t voice, uint8_t volume);
void gus_set_pan(uint8_t voice, uint8_t pan);

// The output rate for the current ActiveVoices.
uint16_t gus_output_rate();
// Bytes of card memory the sample data may fill: GusMemoryKb, or the card's whole 1 MB
// address range while the card has not been sized.
uint32_t gus_capacity();

void gus_voice_update(uint8_t channel);
void gus_silence_all();  // voices 0-31: pan 7, volume 0, stopped

// ZOT_init's step for the UltraSound: "ZOT_smp_to_gus:", the upload with its progress
// marks, "loaded".
void gus_upload_samples();

}  // namespace zot
