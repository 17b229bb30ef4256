/*
 * Owns the player's data and resets it together with engine and output state, selecting
 * NoSoundDriver.
 */
#include "player/player_state.h"

namespace zot {

PlayerData player;

void reset_player_state() {
    player = PlayerData{};
    channels = ChannelState{};
    song = SongState{};
    FrequencyTable = FrequencyTableData{};
    gus = GusState{};
    mix = MixState{};
    driver = &NoSoundDriver;
}

}  // namespace zot
