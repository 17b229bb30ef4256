#include "frontend/outputs/wav_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace frontend {
namespace {

using machine::AudioFormat;
using machine::SampleFormat;

class WavWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = (std::filesystem::temp_directory_path() / (std::string("kadmo_wav_") + info->name() + ".wav")).string();
    }
    void TearDown() override { std::filesystem::remove(path); }
    std::vector<uint8_t> file() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    }
    static uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
    std::string path;
};

TEST_F(WavWriterTest, HeaderDescribesTheCardsFormat) {
    struct Case {
        AudioFormat format;
        uint16_t channels, block_align, bits;
        uint32_t byte_rate;
    };
    const Case cases[] = {
        {{43478, 1, SampleFormat::Unsigned8}, 1, 1, 8, 43478},
        {{21739, 2, SampleFormat::Unsigned8}, 2, 2, 8, 43478},
        {{44100, 2, SampleFormat::Signed16}, 2, 4, 16, 176400},
    };
    for (const Case& c : cases) {
        const auto h = WavWriter::header(c.format, 1000);
        ASSERT_EQ(h.size(), 44u);
        EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
        EXPECT_EQ(le32(h, 4), 1036u);
        EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(h, 16), 16u);
        EXPECT_EQ(le16(h, 20), 1);
        EXPECT_EQ(le16(h, 22), c.channels);
        EXPECT_EQ(le32(h, 24), c.format.rate_hz);
        EXPECT_EQ(le32(h, 28), c.byte_rate);
        EXPECT_EQ(le16(h, 32), c.block_align);
        EXPECT_EQ(le16(h, 34), c.bits);
        EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
        EXPECT_EQ(le32(h, 40), 1000u);
    }
}

TEST_F(WavWriterTest, WritesTheFramesAndPadsAnOddDataChunk) {
    {
        WavWriter w(path);
        w.audio_format({43478, 1, SampleFormat::Unsigned8});
        const uint8_t a[] = {0x80, 0x81, 0x82};
        w.audio_frames(a, 3, 0);
        EXPECT_TRUE(w.close());
    }
    const auto b = file();
    ASSERT_EQ(b.size(), 44u + 4);
    EXPECT_EQ(le32(b, 4), 36u + 4);  // the pad byte counts in the RIFF size
    EXPECT_EQ(le32(b, 40), 3u);      // but not in the data size
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()), (std::vector<uint8_t>{0x80, 0x81, 0x82, 0}));
}

TEST_F(WavWriterTest, AnUnfinishedFileIsValidUpToTheLastUpdate) {
    WavWriter w(path);
    w.audio_format({43478, 1, SampleFormat::Unsigned8});
    std::vector<uint8_t> chunk(5000, 0x90);
    for (int i = 0; i < 3; ++i) w.audio_frames(chunk.data(), chunk.size(), 0);  // 15000 >= 43478 / 4
    const auto b = file();  // the writer is still open: as a run that was killed leaves it
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(le32(b, 40), 15000u);
    EXPECT_EQ(le32(b, 4), 36u + 15000);
    EXPECT_EQ(b.size(), 44u + 15000);
}

TEST_F(WavWriterTest, LaterFormatsAreConvertedToTheFilesFormat) {
    {
        WavWriter w(path);
        w.audio_format({21739, 2, SampleFormat::Unsigned8});
        const uint8_t stereo[] = {0x90, 0x70};
        w.audio_frames(stereo, 2, 0);
        // Mono at twice the rate: each pair of frames becomes one stereo frame.
        w.audio_format({43478, 1, SampleFormat::Unsigned8});
        const uint8_t mono[] = {0xA0, 0xA2, 0xB0, 0xB2};
        w.audio_frames(mono, 4, 0);
        // 16-bit stereo at half the file's rate, split in the middle of a frame: each
        // frame is held for two file frames.
        w.audio_format({10869, 2, SampleFormat::Signed16});
        const uint8_t wide[] = {0x00, 0x40, 0x00};
        const uint8_t rest[] = {0xC0};
        w.audio_frames(wide, 3, 0);
        w.audio_frames(rest, 1, 0);
        EXPECT_EQ(w.file_format(), (AudioFormat{21739, 2, SampleFormat::Unsigned8}));
        w.close();
    }
    const auto b = file();
    const std::vector<uint8_t> data(b.begin() + 44, b.end());
    // 43478 -> 21739: the phase reaches a whole file frame on every second frame.
    // 16-bit to 8-bit: 0x4000 -> 0x40 + 128 = 0xC0, -0x4000 -> -0x40 + 128 = 0x40.
    EXPECT_EQ(data, (std::vector<uint8_t>{0x90, 0x70, 0xA2, 0xA2, 0xB2, 0xB2, 0xC0, 0x40, 0xC0, 0x40}));
}

TEST_F(WavWriterTest, ARunWithoutSoundLeavesAnEmptyValidFile) {
    { WavWriter w(path); }
    const auto b = file();
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(le32(b, 40), 0u);
    EXPECT_THROW(WavWriter("/nonexistent-folder/x.wav"), std::runtime_error);
}

}  // namespace
}  // namespace frontend
