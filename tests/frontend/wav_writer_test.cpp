#include "frontend/outputs/wav_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "frontend/runner/run_settings.h"
#include "frontend/runner/runner.h"
#include "tools/xm_writer.h"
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
        const std::string name = std::string("kadmo_wav_") + info->name() + "_" + std::to_string(::getpid()) + ".wav";
        path = (std::filesystem::temp_directory_path() / name).string();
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
    // block_align is channels * bits / 8 and byte_rate is rate * block_align: 44100 * 4 = 176400
    // for 16-bit stereo.
    const Case cases[] = {
        {{43478, 1, SampleFormat::Unsigned8}, 1, 1, 8, 43478},
        {{21739, 2, SampleFormat::Unsigned8}, 2, 2, 8, 43478},
        {{44100, 2, SampleFormat::Signed16}, 2, 4, 16, 176400},
    };
    for (const Case& c : cases) {
        const auto h = WavWriter::header(c.format, 1000);
        ASSERT_EQ(h.size(), 44u);
        EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
        // The RIFF size leaves out the first 8 bytes: 1000 + 44 - 8 = 1036.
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
    // Two blocks, 10000 bytes, stay below a quarter second of sound (10869 bytes); the third
    // passes it.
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
        // The second frame of each pair is kept and copied to both sides: A0h, A2h gives A2h, A2h
        // and not an average.
        const uint8_t mono[] = {0xA0, 0xA2, 0xB0, 0xB2};
        w.audio_frames(mono, 4, 0);
        // 16-bit stereo at half the file's rate, split in the middle of a frame: each
        // frame is held for two file frames.
        w.audio_format({10869, 2, SampleFormat::Signed16});
        // Low byte first, the frame is 4000h left and -4000h (C000h) right. Its last byte comes
        // with the next call, so these three must be held until then.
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

// The UltraSound runs at its 14-voice rate from its detection on and takes the song's
// rate just before the first note: the file is at the rate of the first sound, the
// silence before it as long as it lasted. A run that stays silent keeps its first format.
TEST_F(WavWriterTest, TheFileTakesTheFormatOfTheFirstSound) {
    const AudioFormat detected{44100, 2, SampleFormat::Signed16}, song{23746, 2, SampleFormat::Signed16};
    const std::vector<uint8_t> quiet(441 * 4, 0), sound = {1, 0, 2, 0, 0xFF, 0x7F, 0, 0x80};
    {
        WavWriter w(path);
        w.audio_format(detected);
        w.audio_frames(quiet.data(), quiet.size(), 0);  // 10 ms
        w.audio_format(song);
        w.audio_frames(quiet.data(), 100 * 4, 0);
        w.audio_frames(sound.data(), sound.size(), 0);
        EXPECT_EQ(w.file_format(), song);
        w.close();
    }
    auto b = file();
    EXPECT_EQ(le32(b, 24), 23746u);
    // 441 frames at 44,100 Hz are 237.46 at 23,746 Hz: 237, then the 100 of the song's rate.
    const std::vector<uint8_t> lead(b.begin() + 44, b.end() - long(sound.size()));
    EXPECT_EQ(lead, std::vector<uint8_t>((237 + 100) * 4, 0));
    EXPECT_EQ(std::vector<uint8_t>(b.end() - long(sound.size()), b.end()), sound);

    {
        WavWriter w(path);
        w.audio_format(detected);
        w.audio_frames(quiet.data(), quiet.size(), 0);
        w.audio_format(song);
        w.audio_frames(quiet.data(), 100 * 4, 0);
        w.close();
    }
    b = file();
    EXPECT_EQ(le32(b, 24), 44100u);
    // 100 frames at 23,746 Hz are 185.7 at 44,100 Hz.
    EXPECT_EQ(b.size(), 44u + (441 + 185) * 4);
}

TEST_F(WavWriterTest, ARunWithoutSoundLeavesAnEmptyValidFile) {
    { WavWriter w(path); }
    const auto b = file();
    // audio_format() was never called, yet the file holds a complete header.
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(le32(b, 40), 0u);
    EXPECT_THROW(WavWriter("/nonexistent-folder/x.wav"), std::runtime_error);
}

// The card's frames as they leave it, block by block with their format.
class CardOutput : public LiveView, public machine::AudioSink {
public:
    void attach(machine::Machine&, KeyFeeder&) override {}
    machine::AudioSink* audio_sink() override { return this; }
    void audio_format(const AudioFormat& f) override { format = f; }
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks) override {
        blocks.push_back({format, std::vector<uint8_t>(data, data + bytes)});
    }
    struct Block {
        AudioFormat format;
        std::vector<uint8_t> bytes;
    };
    AudioFormat format;
    std::vector<Block> blocks;
};

// `play --wav` on the UltraSound with more than 14 channels: the file is at the card's rate
// for that many voices and holds the card's own frames, every one once, after the silence
// of the loading as long as it lasted.
TEST_F(WavWriterTest, PlayWritesTheUltraSoundsFramesAtItsRate) {
    const auto dir = std::filesystem::temp_directory_path() / ("kadmo_card_rate_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const auto& [channels, rate] : {std::pair<uint16_t, uint32_t>{8, 44100}, {16, 38587}, {26, 23746}}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        tools::XmModule m;
        m.channels = channels;
        m.orders = {0};
        tools::XmPattern p(4, channels);
        p.at(0, 0) = {tools::xm_note(0, 4), 1, 0, 0, 0};
        p.at(1, channels - 1) = {tools::xm_note(7, 5), 1, 0, 0, 0};
        m.patterns = {p};
        tools::XmSample sample;
        std::vector<int8_t> wave(50);
        for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int8_t>((i * 53) % 211 - 105);
        sample.set_8bit(wave);
        sample.type = tools::XmLoopForward;
        sample.loop_length = 50;
        tools::XmInstrument instrument;
        instrument.samples = {sample};
        m.instruments = {instrument};
        const auto module = dir / "wide.xm";
        tools::write_xm_file(m, module);

        RunArguments arguments;
        arguments.headless = true;
        arguments.device = "ultrasound";
        arguments.wav = path;
        PlayRequest request;
        request.module = module;
        request.settings = make_run_settings(arguments, false);
        CardOutput card;
        std::ostringstream out, err;
        ASSERT_EQ(run_play(request, out, err, &card), 0) << err.str();

        const auto b = file();
        ASSERT_GT(b.size(), 44u);
        EXPECT_EQ(le32(b, 24), rate);
        EXPECT_EQ(le16(b, 22), 2);
        EXPECT_EQ(le16(b, 34), 16);
        // The card's frames from its first sound on, and the time of the silence before.
        std::vector<uint8_t> sound;
        double lead_seconds = 0;
        for (const auto& block : card.blocks) {
            const bool quiet = std::all_of(block.bytes.begin(), block.bytes.end(), [](uint8_t v) { return v == 0; });
            if (sound.empty() && quiet) {
                lead_seconds += static_cast<double>(block.bytes.size() / 4) / block.format.rate_hz;
                continue;
            }
            EXPECT_EQ(block.format.rate_hz, rate);
            sound.insert(sound.end(), block.bytes.begin(), block.bytes.end());
        }
        ASSERT_FALSE(sound.empty());
        ASSERT_GE(b.size(), 44 + sound.size());
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), b.end() - long(sound.size())));
        const size_t lead_frames = (b.size() - 44 - sound.size()) / 4;
        EXPECT_TRUE(std::all_of(b.begin() + 44, b.end() - long(sound.size()), [](uint8_t v) { return v == 0; }));
        EXPECT_NEAR(static_cast<double>(lead_frames), lead_seconds * rate, 1.0);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace frontend
