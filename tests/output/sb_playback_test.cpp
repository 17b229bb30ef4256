// The driver, the mixer and the emulated card together: blocks played one after the
// other by the block-done interrupt, refilled by a 1000 Hz timer, heard at the sink.
#include "machine/sound_blaster.h"
#include "tests/output/mixer_fixture.h"

#include <vector>

namespace zot::testing {
namespace {

struct RecordingSink : machine::AudioSink {
    std::vector<machine::AudioFormat> formats;
    std::vector<uint8_t> bytes;
    void audio_format(const machine::AudioFormat& f) override { formats.push_back(f); }
    void audio_frames(const uint8_t* data, size_t n, machine::Ticks) override { bytes.insert(bytes.end(), data, data + n); }
};

// The timer as the player uses it for the Sound Blaster: the fill first, then the end
// of interrupt.
void fill_on_timer() {
    mix_fill();
    platform::out8(0x20, 0x20);
}

class SbPlaybackTest : public MixerTest {
protected:
    // Resets the card for `kind`, gives voice 0 a sample whose k-th mixed sample comes
    // out as 128 + k % 12, then plays for `ms` milliseconds of virtual time.
    void play(uint8_t kind, uint32_t ms) {
        machine.set_audio_sink(&sink);
        player.Config = DeviceConfig{kind, 0x220, 7};
        mix = MixState{};  // as a fresh run starts
        uint16_t status = 0xFFFF;
        run([&] { status = output_driver(player.Config.Device).detect(); });
        ASSERT_EQ(status, 0);
        std::vector<int8_t> tens(60000);
        for (size_t k = 0; k < tens.size(); ++k) tens[k] = static_cast<int8_t>(10 * (k % 12));
        add_sample(0, tens);
        player.Song.ChannelCount = 1;
        trigger(0, 0, mix.MixRate);  // one byte per mixed sample
        run([&] {
            platform::cli();
            platform::dos_set_vector(0x08, platform::InterruptVector{&fill_on_timer});
            platform::out8(0x40, 1193 & 0xFF);
            platform::out8(0x40, 1193 >> 8);
            // The timer takes its new count when the running one (18.2 Hz) ends.
            machine.run_until(machine.now() + 60 * machine::UnitsPerMillisecond);
            platform::dos_set_vector(0x0F, platform::InterruptVector{&sb_block_done});
            mix.DmaFlags |= FillPending;
            build_mix_volume_table();
            platform::sti();
            sb_start_block();
            machine.run_until(machine.now() + ms * machine::UnitsPerMillisecond);
            // The stop sequence.
            platform::cli();
            platform::out8(0x21, static_cast<uint8_t>(platform::in8(0x21) | 0x80));
            sb_write_dsp(0xD0);
            sb_write_dsp(0xD3);
            platform::sti();
        });
        card = machine.find_device<machine::SoundBlasterPro>();
        card->flush_audio();
    }
    // The sound with every run of equal values cut to one: what remains is the order
    // in which the mixed samples were played.
    static std::vector<uint8_t> runs(const std::vector<uint8_t>& v) {
        std::vector<uint8_t> out;
        for (uint8_t b : v)
            if (out.empty() || out.back() != b) out.push_back(b);
        return out;
    }

    RecordingSink sink;
    machine::SoundBlasterPro* card = nullptr;
};

TEST_F(SbPlaybackTest, MonoDeviceHearsEveryMixedSampleOnceInOrder) {
    play(DeviceSb22Srnd, 200);
    ASSERT_FALSE(sink.formats.empty());
    EXPECT_EQ(sink.formats.back(), (machine::AudioFormat{43478, 1, machine::SampleFormat::Unsigned8}));
    // 200 ms at 51 ticks a block (50 bytes, then the pause while the handler starts the
    // next block): 170 blocks, each acknowledged and followed by the next.
    EXPECT_GE(card->interrupts_raised(), 165u);
    EXPECT_LE(card->interrupts_raised(), 171u);
    EXPECT_FALSE(card->transfer_active());
    EXPECT_FALSE(card->speaker_on());
    // The first block is the silence of half 0; from then on the mixed samples in order,
    // no block played twice or skipped. (The speaker-off silence at the end is dropped.)
    auto heard = runs(sink.bytes);
    while (!heard.empty() && heard.back() == 0x80 && heard.size() > 1) heard.pop_back();
    const uint64_t played = card->bytes_fetched() - 50;
    ASSERT_GT(heard.size(), 100u);
    for (size_t k = 0; k < heard.size(); ++k) ASSERT_EQ(heard[k], 128 + k % 12) << k;
    EXPECT_NEAR(static_cast<double>(heard.size()), static_cast<double>(played), 1);
}

TEST_F(SbPlaybackTest, SurroundDeviceHearsMirroredPairs) {
    play(DeviceSb44Mono, 100);
    ASSERT_FALSE(sink.formats.empty());
    EXPECT_EQ(sink.formats.back(), (machine::AudioFormat{21739, 2, machine::SampleFormat::Unsigned8}));
    ASSERT_EQ(sink.bytes.size() % 2, 0u);
    std::vector<uint8_t> left;
    for (size_t f = 0; f + 1 < sink.bytes.size(); f += 2) {
        const uint8_t l = sink.bytes[f], r = sink.bytes[f + 1];
        ASSERT_EQ(r, static_cast<uint8_t>(256 - l)) << f;  // silence is (0x80, 0x80) too
        left.push_back(l);
    }
    const auto heard = runs(left);
    ASSERT_GT(heard.size(), 100u);
    for (size_t k = 0; k < heard.size(); ++k) ASSERT_EQ(heard[k], 128 + k % 12) << k;
}

}  // namespace
}  // namespace zot::testing
