// The run options as the command line and the page give them (--device, --keys, the
// outputs ...) turned into the runner's settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frontend/runner/runner.h"

namespace frontend {

// The run options as the command line gives them, before they become RunSettings.
// (A batch render gives these to each module's run again: frontend/commands/batch_render.cpp
// forwards each one a headless run takes.)
struct RunArguments {
    bool headless = false;
    std::string keys;
    std::optional<std::string> device;
    std::optional<std::string> port;
    std::optional<std::string> irq;
    std::optional<std::string> gus_port;
    std::optional<uint32_t> gus_memory_kb;
    bool no_gus = false;
    std::optional<std::string> sb_port;
    std::optional<std::string> sb_irq;
    bool no_sb = false;
    std::optional<uint32_t> cpu_speed_percent;
    std::optional<uint32_t> ram_mb;
    std::optional<std::string> seconds;
    std::optional<std::string> seek;  // play only
    std::string screen;
    std::string wav;
    std::optional<std::string> format;  // --format: "wav" or "flac"
    std::string frames;
    std::string timeline;
    std::string video;
};

// The device the dialog is answered with when --device is not given: the dialog's default,
// the UltraSound, unless the machine has none (--no-gus): then the Sound Blaster (the
// menu's first, "SB 44 mono"), or No sound when it has neither card.
DialogDevice answered_dialog_device(const RunArguments& arguments);

// Turns the arguments into settings. `interactive`: someone at a window answers the
// dialog, so the runner presses dialog keys only for the options given. Without it, the
// dialog is always answered: by --device/--port/--irq, by the untimed --keys, or, when
// neither is given, with answered_dialog_device (--no-gus alone answers it too). A port or IRQ not given is the
// one the machine's card for the chosen device has (the dialog's default 220h and IRQ 7
// when the machine has no such card). Throws KeyScriptError with the reason.
RunSettings make_run_settings(const RunArguments& arguments, bool interactive);

// A card port option: "240", "240h", "0x240"; 200h-2F0h in steps of 10h.
uint16_t parse_card_port(const std::string& text);

}  // namespace frontend
