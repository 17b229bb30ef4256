/*
 * Tests how one row of pattern cells changes the channels and how the song position moves on
 * afterwards. Cells are written into the virtual machine's memory, then rows are read either
 * directly with read_rows or through the scheduler with interrupts. Both change the global channel
 * and song state, which the tests then inspect.
 */
#include "tests/engine/engine_fixture.h"

namespace zot::testing {
namespace {

class RowReaderTest : public EngineTest {
protected:
    void SetUp() override {
        // The base SetUp resets the program state, so it has to run before the song and
        // instruments are filled in. Instrument 2 gets no volume or panning, and the low clamp
        // case expects 0 for both.
        EngineTest::SetUp();
        song_of(2, 64);
        player.Instruments.SampleVolume[0] = 200;
        player.Instruments.SamplePanning[0] = 0x80;
        player.Instruments.SampleVolume[1] = 64;
        player.Instruments.SamplePanning[1] = 0xFF;
        player.Instruments.RelativeNote[1] = 60;
        player.Instruments.RelativeNote[2] = -60;
        start_at(0);
    }
};

// Note and instrument bytes count from 1: note 49 is stored as 48, instrument 1 as index 0. In
// these cases flag 2 is set where Step is recomputed, 4 where the volume is written and 8 where
// the pan is reloaded. Pan is the top four bits of the sample's panning, 0x80 giving 8. A volume
// byte v gives (v - 0x10) * 4, so 0x30 gives 128, but 0x50 gives 252 because 256 does not fit a
// byte.
TEST_F(RowReaderTest, AppliesEachCellToItsChannel) {
    struct Case {
        const char* name;
        Cell cell;
        uint8_t flags, instrument, note, volume, pan, sample_offset;
        int16_t pitch_offset;
        int step_index;  // -1: Step unchanged (stays 1234)
    };
    // Before each row the channel holds instrument 0, note 10, volume 100, pan 3,
    // sample offset 7, pitch offset 16 and Step 1234.
    const Case cases[] = {
        {"note and instrument", {49, 1}, 15, 0, 48, 200, 8, 0, 0, 3072},
        {"note only", {49}, 3, 0, 48, 100, 3, 7, 16, 3072 + 16},
        {"instrument only", {0xFF, 1}, 13, 0, 10, 200, 8, 0, 0, -1},
        {"key-off with instrument", {97, 1}, 13, 0, 10, 0, 8, 0, 0, -1},
        {"key-off alone", {97}, 4, 0, 10, 0, 3, 7, 16, -1},
        {"high note byte is key-off", {0xFE}, 4, 0, 10, 0, 3, 7, 16, -1},
        {"relative note clamps high", {96, 2}, 15, 1, 117, 64, 15, 0, 0, 117 * 64},
        {"relative note clamps low", {1, 3}, 15, 2, 0, 0, 0, 0, 0, 0},
        {"volume byte 0x50", {0xFF, 0xFF, 0x50}, 4, 0, 10, 252, 3, 7, 16, -1},
        {"volume byte 0x10", {0xFF, 0xFF, 0x10}, 4, 0, 10, 0, 3, 7, 16, -1},
        {"volume byte 0x30", {0xFF, 0xFF, 0x30}, 4, 0, 10, 128, 3, 7, 16, -1},
        {"volume overrides instrument", {49, 1, 0x20}, 15, 0, 48, 64, 8, 0, 0, 3072},
        {"effect overrides instrument", {0xFF, 1, 0xFF, 0xC, 0x10}, 13, 0, 10, 64, 8, 0, 0, -1},
        {"instrument byte 0 is index 255", {0xFF, 0}, 13, 255, 10, 0, 0, 0, 0, -1},
        {"empty cell", {}, 0, 0, 10, 100, 3, 7, 16, -1},
    };
    for (const Case& c : cases) {
        // Every field is set again because the previous case left its results here. ChangeFlags
        // starts at 0xFF so that the empty cell, which expects 0, shows that the reader clears old
        // flags.
        channels.Instrument[0] = 0;
        channels.Note[0] = 10;
        channels.Volume[0] = 100;
        channels.Pan[0] = 3;
        channels.SampleOffset[0] = 7;
        channels.PitchOffset[0] = 16;
        channels.Step[0] = 1234;
        channels.ChangeFlags[0] = 0xFF;
        // read_rows moves Row on, so it goes back to the row that set_cell rewrites.
        song.Row = 0;
        set_cell(0, 0, 0, c.cell);
        read_rows(1);
        EXPECT_EQ(channels.ChangeFlags[0], c.flags) << c.name;
        EXPECT_EQ(channels.Instrument[0], c.instrument) << c.name;
        EXPECT_EQ(channels.Note[0], c.note) << c.name;
        EXPECT_EQ(channels.Volume[0], c.volume) << c.name;
        EXPECT_EQ(channels.Pan[0], c.pan) << c.name;
        EXPECT_EQ(channels.SampleOffset[0], c.sample_offset) << c.name;
        EXPECT_EQ(channels.PitchOffset[0], c.pitch_offset) << c.name;
        EXPECT_EQ(channels.Step[0], c.step_index < 0 ? 1234u : entry(c.step_index)) << c.name;
    }
}

TEST_F(RowReaderTest, ChannelsTakeTheirOwnCellsOfTheRow) {
    // Cells are interleaved by channel: with 3 channels, row 2 starts 2 * 3 * 5 = 30 bytes into
    // the pattern and each channel's cell follows 5 bytes after the last.
    song_of(1, 4, 3);
    start_at(0);
    set_cell(0, 2, 0, {0xFF, 0xFF, 0x14});
    set_cell(0, 2, 1, {0xFF, 0xFF, 0x18});
    set_cell(0, 2, 2, {0xFF, 0xFF, 0x1C});
    song.Row = 2;
    read_rows(1);
    EXPECT_EQ(channels.Volume[0], 16);
    EXPECT_EQ(channels.Volume[1], 32);
    EXPECT_EQ(channels.Volume[2], 48);
    EXPECT_EQ(song.Row, 3);
}

TEST_F(RowReaderTest, PositionAdvancesAndWrapsToOrderZero) {
    player.OrderTable[0] = 1;  // order 0 plays pattern 1, order 1 pattern 0
    player.OrderTable[1] = 0;
    // start_at copies the pattern number out of OrderTable, so it must follow the swap.
    start_at(0);
    EXPECT_EQ(song.CurrentPattern, 1);
    read_rows(1);
    EXPECT_EQ(song.OrderPosition, 0);
    EXPECT_EQ(song.Row, 1);
    read_rows(63);
    EXPECT_EQ(song.OrderPosition, 1);
    EXPECT_EQ(song.Row, 0);
    EXPECT_EQ(song.CurrentPattern, 0);
    read_rows(64);
    EXPECT_EQ(song.OrderPosition, 0);
    EXPECT_EQ(song.Row, 0);
    EXPECT_EQ(song.CurrentPattern, 1);
}

TEST_F(RowReaderTest, PatternBreakEndsThePatternAfterTheWholeRow) {
    song_of(2, 64, 2);
    start_at(0);
    set_cell(0, 10, 0, {0xFF, 0xFF, 0xFF, 0xD, 0x05});
    set_cell(0, 10, 1, {0xFF, 0xFF, 0x20, 0xD, 0x00});  // a second D acts as the first
    song.Row = 10;
    read_rows(1);
    EXPECT_EQ(channels.Volume[1], 64);  // the channel after the break was still read
    EXPECT_EQ(song.OrderPosition, 1);
    // The D parameter 0x05 does not select a row: the next pattern starts at row 0.
    EXPECT_EQ(song.Row, 0);
    // In the last order position the break wraps to order 0.
    set_cell(1, 0, 0, {0xFF, 0xFF, 0xFF, 0xD, 0x00});
    read_rows(1);
    EXPECT_EQ(song.OrderPosition, 0);
    EXPECT_EQ(song.Row, 0);
}

TEST_F(RowReaderTest, PatternsOf256RowsPlayEveryRow) {
    // A row count of 256 would become 0 if it were kept in a single byte.
    song_of(2, 256, 1);
    start_at(0);
    read_rows(255);
    EXPECT_EQ(song.OrderPosition, 0);
    EXPECT_EQ(song.Row, 255);
    read_rows(1);
    EXPECT_EQ(song.OrderPosition, 1);
    EXPECT_EQ(song.Row, 0);
    // Effect D moves to the last of the 256 rows, so the next row is the next order's.
    set_cell(1, 3, 0, {0xFF, 0xFF, 0xFF, 0xD, 0x00});
    // Rows 0 to 3 are read; the break in row 3 leaves order 1, the last, and wraps to order 0.
    read_rows(4);
    EXPECT_EQ(song.OrderPosition, 0);
    EXPECT_EQ(song.Row, 0);
}

TEST_F(RowReaderTest, SongStartedAtOrderThreeReportsThreeZeroThenThreeOne) {
    song_of(5, 64);
    player.Song.TicksPerRow = 6;
    player.Song.MsPerTick = 20;
    // Called after the timing is set, because it loads both countdowns from it. A row then takes 6
    // * 20 = 120 interrupts, and Row still names row 0 after 119.
    start_at(3);
    interrupts(6 * 20 - 1);
    EXPECT_EQ(song.OrderPosition, 3);
    EXPECT_EQ(song.Row, 0);
    interrupts(1);
    EXPECT_EQ(song.OrderPosition, 3);
    EXPECT_EQ(song.Row, 1);
}

TEST_F(RowReaderTest, NoSoundStillReadsEveryRow) {
    set_cell(0, 0, 0, {49, 1});
    // At one interrupt per tick, 384 interrupts read 64 rows. The 63 empty rows after the first
    // leave Step as the note set it.
    interrupts(6 * 64);
    EXPECT_EQ(channels.Step[0], entry(3072));
    EXPECT_EQ(song.OrderPosition, 1);
    EXPECT_EQ(song.Row, 0);
}

}  // namespace
}  // namespace zot::testing
