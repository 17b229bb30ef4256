#include "machine/gf1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace machine {
namespace {

constexpr uint16_t Base = 0x240;

struct RecordingSink : AudioSink {
    std::vector<AudioFormat> formats;
    std::vector<int16_t> samples;  // interleaved left, right
    std::vector<Ticks> chunk_times;
    void audio_format(const AudioFormat& f) override { formats.push_back(f); }
    void audio_frames(const uint8_t* data, size_t n, Ticks at) override {
        for (size_t i = 0; i + 1 < n; i += 2) samples.push_back(static_cast<int16_t>(data[i] | data[i + 1] << 8));
        chunk_times.push_back(at);
    }
    size_t frames() const { return samples.size() / 2; }
    int left(size_t frame) const { return samples.at(2 * frame); }
    int right(size_t frame) const { return samples.at(2 * frame + 1); }
};

// The register pair form of a DRAM byte address.
uint16_t high_part(uint32_t address) { return static_cast<uint16_t>((address >> 7) & 0x1FFF); }
uint16_t low_part(uint32_t address) { return static_cast<uint16_t>((address & 0x7F) << 9); }

struct Gf1Test : ::testing::Test {
    Scheduler scheduler;
    IoBus bus;
    RecordingSink sink;
    std::unique_ptr<Gf1> gf1;

    void make(uint32_t dram_kb = 1024) {
        gf1.reset();
        Gf1Options options;
        options.base_port = Base;
        options.dram_kb = dram_kb;
        gf1 = std::make_unique<Gf1>(options, scheduler, bus, [this] { return &sink; });
    }
    void SetUp() override { make(); }

    void out(uint16_t offset, uint8_t value) { bus.write8(static_cast<uint16_t>(Base + offset), value); }
    uint8_t in(uint16_t offset) { return bus.read8(static_cast<uint16_t>(Base + offset)); }
    void write8(uint8_t reg, uint8_t value) {
        out(0x103, reg);
        out(0x105, value);
    }
    void write16(uint8_t reg, uint16_t value) {
        out(0x103, reg);
        bus.write16(Base + 0x104, value);
    }
    uint8_t read8(uint8_t reg) {
        out(0x103, reg);
        return in(0x105);
    }
    uint16_t read16(uint8_t reg) {
        out(0x103, reg);
        return bus.read16(Base + 0x104);
    }
    void voice(uint8_t v) { out(0x102, v); }
    void poke(uint32_t address, uint8_t value) {
        write16(0x43, static_cast<uint16_t>(address));
        write8(0x44, static_cast<uint8_t>(address >> 16));
        out(0x107, value);
    }
    uint8_t peek(uint32_t address) {
        write16(0x43, static_cast<uint16_t>(address));
        write8(0x44, static_cast<uint8_t>(address >> 16));
        return in(0x107);
    }
    void poke_bytes(uint32_t address, std::initializer_list<int> bytes) {
        for (int b : bytes) poke(address++, static_cast<uint8_t>(b));
    }
    void run() { write8(0x4C, 3); }  // running, output on
    // Programs and starts voice v at the present moment: position, loop start and end as
    // byte addresses, frequency control, volume, pan, mode.
    void play(uint8_t v, uint32_t start, uint32_t loop_start, uint32_t end, uint16_t fc, uint8_t mode,
              uint16_t volume = 0xF000, uint8_t pan = 0) {
        voice(v);
        write16(0x0A, high_part(start));
        write16(0x0B, low_part(start));
        write16(0x02, high_part(loop_start));
        write16(0x03, low_part(loop_start));
        write16(0x04, high_part(end));
        write16(0x05, low_part(end));
        write16(0x01, fc);
        write16(0x09, volume);
        write8(0x0C, pan);
        write8(0x00, mode);
    }
    void advance(Ticks units) {
        scheduler.run_until(scheduler.now() + units);
        gf1->catch_up();
    }
    // The left output of frames [0, n) for a voice at volume 0xF000 (half) and pan 0.
    std::vector<int> lefts(size_t n) {
        advance(UnitsPerMillisecond * (n / 44 + 2));
        std::vector<int> out;
        for (size_t i = 0; i < n; ++i) out.push_back(sink.left(i));
        return out;
    }
};

// A byte played at half volume, full left, in 16-bit output: byte × 256 / 2 for the
// volume, / 2 for the headroom of the mix (within one step of rounding).
std::vector<int> quarter_scale(std::initializer_list<int> bytes) {
    std::vector<int> out;
    for (int b : bytes) out.push_back(b * 64);
    return out;
}
void expect_close(const std::vector<int>& got, const std::vector<int>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1) << "frame " << i;
}

TEST_F(Gf1Test, VoiceRegistersReadBackUnderTheirReadNumbers) {
    run();
    voice(5);
    write16(0x0A, 0x0246);
    write16(0x0B, 0x8A00);
    write16(0x02, 0x1FFF);
    write16(0x03, 0xFE00);
    write16(0x04, 0x0100);
    write16(0x05, 0x0200);
    write16(0x01, 0x1234);
    write16(0x09, 0xABCD);
    write8(0x0C, 9);
    write8(0x0D, 0x07);
    EXPECT_EQ(read16(0x8A), 0x0246);
    EXPECT_EQ(read16(0x8B), 0x8A00);
    EXPECT_EQ(read16(0x82), 0x1FFF);
    EXPECT_EQ(read16(0x83), 0xFE00);
    EXPECT_EQ(read16(0x84), 0x0100);
    EXPECT_EQ(read16(0x85), 0x0200);
    EXPECT_EQ(read16(0x81), 0x1234);
    EXPECT_EQ(read16(0x89), 0xABC0);  // twelve bits of volume
    EXPECT_EQ(read8(0x8C), 9);
    EXPECT_EQ(read8(0x8D), 0x07);
    EXPECT_EQ(gf1->voice_position(5), 0x12345u << 10);
    // Stop requested: the chip answers with bit 0.
    write8(0x00, 0x02 | 0x08);
    EXPECT_EQ(read8(0x80), 0x0B);
    // Another voice keeps its own registers.
    voice(6);
    EXPECT_EQ(read16(0x8A), 0);
    EXPECT_EQ(read8(0x8C), 7);
    EXPECT_EQ(read8(0x80), 0x01);
    // Global registers.
    write8(0x0E, 0xDF);
    EXPECT_EQ(read8(0x8E), 0xDF);
    EXPECT_EQ(read8(0x4C), 3);
    EXPECT_EQ(read8(0x8F) & 0xC0, 0xC0);  // no interrupt pending
    EXPECT_EQ(in(0x006), 0);
    EXPECT_EQ(in(0x102), 6);
    EXPECT_EQ(in(0x103), 0x8F);
}

TEST_F(Gf1Test, ByteWritesComposeASixteenBitRegisterAndEightBitRegistersTakeTheHighByte) {
    voice(1);
    out(0x103, 0x01);
    out(0x104, 0x34);
    out(0x105, 0x12);
    EXPECT_EQ(read16(0x81), 0x1234);
    out(0x103, 0x8C);  // the read number: a write there changes nothing
    out(0x105, 3);
    EXPECT_EQ(read8(0x8C), 7);
    out(0x103, 0x0C);
    out(0x104, 0x0A);  // low byte alone: an 8-bit register ignores it
    EXPECT_EQ(read8(0x8C), 7);
    out(0x103, 0x0C);
    out(0x105, 0x0A);
    EXPECT_EQ(read8(0x8C), 10);
}

TEST_F(Gf1Test, DramIsReachedThroughTheAddressRegistersAndTheDataPort) {
    poke(0x3FFFF, 0x5A);
    poke(0x40000, 0xA5);
    poke(0x00000, 0x11);
    EXPECT_EQ(peek(0x3FFFF), 0x5A);
    EXPECT_EQ(peek(0x40000), 0xA5);
    EXPECT_EQ(peek(0x00000), 0x11);
    EXPECT_EQ(gf1->dram_byte(0x3FFFF), 0x5A);
    // Register 0x44 holds address bits 16-19; higher bits are not decoded.
    write16(0x43, 0xFFFF);
    write8(0x44, 0x13);
    EXPECT_EQ(in(0x107), 0x5A);
    EXPECT_EQ(read16(0x43), 0xFFFF);
}

TEST_F(Gf1Test, MissingBanksAnswerWithTheHighestFittedOneSoTheSizingTestFindsEverySize) {
    struct Case {
        uint32_t kb;
        uint32_t alias_of_top;  // where 0xFFFFF lands
    };
    for (const Case c : {Case{256, 0x3FFFF}, Case{512, 0x7FFFF}, Case{768, 0xBFFFF}, Case{1024, 0xFFFFF}}) {
        SCOPED_TRACE(c.kb);
        make(c.kb);
        poke(c.alias_of_top, 0x77);
        EXPECT_EQ(peek(0xFFFFF), 0x77);
        if (c.kb == 256) {
            poke(0x00123, 0x42);
            EXPECT_EQ(peek(0x40123), 0x42);  // 256 KB mirrors onto every bank
            EXPECT_EQ(peek(0xC0123), 0x42);
        }
        // The sizing test: 0x55 at the candidate's last byte, 0xAA at the next smaller one's.
        uint32_t found = 256;
        const uint32_t tests[][3] = {{0xFFFFF, 0xBFFFF, 1024}, {0xBFFFF, 0x7FFFF, 768}, {0x7FFFF, 0x3FFFF, 512}};
        for (const auto& t : tests) {
            poke(t[0], 0x55);
            poke(t[1], 0xAA);
            if (peek(t[0]) == 0x55) {
                found = t[2];
                break;
            }
        }
        EXPECT_EQ(found, c.kb);
    }
}

TEST_F(Gf1Test, ResetStopsEveryVoiceAndKeepsTheDram) {
    run();
    poke(10, 0x33);
    voice(3);
    write16(0x09, 0xF000);
    write8(0x0C, 2);
    write8(0x0E, 0xDF);
    write8(0x4C, 0);
    EXPECT_FALSE(gf1->running());
    EXPECT_EQ(read8(0x80), 0x01);
    EXPECT_EQ(read8(0x8D), 0x01);
    EXPECT_EQ(read16(0x89), 0);
    EXPECT_EQ(read8(0x8C), 7);
    EXPECT_EQ(read8(0x8E), 0xCD);
    EXPECT_EQ(peek(10), 0x33);
}

TEST_F(Gf1Test, OutputRateFollowsTheActiveVoicesWithoutDrift) {
    run();
    advance(ClockRateHz);
    EXPECT_EQ(sink.frames(), 44'100u);
    ASSERT_EQ(sink.formats.size(), 1u);
    EXPECT_EQ(sink.formats[0], (AudioFormat{44'100, 2, SampleFormat::Signed16}));

    // Fewer than 14 voices still run at the 14-voice rate.
    write8(0x0E, 0xC3);
    EXPECT_EQ(gf1->active_voices(), 14);
    EXPECT_EQ(gf1->output_rate_hz(), 44'100u);

    // 32 voices: 617,400 / 32 = 19,293.75 frames a second, 77,175 in four seconds.
    make();
    sink = RecordingSink{};
    const Ticks t0 = scheduler.now();
    run();
    write8(0x0E, 0xDF);
    advance(4 * ClockRateHz);
    EXPECT_EQ(sink.frames(), 77'175u);
    ASSERT_EQ(sink.formats.size(), 1u);
    EXPECT_EQ(sink.formats[0].rate_hz, 19'293u);
    EXPECT_EQ(sink.chunk_times.front(), t0);

    // 20 voices: 30,870 Hz, announced before the frames at the new rate.
    write8(0x0E, 0xD3);
    advance(ClockRateHz / 10);
    ASSERT_EQ(sink.formats.size(), 2u);
    EXPECT_EQ(sink.formats[1].rate_hz, 30'870u);
}

TEST_F(Gf1Test, OutputFlowsWhileNothingTouchesTheCardAndStopsInReset) {
    run();
    scheduler.run_until(ClockRateHz / 10);  // no port access, no catch_up
    EXPECT_EQ(sink.frames(), 4'410u);
    EXPECT_EQ(sink.chunk_times.size(), size_t(ClockRateHz / 10 / Gf1::RenderIntervalTicks));
    for (size_t i = 1; i < sink.chunk_times.size(); ++i) EXPECT_GT(sink.chunk_times[i], sink.chunk_times[i - 1]);

    write8(0x4C, 0);
    const size_t frames = sink.frames();
    advance(ClockRateHz / 10);
    EXPECT_EQ(sink.frames(), frames);

    // Running with the DAC off: the voices move on, nothing is heard.
    write8(0x4C, 1);
    poke_bytes(0x100, {10, 10, 10, 10, 10, 10, 10, 10});
    play(0, 0x100, 0x100, 0x108, 1024, 0x08);
    advance(ClockRateHz / 1000);
    EXPECT_EQ(sink.frames(), frames);
    EXPECT_EQ(read8(0x80) & 0x01, 0);
    EXPECT_NE(gf1->voice_position(0), 0x100u << 10);
}

TEST_F(Gf1Test, VoicePlaysForwardOnceAndStopsAtItsEnd) {
    run();
    poke_bytes(0x1000, {10, 20, 30, 40, 99});
    play(0, 0x1000, 0x1000, 0x1004, 1024, 0x00);
    expect_close(lefts(7), quarter_scale({10, 20, 30, 40, 0, 0, 0}));
    voice(0);
    EXPECT_EQ(read8(0x80) & 0x01, 0x01);
    EXPECT_EQ(read16(0x8A), high_part(0x1004));
    EXPECT_EQ(read16(0x8B), low_part(0x1004));
    EXPECT_EQ(sink.right(0), 0);  // pan 0: nothing on the right
}

// A DRAM byte written while a voice plays is heard from the moment of the write on: the
// frames due before it still have the old byte, whenever they are rendered.
TEST_F(Gf1Test, ADramWriteWhileAVoicePlaysChangesOnlyTheFramesAfterIt) {
    const auto frames_with_a_late_write = [this](bool render_first) {
        sink = RecordingSink{};
        make();
        run();
        poke_bytes(100, {10, 10, 10, 10, 10});
        play(0, 100, 100, 104, 1024, 0x08);
        // Between two of the card's own render events, so that frames are due unrendered.
        scheduler.run_until(scheduler.now() + 2 * UnitsPerMillisecond + 7);
        if (render_first) gf1->catch_up();
        poke_bytes(100, {20, 20, 20, 20, 20});
        advance(3 * UnitsPerMillisecond);
        return sink.samples;
    };
    const std::vector<int16_t> late = frames_with_a_late_write(false);
    EXPECT_EQ(late, frames_with_a_late_write(true));
    ASSERT_GT(late.size(), 200u);
    EXPECT_EQ(late[2 * 10], 10 * 64);   // before the write
    EXPECT_EQ(late[2 * 200], 20 * 64);  // after it
}

TEST_F(Gf1Test, VoiceInterpolatesBetweenAdjacentBytes) {
    run();
    poke_bytes(0x200, {0, 64, 0, -64, 0});
    // Half a byte per frame.
    play(0, 0x200, 0x200, 0x204, 512, 0x00);
    expect_close(lefts(8), quarter_scale({0, 32, 64, 32, 0, -32, -64, -32}));
    // A quarter of a byte per frame.
    sink = RecordingSink{};
    make();
    run();
    poke_bytes(0x200, {0, 64});
    play(0, 0x200, 0x200, 0x201, 256, 0x00);
    expect_close(lefts(5), quarter_scale({0, 16, 32, 48, 0}));
}

TEST_F(Gf1Test, ForwardLoopJumpsBackByTheLoopLength) {
    run();
    poke_bytes(100, {10, 20, 30, 40, 50});
    play(0, 100, 101, 104, 1024, 0x08);
    expect_close(lefts(10), quarter_scale({10, 20, 30, 40, 20, 30, 40, 20, 30, 40}));
}

TEST_F(Gf1Test, BidirectionalLoopTurnsAtBothEnds) {
    run();
    poke_bytes(100, {10, 20, 30, 40, 50});
    play(0, 100, 101, 104, 1024, 0x18);
    expect_close(lefts(14), quarter_scale({10, 20, 30, 40, 50, 40, 30, 20, 30, 40, 50, 40, 30, 20}));
}

// Whatever the step and loop, a looping voice reads only its loop and the byte after
// each position (the interpolation partner): the bytes around carry a marker that
// would show in the output.
TEST_F(Gf1Test, LoopingVoicesStayInsideTheirLoopAtAnyStep) {
    for (uint8_t mode : {uint8_t(0x08), uint8_t(0x18)}) {
        for (uint32_t length : {1u, 2u, 5u}) {
            for (uint16_t fc : {uint16_t(1), uint16_t(700), uint16_t(1024), uint16_t(3000), uint16_t(0xFFFF)}) {
                SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " length " << length << " fc " << fc);
                make();
                sink = RecordingSink{};
                run();
                for (uint32_t a = 0x7F0; a < 0x830; ++a) poke(a, 127);
                for (uint32_t a = 0x800; a <= 0x800 + length; ++a) poke(a, 0);
                play(0, 0x800, 0x800, 0x800 + length, fc, mode);
                advance(ClockRateHz / 100);
                ASSERT_GT(sink.frames(), 400u);
                for (size_t f = 0; f < sink.frames(); ++f) ASSERT_EQ(sink.left(f), 0) << "frame " << f;
                const uint32_t address = gf1->voice_position(0) >> 10;
                EXPECT_GE(address, 0x800u);
                EXPECT_LE(address, 0x800 + length);
            }
        }
    }
}

TEST_F(Gf1Test, AStartAtOrPastTheEndStopsTheVoiceAtOnce) {
    run();
    poke_bytes(0x300, {100, 100, 100, 100});
    for (uint32_t start : {0x302u, 0x303u}) {
        play(0, start, 0x300, 0x302, 1024, 0x08);
        voice(0);
        EXPECT_EQ(read8(0x80) & 0x01, 0x01);
        EXPECT_EQ(gf1->voice_position(0), start << 10);
    }
    expect_close(lefts(3), {0, 0, 0});
    // A loop whose start is not below its end has nothing to repeat: the voice stops
    // at the end.
    play(1, 0x300, 0x302, 0x302, 1024, 0x18);
    advance(ClockRateHz / 1000);
    voice(1);
    EXPECT_EQ(read8(0x80) & 0x01, 0x01);
    EXPECT_EQ(gf1->voice_position(1), 0x302u << 10);
}

TEST_F(Gf1Test, VolumeIsLogarithmicAndPanSpreadsOverSixteenPositions) {
    run();
    for (uint32_t a = 0x400; a < 0x500; ++a) poke(a, 64);
    // 0xFFE0 (exponent 15, mantissa 254) and 0xEFF0 (exponent 14, mantissa 255): one
    // octave apart, about full and half scale. 0 is silence.
    play(0, 0x400, 0x400, 0x500, 1024, 0x08, 0xFFE0, 15);
    advance(ClockRateHz / 1000);
    EXPECT_EQ(sink.left(1), 0);
    EXPECT_NEAR(sink.right(1), 16384 * 510 / 512 / 2, 2);
    play(0, 0x400, 0x400, 0x500, 1024, 0x08, 0xEFF0, 15);
    const size_t next = sink.frames();
    advance(ClockRateHz / 1000);
    EXPECT_NEAR(sink.right(next + 1), 16384 * 511 / 1024 / 2, 2);
    play(0, 0x400, 0x400, 0x500, 1024, 0x08, 0x0000, 7);
    const size_t silent = sink.frames();
    advance(ClockRateHz / 1000);
    EXPECT_EQ(sink.left(silent + 1), 0);
    EXPECT_EQ(sink.right(silent + 1), 0);
    // Pan 7, just left of the middle: both sides, the left a little louder.
    play(0, 0x400, 0x400, 0x500, 1024, 0x08, 0xF000, 7);
    const size_t middle = sink.frames();
    advance(ClockRateHz / 1000);
    const int l = sink.left(middle + 1);
    const int r = sink.right(middle + 1);
    EXPECT_GT(l, r);
    EXPECT_GT(r, 4096 * 6 / 10);
    EXPECT_LT(l, 4096);
}

TEST_F(Gf1Test, OnlyActiveVoicesSoundAndTheySum) {
    run();
    for (uint32_t a = 0x400; a < 0x500; ++a) poke(a, 32);
    play(3, 0x400, 0x400, 0x500, 1024, 0x08);
    play(20, 0x400, 0x400, 0x500, 1024, 0x08);
    advance(ClockRateHz / 1000);
    EXPECT_NEAR(sink.left(1), 32 * 64, 1);  // voice 20 is beyond the 14 active voices
    write8(0x0E, 0xDF);
    const size_t next = sink.frames();
    advance(ClockRateHz / 1000);
    EXPECT_NEAR(sink.left(next + 1), 2 * 32 * 64, 2);
}

// A voice that plays across the border of two banks reads the next bank's first byte as
// the partner of the last byte of the bank below, in both directions; on a 256 KB card
// the next bank is the mirror of the first.
TEST_F(Gf1Test, VoicesPlayAcrossABankBorder) {
    for (uint32_t kb : {256u, 512u}) {
        SCOPED_TRACE(kb);
        make(kb);
        sink = RecordingSink{};
        run();
        poke_bytes(0x3FFFE, {10, 20, 30, 40, 50});  // 30 is the first byte of bank 1
        play(0, 0x3FFFE, 0x3FFFE, 0x40002, 512, 0x00);
        expect_close(lefts(10), quarter_scale({10, 15, 20, 25, 30, 35, 40, 45, 0, 0}));
        // Backwards from 0x40001 down to the loop start 0x3FFFE, where it stops.
        sink = RecordingSink{};
        play(1, 0x40001, 0x3FFFE, 0x40002, 512, 0x40);
        expect_close(lefts(8), quarter_scale({40, 35, 30, 25, 20, 15, 0, 0}));
        voice(1);
        EXPECT_EQ(read8(0x80) & 0x01, 0x01);
        EXPECT_EQ(gf1->voice_position(1), 0x3FFFEu << 10);
    }
}

// The sum of the voices is rounded down after its shift (also below zero) and clipped
// to 16 bits: bytes 127 and -128 at full volume, full left, are 32512 and -32768 in
// 16-bit scale, times the gain 65406 (0xFFF0 at pan 0), over 2^17 with 2^16 added.
TEST_F(Gf1Test, TheMixIsRoundedDownAndClippedToSixteenBits) {
    struct Case {
        int voices;
        int high, low;  // the output of bytes 127 and -128
    };
    for (const Case& c : {Case{1, 16224, -16351}, Case{3, 32767, -32768}}) {
        SCOPED_TRACE(c.voices);
        make();
        sink = RecordingSink{};
        run();
        poke_bytes(0x500, {127, -128, 127});
        for (int v = 0; v < c.voices; ++v) play(static_cast<uint8_t>(v), 0x500, 0x500, 0x502, 1024, 0x08, 0xFFF0, 0);
        advance(ClockRateHz / 100);
        ASSERT_GT(sink.frames(), 400u);
        for (size_t f = 0; f < sink.frames(); ++f) {
            ASSERT_EQ(sink.left(f), f % 2 == 0 ? c.high : c.low) << f;
            ASSERT_EQ(sink.right(f), 0) << f;
        }
    }
}

TEST_F(Gf1Test, ReadsAtTheTopOfTheAddressRangeStayInsideTheDram) {
    make(256);
    run();
    poke(0x3FFFF, 64);  // also at 0xFFFFF, through the mirror
    poke(0, 0);
    play(0, 0xFFFFF, 0xFFFFF, 0xFFFFF, 512, 0x00);  // starts at its end: stopped
    voice(0);
    EXPECT_EQ(read8(0x80) & 1, 1);
    // End beyond the address range is not possible; a voice at the last byte with its
    // end at the last byte + fraction runs into the wrapped partner byte at 0.
    voice(0);
    write16(0x0A, high_part(0xFFFFE));
    write16(0x0B, low_part(0xFFFFE));
    write16(0x05, 0xFFFF);  // end 0xFFFFF plus the full fraction
    write8(0x00, 0x00);
    expect_close(lefts(4), quarter_scale({0, 32, 64, 32}));
}

// The vector rendering and the plain loop give the same sound, sample for sample, for
// voices of every kind: random bytes, loops and directions, steps from a crawl to the
// fastest, volumes and pans, voices that cross a bank border or run at the top of the
// DRAM, some of them changed while they play.
TEST_F(Gf1Test, VectorAndPlainRenderingGiveTheSameSound) {
    make(512);
    gf1->set_wide_rendering(true);
    if (!gf1->wide_rendering()) GTEST_SKIP() << "this processor has no AVX2: the vector rendering is never taken here";
    auto render = [this](bool wide, uint32_t seed) {
        std::mt19937 engine(seed);
        auto random = [&engine] { return static_cast<uint32_t>(engine()); };
        make(seed % 2 ? 1024 : 512);
        gf1->set_wide_rendering(wide);
        sink = RecordingSink{};
        run();
        write8(0x0E, 0xC0 | 31);  // 32 active voices
        const uint32_t top = (seed % 2 ? 1024u : 512u) * 1024;
        for (uint32_t a = 0; a < top; a += 1 + random() % 7) poke(a, static_cast<uint8_t>(random()));
        for (int round = 0; round < 4; ++round) {
            for (uint8_t v = 0; v < 32; ++v) {
                const uint32_t places[] = {static_cast<uint32_t>(random() % top), 0x3FF00 + random() % 0x200,
                                           top - 1 - random() % 300};
                const uint32_t start = places[random() % 3];
                const uint32_t length = 1 + random() % (random() % 2 ? 40 : 4000);
                const uint32_t loop_start = start > length ? start - random() % length : 0;
                const uint32_t end = std::min(start + length, top - 1);
                const uint16_t steps[] = {1, 300, 1023, 1024, 1025, 5000, 0xFFFF};
                const uint16_t fc = random() % 2 ? steps[random() % 7] : static_cast<uint16_t>(random());
                const uint8_t modes[] = {0x00, 0x08, 0x18, 0x40, 0x48, 0x58};
                play(v, start, loop_start, end, fc, modes[random() % 6], static_cast<uint16_t>(random()),
                     static_cast<uint8_t>(random() % 16));
            }
            advance(UnitsPerMillisecond * (10 + random() % 30));
        }
        return sink.samples;
    };
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<int16_t> plain = render(false, seed);
        const std::vector<int16_t> wide = render(true, seed);
        ASSERT_GT(plain.size(), 2000u);
        ASSERT_EQ(wide, plain);
    }
}

}  // namespace
}  // namespace machine
