/*
 * Opens a run's output files, feeds them from the machine's picture and sound events, then closes
 * and names them. The constructor opens or prepares the targets, except the screen, which finish()
 * opens. connect() hangs the writers on two fanouts that the machine calls, finish() closes the
 * files, and commit() renames them last. The fanouts and writers belong to RunOutputs, so it must
 * outlive the machine's use of them. A file that cannot be opened, written or named ends in an
 * OutputError.
 */
#include "frontend/runner/run_outputs.h"

#include <cerrno>
#include <cstring>
#include <streambuf>

#include "frontend/outputs/console_text.h"
#ifdef KADMO_HAVE_FLAC
#include "frontend/outputs/flac_encoder.h"
#endif
#include "frontend/runner/interrupt.h"

namespace frontend {

namespace {

// An output stream onto an open C file (the timeline, which may be the standard output).
class FileBuffer : public std::streambuf {
public:
    explicit FileBuffer(std::FILE* file) : file_(file) {}

protected:
    // No buffer area is set up, so a character put singly comes here and goes straight to the C
    // file. An end-of-file argument carries no character: it is answered with success and writes
    // nothing.
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        return check(std::fputc(c, file_) != EOF) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const size_t written = std::fwrite(s, 1, static_cast<size_t>(n), file_);
        check(written == static_cast<size_t>(n));
        return static_cast<std::streamsize>(written);
    }
    int sync() override { return check(std::fflush(file_) == 0) ? 0 : -1; }

public:
    // The system's reason for the first write that failed; 0 when none did.
    int error() const { return error_; }

private:
    bool check(bool ok) {
        // The first errno is kept, as later failures could hide the true cause.
        if (!ok && error_ == 0) error_ = errno;
        return ok;
    }

    std::FILE* file_;
    int error_ = 0;
};

std::FILE* open_or_throw(PendingOutput& output) {
    std::string error;
    std::FILE* file = output.open(error);
    if (!file) throw OutputError(error);
    return file;
}

std::string because(int error) { return error ? std::string(": ") + std::strerror(error) : std::string(); }

}  // namespace

RunOutputs::RunOutputs(const RunSettings& settings)
    : settings_(settings),
      timeline_output_(settings.timeline_path, PendingOutput::Mode::Stream),
      wav_output_(settings.wav_path, PendingOutput::Mode::Stream),
      screen_output_(settings.screen_path),
      video_output_(settings.video_path),
      frames_output_(settings.frames_dir) {
    std::string error;
    if (timeline_output_.active()) {
        timeline_file_ = open_or_throw(timeline_output_);
        timeline_buffer_ = std::make_unique<FileBuffer>(timeline_file_);
        timeline_stream_ = std::make_unique<std::ostream>(timeline_buffer_.get());
        timeline_ = std::make_unique<Timeline>(*timeline_stream_);
    }
    if (wav_output_.active()) {
        // The encoder comes first: a build without FLAC throws here, before the sound file is
        // opened.
        std::unique_ptr<SoundEncoder> encoder = sound_encoder();
        wav_ = std::make_unique<WavWriter>(open_or_throw(wav_output_), std::move(encoder));
    }
    if (frames_output_.active()) {
        if (!frames_output_.prepare(error)) throw OutputError(error);
        frames_ = std::make_unique<FrameWriter>(frames_output_.write_path(), frames_output_.target());
    }
    if (video_output_.active()) {
        if (!video_output_.prepare(error)) throw OutputError(error);
        recorder_ = std::make_unique<VideoRecorder>(settings.video_path, video_output_.write_path());
    }
}

RunOutputs::~RunOutputs() {
    // Covers a run that left before finish() closed the timeline. The stream goes first because
    // the members' own order would destroy its buffer before it.
    timeline_stream_.reset();
    if (timeline_file_) std::fclose(timeline_file_);
}

std::unique_ptr<SoundEncoder> RunOutputs::sound_encoder() const {
    if (settings_.sound_format == SoundFormat::Wav) return nullptr;
#ifdef KADMO_HAVE_FLAC
    return make_flac_encoder();
#else
    throw OutputError("cannot write " + settings_.wav_path + ": this build of kadmo writes no FLAC");
#endif
}

void RunOutputs::connect(machine::Machine& machine, machine::VideoSink* first, LiveView* live) {
    if (timeline_) pictures_.add_listener([this](const ChangedFrame& f) { timeline_->frame_changed(f); });
    if (frames_) pictures_.add_listener([this](const ChangedFrame& f) { frames_->write(f); });
    // Sinks are called in the order they are added, so when `first` throws to stop the run, the
    // writers after it do not see that refresh. add() skips null, as the pointer of an output not
    // asked for is.
    video_.add(first);
    if (timeline_ || frames_) video_.add(&pictures_);
    audio_.add(wav_.get());
    video_.add(recorder_.get());
    audio_.add(recorder_.get());
    if (live) {
        video_.add(live->video_sink());
        audio_.add(live->audio_sink());
    }
    if (!video_.empty()) machine.set_video_sink(&video_);
    if (!audio_.empty()) machine.set_audio_sink(&audio_);
}

std::unique_ptr<RowWatcher> RunOutputs::watch_rows(machine::Machine& machine) {
    return timeline_ ? std::make_unique<RowWatcher>(machine, *timeline_) : nullptr;
}

void RunOutputs::finish(machine::Machine& machine, bool keep) {
    if (!keep) {
        // Nothing of the run is kept: its files go without a word on how they were written.
        if (wav_) wav_->close();
        if (timeline_file_) {
            timeline_stream_.reset();
            std::fclose(timeline_file_);
            timeline_file_ = nullptr;
        }
        return;
    }
    if (wav_ && !wav_->close()) {
        const std::string reason = wav_->error();
        throw OutputError("cannot write the sound to " + settings_.wav_path + (reason.empty() ? "" : ": " + reason));
    }
    if (timeline_file_) {
        timeline_stream_->flush();
        errno = 0;
        const bool written = timeline_stream_->good() && std::fflush(timeline_file_) == 0;
        int reason = written ? 0 : timeline_buffer_error();
        // The buffer's recorded reason comes first: when the disk filled up during the run it
        // holds ENOSPC, although errno was cleared above. errno serves only when the buffer
        // recorded nothing.
        if (!written && reason == 0) reason = errno;
        const bool closed = std::fclose(timeline_file_) == 0;
        if (reason == 0) reason = errno;
        timeline_file_ = nullptr;
        if (!written || !closed) throw OutputError("cannot write the timeline " + settings_.timeline_path + because(reason));
    }
    // The video is encoded after the sound and the timeline are closed: a Ctrl+C during
    // the encode ends the video there and keeps them.
    if (recorder_) {
        // A Ctrl+C that ended the run must not also cancel the encode of what was played. When the
        // run was already interrupted, the test given to the recorder stays false; otherwise a
        // Ctrl+C during the encode turns it true.
        const bool interrupted_before = interrupt_requested();
        // A run that never showed a picture has no video: the older file stays.
        if (!recorder_->finish([interrupted_before] { return !interrupted_before && interrupt_requested(); }))
            video_output_.discard();
    }
    if (screen_output_.active()) {
        std::FILE* file = open_or_throw(screen_output_);
        const std::string text = screen_text(machine);
        errno = 0;
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
        // Saved before fclose can change it. The condition below calls fclose first, so the file
        // is closed even when the write failed.
        const int reason = errno;
        if (std::fclose(file) != 0 || !written)
            throw OutputError("cannot write the screen " + settings_.screen_path + because(reason ? reason : errno));
    }
}

int RunOutputs::timeline_buffer_error() const {
    // The cast holds because the constructor stores nothing but a FileBuffer here.
    return timeline_buffer_ ? static_cast<const FileBuffer&>(*timeline_buffer_).error() : 0;
}

void RunOutputs::commit() {
    std::string error;
    // The files are named one by one, after finish() has closed them: if the timeline fails, the
    // sound already has its name and the later ones do not get theirs.
    for (PendingOutput* output : {&wav_output_, &timeline_output_, &screen_output_, &video_output_})
        if (!output->commit(error)) throw OutputError(error);
    if (!frames_output_.commit(error)) throw OutputError(error);
}

}  // namespace frontend
