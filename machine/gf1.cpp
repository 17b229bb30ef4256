#include "machine/gf1.h"

#include <algorithm>
#include <string>
#include <utility>

#include "machine/fault.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace machine {

namespace {

// Port offsets from the base port.
constexpr uint16_t IrqStatusPort = 0x006;
constexpr uint16_t MidiControlPort = 0x100;
constexpr uint16_t VoiceSelectPort = 0x102;
constexpr uint16_t RegisterSelectPort = 0x103;
constexpr uint16_t DataLowPort = 0x104;
constexpr uint16_t DataHighPort = 0x105;
constexpr uint16_t DramDataPort = 0x107;

// Register numbers.
enum : uint8_t {
    RegVoiceControl = 0x00,
    RegFrequency = 0x01,
    RegLoopStartHigh = 0x02,
    RegLoopStartLow = 0x03,
    RegEndHigh = 0x04,
    RegEndLow = 0x05,
    RegRampRate = 0x06,
    RegRampStart = 0x07,
    RegRampEnd = 0x08,
    RegVolume = 0x09,
    RegPositionHigh = 0x0A,
    RegPositionLow = 0x0B,
    RegPan = 0x0C,
    RegRampControl = 0x0D,
    RegActiveVoices = 0x0E,
    RegVoiceRead = 0x80,
    RegIrqSource = 0x8F,
    RegDmaControl = 0x41,
    RegDmaAddress = 0x42,
    RegDramLow = 0x43,
    RegDramHigh = 0x44,
    RegTimerControl = 0x45,
    RegTimer1 = 0x46,
    RegTimer2 = 0x47,
    RegSamplingControl = 0x49,
    RegReset = 0x4C,
};

bool is_16bit_register(uint8_t reg) {
    switch (reg & 0x7F) {
    case RegFrequency:
    case RegLoopStartHigh:
    case RegLoopStartLow:
    case RegEndHigh:
    case RegEndLow:
    case RegVolume:
    case RegPositionHigh:
    case RegPositionLow:
    case RegDmaAddress:
    case RegDramLow:
        return true;
    default:
        return false;
    }
}

// Positions are kept as address × 1024 + a 10-bit fraction, so that a frequency control
// value fc moves them by exactly fc / 1024 bytes. The register pairs show the address
// and the fraction's top 9 bits: high = bits 7-19 of the address, low = address bits
// 0-6 in bits 9-15 and the fraction in bits 0-8.
constexpr int FractionBits = 10;
constexpr uint32_t FractionMask = (1u << FractionBits) - 1;
uint32_t register_form(uint32_t position) { return position >> 1; }
uint16_t high_part(uint32_t position) { return static_cast<uint16_t>((register_form(position) >> 16) & 0x1FFF); }
uint16_t low_part(uint32_t position) { return static_cast<uint16_t>(register_form(position)); }
uint32_t with_high(uint32_t position, uint16_t high) {
    return ((register_form(position) & 0xFFFFu) | (static_cast<uint32_t>(high & 0x1FFF) << 16)) << 1;
}
uint32_t with_low(uint32_t position, uint16_t low) {
    return ((register_form(position) & 0x1FFF0000u) | low) << 1;
}

// Pan gains (Q15) for the 16 positions, left side; the right side is the mirror image.
// A constant-power law: position p sits at p/15 of a quarter turn.
constexpr int32_t PanLeft[16] = {32767, 32587, 32051, 31163, 29934, 28377, 26509, 24351,
                                 21925, 19260, 16384, 13328, 10126, 6813,  3425,  0};

// The logarithmic volume as a linear Q16 gain: 12 significant bits, a 4-bit exponent e
// and an 8-bit mantissa m, give (1 + m/256) × 2^e / 2^16. Zero is silence.
int32_t volume_gain(uint16_t volume) {
    const uint32_t v = volume >> 4;
    if (v == 0) return 0;
    const uint32_t exponent = v >> 8;
    const uint32_t mantissa = v & 0xFF;
    return static_cast<int32_t>(((256u + mantissa) << exponent) >> 8);
}

constexpr uint32_t MixBlockFrames = 1024;
// Voice sums are Q16 gains times 16-bit samples. One more bit of shift puts a voice at
// full volume at half of the 16-bit range: 6 dB of headroom for the voices that sound
// together before the sum saturates.
constexpr int OutputShift = 17;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the output frames are stored in host order");

// A voice sum as an output sample: rounded, shifted and clipped to 16 bits.
int16_t to_pcm16(int64_t sum) {
    const int64_t rounded = (sum + (int64_t{1} << (OutputShift - 1))) >> OutputShift;
    return static_cast<int16_t>(std::clamp<int64_t>(rounded, -32768, 32767));
}

}  // namespace

Gf1::Gf1(const Gf1Options& options, Scheduler& scheduler, IoBus& bus, std::function<AudioSink*()> sink)
    : options_(options), scheduler_(scheduler), bus_(bus), sink_(std::move(sink)), base_(options.base_port) {
    dram_kb_ = options.dram_kb;
    if (dram_kb_ != 256 && dram_kb_ != 512 && dram_kb_ != 768 && dram_kb_ != 1024)
        throw MachineFault("GF1: DRAM size must be 256, 512, 768 or 1024 KB, not " + std::to_string(dram_kb_));
    // A few bytes of slack after the DRAM: a wide load of a frame's two bytes may reach
    // two bytes past the top of the last bank (they are never used).
    dram_.assign(static_cast<size_t>(dram_kb_) * 1024 + DramSlack, 0);
    const uint32_t fitted = dram_kb_ / 256;
    for (uint32_t bank = 0; bank < 4; ++bank) banks_[bank] = dram_.data() + std::min(bank, fitted - 1) * BankBytes;
    mix_left_.assign(MixBlockFrames, 0);
    mix_right_.assign(MixBlockFrames, 0);
    frames_.reserve(MixBlockFrames * 2);
    set_wide_rendering(true);

    bus_.claim(static_cast<uint16_t>(base_ + IrqStatusPort), 1, this);
    bus_.claim(static_cast<uint16_t>(base_ + MidiControlPort), 8, this);
    reset_chip();
}

Gf1::~Gf1() {
    if (render_event_ != 0) scheduler_.cancel(render_event_);
    bus_.release(this);
}

uint8_t* Gf1::dram_cell(uint32_t address) {
    address &= AddressSpaceBytes - 1;
    return banks_[address >> 18] + (address & (BankBytes - 1));
}
const uint8_t* Gf1::dram_cell(uint32_t address) const {
    address &= AddressSpaceBytes - 1;
    return banks_[address >> 18] + (address & (BankBytes - 1));
}

// ---- Ports ----------------------------------------------------------------------------

uint8_t Gf1::read8(uint16_t port) {
    catch_up();
    switch (port_offset(port)) {
    case IrqStatusPort:
        return 0x00;  // the card's interrupts are never raised
    case MidiControlPort:
        return 0x00;
    case VoiceSelectPort:
        return voice_select_;
    case RegisterSelectPort:
        return register_select_;
    case DataLowPort:
        return static_cast<uint8_t>(read_register());
    case DataHighPort:
        return static_cast<uint8_t>(read_register() >> 8);
    case DramDataPort:
        return *dram_cell(dram_address());
    default:
        return 0xFF;
    }
}

// Writes render the sound due so far first only where they can change it: the selects,
// the data latch and the DRAM address do not, and a DRAM byte does only while a voice
// runs (it may be one that voice reads). The frames come out the same either way; an
// upload into a silent card then costs no rendering per byte.
void Gf1::write8(uint16_t port, uint8_t value) {
    switch (port_offset(port)) {
    case MidiControlPort:
        midi_control_ = value;
        break;
    case VoiceSelectPort:
        voice_select_ = value;
        break;
    case RegisterSelectPort:
        register_select_ = value;
        break;
    case DataLowPort:
        // The low byte alone completes a write only for a 16-bit register; the 8-bit
        // registers take their data from the high byte.
        data_latch_ = static_cast<uint16_t>((data_latch_ & 0xFF00) | value);
        if (is_16bit_register(register_select_)) write_register(data_latch_);
        break;
    case DataHighPort:
        data_latch_ = static_cast<uint16_t>((data_latch_ & 0x00FF) | (value << 8));
        write_register(data_latch_);
        break;
    case DramDataPort:
        if (!known_silent_) {
            if (voice_running())
                catch_up();
            else
                known_silent_ = true;
        }
        *dram_cell(dram_address()) = value;
        break;
    default:
        break;
    }
}

uint16_t Gf1::read16(uint16_t port) {
    if (port_offset(port) != DataLowPort) return PortDevice::read16(port);
    catch_up();
    return read_register();
}

void Gf1::write16(uint16_t port, uint16_t value) {
    if (port_offset(port) != DataLowPort) {
        PortDevice::write16(port, value);
        return;
    }
    data_latch_ = value;
    write_register(value);
}

// ---- Registers ------------------------------------------------------------------------

bool Gf1::voice_running() const {
    if (!clock_running_) return false;
    for (int i = 0; i < active_voices_; ++i)
        if (!(voices_[i].control & VoiceStopped)) return true;
    return false;
}

void Gf1::write_register(uint16_t data) {
    const uint8_t reg = register_select_;
    const uint8_t byte = static_cast<uint8_t>(data >> 8);
    if (reg != RegDramLow && reg != RegDramHigh) {
        catch_up();
        known_silent_ = false;  // the write may start a voice
    }
    if (reg < RegActiveVoices) {
        write_voice_register(voices_[voice_select_ & 31], reg, data);
        return;
    }
    switch (reg) {
    case RegActiveVoices:
        set_active_voices(byte);
        break;
    case RegDmaControl:
        dma_control_ = byte;  // the card's DMA is not emulated: nothing starts
        break;
    case RegDmaAddress:
        dma_address_ = data;
        break;
    case RegDramLow:
        dram_low_ = data;
        break;
    case RegDramHigh:
        dram_high_ = byte;
        break;
    case RegTimerControl:
        timer_control_ = byte;
        break;
    case RegTimer1:
        timer1_ = byte;
        break;
    case RegTimer2:
        timer2_ = byte;
        break;
    case RegSamplingControl:
        sampling_control_ = byte;
        break;
    case RegReset:
        write_reset(byte);
        break;
    default:
        break;  // read-only numbers and registers that this card leaves unused
    }
}

uint16_t Gf1::read_register() {
    const uint8_t reg = register_select_;
    if (reg >= RegVoiceRead && reg < RegVoiceRead + RegActiveVoices)
        return read_voice_register(voices_[voice_select_ & 31], static_cast<uint8_t>(reg - RegVoiceRead));
    switch (reg) {
    case RegVoiceRead + RegActiveVoices:
        return static_cast<uint16_t>(active_register_ << 8);
    case RegIrqSource:
        // Bits 6 and 7 are active low: no volume and no wave interrupt is pending.
        return 0xE0 << 8;
    case RegDmaControl:
        return static_cast<uint16_t>((dma_control_ & ~0x40) << 8);  // bit 6: no DMA interrupt pending
    case RegDmaAddress:
        return dma_address_;
    case RegDramLow:
        return dram_low_;
    case RegDramHigh:
        return static_cast<uint16_t>(dram_high_ << 8);
    case RegTimerControl:
        return static_cast<uint16_t>(timer_control_ << 8);
    case RegSamplingControl:
        return static_cast<uint16_t>((sampling_control_ & ~0x40) << 8);
    case RegReset:
        return static_cast<uint16_t>(reset_ << 8);
    default:
        return 0xFFFF;
    }
}

void Gf1::write_voice_register(Voice& v, uint8_t reg, uint16_t data) {
    const uint8_t byte = static_cast<uint8_t>(data >> 8);
    switch (reg) {
    case RegVoiceControl: {
        // Bit 7 (interrupt pending) belongs to the chip. Bit 1 asks the voice to stop,
        // which the chip acknowledges in bit 0; with both clear the voice runs.
        uint8_t control = static_cast<uint8_t>((byte & 0x7F) | (v.control & VoiceIrqPending));
        if (control & VoiceStop) control |= VoiceStopped;
        v.control = control;
        if (!(control & (VoiceStopped | VoiceStop))) start_voice_if_past_end(v);
        break;
    }
    case RegFrequency:
        v.frequency = data;
        break;
    case RegLoopStartHigh:
        v.loop_start = with_high(v.loop_start, data);
        break;
    case RegLoopStartLow:
        v.loop_start = with_low(v.loop_start, data);
        break;
    case RegEndHigh:
        v.end = with_high(v.end, data);
        break;
    case RegEndLow:
        v.end = with_low(v.end, data);
        break;
    case RegRampRate:
        v.ramp_rate = byte;
        break;
    case RegRampStart:
        v.ramp_start = byte;
        break;
    case RegRampEnd:
        v.ramp_end = byte;
        break;
    case RegVolume:
        v.volume = data & 0xFFF0;  // the chip keeps 12 bits
        update_gain(v);
        break;
    case RegPositionHigh:
        v.position = with_high(v.position, data);
        break;
    case RegPositionLow:
        v.position = with_low(v.position, data);
        break;
    case RegPan:
        v.pan = byte & 0x0F;
        update_gain(v);
        break;
    case RegRampControl:
        // Stored for read-back; the volume ramps themselves are not run.
        v.ramp_control = static_cast<uint8_t>((byte & 0x7F) | ((byte & VoiceStop) ? VoiceStopped : 0));
        break;
    default:
        break;
    }
}

uint16_t Gf1::read_voice_register(const Voice& v, uint8_t reg) const {
    switch (reg) {
    case RegVoiceControl:
        return static_cast<uint16_t>(v.control << 8);
    case RegFrequency:
        return v.frequency;
    case RegLoopStartHigh:
        return high_part(v.loop_start);
    case RegLoopStartLow:
        return low_part(v.loop_start);
    case RegEndHigh:
        return high_part(v.end);
    case RegEndLow:
        return low_part(v.end);
    case RegRampRate:
        return static_cast<uint16_t>(v.ramp_rate << 8);
    case RegRampStart:
        return static_cast<uint16_t>(v.ramp_start << 8);
    case RegRampEnd:
        return static_cast<uint16_t>(v.ramp_end << 8);
    case RegVolume:
        return v.volume;
    case RegPositionHigh:
        return high_part(v.position);
    case RegPositionLow:
        return low_part(v.position);
    case RegPan:
        return static_cast<uint16_t>(v.pan << 8);
    case RegRampControl:
        return static_cast<uint16_t>(v.ramp_control << 8);
    default:
        return 0xFFFF;
    }
}

// A voice started at or past its end address would run outside the data it was given:
// it stops at once, before it reads a byte.
void Gf1::start_voice_if_past_end(Voice& v) {
    if (!(v.control & VoiceBackwards) && v.position >= v.end) v.control |= VoiceStopped;
}

void Gf1::update_gain(Voice& v) {
    const int64_t gain = volume_gain(v.volume);
    v.gain_left = static_cast<int32_t>((gain * PanLeft[v.pan]) >> 15);
    v.gain_right = static_cast<int32_t>((gain * PanLeft[15 - v.pan]) >> 15);
}

void Gf1::set_active_voices(uint8_t value) {
    active_register_ = value;
    const int voices = std::clamp((value & 0x3F) + 1, MinActiveVoices, Voices);
    if (voices == active_voices_) return;
    active_voices_ = voices;
    // The frame already due keeps its time; the periods after it follow the new rate.
    if (clock_running_) period_ = RationalPeriod(RateNumeratorHz, static_cast<uint64_t>(active_voices_));
}

void Gf1::write_reset(uint8_t value) {
    const bool was_running = running();
    reset_ = value & (ResetRun | ResetDacEnable | ResetIrqEnable);
    if (!(reset_ & ResetRun)) {
        reset_chip();
        stop_output();
    } else if (!was_running) {
        start_output(scheduler_.now());
    }
}

void Gf1::reset_chip() {
    for (Voice& v : voices_) {
        v = Voice{};
        update_gain(v);
    }
    active_register_ = 0xC0 | (MinActiveVoices - 1);
    active_voices_ = MinActiveVoices;
    dma_control_ = 0;
    timer_control_ = 0;
    sampling_control_ = 0;
}

// ---- Output ---------------------------------------------------------------------------

void Gf1::catch_up() { render_until(scheduler_.now()); }

void Gf1::start_output(Ticks at) {
    clock_running_ = true;
    period_ = RationalPeriod(RateNumeratorHz, static_cast<uint64_t>(active_voices_));
    next_frame_at_ = at;
    arm_render_event(at + RenderIntervalTicks);
}

void Gf1::stop_output() {
    clock_running_ = false;
    if (render_event_ != 0) scheduler_.cancel(render_event_);
    render_event_ = 0;
}

void Gf1::arm_render_event(Ticks due) {
    render_event_ = scheduler_.schedule_at(due, [this](Ticks at) {
        render_event_ = 0;
        render_until(at);
        if (clock_running_) arm_render_event(at + RenderIntervalTicks);
    });
}

// Renders the frames that fall due before `until`, a block at a time: each running voice
// adds its whole block to the accumulators, then the block is clipped to 16 bits.
void Gf1::render_until(Ticks until) {
    while (clock_running_ && next_frame_at_ < until) {
        const Ticks first_at = next_frame_at_;
        // The frames due before `until`, counted on local copies of the clock.
        Ticks at = next_frame_at_;
        RationalPeriod period = period_;
        uint32_t frames = 0;
        while (frames < MixBlockFrames && at < until) {
            at += period.next();
            ++frames;
        }
        next_frame_at_ = at;
        period_ = period;
        std::fill_n(mix_left_.begin(), frames, 0);
        std::fill_n(mix_right_.begin(), frames, 0);
        for (int i = 0; i < active_voices_; ++i) {
            Voice& v = voices_[i];
            if (!(v.control & VoiceStopped)) render_voice(v, mix_left_.data(), mix_right_.data(), frames);
        }

        AudioSink* sink = sink_ ? sink_() : nullptr;
        if (sink == nullptr || !(reset_ & ResetDacEnable)) continue;
        const AudioFormat format{output_rate_hz(), 2, SampleFormat::Signed16};
        if (!format_announced_ || !(format == announced_format_)) {
            sink->audio_format(format);
            announced_format_ = format;
            format_announced_ = true;
        }
        // 16-bit samples, left then right (the host is little-endian, as the sink wants).
        frames_.resize(static_cast<size_t>(frames) * 2);
        const int64_t* sum_left = mix_left_.data();
        const int64_t* sum_right = mix_right_.data();
        int16_t* out = frames_.data();
        uint32_t f = 0;
#if defined(__SSE2__)
        // Two frames at a time, the same arithmetic: a bias of 2^40 (a multiple of the
        // shift's 2^17, larger than any sum of 32 voices) makes the sums positive, so
        // that the logical shift floors as the arithmetic one does; the low halves then
        // hold the rounded samples plus 2^23, which come off as 32-bit values, and the
        // pack to 16 bits saturates exactly as the clip.
        const __m128i bias = _mm_set1_epi64x((int64_t{1} << (OutputShift - 1)) + (int64_t{1} << 40));
        const __m128i unbias = _mm_set1_epi32(1 << (40 - OutputShift));
        for (; f + 2 <= frames; f += 2) {
            __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum_left + f));
            __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum_right + f));
            l = _mm_srli_epi64(_mm_add_epi64(l, bias), OutputShift);
            r = _mm_srli_epi64(_mm_add_epi64(r, bias), OutputShift);
            l = _mm_shuffle_epi32(l, 0x08);  // the low halves: l0, l1
            r = _mm_shuffle_epi32(r, 0x08);
            const __m128i lr = _mm_sub_epi32(_mm_unpacklo_epi32(l, r), unbias);  // l0 r0 l1 r1
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * f), _mm_packs_epi32(lr, lr));
        }
#endif
        for (; f < frames; ++f) {
            out[2 * f] = to_pcm16(sum_left[f]);
            out[2 * f + 1] = to_pcm16(sum_right[f]);
        }
        sink->audio_frames(reinterpret_cast<const uint8_t*>(frames_.data()), frames_.size() * sizeof(int16_t), first_at);
    }
}

#if defined(__x86_64__)
// Eight frames of a run at a time with AVX2, the same arithmetic as the loop in
// render_voice: the eight frames' two bytes by one gather (each lane loads four bytes,
// two of which may lie past the bank's end: the DRAM has slack behind it), the
// interpolation in 32-bit lanes, the gains as 64-bit products added to the
// accumulators. Returns how many frames it did (a multiple of eight, at most `frames`).
__attribute__((target("avx2"))) uint32_t Gf1::render_run_wide(const uint8_t* bank, uint32_t offset, int32_t delta,
                                                               int32_t gain_left, int32_t gain_right, int64_t* left,
                                                               int64_t* right, uint32_t frames) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(offset)),
                                  _mm256_mullo_epi32(lanes, _mm256_set1_epi32(delta)));
    const __m256i step8 = _mm256_set1_epi32(8 * delta);
    const __m256i fraction_mask = _mm256_set1_epi32(static_cast<int32_t>(FractionMask));
    const __m256i gl = _mm256_set1_epi64x(gain_left);
    const __m256i gr = _mm256_set1_epi64x(gain_right);
    uint32_t f = 0;
    for (; f + 8 <= frames; f += 8) {
        const __m256i address = _mm256_srli_epi32(at, FractionBits);
        const __m256i fraction = _mm256_and_si256(at, fraction_mask);
        const __m256i bytes = _mm256_i32gather_epi32(reinterpret_cast<const int*>(bank), address, 1);
        const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 24), 24);
        const __m256i s1 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 16), 24);
        const __m256i sample = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_slli_epi32(s0, 10), _mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), fraction)), 2);
        const __m256i low = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(sample));
        const __m256i high = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(sample, 1));
        __m256i* l = reinterpret_cast<__m256i*>(left + f);
        __m256i* r = reinterpret_cast<__m256i*>(right + f);
        _mm256_storeu_si256(l, _mm256_add_epi64(_mm256_loadu_si256(l), _mm256_mul_epi32(low, gl)));
        _mm256_storeu_si256(l + 1, _mm256_add_epi64(_mm256_loadu_si256(l + 1), _mm256_mul_epi32(high, gl)));
        _mm256_storeu_si256(r, _mm256_add_epi64(_mm256_loadu_si256(r), _mm256_mul_epi32(low, gr)));
        _mm256_storeu_si256(r + 1, _mm256_add_epi64(_mm256_loadu_si256(r + 1), _mm256_mul_epi32(high, gr)));
        at = _mm256_add_epi32(at, step8);
    }
    return f;
}
#endif

void Gf1::set_wide_rendering(bool allowed) {
#if defined(__x86_64__)
    wide_rendering_ = allowed && __builtin_cpu_supports("avx2");
#else
    (void)allowed;
    wide_rendering_ = false;
#endif
}

// The voice's frames go in runs: each run ends at the boundary in the voice's direction
// of play (where wrap_at_boundary takes over, as after the frame whose step reaches it)
// or where a frame's bytes would leave the 256 KB bank of the run's first byte, so that
// inside a run both bytes of every frame are read straight from one bank.
void Gf1::render_voice(Voice& v, int64_t* left, int64_t* right, uint32_t frames) {
    int64_t position = v.position;
    const int64_t gain_left = v.gain_left;
    const int64_t gain_right = v.gain_right;
    const int64_t step = v.frequency;
    const int64_t start = v.loop_start;
    const int64_t end = v.end;
    bool backwards = (v.control & VoiceBackwards) != 0;
    uint32_t f = 0;
    while (f < frames) {
        const uint32_t first = static_cast<uint32_t>(position >> FractionBits);
        const uint32_t bank_first = first & ~(BankBytes - 1);
        const int64_t bank_end = static_cast<int64_t>(bank_first + BankBytes) << FractionBits;
        // Frames in this run: up to the boundary (the frame whose step reaches it is
        // the run's last), and no further than the bank allows.
        int64_t run = frames - f;
        if (backwards) {
            if (step > 0) run = std::min(run, position <= start ? 1 : (position - start + step - 1) / step);
            // Positions fall: the partner byte of the first frame is the highest read.
            if (first + 1 - bank_first >= BankBytes) run = 0;
            else if (step > 0) run = std::min(run, (position - (static_cast<int64_t>(bank_first) << FractionBits)) / step + 1);
        } else {
            run = std::min(run, position >= end ? 1 : step > 0 ? (end - position + step - 1) / step : run);
            // Positions rise: the last frame's partner byte must stay in the bank.
            const int64_t last_position = bank_end - (int64_t{1} << FractionBits) - 1;
            if (position > last_position) run = 0;
            else if (step > 0) run = std::min(run, (last_position - position) / step + 1);
        }

        if (run == 0) {
            // A frame whose partner byte lies in the next bank (or wraps at the top of
            // the address space): both bytes through the bank lookup.
            const int32_t fraction = static_cast<int32_t>(position & FractionMask);
            const int32_t s0 = static_cast<int8_t>(*dram_cell(first));
            const int32_t s1 = static_cast<int8_t>(*dram_cell(first + 1));
            const int64_t sample = (s0 * 1024 + (s1 - s0) * fraction) >> 2;
            left[f] += sample * gain_left;
            right[f] += sample * gain_right;
            position += backwards ? -step : step;
            ++f;
        } else {
            const uint8_t* bank = dram_cell(bank_first);
            const int64_t origin = static_cast<int64_t>(bank_first) << FractionBits;
            const int64_t delta = backwards ? -step : step;
            int64_t offset = position - origin;
            int64_t* l = left + f;
            int64_t* r = right + f;
            int64_t* const l_end = l + run;
#if defined(__x86_64__)
            // Inside a bank the offsets stay below 2^28 and a step is below 2^16: eight
            // frames at a time fit 32-bit lanes.
            if (run >= 8 && wide_rendering_) {
                const uint32_t done = render_run_wide(bank, static_cast<uint32_t>(offset), static_cast<int32_t>(delta),
                                                     static_cast<int32_t>(gain_left), static_cast<int32_t>(gain_right),
                                                     l, r, static_cast<uint32_t>(run));
                offset += static_cast<int64_t>(done) * delta;
                l += done;
                r += done;
            }
#endif
            for (; l != l_end; ++l, ++r) {
                const size_t address = static_cast<size_t>(offset >> FractionBits);
                const int32_t fraction = static_cast<int32_t>(offset & FractionMask);
                const int32_t s0 = static_cast<int8_t>(bank[address]);
                const int32_t s1 = static_cast<int8_t>(bank[address + 1]);
                // Linear interpolation between the two bytes, in 16-bit scale.
                const int64_t sample = (s0 * 1024 + (s1 - s0) * fraction) >> 2;
                *l += sample * gain_left;
                *r += sample * gain_right;
                offset += delta;
            }
            position = origin + offset;
            f += static_cast<uint32_t>(run);
        }

        if (backwards ? position > start : position < end) continue;
        if (!wrap_at_boundary(v, position)) break;
        backwards = (v.control & VoiceBackwards) != 0;
    }
    v.position = static_cast<uint32_t>(position);
}

// The voice has reached the boundary in its direction of play: the end address going
// forwards, the loop start going backwards. A forward loop jumps by the loop's length, a
// bidirectional loop turns round (so both of its boundary bytes sound once per pass),
// a voice without a loop stops. Returns false when the voice stops there.
bool Gf1::wrap_at_boundary(Voice& v, int64_t& position) {
    const int64_t start = v.loop_start;
    const int64_t end = v.end;
    const bool backwards = (v.control & VoiceBackwards) != 0;
    // Without a loop, or with a loop that holds no data, the voice stops at the boundary.
    if (!(v.control & VoiceLoop) || end <= start) {
        position = backwards ? start : end;
        v.control |= VoiceStopped;
        return false;
    }
    const int64_t length = end - start;
    if (v.control & VoiceBidirectional) {
        // Turn round at the boundary; an overshoot longer than the loop keeps bouncing.
        const int64_t over = (backwards ? start - position : position - end) % (2 * length);
        const bool turn = over <= length;
        if (backwards) {
            position = turn ? start + over : end - (over - length);
        } else {
            position = turn ? end - over : start + (over - length);
        }
        if (turn) v.control ^= VoiceBackwards;
    } else if (backwards) {
        position = end - (start - position) % length;
    } else {
        position = start + (position - end) % length;
    }
    return true;
}

}  // namespace machine
