#include "machine/sound_blaster.h"

#include <utility>

#include "machine/dma.h"

namespace machine {

namespace {

enum : uint16_t {
    PortMixerIndex = 0x4,
    PortMixerData = 0x5,
    PortReset = 0x6,
    PortReadData = 0xA,
    PortWrite = 0xC,
    PortReadStatus = 0xE,
};

constexpr uint8_t MixerOutputRegister = 0x0E;

int parameter_count(uint8_t command) {
    switch (command) {
    case 0x10: case 0x40: case 0xE0: case 0xE4: case 0x38: return 1;
    case 0x14: case 0x48: return 2;
    default: return 0;
    }
}

uint32_t rounded_rate(uint32_t numerator, uint32_t denominator) {
    return (2 * numerator / denominator + 1) / 2;
}

}  // namespace

SoundBlasterPro::SoundBlasterPro(const SoundBlasterOptions& options, Scheduler& scheduler, IoBus& bus,
                                 Dma8237& dma, IrqLine irq, std::function<AudioSink*()> sink)
    : options_(options), scheduler_(scheduler), bus_(bus), dma_(dma), irq_(std::move(irq)),
      sink_(std::move(sink)) {
    busy_reads_left_ = options_.write_busy_reads;
    reset_mixer();
    bus_.claim(options_.base_port, 16, this);
    dma_.add_access_listener(this);
}

SoundBlasterPro::~SoundBlasterPro() {
    scheduler_.cancel(block_end_event_);
    scheduler_.cancel(flush_event_);
    bus_.release(this);
}

AudioFormat SoundBlasterPro::output_format() const {
    const uint32_t period_us = 256u - time_constant_;
    if (stereo()) return AudioFormat{rounded_rate(1'000'000, 2 * period_us), 2, SampleFormat::Unsigned8};
    return AudioFormat{rounded_rate(1'000'000, period_us), 1, SampleFormat::Unsigned8};
}

// ---- Ports ---------------------------------------------------------------------------

uint8_t SoundBlasterPro::read8(uint16_t port) {
    // A read changes nothing that the block end depends on: it is planned anew only when
    // the catch-up ran ticks.
    const bool ran = sync();
    uint8_t value = 0xFF;
    switch (static_cast<uint16_t>(port - options_.base_port)) {
    case PortMixerData: value = mixer_[mixer_index_]; break;
    case PortReadStatus: {
        if (reset_answer_pending_ && scheduler_.now() >= reset_answer_at_ &&
            reset_status_reads_ >= options_.reset_answer_after_reads) {
            reset_answer_pending_ = false;
            queue_byte(0xAA);
        }
        ++reset_status_reads_;
        if (irq_pending_) {
            irq_pending_ = false;
            if (irq_.lower) irq_.lower();
        }
        value = output_queue_.empty() ? 0x7F : 0xFF;
        break;
    }
    case PortReadData:
        if (!output_queue_.empty()) {
            if (output_queue_.front() == 0xAA && reset_data_reads_ < options_.reset_answer_after_data_reads) {
                // A card that is slow to settle: the answer is not on the data port yet.
                ++reset_data_reads_;
                value = 0x00;
                break;
            }
            last_read_ = output_queue_.front();
            output_queue_.erase(output_queue_.begin());
        }
        value = last_read_;
        break;
    case PortWrite: {
        if (busy_reads_left_ > 0) {
            --busy_reads_left_;
            break;
        }
        const bool busy = reset_asserted_ || high_speed_busy() || scheduler_.now() < busy_until_;
        value = busy ? 0xFF : 0x7F;
        break;
    }
    default: break;
    }
    if (ran) update_block_end_event();
    return value;
}

void SoundBlasterPro::write8(uint16_t port, uint8_t value) {
    sync();
    switch (static_cast<uint16_t>(port - options_.base_port)) {
    case PortMixerIndex: mixer_index_ = value; break;
    case PortMixerData:
        if (mixer_index_ == 0x00)
            reset_mixer();
        else
            mixer_[mixer_index_] = value;
        break;
    case PortReset:
        if (value & 1) {
            if (!reset_asserted_) reset_dsp();
            reset_asserted_ = true;
        } else if (reset_asserted_) {
            reset_asserted_ = false;
            if (!options_.dsp_silent) {
                reset_answer_pending_ = true;
                reset_answer_at_ = scheduler_.now() + ResetAnswerDelay;
            }
        }
        break;
    case PortWrite:
        // A byte written while the DSP is held in reset, busy with a high-speed block or
        // still taking the previous byte is lost, as on the card.
        if (reset_asserted_ || high_speed_busy() || scheduler_.now() < busy_until_) break;
        busy_until_ = scheduler_.now() + WriteBusyTime;
        busy_reads_left_ = options_.write_busy_reads;
        dsp_write(value);
        break;
    default: break;
    }
    update_block_end_event();
}

// ---- DSP -----------------------------------------------------------------------------

void SoundBlasterPro::reset_dsp() {
    transfer_ = Transfer{};
    output_queue_.clear();
    params_needed_ = 0;
    params_have_ = 0;
    speaker_on_ = false;
    next_is_right_ = false;
    reset_answer_pending_ = false;
    busy_until_ = 0;
    reset_status_reads_ = 0;
    reset_data_reads_ = 0;
}

void SoundBlasterPro::dsp_write(uint8_t value) {
    if (params_needed_ > 0) {
        params_[params_have_++] = value;
        if (params_have_ == params_needed_) {
            params_needed_ = 0;
            dsp_command(command_, params_);
        }
        return;
    }
    command_ = value;
    params_have_ = 0;
    params_needed_ = parameter_count(value);
    if (params_needed_ == 0) dsp_command(command_, params_);
}

void SoundBlasterPro::dsp_command(uint8_t command, const uint8_t* p) {
    const uint32_t word = static_cast<uint32_t>(p[0] | p[1] << 8);
    switch (command) {
    case 0x10:
        start_output();
        dac_left_ = dac_right_ = p[0];
        break;
    case 0x14: start_transfer(Mode::Normal, false, word + 1); break;
    case 0x1C: start_transfer(Mode::Normal, true, block_length_ + 1); break;
    case 0x40:
        // The output clock restarts with its new period.
        time_constant_ = p[0];
        if (output_started_) next_tick_ = scheduler_.now() + byte_period();
        break;
    case 0x48: block_length_ = word; break;
    case 0x90: start_transfer(Mode::HighSpeed, true, block_length_ + 1); break;
    case 0x91: start_transfer(Mode::HighSpeed, false, block_length_ + 1); break;
    case 0xD0: transfer_.paused = transfer_.active; break;
    case 0xD4: transfer_.paused = false; break;
    case 0xD1:
        start_output();
        speaker_on_ = true;
        break;
    case 0xD3: speaker_on_ = false; break;
    case 0xD8: queue_byte(speaker_on_ ? 0xFF : 0x00); break;
    case 0xDA: transfer_.auto_init = false; break;
    case 0xE0: queue_byte(static_cast<uint8_t>(~p[0])); break;
    case 0xE1:
        queue_byte(3);
        queue_byte(2);
        break;
    case 0xE4: test_register_ = p[0]; break;
    case 0xE8: queue_byte(test_register_); break;
    case 0xF2: raise_interrupt(); break;
    default: break;  // commands this card model does not know are ignored
    }
}

void SoundBlasterPro::start_transfer(Mode mode, bool auto_init, uint32_t length) {
    start_output();
    transfer_ = Transfer{};
    transfer_.active = true;
    transfer_.mode = mode;
    transfer_.auto_init = auto_init;
    transfer_.length = length;
    transfer_.remaining = length;
}

void SoundBlasterPro::raise_interrupt() {
    ++interrupts_raised_;
    // The line stays up until the program reads the read-status port; a second request
    // before that makes no new edge at the interrupt controller.
    if (irq_pending_) return;
    irq_pending_ = true;
    if (irq_.raise) irq_.raise();
}

// ---- Mixer ---------------------------------------------------------------------------

void SoundBlasterPro::reset_mixer() {
    for (auto& r : mixer_) r = 0xFF;
    mixer_[0x02] = 0x99;  // master (mono alias)
    mixer_[0x04] = 0x99;  // voice (DSP) volume, left and right
    mixer_[0x0A] = 0x00;  // microphone
    mixer_[0x0C] = 0x00;  // input select and input filter
    mixer_[MixerOutputRegister] = 0x00;  // mono, output filter on
    mixer_[0x22] = 0x99;  // master volume
    mixer_[0x26] = 0x99;  // FM volume
    mixer_[0x28] = 0x00;  // CD volume
    mixer_[0x2E] = 0x00;  // line volume
}

// ---- Output clock --------------------------------------------------------------------

void SoundBlasterPro::start_output() {
    if (output_started_) return;
    output_started_ = true;
    next_tick_ = scheduler_.now() + byte_period();
    schedule_flush(scheduler_.now() + OutputFlushInterval);
}

void SoundBlasterPro::run_until(Ticks until) {
    if (!output_started_ || next_tick_ > until) return;
    // Neither the byte period nor the output format can change among the ticks due: only
    // a port access changes them, and each first runs the clock up to its own time.
    const Ticks period = byte_period();
    begin_emit(output_format());
    const bool stereo_in = stereo();
    const bool stereo_out = pending_format_.channels == 2;
    uint64_t ticks = (until - next_tick_) / period + 1;
    while (ticks > 0) {
        // A run of ticks: the bytes of those that fetch come from the DMA controller in
        // one piece, up to the block's last byte or the channel's terminal count.
        uint32_t n = !run_paths_ ? 1 : ticks < RunBytes ? static_cast<uint32_t>(ticks) : RunBytes;
        uint32_t fetched = 0;
        if (transfer_.active && !transfer_.paused && dma_.channel_ready(DmaChannel)) {
            fetched = dma_.device_read_run(DmaChannel, run_bytes_, n < transfer_.remaining ? n : transfer_.remaining);
            n = fetched;
            bytes_fetched_ += fetched;
            transfer_.remaining -= fetched;
        }
        Ticks at = next_tick_;
        uint32_t i = 0;
        if (run_paths_ && !stereo_out && (fetched == 0 || !stereo_in)) {
            // Mono out, every tick of the run alike (each fetching its byte, or none).
            if (fetched != 0) {
                emit_bytes(speaker_on_ ? run_bytes_ : nullptr, 0x80, n, 1, at, period);
                dac_left_ = dac_right_ = run_bytes_[n - 1];
            } else {
                emit_bytes(nullptr, speaker_on_ ? dac_left_ : uint8_t{0x80}, n, 1, at, period);
            }
            i = n;
            at += n * period;
        } else if (run_paths_ && stereo_out && stereo_in && fetched == n) {
            // Stereo: tick by tick until a left byte and a frame start together, then
            // pair by pair, each pair one output frame.
            for (; i < n && (next_is_right_ || frame_half_) && next_is_right_ == frame_half_; ++i, at += period) {
                take_byte(run_bytes_[i], stereo_in);
                emit_tick(stereo_out, at);
            }
            if (!next_is_right_ && !frame_half_) {
                const uint32_t k = emit_stereo_pairs(run_bytes_ + i, n - i, at, period);
                i += k;
                at += k * period;
            }
        }
        for (; i < n; ++i, at += period) {
            if (i < fetched) take_byte(run_bytes_[i], stereo_in);
            emit_tick(stereo_out, at);
        }
        // The block ends with its last byte: the card interrupts while that byte plays,
        // so that a quick handler starts the next block in time for the next tick.
        if (fetched != 0 && transfer_.remaining == 0) end_of_block(at - period);
        next_tick_ = at;
        ticks -= n;
    }
}

// A fetched byte reaches the DAC: at once in mono; in stereo the left byte waits for its
// right one and the pair goes out together, so that no output frame joins the left byte
// of one pair to the right byte of another.
void SoundBlasterPro::take_byte(uint8_t byte, bool stereo_in) {
    if (!stereo_in) {
        dac_left_ = dac_right_ = byte;
    } else if (next_is_right_) {
        dac_left_ = left_pending_;
        dac_right_ = byte;
        next_is_right_ = false;
    } else {
        left_pending_ = byte;
        next_is_right_ = true;
    }
}

// `count` ticks from `at` that each put out one byte: `bytes`, or `value` throughout
// where `bytes` is null. The pending output is handed on whenever it fills, always
// after whole frames of `frame` bytes.
void SoundBlasterPro::emit_bytes(const uint8_t* bytes, uint8_t value, uint32_t count, uint32_t frame, Ticks at,
                                 Ticks period) {
    while (count > 0) {
        if (pending_size_ == 0) pending_at_ = at;
        const uint32_t room = (PendingLimit - pending_size_) / frame * frame;
        const uint32_t k = count < room ? count : room;
        if (bytes) {
            __builtin_memcpy(pending_ + pending_size_, bytes, k);
            bytes += k;
        } else {
            __builtin_memset(pending_ + pending_size_, value, k);
        }
        pending_size_ += k;
        count -= k;
        at += k * period;
        if (PendingLimit - pending_size_ < frame) flush_pending();
    }
}

// Stereo ticks that fetch left/right pairs, starting with a left byte on the first tick
// of an output frame: every pair is one frame. Takes the whole pairs among `count`
// bytes and returns how many bytes that is.
uint32_t SoundBlasterPro::emit_stereo_pairs(const uint8_t* bytes, uint32_t count, Ticks at, Ticks period) {
    const uint32_t taken = count & ~1u;
    if (taken == 0) return 0;
    emit_bytes(speaker_on_ ? bytes : nullptr, 0x80, taken, 2, at, period);
    left_pending_ = dac_left_ = bytes[taken - 2];
    dac_right_ = bytes[taken - 1];
    return taken;
}

void SoundBlasterPro::end_of_block(Ticks) {
    raise_interrupt();
    if (transfer_.auto_init) {
        transfer_.remaining = transfer_.length;
    } else {
        transfer_.active = false;
    }
}

// The output format for the ticks that follow: a new one ends the pending sound.
void SoundBlasterPro::begin_emit(const AudioFormat& format) {
    if (pending_size_ != 0 && !(format == pending_format_)) flush_pending();
    if (!(format == pending_format_)) {
        pending_format_ = format;
        frame_half_ = false;
    }
}

// One tick's output: the DAC value, or in stereo every second tick the last pair.
void SoundBlasterPro::emit_tick(bool stereo_out, Ticks at) {
    if (stereo_out && !frame_half_) {
        // The first tick of a stereo frame; the frame is complete on the next one.
        frame_half_ = true;
        frame_started_at_ = at;
        return;
    }
    frame_half_ = false;
    // A stereo frame is stamped with the time of its first tick, also when the pending
    // sound was flushed between its two ticks.
    if (pending_size_ == 0) pending_at_ = stereo_out ? frame_started_at_ : at;
    pending_[pending_size_++] = speaker_on_ ? dac_left_ : 0x80;
    if (stereo_out) pending_[pending_size_++] = speaker_on_ ? dac_right_ : 0x80;
    if (pending_size_ >= PendingLimit) flush_pending();
}

void SoundBlasterPro::flush_pending() {
    if (pending_size_ == 0) return;
    AudioSink* sink = sink_ ? sink_() : nullptr;
    if (sink) {
        if (sink != last_sink_ || !(last_sink_format_ == pending_format_)) {
            sink->audio_format(pending_format_);
            last_sink_ = sink;
            last_sink_format_ = pending_format_;
        }
        sink->audio_frames(pending_, pending_size_, pending_at_);
    }
    pending_size_ = 0;
}

void SoundBlasterPro::flush_audio() {
    sync();
    flush_pending();
    update_block_end_event();
}

void SoundBlasterPro::update_block_end_event() {
    // Without a transfer under way the card reads nothing through DMA, so its ticks do
    // not depend on the controller's registers: it needs no word of their accesses.
    if (dma_listening_ != transfer_.active) {
        dma_listening_ = transfer_.active;
        dma_.set_listening(this, dma_listening_);
    }
    Ticks due = Scheduler::Never;
    // The tick that fetches the block's last byte. A transfer that waits for its DMA
    // channel or a continue command has none: an access to the controller or the card
    // plans the block end anew.
    if (transfer_.active && output_started_ && !transfer_.paused && dma_.channel_ready(DmaChannel))
        due = next_tick_ + static_cast<Ticks>(transfer_.remaining - 1) * byte_period();
    if (due == block_end_due_) return;
    scheduler_.cancel(block_end_event_);
    block_end_event_ = 0;
    block_end_due_ = due;
    if (due == Scheduler::Never) return;
    block_end_event_ = scheduler_.schedule_at(due, [this](Ticks) {
        block_end_event_ = 0;
        block_end_due_ = Scheduler::Never;
        sync();
        update_block_end_event();
    });
}

void SoundBlasterPro::schedule_flush(Ticks due) {
    flush_event_ = scheduler_.schedule_at(due, [this](Ticks at) {
        sync();
        flush_pending();
        update_block_end_event();
        schedule_flush(at + OutputFlushInterval);
    });
}

}  // namespace machine
