// The Sound Blaster driver and the software mixer.
#pragma once

#include <stdint.h>

namespace zot {

uint16_t sb_reset();             // 0 ready, 1 no DSP answered; also sets MixRate, clears voices
void sb_write_dsp(uint8_t value);
void sb_start_block();
void sb_block_done();            // the handler on vector IRQ + 8
void build_mix_volume_table();
void mix_fill();
void sb_voice_update(uint8_t channel);

}  // namespace zot
