// All of the program's static data in one place, one instance per run, so that a test
// can give the program a fresh start (reset_program_state) as a new run of the DOS
// executable would have.
#pragma once

#include "engine/channel_state.h"
#include "output/output_state.h"
#include "player/player_state.h"

namespace zot {

extern PlayerData player;
extern ChannelState channels;
extern SongState song;
extern FrequencyTableData FrequencyTable;
extern GusState gus;
extern MixState mix;

// Every subsystem with static state of its own resets it here.
void reset_program_state();

}  // namespace zot
