// The software mixer for the Sound Blaster: the volume table, the voices that follow
// the channels, and the fill of one DmaHalf of unsigned 8-bit samples.
#include "player/player_state.h"
#include "output/driver.h"
#include "output/sb.h"
#include "platform/platform.h"
#include "platform/program_memory.h"

namespace zot {

namespace {

inline constexpr int VolumeRows = 128;
inline constexpr int16_t SumLimit = 1270;  // ten voices at full level
inline constexpr uint8_t Centre = 128;

uint32_t volume_table() { return player.ModuleBase + MixVolumeTableOffset; }

// One single-byte advance of voice c. Returns false when the voice has just ended.
bool advance_one_byte(int c) {
    uint8_t& flags = mix.MixVoiceFlags[c];
    uint32_t& position = mix.MixPosition[c];
    const uint32_t loop_start = mix.MixLoopStart[c];
    const uint32_t end = mix.MixEnd[c];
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
    if (flags & MixLoopPingPong) {
        // Turn on the loop's last byte and run back, as the UltraSound plays this loop
        // type, and type 3 (both loop bits) too: the UltraSound driver programs both as
        // its bidirectional loop. A loop of fewer than two bytes just holds its first byte.
        if (end - loop_start >= 2) {
            position = end - 2;
            flags = static_cast<uint8_t>(flags | MixBackward);
        } else {
            position = loop_start;
        }
        return true;
    }
    if (flags & MixLoopForward) {
        position = loop_start;
        return true;
    }
    flags = static_cast<uint8_t>(flags & ~MixActive);
    return false;
}

// The sum of the voices as the output byte: clamped, divided by ten, centred.
inline uint8_t output_byte(int16_t sum) {
    if (sum > SumLimit) sum = SumLimit;
    if (sum < -SumLimit) sum = -SumLimit;
    return static_cast<uint8_t>(sum / 10 + Centre);  // 1 to 255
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
        const SampleExtent extent = sample_extent(i);
        const uint32_t offset = 256u * channels.SampleOffset[c];

        uint8_t flags = static_cast<uint8_t>(mix.MixVoiceFlags[c] & ~(MixLoopForward | MixLoopPingPong | MixBackward));
        if (type & 1) flags |= MixLoopForward;
        if (type & 2) flags |= MixLoopPingPong;

        mix.MixPosition[c] = start + offset;
        mix.MixEnd[c] = start + extent.End;
        mix.MixLoopStart[c] = start + extent.LoopStart;
        mix.MixFraction[c] = 0;
        // A sample offset at or past the sample's end leaves nothing to play.
        if (offset < extent.Length)
            flags |= MixActive;
        else
            flags = static_cast<uint8_t>(flags & ~MixActive);
        mix.MixVoiceFlags[c] = flags;
    }
    if (changes & StepChanged) mix.MixStep[c] = channels.Step[c];
}

void sb_set_step(uint8_t channel, uint32_t step_hz) { mix.MixStep[channel] = step_hz; }

void mix_fill() {
    if (!(mix.DmaFlags & FillPending)) return;
    // The half that is not playing.
    uint16_t out = static_cast<uint16_t>(program_memory::DmaBuffer + ((mix.DmaFlags & PlayHalf) ? 0 : DmaHalfBytes));
    const bool surround = mix.MixSurround != 0;
    const int samples = surround ? DmaHalfBytes / 2 : DmaHalfBytes;
    const int voices = player.Song.ChannelCount < MaxChannels ? player.Song.ChannelCount : MaxChannels;
    const uint32_t table = volume_table();
    const uint32_t rate = mix.MixRate;

    for (int n = 0; n < samples; ++n) {
        int16_t sum = 0;  // at most 32 voices of -128..127
        for (int c = 0; c < voices; ++c) {
            if (!(mix.MixVoiceFlags[c] & MixActive)) continue;
            const uint8_t s = platform::flat_read8(mix.MixPosition[c]);
            const uint32_t v = channels.Volume[c] >> 1;
            sum = static_cast<int16_t>(sum + static_cast<int8_t>(platform::flat_read8(table + v * 256u + s)));
            uint32_t a = mix.MixFraction[c] + mix.MixStep[c];
            // The step loop. Its usual case, a voice moving forward by at most one byte
            // that stays before its end, is taken without a branch on the carry (which
            // follows the pitch, not a pattern a branch predictor could learn).
            if (!(mix.MixVoiceFlags[c] & MixBackward) && a < rate + rate) {
                const uint32_t carry = a >= rate ? 1u : 0u;
                const uint32_t position = mix.MixPosition[c] + carry;
                if (position < mix.MixEnd[c]) {
                    mix.MixPosition[c] = position;
                    mix.MixFraction[c] = a - (rate & (0u - carry));
                    continue;
                }
            }
            while (a >= rate) {
                a -= rate;
                if (!advance_one_byte(c)) break;
            }
            mix.MixFraction[c] = a;
        }
        const uint8_t value = output_byte(sum);
        platform::data_write8(out++, value);
        if (surround) platform::data_write8(out++, static_cast<uint8_t>(256 - value));
    }
    mix.DmaFlags = static_cast<uint8_t>(mix.DmaFlags & ~FillPending);
}

}  // namespace zot
