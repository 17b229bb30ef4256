// What a host may show of the song besides its position: the module's name, channel
// count and length and the dialog's device (ZOT_get_song_info); the pattern, the time
// played and per channel the note, instrument and volume as the engine holds them
// (ZOT_get_play_info). Both only read.
#pragma once

#include <stdint.h>

namespace zot {

inline constexpr uint16_t SongNameBytes = 20;  // the XM header's module name

struct ZotSongInfo {
    char Name[SongNameBytes + 1];  // zero-terminated; trailing blanks and zeros cut
    uint16_t ChannelCount;         // 1..32
    uint16_t SongLength;           // order positions
    uint8_t Device;                // DeviceKind: 1 UltraSound, 2 SB 44 mono, 3 SB 22 srnd, 4 No sound
    uint16_t BasePort;             // meaningful for devices 1..3
    uint8_t SbIrq;                 // meaningful for devices 2 and 3
};

// ZotChannel::Flags bits.
enum : uint8_t {
    ChannelHasNote = 1,     // a note has been started on the channel since ZOT_play
    ChannelTriggered = 2,   // the row read last started the channel's sample
};

struct ZotChannel {
    uint8_t Note;        // semitones from C-0 (0..117), the instrument's relative note applied
    uint8_t Instrument;  // the pattern's instrument number minus 1
    uint8_t Volume;      // 0..255
    uint8_t Flags;
};

struct ZotPlayInfo {
    uint16_t Pattern;           // the pattern of the next row the player reads (with ZOT_get_position)
    uint16_t PatternRows;       // its rows, 1..256
    uint32_t PlayedInterrupts;  // timer interrupts (1,193,182 / 1193 Hz) since ZOT_play started the song
    ZotChannel Channels[32];    // the first ChannelCount entries are filled
};

// Status 1 while no module is loaded (before ZOT_init has succeeded, after ZOT_exit).
uint16_t ZOT_get_song_info(ZotSongInfo& info);
// Tests no state, as ZOT_get_position; reads without masking interrupts, so a row read
// may fall between two channels.
void ZOT_get_play_info(ZotPlayInfo& info);

}  // namespace zot
