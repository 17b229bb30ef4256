// An audio sink that writes a RIFF WAVE file: PCM in the card's own format (8-bit
// unsigned or 16-bit signed, mono or stereo, at the card's rate).
//
// The header goes out with the first frames and its sizes are brought up to date at least
// every quarter second of sound and when the writer closes, so a run that is cut short
// still leaves a valid file of what had been played until shortly before.
//
// Written to a pipe or a terminal, which cannot go back to the header, the header's two
// sizes say "unknown" (0xFFFFFFFF, as stream writers such as ffmpeg and sox put it), and
// readers take the data to the stream's end.
//
// The file's format is the card's when its first sound arrives: the UltraSound's output
// rate is 617,400 / voices Hz, set by the player for the module's channels before the
// first note, so the file holds the card's own samples at the card's own rate. The
// silence before (the UltraSound runs at its 14-voice rate from its detection on, while
// the module loads) is written as the same length of silence in the file's format.
// Should the card change its format while it sounds (the player does not: it sets the
// voices once), the new frames are converted to the file's format: channels duplicated or
// averaged, samples rescaled, the rate converted by holding each frame for its exact
// share of the file's frames (an integer phase that carries its remainder). A run that
// stays silent is written in the first format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/sinks.h"

namespace frontend {

// The kinds of sound file: chosen by --format, or by the file name's extension.
enum class SoundFormat { Wav, Flac };
// FLAC for a name ending in .flac (in any case), WAV for any other.
SoundFormat sound_format_of(const std::string& path);
// "WAV", "FLAC".
const char* sound_format_name(SoundFormat format);

// Writes the samples into a file of its own kind, from the file's format on.
class SoundEncoder {
public:
    virtual ~SoundEncoder() = default;
    virtual bool start(std::FILE* file, const machine::AudioFormat& format) = 0;
    // Whole frames in the file's format (a frame may be split across calls).
    virtual bool write(const uint8_t* data, size_t bytes) = 0;
    // Ends the stream; the file stays open for the writer to close.
    virtual bool finish() = 0;
};

class WavWriter : public machine::AudioSink {
public:
    // Opens (truncates) the file; throws std::runtime_error when it cannot. With an
    // encoder, the file is of the encoder's kind.
    explicit WavWriter(const std::string& path, std::unique_ptr<SoundEncoder> encoder = nullptr);
    // Writes to an open file, which it closes.
    explicit WavWriter(std::FILE* file, std::unique_ptr<SoundEncoder> encoder = nullptr);
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void audio_format(const machine::AudioFormat& format) override;
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override;

    // Brings the header up to date, pads the data chunk to an even length and closes
    // the file. Further frames are ignored. Returns false when a write failed.
    bool close();

    bool ok() const { return !failed_; }
    // Why a write failed (the system's words, "No space left on device"); empty when none did.
    const std::string& error() const { return error_; }
    // The file cannot go back to its header (a pipe): the sizes say "unknown".
    bool streamed() const { return started_ && !seekable_; }
    bool started() const { return started_; }
    const machine::AudioFormat& file_format() const { return file_format_; }
    uint64_t data_bytes() const { return data_bytes_; }

    // The 44-byte header of a PCM file of this format with `data_bytes` of sound.
    static std::vector<uint8_t> header(const machine::AudioFormat& format, uint32_t data_bytes);

private:
    void start(const machine::AudioFormat& format);
    // Writes the silence that came before the first sound, in the file's format.
    void write_lead();
    void write_data(const uint8_t* data, size_t bytes);
    void convert_and_write(const uint8_t* data, size_t bytes);
    void patch_sizes();
    void fail();

    std::FILE* file_ = nullptr;
    std::unique_ptr<SoundEncoder> encoder_;
    std::vector<char> buffer_;  // the file's stdio buffer
    bool failed_ = false;
    std::string error_;
    bool seekable_ = true;
    bool started_ = false;
    machine::AudioFormat file_format_{};
    machine::AudioFormat incoming_{};
    bool have_incoming_ = false;
    uint64_t data_bytes_ = 0;
    uint64_t bytes_at_last_patch_ = 0;
    uint64_t phase_ = 0;                // rate conversion: file frames owed, in incoming-rate units
    std::vector<uint8_t> partial_;      // an incoming frame split across calls
    // The silence before the first sound: frames in each format, in turn.
    std::vector<std::pair<machine::AudioFormat, uint64_t>> lead_;
    std::vector<uint8_t> scratch_;
};

}  // namespace frontend
