// The state of a program just loaded: DOS gives every run of the executable fresh data,
// and on the virtual PC a run, or a test, asks for it here before the program starts.
#pragma once

namespace zot {

// The player's state (player/player_state.h) and the show host's.
void reset_program_state();

}  // namespace zot
