// Per-row voice programming: each channel plays on the card voice of the same number,
// from the sample data that the upload put at the same offsets in the card's memory.
#include "player/player_state.h"
#include "output/driver.h"
#include "output/gus.h"

namespace zot {

namespace {
enum : uint8_t { ModeLoop = 0x08, ModeBidirectional = 0x18 };
}  // namespace

void gus_voice_update(uint8_t channel) {
    // The card has 32 voices, and the channel state 32 channels.
    if (channel >= MaxChannels) return;
    const uint8_t c = channel;
    const uint8_t flags = channels.ChangeFlags[c];
    const InstrumentTables& t = player.Instruments;
    const uint8_t i = channels.Instrument[c];
    const uint32_t sample_start = t.SampleStart[i];
    const uint8_t type = t.SampleType[i];

    if (flags & Trigger) {
        gus_stop_voice(c);
        const SampleExtent extent = sample_extent(i);
        const uint32_t start = sample_start + 256u * channels.SampleOffset[c];
        uint32_t end = sample_start + extent.End;
        // Sample data that did not fit in the card's memory was not copied: the voice
        // ends where the memory ends (a start beyond it makes the card stop the voice).
        const uint32_t capacity = gus_capacity();
        if (end > capacity) end = capacity;
        // The address registers hold 20 bits: a sample that ends at the top of a 1 MB
        // card stops one byte early rather than at address 0.
        if (end > GusLastAddress) end = GusLastAddress;
        gus_set_addresses(c, start, sample_start + extent.LoopStart, end);
    }
    if (flags & StepChanged) gus_set_frequency(c, channels.Step[c]);
    if (flags & VolumeChanged) gus_set_volume(c, channels.Volume[c]);
    if (flags & PanChanged) gus_set_pan(c, channels.Pan[c]);
    if (flags & Trigger) {
        uint8_t mode = 0;
        if (type & 2) mode |= ModeBidirectional;
        if (type & 1) mode |= ModeLoop;
        gus_set_mode(c, mode);
    }
}

void gus_silence_all() {
    for (uint8_t voice = 0; voice < 32; ++voice) {
        gus_set_pan(voice, 7);
        gus_set_volume(voice, 0);
        gus_stop_voice(voice);
    }
}

}  // namespace zot
