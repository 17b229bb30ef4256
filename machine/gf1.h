// The Gravis UltraSound's GF1 synthesiser chip with its on-board DRAM.
//
// Ports, relative to the card's base port (0x240 by default):
//   base + 0x006   read: interrupt status (nothing is ever pending here: 0)
//   base + 0x100   MIDI control (stored only)
//   base + 0x102   voice select (0-31): the voice that the voice registers address
//   base + 0x103   register select
//   base + 0x104   register data, low byte; a 16-bit access here is the whole register
//   base + 0x105   register data, high byte; the data port of the 8-bit registers
//   base + 0x107   DRAM data at the address held in registers 0x43/0x44
//
// Registers (writes under their number, voice registers read under number + 0x80):
//   0x00  voice control        bit 0 stopped, 1 stop, 2 16-bit, 3 loop, 4 bidirectional,
//                              5 wave IRQ enable, 6 backwards, 7 IRQ pending (bits 2 and
//                              5 are stored only: data play as 8-bit, no IRQ is raised)
//   0x01  frequency control    the position advances by fc / 1024 bytes per output frame
//   0x02/0x03 loop start, 0x04/0x05 end, 0x0A/0x0B current address: high part holds
//                              address bits 7-19 in bits 0-12, low part address bits 0-6 in
//                              bits 9-15 and the position's fraction in bits 0-8
//   0x06-0x08 volume ramp rate, start, end (stored; the ramps are not run)
//   0x09  current volume       exponent in bits 12-15, mantissa in bits 4-11
//   0x0C  pan position         0 full left .. 15 full right
//   0x0D  volume ramp control  stored and read back (bit 2 rollover, bits 0-1 stopped)
//   0x0E  active voices        bits 0-5 = voices - 1 (14 at least); sets the output rate
//                              617,400 / voices Hz
//   0x41  DRAM DMA control, 0x45 timer control, 0x49 sampling control (stored)
//   0x43  DRAM address bits 0-15, 0x44 DRAM address bits 16-19
//   0x4C  reset                bit 0 run (0 holds the chip in reset), bit 1 DAC enable,
//                              bit 2 IRQ enable
//   0x8F  interrupt source     read to clear (no source is ever pending)
//
// DRAM is fitted in 256 KB banks. Address bits 18-19 select the bank; a bank that is not
// fitted answers with the highest fitted one, so a 256 KB card mirrors its memory onto
// every bank and the usual sizing test (0x55 at the last byte of a candidate size, 0xAA
// at the last byte of the next smaller one) finds 256, 512, 768 or 1024 KB. Every DRAM
// read and write therefore lands inside the fitted memory.
//
// Sound: while the chip runs with its DAC enabled it renders the active voices as
// stereo 16-bit frames at the output rate into the audio sink, as virtual time passes.
// Before any port access it renders up to the present, so a register write takes
// effect at the right frame; a periodic event keeps the output flowing while the
// program leaves the card alone. Each running voice plays 8-bit signed DRAM data,
// interpolating linearly between the byte at its position and the next one, scaled by
// its logarithmic volume and its pan position. A voice at full volume and full pan to
// one side reaches half of the 16-bit range there; the sum of the voices saturates.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/clock.h"
#include "machine/io_bus.h"
#include "machine/machine.h"
#include "machine/scheduler.h"
#include "machine/sinks.h"
#include "machine/sound_options.h"

namespace machine {

class Gf1 : public Device, public PortDevice {
public:
    static constexpr int Voices = 32;
    static constexpr int MinActiveVoices = 14;
    static constexpr uint32_t RateNumeratorHz = 617'400;  // output rate × active voices
    static constexpr uint32_t BankBytes = 256 * 1024;
    static constexpr uint32_t AddressSpaceBytes = 1024 * 1024;
    // How often the output is brought up to date when no port is touched.
    static constexpr Ticks RenderIntervalTicks = 5 * UnitsPerMillisecond;

    // Voice control bits (register 0x00).
    enum : uint8_t {
        VoiceStopped = 0x01,
        VoiceStop = 0x02,
        Voice16Bit = 0x04,
        VoiceLoop = 0x08,
        VoiceBidirectional = 0x10,
        VoiceIrqEnable = 0x20,
        VoiceBackwards = 0x40,
        VoiceIrqPending = 0x80,
    };
    // Reset register bits (0x4C).
    enum : uint8_t { ResetRun = 0x01, ResetDacEnable = 0x02, ResetIrqEnable = 0x04 };

    Gf1(const Gf1Options& options, Scheduler& scheduler, IoBus& bus, std::function<AudioSink*()> sink);
    ~Gf1() override;
    Gf1(const Gf1&) = delete;
    Gf1& operator=(const Gf1&) = delete;

    const char* port_device_name() const override { return "the UltraSound (GF1)"; }
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;
    uint16_t read16(uint16_t port) override;
    void write16(uint16_t port, uint16_t value) override;

    // Renders every frame due before the present into the sink.
    void catch_up();
    // Whether a voice's wave runs while the card's clock does (its output can then depend
    // on what is written into the DRAM).
    bool voice_running() const;
    void flush_audio() override { catch_up(); }

    // Whether the voices may be rendered with the processor's vector instructions where
    // it has them (the same sound either way; tests switch it off to try the plain loop).
    void set_wide_rendering(bool allowed);
    // Whether it is taken: allowed, and the processor has AVX2.
    bool wide_rendering() const { return wide_rendering_; }

    // Inspection (tests, debuggers).
    uint32_t dram_kb() const { return dram_kb_; }
    uint8_t dram_byte(uint32_t address) const { return *dram_cell(address); }
    uint32_t output_rate_hz() const { return RateNumeratorHz / active_voices(); }
    int active_voices() const { return active_voices_; }
    bool running() const { return (reset_ & ResetRun) != 0; }
    uint8_t voice_control(int voice) const { return voices_[voice & 31].control; }
    // The voice's position as the chip keeps it: address × 1024 + fraction (10 bits).
    uint32_t voice_position(int voice) const { return voices_[voice & 31].position; }

private:
    // No voice ran when the DRAM was last written, and no register has been written since
    // (only a register write starts a voice).
    bool known_silent_ = false;
    struct Voice {
        uint8_t control = VoiceStopped;
        uint16_t frequency = 0;
        uint32_t loop_start = 0;  // positions: address × 1024 + fraction
        uint32_t end = 0;
        uint32_t position = 0;
        uint8_t ramp_rate = 0;
        uint8_t ramp_start = 0;
        uint8_t ramp_end = 0;
        uint16_t volume = 0;
        uint8_t pan = 7;
        uint8_t ramp_control = VoiceStopped;
        // Volume and pan folded into one Q16 gain per side.
        int32_t gain_left = 0;
        int32_t gain_right = 0;
    };

    uint16_t port_offset(uint16_t port) const { return static_cast<uint16_t>(port - base_); }
    uint32_t render_run_wide(const uint8_t* bank, uint32_t offset, int32_t delta, int32_t gain_left, int32_t gain_right,
                             int64_t* left, int64_t* right, uint32_t frames);
    uint8_t* dram_cell(uint32_t address);
    const uint8_t* dram_cell(uint32_t address) const;
    uint32_t dram_address() const { return (static_cast<uint32_t>(dram_high_ & 0x0F) << 16) | dram_low_; }

    void write_register(uint16_t data);
    uint16_t read_register();
    void write_voice_register(Voice& v, uint8_t reg, uint16_t data);
    uint16_t read_voice_register(const Voice& v, uint8_t reg) const;
    void write_reset(uint8_t value);
    void reset_chip();
    void set_active_voices(uint8_t value);
    void start_voice_if_past_end(Voice& v);
    static void update_gain(Voice& v);

    // Output.
    void start_output(Ticks at);
    void stop_output();
    void arm_render_event(Ticks due);
    void render_until(Ticks until);
    void render_voice(Voice& v, int64_t* left, int64_t* right, uint32_t frames);
    bool wrap_at_boundary(Voice& v, int64_t& position);

    Gf1Options options_;
    Scheduler& scheduler_;
    IoBus& bus_;
    std::function<AudioSink*()> sink_;
    uint16_t base_ = 0;
    uint32_t dram_kb_ = 0;
    static constexpr size_t DramSlack = 4;
    bool wide_rendering_ = false;  // allowed, and the processor has AVX2
    std::vector<uint8_t> dram_;
    uint8_t* banks_[4] = {};

    uint8_t voice_select_ = 0;
    uint8_t register_select_ = 0;
    uint16_t data_latch_ = 0;
    uint8_t midi_control_ = 0;
    uint16_t dram_low_ = 0;
    uint8_t dram_high_ = 0;
    uint8_t dma_control_ = 0;
    uint16_t dma_address_ = 0;
    uint8_t timer_control_ = 0;
    uint8_t timer1_ = 0;
    uint8_t timer2_ = 0;
    uint8_t sampling_control_ = 0;
    uint8_t active_register_ = 0xC0 | (MinActiveVoices - 1);
    int active_voices_ = MinActiveVoices;
    uint8_t reset_ = 0;  // power-up: held in reset
    Voice voices_[Voices];

    // Frame clock: the next frame falls due at next_frame_at_; frames are timed while
    // the chip runs.
    bool clock_running_ = false;
    Ticks next_frame_at_ = 0;
    RationalPeriod period_;
    Scheduler::EventId render_event_ = 0;
    bool format_announced_ = false;
    AudioFormat announced_format_;
    std::vector<int64_t> mix_left_;
    std::vector<int64_t> mix_right_;
    std::vector<int16_t> frames_;  // interleaved left, right
};

}  // namespace machine
