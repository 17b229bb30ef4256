// The row reader: one row of pattern cells into ChannelState, then the song position
// moves on; update_voices hands the row to the output driver.
#include "engine/engine.h"
#include "player/player_state.h"
#include "output/driver.h"
#include "platform/platform.h"

namespace zot {

namespace {

inline constexpr uint8_t CellEmpty = 0xFF;
inline constexpr uint8_t FirstKeyOff = 97;
inline constexpr int16_t HighestNote = 117;
inline constexpr uint32_t CellBytes = 5;

void read_cell(uint8_t c, uint32_t cell) {
    const uint8_t note = platform::flat_read8(cell + 0);
    const uint8_t instrument = platform::flat_read8(cell + 1);
    const uint8_t volume = platform::flat_read8(cell + 2);
    const uint8_t effect = platform::flat_read8(cell + 3);
    const uint8_t parameter = platform::flat_read8(cell + 4);
    const InstrumentTables& tables = player.Instruments;

    channels.ChangeFlags[c] = 0;

    // An instrument byte resets the channel to the instrument's defaults.
    if (instrument != CellEmpty) {
        const uint8_t i = uint8_t(instrument - 1);
        channels.SampleOffset[c] = 0;
        channels.Instrument[c] = i;
        channels.PitchOffset[c] = 0;
        channels.Volume[c] = tables.SampleVolume[i];
        channels.Pan[c] = tables.SamplePanning[i] >> 4;
        channels.ChangeFlags[c] |= Trigger | VolumeChanged | PanChanged;
    }

    if (note != CellEmpty) {
        if (note >= FirstKeyOff) {
            // Key-off only silences: the sample goes on running at volume 0.
            channels.Volume[c] = 0;
            channels.ChangeFlags[c] |= VolumeChanged;
        } else {
            int16_t n = int16_t(note - 1 + tables.RelativeNote[channels.Instrument[c]]);
            if (n < 0) n = 0;
            if (n > HighestNote) n = HighestNote;
            channels.Note[c] = uint8_t(n);
            channels.Step[c] = pitch_step(c, 0);
            channels.ChangeFlags[c] |= Trigger | StepChanged;
        }
    }

    if (volume != CellEmpty) {
        if (volume >= 0x10 && volume <= 0x50) {
            // 0x50 (volume 64) plays as 0x4F, so the top volume is 63 * 4 = 252.
            const uint8_t v = volume == 0x50 ? 0x4F : volume;
            channels.Volume[c] = uint8_t((v - 0x10) * 4);
            channels.ChangeFlags[c] |= VolumeChanged;
        } else {
            volume_column(c, volume);
        }
    }

    start_effect(c, effect, parameter);
}

}  // namespace

uint8_t engine_channel_count() {
    const uint16_t count = player.Song.ChannelCount;
    return uint8_t(count < MaxChannels ? count : MaxChannels);
}

void RowReader() {
    const uint8_t count = engine_channel_count();
    const uint32_t stride = player.Song.ChannelCount;
    // CurrentPattern comes from the 8-bit OrderTable, so it indexes the pattern tables.
    const uint8_t pattern = uint8_t(song.CurrentPattern);
    uint32_t cell = player.PatternStart[pattern] + uint32_t(song.Row) * stride * CellBytes;
    for (uint8_t c = 0; c < count; ++c, cell += CellBytes) read_cell(c, cell);

    // Effect D may have moved Row to the pattern's last row while the row was read.
    song.Row = uint16_t(song.Row + 1);
    if (song.Row >= player.PatternRows[uint8_t(song.CurrentPattern)]) {
        song.Row = 0;
        song.OrderPosition = uint16_t(song.OrderPosition + 1);
        // The OrderTable holds 256 entries; the loader refuses longer songs, and no
        // position past the table is ever used.
        if (song.OrderPosition >= player.Song.SongLength || song.OrderPosition >= 256)
            song.OrderPosition = 0;
    }
    song.CurrentPattern = player.OrderTable[song.OrderPosition & 0xFF];
}

void update_voices() {
    const uint8_t count = engine_channel_count();
    for (uint8_t c = 0; c < count; ++c) driver->voice_update(c);
}

}  // namespace zot
