/*
 * Holds back sound and pictures until a moment that the first row_read fixes, then passes them to
 * the outputs. row_read sets from_, which audio_frames and display_refresh both test; until then
 * they drop what they get. The format passes through at once.
 */
#include "frontend/runner/seek_gate.h"

#include "frontend/runner/song_end_cut.h"

namespace frontend {

void SeekGate::audio_format(const machine::AudioFormat& format) {
    format_ = format;
    if (audio_) audio_->audio_format(format);
}

void SeekGate::audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) {
    if (!open_ || !audio_) return;
    const size_t frame = audio_frame_bytes(format_);
    const size_t frames = bytes / frame;
    // A block that straddles from_ loses its head: at 44100 Hz, one starting 10 ms early gives up
    // its first 441 frames.
    const size_t before = frames_sounding_before(format_.rate_hz, frames, at, from_);
    if (before == frames) return;
    // The first frame kept sounds at `at` + before / rate.
    const machine::Ticks first =
        at + static_cast<machine::Ticks>((static_cast<unsigned __int128>(before) * machine::ClockRateHz +
                                          format_.rate_hz - 1) /
                                         (format_.rate_hz ? format_.rate_hz : 1));
    audio_->audio_frames(data + before * frame, bytes - before * frame, before == 0 ? at : first);
}

void SeekGate::display_refresh(const machine::VgaState& vga, machine::Ticks at) {
    if (open_ && at >= from_ && video_) video_->display_refresh(vga, at);
}

void SeekGate::row_read(machine::Ticks at, uint16_t, uint8_t) {
    if (open_) return;
    open_ = true;
    from_ = at + seek_;
    if (reached_) reached_(from_);
}

}  // namespace frontend
