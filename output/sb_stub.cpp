// Placeholder until the Sound Blaster driver lands.
#include "output/sb.h"
namespace zot {
uint16_t sb_reset() { return 1; }
void sb_write_dsp(uint8_t) {}
void sb_start_block() {}
void sb_block_done() {}
void build_mix_volume_table() {}
void mix_fill() {}
void sb_voice_update(uint8_t) {}
}  // namespace zot
