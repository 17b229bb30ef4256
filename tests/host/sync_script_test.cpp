#include "host/sync_script.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zot {
namespace {

// The cursor after the player has reported these (position, row) pairs in turn.
SyncCursor after(std::initializer_list<std::pair<uint16_t, uint8_t>> polls) {
    SyncCursor cursor;
    for (const auto& [position, row] : polls) EXPECT_TRUE(sync_follow(cursor, position, row));
    return cursor;
}

TEST(SyncScript, FirstPassShowsPicture4) {
    EXPECT_EQ(sync_picture(SyncCursor{}), 4);
}

TEST(SyncScript, RowGroupIsTheRowDividedBy8) {
    const struct {
        uint8_t row;
        uint16_t group;
    } cases[] = {{0, 0}, {7, 0}, {8, 1}, {15, 1}, {16, 2}, {63, 7}, {64, 8}, {255, 31}};
    for (const auto& c : cases) {
        SyncCursor cursor;
        EXPECT_TRUE(sync_follow(cursor, 0, c.row));
        EXPECT_EQ(cursor.RowGroup, c.group) << "row " << int(c.row);
    }
}

TEST(SyncScript, BlockChangesOnlyAtSetPoints) {
    EXPECT_EQ(after({{0, 0}, {1, 0}, {2, 63}}).Block, 0);
    EXPECT_EQ(after({{0, 0}, {3, 0}}).Block, 1);
    EXPECT_EQ(after({{3, 0}, {4, 0}, {5, 0}}).Block, 2);
    // Position 5 is no set-point: without position 4 the block stays what it was.
    EXPECT_EQ(after({{3, 0}, {5, 0}}).Block, 1);
    EXPECT_EQ(after({{5, 0}}).Block, 0);
    // A song that goes back (wrap to order 0) keeps the block last set.
    EXPECT_EQ(after({{20, 0}, {21, 0}, {0, 0}, {1, 0}}).Block, 12);
}

TEST(SyncScript, SongInOrderWalksTheBlocks) {
    // Block for positions 0..28 of a song that plays its orders in sequence.
    const uint16_t expected[29] = {0, 0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 8,
                                   8, 9, 9, 10, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16};
    SyncCursor cursor;
    for (uint16_t position = 0; position < 29; ++position) {
        ASSERT_TRUE(sync_follow(cursor, position, 0));
        EXPECT_EQ(cursor.Block, expected[position]) << "position " << position;
    }
}

TEST(SyncScript, PositionTwentyNineOrMoreEndsTheShow) {
    for (uint16_t position : {29, 30, 255, 0xFFFF}) {
        SyncCursor cursor;
        EXPECT_FALSE(sync_follow(cursor, position, 0)) << position;
    }
    SyncCursor cursor;
    EXPECT_TRUE(sync_follow(cursor, 28, 63));
}

TEST(SyncScript, PicturesAtTheLastBlock) {
    EXPECT_EQ(sync_picture(after({{28, 0}})), 32);
    EXPECT_EQ(sync_picture(after({{28, 8}})), 14);
}

TEST(SyncScript, PicturesOfSomeBlocks) {
    // Spot checks of the table, block by block: (block, group) -> picture.
    const struct {
        uint16_t block, group, picture;
    } cases[] = {{0, 1, 14}, {1, 2, 8}, {2, 7, 3}, {4, 0, 12}, {5, 6, 9}, {6, 1, 1}, {7, 3, 5},
                 {8, 3, 7},  {9, 0, 11}, {10, 2, 17}, {10, 6, 18}, {11, 2, 19}, {12, 2, 22},
                 {13, 2, 29}, {14, 1, 24}, {15, 4, 30}, {15, 6, 31}, {16, 3, 32}, {16, 2, 14}};
    for (const auto& c : cases)
        EXPECT_EQ(sync_picture(c.block, c.group), c.picture) << "block " << c.block << " group " << c.group;
    // Picture 16 is loaded but never named.
    for (uint16_t i = 0; i < SyncScriptEntries; ++i) EXPECT_NE(SyncScript[i], 16) << i;
}

TEST(SyncScript, LongPatternsReadOnIntoTheNextBlocksButNotPastTheTable) {
    // Block 3, row 64: flat index 32, block 4's first entry.
    EXPECT_EQ(sync_picture(after({{6, 64}})), 12);
    EXPECT_EQ(sync_picture(3, 9), 12);
    EXPECT_EQ(sync_picture(3, 10), 13);
    // Index 135 is the table's last entry; everything past it shows that entry.
    EXPECT_EQ(sync_picture(16, 7), 32);
    EXPECT_EQ(sync_picture(16, 8), 32);
    EXPECT_EQ(sync_picture(15, 16), 32);
    EXPECT_EQ(sync_picture(14, 24), 32);
    EXPECT_EQ(sync_picture(16, 31), 32);
    EXPECT_EQ(sync_picture(0xFFFF, 0xFFFF), 32);
}

}  // namespace
}  // namespace zot
