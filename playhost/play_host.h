// `kadmo play`: a small program of its own that plays one module through the player's
// entries, without the picture show. It is program-side code, written like the demo host:
// it reaches the machine only through platform/ and the four ZOT_ entries, and keeps its
// state in one plain struct that the runner fills before the run and reads after it.
//
//   ZOT_init(module, PlayHostRequestKb) -> on failure: exit code 1, the status kept
//   keyboard handler on vector 09h (Esc sets a flag, every key is acknowledged)
//   ZOT_play(start position)
//   poll ZOT_get_position until Esc, or until the song has wrapped back to order 0
//   `Loops` times and the first row after the last wrap has been read (so the song's
//   last row is heard to its end)
//   ZOT_exit, vector 09h restored, exit code 0
#pragma once

#include <stdint.h>

#include "platform/platform.h"

namespace frontend {

inline constexpr uint32_t PlayHostRequestKb = 64;
inline constexpr uint16_t PlayHostNoStatus = 0xFFFF;

struct PlayHostState {
    // Set by the runner before the run.
    char ModuleName[128] = {};  // DOS name of the module, zero-terminated
    uint16_t StartPosition = 0;
    uint16_t Loops = 1;  // 0: until Esc
    // Kept by the program.
    uint16_t InitStatus = PlayHostNoStatus;
    uint8_t EscPressed = 0;
    uint16_t Wraps = 0;
    platform::InterruptVector SavedKeyboardVector;
};

extern PlayHostState play_host;

// The program's entry; ends with DOS function 4Ch.
void play_host_main();

}  // namespace frontend
