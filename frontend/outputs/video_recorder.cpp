/*
 * Gathers a run's pictures and sound in a work folder, then has ffmpeg make one file of them.
 * During the run a picture is recorded only when it differs from the one before, while the sound
 * goes to a WAV whose length is kept in step with virtual time. At the end the WAV is closed, the
 * records are rewound and expanded to one RGB frame per refresh, and these go through a pipe to
 * ffmpeg. Letting go of the WAV writer marks the recorder as finished: sound that comes later is
 * ignored and a second finish returns false.
 */
#include "frontend/outputs/video_recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "frontend/outputs/frame_capture.h"
#include "frontend/outputs/temporaries.h"
#include "frontend/outputs/wav_writer.h"

extern char** environ;

namespace frontend {
namespace {

namespace fs = std::filesystem;

constexpr size_t PixelBytes = machine::FrameBufferBytes;
constexpr size_t RgbBytes = PixelBytes * 3;
constexpr uint8_t RecordBlack = 0;
constexpr uint8_t RecordPicture = 1;
// Sound that comes later than the end of the sound before by more than this is taken
// to follow a pause of the card.
constexpr machine::Ticks SoundGapTolerance = 2 * machine::UnitsPerMillisecond;

// Bytes in one sample of all channels together: 4 for 16-bit stereo, 1 for 8-bit mono.
uint32_t frame_bytes(const machine::AudioFormat& f) {
    return f.channels * (f.format == machine::SampleFormat::Signed16 ? 2u : 1u);
}

// Virtual time as a count of frames at `rate`, rounded down, and back.
uint64_t ticks_to_frames(machine::Ticks ticks, uint32_t rate) {
    // The product is formed in 128 bits, as ticks times rate may not fit in 64. Both conversions
    // round down, so a frame count turned into ticks and back can come out one lower.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ticks) * rate / machine::ClockRateHz);
}
machine::Ticks frames_to_ticks(uint64_t frames, uint32_t rate) {
    return static_cast<machine::Ticks>(static_cast<unsigned __int128>(frames) * machine::ClockRateHz / rate);
}

// A path that ffmpeg takes as a plain local file whatever it looks like (a name that
// begins with "-" or reads as a protocol such as "http:").
std::string ffmpeg_file(const fs::path& path) { return "file:" + fs::absolute(path).string(); }

// The last few lines ffmpeg wrote, on one line.
std::string tail_of(const fs::path& log) {
    std::ifstream in(log, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // Steps back over at most four line breaks. start rests on the break it found, so the next
    // search begins one character before it; the leading break becomes a space below and is cut
    // off.
    size_t start = text.size();
    for (int lines = 0; lines < 4 && start > 0; ++lines) {
        const size_t newline = text.rfind('\n', start - 1);
        start = newline == std::string::npos ? 0 : newline;
    }
    text = text.substr(start);
    std::replace(text.begin(), text.end(), '\n', ' ');
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first);
}

// Writes all of `bytes` to a pipe; false when the reader has gone.
bool write_all(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        // A pipe may take only part of a frame, so the loop goes on from where the last write
        // ended. A signal that interrupts the write is no sign that the reader has gone.
        const ssize_t done = ::write(fd, bytes, count);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

// SIGPIPE ignored while it lives: a write to an ffmpeg that has ended fails with EPIPE
// instead of ending this process.
class IgnoreSigpipe {
public:
    IgnoreSigpipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~IgnoreSigpipe() { sigaction(SIGPIPE, &previous_, nullptr); }
    IgnoreSigpipe(const IgnoreSigpipe&) = delete;
    IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

private:
    struct sigaction previous_ {};
};

fs::path make_work_folder() {
    // mkdtemp replaces the six X in place and creates the folder for its owner only, so the string
    // must be writable and afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "kadmo-video-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw VideoError("cannot make a temporary folder for the video: " + std::string(std::strerror(errno)));
    return pattern;
}

}  // namespace

std::optional<VideoContainer> video_container_for(const fs::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".mp4") return VideoContainer::Mp4;
    if (extension == ".mkv") return VideoContainer::Mkv;
    return std::nullopt;
}

fs::path find_ffmpeg(const char* search_path) {
    std::string folders;
    if (search_path) {
        folders = search_path;
    } else {
        // No PATH at all: the system's default search path, as execvp takes it.
        const size_t length = ::confstr(_CS_PATH, nullptr, 0);
        if (length > 0) {
            folders.resize(length);
            ::confstr(_CS_PATH, folders.data(), length);
            // confstr counts the terminating null, which must not become part of the last folder's
            // name.
            folders.resize(length - 1);
        }
    }
    size_t start = 0;
    // The test is <= so that an empty entry at the end is still visited: "/usr/bin:" has 9
    // characters, and after the first entry start is 9, which gives the current folder.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        // An empty entry is the current folder, as the shell takes it.
        const fs::path folder = end > start ? fs::path(folders.substr(start, end - start)) : fs::path(".");
        const fs::path candidate = folder / "ffmpeg";
        std::error_code error;
        // The file type is tested too, because a folder called ffmpeg would also pass the X_OK
        // check. With the error argument an unreadable entry is passed over instead of throwing.
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

std::vector<std::string> ffmpeg_arguments(const fs::path& ffmpeg, VideoContainer container,
                                          const std::optional<fs::path>& wav, const fs::path& output) {
    const std::string rate = std::to_string(VideoRateNumerator) + "/" + std::to_string(VideoRateDenominator);
    // ffmpeg applies options to the next file named, so the raw format, size and rate must stand
    // before the pipe's -i: raw video has no header to tell them. With -y it replaces an existing
    // output without asking.
    std::vector<std::string> a = {ffmpeg.string(), "-hide_banner", "-nostats", "-loglevel", "error", "-y",
                                  "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "320x200",
                                  "-framerate", rate, "-i", "pipe:0"};
    if (wav) a.insert(a.end(), {"-i", ffmpeg_file(*wav)});
    // Inputs are numbered in the order of their -i: the pipe is 0 and the WAV is 1.
    a.insert(a.end(), {"-map", "0:v"});
    if (wav) a.insert(a.end(), {"-map", "1:a"});
    if (container == VideoContainer::Mp4) {
        // Every VGA pixel becomes 2 x 2, so that the 4:2:0 chroma keeps one sample per VGA
        // pixel and no colour bleeds into its neighbours.
        a.insert(a.end(), {"-vf",
                           "scale=640:400:flags=neighbor:out_color_matrix=bt709:out_range=tv,format=yuv420p,"
                           "setdar=4/3",
                           "-c:v", "libx264", "-preset", "fast", "-crf", "16", "-colorspace", "bt709",
                           "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
        // AAC knows only the usual rates; the cards' 43,478 Hz and their kin are not.
        if (wav) a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k", "-ar", "48000"});
        // The format is named outright, as the path written to may be a temporary whose name does
        // not show the container. faststart moves the index to the front of the file, so playback
        // can begin before all of it has arrived.
        a.insert(a.end(), {"-movflags", "+faststart", "-f", "mp4"});
    } else {
        // The 320 x 200 picture is 8:5, so a 4:3 display makes each pixel 5:6, taller than wide.
        // With -g 1 each frame is coded on its own, and the slice checksums let a decoder notice
        // damage.
        a.insert(a.end(), {"-vf", "setdar=4/3", "-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0", "-g", "1",
                           "-slicecrc", "1"});
        if (wav) a.insert(a.end(), {"-c:a", "flac"});
        a.insert(a.end(), {"-f", "matroska"});
    }
    a.push_back(ffmpeg_file(output));
    return a;
}

// The fallback for write_to_ reads output_, which is declared first in the class and so is already
// set.
VideoRecorder::VideoRecorder(fs::path output, fs::path write_to)
    : output_(std::move(output)), write_to_(write_to.empty() ? output_ : std::move(write_to)) {
    const auto container = video_container_for(output_);
    if (!container)
        throw VideoError("the video file " + output_.string() +
                         " must end in .mp4 (H.264 and AAC, for sharing) or .mkv (lossless FFV1 and FLAC, for "
                         "keeping)");
    container_ = *container;
    ffmpeg_ = find_ffmpeg(std::getenv("PATH"));
    if (ffmpeg_.empty()) throw VideoError(FfmpegMissingMessage);
    std::error_code error;
    const fs::path folder = fs::absolute(output_).parent_path();
    if (!fs::is_directory(folder, error))
        throw VideoError("cannot write the video " + output_.string() + ": the folder " + folder.string() +
                         " does not exist");
    work_ = make_work_folder();
    work_registration_ = register_temporary(work_, true);
    frames_file_ = std::fopen((work_ / "frames.bin").c_str(), "w+b");
    if (!frames_file_) {
        // A constructor that throws does not get its destructor run, so the folder and its table
        // entry are cleared here.
        fs::remove_all(work_, error);
        unregister_temporary(work_registration_);
        throw VideoError("cannot write the video's temporary files in " + work_.string());
    }
    wav_ = std::make_unique<WavWriter>((work_ / "sound.wav").string());
}

// The files are closed before their folder goes, and the table entry is given up last, so that a
// signal during the removal still finds the folder listed.
VideoRecorder::~VideoRecorder() {
    wav_.reset();
    if (frames_file_) std::fclose(frames_file_);
    std::error_code error;
    fs::remove_all(work_, error);
    unregister_temporary(work_registration_);
}

bool VideoRecorder::has_sound() const { return wav_ && wav_->started() && wav_->data_bytes() > 0; }

void VideoRecorder::display_refresh(const machine::VgaState& vga, machine::Ticks at) {
    // Counted in text mode too, so that the differences between refresh numbers remain true spans
    // of time.
    const uint64_t refresh = refreshes_++;
    const bool picture = vga.mode == machine::Vga::Mode13h && vga.pixels != nullptr;
    if (!started_) {
        if (!picture) return;
        started_ = true;
        first_refresh_ = refresh;
        video_start_ = at;
    }
    if (picture) {
        last_picture_refresh_ = refresh;
        // last_was_picture_ is tested first: before the first picture last_pixels_ is empty and
        // must not reach memcmp. Pictures at refreshes 5 and 6 (alike), text at 7 and 8 and a
        // picture at 9 give records 0, 2 (black) and 4, in a video of 5 frames.
        const bool changed = !last_was_picture_ || vga.dac != last_dac_ ||
                             std::memcmp(last_pixels_.data(), vga.pixels, PixelBytes) != 0;
        if (changed) store_frame(refresh, vga);
    } else if (last_was_picture_) {
        store_frame(refresh, vga);
    }
    last_was_picture_ = picture;
}

// Record: the refresh's index in the video (8 bytes, little-endian), the kind, and for
// a picture its 64,000 palette indices and 768 DAC bytes.
void VideoRecorder::store_frame(uint64_t refresh, const machine::VgaState& vga) {
    const bool picture = vga.mode == machine::Vga::Mode13h;
    uint8_t head[9];
    const uint64_t index = refresh - first_refresh_;
    // Index 300 (12Ch) is stored as 2Ch, 01h and six zero bytes.
    for (int i = 0; i < 8; ++i) head[i] = static_cast<uint8_t>(index >> (8 * i));
    head[8] = picture ? RecordPicture : RecordBlack;
    bool ok = std::fwrite(head, 1, sizeof head, frames_file_) == sizeof head;
    if (picture) {
        ok = ok && std::fwrite(vga.pixels, 1, PixelBytes, frames_file_) == PixelBytes;
        ok = ok && std::fwrite(vga.dac.data(), 1, vga.dac.size(), frames_file_) == vga.dac.size();
        last_pixels_.assign(vga.pixels, vga.pixels + PixelBytes);
        last_dac_ = vga.dac;
    }
    if (!ok)
        throw VideoError("cannot write the video's temporary files in " + work_.string() + ": " + std::strerror(errno));
}

void VideoRecorder::audio_format(const machine::AudioFormat& format) {
    if (!wav_) return;  // finished
    format_ = format;
    // A rate or channel count of zero would become a divisor in audio_frames, so sound is dropped
    // until a usable format comes.
    have_format_ = format.rate_hz > 0 && format.channels > 0;
    wav_->audio_format(format);
}

void VideoRecorder::audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) {
    // Sound before the first picture is not part of the video.
    if (!wav_ || !started_ || !have_format_) return;
    const uint32_t rate = format_.rate_hz;
    const uint32_t frame = frame_bytes(format_);
    uint64_t frames = bytes / frame;
    if (at < video_start_) {
        // Adding one frame less a tick rounds the count up, so no frame from before the video is
        // kept. A block that begins 2.5 frames early loses 3 frames and then starts half a frame
        // after the first picture.
        const uint64_t early = ticks_to_frames(video_start_ - at + frames_to_ticks(1, rate) - 1, rate);
        if (early >= frames) return;
        data += early * frame;
        frames -= early;
        at += frames_to_ticks(early, rate);
    }
    if (!sound_started_) {
        sound_started_ = true;
        // The sound's clock starts with the first picture, not with the first block, so a late
        // start is filled with silence like any other gap.
        sound_until_ = video_start_;
    }
    // A card that was silent for a while (or began after the first picture): silence in
    // its place keeps the sound with the pictures. Otherwise the sound is taken as one
    // stream: a block whose time stamp lies a little before the end of what came before
    // is not sound twice over.
    if (at > sound_until_ + SoundGapTolerance) {
        // A gap of 10 ms at 22,050 Hz is 220.5 frames, so 220 are written. sound_until_ moves by
        // those 220 only, and the lost half frame still counts in the next comparison.
        const uint64_t silence = ticks_to_frames(at - sound_until_, rate);
        write_silence(silence);
        sound_until_ += frames_to_ticks(silence, rate);
    }
    wav_->audio_frames(data, frames * frame, at);
    // Moves by the length written, not to the block's own time stamp, so it stays the true end of
    // the WAV.
    sound_until_ += frames_to_ticks(frames, rate);
}

void VideoRecorder::write_silence(uint64_t frames) {
    const uint32_t frame = frame_bytes(format_);
    // Unsigned samples rest at their midpoint, 80h; signed ones rest at 0.
    const uint8_t zero = format_.format == machine::SampleFormat::Unsigned8 ? 0x80 : 0x00;
    constexpr uint64_t Chunk = 4096;
    scratch_.assign(Chunk * frame, zero);
    while (frames > 0) {
        // 10,000 frames go out as 4096, 4096 and 1808, so the buffer stays small however long the
        // pause.
        const uint64_t n = std::min(frames, Chunk);
        wav_->audio_frames(scratch_.data(), n * frame, 0);
        frames -= n;
    }
}

bool VideoRecorder::finish(const std::function<bool()>& stop) {
    if (!wav_) return false;
    // Asked before the writer is let go, since has_sound is false without it; the error text is
    // copied below for the same reason.
    const bool sound = has_sound();
    const bool wav_ok = wav_->close();
    const std::string wav_error = wav_->error();
    wav_.reset();
    if (!started_) return false;
    if (!wav_ok) throw VideoError("cannot write the video's temporary files in " + work_.string() + ": " + wav_error);
    // The flush brings out write errors still hidden in the buffer, and the seek is what C
    // requires between writing and reading the same stream.
    if (std::fflush(frames_file_) != 0 || std::fseek(frames_file_, 0, SEEK_SET) != 0)
        throw VideoError("cannot read the video's temporary files in " + work_.string());
    encode_with(sound, stop);
    return true;
}

void VideoRecorder::encode_with(bool sound, const std::function<bool()>& stop) {
    const fs::path log = work_ / "ffmpeg.log";
    const std::vector<std::string> arguments =
        ffmpeg_arguments(ffmpeg_, container_, sound ? std::optional<fs::path>(work_ / "sound.wav") : std::nullopt,
                         write_to_);
    std::vector<char*> argv;
    // argv points into the strings of arguments, which must stay unchanged until the spawn is
    // done.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipe_fds[2];
    // Close-on-exec keeps the pipe's write end out of ffmpeg. If ffmpeg held a copy itself, it
    // would never see the end of its input. The dup2 onto descriptor 0 gives it a read end that
    // stays open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw VideoError("cannot start ffmpeg: " + std::string(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, ffmpeg_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_fds[0]);
    if (spawned != 0) {
        ::close(pipe_fds[1]);
        // posix_spawn returns the error number itself, so errno is not used here.
        throw VideoError("cannot run " + ffmpeg_.string() + ": " + std::strerror(spawned));
    }

    bool fed = true;
    {
        // Set only after the spawn: an ignored signal stays ignored through exec, and ffmpeg would
        // inherit it.
        IgnoreSigpipe quiet;
        // Every refresh of the video: the picture of the last record at or before it,
        // through its DAC; black for a text screen.
        std::vector<uint8_t> rgb(RgbBytes, 0);
        std::vector<uint8_t> pixels(PixelBytes);
        std::array<uint8_t, 768> dac{};
        uint8_t head[9];
        // One record head is always read ahead, so the loop can tell whether the next picture is
        // due yet.
        bool have_next = std::fread(head, 1, sizeof head, frames_file_) == sizeof head;
        auto next_index = [&head] {
            uint64_t index = 0;
            for (int i = 0; i < 8; ++i) index |= uint64_t{head[i]} << (8 * i);
            return index;
        };
        const uint64_t total = video_frames();
        // stop is not asked before the first frame, so ffmpeg gets at least one picture to make a
        // file from.
        for (uint64_t refresh = 0; refresh < total && fed && !(refresh > 0 && stop && stop()); ++refresh) {
            // With records 0, 2 and 4, refresh 1 finds nothing due and sends the picture of record
            // 0 again.
            while (have_next && next_index() <= refresh) {
                if (head[8] == RecordPicture) {
                    if (std::fread(pixels.data(), 1, PixelBytes, frames_file_) != PixelBytes ||
                        std::fread(dac.data(), 1, dac.size(), frames_file_) != dac.size()) {
                        // A record cut short ends the reading; the remaining refreshes repeat the
                        // last whole picture.
                        have_next = false;
                        break;
                    }
                    const std::array<uint8_t, 768> palette = palette_8bit(dac);
                    for (size_t p = 0; p < PixelBytes; ++p)
                        std::memcpy(&rgb[3 * p], &palette[3 * size_t{pixels[p]}], 3);
                } else {
                    std::fill(rgb.begin(), rgb.end(), uint8_t{0});
                }
                have_next = std::fread(head, 1, sizeof head, frames_file_) == sizeof head;
            }
            fed = write_all(pipe_fds[1], rgb.data(), rgb.size());
        }
        ::close(pipe_fds[1]);
    }

    // The write end has to be closed before this wait: ffmpeg finishes only at the end of its
    // input, and both sides would otherwise wait for each other.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed write, a death by signal and a nonzero exit code all count as failure. The log is
    // read only now, when ffmpeg has ended and written all it had to say.
    if (!fed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string said = tail_of(log);
        throw VideoError("ffmpeg could not write the video " + output_.string() +
                         (said.empty() ? std::string() : ": " + said));
    }
}

}  // namespace frontend
