/*
 * Plays the emulated card's sound on an SDL audio device. Sound goes through stream_ into ring_,
 * and SDL's audio thread empties the ring in audio_callback. If the device cannot be opened,
 * stream_ stays null and start, resume and renew do nothing. start comes first, then pause and
 * resume as needed, and renew goes before the start of another run.
 */
#include "frontend/sdl/audio_output.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

namespace frontend::sdl {
namespace {

constexpr double RingSeconds = 0.5;

void audio_callback(void* user, Uint8* stream, int length) {
    auto* ring = static_cast<live::AudioRing*>(user);
    // SDL gives the length in bytes, and a 16-bit stereo frame takes 4: 1920 bytes are 480 frames.
    ring->read(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 4);
}

}  // namespace

AudioOutput::AudioOutput(std::ostream& err, const char* prefix) {
    SDL_SetMainReady();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        err << prefix << SDL_GetError() << "\n";
        return;
    }
    // 48000 * 4 * 0.5 = 96000 frames, which is half a second even at 192 kHz.
    const int ring_frames = static_cast<int>(RequestedRate * 4 * RingSeconds);  // room for any device rate
    ring_ = std::make_unique<live::AudioRing>(static_cast<size_t>(ring_frames));
    SDL_AudioSpec want{};
    want.freq = RequestedRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DeviceBufferFrames;
    want.callback = audio_callback;
    want.userdata = ring_.get();
    SDL_AudioSpec have{};
    // Only the rate may differ from the request; SDL converts the rest, so the callback can count
    // on 4-byte frames. The device opens paused.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0 || have.freq <= 0) {
        err << prefix << SDL_GetError() << "\n";
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
        ring_.reset();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    rate_ = static_cast<uint32_t>(have.freq);
    const char* driver = SDL_GetCurrentAudioDriver();
    description_ = driver ? driver : "audio";
    // For example, 480 frames at 48000 Hz are 10 ms.
    device_ms_ = 1000.0 * have.samples / have.freq;
    stream_ = std::make_unique<live::AudioStream>(*ring_, rate_, AudioLeadMs, device_ms_);
}

AudioOutput::~AudioOutput() {
    if (device_ == 0) return;
    // Closing ends the callbacks, which hold a bare pointer to ring_, before the members are
    // destroyed.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::start(machine::Ticks now) {
    if (!stream_ || running_) return;
    stream_->start(now);
    used_ = true;
    SDL_PauseAudioDevice(device_, 0);
    running_ = true;
}

void AudioOutput::pause() {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
    running_ = false;
}

void AudioOutput::resume() {
    if (!stream_ || running_) return;
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
    running_ = true;
}

void AudioOutput::renew() {
    if (!stream_ || !used_) return;
    // Cleared so that a second renew without a start in between keeps the unused stream.
    used_ = false;
    pause();
    stream_ = std::make_unique<live::AudioStream>(*ring_, rate_, AudioLeadMs, device_ms_);
}

SoundCounters AudioOutput::counters() const {
    SoundCounters c;
    if (!stream_) return c;
    c.device_rate = rate_;
    c.card_rate = stream_->card_rate();
    c.card_frames = stream_->card_frames();
    c.device_frames = ring_->frames_read();
    c.underruns = ring_->underruns();
    c.dropped_frames = ring_->dropped_frames();
    return c;
}

}  // namespace frontend::sdl
