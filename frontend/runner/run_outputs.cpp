#include "frontend/runner/run_outputs.h"

#include "frontend/outputs/console_text.h"
#ifdef KADMO_HAVE_FLAC
#include "frontend/outputs/flac_encoder.h"
#endif

namespace frontend {

RunOutputs::RunOutputs(const RunSettings& settings)
    : settings_(settings),
      timeline_output_(settings.timeline_path),
      wav_output_(settings.wav_path),
      screen_output_(settings.screen_path) {
    if (timeline_output_.active()) {
        timeline_file_.open(timeline_output_.temporary(), std::ios::binary | std::ios::trunc);
        if (!timeline_file_) throw OutputError("cannot write the timeline " + settings.timeline_path);
        timeline_ = std::make_unique<Timeline>(timeline_file_);
    }
    if (wav_output_.active()) wav_ = std::make_unique<WavWriter>(wav_output_.temporary().string(), sound_encoder());
    if (!settings.frames_dir.empty()) frames_ = std::make_unique<FrameWriter>(settings.frames_dir);
    if (!settings.video_path.empty()) recorder_ = std::make_unique<VideoRecorder>(settings.video_path);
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
    if (wav_ && !wav_->close()) throw OutputError("cannot write the sound to " + settings_.wav_path);
    if (recorder_ && keep) recorder_->finish();
    if (screen_output_.active() && keep) {
        std::ofstream screen(screen_output_.temporary(), std::ios::binary | std::ios::trunc);
        screen << screen_text(machine);
        if (!screen) throw OutputError("cannot write the screen " + settings_.screen_path);
    }
    if (timeline_file_.is_open()) {
        timeline_file_.close();
        if (!timeline_file_) throw OutputError("cannot write the timeline " + settings_.timeline_path);
    }
}

void RunOutputs::commit() {
    std::string error;
    for (PendingOutput* output : {&wav_output_, &timeline_output_, &screen_output_})
        if (!output->commit(error)) throw OutputError(error);
}

}  // namespace frontend
