// `kadmo play`: a small program of its own that plays one module through the player's
// entries, without the picture show, and shows the song on a text screen of its own
// (playhost/play_screen.h). Written like the show's host: it reaches the machine only
// through platform/, the four ZOT_ entries and the two that read what the screen shows
// (player/zot_info.h).
//
//   ZOT_init(module, HostRequestKb) -> on failure: exit code 1, the status kept
//   the screen drawn (ZOT_get_song_info, ZOT_get_channel_info)
//   keyboard handler on vector 09h (Esc sets a flag, every key is acknowledged), the
//   time played counted on vector 1Ch
//   ZOT_play(start position)
//   poll ZOT_get_position until Esc, or until the song has wrapped back to order 0
//   `loops` times and the first row after the last wrap has been read (so the song's
//   last row is heard to its end); after each row read and each second the screen's
//   changed cells are written, between them the processor waits in hlt
//   the cursor below the screen's box, ZOT_exit, vectors 09h and 1Ch restored, exit code 0
#pragma once

#include <stdint.h>

namespace zot {

// The longest module name the host takes, with its terminating zero.
inline constexpr uint32_t PlayHostNameSize = 128;

// The program's entry; ends with DOS function 4Ch. `module_file` is the DOS name of the
// module (cut to PlayHostNameSize - 1 characters); `loops` 0 plays until Esc.
void play_host_main(const char* module_file, uint16_t start_position, uint16_t loops);

// What ZOT_init returned (player/status.h); StatusNotYetCalled before it has.
uint16_t play_host_init_status();

}  // namespace zot
