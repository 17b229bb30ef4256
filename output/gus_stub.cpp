// Placeholder until the UltraSound driver lands.
#include "output/gus.h"
namespace zot {
uint16_t gus_detect() { return 1; }
void gus_set_voices() {}
void gus_silence_all() {}
void gus_voice_update(uint8_t) {}
void gus_set_volume(uint8_t, uint8_t) {}
void gus_set_frequency(uint8_t, uint32_t) {}
void gus_upload_samples() {}
}  // namespace zot
