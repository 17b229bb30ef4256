#include "tests/output/gus_fixture.h"

namespace zot::testing {
namespace {

class GusVoiceTest : public GusTest {
protected:
    void SetUp() override {
        GusTest::SetUp();
        // Instrument 0: 4000 bytes from card address 0, forward loop 1000-3000.
        // Instrument 1: 500 bytes from 4000, no loop. Instrument 2: 100 bytes from 4500.
        auto& t = player.Instruments;
        t.SampleStart[0] = 0;
        t.SampleStart[1] = 4000;
        t.SampleStart[2] = 4500;
        for (int i = 3; i <= 256; ++i) t.SampleStart[i] = 4600;
        t.SampleType[0] = 1;
        t.LoopStart[0] = 1000;
        t.LoopEnd[0] = 3000;
        t.SampleType[1] = 0;
        t.LoopStart[1] = 10;
        t.LoopEnd[1] = 20;
        t.LoopStart[2] = 20;
        t.LoopEnd[2] = 80;
        player.SampleBytes = 4600;
        detect();
        gus.ActiveVoices = 4;
        run([] {
            gus_set_voices();
            gus_silence_all();
        });
    }
    std::vector<PortAccess> update(uint8_t c, uint8_t flags) {
        channels.ChangeFlags[c] = flags;
        return traced([c] { gus_voice_update(c); });
    }
    uint32_t position(uint8_t v) { return gf1().voice_position(v) >> 10; }
    uint32_t loop_start(uint8_t v) { return (uint32_t(card_read16(v, 0x82)) << 7) | (card_read16(v, 0x83) >> 9); }
    uint32_t end(uint8_t v) { return (uint32_t(card_read16(v, 0x84)) << 7) | (card_read16(v, 0x85) >> 9); }
};

// The voice is stopped before its addresses change and started only after frequency,
// volume and pan are written.
TEST_F(GusVoiceTest, TriggerStopsAddressesThenSoundThenStartsInLoopMode) {
    channels.Instrument[2] = 0;
    channels.SampleOffset[2] = 2;
    channels.Step[2] = 22050;
    channels.Volume[2] = 128;
    channels.Pan[2] = 12;
    const auto accesses = update(2, Trigger | StepChanged | VolumeChanged | PanChanged);

    Sequence s;
    s.voice(2).read8(0x8D).write_twice(0x0D, 0x03).read8(0x80).write_twice(0x00, 0x03);
    s.voice(2).read8(0x8D).write_twice(0x0D, 0x03);
    s.write16(0x0A, 512 >> 7).write16(0x0B, (512 & 0x7F) << 9);
    s.write16(0x02, 1000 >> 7).write16(0x03, (1000 & 0x7F) << 9);
    s.write16(0x04, 3000 >> 7).write16(0x05, (3000 & 0x7F) << 9);
    s.voice(2).write16(0x01, 512);
    s.voice(2).write16(0x09, 0xEFF0);
    s.voice(2).write8(0x0C, 12);
    s.voice(2).write_twice(0x00, 0x08);
    EXPECT_EQ(accesses, s.accesses);

    // The loop points do not move with the offset.
    EXPECT_EQ(position(2), 512u);
    EXPECT_EQ(loop_start(2), 1000u);
    EXPECT_EQ(end(2), 3000u);
    EXPECT_EQ(card_read8(2, 0x80), 0x08);
    EXPECT_EQ(channels.ChangeFlags[2], Trigger | StepChanged | VolumeChanged | PanChanged);  // left for the engine
}

TEST_F(GusVoiceTest, TypeByteChoosesEndAndLoopMode) {
    const struct {
        uint8_t type;
        uint32_t end;
        uint8_t mode;
    } cases[] = {{0, 4500, 0x00},  {1, 4080, 0x08},  {2, 4080, 0x18},  {3, 4080, 0x18},
                 {16, 4500, 0x00}, {17, 4080, 0x08}, {18, 4080, 0x18}, {19, 4080, 0x18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        player.Instruments.SampleType[1] = c.type;
        player.Instruments.LoopStart[1] = 20;
        player.Instruments.LoopEnd[1] = 80;
        channels.Instrument[0] = 1;
        update(0, Trigger);
        EXPECT_EQ(position(0), 4000u);
        EXPECT_EQ(loop_start(0), 4020u);
        EXPECT_EQ(end(0), c.end);
        EXPECT_EQ(card_read8(0, 0x80), c.mode);
    }
}

TEST_F(GusVoiceTest, TriggerAloneRestartsAtTheFirstByteAtTheOldFrequency) {
    channels.Instrument[1] = 1;
    channels.Step[1] = 44100;
    update(1, Trigger | StepChanged);
    EXPECT_EQ(card_read16(1, 0x81), 1024);
    machine().run_until(machine().now() + machine::UnitsPerMillisecond);  // let the voice run a little
    gf1().catch_up();
    EXPECT_GT(position(1), 4030u);
    const auto accesses = update(1, Trigger);
    // Back at the first byte; it has run for the few microseconds of the last writes.
    EXPECT_GE(position(1), 4000u);
    EXPECT_LE(position(1), 4001u);
    EXPECT_EQ(card_read16(1, 0x81), 1024);
    for (const auto& a : accesses) EXPECT_FALSE(a.offset == 0x103 && a.value == 0x01);
}

TEST_F(GusVoiceTest, ChangesWithoutTriggerWriteOnlyTheirRegister) {
    channels.Instrument[3] = 0;
    channels.Step[3] = 44100;
    update(3, Trigger | StepChanged);
    channels.Step[3] = 22050;
    EXPECT_EQ(update(3, StepChanged), Sequence{}.voice(3).write16(0x01, 512).accesses);
    EXPECT_EQ(card_read8(3, 0x80), 0x08);  // still running
    channels.Volume[3] = 255;
    EXPECT_EQ(update(3, VolumeChanged), Sequence{}.voice(3).write16(0x09, 0xFFE0).accesses);
    channels.Pan[3] = 0;
    EXPECT_EQ(update(3, PanChanged), Sequence{}.voice(3).write8(0x0C, 0).accesses);
    EXPECT_TRUE(update(3, 0).empty());
    EXPECT_TRUE(update(31, 0).empty());
}

TEST_F(GusVoiceTest, ChannelsBeyondTheCardsVoicesAreLeftAlone) {
    EXPECT_TRUE(traced([] { gus_voice_update(32); }).empty());
    EXPECT_TRUE(traced([] { gus_voice_update(200); }).empty());
}

TEST_F(GusVoiceTest, SilenceAllReachesAllThirtyTwoVoices) {
    for (uint8_t v = 0; v < 32; ++v) {
        card_write8(v, 0x0C, 3);
        channels.Instrument[v] = 0;
    }
    for (uint8_t v = 0; v < 32; ++v) update(v, Trigger);
    const auto accesses = traced([] { gus_silence_all(); });
    Sequence s;
    for (uint8_t v = 0; v < 32; ++v) {
        s.voice(v).write8(0x0C, 7);
        s.voice(v).write16(0x09, 0);
        s.voice(v).read8(0x8D).write_twice(0x0D, 0x03).read8(0x80).write_twice(0x00, 0x0B);
    }
    EXPECT_EQ(accesses, s.accesses);
    for (uint8_t v = 0; v < 32; ++v) {
        EXPECT_EQ(card_read8(v, 0x8C), 7);
        EXPECT_EQ(card_read16(v, 0x89), 0);
        EXPECT_EQ(card_read8(v, 0x80) & 0x01, 0x01);
    }
}

// Samples beyond the card's memory were not copied: the voice ends where the memory
// ends, and a voice that would start beyond it does not start.
TEST_F(GusVoiceTest, VoicesEndWhereTheCardsMemoryEnds) {
    auto& t = player.Instruments;
    gus.GusMemoryKb = 256;
    t.SampleStart[5] = 0x3FF00;
    t.SampleStart[6] = 0x40100;
    t.SampleStart[7] = 0x40200;
    t.SampleType[5] = 0;
    t.SampleType[6] = 0;
    channels.Instrument[0] = 5;
    channels.Step[0] = 44100;
    update(0, Trigger | StepChanged);
    EXPECT_EQ(end(0), 0x40000u);
    EXPECT_EQ(card_read8(0, 0x80), 0x00);
    channels.Instrument[1] = 6;
    update(1, Trigger | StepChanged);
    EXPECT_EQ(end(1), 0x40000u);
    EXPECT_EQ(card_read8(1, 0x80) & 0x01, 0x01);
}

// Loop points past the sample's data are clamped into it, as the mixer clamps them, so
// that the card never plays the next sample's bytes.
TEST_F(GusVoiceTest, LoopPointsStayInsideTheSample) {
    const struct {
        const char* what;
        uint8_t type;
        uint32_t loop_start, loop_end;  // as the module gives them
        uint32_t card_loop_start, card_end;
    } cases[] = {
        {"inside", 1, 100, 400, 4100, 4400},
        {"loop end past the sample", 1, 100, 900, 4100, 4500},
        {"ping-pong loop end past the sample", 2, 100, 900, 4100, 4500},
        {"loop past the sample", 1, 700, 900, 4499, 4500},
        {"loop end before its start", 1, 300, 200, 4200, 4200},
        {"no loop: loop points unused past the end", 0, 700, 900, 4499, 4500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& t = player.Instruments;
        t.SampleType[1] = c.type;
        t.LoopStart[1] = c.loop_start;
        t.LoopEnd[1] = c.loop_end;
        channels.Instrument[0] = 1;
        update(0, Trigger);
        EXPECT_EQ(loop_start(0), c.card_loop_start);
        EXPECT_EQ(end(0), c.card_end);
    }
}

// A sample that ends at the last byte of a 1 MB card plays: its end address does not
// wrap to 0 (which would stop the voice at once).
TEST_F(GusVoiceTest, ASampleEndingAtTheTopOfAOneMegabyteCardPlays) {
    auto& t = player.Instruments;
    gus.GusMemoryKb = 1024;
    t.SampleStart[5] = 0xFF000;
    t.SampleStart[6] = 0x100000;
    t.SampleType[5] = 0;
    channels.Instrument[0] = 5;
    channels.Step[0] = 44100;
    channels.Volume[0] = 200;
    update(0, Trigger | StepChanged | VolumeChanged);
    EXPECT_EQ(end(0), 0xFFFFFu);
    EXPECT_EQ(card_read8(0, 0x80) & 0x01, 0x00);  // running
    machine().run_until(machine().now() + 10 * machine::UnitsPerMillisecond);
    gf1().catch_up();
    EXPECT_GT(position(0), 0xFF000u + 300);
}

}  // namespace
}  // namespace zot::testing
