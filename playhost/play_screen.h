// The screen of `kadmo play` while a module plays: an 80 x 25 colour text screen written
// straight into the text buffer at B8000h, as DOS module players drew theirs. A box in
// code page 437's double lines on blue holds the module's name and file name, the
// device, the order position of the song's length, the pattern, the row, the time
// played, and one line per channel (one column up to 16 channels, two up to 32): the
// note, the instrument and a bar of the volume. After the first drawing only the cells
// of what changed are written again.
//
//   row 0        top of the box, " ZOT module player "
//   rows 1, 2    Name, File / Device, Order, Pattern, Row, Time
//   rows 4-19    the channels
//   row 21       the keys
//   row 22       bottom of the box; rows 23 and 24 stay black, the cursor on 23
#pragma once

#include <stdint.h>

#include "player/zot_info.h"

namespace zot {

// What the screen shows of the song's place.
struct ScreenPosition {
    uint16_t OrderPosition;
    uint8_t Row;
    uint16_t Pattern;
    uint16_t PatternRows;
    uint32_t Seconds;  // time played
};

inline constexpr uint32_t TextBufferAddress = 0xB8000;
inline constexpr uint8_t ScreenRows = 25;
inline constexpr uint8_t ScreenColumns = 80;

// Clears the screen and draws all of it: the box, what does not change while the song
// plays, and the place and channels as given. The cursor goes to the start of the first
// line below the box (ZOT_exit's text begins with a line break: it goes on the line
// after that, the screen's last).
void screen_open(const char* file_name, const ZotSongInfo& song, const ScreenPosition& place,
                 const ZotPlayInfo& channels);
// Writes the cells of whatever differs from what the screen shows.
void screen_update(const ScreenPosition& place, const ZotPlayInfo& channels);

}  // namespace zot
