// The displayed mode 13h picture at each display refresh: which refreshes show a picture
// that differs from the one shown before (pixels or DAC), its colours as the VGA puts
// them out, and PNG files of the changed ones.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "machine/sinks.h"
#include "machine/vga.h"

namespace frontend {

// A 6-bit DAC component as an 8-bit one, spread evenly over the full range as the
// VGA's converter does: v * 255 / 63, rounded (0 -> 0, 32 -> 130, 63 -> 255).
constexpr uint8_t dac_to_8bit(uint8_t component) {
    const unsigned v = component & 0x3Fu;
    return static_cast<uint8_t>((v * 255u + 31u) / 63u);
}

// The 256-entry palette (768 bytes of red, green, blue) in 8-bit components.
std::array<uint8_t, 768> palette_8bit(const std::array<uint8_t, 768>& dac);

// One changed picture.
struct ChangedFrame {
    uint64_t refresh = 0;  // the display refresh's number, from 0
    machine::Ticks at = 0;
    const uint8_t* pixels = nullptr;  // 64,000 bytes
    const std::array<uint8_t, 768>* dac = nullptr;
};

// Watches the refreshes and calls `changed` for each one that shows a mode 13h picture
// different from the last one it reported (the first mode 13h refresh always counts).
// Refreshes in text mode report nothing and leave the last picture as it was.
class PictureWatcher : public machine::VideoSink {
public:
    using Listener = std::function<void(const ChangedFrame&)>;

    void add_listener(Listener listener) { listeners_.push_back(std::move(listener)); }
    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override;
    uint64_t refreshes() const { return refreshes_; }
    uint64_t changes() const { return changes_; }

private:
    std::vector<Listener> listeners_;
    std::vector<uint8_t> last_pixels_;
    std::array<uint8_t, 768> last_dac_{};
    bool have_last_ = false;
    uint64_t refreshes_ = 0;
    uint64_t changes_ = 0;
};

// "frame_000012_001234ms.png": the refresh number and the virtual time in milliseconds.
std::string frame_file_name(uint64_t refresh, machine::Ticks at);

// Writes each changed picture into a folder as an 8-bit palette PNG. A file that cannot
// be written stops the run with the reason (std::runtime_error).
class FrameWriter {
public:
    // `shown`: the folder's name in messages (the target, where `folder` is its temporary).
    explicit FrameWriter(std::filesystem::path folder, std::filesystem::path shown = {});
    void write(const ChangedFrame& frame);
    uint64_t written() const { return written_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path shown_;
    uint64_t written_ = 0;
};

}  // namespace frontend
