// Shared set-up of the fuzz targets: a fresh machine in a scratch DOS folder, the
// program's state reset, and the setup dialog answered by key presses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "host/program_state.h"
#include "machine/keyboard.h"
#include "machine/machine.h"

namespace fuzz {

// The process's scratch folder in TMPDIR, removed again when the process exits (also
// when libFuzzer ends the run by exit(): its time or run count is over).
class ScratchFolder {
public:
    ScratchFolder() : path_(std::filesystem::temp_directory_path() / ("kadmo_fuzz_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_ / "data");
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline const std::filesystem::path& scratch_folder() {
    static const ScratchFolder folder;
    return folder.path();
}

inline void write_file(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The keys that choose a device in the setup dialog: device 1 UltraSound at 240h,
// 2 and 3 the Sound Blaster kinds at 220h on IRQ 7, 4 No sound.
inline void answer_dialog(machine::Machine& m, int device) {
    constexpr uint8_t Right = 0x4D, Enter = 0x1C;
    std::vector<uint8_t> keys;
    auto press = [&](uint8_t scan, bool extended) {
        auto stroke = machine::Keyboard::key_stroke(scan, extended);
        keys.insert(keys.end(), stroke.begin(), stroke.end());
    };
    for (int i = 1; i < device; ++i) press(Right, true);
    press(Enter, false);
    if (device == 1) press(Right, true);
    if (device != 4) press(Enter, false);
    if (device == 2 || device == 3) press(Enter, false);
    m.keyboard().queue_scan_codes(keys);
}

inline machine::MachineOptions small_machine() {
    machine::MachineOptions options;
    options.ram_bytes = 6u << 20;
    options.dos_root = scratch_folder().string();
    return options;
}

}  // namespace fuzz
