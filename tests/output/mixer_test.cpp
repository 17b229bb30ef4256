#include "tests/output/mixer_fixture.h"

#include <algorithm>
#include <random>

namespace zot::testing {
namespace {

std::vector<uint8_t> repeated(uint8_t value, size_t n) { return std::vector<uint8_t>(n, value); }

TEST_F(MixerTest, VolumeTableEntriesAreSignedProductsOver127TruncatedTowardZero) {
    struct Case {
        int v, s, entry;
    };
    const Case cases[] = {
        {64, 100, 50},     // 6400 / 127 = 50.4
        {126, 0x80, -126}, // -16128 / 127 = -126.99
        {1, 0x80, -1},     // -128 / 127 = -1.008
        {1, 0x40, 0},      // 64 / 127
        {127, 0xFF, -1},
        {127, 0x80, -128},
        {127, 0x7F, 127},
        {100, 0x81, -100}, // -127 * 100 / 127, exact
        {50, 0x33, 20},    // 2550 / 127 = 20.08
        {3, 0xC0, -1},     // -192 / 127 = -1.51
    };
    for (const Case& c : cases) EXPECT_EQ(table_entry(c.v, c.s), c.entry) << "v " << c.v << " s " << c.s;
    for (int s = 0; s < 256; ++s) {
        EXPECT_EQ(table_entry(0, s), 0) << s;
        EXPECT_EQ(table_entry(127, s), static_cast<int8_t>(s)) << s;
    }
}

TEST_F(MixerTest, SumsAreClampedDividedByTenAndCentred) {
    struct Case {
        const char* name;
        std::vector<int8_t> voice_bytes;  // one voice per byte, each repeating its byte
        uint8_t volume;
        uint8_t out;
    };
    const Case cases[] = {
        {"no voice", {}, 255, 0x80},
        {"127 at row 127", {127}, 255, 0x8C},
        {"-128 at row 126", {-128}, 252, 0x74},
        {"+9", {9}, 255, 128},
        {"-9", {-9}, 255, 128},
        {"+10", {10}, 255, 129},
        {"-10", {-10}, 255, 127},
        {"+1270", {127, 127, 127, 127, 127, 127, 127, 127, 127, 127}, 255, 255},
        {"+1397 clamped", {127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127}, 255, 255},
        {"-1280 clamped", {-128, -128, -128, -128, -128, -128, -128, -128, -128, -128}, 255, 1},
        {"-20 + 5 + 1 = -14", {-20, 5, 1}, 255, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint8_t kind : {DeviceSb22Srnd, DeviceSb44Mono}) {
            SCOPED_TRACE(kind);
            player.Instruments = InstrumentTables{};
            mix = MixState{};
            mix.MixSurround = kind == DeviceSb44Mono;
            mix.MixRate = kind == DeviceSb44Mono ? MixRateSurround : MixRateMono;
            player.Song.ChannelCount = static_cast<uint16_t>(c.voice_bytes.empty() ? 1 : c.voice_bytes.size());
            for (uint8_t v = 0; v < c.voice_bytes.size(); ++v) {
                add_sample(v, {c.voice_bytes[v]});
                trigger(v, v, 0, c.volume);
            }
            const auto half = fill();
            if (kind == DeviceSb22Srnd) {
                EXPECT_EQ(half, repeated(c.out, 50));
            } else {
                for (int k = 0; k < 25; ++k) {
                    ASSERT_EQ(half[2 * k], c.out) << k;
                    ASSERT_EQ(half[2 * k + 1], static_cast<uint8_t>(256 - c.out)) << k;
                }
            }
        }
    }
}

TEST_F(MixerTest, FillWritesTheHalfThatIsNotPlayingAndClearsTheRequest) {
    add_sample(0, {100});
    trigger(0, 0, 0);  // 100 / 10 + 128 = 138
    const uint32_t buffer = dma_buffer();
    auto half0 = [&] { return bytes(buffer, 50); };
    auto half1 = [&] { return bytes(buffer + 50, 50); };

    mix.DmaFlags = FillPending;  // PlayHalf 0: the card plays half 0, the fill writes half 1
    run([] { mix_fill(); });
    EXPECT_EQ(mix.DmaFlags, 0);
    EXPECT_EQ(half0(), repeated(0x80, 50));
    EXPECT_EQ(half1(), repeated(138, 50));

    channels.Volume[0] = 0;  // silence from the next fill on
    run([] { mix_fill(); });  // no request: nothing is written
    EXPECT_EQ(half0(), repeated(0x80, 50));
    mix.DmaFlags = FillPending | PlayHalf;
    run([] { mix_fill(); });
    EXPECT_EQ(mix.DmaFlags, PlayHalf);
    EXPECT_EQ(half0(), repeated(128, 50));
    EXPECT_EQ(half1(), repeated(138, 50));
}

TEST_F(MixerTest, PositionFollowsTheStepExactly) {
    std::vector<int8_t> ramp(2000);
    for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<int8_t>(k % 100);
    const uint32_t s = add_sample(0, ramp);
    struct Case {
        uint32_t step;
        int fills;
        uint32_t advance, fraction;
    };
    const Case cases[] = {
        {MixRateMono, 1, 50, 0},
        {0, 3, 0, 0},
        {2 * MixRateMono, 1, 100, 0},
        {1000, 1, 1, 6522},      // 50 * 1000 = 1 * 43478 + 6522
        {1000, 870, 1000, 22000},  // 43500 * 1000 = 1000 * 43478 + 22000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        trigger(0, 0, c.step);
        for (int f = 0; f < c.fills; ++f) fill();
        EXPECT_EQ(mix.MixPosition[0], s + c.advance);
        EXPECT_EQ(mix.MixFraction[0], c.fraction);
        EXPECT_TRUE(mix.MixVoiceFlags[0] & MixActive);
    }
}

TEST_F(MixerTest, TheKthSampleReadsTheByteAtKTimesStepOverRate) {
    std::vector<int8_t> tens(100);
    for (size_t k = 0; k < tens.size(); ++k) tens[k] = static_cast<int8_t>(10 * (k % 12));
    add_sample(0, tens);
    trigger(0, 0, MixRateMono * 3 / 2);  // 1.5 bytes per mixed sample
    const auto half = fill();
    for (int k = 0; k < 50; ++k) {
        const int index = k * 3 / 2;
        EXPECT_EQ(half[k], 128 + index % 12) << k;
    }
}

// Loops and ends, one voice at full volume reading bytes 10, 20, 30, 40 (outputs 129 to
// 132) at the given step.
TEST_F(MixerTest, LoopsAndEnds) {
    struct Case {
        const char* name;
        std::vector<int8_t> sample;
        uint8_t type;
        uint32_t loop_start, loop_length;
        uint32_t step;
        std::vector<uint8_t> first;  // the first outputs; the rest of the half repeats `rest`
        uint8_t rest;
        bool active_after;
        uint32_t position_after;  // from the sample's start
    };
    constexpr uint32_t Unchecked = ~0u;
    const uint32_t r = MixRateMono;
    const Case cases[] = {
        {"forward loop shorter than one advance", {10, 20, 30, 40}, 1, 0, 2, 5 * r,
         {129, 130, 129, 130, 129, 130}, 0, true, 0},  // sample 49 reads byte 1; 5 more end on 0
        {"forward loop start equal to its end", {10, 20, 30, 40}, 1, 2, 0, r, {129, 130, 131}, 131, true, 2},
        {"no loop: ends below MixEnd", {50, 60, 70}, 0, 0, 0, r, {133, 134, 135}, 128, false, 3},
        {"no loop, two bytes a sample", {50, 60, 70}, 0, 0, 0, 2 * r, {133, 135}, 128, false, 3},
        {"forward loop over the last two bytes", {10, 20, 30, 40}, 1, 2, 2, r, {129, 130, 131, 132, 131, 132},
         0, true, 2},
        {"ping-pong runs back and forth", {10, 20, 30, 40}, 2, 0, 4, r,
         {129, 130, 131, 132, 131, 130, 129, 130, 131, 132, 131, 130, 129}, 0, true, Unchecked},
        {"both loop bits: ping-pong, as on the UltraSound", {10, 20, 30, 40}, 3, 0, 4, r,
         {129, 130, 131, 132, 131, 130, 129, 130, 131, 132, 131, 130, 129}, 0, true, Unchecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.Instruments = InstrumentTables{};
        mix = MixState{};
        mix.MixRate = MixRateMono;
        const uint32_t s = add_sample(0, c.sample, c.type, c.loop_start, c.loop_length);
        trigger(0, 0, c.step);
        const auto half = fill();
        for (size_t k = 0; k < c.first.size(); ++k) EXPECT_EQ(half[k], c.first[k]) << k;
        if (c.rest) {
            for (size_t k = c.first.size(); k < 50; ++k) EXPECT_EQ(half[k], c.rest) << k;
        }
        EXPECT_EQ((mix.MixVoiceFlags[0] & MixActive) != 0, c.active_after);
        if (c.position_after != Unchecked) {
            EXPECT_EQ(mix.MixPosition[0], s + c.position_after);
        }
    }
}

TEST_F(MixerTest, TriggerRestartsOneVoiceAndLeavesTheOthers) {
    const uint32_t s0 = add_sample(0, std::vector<int8_t>(500, 1));
    const uint32_t s1 = add_sample(1, std::vector<int8_t>(500, 2));
    trigger(0, 0, 1000);
    trigger(1, 1, 3000);
    fill();  // voice 0: 50000 = 1 * 43478 + 6522; voice 1: 150000 = 3 * 43478 + 19566
    EXPECT_EQ(mix.MixPosition[0], s0 + 1);
    EXPECT_EQ(mix.MixFraction[0], 6522u);
    update(0, Trigger);  // no StepChanged: the same pitch, from the start, fraction 0
    EXPECT_EQ(mix.MixPosition[0], s0);
    EXPECT_EQ(mix.MixFraction[0], 0u);
    EXPECT_EQ(mix.MixStep[0], 1000u);
    EXPECT_EQ(mix.MixPosition[1], s1 + 3);
    EXPECT_EQ(mix.MixFraction[1], 19566u);
    // StepChanged alone changes the pitch of the running sample.
    channels.Step[1] = 8000;
    update(1, StepChanged);
    EXPECT_EQ(mix.MixStep[1], 8000u);
    EXPECT_EQ(mix.MixPosition[1], s1 + 3);
    // Volume and pan changes are not the voice's business.
    update(1, VolumeChanged | PanChanged);
    EXPECT_EQ(mix.MixPosition[1], s1 + 3);
}

TEST_F(MixerTest, VolumeIsReadLiveAndVoicesAboveTheChannelCountAreNeverMixed) {
    add_sample(0, {100});
    add_sample(1, {127});
    player.Song.ChannelCount = 1;
    trigger(0, 0, 0, 255);
    trigger(1, 1, MixRateMono, 255);
    const uint32_t voice1 = mix.MixPosition[1];
    EXPECT_EQ(fill(), repeated(138, 50));
    channels.Volume[0] = 128;  // row 64: 100 * 64 / 127 = 50
    EXPECT_EQ(fill(), repeated(133, 50));
    EXPECT_EQ(mix.MixPosition[1], voice1);
}

TEST_F(MixerTest, VoiceUpdateTakesTheSampleAndLoopFromTheInstrument) {
    add_sample(0, std::vector<int8_t>(100, 0));
    const uint32_t s = add_sample(1, std::vector<int8_t>(1000, 0), 1, 200, 300);
    add_sample(2, std::vector<int8_t>(1000, 0), 2, 10, 20);
    add_sample(3, std::vector<int8_t>(1000, 0), 16);
    add_sample(4, std::vector<int8_t>(600, 0));

    trigger(0, 1, 8363, 255, 2);
    EXPECT_EQ(mix.MixPosition[0], s + 512);
    EXPECT_EQ(mix.MixEnd[0], s + 500);
    EXPECT_EQ(mix.MixLoopStart[0], s + 200);
    EXPECT_EQ(mix.MixStep[0], 8363u);
    EXPECT_EQ(mix.MixVoiceFlags[0], MixActive | MixLoopForward);

    trigger(1, 2, 8363);
    EXPECT_EQ(mix.MixEnd[1], s + 1000 + 30);
    EXPECT_EQ(mix.MixLoopStart[1], s + 1000 + 10);
    EXPECT_EQ(mix.MixVoiceFlags[1], MixActive | MixLoopPingPong);

    trigger(2, 3, 8363);  // 16-bit, no loop: to the sample's end
    EXPECT_EQ(mix.MixEnd[2], s + 3000);
    EXPECT_EQ(mix.MixVoiceFlags[2], MixActive);

    trigger(3, 4, 8363);  // the last sample: its end is SampleBytes
    EXPECT_EQ(mix.MixEnd[3], player.SampleBase + player.SampleBytes);
    EXPECT_EQ(mix.MixVoiceFlags[3], MixActive);

    add_sample(5, std::vector<int8_t>(100, 0), 3, 10, 20);
    trigger(4, 5, 8363);  // both loop bits: both recorded, the ping-pong turn wins at the end
    EXPECT_EQ(mix.MixVoiceFlags[4], MixActive | MixLoopForward | MixLoopPingPong);

    // A new trigger clears the old loop kind.
    trigger(1, 0, 8363);
    EXPECT_EQ(mix.MixVoiceFlags[1], MixActive);
}

// Reads stay inside the sample whatever the module says.
TEST_F(MixerTest, TriggerPositionAndLoopPointsAreKeptInsideTheSample) {
    const uint32_t s = add_sample(0, std::vector<int8_t>(300, 0), 1, 500, 10);
    trigger(0, 0, 8363, 255, 1);  // 256 < 300: plays
    EXPECT_TRUE(mix.MixVoiceFlags[0] & MixActive);
    EXPECT_EQ(mix.MixEnd[0], s + 300);        // loop end 510 clamped to the sample's end
    EXPECT_EQ(mix.MixLoopStart[0], s + 299);  // loop start 500 onto the last byte
    trigger(0, 0, 8363, 255, 2);              // 512 >= 300: nothing to play
    EXPECT_FALSE(mix.MixVoiceFlags[0] & MixActive);
    EXPECT_EQ(fill(), repeated(0x80, 50));

    // A loop end past the sample on an otherwise sound loop.
    player.Instruments.LoopStart[0] = 100;
    player.Instruments.LoopEnd[0] = 0xFFFFFFF0u;  // a 32-bit sum that wrapped high
    trigger(0, 0, 8363);
    EXPECT_EQ(mix.MixEnd[0], s + 300);
    EXPECT_EQ(mix.MixLoopStart[0], s + 100);

    // An empty sample and an instrument the module never filled in play nothing.
    add_sample(1, {});
    trigger(1, 1, 8363);
    EXPECT_FALSE(mix.MixVoiceFlags[1] & MixActive);
    player.Instruments.SampleStart[10] = 400;
    player.Instruments.SampleStart[11] = 0;
    trigger(2, 10, 8363);
    EXPECT_FALSE(mix.MixVoiceFlags[2] & MixActive);
}

TEST_F(MixerTest, AnEndedVoiceRestartsOnTheClosedForm) {
    std::vector<int8_t> tens(40);
    for (size_t k = 0; k < tens.size(); ++k) tens[k] = static_cast<int8_t>(10 * (k % 12));
    const uint32_t s = add_sample(0, tens);
    trigger(0, 0, 12345);
    fill();  // 50 * 12345 = 14 * 43478 + 8558: position 14, fraction 8558
    EXPECT_EQ(mix.MixPosition[0], s + 14);
    EXPECT_EQ(mix.MixFraction[0], 8558u);
    channels.Step[0] = MixRateMono * 3 / 2;
    update(0, Trigger | StepChanged);
    const auto half = fill();
    for (int k = 0; k < 27; ++k) EXPECT_EQ(half[k], 128 + (k * 3 / 2) % 12) << k;  // bytes 0..39
    EXPECT_EQ(half[27], 128);  // 27 * 1.5 = 40.5: past the last byte, the voice has ended
    EXPECT_FALSE(mix.MixVoiceFlags[0] & MixActive);
}

// A ping-pong loop at three bytes a sample: the voice turns on the loop's last byte and
// on its first, the bytes of each pass counted one by one (bytes 10..80, outputs 129..136).
TEST_F(MixerTest, PingPongAtSeveralBytesASampleTurnsAtBothEnds) {
    const uint32_t s = add_sample(0, {10, 20, 30, 40, 50, 60, 70, 80}, 2, 0, 8);
    trigger(0, 0, 3 * MixRateMono);
    const auto half = fill();
    // Positions 0, 3, 6, then 7 and the turn at the end (8 -> 6) and 5; back 4 3 2; 1 0,
    // the turn (-> 1); 2 3 4; 5 6 7; the turn, 5 4; 3 2 1; 0, the turn, 2.
    const std::vector<uint8_t> expected = {129, 132, 135, 134, 131, 130, 133, 136, 133, 130, 131};
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(half[k], expected[k]) << k;
    EXPECT_TRUE(mix.MixVoiceFlags[0] & MixActive);
    EXPECT_GE(mix.MixPosition[0], s);
    EXPECT_LT(mix.MixPosition[0], s + 8);
}

// The fill makes two reads per voice and one write per byte (two for a surround pair),
// each at the RAM's cost, whether a sample's accesses are made at once or one by one:
// an event that falls inside the fill sees the bytes written before it and none after,
// and the clock ends where the accesses one by one would leave it. The same holds for a
// voice whose sample lies in conventional memory, which the fill reads one by one.
TEST_F(MixerTest, AFillIsTheSameAccessesAtTheSameTimesWhateverFallsAmongThem) {
    struct Case {
        const char* name;
        uint8_t device;
        uint32_t sample_base;  // 0: the module block's sample area
        bool event;            // an event falls inside the fill
    };
    const Case cases[] = {
        {"SB 22 srnd", DeviceSb22Srnd, 0, true},
        {"SB 44 mono", DeviceSb44Mono, 0, true},
        {"SB 22 srnd, sample in conventional memory", DeviceSb22Srnd, 0x30000, true},
        {"SB 22 srnd, nothing inside", DeviceSb22Srnd, 0, false},
        {"SB 44 mono, nothing inside", DeviceSb44Mono, 0, false},
        {"SB 44 mono, sample in conventional memory, nothing inside", DeviceSb44Mono, 0x30000, false},
    };
    const machine::Ticks cost = machine.costs().ram_access;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.Instruments = InstrumentTables{};
        mix = MixState{};
        mix.MixSurround = c.device == DeviceSb44Mono;
        mix.MixRate = c.device == DeviceSb44Mono ? MixRateSurround : MixRateMono;
        player.SampleBase = c.sample_base ? c.sample_base : ModuleBase + SampleArea;
        const uint32_t s = add_sample(0, std::vector<int8_t>(200, 50));  // 50 at full volume: 133
        trigger(0, 0, mix.MixRate);  // one byte a sample
        const bool surround = c.device == DeviceSb44Mono;
        const int samples = surround ? 25 : 50;
        const machine::Ticks per_sample = (surround ? 4 : 3) * cost;
        const int k = surround ? 10 : 20;  // the event falls inside sample k's first read
        std::vector<uint8_t> seen;
        machine::Ticks base = 0, seen_at = 0, end = 0;
        mix.DmaFlags = FillPending;  // fills the second half
        for (uint32_t b = 0; b < DmaHalfBytes; ++b) machine.memory().write8(dma_buffer() + DmaHalfBytes + b, 0x80);
        run([&] {
            base = machine.now();
            if (c.event) {
                machine.scheduler().schedule_at(base + k * per_sample + cost / 2, [&](machine::Ticks) {
                    seen = bytes(dma_buffer() + DmaHalfBytes, DmaHalfBytes);
                    seen_at = machine.now();
                });
            }
            mix_fill();
            end = machine.now();
        });
        EXPECT_EQ(end - base, samples * per_sample);
        if (c.event) {
            EXPECT_EQ(seen_at - base, k * per_sample + cost);  // when sample k's first read began
            ASSERT_EQ(seen.size(), 50u);
            for (int b = 0; b < 50; ++b) {
                const int written = surround ? 2 * k : k;
                const uint8_t want = b >= written ? 0x80 : (surround && (b & 1)) ? 256 - 133 : 133;
                EXPECT_EQ(seen[b], want) << b;
            }
        }
        const auto after = bytes(dma_buffer() + DmaHalfBytes, DmaHalfBytes);
        for (int b = 0; b < 50; ++b) EXPECT_EQ(after[b], (surround && (b & 1)) ? 256 - 133 : 133) << b;
        EXPECT_EQ(mix.MixPosition[0], s + samples);
        EXPECT_EQ(mix.MixFraction[0], 0u);
    }
}

// A voice the fill cannot read at once (its sample in conventional memory) sends the
// whole fill the slow way, from the voices as they were: the voice read at once before
// it is not advanced twice.
TEST_F(MixerTest, AVoiceReadOneByOneTakesTheWholeFillFromTheStart) {
    const uint32_t s0 = add_sample(0, std::vector<int8_t>(200, 50));
    trigger(0, 0, MixRateMono);
    player.SampleBase = 0x30000;  // the next sample goes to conventional memory
    const uint32_t s1 = add_sample(1, std::vector<int8_t>(200, 50));
    trigger(1, 1, MixRateMono);
    ASSERT_LT(s1, 0xA0000u);
    machine::Ticks before = 0, after = 0;
    mix.DmaFlags = FillPending;
    run([&] {
        before = machine.now();
        mix_fill();
        after = machine.now();
    });
    EXPECT_EQ(bytes(dma_buffer() + DmaHalfBytes, DmaHalfBytes), repeated(138, 50));  // (50 + 50) / 10 + 128
    EXPECT_EQ(after - before, 50 * 5 * machine.costs().ram_access);  // 4 reads and a write a sample
    EXPECT_EQ(mix.MixPosition[0], s0 + 50);
    EXPECT_EQ(mix.MixPosition[1], s1 + 50);
}

// Many voices of random pitch, loop type, loop and volume against a model that moves
// every voice byte by byte, as the mixer is defined: the fills must give the same
// bytes and leave the same positions, fractions and flags, fill after fill.
TEST_F(MixerTest, FillsMatchAByteByByteModelForRandomVoices) {
    struct Model {
        uint32_t position, fraction, step, end, loop_start;
        uint8_t flags;
        int volume_row;
    };
    std::mt19937 random(20261222);
    player.Song.ChannelCount = 8;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        reset_program_state();
        mix.MixSurround = round % 2;
        player.ModuleBase = ModuleBase;
        player.SampleBase = ModuleBase + SampleArea;
        player.Song.ChannelCount = 8;
        mix.MixRate = MixRateMono;
        const uint32_t rate = mix.MixRate;
        Model model[8];
        for (uint8_t c = 0; c < 8; ++c) {
            std::vector<int8_t> bytes(1 + random() % 300);
            for (auto& b : bytes) b = static_cast<int8_t>(random());
            const uint8_t type = static_cast<uint8_t>(random() % 4);  // none, forward, ping-pong, both bits
            const uint32_t loop_start = static_cast<uint32_t>(random() % bytes.size());
            const uint32_t loop_length = 1 + static_cast<uint32_t>(random() % (bytes.size() - loop_start));
            add_sample(c, bytes, type, loop_start, loop_length);
            // Steps from standing still to six bytes a sample, often near whole bytes.
            const uint32_t steps[] = {0, 1, rate - 1, rate, rate + 1, 2 * rate + 7, 6 * rate - 3};
            const uint32_t step = random() % 2 ? steps[random() % 7] : static_cast<uint32_t>(random() % (6 * rate));
            trigger(c, c, step, static_cast<uint8_t>(random()));
            model[c] = {mix.MixPosition[c], mix.MixFraction[c], mix.MixStep[c], mix.MixEnd[c], mix.MixLoopStart[c],
                        mix.MixVoiceFlags[c], channels.Volume[c] >> 1};
        }
        const bool surround = mix.MixSurround;
        const int samples = surround ? DmaHalfBytes / 2 : DmaHalfBytes;
        for (int f = 0; f < 12; ++f) {
            std::vector<uint8_t> expected;
            for (int n = 0; n < samples; ++n) {
                int sum = 0;
                for (Model& v : model) {
                    if (!(v.flags & MixActive)) continue;
                    const uint8_t s = machine.memory().read8(v.position);
                    sum += table_entry(v.volume_row, s);
                    uint32_t a = v.fraction + v.step;
                    for (; a >= rate; a -= rate) {
                        if (v.flags & MixBackward) {
                            if (v.position <= v.loop_start) {
                                v.flags &= ~MixBackward;
                                if (v.end - v.loop_start >= 2) v.position = v.loop_start + 1;
                            } else {
                                --v.position;
                            }
                        } else if (++v.position >= v.end) {
                            if (v.flags & MixLoopPingPong) {  // type 2, and 3 as the UltraSound plays it
                                if (v.end - v.loop_start >= 2) {
                                    v.position = v.end - 2;
                                    v.flags |= MixBackward;
                                } else {
                                    v.position = v.loop_start;
                                }
                            } else if (v.flags & MixLoopForward) {
                                v.position = v.loop_start;
                            } else {
                                v.flags &= ~MixActive;
                                a -= rate;
                                break;
                            }
                        }
                    }
                    v.fraction = a;
                }
                sum = std::clamp(sum, -1270, 1270);
                expected.push_back(static_cast<uint8_t>(sum / 10 + 128));
                if (surround) expected.push_back(static_cast<uint8_t>(256 - expected.back()));
            }
            const uint32_t half = (mix.DmaFlags & PlayHalf) ? 0 : DmaHalfBytes;
            fill();
            ASSERT_EQ(bytes(dma_buffer() + half, DmaHalfBytes), expected) << "fill " << f;
            for (int c = 0; c < 8; ++c) {
                ASSERT_EQ(mix.MixVoiceFlags[c], model[c].flags) << c;
                if (!(model[c].flags & MixActive)) continue;
                ASSERT_EQ(mix.MixPosition[c], model[c].position) << c;
                ASSERT_EQ(mix.MixFraction[c], model[c].fraction) << c;
            }
            mix.DmaFlags ^= PlayHalf;
        }
    }
}

}  // namespace
}  // namespace zot::testing
