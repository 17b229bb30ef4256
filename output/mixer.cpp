// The software mixer for the Sound Blaster: the volume table, the voices that follow
// the channels, and the fill of one DmaHalf of unsigned 8-bit samples.
#include "player/player_state.h"
#include "output/sb.h"
#include "platform/platform.h"
#include "platform/program_memory.h"

namespace zot {

namespace {

inline constexpr int VolumeRows = 128;
inline constexpr int16_t SumLimit = 1270;  // ten voices at full level
inline constexpr uint8_t Centre = 128;

uint32_t volume_table() { return player.ModuleBase + MixVolumeTableOffset; }

// A voice as one fill works on it: copied out of MixState before the fill and back
// after it, so that the loop keeps it in local memory the compiler can see whole.
struct FillVoice {
    uint32_t position;
    uint32_t fraction;
    uint32_t step;
    uint32_t end;
    uint32_t loop_start;
    uint32_t volume_row;  // linear address of the voice's row of the MixVolumeTable
    uint32_t whole;       // the step in whole bytes per sample (MixStep / MixRate) ...
    uint32_t part;        // ... and the rest, in 1/MixRate of a byte
    uint8_t flags;
    uint8_t channel;
    bool whole_steps;  // whether the voice may move by `whole` + carry bytes at once
};

// One single-byte advance of a voice. Returns false when the voice has just ended.
bool advance_one_byte(FillVoice& voice) {
    uint8_t& flags = voice.flags;
    uint32_t& position = voice.position;
    const uint32_t loop_start = voice.loop_start;
    const uint32_t end = voice.end;
    if (flags & MixBackward) {
        // Ping-pong, on the way back: turn on the loop's first byte.
        if (position <= loop_start) {
            flags = static_cast<uint8_t>(flags & ~MixBackward);
            if (end - loop_start >= 2) position = loop_start + 1;
        } else {
            --position;
        }
        return true;
    }
    ++position;
    if (position < end) return true;
    if (flags & MixLoopForward) {
        position = loop_start;
        return true;
    }
    if (flags & MixLoopPingPong) {
        // Turn on the loop's last byte and run back, as the UltraSound plays this loop
        // type. A loop of fewer than two bytes just holds its first byte.
        if (end - loop_start >= 2) {
            position = end - 2;
            flags = static_cast<uint8_t>(flags | MixBackward);
        } else {
            position = loop_start;
        }
        return true;
    }
    flags = static_cast<uint8_t>(flags & ~MixActive);
    return false;
}

// The platform's plain calls, for the samples that no FlatRun covers: they never refuse.
struct PlainAccess {
    bool flat_read8(uint32_t address, uint8_t& value) {
        value = platform::flat_read8(address);
        return true;
    }
    bool data_write8(uint16_t offset, uint8_t value) {
        platform::data_write8(offset, value);
        return true;
    }
};

// Moves a voice on by one output sample.
inline void advance_voice(FillVoice& v, uint32_t rate) {
    // The usual case: the bytes this sample moves over lie inside the loop, with no end,
    // turn or wrap among them; then the voice moves by all of them at once. Whether the
    // fraction carries is worked out without a branch (it follows the pitch, not a
    // pattern a branch predictor could learn).
    if (v.whole_steps) {
        const uint32_t part = v.fraction + v.part;  // below 2 × rate: at most one carry
        const uint32_t carry = part >= rate ? 1u : 0u;
        const uint32_t bytes = v.whole + carry;
        if (!(v.flags & MixBackward)) {
            if (v.position + bytes < v.end) {
                v.position += bytes;
                v.fraction = part - (rate & (0u - carry));
                return;
            }
        } else if (v.position >= v.loop_start && v.position - v.loop_start >= bytes) {
            // Backwards, each byte steps down while above the loop start.
            v.position -= bytes;
            v.fraction = part - (rate & (0u - carry));
            return;
        }
    }
    // At a boundary: byte by byte, as the voice's loop type says.
    uint32_t a = v.fraction + v.step;
    while (a >= rate) {
        a -= rate;
        if (!advance_one_byte(v)) break;
    }
    v.fraction = a;
}

// The sum of the voices as the output byte: clamped, divided by ten, centred.
inline uint8_t output_byte(int sum) {
    if (sum > SumLimit) sum = SumLimit;
    if (sum < -SumLimit) sum = -SumLimit;
    return static_cast<uint8_t>(sum / 10 + Centre);  // 1 to 255
}

// Mixes one output sample of the active voices and writes it at `out` (and its
// complement after it, for surround). The reads of all voices come first, in voice
// order, then the voices advance (which reads nothing), then the writes: the same
// accesses in the same order as reading and advancing voice by voice. Returns false,
// with every voice as it was and nothing written, when the memory refuses a read.
template <class Memory>
inline bool mix_sample(Memory& memory, FillVoice* active, int count, uint32_t rate, uint16_t out, bool surround) {
    int sum = 0;  // at most 32 voices of -128..127: no overflow
    for (int i = 0; i < count; ++i) {
        const FillVoice& v = active[i];
        if (!(v.flags & MixActive)) continue;
        uint8_t s = 0, level = 0;
        if (!memory.flat_read8(v.position, s) || !memory.flat_read8(v.volume_row + s, level)) return false;
        sum += static_cast<int8_t>(level);
    }
    for (int i = 0; i < count; ++i) {
        if (active[i].flags & MixActive) advance_voice(active[i], rate);
    }
    const uint8_t value = output_byte(sum);
    memory.data_write8(out, value);
    if (surround) memory.data_write8(static_cast<uint16_t>(out + 1), static_cast<uint8_t>(256 - value));
    return true;
}

// A stretch of one voice over `count` samples with no boundary among them: `sample` is
// indexed by linear address, `row` is the voice's volume row, `step` says where sample n
// lies. The carries of the fraction are not chained from sample to sample: the n-th
// position is the start plus n × whole plus (fraction + n × part) / rate, the division
// made as a multiplication by the rate's reciprocal, exact for the sums a fill reaches.
struct StretchStep {
    uint32_t whole;
    uint32_t part;
    uint32_t rate;
    uint64_t reciprocal;  // 2^ReciprocalShift / rate, rounded up
    static constexpr int ReciprocalShift = 40;
};

// sum / rate through the rate's reciprocal.
inline uint32_t carries_of(uint32_t sum, uint64_t reciprocal) {
    return static_cast<uint32_t>((uint64_t{sum} * reciprocal) >> StretchStep::ReciprocalShift);
}

// 2^40 / rate rounded up: n × reciprocal >> 40 is n / rate for every n below 2^40 / rate
// (the error, below n / 2^40, stays under the 1 / rate that separates the quotients).
// Used for rates of 4096 and more, where a 32-bit n times the reciprocal fits 64 bits.
inline uint64_t rate_reciprocal(uint32_t rate) {
    return rate >= 4096 ? ((uint64_t{1} << StretchStep::ReciprocalShift) - 1) / rate + 1 : 0;
}
// The numbers below which the reciprocal divides exactly (0: it is not used).
inline uint64_t reciprocal_exact_below(uint32_t rate) {
    return rate >= 4096 ? (uint64_t{1} << StretchStep::ReciprocalShift) / rate : 0;
}

template <bool Backward>
__attribute__((noinline)) void mix_stretch(int* sums, int count, const uint8_t* sample, const uint8_t* row,
                                           uint32_t& position_io, uint32_t& fraction_io, const StretchStep& step) {
    const uint32_t whole = step.whole;
    const uint32_t part = step.part;
    const uint64_t reciprocal = step.reciprocal;
    uint32_t base = position_io;  // the start moved by n × whole
    uint32_t sum = fraction_io;   // fraction + n × part
#pragma GCC unroll 4
    for (int n = 0; n < count; ++n) {
        const uint32_t carries = carries_of(sum, reciprocal);
        sums[n] += static_cast<int8_t>(row[sample[Backward ? base - carries : base + carries]]);
        sum += part;
        base = Backward ? base - whole : base + whole;
    }
    const uint32_t carries = carries_of(sum, reciprocal);
    position_io = Backward ? base - carries : base + carries;
    fraction_io = sum - carries * step.rate;
}

// The whole fill in one FlatRun that no interrupt window interrupts, so that nothing
// can tell in which order its reads are made: voice by voice over all the samples, each
// voice kept in registers, then the writes. The run holds exactly the accesses that
// sample by sample would make, and the clock ends at the same time. Returns false, with
// nothing written, when the run refuses a read.
inline bool mix_fill_at_once(platform::FlatRun& run, FillVoice* voices, int count, uint32_t rate,
                             uint64_t reciprocal, uint64_t exact_below, int samples, uint16_t out, bool surround) {
    int sums[DmaHalfBytes] = {};
    // The division by the rate as a multiplication, where it is exact for every sum of
    // fraction and parts that a fill reaches (fraction and part are below the rate).
    const bool exact = exact_below != 0 && uint64_t{rate} * (static_cast<uint64_t>(samples) + 1) <= exact_below;
    for (int i = 0; i < count; ++i) {
        FillVoice& v = voices[i];
        // Every byte a stretch reads lies between the lower of the position and the loop
        // start and the end, and every level in the voice's row: both ranges checked once
        // for the fill, then the stretches' reads are plain loads, each still counted.
        const uint32_t first = v.position < v.loop_start ? v.position : v.loop_start;
        const uint8_t* row = run.span(v.volume_row, 256);
        const uint8_t* voice_bytes = v.end > first ? run.span(first, v.end - first) : nullptr;
        const bool direct = exact && row != nullptr && voice_bytes != nullptr;
        int n = 0;
        while (n < samples && (v.flags & MixActive)) {
            // A stretch of samples in which every advance stays clear of the boundary:
            // advance_voice would take its usual case for each of them. After k samples
            // the voice has moved by (fraction + k × step) / rate bytes, and it may move
            // by `room` bytes at most, so the stretch is the largest such k (capped by
            // the fill's rest): one division.
            int stretch = 0;
            uint32_t room = 0;
            bool inside = false;
            if (!(v.flags & MixBackward)) {
                inside = v.position < v.end;
                if (inside) room = v.end - v.position - 1;
            } else {
                inside = v.position >= v.loop_start;
                if (inside) room = v.position - v.loop_start;
            }
            if (v.whole_steps && inside) {
                const uint32_t left = static_cast<uint32_t>(samples - n);
                // k × step + fraction < (room + 1) × rate; fraction is below the rate. The
                // division only when the boundary falls inside the fill's rest.
                const uint64_t below = (uint64_t{room} + 1) * rate - v.fraction - 1;
                if (uint64_t{left} * v.step <= below)
                    stretch = static_cast<int>(left);
                else if (below <= 0xFFFFFFFFu)
                    stretch = static_cast<int>(static_cast<uint32_t>(below) / v.step);  // below `left`
                else
                    stretch = static_cast<int>(below / v.step);
            }
            if (stretch == 0) {
                uint8_t s = 0, level = 0;
                if (!run.flat_read8(v.position, s) || !run.flat_read8(v.volume_row + s, level)) return false;
                sums[n++] += static_cast<int8_t>(level);
                advance_voice(v, rate);
                continue;
            }
            if (direct) {
                const StretchStep step{v.whole, v.part, rate, reciprocal};
                const uint8_t* sample = voice_bytes - first;  // indexed by linear address
                if (v.flags & MixBackward)
                    mix_stretch<true>(sums + n, stretch, sample, row, v.position, v.fraction, step);
                else
                    mix_stretch<false>(sums + n, stretch, sample, row, v.position, v.fraction, step);
                run.charge(2u * static_cast<uint32_t>(stretch));
                n += stretch;
                continue;
            }
            const uint32_t whole = (v.flags & MixBackward) ? 0u - v.whole : v.whole;
            const uint32_t one = (v.flags & MixBackward) ? 0xFFFFFFFFu : 1u;
            uint32_t position = v.position;
            uint32_t fraction = v.fraction;
            for (const int last = n + stretch; n < last; ++n) {
                uint8_t s = 0, level = 0;
                if (!run.flat_read8(position, s) || !run.flat_read8(v.volume_row + s, level)) return false;
                sums[n] += static_cast<int8_t>(level);
                // The fraction is the loop's chain from one sample to the next: one add and
                // one select.
                const uint32_t part = fraction + v.part;
                const bool carry = part >= rate;
                position += carry ? whole + one : whole;
                fraction = carry ? part - rate : part;
            }
            v.position = position;
            v.fraction = fraction;
        }
    }
    const uint32_t bytes = static_cast<uint32_t>(samples) * (surround ? 2u : 1u);
    uint8_t* to = run.data_span(out, bytes);
    if (to == nullptr) return false;
    if (surround) {
        for (int n = 0; n < samples; ++n) {
            const uint8_t value = output_byte(sums[n]);
            to[2 * n] = value;
            to[2 * n + 1] = static_cast<uint8_t>(256 - value);
        }
    } else {
        for (int n = 0; n < samples; ++n) to[n] = output_byte(sums[n]);
    }
    run.charge(bytes);
    return true;
}

}  // namespace

void build_mix_volume_table() {
    const uint32_t table = volume_table();
    for (int v = 0; v < VolumeRows; ++v) {
        for (int s = 0; s < 256; ++s) {
            const int sx = static_cast<int8_t>(static_cast<uint8_t>(s));
            const int entry = sx * v / 127;  // signed, truncated toward zero
            platform::flat_write8(table + static_cast<uint32_t>(v * 256 + s),
                                  static_cast<uint8_t>(static_cast<int8_t>(entry)));
        }
    }
}

void sb_voice_update(uint8_t channel) {
    const int c = channel;
    if (c >= MaxChannels) return;
    const uint8_t changes = channels.ChangeFlags[c];
    if (changes & Trigger) {
        const uint8_t i = channels.Instrument[c];
        const InstrumentTables& inst = player.Instruments;
        const uint8_t type = inst.SampleType[i];
        const uint32_t start = player.SampleBase + inst.SampleStart[i];
        // The sample's length; an instrument whose next entry lies below its own start
        // (one the module never defined) counts as empty.
        const uint32_t length = inst.SampleStart[i + 1] > inst.SampleStart[i]
                                    ? inst.SampleStart[i + 1] - inst.SampleStart[i]
                                    : 0;
        const uint32_t offset = 256u * channels.SampleOffset[c];

        uint8_t flags = static_cast<uint8_t>(mix.MixVoiceFlags[c] & ~(MixLoopForward | MixLoopPingPong | MixBackward));
        uint32_t end_offset = length;
        if (type != 0 && type != 16) {
            if (type & 1) flags |= MixLoopForward;
            if (type & 2) flags |= MixLoopPingPong;
            end_offset = inst.LoopEnd[i];
        }
        // The module's loop points are not trusted: every byte the voice reads must
        // belong to its sample. The loop end is clamped to the sample's end and the loop
        // start to the loop end; a loop that would start past the last byte starts on it
        // (it repeats that byte, as an empty loop there would).
        if (end_offset > length) end_offset = length;
        uint32_t loop_offset = inst.LoopStart[i];
        if (loop_offset > end_offset) loop_offset = end_offset;
        if (loop_offset == length && length > 0) loop_offset = length - 1;

        mix.MixPosition[c] = start + offset;
        mix.MixEnd[c] = start + end_offset;
        mix.MixLoopStart[c] = start + loop_offset;
        mix.MixFraction[c] = 0;
        // A sample offset at or past the sample's end leaves nothing to play.
        if (offset < length)
            flags |= MixActive;
        else
            flags = static_cast<uint8_t>(flags & ~MixActive);
        mix.MixVoiceFlags[c] = flags;
    }
    if (changes & StepChanged) mix.MixStep[c] = channels.Step[c];
}

void mix_fill() {
    if (!(mix.DmaFlags & FillPending)) return;
    // The half that is not playing.
    uint16_t out = static_cast<uint16_t>(program_memory::DmaBuffer + ((mix.DmaFlags & PlayHalf) ? 0 : DmaHalfBytes));
    const bool surround = player.Config.Device == DeviceSb44Mono;
    const int samples = surround ? DmaHalfBytes / 2 : DmaHalfBytes;
    const int voices = player.Song.ChannelCount < MaxChannels ? player.Song.ChannelCount : MaxChannels;
    const uint32_t table = volume_table();
    const uint32_t rate = mix.MixRate;

    const uint64_t reciprocal = rate_reciprocal(rate);
    const uint64_t exact_below = reciprocal_exact_below(rate);

    // The voices that sound at the start of the fill, in channel order; their volumes
    // do not change during it.
    FillVoice active[MaxChannels];
    int count = 0;
    for (int c = 0; c < voices; ++c) {
        if (!(mix.MixVoiceFlags[c] & MixActive)) continue;
        FillVoice& v = active[count++];
        v.position = mix.MixPosition[c];
        v.fraction = mix.MixFraction[c];
        v.step = mix.MixStep[c];
        v.end = mix.MixEnd[c];
        v.loop_start = mix.MixLoopStart[c];
        v.volume_row = table + (channels.Volume[c] >> 1) * 256u;
        // Whole steps need a fraction below the rate (as the mixer leaves it) and a sum
        // of fraction and step that does not overflow, as the byte-by-byte loop has it.
        v.whole_steps = rate != 0 && v.fraction < rate && v.step <= 0xFFFFFFFFu - rate;
        v.whole = 0;
        v.part = 0;
        if (v.whole_steps) {
            // The usual steps (a few bytes a sample) through the rate's reciprocal.
            v.whole = v.step < exact_below ? carries_of(v.step, reciprocal) : v.step / rate;
            v.part = v.step - v.whole * rate;
        }
        v.flags = mix.MixVoiceFlags[c];
        v.channel = static_cast<uint8_t>(c);
    }

    // One output sample: 2 reads per voice and 1 or 2 writes.
    const uint32_t per_sample = 2u * static_cast<uint32_t>(count) + (surround ? 2u : 1u);
    bool done = false;
    {
        // Usually no interrupt window falls inside the fill: then it is one FlatRun,
        // worked on copies of the voices that are kept only when the run is.
        FillVoice copy[MaxChannels];
        for (int i = 0; i < count; ++i) copy[i] = active[i];
        platform::FlatRun run(per_sample * static_cast<uint32_t>(samples));
        if (run.granted() && mix_fill_at_once(run, copy, count, rate, reciprocal, exact_below, samples, out, surround)) {
            run.commit();
            for (int i = 0; i < count; ++i) active[i] = copy[i];
            done = true;
        }
    }
    // Otherwise sample by sample: each as a FlatRun, or through the plain calls when an
    // interrupt window falls inside it (or a read is one the run does not make); the
    // same accesses in the same order.
    for (int n = 0; n < samples && !done; ++n) {
        platform::FlatRun run(per_sample);
        if (run.granted() && mix_sample(run, active, count, rate, out, surround)) {
            run.commit();
        } else {
            PlainAccess plain;
            mix_sample(plain, active, count, rate, out, surround);
        }
        out = static_cast<uint16_t>(out + (surround ? 2 : 1));
    }

    for (int i = 0; i < count; ++i) {
        const FillVoice& v = active[i];
        mix.MixPosition[v.channel] = v.position;
        mix.MixFraction[v.channel] = v.fraction;
        mix.MixVoiceFlags[v.channel] = v.flags;
    }
    mix.DmaFlags = static_cast<uint8_t>(mix.DmaFlags & ~FillPending);
}

}  // namespace zot
