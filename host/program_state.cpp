/*
 * Resets the player's state, then the host's, before a run.
 */
#include "host/program_state.h"

#include "host/host.h"
#include "player/player_state.h"

namespace zot {

void reset_program_state() {
    reset_player_state();
    reset_host_state();
}

}  // namespace zot
