// The sound of the DOS tests' songs: a square wave of 64 bytes, looped whole.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/xm_writer.h"

namespace tests_dos {

inline tools::XmSample looped_square() {
    std::vector<int8_t> wave(64);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = i < 32 ? 90 : -90;
    tools::XmSample sample;
    sample.set_8bit(wave);
    sample.type = static_cast<uint8_t>(sample.type | tools::XmLoopForward);
    sample.loop_start = 0;
    sample.loop_length = 64;
    return sample;
}

}  // namespace tests_dos
