// The timer interrupt handler (vector 08h, about 1000 times a second while a song
// plays): mixer, interrupt and tick countdowns, the row tick and the per-tick effects.
// It replaces the system's timer handler outright: it raises the user tick (1Ch)
// itself and acknowledges the interrupt controller itself.
#include "engine/engine.h"
#include "player/player_state.h"
#include "output/driver.h"
#include "platform/platform.h"
#include "player/pc_ports.h"

namespace zot {

namespace {

// The offset saturates at its signed 16-bit limits instead of wrapping from one end
// of the frequency table to the other. Within them the value is exactly the 16-bit
// sum or difference.
int16_t saturate16(int32_t value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return int16_t(value);
}

void new_pitch(uint8_t c, uint32_t step) {
    channels.Step[c] = step;
    driver->set_pitch(c, step);
}

void volume_slide_tick(uint8_t c) {
    const int amount = channels.VolumeSlideAmount[c];
    int v = channels.Volume[c];
    if (channels.EffectFlags[c] & VolumeSlideUp) {
        v += amount;
        if (v > 255) v = 255;
    } else {
        v -= amount;
        if (v < 0) v = 0;
    }
    channels.Volume[c] = uint8_t(v);
    // The software mixer reads Volume on every output sample; the UltraSound needs telling.
    driver->set_volume(c, uint8_t(v));
}

void arpeggio_tick(uint8_t c) {
    const uint32_t old_step = channels.Step[c];
    const uint32_t step = channels.ArpStep1[c];
    channels.ArpStep1[c] = channels.ArpStep2[c];
    channels.ArpStep2[c] = old_step;
    new_pitch(c, step);
}

// A slide ends when the 16-bit addition carries or the subtraction borrows, that is
// when PitchOffset would cross zero (upwards from below zero, downwards from zero or
// above). The offset keeps the value past zero; it is heard from the next pitch
// computation on.
void pitch_slide_tick(uint8_t c) {
    const int16_t old_offset = channels.PitchOffset[c];
    const uint16_t old_word = uint16_t(old_offset);
    bool ended;
    if (channels.EffectFlags[c] & PitchSlideUp) {
        const uint16_t speed = channels.SlideUpSpeed[c];
        ended = uint32_t(old_word) + speed > 0xFFFF;
        channels.PitchOffset[c] = saturate16(int32_t(old_offset) + speed);
    } else {
        const uint16_t speed = channels.SlideDownSpeed[c];
        ended = old_word < speed;
        channels.PitchOffset[c] = saturate16(int32_t(old_offset) - speed);
    }
    if (ended) {
        channels.EffectFlags[c] = uint8_t(channels.EffectFlags[c] & ~PitchSlide);
        return;
    }
    new_pitch(c, pitch_step(c, 0));
}

void row_tick() {
    song.TickCountdown = player.Song.TicksPerRow;
    const uint8_t count = engine_channel_count();
    // Per-tick effects last one row; the volume slide's direction is remembered.
    for (uint8_t c = 0; c < count; ++c) channels.EffectFlags[c] &= VolumeSlideUp;
    RowReader();
    update_voices();
}

void effect_tick() {
    const uint8_t count = engine_channel_count();
    for (uint8_t c = 0; c < count; ++c) {
        const uint8_t flags = channels.EffectFlags[c];
        if (flags & VolumeSlide) volume_slide_tick(c);
        if (flags & Arpeggio) arpeggio_tick(c);
        if (flags & PitchSlide) pitch_slide_tick(c);
    }
}

}  // namespace

void TickScheduler() {
    if (song.Playing) {
        ++song.PlayedInterrupts;
        // The driver first: the Sound Blaster's mixer fills a waiting buffer half from what
        // the previous tick left.
        driver->tick();
        // 8-bit countdowns: a reload value of 0 makes the next count wrap, so 0 acts
        // as 256.
        song.InterruptCountdown = uint8_t(song.InterruptCountdown - 1);
        if (song.InterruptCountdown == 0) {
            song.InterruptCountdown = player.Song.MsPerTick;
            song.TickCountdown = uint8_t(song.TickCountdown - 1);
            if (song.TickCountdown == 0) row_tick();
            else effect_tick();
        }
    }
    platform::raise_interrupt(pc::UserTickVector);
    platform::out8(pc::PicCommandPort, pc::EndOfInterrupt);
}

}  // namespace zot
