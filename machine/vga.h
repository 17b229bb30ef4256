// The VGA: DAC ports 0x3C6-0x3C9, input status 0x3DA, the mode 13h frame buffer at
// 0xA0000 (320 x 200, one byte a pixel) and the 80 x 25 text screen at 0xB8000
// (character, attribute), with the BIOS teletype console and cursor. A display refresh
// event at 70.086 Hz hands the state to the video sink.
#pragma once

#include <array>
#include <cstdint>

#include "machine/clock.h"
#include "machine/io_bus.h"
#include "machine/memory.h"
#include "machine/scheduler.h"

namespace machine {

class VideoSink;

inline constexpr uint32_t FrameBufferAddress = 0xA0000;
inline constexpr uint32_t FrameBufferBytes = 320 * 200;
inline constexpr uint32_t TextBufferAddress = 0xB8000;
inline constexpr int TextColumns = 80;
inline constexpr int TextRows = 25;
inline constexpr uint8_t TextAttribute = 0x07;  // light grey on black

// What the display shows at one refresh.
struct VgaState {
    uint8_t mode = 0x03;
    std::array<uint8_t, 768> dac{};  // 256 entries of red, green, blue, 6 bits each
    const uint8_t* pixels = nullptr; // FrameBufferBytes bytes (mode 13h)
    const uint8_t* text = nullptr;   // TextColumns * TextRows cells of character, attribute
    uint8_t cursor_row = 0;
    uint8_t cursor_column = 0;
};

class Vga : public PortDevice {
public:
    static constexpr uint16_t PixelMaskPort = 0x3C6;
    static constexpr uint16_t ReadIndexPort = 0x3C7;
    static constexpr uint16_t WriteIndexPort = 0x3C8;
    static constexpr uint16_t DataPort = 0x3C9;
    static constexpr uint16_t InputStatusPort = 0x3DA;
    static constexpr uint8_t ModeText = 0x03;
    static constexpr uint8_t Mode13h = 0x13;

    Vga(IoBus& bus, Scheduler& scheduler, Memory& memory, VideoSink* const& sink);
    ~Vga() override;

    const VgaState& state() const { return state_; }
    uint8_t mode() const { return state_.mode; }

    // BIOS services.
    void set_mode(uint8_t mode);
    void teletype(uint8_t byte);
    void set_cursor(uint8_t row, uint8_t column);
    uint64_t refreshes() const { return refreshes_; }

    const char* port_device_name() const override { return "the VGA"; }
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;

    // The DAC contents a mode set loads.
    static std::array<uint8_t, 768> default_palette_256();
    static std::array<uint8_t, 768> default_palette_text();

private:
    void refresh(Ticks due);
    void scroll_up();
    void put_cell(int row, int column, uint8_t character);

    IoBus& bus_;
    Scheduler& scheduler_;
    Memory& memory_;
    VideoSink* const& sink_;
    VgaState state_;
    RationalPeriod refresh_period_{70'086, 1'000};
    Ticks last_refresh_ = 0;
    Ticks period_estimate_ = 0;
    Scheduler::EventId refresh_event_ = 0;
    uint64_t refreshes_ = 0;
    uint8_t pixel_mask_ = 0xFF;
    uint8_t write_index_ = 0;
    uint8_t read_index_ = 0;
    int write_component_ = 0;
    int read_component_ = 0;
    std::array<uint8_t, 3> write_latch_{};
    bool reading_ = false;
};

}  // namespace machine
