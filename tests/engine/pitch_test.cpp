/*
 * Checks the table that turns a pitch into a playback rate, and the lookup that reads it. The
 * table is indexed in 1/64 semitones, so 64 entries span a semitone and 768 an octave, with 8363
 * Hz for C-4 at entry 3072. The fixture resets the global state and builds the table before each
 * test; step() then fills in channel 0 and runs the lookup on it.
 */
#include "engine/engine.h"
#include "host/program_state.h"
#include "player/player_state.h"

#include <gtest/gtest.h>

namespace zot {
namespace {

class Pitch : public ::testing::Test {
protected:
    void SetUp() override {
        reset_program_state();
        build_frequency_table();
    }
    // Channel 0 at a note, on instrument 0 with the given finetune.
    uint32_t step(uint8_t note, int8_t finetune = 0, int16_t offset = 0, uint16_t extra = 0) {
        channels.Note[0] = note;
        channels.Instrument[0] = 0;
        player.Instruments.SampleFinetune[0] = finetune;
        channels.PitchOffset[0] = offset;
        return pitch_step(0, extra);
    }
};

// Halving entry 6912 (267616) four times gives entry 3840 (16726), and once more entry 3072
// (8363).
TEST_F(Pitch, FrequencyTableCheckValues) {
    struct Case { int index; uint32_t hz; };
    const Case cases[] = {
        {0, 522},        {64, 553},       {768, 1045},     {3072, 8363},
        {3840, 16726},   {6910, 267133},  {6911, 267374},  {6912, 267616},
        {7000, 289738},  {7239, 359489},  {7678, 534267},  {7679, 534749},
    };
    for (const Case& c : cases) EXPECT_EQ(FrequencyTable.Entries[c.index], c.hz) << "entry " << c.index;
}

TEST_F(Pitch, EveryLowerEntryIsHalfTheOneAnOctaveUp) {
    // Stopping 768 entries short keeps i + 768 inside the table; the top octave has none above it.
    for (int i = 0; i < FrequencyTableSize - 768; ++i)
        ASSERT_EQ(FrequencyTable.Entries[i], FrequencyTable.Entries[i + 768] >> 1) << "entry " << i;
    // Running it again gives the same table.
    const FrequencyTableData first = FrequencyTable;
    build_frequency_table();
    for (int i = 0; i < FrequencyTableSize; ++i) ASSERT_EQ(FrequencyTable.Entries[i], first.Entries[i]);
}

// The index is note * 64 + (finetune >> 1) + offset + extra, so note 49 with finetune -128 gives
// 3136 - 64 = 3072. An index of 7680 or more reads entry 7678, not the last entry, 7679.
TEST_F(Pitch, StepFromNoteFinetuneOffsetAndSemitones) {
    struct Case { uint8_t note; int8_t finetune; int16_t offset; uint16_t extra; uint32_t hz; };
    const Case cases[] = {
        {48, 0, 0, 0, 8363},          // C-4
        {49, 0, 0, 0, 8860},
        {60, 0, 0, 0, 16726},         // C-5
        {49, -128, 0, 0, 8363},       // finetune -128 is one semitone down
        {48, 0, 0, 12 * 64, 16726},   // semitone offset an octave up
        {48, 0, 64, 0, 8860},         // a slide offset of one semitone
        {48, -1, 0, 0, 8355},         // -1 >> 1 = -1: entry 3071 = 534749 / 64
        {48, -3, 0, 0, 8347},         // -3 >> 1 = -2: entry 3070 = 534267 / 64
        {48, 127, 0, 0, 8852},        // 127 >> 1 = 63: entry 3135 = 283273 / 32
        {0, -2, 0, 0, 522},           // below zero clamps to entry 0
        {0, 0, -32768, 0, 522},
        {117, 0, 0, 960, 534267},     // 7488 + 960 >= 7680: entry 7678
        {117, 0, 191, 0, 534749},     // exactly 7679
        {117, 0, 192, 0, 534267},     // 7680
    };
    for (const Case& c : cases) {
        EXPECT_EQ(step(c.note, c.finetune, c.offset, c.extra), c.hz)
            << "note " << int(c.note) << " finetune " << int(c.finetune) << " offset " << c.offset
            << " extra " << c.extra;
    }
}

}  // namespace
}  // namespace zot
