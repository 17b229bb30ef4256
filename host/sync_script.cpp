/*
 * Turns the polled song position into a picture number. sync_follow stores the row group and, at a
 * set-point, the block in the caller's cursor; sync_picture then uses both to index one flat
 * table. A block stays current until another set-point is seen, so a set-point position that no
 * poll catches leaves the old block showing.
 */
#include "host/sync_script.h"

namespace zot {

// clang-format off
const uint16_t SyncScript[SyncScriptEntries] = {
    /*  0 */  4, 14,  4, 14,  4, 14,  4, 14,
    /*  1 */  4, 14,  8, 14,  4, 14,  8, 14,
    /*  2 */  2,  3,  2,  3,  2,  3,  2,  3,
    /*  3 */ 13, 15, 13, 15, 13, 15, 13, 15,
    /*  4 */ 12, 12, 13, 15, 13, 15, 13, 15,
    /*  5 */ 10, 10, 13, 15, 13, 15,  9,  9,
    /*  6 */  0,  1,  0,  1,  0,  1,  0,  1,
    /*  7 */  5, 14,  5,  5, 14,  5, 14,  5,
    /*  8 */  4,  6,  6,  7,  4,  8,  6,  7,
    /*  9 */ 11, 14, 11, 14, 11, 14, 11, 14,
    /* 10 */  4, 14, 17, 14, 17, 14, 18, 14,
    /* 11 */ 18, 14, 19, 14, 19, 14, 19, 14,
    /* 12 */ 20, 21, 22, 14, 20, 21, 22, 14,
    /* 13 */ 26, 14, 29, 14, 26, 14, 29, 14,
    /* 14 */ 23, 24, 25, 14, 23, 24, 25, 14,
    /* 15 */ 27, 14, 28, 14, 30, 14, 31, 14,
    /* 16 */ 32, 14, 14, 32, 14, 32, 32, 32,
};

const BlockSetPoint BlockSetPoints[BlockSetPointCount] = {
    { 3,  1}, { 4,  2}, { 6,  3}, { 8,  4}, {10,  5}, {12,  6}, {13,  7}, {14,  8},
    {16,  9}, {18, 10}, {19, 11}, {20, 12}, {22, 13}, {24, 14}, {26, 15}, {28, 16},
};
// clang-format on

uint16_t sync_picture(uint16_t block, uint16_t row_group) {
    // Block 2, row group 3 gives 2 * 8 + 3 = 19, which is picture 3.
    uint32_t index = uint32_t{block} * SyncBlockEntries + row_group;
    // Only patterns longer than 64 rows get here (block 16 from row 64, block 15 from
    // row 128, ...); the table ends, so its last entry stands in.
    if (index >= SyncScriptEntries) index = SyncScriptEntries - 1;
    return SyncScript[index];
}

bool sync_follow(SyncCursor& cursor, uint16_t order_position, uint8_t row) {
    cursor.RowGroup = static_cast<uint16_t>(row >> 3);
    // Position 5 matches no set-point, so the block 2 set at position 4 stays.
    for (const BlockSetPoint& point : BlockSetPoints)
        if (point.OrderPosition == order_position) cursor.Block = point.Block;
    return order_position < ShowEndPosition;
}

}  // namespace zot
