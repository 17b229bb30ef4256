/*
 * Calls start_effect and volume_column directly on channel 0 and checks what they leave in the
 * shared channels, song and player state. No interrupt is run, so the values are those of the
 * set-up alone, before a later tick could slide or step anything. Tables cover the effects that
 * need no history, while the tests of remembered parameters depend on the order of their calls,
 * each starting from what the one before left. Amounts come in the player's own scale: a volume or
 * pitch parameter is mostly multiplied by 4.
 */
#include "tests/engine/engine_fixture.h"

namespace zot::testing {
namespace {

// Puts channel 0 in a known state that the expected numbers below are computed from; a changed
// start value means recomputing them.
class EffectsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        song_of(2, 64);
        start_at(0);
        // Notes count from 0 here, so C-4 is 48, while a pattern cell holds 49 for it.
        channels.Note[0] = 48;
        channels.Volume[0] = 100;
        // An arbitrary mark, not the step of C-4, so that a set-up which recomputed Step would
        // show.
        channels.Step[0] = 1234;
    }
};

// Each effect's row-time set-up, from a channel at C-4, volume 100, Step 1234, no flags.
TEST_F(EffectsTest, RowTimeSetUp) {
    // The fields after the parameter are the whole state expected afterwards, including what must
    // stay at its start value.
    struct Case {
        const char* name;
        uint8_t effect, parameter;
        uint8_t volume, pan, sample_offset, change_flags, effect_flags;
        int16_t pitch_offset;
        uint16_t up_speed, down_speed;
        uint8_t slide_amount;
    };
    // Volumes stop at 63 before scaling: C40 and CFF both give 63 * 4 = 252. Pitch slides take the
    // low digit, so 112 gives 2 * 4 = 8. A high digit of E or F with a low digit other than 0
    // moves PitchOffset at once and sets no slide flag: 2FF gives -(15 * 4) = -60. With a low
    // digit of 0, as in 1E0, it remains an ordinary slide.
    const Case cases[] = {
        {"000 nothing", 0x0, 0x00, 100, 0, 0, 0, 0, 0, 0, 0, 0},
        {"C40", 0xC, 0x40, 252, 0, 0, VolumeChanged, 0, 0, 0, 0, 0},
        {"C3F", 0xC, 0x3F, 252, 0, 0, VolumeChanged, 0, 0, 0, 0, 0},
        {"CFF", 0xC, 0xFF, 252, 0, 0, VolumeChanged, 0, 0, 0, 0, 0},
        {"C00", 0xC, 0x00, 0, 0, 0, VolumeChanged, 0, 0, 0, 0, 0},
        {"8F0", 0x8, 0xF0, 100, 15, 0, PanChanged, 0, 0, 0, 0, 0},
        {"880", 0x8, 0x8F, 100, 8, 0, PanChanged, 0, 0, 0, 0, 0},
        {"800", 0x8, 0x00, 100, 0, 0, PanChanged, 0, 0, 0, 0, 0},
        {"9A7", 0x9, 0xA7, 100, 0, 0xA7, 0, 0, 0, 0, 0, 0},
        {"A01 down", 0xA, 0x01, 100, 0, 0, 0, VolumeSlide, 0, 0, 0, 4},
        {"A0F down", 0xA, 0x0F, 100, 0, 0, 0, VolumeSlide, 0, 0, 0, 60},
        {"A12 up, x wins", 0xA, 0x12, 100, 0, 0, 0, VolumeSlide | VolumeSlideUp, 0, 0, 0, 4},
        {"AF0 up", 0xA, 0xF0, 100, 0, 0, 0, VolumeSlide | VolumeSlideUp, 0, 0, 0, 60},
        {"112", 0x1, 0x12, 100, 0, 0, 0, PitchSlide | PitchSlideUp, 0, 8, 0, 0},
        {"110 speed 0", 0x1, 0x10, 100, 0, 0, 0, PitchSlide | PitchSlideUp, 0, 0, 0, 0},
        {"1E0 still a slide", 0x1, 0xE0, 100, 0, 0, 0, PitchSlide | PitchSlideUp, 0, 0, 0, 0},
        {"1F4 sets the offset", 0x1, 0xF4, 100, 0, 0, 0, 0, 16, 0, 0, 0},
        {"1E1", 0x1, 0xE1, 100, 0, 0, 0, 0, 4, 0, 0, 0},
        {"203", 0x2, 0x03, 100, 0, 0, 0, PitchSlide, 0, 0, 12, 0},
        {"2F4 sets the offset", 0x2, 0xF4, 100, 0, 0, 0, 0, -16, 0, 0, 0},
        {"2FF", 0x2, 0xFF, 100, 0, 0, 0, 0, -60, 0, 0, 0},
        {"EA3", 0xE, 0xA3, 112, 0, 0, VolumeChanged, 0, 0, 0, 0, 0},
        {"EB3", 0xE, 0xB3, 88, 0, 0, VolumeChanged, 0, 0, 0, 0, 0},
        {"E13 not played", 0xE, 0x13, 100, 0, 0, 0, 0, 0, 0, 0, 0},
        {"3xx not played", 0x3, 0x55, 100, 0, 0, 0, 0, 0, 0, 0, 0},
        {"4xx not played", 0x4, 0x55, 100, 0, 0, 0, 0, 0, 0, 0, 0},
        {"5xx not played", 0x5, 0x55, 100, 0, 0, 0, 0, 0, 0, 0, 0},
        {"6xx not played", 0x6, 0x55, 100, 0, 0, 0, 0, 0, 0, 0, 0},
        {"7xx not played", 0x7, 0x55, 100, 0, 0, 0, 0, 0, 0, 0, 0},
        {"Bxx not played", 0xB, 0x01, 100, 0, 0, 0, 0, 0, 0, 0, 0},
        {"effect 0x10 not played", 0x10, 0x01, 100, 0, 0, 0, 0, 0, 0, 0, 0},
        {"effect 0xFF not played", 0xFF, 0xFF, 100, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Start afresh for each case: parameters of 0 reuse remembered speeds, so 110 would
        // otherwise pick up a speed from an earlier case.
        SetUp();
        start_effect(0, c.effect, c.parameter);
        EXPECT_EQ(channels.Volume[0], c.volume) << c.name;
        EXPECT_EQ(channels.Pan[0], c.pan) << c.name;
        EXPECT_EQ(channels.SampleOffset[0], c.sample_offset) << c.name;
        EXPECT_EQ(channels.ChangeFlags[0], c.change_flags) << c.name;
        EXPECT_EQ(channels.EffectFlags[0], c.effect_flags) << c.name;
        EXPECT_EQ(channels.PitchOffset[0], c.pitch_offset) << c.name;
        EXPECT_EQ(channels.SlideUpSpeed[0], c.up_speed) << c.name;
        EXPECT_EQ(channels.SlideDownSpeed[0], c.down_speed) << c.name;
        EXPECT_EQ(channels.VolumeSlideAmount[0], c.slide_amount) << c.name;
        EXPECT_EQ(channels.Step[0], 1234u) << c.name;  // no set-up touches Step
        // Song position and timing must also stay put, which is how an unplayed effect such as Bxx
        // is shown to do nothing.
        EXPECT_EQ(song.Row, 0) << c.name;
        EXPECT_EQ(player.Song.TicksPerRow, 6) << c.name;
        EXPECT_EQ(player.Song.MsPerTick, 1) << c.name;
    }
}

TEST_F(EffectsTest, MemoriesOfZeroParameters) {
    start_effect(0, 0x1, 0x05);
    start_effect(0, 0x2, 0x07);
    // Drops the slide flags but not the speeds, so the next call has to set the flags again and
    // take 5 * 4 = 20 from memory.
    channels.EffectFlags[0] = 0;
    start_effect(0, 0x1, 0x00);
    EXPECT_EQ(channels.EffectFlags[0], PitchSlide | PitchSlideUp);
    EXPECT_EQ(channels.SlideUpSpeed[0], 20);
    start_effect(0, 0x2, 0x00);  // clears the up direction, keeps its own speed
    EXPECT_EQ(channels.EffectFlags[0], PitchSlide);
    EXPECT_EQ(channels.SlideDownSpeed[0], 28);
    EXPECT_EQ(channels.SlideUpSpeed[0], 20);

    channels.EffectFlags[0] = 0;
    start_effect(0, 0xA, 0x30);
    // The direction bit outlives the row and serves as the memory of A00: it slides up again by 3
    // * 4 = 12. A02 then has to clear that bit.
    channels.EffectFlags[0] &= VolumeSlideUp;  // what the next row tick leaves
    start_effect(0, 0xA, 0x00);
    EXPECT_EQ(channels.EffectFlags[0], VolumeSlide | VolumeSlideUp);
    EXPECT_EQ(channels.VolumeSlideAmount[0], 12);
    start_effect(0, 0xA, 0x02);
    EXPECT_EQ(channels.EffectFlags[0], VolumeSlide);
    EXPECT_EQ(channels.VolumeSlideAmount[0], 8);
}

TEST_F(EffectsTest, FineVolumeSlidesShareOneMemoryAndSaturate) {
    start_effect(0, 0xE, 0xA3);
    EXPECT_EQ(channels.Volume[0], 112);
    // EA0 and EB0 both reuse the 3 of EA3, whichever way that went: 112 + 12 = 124, then back to
    // 112. The memory holds the bare digit, not the scaled amount.
    start_effect(0, 0xE, 0xA0);
    EXPECT_EQ(channels.Volume[0], 124);
    start_effect(0, 0xE, 0xB0);
    EXPECT_EQ(channels.Volume[0], 112);
    EXPECT_EQ(channels.FineVolumeMemory[0], 3);
    channels.Volume[0] = 250;
    // 250 + 60 stops at 255 instead of wrapping. It also puts 15 in the shared memory, which EB0
    // below needs: 50 - 60 stops at 0, where the old 3 would give 38.
    start_effect(0, 0xE, 0xAF);
    EXPECT_EQ(channels.Volume[0], 255);
    channels.Volume[0] = 50;
    start_effect(0, 0xE, 0xB0);
    EXPECT_EQ(channels.Volume[0], 0);
}

TEST_F(EffectsTest, ArpeggioStepsFromTheCurrentNote) {
    // The high digit is the first step and the low digit the second, both counted from note 48: 48
    // + 3 = 51 and 48 + 7 = 55. A semitone is 64 table entries.
    start_effect(0, 0x0, 0x37);
    EXPECT_EQ(channels.ArpStep1[0], entry(51 * 64));  // D#-4
    EXPECT_EQ(channels.ArpStep2[0], entry(55 * 64));  // G-4
    EXPECT_EQ(channels.EffectFlags[0], Arpeggio);
    EXPECT_EQ(channels.Step[0], 1234u);
    // Finetune and PitchOffset count as in every pitch computation.
    player.Instruments.SampleFinetune[0] = -128;
    channels.PitchOffset[0] = 16;
    start_effect(0, 0x0, 0xF0);
    // A finetune of -128 lowers the pitch by 64 entries, one semitone, and PitchOffset adds its 16
    // unscaled. The low digit 0 leaves the second step on note 48 itself.
    EXPECT_EQ(channels.ArpStep1[0], entry(63 * 64 - 64 + 16));
    EXPECT_EQ(channels.ArpStep2[0], entry(48 * 64 - 64 + 16));
}

TEST_F(EffectsTest, SpeedTempoAndPatternBreak) {
    struct Case { uint8_t parameter; uint8_t ticks_per_row, tick_countdown, ms_per_tick, interrupt_countdown; };
    // Parameters below 0x20 set the speed and restart the tick countdown; from 0x20 on they set
    // the tempo and restart the interrupt countdown. The tempo values fit two divisions that each
    // drop the remainder: 32 * 2 / 5 = 12, then 1000 / 12 = 83, where a single 2500 / 32 would
    // give 78.
    const Case cases[] = {
        {0x03, 3, 3, 1, 9},  {0x00, 0, 0, 1, 9},   {0x1F, 31, 31, 1, 9},
        {0x20, 6, 5, 83, 83}, {0x40, 6, 5, 40, 40}, {0x64, 6, 5, 25, 25},
        {0x78, 6, 5, 20, 20}, {0x7D, 6, 5, 20, 20}, {0x80, 6, 5, 19, 19},
        {0x96, 6, 5, 16, 16}, {0xC8, 6, 5, 12, 12}, {0xFF, 6, 5, 9, 9},
    };
    for (const Case& c : cases) {
        player.Song.TicksPerRow = 6;
        player.Song.MsPerTick = 1;
        song.TickCountdown = 5;
        song.InterruptCountdown = 9;
        start_effect(0, 0xF, c.parameter);
        EXPECT_EQ(player.Song.TicksPerRow, c.ticks_per_row) << int(c.parameter);
        EXPECT_EQ(song.TickCountdown, c.tick_countdown) << int(c.parameter);
        EXPECT_EQ(player.Song.MsPerTick, c.ms_per_tick) << int(c.parameter);
        EXPECT_EQ(song.InterruptCountdown, c.interrupt_countdown) << int(c.parameter);
    }
    // The break moves Row to the last row of the current pattern, 40 - 1 = 39; the parameter 5
    // does not show in the result.
    player.PatternRows[1] = 40;
    song.CurrentPattern = 1;
    song.Row = 10;
    start_effect(0, 0xD, 0x05);
    EXPECT_EQ(song.Row, 39);
}

TEST_F(EffectsTest, VolumeColumn) {
    struct Case { uint8_t value; uint8_t before, after, flags; };
    // 6x and 7x move the volume by 16 a unit (0x63: 100 - 48 = 52), 8x and 9x by 4 (0x85: 100 - 20
    // = 80), held within 0 to 255. An amount of 0 still raises VolumeChanged, whereas the values
    // that are not volume commands here leave the flag clear.
    const Case cases[] = {
        {0x7F, 100, 255, VolumeChanged}, {0x6F, 100, 0, VolumeChanged},
        {0x63, 100, 52, VolumeChanged},  {0x73, 100, 148, VolumeChanged},
        {0x85, 100, 80, VolumeChanged},  {0x95, 100, 120, VolumeChanged},
        {0x8F, 40, 0, VolumeChanged},    {0x9F, 250, 255, VolumeChanged},
        {0x60, 100, 100, VolumeChanged}, {0x90, 100, 100, VolumeChanged},
        {0x00, 100, 100, 0},             {0x0F, 100, 100, 0},
        {0x51, 100, 100, 0},             {0x5F, 100, 100, 0},
        {0xA5, 100, 100, 0},             {0xC8, 100, 100, 0},
        {0xFE, 100, 100, 0},
    };
    for (const Case& c : cases) {
        channels.Volume[0] = c.before;
        // Cleared by hand, since a flag left by the case before would fail those that expect none.
        channels.ChangeFlags[0] = 0;
        volume_column(0, c.value);
        EXPECT_EQ(channels.Volume[0], c.after) << int(c.value);
        EXPECT_EQ(channels.ChangeFlags[0], c.flags) << int(c.value);
    }
}

}  // namespace
}  // namespace zot::testing
