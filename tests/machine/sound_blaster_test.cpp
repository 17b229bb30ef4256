#include "machine/sound_blaster.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "machine/dma.h"
#include "tests/machine/dma_sequence.h"

namespace machine {
namespace {

constexpr uint16_t Base = 0x220;
constexpr Ticks Us = UnitsPerMicrosecond;

struct RecordingSink : AudioSink {
    std::vector<AudioFormat> formats;
    std::vector<uint8_t> bytes;
    std::vector<Ticks> chunk_times;
    void audio_format(const AudioFormat& f) override { formats.push_back(f); }
    void audio_frames(const uint8_t* data, size_t n, Ticks at) override {
        bytes.insert(bytes.end(), data, data + n);
        chunk_times.push_back(at);
    }
};

struct SbFixture : ::testing::Test {
    Scheduler scheduler;
    IoBus bus;
    Memory memory{1u << 20};
    Dma8237 dma{bus, memory};
    RecordingSink sink;
    std::vector<Ticks> irq_times;
    std::unique_ptr<SoundBlasterPro> sb;
    Ticks origin = 0;

    void make(SoundBlasterOptions options = {}) {
        options.base_port = Base;
        sb.reset();  // the old card gives up its ports first
        sb = std::make_unique<SoundBlasterPro>(
            options, scheduler, bus, dma, IrqLine{[this] { irq_times.push_back(scheduler.now()); }, nullptr},
            [this] { return &sink; });
    }
    void SetUp() override { make(); }
    void advance(Ticks units) { scheduler.run_until(scheduler.now() + units); }
    uint8_t in(uint16_t offset) { return bus.read8(static_cast<uint16_t>(Base + offset)); }
    void out(uint16_t offset, uint8_t value) { bus.write8(static_cast<uint16_t>(Base + offset), value); }
    // DSP bytes as a driver sends them: each one once the write status is ready.
    void dsp(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) {
            out(0xC, b);
            advance(SoundBlasterPro::WriteBusyTime);
        }
    }
    void program_dma(uint32_t physical, uint16_t count_minus_one) { program_dma_channel1(bus, physical, count_minus_one); }
    // Speaker on, 43478 bytes a second, and a high-speed block of `length` bytes at
    // `physical`. The output clock restarts with the time constant: its ticks fall at
    // origin + k × 23 µs, and the block's k-th byte (k = 1, 2, ...) on tick k.
    void start_block(uint32_t physical, uint16_t length) {
        program_dma(physical, static_cast<uint16_t>(length - 1));
        dsp({0xD1, 0x40});
        origin = scheduler.now();
        dsp({0xE9, 0x48, static_cast<uint8_t>(length - 1), static_cast<uint8_t>((length - 1) >> 8), 0x91});
    }
    Ticks tick(int k) const { return origin + static_cast<Ticks>(k) * 23 * Us; }
    void fill(uint32_t physical, int count, uint8_t first) {
        for (int i = 0; i < count; ++i) memory.write8(physical + i, static_cast<uint8_t>(first + i));
    }
};

TEST_F(SbFixture, ResetHandshakeAnswersAaAfterTheDspSettles) {
    out(0x6, 1);
    advance(3 * Us);
    out(0x6, 0);
    EXPECT_EQ(in(0xE) & 0x80, 0);  // nothing yet
    advance(SoundBlasterPro::ResetAnswerDelay - 1);
    EXPECT_EQ(in(0xE) & 0x80, 0);
    advance(1);
    EXPECT_EQ(in(0xE) & 0x80, 0x80);
    EXPECT_EQ(in(0xA), 0xAA);
    EXPECT_EQ(in(0xE) & 0x80, 0);  // the queue is empty again
    // A reset while held (1 written twice) or a release without a reset changes nothing.
    out(0x6, 0);
    advance(SoundBlasterPro::ResetAnswerDelay);
    EXPECT_EQ(in(0xE) & 0x80, 0);
}

TEST(SoundBlasterKnobs, ResetAnswerAfterStatusAndDataReads) {
    struct Case {
        const char* name;
        SoundBlasterOptions options;
        int status_reads_before_ready;  // -1: never
        int stale_data_reads;
    };
    SoundBlasterOptions silent;
    silent.dsp_silent = true;
    SoundBlasterOptions slow_status;
    slow_status.reset_answer_after_reads = 199;
    SoundBlasterOptions slow_data;
    slow_data.reset_answer_after_data_reads = 199;
    const Case cases[] = {
        {"prompt", {}, 0, 0},
        {"silent", silent, -1, 0},
        {"ready on the 200th status read", slow_status, 199, 0},
        {"0xAA on the 200th data read", slow_data, 0, 199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler scheduler;
        IoBus bus;
        Memory memory(1u << 20);
        Dma8237 dma(bus, memory);
        SoundBlasterOptions o = c.options;
        o.base_port = Base;
        SoundBlasterPro sb(o, scheduler, bus, dma, IrqLine{}, nullptr);
        bus.write8(Base + 6, 1);
        bus.write8(Base + 6, 0);
        scheduler.run_until(scheduler.now() + SoundBlasterPro::ResetAnswerDelay);
        int reads = 0;
        while (reads < 1000 && !(bus.read8(Base + 0xE) & 0x80)) ++reads;
        if (c.status_reads_before_ready < 0) {
            EXPECT_EQ(reads, 1000);
            EXPECT_NE(bus.read8(Base + 0xA), 0xAA);
            continue;
        }
        EXPECT_EQ(reads, c.status_reads_before_ready);
        for (int i = 0; i < c.stale_data_reads; ++i) ASSERT_EQ(bus.read8(Base + 0xA), 0x00) << i;
        EXPECT_EQ(bus.read8(Base + 0xA), 0xAA);
    }
}

TEST_F(SbFixture, WriteStatusIsBusyBrieflyAfterEachByte) {
    EXPECT_EQ(in(0xC) & 0x80, 0);
    out(0xC, 0xD1);
    EXPECT_TRUE(sb->speaker_on());
    EXPECT_EQ(in(0xC) & 0x80, 0x80);
    advance(SoundBlasterPro::WriteBusyTime - 1);
    EXPECT_EQ(in(0xC) & 0x80, 0x80);
    advance(1);
    EXPECT_EQ(in(0xC) & 0x80, 0);
    // A byte written while the status is busy is lost.
    out(0xC, 0xD3);
    out(0xC, 0xD1);
    EXPECT_FALSE(sb->speaker_on());

    SoundBlasterOptions o;
    o.write_busy_reads = 2;
    make(o);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(in(0xC) & 0x80, 0x80);
        EXPECT_EQ(in(0xC) & 0x80, 0x80);
        EXPECT_EQ(in(0xC) & 0x80, 0);
        out(0xC, 0xD3);
        advance(SoundBlasterPro::WriteBusyTime);
    }
}

TEST_F(SbFixture, CommandsSpeakerTimeConstantVersionAndMixer) {
    dsp({0xE1});
    EXPECT_EQ(in(0xA), 3);
    EXPECT_EQ(in(0xA), 2);
    dsp({0xD1, 0xD8});
    EXPECT_TRUE(sb->speaker_on());
    EXPECT_EQ(in(0xA), 0xFF);
    dsp({0xD3, 0xD8});
    EXPECT_FALSE(sb->speaker_on());
    EXPECT_EQ(in(0xA), 0x00);
    // The rate is rounded: 1,000,000 / 17 us is 58,823.5 Hz.
    dsp({0x40, 0xEF});
    EXPECT_EQ(sb->output_format(), (AudioFormat{58824, 1, SampleFormat::Unsigned8}));
    dsp({0x40, 0xE9});
    EXPECT_EQ(sb->time_constant(), 233);
    EXPECT_EQ(sb->byte_period(), 23 * Us);
    EXPECT_EQ(sb->output_format(), (AudioFormat{43478, 1, SampleFormat::Unsigned8}));

    // Mixer register 0x0E: bit 1 stereo, bit 5 output filter off.
    out(0x4, 0x0E);
    out(0x5, 0x22);
    EXPECT_EQ(in(0x5), 0x22);
    EXPECT_TRUE(sb->stereo());
    EXPECT_EQ(sb->output_format(), (AudioFormat{21739, 2, SampleFormat::Unsigned8}));
    out(0x5, 0x20);
    EXPECT_FALSE(sb->stereo());
    EXPECT_EQ(sb->mixer_register(0x0E), 0x20);
    out(0x4, 0x00);  // mixer reset
    out(0x5, 0x00);
    EXPECT_EQ(sb->mixer_register(0x0E), 0x00);
}

TEST_F(SbFixture, HighSpeedBlockFetchesOneByteEvery23UsAndInterruptsAtTheEnd) {
    fill(0x3100, 50, 1);
    start_block(0x3100, 50);
    EXPECT_TRUE(sb->transfer_active());
    // Byte k is fetched on tick k. Reading the DMA count brings the card up to date first.
    auto count = [&] {
        bus.write8(0x0C, 0);
        const uint8_t low = bus.read8(0x03);
        return static_cast<uint16_t>(low | bus.read8(0x03) << 8);
    };
    EXPECT_EQ(count(), 49);
    scheduler.run_until(tick(1) - 1);
    EXPECT_EQ(count(), 49);
    scheduler.run_until(tick(1));
    EXPECT_EQ(count(), 48);
    scheduler.run_until(tick(11));
    EXPECT_EQ(count(), 38);
    EXPECT_TRUE(irq_times.empty());
    // The block ends with its last byte, on tick 50.
    scheduler.run_until(tick(50) - 1);
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(irq_times.empty());
    scheduler.run_until(tick(50));
    ASSERT_EQ(irq_times.size(), 1u);
    EXPECT_EQ(irq_times[0], tick(50));
    EXPECT_EQ(count(), 0xFFFF);
    EXPECT_FALSE(sb->transfer_active());
    EXPECT_EQ(sb->bytes_fetched(), 50u);
    // The read-status port acknowledges the interrupt.
    EXPECT_TRUE(sb->interrupt_pending());
    (void)in(0xE);
    EXPECT_FALSE(sb->interrupt_pending());
    // Mono output: the 50 bytes, one per tick, then the DAC holds the last one.
    scheduler.run_until(tick(53));
    sb->flush_audio();
    ASSERT_FALSE(sink.formats.empty());
    EXPECT_EQ(sink.formats.back(), (AudioFormat{43478, 1, SampleFormat::Unsigned8}));
    ASSERT_EQ(sink.bytes.size(), 53u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(sink.bytes[i], i + 1) << i;
    EXPECT_EQ(sink.bytes[50], 50);
    EXPECT_EQ(sink.bytes[52], 50);
    EXPECT_EQ(sink.chunk_times.front(), tick(1));
}

TEST_F(SbFixture, HighSpeedModeTakesNoCommandsUntilTheBlockEnds) {
    fill(0x3100, 4, 0x81);
    start_block(0x3100, 4);
    scheduler.run_until(tick(1));
    EXPECT_EQ(in(0xC) & 0x80, 0x80);
    dsp({0xD3});  // lost: the DSP is busy with the block
    EXPECT_TRUE(sb->speaker_on());
    scheduler.run_until(tick(5));
    EXPECT_EQ(irq_times.size(), 1u);
    EXPECT_EQ(in(0xC) & 0x80, 0);
    dsp({0xD0, 0xD3});
    EXPECT_FALSE(sb->speaker_on());
}

TEST_F(SbFixture, StereoSendsBytesToLeftAndRightInTurn) {
    out(0x4, 0x0E);
    out(0x5, 0x22);
    fill(0x8000, 8, 0x10);
    start_block(0x8000, 8);
    scheduler.run_until(tick(9));
    ASSERT_EQ(irq_times.size(), 1u);
    EXPECT_EQ(irq_times[0], tick(8));
    sb->flush_audio();
    ASSERT_FALSE(sink.formats.empty());
    EXPECT_EQ(sink.formats.back(), (AudioFormat{21739, 2, SampleFormat::Unsigned8}));
    // Frames (left, right): (0x10, 0x11), (0x12, 0x13), ...: one frame per two ticks.
    ASSERT_GE(sink.bytes.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sink.bytes[i], 0x10 + i) << i;
}

TEST_F(SbFixture, AStereoFrameFlushedBetweenItsTwoTicksKeepsItsOwnTime) {
    out(0x4, 0x0E);
    out(0x5, 0x22);
    fill(0x8000, 8, 0x10);
    start_block(0x8000, 8);
    scheduler.run_until(tick(3));
    sb->flush_audio();  // the first frame (ticks 1 and 2) goes out; the second is half ticked
    scheduler.run_until(tick(4));
    sb->flush_audio();
    ASSERT_EQ(sink.chunk_times.size(), 2u);
    EXPECT_EQ(sink.chunk_times[0], tick(1));
    EXPECT_EQ(sink.chunk_times[1], tick(3));
    EXPECT_EQ(sink.bytes, (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
}

TEST_F(SbFixture, AutoInitialisedBlocksFollowEachOtherWithoutAGap) {
    fill(0x3100, 4, 0x20);
    program_dma_channel1(bus, 0x3100, 3, 0x59);  // auto-initialised DMA
    dsp({0xD1, 0x40});
    origin = scheduler.now();
    dsp({0xE9, 0x48, 3, 0, 0x90});
    for (int block = 1; block <= 3; ++block) {
        scheduler.run_until(tick(4 * block));
        (void)in(0xE);  // acknowledge, or the next block end makes no new edge
    }
    EXPECT_EQ(irq_times, (std::vector<Ticks>{tick(4), tick(8), tick(12)}));
    EXPECT_EQ(in(0xC) & 0x80, 0x80);  // high-speed auto-init: only a reset ends it
    out(0x6, 1);
    out(0x6, 0);
    scheduler.run_until(tick(20));
    EXPECT_EQ(irq_times.size(), 3u);
    sb->flush_audio();
    ASSERT_GE(sink.bytes.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(sink.bytes[i], 0x20 + i % 4) << i;

    // 14: a normal single-cycle block whose length comes with the command.
    irq_times.clear();
    program_dma_channel1(bus, 0x3100, 1);
    dsp({0xD1, 0x40});
    origin = scheduler.now();
    dsp({0xE9, 0x14, 1, 0});
    scheduler.run_until(tick(3));
    EXPECT_EQ(irq_times, (std::vector<Ticks>{tick(2)}));
}

TEST_F(SbFixture, AMaskedChannelStallsTheBlockUntilItIsUnmasked) {
    fill(0x3100, 4, 0x90);
    start_block(0x3100, 4);
    scheduler.run_until(tick(2));  // two bytes fetched
    bus.write8(0x0A, 5);           // mask channel 1
    scheduler.run_until(tick(20));
    EXPECT_TRUE(irq_times.empty());
    EXPECT_EQ(sb->bytes_fetched(), 2u);
    bus.write8(0x0A, 1);  // bytes 3 and 4 on ticks 21 and 22
    scheduler.run_until(tick(22));
    ASSERT_EQ(irq_times.size(), 1u);
    EXPECT_EQ(irq_times[0], tick(22));
    EXPECT_EQ(sb->bytes_fetched(), 4u);
}

TEST_F(SbFixture, ResetStopsATransferAndSpeakerOffOutputsSilence) {
    fill(0x3100, 50, 0xC0);
    start_block(0x3100, 50);
    scheduler.run_until(tick(3));
    out(0x6, 1);
    out(0x6, 0);
    EXPECT_FALSE(sb->transfer_active());
    EXPECT_FALSE(sb->speaker_on());
    scheduler.run_until(tick(6));
    sb->flush_audio();
    ASSERT_EQ(sink.bytes.size(), 6u);
    EXPECT_EQ(sink.bytes[2], 0xC2);
    EXPECT_EQ(sink.bytes[3], 0x80);
    EXPECT_EQ(sink.bytes[5], 0x80);
    EXPECT_TRUE(irq_times.empty());
}

TEST_F(SbFixture, ForcedInterruptMakesOneEdgeUntilAcknowledged) {
    dsp({0xF2, 0xF2});
    EXPECT_EQ(irq_times.size(), 1u);
    EXPECT_EQ(sb->interrupts_raised(), 2u);
    (void)in(0xE);
    dsp({0xF2});
    EXPECT_EQ(irq_times.size(), 2u);
}

TEST_F(SbFixture, UnclaimedRegistersFloatAndAbsentCardPortsReadFf) {
    EXPECT_EQ(in(0x0), 0xFF);
    sb.reset();
    EXPECT_EQ(in(0xE), 0xFF);
    EXPECT_EQ(bus.device_at(Base + 0xC), nullptr);
}

// The card's runs of ticks (one DMA fetch for many ticks, mono runs put out in one piece,
// stereo runs pair by pair) and the plain loop, one tick and one DMA transfer at a time,
// give the same sound to the byte, the same chunks at the same times and the same
// interrupts, for transfers of every kind: mono and stereo (switched while they play),
// every block command, lengths from one byte to more than a run, blocks that end or meet
// the channel's terminal count inside a run, DMA that wraps at 64 KB, counts down, reads
// past the RAM or does not read memory at all, pauses, masks, resets, the speaker off,
// rates from 1 µs to 256 µs a byte, and the program touching the card at any moment.
TEST(SoundBlasterRuns, RunsAndThePlainLoopGiveTheSameSound) {
    struct Result {
        std::vector<AudioFormat> formats;
        std::vector<uint8_t> bytes;
        std::vector<Ticks> chunk_times;
        std::vector<Ticks> irq_times;
        uint64_t fetched = 0;
        uint64_t raised = 0;
        uint32_t dma_address = 0;
        bool operator==(const Result&) const = default;
    };
    const auto render = [](bool run_paths, uint32_t seed) {
        Scheduler scheduler;
        IoBus bus;
        Memory memory(1u << 20);
        Dma8237 dma(bus, memory);
        RecordingSink sink;
        std::vector<Ticks> irq_times;
        SoundBlasterOptions options;
        options.base_port = Base;
        SoundBlasterPro sb(options, scheduler, bus, dma, IrqLine{[&] { irq_times.push_back(scheduler.now()); }, nullptr},
                           [&] { return &sink; });
        sb.set_run_paths(run_paths);

        std::mt19937 engine(seed);
        const auto random = [&engine](uint32_t n) { return static_cast<uint32_t>(engine() % n); };
        for (uint32_t a = 0; a < memory.size(); ++a) memory.write8(a, static_cast<uint8_t>(engine()));
        const auto advance = [&](Ticks units) { scheduler.run_until(scheduler.now() + units); };
        const auto out = [&](uint16_t offset, uint8_t value) { bus.write8(static_cast<uint16_t>(Base + offset), value); };
        const auto dsp = [&](std::initializer_list<uint8_t> bytes) {
            for (uint8_t b : bytes) {
                out(0xC, b);
                advance(SoundBlasterPro::WriteBusyTime);
            }
        };
        const auto program = [&] {
            // Anywhere in RAM, just below a 64 KB page's end, at the top of the RAM or
            // past it; counting up or down, once or auto-initialised, or not reading memory.
            const uint32_t places[] = {random(1u << 20), random(16) * 0x10000u + 0xFFF0u + random(16),
                                       0xFFFF0u + random(16), 0x100000u + random(0x10000)};
            const uint8_t modes[] = {0x49, 0x49, 0x59, 0x59, 0x69, 0x79, 0x45, 0x41};
            const uint16_t counts[] = {0, 1, 2, static_cast<uint16_t>(random(8)), static_cast<uint16_t>(random(3000)),
                                       1023, 1024, static_cast<uint16_t>(random(0x10000))};
            program_dma_channel1(bus, places[random(4)], counts[random(8)], modes[random(8)]);
        };
        const uint16_t lengths[] = {1, 2, 3, 4, 5, 1023, 1024, 1025, 2048, 5000};
        const uint8_t time_constants[] = {233, 233, 211, 255, 254, 0, 131};
        for (int step = 0; step < 1200; ++step) {
            switch (random(16)) {
            case 0:
            case 1: {
                program();
                const uint16_t length = random(2) ? lengths[random(10)] : static_cast<uint16_t>(1 + random(300));
                const uint8_t lo = static_cast<uint8_t>(length - 1), hi = static_cast<uint8_t>((length - 1) >> 8);
                dsp({0x40, time_constants[random(7)]});
                switch (random(4)) {
                case 0: dsp({0x14, lo, hi}); break;
                case 1: dsp({0x48, lo, hi, 0x1C}); break;
                case 2: dsp({0x48, lo, hi, 0x90}); break;
                default: dsp({0x48, lo, hi, 0x91}); break;
                }
                break;
            }
            case 2: program(); break;
            case 3:
                out(0x4, 0x0E);
                out(0x5, random(2) ? 0x22 : 0x20);
                break;
            case 4: dsp({random(4) ? uint8_t{0xD1} : uint8_t{0xD3}}); break;
            case 5: dsp({random(2) ? uint8_t{0xD0} : uint8_t{0xD4}}); break;
            case 6: dsp({0xDA}); break;
            case 7: bus.write8(0x0A, random(3) ? 1 : 5); break;  // unmask or mask channel 1
            case 8:
                bus.write8(0x0C, 0);
                (void)bus.read8(0x03);
                (void)bus.read8(0x03);
                break;
            case 9: (void)bus.read8(Base + 0xE); break;  // acknowledge
            case 10:
                if (random(3) == 0) {
                    out(0x6, 1);
                    out(0x6, 0);
                    advance(SoundBlasterPro::ResetAnswerDelay);
                }
                break;
            case 11: dsp({0x10, static_cast<uint8_t>(random(256))}); break;
            case 12: sb.flush_audio(); break;
            default: {
                // From part of a tick to more than a run of ticks.
                const Ticks spans[] = {random(30) * Us, random(2000) * Us, random(40000) * Us,
                                       (1024 + random(3)) * sb.byte_period() - 1 + random(3)};
                advance(spans[random(4)]);
                break;
            }
            }
        }
        advance(50 * UnitsPerMillisecond);
        sb.flush_audio();
        return Result{sink.formats, sink.bytes, sink.chunk_times, irq_times, sb.bytes_fetched(), sb.interrupts_raised(),
                      dma.current_address(SoundBlasterPro::DmaChannel)};
    };
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        const Result plain = render(false, seed);
        const Result runs = render(true, seed);
        ASSERT_GT(plain.bytes.size(), 100000u);
        ASSERT_GT(plain.fetched, 10000u);
        EXPECT_EQ(runs.formats, plain.formats);
        EXPECT_EQ(runs.chunk_times, plain.chunk_times);
        EXPECT_EQ(runs.irq_times, plain.irq_times);
        EXPECT_EQ(runs.fetched, plain.fetched);
        EXPECT_EQ(runs.raised, plain.raised);
        EXPECT_EQ(runs.dma_address, plain.dma_address);
        ASSERT_EQ(runs.bytes, plain.bytes);
    }
}

}  // namespace
}  // namespace machine
