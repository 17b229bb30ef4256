// What the DOS tests share: the sound of their songs (a square wave of 64 bytes, looped
// whole) and the dialog's answers as a keystroke option.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/runner/key_script.h"
#include "tools/xm_writer.h"

namespace tests_dos {

// The /K: option that answers the dialog as kadmo's --device does: the UltraSound at
// 240h, the Sound Blaster at 220h with IRQ 7.
inline std::string dialog_keystrokes(const std::string& device) {
    frontend::DialogAnswer answer;
    answer.device = frontend::parse_dialog_device(device);
    if (device == "ultrasound") answer.port = 0x240;
    if (device == "sb44" || device == "sb22") {
        answer.port = 0x220;
        answer.irq = 7;
    }
    std::string option = "/K:";
    for (const frontend::KeyPress& press : frontend::dialog_keys(answer)) {
        if (option.size() > 3) option += ',';
        option += press.key.name;
    }
    return option;
}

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
