// The sound as FLAC: decoded by libFLAC, the file holds the WAV's samples exactly, in the
// card's own sample size (8-bit for the Sound Blaster, 16-bit for the UltraSound), its
// channels and its rate; chosen by the name's extension or by --format.
#include "frontend/outputs/flac_encoder.h"

#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/frontend/show_run.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

// Both readers fill this one form, signed and interleaved, so a FLAC and a WAV compare field by
// field. ok stays false unless the reader got to its end.
struct Decoded {
    unsigned rate = 0, channels = 0, bits = 0;
    std::vector<int32_t> samples;  // interleaved
    bool ok = false;
};

// The stream's own MD5 is checked as well, so ok needs the file to open, every frame to decode and
// finish to find the checksum right. MD5 checking has to be switched on before init, which fixes
// the decoder's settings.
Decoded decode_flac(const fs::path& path) {
    Decoded d;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    // libFLAC takes plain function pointers, so the lambda captures nothing and reaches the result
    // through the client pointer, &d below.
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                    void* self) {
        auto* out = static_cast<Decoded*>(self);
        out->rate = frame->header.sample_rate;
        out->channels = frame->header.channels;
        out->bits = frame->header.bits_per_sample;
        // The decoder hands over one array per channel. Taking sample i of each channel in turn
        // gives left, right, left, right, the order in a WAV.
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            for (unsigned c = 0; c < frame->header.channels; ++c) out->samples.push_back(buffer[c][i]);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // init refuses a missing error callback, so an empty one is passed.
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), write, nullptr, error, &d) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        d.ok = FLAC__stream_decoder_process_until_end_of_stream(decoder) && FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    return d;
}

// The WAV file's samples as signed values (8-bit unsigned taken about 128).
Decoded read_wav(const fs::path& path) {
    const std::string b = testing::read_file_text(path);
    Decoded d;
    auto le = [&](size_t at, int bytes) {
        uint32_t v = 0;
        // The cast to uint8_t comes first because char may be signed and would spread its top bit.
        // Bytes 44 AC 00 00 give 0xAC44, which is 44100.
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
        return v;
    };
    // The offsets below are those of a plain 44-byte header; anything shorter returns with ok
    // false.
    if (b.size() < 44) return d;
    d.channels = le(22, 2);
    d.rate = le(24, 4);
    d.bits = le(34, 2);
    const size_t bytes = le(40, 4);
    // An 8-bit byte 0x80 becomes 0 and 0x00 becomes -128; 16-bit bytes FF FF become -1. With 4
    // data bytes of 16 bits the loop reads at 44 and 46, then stops.
    for (size_t at = 44; at + d.bits / 8 <= 44 + bytes; at += d.bits / 8)
        d.samples.push_back(d.bits == 8 ? static_cast<int32_t>(static_cast<uint8_t>(b[at])) - 128
                                        : static_cast<int16_t>(le(at, 2)));
    d.ok = true;
    return d;
}

// The WAV and the two FLAC files come from separate runs, so this also relies on each run giving
// the same samples.
TEST(Flac, HoldsTheWavsSamplesInTheCardsFormat) {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_flac_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path module = testing::write_short_module(dir / "tune.xm", 4);
    struct Case {
        const char* device;
        unsigned bits, channels;
    };
    for (const Case& c : {Case{"ultrasound", 16, 2}, Case{"sb44", 8, 2}, Case{"sb22", 8, 1}}) {
        SCOPED_TRACE(c.device);
        // The capitals in .FLAC show that the extension's case does not matter; .snd names no
        // format, so there only --format can choose FLAC.
        const fs::path wav = dir / "tune.wav", flac = dir / "tune.FLAC", forced = dir / "tune.snd";
        for (const auto& [out, format] : {std::pair<fs::path, std::string>{wav, ""}, {flac, ""}, {forced, "flac"}}) {
            std::vector<std::string> args{"kadmo", "play", module.string(), "--headless", "--device", c.device,
                                          "--wav", out.string()};
            if (!format.empty()) args.insert(args.end(), {"--format", format});
            const auto run = testing::run_kadmo_cli(args);
            ASSERT_EQ(run.exit_code, 0) << run.err;
        }
        const Decoded expected = read_wav(wav);
        ASSERT_TRUE(expected.ok);
        // Without a least length, two empty recordings would compare equal and pass.
        ASSERT_GT(expected.samples.size(), 1000u);
        EXPECT_EQ(expected.bits, c.bits);
        EXPECT_EQ(expected.channels, c.channels);
        for (const fs::path& file : {flac, forced}) {
            SCOPED_TRACE(file.filename().string());
            const Decoded got = decode_flac(file);
            ASSERT_TRUE(got.ok);
            EXPECT_EQ(got.bits, expected.bits);
            EXPECT_EQ(got.channels, expected.channels);
            EXPECT_EQ(got.rate, expected.rate);
            EXPECT_TRUE(got.samples == expected.samples);
        }
    }
    fs::remove_all(dir);
}

TEST(Flac, FormatOptionTakesWavOrFlacOnly) {
    // The .flac name does not make up for a bad --format: the run still ends as a usage error that
    // quotes the word.
    const auto run = testing::run_kadmo_cli({"kadmo", "play", "x.xm", "--wav", "x.flac", "--format", "ogg"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("give wav or flac, not \"ogg\""), std::string::npos) << run.err;
}

}  // namespace
}  // namespace frontend
