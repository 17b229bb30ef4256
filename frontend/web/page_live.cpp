// The page's live runs (kadmo.js only; the render module has no Asyncify): the machine
// paced to the wall clock at each display refresh, the pictures drawn as their sound is
// heard, the sound handed to the page's worklet, the keys typed into the page pressed.
#include <emscripten.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "frontend/live/pacer.h"
#include "frontend/outputs/timeline.h"
#include "frontend/runner/run_settings.h"
#include "frontend/runner/runner.h"
#include "frontend/screen/screen_image.h"
#include "frontend/sdl/scan_codes.h"
#include "frontend/web/page.h"
#include "machine/keyboard.h"
#include "machine/machine.h"

EM_JS(void, page_status, (int position, int row, double elapsed_ms, int rate, int channels, int bits), {
    Module.page.status(position, row, elapsed_ms, rate, channels, bits);
});
EM_JS(void, page_sound, (const int16_t* frames, int count, int rate, int card), {
    Module.page.sound(HEAP16.slice(frames >> 1, (frames >> 1) + count * 2), rate, card != 0);
});
// The next key the page has queued: the key's USB HID usage (as SDL numbers its scan
// codes) with bit 16 set when it went down; -1 when none is waiting.
EM_JS(int, page_next_key, (), { return Module.page.nextKey(); });
EM_JS(double, page_now_ms, (), { return performance.now(); });

namespace frontend::web {
namespace {

// How much later than it is computed the sound is heard (the worklet's lead) and so the
// picture shown.
constexpr machine::Ticks ShownBehind = 100 * machine::UnitsPerMillisecond;
// A card silent for this long is filled in with silence, so that the worklet's stream
// stays continuous.
constexpr machine::Ticks SilenceLag = 25 * machine::UnitsPerMillisecond;
constexpr uint32_t SilenceRate = 44100;

// The card's frames as 16-bit stereo: unsigned 8-bit samples become (v - 80h) * 256,
// mono goes to both sides.
void to_stereo16(const machine::AudioFormat& format, const uint8_t* data, size_t bytes, std::vector<int16_t>& out) {
    const size_t sample_bytes = format.format == machine::SampleFormat::Signed16 ? 2 : 1;
    const size_t frame_bytes = sample_bytes * format.channels;
    if (frame_bytes == 0) return;
    for (size_t at = 0; at + frame_bytes <= bytes; at += frame_bytes) {
        int16_t side[2] = {0, 0};
        for (size_t c = 0; c < format.channels && c < 2; ++c) {
            const uint8_t* s = data + at + c * sample_bytes;
            side[c] = sample_bytes == 2 ? static_cast<int16_t>(s[0] | s[1] << 8)
                                        : static_cast<int16_t>((static_cast<int>(s[0]) - 0x80) * 256);
        }
        if (format.channels == 1) side[1] = side[0];
        out.push_back(side[0]);
        out.push_back(side[1]);
    }
}

// The live page: paces the machine, shows the pictures, plays the sound, takes the keys.
class PageView : public LiveView,
                 public machine::VideoSink,
                 public machine::AudioSink,
                 public RowWatcher::Listener {
public:
    void attach(machine::Machine& machine, KeyFeeder&) override {
        machine_ = &machine;
        rows_ = std::make_unique<RowWatcher>(machine, *this);
        wait_for_typed_keys(machine, [this] { return machine_ != nullptr; });
    }
    void detach() override {
        send_sound();
        if (machine_) machine_->keyboard().set_wait_for_key(nullptr);
        rows_.reset();
        machine_ = nullptr;
    }
    machine::VideoSink* video_sink() override { return this; }
    machine::AudioSink* audio_sink() override { return this; }

    void row_read(machine::Ticks, uint16_t order_position, uint8_t row) override {
        position_ = order_position;
        row_ = row;
    }

    void audio_format(const machine::AudioFormat& format) override {
        send_sound();
        format_ = format;
    }
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override {
        to_stereo16(format_, data, bytes, pending_);
        const size_t frame_bytes =
            (format_.format == machine::SampleFormat::Signed16 ? 2u : 1u) * std::max<size_t>(format_.channels, 1);
        if (format_.rate_hz > 0)
            sound_end_ = at + static_cast<machine::Ticks>(bytes / frame_bytes) * machine::ClockRateHz / format_.rate_hz;
        card_seen_ = true;
    }

    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override {
        screen::DisplayFrame frame;
        if (!spare_.empty()) {
            frame = std::move(spare_.front());
            spare_.pop_front();
        }
        frame.capture(vga, at, refreshes_++);
        frames_.push_back(std::move(frame));

        take_keys();
        fill_silence(at);
        // The sound goes to the worklet every other refresh (28 ms, well inside its lead):
        // each message wakes the audio thread and costs a copy and a transfer.
        if (refreshes_ % 2 == 0) send_sound();
        report_status(at);

        // Show the newest frame whose time is being heard.
        const machine::Ticks heard = at > ShownBehind ? at - ShownBehind : 0;
        while (frames_.size() > 1 && frames_[1].at <= heard) {
            spare_.push_back(std::move(frames_.front()));
            frames_.pop_front();
        }
        // Drawn again when anything shows differently (the cell size only scales the area).
        if (frames_.front().at <= heard &&
            (!shown_ || !screen::changed_area(shown_frame_, frames_.front(), 1, 1).empty())) {
            shown_frame_ = frames_.front();
            shown_ = true;
            draw(shown_frame_, image_);
        }

        const auto now = static_cast<live::WallNs>(page_now_ms() * 1e6);
        const live::WallNs due = pacer_.due(at, now);
        // Always give the page its turn, also when the machine is behind.
        emscripten_sleep(due > now ? static_cast<unsigned>((due - now) / 1'000'000) : 0);
    }

private:
    // The status line shows the card, the position and the whole seconds: the page hears
    // of it only when one of them changed.
    void report_status(machine::Ticks at) {
        const uint32_t rate = card_seen_ ? format_.rate_hz : 0;
        const int bits = format_.format == machine::SampleFormat::Signed16 ? 16 : 8;
        const Status status{position_, row_, at / machine::ClockRateHz, rate, format_.channels, bits};
        if (status_shown_ && status == status_) return;
        status_ = status;
        status_shown_ = true;
        page_status(position_, row_, static_cast<double>(at) * 1000.0 / machine::ClockRateHz, static_cast<int>(rate),
                    format_.channels, bits);
    }
    void take_keys() {
        for (int key = page_next_key(); key >= 0; key = page_next_key()) {
            const auto code = static_cast<SDL_Scancode>(key & 0xFFFF);
            const std::vector<uint8_t> bytes = sdl::key_bytes(code, (key & 0x10000) != 0);
            if (!bytes.empty() && machine_) machine_->keyboard().queue_scan_codes(bytes);
        }
    }
    // Before the card's first sound (and with no card) the worklet waits: nothing to fill.
    void fill_silence(machine::Ticks at) {
        if (!card_seen_ || at <= sound_end_ + SilenceLag) return;
        const machine::Ticks from = sound_end_;
        const uint32_t rate = format_.rate_hz ? format_.rate_hz : SilenceRate;
        const auto frames = static_cast<size_t>((at - from) * rate / machine::ClockRateHz);
        send_sound();
        silence_.assign(frames * 2, 0);
        if (frames > 0) page_sound(silence_.data(), static_cast<int>(frames), static_cast<int>(rate), 0);
        sound_end_ = at;
    }
    void send_sound() {
        if (pending_.empty() || format_.rate_hz == 0) return;
        page_sound(pending_.data(), static_cast<int>(pending_.size() / 2), static_cast<int>(format_.rate_hz), 1);
        pending_.clear();
    }

    struct Status {
        uint16_t position;
        uint8_t row;
        machine::Ticks second;
        uint32_t rate;
        uint8_t channels;
        int bits;
        bool operator==(const Status&) const = default;
    };
    Status status_{};
    bool status_shown_ = false;
    machine::Machine* machine_ = nullptr;
    std::unique_ptr<RowWatcher> rows_;
    uint16_t position_ = 0;
    uint8_t row_ = 0;
    machine::AudioFormat format_{};
    bool card_seen_ = false;
    machine::Ticks sound_end_ = 0;
    std::vector<int16_t> pending_;
    std::vector<int16_t> silence_;
    live::Pacer pacer_;
    uint64_t refreshes_ = 0;
    std::deque<screen::DisplayFrame> frames_;
    std::deque<screen::DisplayFrame> spare_;
    screen::DisplayFrame shown_frame_;
    bool shown_ = false;
    screen::RgbImage image_;
};


}  // namespace
}  // namespace frontend::web

using namespace frontend;

extern "C" {

// A live run: the show from `dir`, or the module `module` played through the player. The
// device and keys, when given, answer the dialog as --device and --keys would; the rest
// is typed by the person at the page.
EMSCRIPTEN_KEEPALIVE int kadmo_live(const char* dir, const char* module, const char* device, const char* keys,
                                    const char* seconds) {
    return web::guarded([&] {
        const RunSettings settings = make_run_settings(web::arguments(device, keys, seconds), true);
        web::PageView view;
        return web::run(dir, module, settings, &view);
    });
}

}
