/*
 * Defines the engine's shared state, zeroed at start; pitch_step needs FrequencyTable filled
 * first.
 */
#include "engine/channel_state.h"

namespace zot {

ChannelState channels;
SongState song;
FrequencyTableData FrequencyTable;

}  // namespace zot
