// The player's two read-only entries for a host's screen.
#include "player/zot_info.h"

#include "engine/channel_state.h"
#include "player/player_state.h"
#include "player/status.h"

namespace zot {

// ZOT_get_song_info indexes player.SongName up to SongNameBytes, so a shorter array would be read
// past its end and a longer one cut without notice.
static_assert(sizeof PlayerData::SongName == SongNameBytes, "the loader keeps the header's whole name");

uint16_t ZOT_get_song_info(ZotSongInfo& info) {
    if (player.PlayerState == PlayerNotLoaded) return StatusWrongState;
    // The scan runs from the end, so blanks inside the name stay. A name of blanks and zeros only
    // ends at length 0 and is handed out as an empty string.
    uint16_t length = SongNameBytes;
    while (length > 0 && (player.SongName[length - 1] == ' ' || player.SongName[length - 1] == 0)) --length;
    for (uint16_t i = 0; i < length; ++i) info.Name[i] = static_cast<char>(player.SongName[i]);
    info.Name[length] = 0;
    info.ChannelCount = player.Song.ChannelCount;
    info.SongLength = player.Song.SongLength;
    info.Device = player.Config.Device;
    info.BasePort = player.Config.BasePort;
    info.SbIrq = player.Config.SbIrq;
    return StatusOk;
}

void ZOT_get_play_info(ZotPlayInfo& info) {
    // Read once, so that Pattern and PatternRows name the same pattern even if a timer interrupt
    // moves the song on in between.
    const uint8_t pattern = static_cast<uint8_t>(song.CurrentPattern);
    info.Pattern = pattern;
    info.PatternRows = player.PatternRows[pattern];
    info.PlayedInterrupts = song.PlayedInterrupts;
    // Keeps c inside Channels; entries from count on are left as the caller had them.
    const uint16_t count = player.Song.ChannelCount < MaxChannels ? player.Song.ChannelCount : MaxChannels;
    for (uint16_t c = 0; c < count; ++c) {
        ZotChannel& out = info.Channels[c];
        out.Note = channels.Note[c];
        out.Instrument = channels.Instrument[c];
        out.Volume = channels.Volume[c];
        // Step is 0 only until the channel's first note.
        out.Flags = static_cast<uint8_t>((channels.Step[c] != 0 ? ChannelHasNote : 0) |
                                         (channels.ChangeFlags[c] & Trigger ? ChannelTriggered : 0));
    }
}

}  // namespace zot
