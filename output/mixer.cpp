// The software mixer for the Sound Blaster: the volume table, the voices that follow
// the channels, and the fill of one DmaHalf of unsigned 8-bit samples.
#include "host/program_state.h"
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
        FillVoice& v = active[i];
        if (!(v.flags & MixActive)) continue;
        // The usual case: the bytes this sample moves over lie inside the loop, with no
        // end, turn or wrap among them; then the voice moves by all of them at once.
        // Whether the fraction carries is worked out without a branch (it follows the
        // pitch, not a pattern a branch predictor could learn).
        if (v.whole_steps) {
            const uint32_t part = v.fraction + v.part;  // below 2 × rate: at most one carry
            const uint32_t carry = part >= rate ? 1u : 0u;
            const uint32_t bytes = v.whole + carry;
            if (!(v.flags & MixBackward)) {
                if (v.position + bytes < v.end) {
                    v.position += bytes;
                    v.fraction = part - (rate & (0u - carry));
                    continue;
                }
            } else if (v.position >= v.loop_start && v.position - v.loop_start >= bytes) {
                // Backwards, each byte steps down while above the loop start.
                v.position -= bytes;
                v.fraction = part - (rate & (0u - carry));
                continue;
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
    if (sum > SumLimit) sum = SumLimit;
    if (sum < -SumLimit) sum = -SumLimit;
    const uint8_t value = static_cast<uint8_t>(sum / 10 + Centre);  // 1 to 255
    memory.data_write8(out, value);
    if (surround) memory.data_write8(static_cast<uint16_t>(out + 1), static_cast<uint8_t>(256 - value));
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
        v.whole = v.whole_steps ? v.step / rate : 0;
        v.part = v.whole_steps ? v.step % rate : 0;
        v.flags = mix.MixVoiceFlags[c];
        v.channel = static_cast<uint8_t>(c);
    }

    // One output sample: 2 reads per voice and 1 or 2 writes. Most samples run as one
    // FlatRun; the others (an interrupt window falls inside, or a read the run does not
    // make) go through the plain calls, the same accesses in the same order.
    const uint32_t accesses = 2u * static_cast<uint32_t>(count) + (surround ? 2u : 1u);
    for (int n = 0; n < samples; ++n) {
        platform::FlatRun run(accesses);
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
