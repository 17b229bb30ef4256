// The files a run writes, opened one way: each output the settings name is opened before
// the machine starts, by the rule of pending_output.h (a file under a temporary name
// beside its target, a FIFO or device in place, "-" the standard output for the WAV and
// the timeline, the frames in a temporary folder), and a reason is thrown as OutputError
// when one cannot be. After the run, finish() closes them (the video and the screen are
// made only for a run that is kept) and commit() gives the kept files their names.
#pragma once

#include <cstdio>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/outputs/frame_capture.h"
#include "frontend/outputs/output_error.h"
#include "frontend/outputs/timeline.h"
#include "frontend/outputs/video_recorder.h"
#include "frontend/outputs/wav_writer.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/pending_output.h"
#include "frontend/runner/runner.h"
#include "machine/machine.h"

namespace frontend {

class VideoFanout : public machine::VideoSink {
public:
    void add(machine::VideoSink* sink) {
        if (sink) sinks_.push_back(sink);
    }
    bool empty() const { return sinks_.empty(); }
    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override {
        for (machine::VideoSink* s : sinks_) s->display_refresh(vga, at);
    }

private:
    std::vector<machine::VideoSink*> sinks_;
};

class AudioFanout : public machine::AudioSink {
public:
    void add(machine::AudioSink* sink) {
        if (sink) sinks_.push_back(sink);
    }
    bool empty() const { return sinks_.empty(); }
    void audio_format(const machine::AudioFormat& format) override {
        for (machine::AudioSink* s : sinks_) s->audio_format(format);
    }
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override {
        for (machine::AudioSink* s : sinks_) s->audio_frames(data, bytes, at);
    }

private:
    std::vector<machine::AudioSink*> sinks_;
};

class RunOutputs {
public:
    // Opens the timeline, the WAV file, the frames folder and the video, in that order.
    explicit RunOutputs(const RunSettings& settings);
    ~RunOutputs();

    // The outputs' sinks on the machine: `first` (the runner's own) before them, the live
    // view's after them.
    void connect(machine::Machine& machine, machine::VideoSink* first, LiveView* live);
    // The timeline's rows, read as the machine runs (null without a timeline); to be
    // destroyed before the machine.
    std::unique_ptr<RowWatcher> watch_rows(machine::Machine& machine);

    // Closes the files after the run; `keep`: the run's outputs are kept (the video is
    // encoded and the screen written only then).
    void finish(machine::Machine& machine, bool keep);
    // Gives the kept files their names.
    void commit();

private:
    // Why a write of the timeline failed (errno's value); 0 when none did.
    int timeline_buffer_error() const;
    // The encoder of the sound file's kind (none for WAV).
    std::unique_ptr<SoundEncoder> sound_encoder() const;

    const RunSettings& settings_;
    PendingOutput timeline_output_, wav_output_, screen_output_, video_output_;
    PendingFolder frames_output_;
    std::FILE* timeline_file_ = nullptr;
    std::unique_ptr<std::ostream> timeline_stream_;
    std::unique_ptr<std::streambuf> timeline_buffer_;
    std::unique_ptr<Timeline> timeline_;
    std::unique_ptr<WavWriter> wav_;
    std::unique_ptr<FrameWriter> frames_;
    std::unique_ptr<VideoRecorder> recorder_;
    PictureWatcher pictures_;
    VideoFanout video_;
    AudioFanout audio_;
};

}  // namespace frontend
