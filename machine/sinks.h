// Where the machine's output goes: sound, picture, console text. The front ends and
// tests attach these; the machine never knows whether it is a file, a window or a probe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/clock.h"

namespace machine {

enum class SampleFormat : uint8_t { Unsigned8, Signed16 };

struct AudioFormat {
    uint32_t rate_hz = 0;
    uint8_t channels = 1;
    SampleFormat format = SampleFormat::Unsigned8;
    bool operator==(const AudioFormat&) const = default;
};

// Receives a sound card's output as it leaves the card, in the card's own format
// (interleaved frames, little-endian 16-bit samples).
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Called before the first frames and whenever the card's output format changes.
    virtual void audio_format(const AudioFormat& format) = 0;
    virtual void audio_frames(const uint8_t* data, size_t bytes, Ticks at) = 0;
};

// Receives every display refresh (70.086 Hz): the VGA state to show.
struct VgaState;
class VideoSink {
public:
    virtual ~VideoSink() = default;
    virtual void display_refresh(const VgaState& vga, Ticks at) = 0;
};

// Receives every byte that DOS or the BIOS teletype writes to the console (code page
// 437, control characters included).
class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    virtual void console_byte(uint8_t byte) = 0;
};

}  // namespace machine
