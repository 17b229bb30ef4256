#include "host/program_state.h"

namespace zot {

PlayerData player;
ChannelState channels;
SongState song;
FrequencyTableData FrequencyTable;
GusState gus;
MixState mix;

void reset_host_state();

void reset_program_state() {
    player = PlayerData{};
    channels = ChannelState{};
    song = SongState{};
    FrequencyTable = FrequencyTableData{};
    gus = GusState{};
    mix = MixState{};
    reset_host_state();
}

}  // namespace zot
