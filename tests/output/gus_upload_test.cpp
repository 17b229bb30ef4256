#include "tests/output/gus_fixture.h"

#include "player/flat.h"

namespace zot::testing {
namespace {

class GusUploadTest : public GusTest {
protected:
    // Console bytes, each with the number of card memory writes made before it.
    struct MarkedConsole : machine::ConsoleSink {
        GusUploadTest* test = nullptr;
        std::string text;
        std::vector<size_t> marks;  // DRAM writes before each progress mark
        void console_byte(uint8_t b) override {
            text.push_back(char(b));
            if (b == 0xF9) marks.push_back(test->dram_writes());
        }
    } marked;

    size_t dram_writes() {
        size_t n = 0;
        for (const auto& a : trace().accesses) n += a.kind == 'w' && a.offset == 0x107;
        return n;
    }
    static uint8_t sample_byte(uint32_t k) { return uint8_t(k * 7 + 3 + (k >> 8)); }

    // Sample data in the module block, the card found and sized, flat addressing on.
    void prepare(uint32_t sample_base, uint32_t sample_bytes) {
        player.SampleBase = sample_base;
        player.SampleBytes = sample_bytes;
        for (uint32_t k = 0; k < sample_bytes; ++k) machine().memory().write8(sample_base + k, sample_byte(k));
        detect();
        machine().a20().set_open(true);  // as ZOT_init leaves it for the module block
        run([] { enter_flat_addressing(); });
        marked.test = this;
        machine().set_console_sink(&marked);
        trace().accesses.clear();
    }
    void upload() { run([] { gus_upload_samples(); }); }
    std::string expected_text(size_t marks) {
        return "\n\rZOT_smp_to_gus:" + std::string(marks, char(0xF9)) + "loaded";
    }
};

TEST_F(GusUploadTest, CopiesEveryByteWithTwoMarksEverySixteenKilobytes) {
    prepare(0x110000, 40000);
    upload();
    EXPECT_EQ(marked.text, expected_text(6));
    // Each mark follows the byte at offset 0, 4096, 16384, 20480, 32768, 36864.
    EXPECT_EQ(marked.marks, (std::vector<size_t>{1, 4097, 16385, 20481, 32769, 36865}));
    EXPECT_EQ(dram_writes(), 40000u);
    for (uint32_t k : {0u, 1u, 4095u, 20000u, 39999u}) EXPECT_EQ(gf1().dram_byte(k), sample_byte(k)) << k;
    // Each byte is one gus_poke: both address registers, then the data port.
    const auto& a = trace().accesses;
    ASSERT_GE(a.size(), 10u);
    const std::vector<PortAccess> first(a.begin(), a.begin() + 5);
    EXPECT_EQ(first, Sequence{}.dram_address(0).out8(0x107, sample_byte(0)).accesses);
}

TEST_F(GusUploadTest, MarksFollowTheLinearAddressNotTheOffset) {
    // 0x111000: marks where the address has bits 0-11 and 13 clear.
    prepare(0x111000, 0x8001);
    upload();
    EXPECT_EQ(marked.text, expected_text(5));
    EXPECT_EQ(marked.marks, (std::vector<size_t>{1, 0x3001, 0x4001, 0x7001, 0x8001}));
}

TEST_F(GusUploadTest, NoSampleDataStillPrintsTheLabels) {
    prepare(0x110000, 0);
    upload();
    EXPECT_EQ(marked.text, expected_text(0));
    EXPECT_EQ(dram_writes(), 0u);
}

// Bytes beyond the card's memory would land on its mirrored banks and overwrite the
// samples there: only what fits is copied.
TEST_F(GusUploadTest, CopiesOnlyWhatFitsInTheCardsMemory) {
    options.gus.dram_kb = 256;
    prepare(0x110000, 0x40000 + 0x5000);
    ASSERT_EQ(gus.GusMemoryKb, 256);
    upload();
    EXPECT_EQ(dram_writes(), 0x40000u);
    EXPECT_EQ(marked.marks.size(), 32u);
    EXPECT_EQ(marked.text, expected_text(32));
    EXPECT_EQ(gf1().dram_byte(0), sample_byte(0));
    EXPECT_EQ(gf1().dram_byte(0x3FFFF), sample_byte(0x3FFFF));
}

struct FrameProbe : machine::AudioSink {
    std::vector<int16_t> left;
    void audio_format(const machine::AudioFormat&) override {}
    void audio_frames(const uint8_t* data, size_t n, machine::Ticks) override {
        for (size_t i = 0; i + 3 < n; i += 4) left.push_back(int16_t(data[i] | data[i + 1] << 8));
    }
};

TEST_F(GusUploadTest, AnUploadedSamplePlaysFromTheCard) {
    const std::vector<int8_t> sample = {40, 80, 120, -40, -80, -120, 20, -20};
    prepare(0x110000, 0);
    for (size_t k = 0; k < sample.size(); ++k) machine().memory().write8(0x110000 + uint32_t(k), uint8_t(sample[k]));
    player.SampleBytes = uint32_t(sample.size());
    player.Instruments.SampleStart[0] = 0;
    for (int i = 1; i <= 256; ++i) player.Instruments.SampleStart[i] = uint32_t(sample.size());
    FrameProbe probe;
    machine().set_audio_sink(&probe);
    gus.ActiveVoices = 4;
    run([] {
        gus_upload_samples();
        gus_set_voices();
        gus_silence_all();
        channels.Instrument[0] = 0;
        channels.Step[0] = 44100;  // one byte per frame
        channels.Volume[0] = 255;
        channels.Pan[0] = 0;
        channels.ChangeFlags[0] = Trigger | StepChanged | VolumeChanged | PanChanged;
        gus_voice_update(0);
    });
    machine().run_until(machine().now() + machine::UnitsPerMillisecond);
    gf1().catch_up();

    size_t first = 0;
    while (first < probe.left.size() && probe.left[first] == 0) ++first;
    ASSERT_LT(first + sample.size() + 2, probe.left.size());
    // Full volume, full left: a byte b comes out as b × 255 / 2 (half the range).
    for (size_t k = 0; k < sample.size(); ++k) EXPECT_NEAR(probe.left[first + k], sample[k] * 255 / 2, 2) << k;
    EXPECT_EQ(probe.left[first + sample.size()], 0);  // played once, stopped
}

}  // namespace
}  // namespace zot::testing
