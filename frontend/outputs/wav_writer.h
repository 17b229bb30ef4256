// An audio sink that writes a RIFF WAVE file: PCM in the card's own format (8-bit
// unsigned or 16-bit signed, mono or stereo, at the card's rate).
//
// The header goes out with the first frames and its sizes are brought up to date at least
// every quarter second of sound and when the writer closes, so a run that is cut short
// still leaves a valid file of what had been played until shortly before.
//
// The file's format is the one in force when the first frames arrive. Should the card
// change its format later (a new voice count on the UltraSound, the stereo switch on the
// Sound Blaster), the new frames are converted to the file's format: channels duplicated
// or averaged, samples rescaled, the rate converted by holding each frame for its exact
// share of the file's frames (an integer phase that carries its remainder).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/sinks.h"

namespace frontend {

class WavWriter : public machine::AudioSink {
public:
    // Opens (truncates) the file; throws std::runtime_error when it cannot.
    explicit WavWriter(const std::string& path);
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void audio_format(const machine::AudioFormat& format) override;
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override;

    // Brings the header up to date, pads the data chunk to an even length and closes
    // the file. Further frames are ignored. Returns false when a write failed.
    bool close();

    bool ok() const { return !failed_; }
    bool started() const { return started_; }
    const machine::AudioFormat& file_format() const { return file_format_; }
    uint64_t data_bytes() const { return data_bytes_; }

    // The 44-byte header of a PCM file of this format with `data_bytes` of sound.
    static std::vector<uint8_t> header(const machine::AudioFormat& format, uint32_t data_bytes);

private:
    void start(const machine::AudioFormat& format);
    void write_data(const uint8_t* data, size_t bytes);
    void convert_and_write(const uint8_t* data, size_t bytes);
    void patch_sizes();

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;  // the file's stdio buffer
    bool failed_ = false;
    bool started_ = false;
    machine::AudioFormat file_format_{};
    machine::AudioFormat incoming_{};
    bool have_incoming_ = false;
    uint64_t data_bytes_ = 0;
    uint64_t bytes_at_last_patch_ = 0;
    uint64_t phase_ = 0;                // rate conversion: file frames owed, in incoming-rate units
    std::vector<uint8_t> partial_;      // an incoming frame split across calls
    std::vector<uint8_t> scratch_;
};

}  // namespace frontend
