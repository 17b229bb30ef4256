// The show's script: which picture belongs to which song position and row.
//
// SyncScript holds 17 blocks of 8 picture numbers; block b, row group g (pattern rows
// 8g..8g+7) is at flat index b * 8 + g. The current block changes only when the player
// reports one of the positions in BlockSetPoints; from position 29 on the show is over.
#pragma once

#include <stdint.h>

namespace zot {

inline constexpr uint16_t SyncBlockCount = 17;
inline constexpr uint16_t SyncBlockEntries = 8;
inline constexpr uint16_t SyncScriptEntries = SyncBlockCount * SyncBlockEntries;  // 136

extern const uint16_t SyncScript[SyncScriptEntries];

struct BlockSetPoint {
    uint16_t OrderPosition;
    uint16_t Block;
};
inline constexpr uint16_t BlockSetPointCount = 16;
extern const BlockSetPoint BlockSetPoints[BlockSetPointCount];

// The first order position that ends the show.
inline constexpr uint16_t ShowEndPosition = 29;

// Pictures numbered from here on bring their own palette; those below are shown in
// whatever palette was uploaded last.
inline constexpr uint16_t FirstOwnPalettePicture = 17;

// Where the main loop stands in the script.
struct SyncCursor {
    uint16_t Block = 0;     // 0..16
    uint16_t RowGroup = 0;  // row / 8, 0..31
};

// The picture for a block and row group. Row groups of 8 and more (patterns longer than
// 64 rows) read on into the following blocks; an index past the table's end gives the
// table's last entry instead of reading beyond it.
uint16_t sync_picture(uint16_t block, uint16_t row_group);
inline uint16_t sync_picture(const SyncCursor& cursor) { return sync_picture(cursor.Block, cursor.RowGroup); }

// Takes in one polled position: the row group always, the block only at a set-point.
// Returns false when the position ends the show.
bool sync_follow(SyncCursor& cursor, uint16_t order_position, uint8_t row);

}  // namespace zot
