// The audio device for the real-time front ends: SDL's audio alone (no window needed),
// opened at 48 kHz 16-bit stereo with a 10 ms buffer, fed from a ring by the device's
// thread, the emulated card's output resampled into it by an AudioStream.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "frontend/live/audio_stream.h"
#include "machine/clock.h"
#include "machine/sinks.h"

namespace frontend::sdl {

// The sound's lead ahead of the device, and the device's own buffer: 10 ms at the rate
// asked for (a whole number of milliseconds, so that SDL's drivers without a sound card,
// which sleep a buffer's duration in whole milliseconds, take frames at the true rate).
inline constexpr double AudioLeadMs = 70.0;
inline constexpr int RequestedRate = 48000;
inline constexpr int DeviceBufferFrames = RequestedRate / 100;

// What the sound has done so far.
struct SoundCounters {
    uint32_t device_rate = 0;     // 0: no audio device
    uint32_t card_rate = 0;       // the card's output rate (0: nothing from the card yet)
    uint64_t card_frames = 0;     // the card's frames taken in (at the card's rate)
    uint64_t device_frames = 0;   // frames the device took from the ring (at its rate)
    uint64_t underruns = 0;       // times the device found the ring short
    uint64_t dropped_frames = 0;  // frames that found no room in the ring
};

class AudioOutput : public machine::AudioSink {
public:
    // Opens the default audio device; when there is none, says why on `err` (after
    // `prefix`) and stays closed.
    AudioOutput(std::ostream& err, const char* prefix);
    ~AudioOutput() override;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    bool open() const { return device_ != 0; }
    // The stream the card's sound goes to (null when closed).
    live::AudioStream* stream() { return stream_.get(); }
    bool running() const { return running_; }
    // Primes the stream at virtual time `now` and lets the device play.
    void start(machine::Ticks now);
    void pause();
    // Lets a paused device play on what the stream holds.
    void resume();
    // A fresh stream for a run on a new machine, when this one has been used (the
    // device paused).
    void renew();

    // The card's sound, handed on to the stream.
    void audio_format(const machine::AudioFormat& format) override {
        if (stream_) stream_->audio_format(format);
    }
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override {
        if (stream_) stream_->audio_frames(data, bytes, at);
    }
    uint32_t rate() const { return rate_; }
    // SDL's driver and the device's name, e.g. "pulseaudio".
    const std::string& description() const { return description_; }
    SoundCounters counters() const;

private:
    uint32_t device_ = 0;
    uint32_t rate_ = 0;
    double device_ms_ = 0;
    std::string description_;
    std::unique_ptr<live::AudioRing> ring_;
    std::unique_ptr<live::AudioStream> stream_;
    bool running_ = false;
    bool used_ = false;
};

}  // namespace frontend::sdl
