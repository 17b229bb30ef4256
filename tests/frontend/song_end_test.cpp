// `play` of a song to its end: the sound stops at the moment the song wraps for the last
// time, not a few milliseconds into the first row's notes of the next pass.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/outputs/timeline.h"
#include "frontend/runner/run_settings.h"
#include "frontend/runner/runner.h"
#include "tools/xm_writer.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

// Four rows of 120 ms: a loud looping note on row 0, a key-off (silence at once) on row 2.
fs::path write_module(const fs::path& dir) {
    tools::XmModule m;
    m.channels = 1;
    m.orders = {0};
    tools::XmPattern p(4, 1);
    p.at(0, 0) = {tools::xm_note(0, 4), 1, 0, 0, 0};
    p.at(2, 0) = {tools::XmKeyOff, 0, 0, 0, 0};
    m.patterns = {p};
    tools::XmSample s;
    std::vector<int8_t> square(32);
    for (size_t i = 0; i < square.size(); ++i) square[i] = i < 16 ? 100 : -100;
    s.set_8bit(square);
    s.type = tools::XmLoopForward;
    s.loop_length = 32;
    tools::XmInstrument ins;
    ins.samples = {s};
    m.instruments = {ins};
    const fs::path path = dir / "end.xm";
    tools::write_xm_file(m, path);
    return path;
}

// What left the run's sound: each block's time and whether it held anything but silence,
// and the time of every row read.
class Listener : public LiveView, public machine::AudioSink, public RowWatcher::Listener {
public:
    void attach(machine::Machine& machine, KeyFeeder&) override { rows_ = std::make_unique<RowWatcher>(machine, *this); }
    void detach() override { rows_.reset(); }
    machine::AudioSink* audio_sink() override { return this; }

    void audio_format(const machine::AudioFormat& f) override { format = f; }
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override {
        const size_t sample = format.format == machine::SampleFormat::Signed16 ? 2 : 1;
        const size_t frame = sample * format.channels;
        for (size_t i = 0; i + frame <= bytes; i += frame) {
            const machine::Ticks t = at + static_cast<machine::Ticks>(static_cast<unsigned __int128>(i / frame) *
                                                                      machine::ClockRateHz / format.rate_hz);
            bool loud = false;
            for (size_t b = 0; b < frame; b += sample)
                loud |= sample == 2 ? (data[i + b] | data[i + b + 1] << 8) != 0 : data[i + b] != 0x80;
            last_frame_at = t;
            if (loud) last_loud_at = t;
        }
    }
    void row_read(machine::Ticks at, uint16_t, uint8_t) override { row_times.push_back(at); }

    machine::AudioFormat format;
    machine::Ticks last_frame_at = 0;
    machine::Ticks last_loud_at = 0;
    std::vector<machine::Ticks> row_times;

private:
    std::unique_ptr<RowWatcher> rows_;
};

TEST(SongEnd, TheSoundStopsWhereTheSongWraps) {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_song_end_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path module = write_module(dir);
    for (const char* device : {"ultrasound", "sb22"}) {
        for (const uint16_t loops : {1, 2}) {
            RunArguments arguments;
            arguments.headless = true;
            arguments.device = device;
            PlayRequest request;
            request.module = module;
            request.loops = loops;
            request.settings = make_run_settings(arguments, false);
            Listener listener;
            std::ostringstream out, err;
            ASSERT_EQ(run_play(request, out, err, &listener), 0) << err.str();
            SCOPED_TRACE(std::string(device) + ", " + std::to_string(loops) + " loop(s)");
            // Four rows a pass, then row 0 of the next pass, whose interrupt ends the song.
            ASSERT_EQ(listener.row_times.size(), 4u * loops + 1);
            const machine::Ticks wrap = listener.row_times.back();
            const machine::Ticks frame = machine::ClockRateHz / listener.format.rate_hz + 1;
            EXPECT_LT(listener.last_frame_at, wrap);
            EXPECT_GE(listener.last_frame_at + 2 * frame, wrap);
            // The last rows are silent (the key-off, heard at once on the UltraSound and a
            // block or two later from the Sound Blaster); the next pass's note is not heard.
            EXPECT_LT(listener.last_loud_at, listener.row_times[listener.row_times.size() - 3] + 5 * machine::UnitsPerMillisecond);
            EXPECT_GT(listener.last_loud_at, listener.row_times[listener.row_times.size() - 5]);
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace frontend
