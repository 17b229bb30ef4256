// Options of the emulated sound hardware. The defaults are a PC with both cards, as the
// program's setup dialog expects them: an UltraSound at 240h with 1 MB, a Sound Blaster
// Pro at 220h on IRQ 7.
#pragma once

#include <cstdint>

namespace machine {

struct Gf1Options {
    bool present = true;
    uint16_t base_port = 0x240;
    uint32_t dram_kb = 1024;  // 256, 512, 768 or 1024
};

struct SoundBlasterOptions {
    bool present = true;
    uint16_t base_port = 0x220;
    uint8_t irq = 7;  // 3, 5 or 7
    // Test knobs: the DSP never answers a reset; the reset answer is ready only after
    // this many reads of the read-status port; every write-status read is busy this many
    // times before it is ready; the data port gives 0x00 this many times before the
    // reset answer.
    bool dsp_silent = false;
    uint32_t reset_answer_after_reads = 0;
    uint32_t write_busy_reads = 0;
    uint32_t reset_answer_after_data_reads = 0;
};

}  // namespace machine
