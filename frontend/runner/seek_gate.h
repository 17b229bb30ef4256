// A seek into the song that `play` plays: the run goes on from the start in virtual time
// as ever (the virtual PC is deterministic, so what it plays from any moment is what a
// straight run plays from there), but its sound and pictures reach the outputs only from
// the seek's moment on: `seek` after the song's first row was read. Before it nothing
// is paced to the wall clock, so the way there takes only the time of the computing.
#pragma once

#include <functional>

#include "frontend/outputs/timeline.h"
#include "machine/sinks.h"

namespace frontend {

class SeekGate : public machine::AudioSink, public machine::VideoSink, public RowWatcher::Listener {
public:
    // `reached` is told the virtual time of the seek's moment once it is known.
    SeekGate(machine::AudioSink* audio, machine::VideoSink* video, machine::Ticks seek,
             std::function<void(machine::Ticks)> reached)
        : audio_(audio), video_(video), seek_(seek), reached_(std::move(reached)) {}

    void audio_format(const machine::AudioFormat& format) override;
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override;
    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override;
    void row_read(machine::Ticks at, uint16_t order_position, uint8_t row) override;

private:
    machine::AudioSink* audio_;
    machine::VideoSink* video_;
    machine::Ticks seek_;
    std::function<void(machine::Ticks)> reached_;
    machine::AudioFormat format_{};
    bool open_ = false;       // the moment is known
    machine::Ticks from_ = 0;  // ... and is this
};

}  // namespace frontend
