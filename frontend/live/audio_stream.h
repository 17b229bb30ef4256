// Sound for the window: the emulated card's output, in the card's format and rate,
// resampled to the audio device's rate (16-bit stereo) into a small ring that the
// device's thread drains. The stream is kept continuous in virtual time: a card that
// falls silent (or none at all) is filled in with silence, so the device never runs dry
// while the machine idles, and the ring stays a fixed lead ahead of what is heard. A
// slight change of the resampling ratio keeps that lead steady against the drift
// between the device's clock and the wall clock the machine is paced to.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/clock.h"
#include "machine/sinks.h"

namespace frontend::live {

// A single-producer, single-consumer ring of 16-bit stereo frames: the machine's thread
// writes, the audio device's thread reads. Frames come out in the order they went in.
class AudioRing {
public:
    explicit AudioRing(size_t capacity_frames);

    // Producer side. Writes as many frames as fit and returns that number; the rest
    // is dropped and counted.
    size_t write(const int16_t* frames, size_t count);
    size_t write_silence(size_t count);

    // Consumer side. Fills `count` frames: what the ring holds, then silence. A read
    // that finds fewer frames than it wants is an underrun (counted), except while the
    // ring has never held anything.
    size_t read(int16_t* out, size_t count);

    size_t fill() const;
    size_t capacity() const { return capacity_; }
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // Frames the consumer has taken out (not counting the silence it filled in with).
    uint64_t frames_read() const { return frames_read_.load(std::memory_order_relaxed); }
    // Producer side only.
    uint64_t dropped_frames() const { return dropped_; }

private:
    size_t capacity_;
    std::vector<int16_t> samples_;  // (capacity + 1) frames; one slot stays free
    std::atomic<size_t> read_at_{0};
    std::atomic<size_t> write_at_{0};
    std::atomic<bool> started_{false};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> frames_read_{0};
    uint64_t dropped_ = 0;
};

// The card's frames as stereo floats in [-1, 1): unsigned 8-bit (80h is zero) or signed
// 16-bit little-endian; mono is put on both sides. Whole frames only; a trailing part
// frame is ignored.
void decode_frames(const machine::AudioFormat& format, const uint8_t* data, size_t bytes, std::vector<float>& stereo);

// Converts stereo float frames from one rate to another (libsamplerate when the build
// has it, linear interpolation otherwise). `adjust` scales the output rate slightly.
class Resampler {
public:
    Resampler(uint32_t input_rate, uint32_t output_rate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    void set_input_rate(uint32_t input_rate) { input_rate_ = input_rate; }
    void process(const float* stereo, size_t frames, double adjust, std::vector<int16_t>& out);

private:
    uint32_t input_rate_;
    uint32_t output_rate_;
    struct State;
    std::unique_ptr<State> state_;
};

class AudioStream : public machine::AudioSink {
public:
    // How far the card's output may lag the clock before the gap is filled with
    // silence (the cards hand over their frames in batches of up to 10 ms).
    static constexpr machine::Ticks SilenceLag = 25 * machine::UnitsPerMillisecond;
    static constexpr double MaxAdjust = 0.005;

    // `lead_ms`: how much audio the ring should hold ahead of what the device plays;
    // `device_latency_ms`: what the device itself buffers beyond the ring.
    AudioStream(AudioRing& ring, uint32_t device_rate, double lead_ms, double device_latency_ms);
    ~AudioStream() override;

    // Starts the stream at virtual time `now` with the ring primed with the lead in
    // silence.
    void start(machine::Ticks now);

    void audio_format(const machine::AudioFormat& format) override;
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override;

    // At each display refresh: fills a silent card's gap, re-primes a ring that ran low,
    // and steers the resampling ratio towards the lead.
    void refresh(machine::Ticks now);

    // How far behind `now` the sound being heard is, in virtual time units.
    machine::Ticks heard_behind(machine::Ticks now) const;
    double adjust() const { return adjust_; }
    // The virtual time up to which the stream holds sound.
    machine::Ticks stream_end() const { return stream_end_; }
    // The card's frames taken in, in the card's rate.
    uint64_t card_frames() const { return card_frames_; }
    uint32_t card_rate() const { return format_.rate_hz; }

private:
    size_t frames_for(machine::Ticks duration) const;
    machine::Ticks duration_of(size_t device_frames) const;
    void write_silence_until(machine::Ticks until);

    AudioRing& ring_;
    uint32_t device_rate_;
    double lead_s_;
    double device_latency_s_;
    bool started_ = false;
    machine::Ticks stream_end_ = 0;
    uint64_t card_frames_ = 0;
    machine::AudioFormat format_{};
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> decoded_;
    std::vector<int16_t> resampled_;
    double smoothed_lead_s_ = 0;
    double adjust_ = 1.0;
};

}  // namespace frontend::live
