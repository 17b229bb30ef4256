#include "frontend/runner/song_end_cut.h"

namespace frontend {

size_t audio_frame_bytes(const machine::AudioFormat& format) {
    return size_t{format.channels} * (format.format == machine::SampleFormat::Signed16 ? 2u : 1u);
}

size_t frames_sounding_before(uint32_t rate_hz, size_t frames, machine::Ticks at, machine::Ticks until) {
    if (until <= at) return 0;
    if (rate_hz == 0) return frames;
    // Frame i sounds at at + i / rate: those before `until` are the first ceil((until - at) × rate).
    const auto span = static_cast<unsigned __int128>(until - at) * rate_hz;
    const auto before = static_cast<uint64_t>((span + machine::ClockRateHz - 1) / machine::ClockRateHz);
    return before < frames ? static_cast<size_t>(before) : frames;
}

void SongEndCut::release_held() {
    if (held_.empty()) return;
    output_.audio_frames(held_.data(), held_.size(), held_at_);
    held_.clear();
}

void SongEndCut::audio_format(const machine::AudioFormat& format) {
    release_held();
    format_ = format;
    output_.audio_format(format);
}

void SongEndCut::audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) {
    const size_t frame = audio_frame_bytes(format_);
    if (cut_at_) {
        output_.audio_frames(data, frame * frames_sounding_before(format_.rate_hz, bytes / frame, at, *cut_at_), at);
        return;
    }
    if (!in_timer_) {
        output_.audio_frames(data, bytes, at);
        return;
    }
    // Inside a timer interrupt after the last wrap: what sounds from its start on waits
    // until the interrupt has said whether it ended the song.
    const size_t before = frame * frames_sounding_before(format_.rate_hz, bytes / frame, at, timer_at_);
    if (before > 0) output_.audio_frames(data, before, at);
    if (before == bytes) return;
    if (held_.empty())
        held_at_ = before == 0 ? at : at + static_cast<machine::Ticks>(
                                               static_cast<unsigned __int128>(before / frame) * machine::ClockRateHz /
                                               format_.rate_hz);
    held_.insert(held_.end(), data + before, data + bytes);
}

void SongEndCut::timer_entered(machine::Ticks at) {
    if (last_wrap_seen_ && !cut_at_) {
        in_timer_ = true;
        timer_at_ = at;
    }
}

void SongEndCut::timer_returned(uint16_t order_position, uint8_t row) {
    in_timer_ = false;
    if (cut_at_) return;
    if (last_wrap_seen_) {
        if (order_position != wrap_order_ || row != wrap_row_) {
            // The row after the last wrap was read: the song ended as this interrupt began.
            cut_at_ = timer_at_;
            held_.clear();
        } else {
            release_held();
        }
        return;
    }
    if (have_position_ && order_position == 0 && (previous_order_ != 0 || row < previous_row_)) {
        ++wraps_;
        if (loops_ != 0 && wraps_ >= loops_) {
            last_wrap_seen_ = true;
            wrap_order_ = order_position;
            wrap_row_ = row;
        }
    }
    have_position_ = true;
    previous_order_ = order_position;
    previous_row_ = row;
}

}  // namespace frontend
