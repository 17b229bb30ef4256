// The output drivers as the rest of the player sees them: one table of operations per
// device, chosen once in ZOT_init from the dialog's answer. Every entry of every table
// is filled; what a device does not do is an entry that does nothing.
#pragma once

#include <stdint.h>

namespace zot {

struct OutputDriver {
    // ZOT_init: 0 when the card answers at the dialog's port (and is set up), 1 when not.
    uint16_t (*detect)();
    // ZOT_init: bytes of card memory the sample data must fit in; 0 when the samples
    // play from the module block.
    uint32_t (*sample_memory)();
    // ZOT_init's last step: the decoded samples into the card.
    void (*load)();
    // ZOT_play, before the timer handler goes in: the card's voices.
    void (*prepare)();
    // ZOT_play, interrupts disabled, right after the timer handler went in: the card's
    // own interrupt handler and what it needs.
    void (*install)();
    // ZOT_play, interrupts enabled again: the card starts playing.
    void (*start)();
    // ZOT_exit, interrupts disabled, after the timer handler went out: the card's
    // handler out, the card halted.
    void (*stop)();
    // ZOT_exit, interrupts as they were: the card's voices silent.
    void (*silence)();
    // Each row, for every channel: the channel's ChangeFlags put to its voice.
    void (*voice_update)(uint8_t channel);
    // The per-tick effects' new playback frequency (Hz) and volume (0-255) of a channel.
    void (*set_pitch)(uint8_t channel, uint32_t step_hz);
    void (*set_volume)(uint8_t channel, uint8_t volume);
    // Every timer interrupt while the song plays, before the engine's countdowns.
    void (*tick)();
};

extern const OutputDriver UltraSoundDriver;
extern const OutputDriver Sb44MonoDriver;
extern const OutputDriver Sb22SrndDriver;
extern const OutputDriver NoSoundDriver;

// The driver of the dialog's device, chosen in ZOT_init (No sound until then).
extern const OutputDriver* driver;

// The table of a DeviceKind (player/player_state.h); No sound for any other value.
const OutputDriver& output_driver(uint8_t device);

// The entries of what a device does not do.
uint16_t driver_found();
uint32_t driver_no_sample_memory();
void driver_nothing();
void driver_no_voice(uint8_t channel);
void driver_no_pitch(uint8_t channel, uint32_t step_hz);
void driver_no_volume(uint8_t channel, uint8_t volume);

// A sample's extent and loop as the drivers play it, in bytes from the sample's start.
// The module's loop points are not trusted: the loop end is clamped to the sample's end
// and the loop start to the loop end, and a loop that would start past the last byte
// starts on it (it repeats that byte, as an empty loop there would), so a voice reads
// only its own sample's bytes. A sample without a loop ends at its length.
struct SampleExtent {
    uint32_t Length;     // 0 for an instrument whose next entry lies below its own start
    uint32_t LoopStart;
    uint32_t End;        // where the voice stops or turns
};
SampleExtent sample_extent(uint8_t instrument);

}  // namespace zot
