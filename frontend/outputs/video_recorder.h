// Records a run as a video file with its sound: every display refresh (70.086 Hz of
// virtual time) from the first mode 13h picture to the last, and the sound card's output
// from the same moment, encoded by Debian's ffmpeg run as a separate program.
//
// The run itself only collects: the pictures that change (palette indices and DAC, to a
// temporary file) and the sound (a temporary WAV, silence filled in where the card gave
// none, so that picture and sound stay together). finish() then starts ffmpeg with an
// argument vector (no shell) and feeds it the raw RGB picture of every refresh on its
// standard input, the WAV as its second input. The container comes from the file's
// extension:
//   .mp4  for sharing: H.264 (yuv420p, each VGA pixel doubled to 640 x 400) and AAC at
//         48 kHz;
//   .mkv  a lossless archive: FFV1 (RGB, 320 x 200) and FLAC at the card's own rate.
// Both carry the 4:3 display aspect of the monitor the mode was made for.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/outputs/output_error.h"
#include "machine/sinks.h"
#include "machine/vga.h"

namespace frontend {

class WavWriter;

// What the user is told when the video cannot be recorded.
class VideoError : public OutputError {
public:
    using OutputError::OutputError;
};

inline constexpr const char* FfmpegMissingMessage =
    "ffmpeg was not found; install it (apt-get install ffmpeg) to record video";

// The VGA's refresh rate as ffmpeg's frame rate.
inline constexpr uint32_t VideoRateNumerator = 70086;
inline constexpr uint32_t VideoRateDenominator = 1000;

enum class VideoContainer { Mp4, Mkv };

// The container that the file's extension (any case) asks for; none for any other name.
std::optional<VideoContainer> video_container_for(const std::filesystem::path& file);

// The first "ffmpeg" in the folders of `search_path` (a PATH value) that can be run;
// empty when there is none.
std::filesystem::path find_ffmpeg(const char* search_path);

// ffmpeg's command line (argv[0] first): raw 320 x 200 RGB frames at the VGA's rate on
// standard input, the WAV at `wav` (none: no sound track), written as `output` in the
// container's format.
std::vector<std::string> ffmpeg_arguments(const std::filesystem::path& ffmpeg, VideoContainer container,
                                          const std::optional<std::filesystem::path>& wav,
                                          const std::filesystem::path& output);

class VideoRecorder : public machine::VideoSink, public machine::AudioSink {
public:
    // Checks the file name and finds ffmpeg in PATH, before anything runs; throws
    // VideoError with the reason (FfmpegMissingMessage when ffmpeg is not there).
    // `write_to`: where ffmpeg writes the file (the output's temporary; empty: the output).
    explicit VideoRecorder(std::filesystem::path output, std::filesystem::path write_to = {});
    ~VideoRecorder() override;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override;
    void audio_format(const machine::AudioFormat& format) override;
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override;

    // Encodes what was recorded into the file to write. Returns false, writing nothing,
    // when the run never showed a mode 13h picture. Throws VideoError when ffmpeg
    // cannot be run or fails (with the end of what it said). When `stop` says so during
    // the encode (Ctrl+C), the pictures end there and ffmpeg closes the file with what
    // it was given. ffmpeg runs in a process group of its own, so that the terminal's
    // Ctrl+C reaches this process only, which ends the video properly.
    bool finish(const std::function<bool()>& stop = {});

    // Refreshes in the video so far (from the first mode 13h one to the last).
    uint64_t video_frames() const { return started_ ? last_picture_refresh_ - first_refresh_ + 1 : 0; }
    bool has_sound() const;

private:
    void store_frame(uint64_t refresh, const machine::VgaState& vga);
    void write_silence(uint64_t frames);
    void encode_with(bool sound, const std::function<bool()>& stop);

    std::filesystem::path output_;
    std::filesystem::path write_to_;
    VideoContainer container_;
    std::filesystem::path ffmpeg_;
    std::filesystem::path work_;  // temporary folder: frames, sound, ffmpeg's messages
    int work_registration_ = -1;
    std::FILE* frames_file_ = nullptr;
    std::unique_ptr<WavWriter> wav_;

    // Pictures: refreshes are counted from 0; the video starts at the first one in
    // mode 13h and ends at the last one in mode 13h (a text screen in between is black).
    uint64_t refreshes_ = 0;
    bool started_ = false;
    uint64_t first_refresh_ = 0;
    uint64_t last_picture_refresh_ = 0;
    machine::Ticks video_start_ = 0;
    bool last_was_picture_ = false;
    std::vector<uint8_t> last_pixels_;
    std::array<uint8_t, 768> last_dac_{};

    // Sound, in the card's format of the moment.
    machine::AudioFormat format_{};
    bool have_format_ = false;
    machine::Ticks sound_until_ = 0;  // where the sound handed on so far ends
    bool sound_started_ = false;
    std::vector<uint8_t> scratch_;
};

}  // namespace frontend
