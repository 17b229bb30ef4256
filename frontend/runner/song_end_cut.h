// The end of a song that `play` plays to its end, in the sound: the output stops at the
// moment the song wraps for the last time.
//
// The play host ends the song when it sees the row after its last wrap read, and stops
// the card then; but that row is the song's first again, and the timer interrupt that
// read it has started its notes, which sound until the card is stopped (1-3 ms of the
// next pass: a click). The host cannot do better (the notes start inside the interrupt
// that tells it), so the cut is made here, in the front end's output, at the virtual
// time of that interrupt: it follows the song position after every timer interrupt and
// counts the wraps as the host does (the position back at order 0, from another order or
// from a later row); after the last one, the sound from any timer interrupt on is held
// back until the interrupt has returned, and dropped, with everything after it, when the
// interrupt read a row. Every output of the run (the WAV, the video, the window, the
// page) takes the sound through it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "frontend/outputs/timeline.h"
#include "machine/sinks.h"

namespace frontend {

// The bytes of one frame of the format.
size_t audio_frame_bytes(const machine::AudioFormat& format);

// How many of a block's `frames`, the first sounding at `at`, sound before `until`
// (frame i at `at` + i / rate).
size_t frames_sounding_before(uint32_t rate_hz, size_t frames, machine::Ticks at, machine::Ticks until);

class SongEndCut : public machine::AudioSink, public RowWatcher::Listener {
public:
    // `loops`: the wrap that ends the song (0: the song never ends, nothing is cut).
    SongEndCut(machine::AudioSink& output, uint16_t loops) : output_(output), loops_(loops) {}

    void audio_format(const machine::AudioFormat& format) override;
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override;

    void row_read(machine::Ticks, uint16_t, uint8_t) override {}
    void timer_entered(machine::Ticks at) override;
    void timer_returned(uint16_t order_position, uint8_t row) override;

    // The virtual time the sound stopped at, once the song has ended.
    std::optional<machine::Ticks> cut_at() const { return cut_at_; }

private:
    void release_held();

    machine::AudioSink& output_;
    uint16_t loops_;
    machine::AudioFormat format_{};
    bool have_position_ = false;
    uint16_t previous_order_ = 0;
    uint8_t previous_row_ = 0;
    uint16_t wraps_ = 0;
    bool last_wrap_seen_ = false;
    uint16_t wrap_order_ = 0;
    uint8_t wrap_row_ = 0;
    bool in_timer_ = false;
    machine::Ticks timer_at_ = 0;
    std::optional<machine::Ticks> cut_at_;
    std::vector<uint8_t> held_;
    machine::Ticks held_at_ = 0;
};

}  // namespace frontend
