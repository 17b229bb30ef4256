// `kadmo play`: a small program of its own that plays one module through the player's
// entries, without the picture show. Written like the show's host: it reaches the machine
// only through platform/ and the four ZOT_ entries.
//
//   ZOT_init(module, PlayHostRequestKb) -> on failure: exit code 1, the status kept
//   keyboard handler on vector 09h (Esc sets a flag, every key is acknowledged)
//   ZOT_play(start position)
//   poll ZOT_get_position until Esc, or until the song has wrapped back to order 0
//   `loops` times and the first row after the last wrap has been read (so the song's
//   last row is heard to its end)
//   ZOT_exit, vector 09h restored, exit code 0
#pragma once

#include <stdint.h>

namespace zot {

// The show's own request: `play` loads every module the show would load.
inline constexpr uint32_t PlayHostRequestKb = 3000;
// The longest module name the host takes, with its terminating zero.
inline constexpr uint32_t PlayHostNameSize = 128;

// The program's entry; ends with DOS function 4Ch. `module_file` is the DOS name of the
// module (cut to PlayHostNameSize - 1 characters); `loops` 0 plays until Esc.
void play_host_main(const char* module_file, uint16_t start_position, uint16_t loops);

// What ZOT_init returned (player/status.h); StatusNotYetCalled before it has.
uint16_t play_host_init_status();

}  // namespace zot
