// The Sound Blaster driver and the software mixer.
#pragma once

#include <stdint.h>

namespace zot {

// How the mixed samples go to the card: "SB 44 mono" sends surround pairs in the
// mixer's stereo mode, "SB 22 srnd" single bytes in mono mode.
enum SbOutput : uint8_t { SbMonoOutput = 0, SbSurroundOutput = 1 };

// 0 ready, 1 no DSP answered; also sets the mixer's rate and output, clears its voices.
uint16_t sb_reset(SbOutput output);
void sb_write_dsp(uint8_t value);
void sb_start_block();
void sb_block_done();            // the handler on vector IRQ + 8
void build_mix_volume_table();
void mix_fill();
void sb_voice_update(uint8_t channel);
void sb_set_step(uint8_t channel, uint32_t step_hz);  // a per-tick effect's new step

}  // namespace zot
