// Row-time effect set-up and the volume column. Per-tick effects are only armed here
// (EffectFlags and their amounts); the tick scheduler runs them.
#include "engine/engine.h"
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

}  // namespace

void start_effect(uint8_t c, uint8_t effect, uint8_t parameter) {
    switch (effect) {
    case 0x0: arpeggio(c, parameter); break;
    case 0x1: pitch_slide_up(c, parameter); break;
    case 0x2: pitch_slide_down(c, parameter); break;
    case 0x8:
        channels.Pan[c] = uint8_t(parameter >> 4);
        channels.ChangeFlags[c] |= PanChanged;
        break;
    case 0x9: channels.SampleOffset[c] = parameter; break;
    case 0xA: volume_slide(c, parameter); break;
    case 0xC:
        channels.Volume[c] = uint8_t((parameter >= 0x40 ? 0x3F : parameter) * 4);
        channels.ChangeFlags[c] |= VolumeChanged;
        break;
    case 0xD:
        // The parameter is ignored: the row after this one is row 0 of the next order
        // position, once all channels of this row have been read.
        song.Row = uint8_t(player.PatternRows[uint8_t(song.CurrentPattern)] - 1);
        break;
    case 0xE:
        if ((parameter >> 4) == 0xA) fine_volume(c, parameter & 0x0F, true);
        else if ((parameter >> 4) == 0xB) fine_volume(c, parameter & 0x0F, false);
        break;
    case 0xF: speed_or_tempo(parameter); break;
    default: break;  // 3 to 7, B and everything from 0x10 up are not played
    }
}

void volume_column(uint8_t c, uint8_t value) {
    const uint8_t y = value & 0x0F;
    switch (value >> 4) {
    case 0x6: channels.Volume[c] = volume_down(channels.Volume[c], y * 16); break;
    case 0x7: channels.Volume[c] = volume_up(channels.Volume[c], y * 16); break;
    case 0x8: channels.Volume[c] = volume_down(channels.Volume[c], y * 4); break;
    case 0x9: channels.Volume[c] = volume_up(channels.Volume[c], y * 4); break;
    default: return;
    }
    channels.ChangeFlags[c] |= VolumeChanged;
}

}  // namespace zot
