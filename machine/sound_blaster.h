// A Sound Blaster Pro (DSP version 3.02, CT1345 mixer) at a base port, playing 8-bit
// samples that DMA channel 1 fetches from memory.
//
// Ports, relative to the base:
//   +0x4  write: mixer register index          +0x5  read/write: mixer register data
//   +0x6  write: DSP reset (1 asserts, 0 releases; 0xAA is then queued)
//   +0xA  read: DSP data (the oldest queued byte; the last one again when empty)
//   +0xC  read: write status (bit 7 set = busy); write: DSP command or data byte
//   +0xE  read: read status (bit 7 set = a byte is queued); also acknowledges the
//         8-bit DMA interrupt
//
// DSP commands: 10 (direct 8-bit output), 14 (8-bit single-cycle DMA output, length - 1
// follows), 1C (8-bit auto-initialised DMA output), 40 (time constant), 48 (block length
// - 1 for 1C/90/91), 90 (high-speed auto-initialised output), 91 (high-speed single-cycle
// output), D0/D4 (pause/continue 8-bit DMA), D1/D3 (speaker on/off), D8 (speaker
// status), DA (leave auto-initialised mode after this block), E1 (version), F2 (raise the
// interrupt). After each byte the write status is busy for WriteBusyTime, and a byte
// written meanwhile is lost. While a high-speed transfer runs the DSP takes no commands:
// its write status stays busy until the block ends (single-cycle) or a reset
// (auto-initialised).
//
// Timing: the DSP's output clock ticks every (256 - time constant) µs of virtual time,
// from the moment the card is first used. On each tick a running transfer fetches one byte
// through DMA (if the channel is masked the transfer waits, as the DSP waits for its DMA
// acknowledge), the left and right outputs in turn when the mixer's stereo bit is set.
// The card raises its interrupt as it fetches the last byte of a block. The bytes are
// fetched in batches: whenever the program touches the card or the DMA controller, and at
// each block end (the one event the card keeps scheduled per block), the card first runs
// every tick that fell due since.
//
// Output: every tick's DAC value (held between bytes, 0x80 while the speaker is off) goes
// to the audio sink as unsigned 8-bit mono at 1,000,000 / period Hz, or in stereo one
// frame every second tick at half that rate, holding the last complete left/right pair:
// 43,478 Hz and 21,739 Hz for the time constant 233. The sound is one sample per tick of
// virtual time, so it stays in step with the clock whatever pauses the transfers make.
// The output filter and the volume registers are stored but do not shape the output.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/clock.h"
#include "machine/dma.h"
#include "machine/io_bus.h"
#include "machine/machine.h"
#include "machine/scheduler.h"
#include "machine/sinks.h"
#include "machine/sound_options.h"

namespace machine {


// How the card reaches its interrupt line (the PIC's input for its IRQ).
struct IrqLine {
    std::function<void()> raise;
    std::function<void()> lower;
};

class SoundBlasterPro : public Device, public PortDevice, private Dma8237::AccessListener {
public:
    static constexpr int DmaChannel = 1;
    // Time from the release of a reset to the 0xAA answer.
    static constexpr Ticks ResetAnswerDelay = 10 * UnitsPerMicrosecond;
    // Time for which the write status stays busy after a command or data byte.
    static constexpr Ticks WriteBusyTime = 3 * UnitsPerMicrosecond;
    // How often the card hands its output to the sink (and whenever 16 KB are pending).
    static constexpr Ticks OutputFlushInterval = 10 * UnitsPerMillisecond;

    SoundBlasterPro(const SoundBlasterOptions& options, Scheduler& scheduler, IoBus& bus, Dma8237& dma,
                    IrqLine irq, std::function<AudioSink*()> sink);
    ~SoundBlasterPro() override;
    SoundBlasterPro(const SoundBlasterPro&) = delete;
    SoundBlasterPro& operator=(const SoundBlasterPro&) = delete;

    const char* port_device_name() const override { return "the Sound Blaster Pro"; }
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;

    // Runs the output clock up to now and hands everything rendered to the sink (the
    // front ends call it at the end of a run).
    void flush_audio() override;

    // Whether runs of ticks are fetched through DMA and put out in one piece (the same
    // sound either way; tests switch it off to try the plain loop, tick by tick).
    void set_run_paths(bool allowed) { run_paths_ = allowed; }

    // Inspection.
    uint16_t base_port() const { return options_.base_port; }
    uint8_t irq() const { return options_.irq; }
    uint8_t mixer_register(uint8_t index) const { return mixer_[index]; }
    bool stereo() const { return (mixer_[0x0E] & 0x02) != 0; }
    bool speaker_on() const { return speaker_on_; }
    uint8_t time_constant() const { return time_constant_; }
    Ticks byte_period() const { return (256u - time_constant_) * UnitsPerMicrosecond; }
    bool transfer_active() const { return transfer_.active; }
    bool interrupt_pending() const { return irq_pending_; }
    uint64_t interrupts_raised() const { return interrupts_raised_; }
    uint64_t bytes_fetched() const { return bytes_fetched_; }
    AudioFormat output_format() const;

private:
    enum class Mode : uint8_t { Normal, HighSpeed };
    struct Transfer {
        bool active = false;
        bool paused = false;
        bool auto_init = false;
        Mode mode = Mode::Normal;
        uint32_t length = 0;     // bytes per block
        uint32_t remaining = 0;  // bytes still to fetch in this block
    };

    // Before every access to the DMA controller the card catches up; after every write
    // it plans its block end anew.
    void dma_register_access(Dma8237::Access phase) override {
        if (phase == Dma8237::Access::Before)
            sync();
        else
            update_block_end_event();
    }

    // Runs every output tick due at or before `until`.
    void run_until(Ticks until);
    // Returns whether any tick was due.
    bool sync() {
        if (!output_started_ || next_tick_ > scheduler_.now()) return false;
        run_until(scheduler_.now());
        return true;
    }
    void begin_emit(const AudioFormat& format);
    void take_byte(uint8_t byte, bool stereo_in);
    void emit_tick(bool stereo_out, Ticks at);
    void emit_bytes(const uint8_t* bytes, uint8_t value, uint32_t count, uint32_t frame, Ticks at, Ticks period);
    uint32_t emit_stereo_pairs(const uint8_t* bytes, uint32_t count, Ticks at, Ticks period);
    void end_of_block(Ticks at);
    void update_block_end_event();
    void schedule_flush(Ticks due);
    void flush_pending();
    void start_output();

    void reset_dsp();
    void dsp_write(uint8_t value);
    void dsp_command(uint8_t command, const uint8_t* params);
    void start_transfer(Mode mode, bool auto_init, uint32_t length);
    void raise_interrupt();
    void queue_byte(uint8_t value) { output_queue_.push_back(value); }
    bool high_speed_busy() const { return transfer_.active && transfer_.mode == Mode::HighSpeed; }
    void reset_mixer();

    SoundBlasterOptions options_;
    Scheduler& scheduler_;
    IoBus& bus_;
    Dma8237& dma_;
    IrqLine irq_;
    std::function<AudioSink*()> sink_;

    // DSP.
    bool reset_asserted_ = false;
    bool reset_answer_pending_ = false;  // 0xAA not yet queued after a reset release
    Ticks reset_answer_at_ = 0;
    uint32_t reset_status_reads_ = 0;
    uint32_t reset_data_reads_ = 0;
    std::vector<uint8_t> output_queue_;
    uint8_t last_read_ = 0x00;
    uint8_t test_register_ = 0;
    uint8_t command_ = 0;
    uint8_t params_[2] = {};
    int params_needed_ = 0;
    int params_have_ = 0;
    Ticks busy_until_ = 0;
    uint32_t busy_reads_left_ = 0;
    bool speaker_on_ = false;
    uint8_t time_constant_ = 0;  // 256 µs per byte until the program sets one
    uint32_t block_length_ = 0x800;
    Transfer transfer_;
    bool irq_pending_ = false;
    uint64_t interrupts_raised_ = 0;
    uint64_t bytes_fetched_ = 0;

    // Mixer.
    uint8_t mixer_index_ = 0;
    uint8_t mixer_[256] = {};

    // Output clock and rendering.
    bool output_started_ = false;
    Ticks next_tick_ = 0;
    bool next_is_right_ = false;  // stereo: the next fetched byte goes to the right output
    uint8_t left_pending_ = 0x80;  // stereo: the left byte of a pair not yet complete
    uint8_t dac_left_ = 0x80;
    uint8_t dac_right_ = 0x80;
    bool frame_half_ = false;     // stereo: the left half of an output frame has been ticked
    Ticks frame_started_at_ = 0;  // the first tick of the stereo frame under way
    static constexpr uint32_t RunBytes = 1024;
    uint8_t run_bytes_[RunBytes] = {};  // the bytes of one run of ticks, as DMA fetched them
    AudioFormat pending_format_{};
    // The output not yet handed to the sink: whole frames, flushed when full.
    static constexpr uint32_t PendingLimit = 16384;
    uint8_t pending_[PendingLimit] = {};
    uint32_t pending_size_ = 0;
    Ticks pending_at_ = 0;
    AudioSink* last_sink_ = nullptr;
    AudioFormat last_sink_format_{};
    bool run_paths_ = true;
    bool dma_listening_ = true;  // whether the DMA controller tells this card of accesses
    Scheduler::EventId block_end_event_ = 0;
    Ticks block_end_due_ = Scheduler::Never;
    Scheduler::EventId flush_event_ = 0;
};

}  // namespace machine
