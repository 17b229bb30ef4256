// Row-time effect set-up and the volume column. Per-tick effects are only armed here
// (EffectFlags and their amounts); the tick scheduler runs them.
#include "engine/engine.h"
#include "engine/played_effects.h"
#include "player/player_state.h"

namespace zot {

namespace {

// Volume changes saturate at 0 and 255.
uint8_t volume_up(uint8_t volume, int amount) {
    const int v = volume + amount;
    return uint8_t(v > 255 ? 255 : v);
}
uint8_t volume_down(uint8_t volume, int amount) {
    const int v = volume - amount;
    return uint8_t(v < 0 ? 0 : v);
}

void arpeggio(uint8_t c, uint8_t parameter) {
    if (parameter == 0) return;
    // The rotation starts from whatever Step holds; only the two others are set here.
    channels.ArpStep1[c] = pitch_step(c, uint16_t((parameter >> 4) * 64));
    channels.ArpStep2[c] = pitch_step(c, uint16_t((parameter & 0x0F) * 64));
    channels.EffectFlags[c] |= Arpeggio;
}

// Effects 1 and 2: 00 keeps the remembered speed, 01..E0 set it to the low nibble × 4
// (the high nibble does not count), E1..FF set the offset itself without a slide.
void pitch_slide_up(uint8_t c, uint8_t parameter) {
    if (parameter > 0xE0) {
        channels.PitchOffset[c] = int16_t((parameter & 0x0F) * 4);
        return;
    }
    if (parameter != 0) channels.SlideUpSpeed[c] = uint16_t((parameter & 0x0F) * 4);
    channels.EffectFlags[c] |= PitchSlide | PitchSlideUp;
}
void pitch_slide_down(uint8_t c, uint8_t parameter) {
    if (parameter > 0xE0) {
        channels.PitchOffset[c] = int16_t(-((parameter & 0x0F) * 4));
        return;
    }
    if (parameter != 0) channels.SlideDownSpeed[c] = uint16_t((parameter & 0x0F) * 4);
    channels.EffectFlags[c] = uint8_t((channels.EffectFlags[c] | PitchSlide) & ~PitchSlideUp);
}

void volume_slide(uint8_t c, uint8_t parameter) {
    if (parameter >= 0x10) {
        // Up wins: the low nibble is ignored when the high one is set.
        channels.VolumeSlideAmount[c] = uint8_t((parameter >> 4) * 4);
        channels.EffectFlags[c] |= VolumeSlideUp;
    } else if (parameter != 0) {
        channels.VolumeSlideAmount[c] = uint8_t(parameter * 4);
        channels.EffectFlags[c] = uint8_t(channels.EffectFlags[c] & ~VolumeSlideUp);
    }
    // 00 goes on with the remembered amount and direction.
    channels.EffectFlags[c] |= VolumeSlide;
}

void fine_volume(uint8_t c, uint8_t y, bool up) {
    // EA and EB share one memory.
    const uint8_t amount = y != 0 ? y : channels.FineVolumeMemory[c];
    channels.FineVolumeMemory[c] = amount;
    channels.Volume[c] = up ? volume_up(channels.Volume[c], amount * 4)
                            : volume_down(channels.Volume[c], amount * 4);
    channels.ChangeFlags[c] |= VolumeChanged;
}

void speed_or_tempo(uint8_t parameter) {
    if (parameter < 0x20) {
        // The scheduler reloaded TickCountdown before this row was read, so the new
        // speed already governs this row; 0 counts as 256 ticks.
        player.Song.TicksPerRow = parameter;
        song.TickCountdown = parameter;
        return;
    }
    // Beats per minute, as the loader turns the header's BPM into a tick length:
    // two 8-bit integer divisions. q is at least 12 here.
    const uint8_t q = uint8_t((parameter * 2) / 5);
    const uint8_t ms = uint8_t(1000 / q);
    player.Song.MsPerTick = ms;
    song.InterruptCountdown = ms;
}

void set_panning(uint8_t c, uint8_t parameter) {
    channels.Pan[c] = uint8_t(parameter >> 4);
    channels.ChangeFlags[c] |= PanChanged;
}

void sample_offset(uint8_t c, uint8_t parameter) { channels.SampleOffset[c] = parameter; }

void set_volume(uint8_t c, uint8_t parameter) {
    channels.Volume[c] = uint8_t((parameter >= 0x40 ? 0x3F : parameter) * 4);
    channels.ChangeFlags[c] |= VolumeChanged;
}

void pattern_break(uint8_t, uint8_t) {
    // The parameter is ignored: the row after this one is row 0 of the next order
    // position, once all channels of this row have been read.
    song.Row = uint16_t(player.PatternRows[uint8_t(song.CurrentPattern)] - 1);
}

void fine_volume_up(uint8_t c, uint8_t y) { fine_volume(c, y, true); }
void fine_volume_down(uint8_t c, uint8_t y) { fine_volume(c, y, false); }

void extended(uint8_t c, uint8_t parameter) {
    if (const EffectHandler handler = ExtendedEffectTable[parameter >> 4]) handler(c, parameter & 0x0F);
}

void speed_or_tempo_effect(uint8_t, uint8_t parameter) { speed_or_tempo(parameter); }

}  // namespace

// The effects the player plays, by effect type; the others (3 to 7, B, and everything
// from 0x10 up) are read and ignored.
constexpr EffectHandler EffectTable[16] = {
    arpeggio,      pitch_slide_up, pitch_slide_down, nullptr,    nullptr,       nullptr,
    nullptr,       nullptr,        set_panning,      sample_offset, volume_slide, nullptr,
    set_volume,    pattern_break,  extended,         speed_or_tempo_effect,
};

// Effect E by its high nibble, called with the low one: only the fine volume slides.
constexpr EffectHandler ExtendedEffectTable[16] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, fine_volume_up, fine_volume_down, nullptr, nullptr, nullptr, nullptr,
};

void start_effect(uint8_t c, uint8_t effect, uint8_t parameter) {
    if (effect < 16)
        if (const EffectHandler handler = EffectTable[effect]) handler(c, parameter);
}

namespace {

void volume_changed(uint8_t c, uint8_t volume) {
    channels.Volume[c] = volume;
    channels.ChangeFlags[c] |= VolumeChanged;
}
void volume_column_down(uint8_t c, uint8_t y) { volume_changed(c, volume_down(channels.Volume[c], y * 16)); }
void volume_column_up(uint8_t c, uint8_t y) { volume_changed(c, volume_up(channels.Volume[c], y * 16)); }
void volume_column_fine_down(uint8_t c, uint8_t y) { volume_changed(c, volume_down(channels.Volume[c], y * 4)); }
void volume_column_fine_up(uint8_t c, uint8_t y) { volume_changed(c, volume_up(channels.Volume[c], y * 4)); }

}  // namespace

// Volume-column commands by their high nibble, called with the low one. 1 to 5 (set
// volume) are the row reader's; the others are not played.
constexpr EffectHandler VolumeColumnTable[16] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, volume_column_down, volume_column_up,
    volume_column_fine_down, volume_column_fine_up, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The tables dispatch what engine/played_effects.h says the engine plays.
constexpr bool tables_match_played_effects() {
    for (int i = 0; i < 16; ++i) {
        if ((EffectTable[i] != nullptr) != EffectPlayed[i]) return false;
        if ((ExtendedEffectTable[i] != nullptr) != ExtendedEffectPlayed[i]) return false;
        if ((VolumeColumnTable[i] != nullptr) != VolumeColumnPlayed[i]) return false;
    }
    return true;
}
static_assert(tables_match_played_effects());

void volume_column(uint8_t c, uint8_t value) {
    if (const EffectHandler handler = VolumeColumnTable[value >> 4]) handler(c, value & 0x0F);
}

}  // namespace zot
