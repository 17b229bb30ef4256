/*
 * Carries sound from the card to the device's thread: the card's bytes are decoded to floats,
 * resampled to the device's rate and put in a ring as 16-bit frames. audio_format has to come
 * first, since frames that arrive before there is a resampler are ignored. AudioStream keeps its
 * place in virtual time in stream_end_, which silence and card frames both move forward, so that
 * late frames can be cut where silence already stands. refresh compares the ring's fill with the
 * wanted lead and sets adjust_, the ratio correction that the following audio_frames calls use.
 */
#include "frontend/live/audio_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if KADMO_HAVE_SAMPLERATE
#include <samplerate.h>
#endif

namespace frontend::live {

// --- AudioRing -------------------------------------------------------------------

AudioRing::AudioRing(size_t capacity_frames)
    : capacity_(capacity_frames), samples_((capacity_frames + 1) * 2, 0) {}

size_t AudioRing::fill() const {
    const size_t w = write_at_.load(std::memory_order_acquire);
    const size_t r = read_at_.load(std::memory_order_acquire);
    // One slot stays free, so equal positions can only mean an empty ring. With capacity 4 there
    // are 5 slots: write at 1 and read at 3 gives 1 + 5 - 3 = 3 frames.
    return w >= r ? w - r : w + capacity_ + 1 - r;
}

size_t AudioRing::write(const int16_t* frames, size_t count) {
    const size_t slots = capacity_ + 1;
    // The reader can only add room after this is measured, so the n frames are sure to fit.
    const size_t room = capacity_ - fill();
    const size_t n = std::min(count, room);
    size_t w = write_at_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i) {
        samples_[w * 2] = frames ? frames[i * 2] : 0;
        samples_[w * 2 + 1] = frames ? frames[i * 2 + 1] : 0;
        if (++w == slots) w = 0;
    }
    // The release store publishes the samples copied above; a reader that sees the new position
    // through fill() sees them too.
    write_at_.store(w, std::memory_order_release);
    dropped_ += count - n;
    if (n > 0) started_.store(true, std::memory_order_release);
    return n;
}

size_t AudioRing::write_silence(size_t count) { return write(nullptr, count); }

size_t AudioRing::read(int16_t* out, size_t count) {
    const size_t slots = capacity_ + 1;
    const size_t n = std::min(count, fill());
    size_t r = read_at_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i) {
        out[i * 2] = samples_[r * 2];
        out[i * 2 + 1] = samples_[r * 2 + 1];
        if (++r == slots) r = 0;
    }
    // The slots are given back only after the copy, so the writer cannot overwrite frames still
    // being read.
    read_at_.store(r, std::memory_order_release);
    frames_read_.fetch_add(n, std::memory_order_relaxed);
    if (n < count) {
        std::fill(out + n * 2, out + count * 2, int16_t{0});
        if (started_.load(std::memory_order_acquire)) underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    return n;
}

// --- decoding --------------------------------------------------------------------

void decode_frames(const machine::AudioFormat& format, const uint8_t* data, size_t bytes, std::vector<float>& stereo) {
    const size_t sample_bytes = format.format == machine::SampleFormat::Signed16 ? 2 : 1;
    const size_t channels = format.channels == 2 ? 2 : 1;
    const size_t frames = bytes / (sample_bytes * channels);
    stereo.resize(frames * 2);
    auto sample = [&](size_t index) -> float {
        if (sample_bytes == 1) return (static_cast<int>(data[index]) - 128) / 128.0f;
        // The low byte comes first: 00h 80h is 8000h, which is -32768 as a signed value and so
        // -1.0.
        const auto v = static_cast<int16_t>(static_cast<uint16_t>(data[index * 2] | data[index * 2 + 1] << 8));
        return v / 32768.0f;
    };
    for (size_t f = 0; f < frames; ++f) {
        const float left = sample(f * channels);
        stereo[f * 2] = left;
        stereo[f * 2 + 1] = channels == 2 ? sample(f * channels + 1) : left;
    }
}

// --- Resampler -------------------------------------------------------------------

struct Resampler::State {
#if KADMO_HAVE_SAMPLERATE
    SRC_STATE* src = nullptr;
    std::vector<float> out;
#else
    double position = 0;  // in input frames, counted from the frame kept in `previous`
    float previous[2] = {0, 0};
#endif
};

Resampler::Resampler(uint32_t input_rate, uint32_t output_rate)
    : input_rate_(input_rate), output_rate_(output_rate), state_(std::make_unique<State>()) {
#if KADMO_HAVE_SAMPLERATE
    int error = 0;
    state_->src = src_new(SRC_SINC_FASTEST, 2, &error);
#endif
}

Resampler::~Resampler() {
#if KADMO_HAVE_SAMPLERATE
    if (state_->src) src_delete(state_->src);
#endif
}

namespace {
int16_t to_s16(float v) {
    const float scaled = std::nearbyint(v * 32768.0f);
    // 1.0 scales to 32768, one more than int16_t holds; the clamp makes it 32767 instead of
    // letting it wrap to a negative value.
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}
}  // namespace

void Resampler::process(const float* stereo, size_t frames, double adjust, std::vector<int16_t>& out) {
    if (frames == 0 || input_rate_ == 0) return;
    const double ratio = static_cast<double>(output_rate_) / input_rate_ * adjust;
#if KADMO_HAVE_SAMPLERATE
    if (state_->src) {
        state_->out.resize((static_cast<size_t>(frames * ratio) + 64) * 2);
        SRC_DATA data{};
        data.data_in = stereo;
        data.input_frames = static_cast<long>(frames);
        data.src_ratio = std::clamp(ratio, 1.0 / 256, 256.0);
        data.end_of_input = 0;
        // One call may leave input over when the output buffer is full, so the rest is handed in
        // again, with what was produced already moved to `out`.
        while (data.input_frames > 0) {
            data.data_out = state_->out.data();
            data.output_frames = static_cast<long>(state_->out.size() / 2);
            if (src_process(state_->src, &data) != 0) break;
            for (long i = 0; i < data.output_frames_gen * 2; ++i) out.push_back(to_s16(state_->out[i]));
            data.data_in += data.input_frames_used * 2;
            data.input_frames -= data.input_frames_used;
            // A call that neither takes nor gives anything would repeat forever.
            if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
        }
        return;
    }
#else
    // Linear interpolation between the frame before each output position and the one
    // after it; frame -1 is the last one of the previous call.
    const double step = 1.0 / ratio;
    double& pos = state_->position;
    const double n = static_cast<double>(frames);
    // At ratio 2 the step is 0.5, and input frames a and b are read at 0, 0.5, 1 and 1.5: the
    // previous frame, halfway from it to a, a itself, and halfway from a to b.
    while (pos < n) {
        const size_t i = static_cast<size_t>(pos);
        const float frac = static_cast<float>(pos - static_cast<double>(i));
        for (int c = 0; c < 2; ++c) {
            const float before = i == 0 ? state_->previous[c] : stereo[(i - 1) * 2 + c];
            const float after = stereo[i * 2 + c];
            out.push_back(to_s16(before + (after - before) * frac));
        }
        pos += step;
    }
    // How far the last step went beyond this block is where the next one begins, so blocks join
    // without a jump.
    pos -= n;
    state_->previous[0] = stereo[(frames - 1) * 2];
    state_->previous[1] = stereo[(frames - 1) * 2 + 1];
#endif
}

// --- AudioStream -----------------------------------------------------------------

AudioStream::AudioStream(AudioRing& ring, uint32_t device_rate, double lead_ms, double device_latency_ms)
    : ring_(ring), device_rate_(device_rate), lead_s_(lead_ms / 1000.0), device_latency_s_(device_latency_ms / 1000.0),
      smoothed_lead_s_(lead_ms / 1000.0) {}

AudioStream::~AudioStream() = default;

size_t AudioStream::frames_for(machine::Ticks duration) const {
    // The product is taken in 128 bits because a long duration times the rate can exceed 64; the
    // result is rounded down to whole frames.
    return static_cast<size_t>(static_cast<unsigned __int128>(duration) * device_rate_ / machine::ClockRateHz);
}

machine::Ticks AudioStream::duration_of(size_t device_frames) const {
    return static_cast<machine::Ticks>(static_cast<unsigned __int128>(device_frames) * machine::ClockRateHz /
                                       device_rate_);
}

void AudioStream::start(machine::Ticks now) {
    if (started_) return;
    started_ = true;
    stream_end_ = now;
    // stream_end_ stays at `now`: this silence is the delay kept in the ring and covers no virtual
    // time.
    ring_.write_silence(frames_for(machine::seconds_to_ticks(lead_s_)));
}

void AudioStream::write_silence_until(machine::Ticks until) {
    if (until <= stream_end_) return;
    const size_t frames = frames_for(until - stream_end_);
    if (frames == 0) return;
    // With three leads already in the ring the silence is left out, but its time still counts as
    // covered.
    if (ring_.fill() < frames_for(machine::seconds_to_ticks(lead_s_ * 3))) ring_.write_silence(frames);
    // Moves by the frames' own length and not to `until`, so the part of a frame rounded away is
    // left for the next gap instead of being lost.
    stream_end_ += duration_of(frames);
}

void AudioStream::audio_format(const machine::AudioFormat& format) {
    if (format.rate_hz == 0) return;
    format_ = format;
    // A change of rate keeps the resampler, and with it the frames it remembers from the sound
    // before.
    if (!resampler_) resampler_ = std::make_unique<Resampler>(format.rate_hz, device_rate_);
    else resampler_->set_input_rate(format.rate_hz);
}

void AudioStream::audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) {
    if (!resampler_ || format_.rate_hz == 0) return;
    if (!started_) start(at);
    decode_frames(format_, data, bytes, decoded_);
    size_t frames = decoded_.size() / 2;
    if (frames == 0) return;
    card_frames_ += frames;
    const machine::Ticks length =
        static_cast<machine::Ticks>(static_cast<unsigned __int128>(frames) * machine::ClockRateHz / format_.rate_hz);
    // A gap before these frames is silence; frames that fall on time already filled with
    // silence are dropped.
    write_silence_until(at);
    size_t skip = 0;
    if (at < stream_end_) {
        // The whole batch falls on time that is already filled.
        if (at + length <= stream_end_) return;
        // If the stream ends 2 ms after `at` and the card runs at 22050 Hz, 44.1 frames are late
        // and the first 44 are skipped.
        skip = static_cast<size_t>(static_cast<unsigned __int128>(stream_end_ - at) * format_.rate_hz /
                                   machine::ClockRateHz);
        skip = std::min(skip, frames);
    }
    // Moved before the check for a full ring, so that the time of frames lost there is not filled
    // with silence later.
    stream_end_ = std::max(stream_end_, at + length);
    // A ring far too full (the device stalled): these frames are lost.
    if (ring_.fill() >= frames_for(machine::seconds_to_ticks(lead_s_ * 3))) return;
    resampled_.clear();
    resampler_->process(decoded_.data() + skip * 2, frames - skip, adjust_, resampled_);
    ring_.write(resampled_.data(), resampled_.size() / 2);
}

void AudioStream::refresh(machine::Ticks now) {
    if (!started_) start(now);
    if (now > SilenceLag) write_silence_until(now - SilenceLag);
    // The lead: what the ring holds, plus what the card has still to hand over.
    const double ring_s = static_cast<double>(ring_.fill()) / device_rate_;
    const double pending_s = now > stream_end_ ? machine::ticks_to_seconds(now - stream_end_) : 0.0;
    const double lead = ring_s + pending_s;
    // For a lead of 80 ms this is a ring below 20 ms, which is filled up to 80 ms again at once,
    // as the ratio alone would take far too long.
    if (ring_s < lead_s_ / 4) {
        // About to run dry (the machine could not keep up): prime again.
        ring_.write_silence(frames_for(machine::seconds_to_ticks(lead_s_ - ring_s)));
        // The average starts again at the target, so the shortage just made good does not bend the
        // ratio as well.
        smoothed_lead_s_ = lead_s_;
    } else {
        // Each refresh moves the average by a twentieth of the difference, since the fill jumps
        // with every batch written and read.
        smoothed_lead_s_ += (lead - smoothed_lead_s_) * 0.05;
    }
    // With a lead of 80 ms and an average of 60 ms the error is 0.25 and adjust_ is 1.0025:
    // slightly more frames are made and the ring fills. From half the lead missing, the limit of
    // 1.005 holds.
    const double error = (lead_s_ - smoothed_lead_s_) / lead_s_;
    adjust_ = 1.0 + std::clamp(error * 0.01, -MaxAdjust, MaxAdjust);
}

machine::Ticks AudioStream::heard_behind(machine::Ticks now) const {
    const double ring_s = static_cast<double>(ring_.fill()) / device_rate_;
    const machine::Ticks behind = machine::seconds_to_ticks(ring_s + device_latency_s_);
    const machine::Ticks pending = now > stream_end_ ? now - stream_end_ : 0;
    return behind + pending;
}

}  // namespace frontend::live
