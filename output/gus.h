// The UltraSound driver.
#pragma once

#include <stdint.h>

namespace zot {

uint16_t gus_detect();   // 0 found (GusMemoryKb set), 1 not found
void gus_set_voices();   // from ActiveVoices
void gus_silence_all();  // voices 0-31: pan 7, volume 0, stopped
void gus_voice_update(uint8_t channel);
void gus_set_volume(uint8_t voice, uint8_t volume);
void gus_set_frequency(uint8_t voice, uint32_t step_hz);
// ZOT_init's step for the UltraSound: "ZOT_smp_to_gus:", the upload with its progress
// marks, "loaded".
void gus_upload_samples();

}  // namespace zot
