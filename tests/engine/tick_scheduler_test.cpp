#include "platform/platform.h"
#include "tests/engine/engine_fixture.h"

#include <vector>

namespace zot::testing {
namespace {

// One channel at C-4 on a song of 64-row patterns, speed 6, one interrupt per tick, so
// that interrupt n (n = 1, 2, ...) is tick n and the rows are read on ticks 6, 12, ...
class TickSchedulerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        song_of(2, 64);
        start_at(0);
        channels.Note[0] = 48;
    }
    // Ticks up to and including the first row read.
    void first_row() { interrupts(6); }
    // The rate of C-4 with a slide offset, clamped into the table as the lookup does.
    static uint32_t sounding(int offset) {
        const int index = 48 * 64 + offset;
        return entry(index < 0 ? 0 : index >= 7680 ? 7678 : index);
    }
};

TEST_F(TickSchedulerTest, SpeedOneReadsARowOnEveryTickAndRunsNoEffect) {
    player.Song.TicksPerRow = 1;
    start_at(0);
    for (uint8_t r = 0; r < 4; ++r) set_cell(0, r, 0, {0xFF, 0xFF, 0x30, 0xA, 0x0F});
    interrupts(3);
    EXPECT_EQ(song.Row, 3);
    EXPECT_EQ(channels.Volume[0], 128);  // the slide never ran
}

TEST_F(TickSchedulerTest, SpeedZeroMakesARowLast256Ticks) {
    player.Song.TicksPerRow = 0;
    start_at(0);
    interrupts(255);
    EXPECT_EQ(song.Row, 0);
    interrupts(1);
    EXPECT_EQ(song.Row, 1);
    interrupts(255);
    EXPECT_EQ(song.Row, 1);
    interrupts(1);
    EXPECT_EQ(song.Row, 2);
}

TEST_F(TickSchedulerTest, TickLengthCountsInterruptsAndZeroActsAs256) {
    player.Song.MsPerTick = 3;
    start_at(0);
    interrupts(6 * 3 - 1);
    EXPECT_EQ(song.Row, 0);
    interrupts(1);
    EXPECT_EQ(song.Row, 1);

    player.Song.MsPerTick = 0;
    player.Song.TicksPerRow = 1;
    start_at(0);
    interrupts(255);
    EXPECT_EQ(song.Row, 0);
    interrupts(1);
    EXPECT_EQ(song.Row, 1);
}

TEST_F(TickSchedulerTest, TempoEffectGovernsItsOwnRow) {
    // F03 in row 0: the row lasts 3 ticks, so row 1 is read 3 ticks after row 0.
    set_cell(0, 0, 0, {0xFF, 0xFF, 0xFF, 0xF, 0x03});
    first_row();
    interrupts(2);
    EXPECT_EQ(song.Row, 1);
    interrupts(1);
    EXPECT_EQ(song.Row, 2);
}

TEST_F(TickSchedulerTest, VolumeSlideClampsAndContinuesFromMemory) {
    struct Case { const char* name; uint8_t from; uint8_t parameter; std::vector<uint8_t> per_tick; };
    const Case cases[] = {
        {"up 60 from 250", 250, 0xF0, {255, 255, 255, 255, 255}},
        {"down 60 from 10", 10, 0x0F, {0, 0, 0, 0, 0}},
        {"down 4 from 252", 252, 0x01, {248, 244, 240, 236, 232}},
        {"down 60 from 252", 252, 0x0F, {192, 132, 72, 12, 0}},
    };
    for (const Case& c : cases) {
        SetUp();
        set_cell(0, 0, 0, {0xFF, 0xFF, 0xFF, 0xA, c.parameter});
        first_row();
        channels.Volume[0] = c.from;
        for (uint8_t v : c.per_tick) {
            interrupts(1);
            EXPECT_EQ(channels.Volume[0], v) << c.name;
        }
    }
    // A01 then A00 on the next row: 252 -> 232 -> 212.
    SetUp();
    set_cell(0, 0, 0, {0xFF, 0xFF, 0x50, 0xA, 0x01});
    set_cell(0, 1, 0, {0xFF, 0xFF, 0xFF, 0xA, 0x00});
    set_cell(0, 2, 0, {});
    first_row();
    interrupts(5);
    EXPECT_EQ(channels.Volume[0], 232);
    interrupts(6);
    EXPECT_EQ(channels.Volume[0], 212);
    interrupts(6);  // a row without the effect: the slide stops
    EXPECT_EQ(channels.Volume[0], 212);
    EXPECT_EQ(channels.EffectFlags[0], 0);  // the direction was down
}

TEST_F(TickSchedulerTest, ArpeggioRotatesOneStepPerTick) {
    driver = &Sb22SrndDriver;  // whose mixer voice follows every new step
    set_cell(0, 0, 0, {49, 1, 0xFF, 0x0, 0x37});
    first_row();
    const uint32_t note = entry(48 * 64), plus3 = entry(51 * 64), plus7 = entry(55 * 64);
    EXPECT_EQ(channels.Step[0], note);
    const uint32_t expected[] = {plus3, plus7, note, plus3, plus7};
    for (uint32_t step : expected) {
        interrupts(1);
        EXPECT_EQ(channels.Step[0], step);
        EXPECT_EQ(mix.MixStep[0], step);
    }
}

TEST_F(TickSchedulerTest, PitchSlides) {
    struct Case {
        const char* name;
        int16_t from;
        uint8_t effect, parameter;
        std::vector<int16_t> offsets;  // PitchOffset after each effect tick
        std::vector<int> step_offsets; // the offset that Step sounds after each tick
    };
    const Case cases[] = {
        {"up 8 from 0", 0, 0x1, 0x02, {8, 16, 24, 32, 40}, {8, 16, 24, 32, 40}},
        {"down 8 from 0 ends at once", 0, 0x2, 0x02, {-8, -8, -8, -8, -8}, {0, 0, 0, 0, 0}},
        {"down 8 from 20", 20, 0x2, 0x02, {12, 4, -4, -4, -4}, {12, 4, 4, 4, 4}},
        {"down 8 from -8 goes on", -8, 0x2, 0x02, {-16, -24, -32, -40, -48}, {-16, -24, -32, -40, -48}},
        {"up 8 from -20 ends past zero", -20, 0x1, 0x02, {-12, -4, 4, 4, 4}, {-12, -4, -4, -4, -4}},
        {"up 8 from -8 ends at zero", -8, 0x1, 0x02, {0, 0, 0, 0, 0}, {-8, -8, -8, -8, -8}},
        {"up 8 from -9 lands on -1 and goes on", -9, 0x1, 0x02, {-1, 7, 7, 7, 7}, {-1, -1, -1, -1, -1}},
        {"speed 0 resends the step", 12, 0x1, 0x10, {12, 12, 12, 12, 12}, {12, 12, 12, 12, 12}},
        {"up saturates", 32760, 0x1, 0x02, {32767, 32767, 32767, 32767, 32767}, {32767, 32767, 32767, 32767, 32767}},
        {"down saturates", -32760, 0x2, 0x02, {-32768, -32768, -32768, -32768, -32768}, {-32768, -32768, -32768, -32768, -32768}},
    };
    for (const Case& c : cases) {
        SetUp();
        set_cell(0, 0, 0, {0xFF, 0xFF, 0xFF, c.effect, c.parameter});
        channels.PitchOffset[0] = c.from;
        channels.Step[0] = sounding(c.from);  // the note as it sounded before the row
        first_row();
        for (size_t t = 0; t < c.offsets.size(); ++t) {
            interrupts(1);
            EXPECT_EQ(channels.PitchOffset[0], c.offsets[t]) << c.name << " tick " << t + 1;
            EXPECT_EQ(channels.Step[0], sounding(c.step_offsets[t])) << c.name << " tick " << t + 1;
        }
    }
}

TEST_F(TickSchedulerTest, DownSlideOnTheNextRowContinuesFromMinusEight) {
    driver = &Sb22SrndDriver;  // whose mixer voice follows every new step
    set_cell(0, 0, 0, {0xFF, 0xFF, 0xFF, 0x2, 0x02});
    set_cell(0, 1, 0, {0xFF, 0xFF, 0xFF, 0x2, 0x00});
    channels.Step[0] = entry(48 * 64);
    first_row();
    interrupts(5);
    EXPECT_EQ(channels.PitchOffset[0], -8);
    EXPECT_EQ(channels.Step[0], entry(48 * 64));
    interrupts(2);  // row tick, then the first effect tick of row 1
    EXPECT_EQ(channels.PitchOffset[0], -16);
    EXPECT_EQ(channels.Step[0], entry(48 * 64 - 16));
    EXPECT_EQ(mix.MixStep[0], entry(48 * 64 - 16));
}

TEST_F(TickSchedulerTest, RowTickClearsEffectFlagsButTheSlideDirection) {
    channels.EffectFlags[0] = 0xFF;
    first_row();
    EXPECT_EQ(channels.EffectFlags[0], VolumeSlideUp);
}

int user_ticks = 0;
void count_user_tick() { ++user_ticks; }

TEST_F(TickSchedulerTest, RaisesTheUserTickOnEveryInterruptAlsoBeforePlaying) {
    song.Playing = 0;
    run([] {
        user_ticks = 0;
        platform::dos_set_vector(0x1C, platform::InterruptVector{count_user_tick});
        for (int i = 0; i < 10; ++i) TickScheduler();
    });
    EXPECT_EQ(user_ticks, 10);
    // Not playing: nothing counts.
    EXPECT_EQ(song.InterruptCountdown, 1);
    EXPECT_EQ(song.TickCountdown, 6);
    EXPECT_EQ(song.Row, 0);
}

}  // namespace
}  // namespace zot::testing
