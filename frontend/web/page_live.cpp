// The page's live runs (kadmo.js only; the render module has no Asyncify): the machine
// paced to the wall clock at each display refresh, the pictures drawn as their sound is
// heard, the sound handed to the page's worklet, the keys typed into the page pressed.
// Modules play as `kadmo play` plays a list in the window: one session, the player's keys,
// the status line and the summary.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <streambuf>
#include <vector>

#include "frontend/commands/play_command.h"
#include "frontend/live/pacer.h"
#include "frontend/live/player_keys.h"
#include "frontend/live/terminal.h"
#include "frontend/outputs/timeline.h"
#include "frontend/runner/run_settings.h"
#include "frontend/runner/runner.h"
#include "frontend/screen/screen_image.h"
#include "frontend/sdl/scan_codes.h"
#include "frontend/web/page.h"
#include "machine/fault.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "player/zot.h"

EM_JS(void, page_status, (int position, int row, double elapsed_ms, int rate, int channels, int bits), {
    Module.page.status(position, row, elapsed_ms, rate, channels, bits);
});
EM_JS(void, page_sound, (const int16_t* frames, int count, int rate, int card), {
    Module.page.sound(HEAP16.slice(frames >> 1, (frames >> 1) + count * 2), rate, card != 0);
});
// The next key the page has queued: the key's USB HID usage (as SDL numbers its scan
// codes), bit 16 set when it went down, bit 17 when it is the key's repeat, bits 18-24
// the character it types (ASCII; 0 for none); or the Stop button (bit 26); -1 when none
// is waiting.
EM_JS(int, page_next_key, (), { return Module.page.nextKey(); });
// A module's status line (the terminal's), which file of the list plays (from 0), the
// song's time (since its first row) and whether it is paused.
EM_JS(void, page_play_status, (const char* text, int file, double song_ms, int paused), {
    Module.page.playStatus(UTF8ToString(text), file, song_ms, paused != 0);
});
// A player key taken (its character) at the song's time.
EM_JS(void, page_player_key, (int key, double song_ms), { Module.page.playerKey(String.fromCharCode(key), song_ms); });
// The worklet holds its sound (pause) or goes on; drops what it has not played yet.
EM_JS(void, page_hold_sound, (int hold), { Module.page.holdSound(hold != 0); });
EM_JS(void, page_drop_sound, (), { Module.page.dropSound(); });
// A line the run said on its error stream, as it is said.
EM_JS(void, page_said, (const char* line), { Module.page.said(UTF8ToString(line)); });
EM_JS(double, page_now_ms, (), { return performance.now(); });
// How long after the worklet plays a sample it is heard (the browser's output latency).
EM_JS(double, page_output_latency_ms, (), { return Module.page.outputLatencyMs(); });

namespace frontend::web {
namespace {

// How much later than it is computed the sound is played (the worklet's lead); it is heard
// the browser's output latency later still, and the picture shown with it.
constexpr machine::Ticks ShownBehind = 100 * machine::UnitsPerMillisecond;
// The page takes its turn every this many refreshes (28 ms): the sound for the worklet,
// the status line. In between it sleeps, and wakes when a picture comes due. Each turn
// costs the page a task and the core an unwind and a rewind of its stack.
constexpr unsigned TurnEvery = 2;
// A card silent for this long is filled in with silence, so that the worklet's stream
// stays continuous.
constexpr machine::Ticks SilenceLag = 25 * machine::UnitsPerMillisecond;
constexpr uint32_t SilenceRate = 44100;
// While the run ends (after Esc) it is not paced; the page still gets its turn this often.
constexpr uint64_t UnpacedTurnEvery = 8;
// While paused, the page looks at its keys this often.
constexpr unsigned PausedPollMs = 20;

constexpr int KeyDown = 1 << 16, KeyRepeat = 1 << 17, KeyCharShift = 18, StopButton = 1 << 26;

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
    // `audio`: the page's sound output as the status line names it.
    explicit PageView(std::string audio = "") : audio_(std::move(audio)) {}

    void attach(machine::Machine& machine, KeyFeeder&) override {
        machine_ = &machine;
        rows_ = std::make_unique<RowWatcher>(machine, *this);
        wait_for_typed_keys(machine, [this] { return machine_ != nullptr; });
        // Each file of a list starts afresh.
        ending_ = paused_ = song_plays_ = positioned_ = false;
        request_ = {};
        first_row_at_.reset();
        started_at_ = machine.now();
        pacer_.reset();
        shown_behind_ns_ = live::ticks_to_ns(ShownBehind) + static_cast<live::WallNs>(page_output_latency_ms() * 1e6);
        for (auto& frame : frames_) spare_.push_back(std::move(frame));
        frames_.clear();
        shown_ = front_shown_ = status_shown_ = card_seen_ = false;
        since_turn_ = 0;
        format_ = {};
        sound_end_ = 0;
        position_ = row_ = 0;
    }
    void detach() override {
        send_sound();
        if (machine_) machine_->keyboard().set_wait_for_key(nullptr);
        rows_.reset();
        machine_ = nullptr;
    }
    machine::VideoSink* video_sink() override { return this; }
    machine::AudioSink* audio_sink() override { return this; }
    bool stop_requested() const override { return closing_; }
    void use_player_keys() override { player_keys_ = true; }
    ListRequest list_request() const override { return request_; }
    // What the status line says of the file about to play (`file` of the list, from 0).
    void play_status(size_t file, const PlayStatus& status) {
        play_status_ = status;
        file_ = static_cast<int>(file);
    }

    void row_read(machine::Ticks at, uint16_t order_position, uint8_t row) override {
        position_ = order_position;
        row_ = row;
        if (!first_row_at_) first_row_at_ = at;
    }

    void audio_format(const machine::AudioFormat& format) override {
        send_sound();
        format_ = format;
    }
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks at) override {
        if (ending_ || closing_) return;
        to_stereo16(format_, data, bytes, pending_);
        const size_t frame_bytes =
            (format_.format == machine::SampleFormat::Signed16 ? 2u : 1u) * std::max<size_t>(format_.channels, 1);
        if (format_.rate_hz > 0)
            sound_end_ = at + static_cast<machine::Ticks>(bytes / frame_bytes) * machine::ClockRateHz / format_.rate_hz;
        card_seen_ = true;
    }

    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override {
        now_ = at;
        if (ending_ || closing_) {
            // Unpaced: the program gets its grace time at full speed.
            if (at >= close_at_ + StopGrace) throw machine::RunStopped{};
            if (++unpaced_ % UnpacedTurnEvery == 0) emscripten_sleep(0);
            return;
        }
        if (player_keys_) follow_song();
        queue_frame(vga, at);
        take_keys();
        if (ending_ || closing_) return;
        fill_silence(at);
        const live::WallNs due = pacer_.due(at, wall_now());
        if (++since_turn_ < TurnEvery) return;
        since_turn_ = 0;
        // The sound goes to the worklet once a turn (28 ms, well inside its lead): each
        // message wakes the audio thread and costs a copy and a transfer.
        send_sound();
        report_status(at);
        turn_until(due);
        if (paused_) wait_while_paused(at);
    }

private:
    static live::WallNs wall_now() { return static_cast<live::WallNs>(page_now_ms() * 1e6); }

    // A refresh's picture joins the queue when it shows differently from the one before.
    // A mode 13h picture mostly stays as it was: that is seen in place, before anything is
    // copied.
    void queue_frame(const machine::VgaState& vga, machine::Ticks at) {
        if (!frames_.empty() && same_picture(frames_.back(), vga)) {
            ++refreshes_;
            return;
        }
        screen::DisplayFrame frame;
        if (!spare_.empty()) {
            frame = std::move(spare_.front());
            spare_.pop_front();
        }
        frame.capture(vga, at, refreshes_++);
        if (!frames_.empty() && screen::changed_area(frames_.back(), frame, 1, 1).empty())
            spare_.push_back(std::move(frame));
        else
            frames_.push_back(std::move(frame));
    }
    // The VGA shows the mode 13h picture `frame` (which has no cursor or blink), compared
    // eight bytes at a time.
    static bool same_picture(const screen::DisplayFrame& frame, const machine::VgaState& vga) {
        if (vga.mode != machine::Vga::Mode13h || frame.mode != vga.mode || !vga.pixels ||
            frame.pixels.size() != machine::FrameBufferBytes || frame.dac != vga.dac)
            return false;
        const uint8_t* a = frame.pixels.data();
        const uint8_t* b = vga.pixels;
        for (size_t at = 0; at < machine::FrameBufferBytes; at += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + at, 8);
            std::memcpy(&y, b + at, 8);
            if (x != y) return false;
        }
        return true;
    }
    // When a queued picture's time is heard; before the card's first sound (and with no
    // card) there is nothing to wait for, and the picture (the dialog's, say) shows at once.
    live::WallNs heard_at(const screen::DisplayFrame& frame) const {
        return pacer_.wall_of(frame.at) + (card_seen_ ? shown_behind_ns_ : 0);
    }
    // Shows the newest queued picture whose time is heard at `now`, where it differs from
    // the one shown (a cursor's blink: its cell); returns when the next one is heard
    // (0: none queued).
    live::WallNs show_heard(live::WallNs now) {
        while (frames_.size() > 1 && heard_at(frames_[1]) <= now) {
            spare_.push_back(std::move(frames_.front()));
            frames_.pop_front();
            front_shown_ = false;
        }
        if (frames_.empty()) return 0;
        if (heard_at(frames_.front()) > now) return heard_at(frames_.front());
        if (!front_shown_) {
            if (draw_changes(shown_ ? &shown_frame_ : nullptr, frames_.front(), image_)) {
                shown_frame_ = frames_.front();
                shown_ = true;
            }
            front_shown_ = true;
        }
        return frames_.size() > 1 ? heard_at(frames_[1]) : 0;
    }
    // Sleeps until `due` (the machine's time to go on), waking to show each picture as it
    // is heard; gives the page its turn also when the machine is behind.
    void turn_until(live::WallNs due) {
        for (bool slept = false;;) {
            const live::WallNs now = wall_now();
            const live::WallNs next = show_heard(now);
            if (due <= now) {
                if (!slept) emscripten_sleep(0);
                return;
            }
            if (next == 0 || next >= due) {
                emscripten_sleep(static_cast<unsigned>((due - now) / 1'000'000));
                return;
            }
            emscripten_sleep(static_cast<unsigned>((next - now + 999'999) / 1'000'000));
            slept = true;
        }
    }

    // The row that sounds, as the terminal's status line follows it. The song plays once
    // its first row was read (also on the way to a seek's moment, which the page does not
    // see).
    void follow_song() {
        uint16_t order = 0;
        uint8_t row = 0;
        zot::ZOT_get_position(order, row);
        if (positioned_) {
            sounding_.follow(order, row);
        } else {
            positioned_ = true;
            sounding_.start(order, row);
        }
        song_plays_ = first_row_at_.has_value();
    }
    machine::Ticks song_time(machine::Ticks at) const {
        return first_row_at_ && at > *first_row_at_ ? at - *first_row_at_ : 0;
    }
    double song_ms(machine::Ticks at) const {
        return static_cast<double>(song_time(at)) * 1000.0 / machine::ClockRateHz;
    }

    // The virtual PC stands still and the picture holds; the worklet holds its sound.
    void wait_while_paused(machine::Ticks at) {
        page_hold_sound(1);
        report_status(at);
        while (paused_ && !ending_ && !closing_) {
            emscripten_sleep(PausedPollMs);
            take_keys();
        }
        page_hold_sound(0);
        if (ending_ || closing_) return;
        report_status(at);
        pacer_.reset();
        pacer_.due(at, static_cast<live::WallNs>(page_now_ms() * 1e6));
    }

    void act(const PlayerKey& key) {
        page_player_key(key.key, song_ms(now_));
        switch (key.action) {
            case ListRequest::Kind::Pause: paused_ = !paused_; return;
            case ListRequest::Kind::Quit: close(); return;
            default:
                request_ = {key.action, now_, key.seek_seconds};
                end_song(ending_);
                return;
        }
    }
    // The song ends (Esc for the program) and what it had not played yet goes; `flag` is
    // ending_ (the list goes on as asked) or closing_ (the list ends).
    void end_song(bool& flag) {
        if (ending_ || closing_) return;
        flag = true;
        paused_ = false;
        pending_.clear();
        page_drop_sound();
        if (!machine_) return;
        close_at_ = machine_->now();
        machine_->keyboard().queue_scan_codes(machine::Keyboard::key_stroke(sdl::ScanEsc));
    }
    void close() { end_song(closing_); }

    // The status line: for a module, the terminal's; for the show, the card, the position
    // and the whole seconds. The page hears of it only when it changed.
    void report_status(machine::Ticks at) {
        if (play_status_) {
            const std::string text = status_text(*play_status_, song_plays_, unsigned{sounding_.order_position()},
                                                 unsigned{sounding_.row()}, at - started_at_, audio_, paused_);
            if (status_shown_ && text == play_text_) return;
            play_text_ = text;
            status_shown_ = true;
            page_play_status(text.c_str(), file_, song_ms(at), paused_ ? 1 : 0);
            return;
        }
        const uint32_t rate = card_seen_ ? format_.rate_hz : 0;
        const int bits = format_.format == machine::SampleFormat::Signed16 ? 16 : 8;
        const Status status{position_, row_, at / machine::ClockRateHz, rate, format_.channels, bits};
        if (status_shown_ && status == status_) return;
        status_ = status;
        status_shown_ = true;
        page_status(position_, row_, static_cast<double>(at) * 1000.0 / machine::ClockRateHz, static_cast<int>(rate),
                    format_.channels, bits);
    }
    // The player's keys are the player's (q also while the dialog runs, the others once
    // the song plays: their presses, repeats and releases); every other key goes to the
    // virtual PC as its scan codes. Once the song ends, keys wait for the next.
    void take_keys() {
        for (int key = page_next_key(); key >= 0; key = page_next_key()) {
            if (key & StopButton) {
                close();
                continue;
            }
            if (ending_ || closing_) continue;
            const bool down = (key & KeyDown) != 0;
            if (player_keys_)
                if (const PlayerKey* p = player_key(static_cast<char>((key >> KeyCharShift) & 0x7F));
                    p && (song_plays_ || p->action == ListRequest::Kind::Quit)) {
                    if (down && !(key & KeyRepeat)) act(*p);
                    continue;
                }
            const auto code = static_cast<SDL_Scancode>(key & 0xFFFF);
            const std::vector<uint8_t> bytes = sdl::key_bytes(code, down);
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
    std::optional<PlayStatus> play_status_;
    std::string play_text_;
    std::string audio_;
    int file_ = 0;
    bool player_keys_ = false;
    bool song_plays_ = false, positioned_ = false;
    SoundingRow sounding_;
    std::optional<machine::Ticks> first_row_at_;
    machine::Ticks started_at_ = 0;
    bool paused_ = false, ending_ = false, closing_ = false;
    machine::Ticks now_ = 0, close_at_ = 0;
    uint64_t unpaced_ = 0;
    ListRequest request_;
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
    unsigned since_turn_ = 0;
    live::WallNs shown_behind_ns_ = 0;
    std::deque<screen::DisplayFrame> frames_;  // each shows differently from the one before
    std::deque<screen::DisplayFrame> spare_;
    screen::DisplayFrame shown_frame_;
    bool shown_ = false;
    bool front_shown_ = false;  // frames_.front() was shown
    screen::RgbImage image_;
};

// An error stream that hands the page each line as it is said, and keeps them all.
class SaidLines : public std::streambuf {
public:
    std::string all() const { return all_; }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) put(static_cast<char>(c));
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        for (std::streamsize i = 0; i < count; ++i) put(text[i]);
        return count;
    }

private:
    void put(char c) {
        all_ += c;
        if (c != '\n') {
            line_ += c;
            return;
        }
        page_said(without_command_hints(line_).c_str());
        line_.clear();
    }
    std::string all_, line_;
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

// `kadmo play` of the modules in `modules` (one path a line) as in the window: one
// session (the dialog's answer for the first file answers it for the others), the
// player's keys and the Stop button, the terminal's status line (`audio`: the page's
// sound output as it names it), and after several files the summary. What the run says
// on its error stream reaches the page line by line, and kadmo_message after.
EMSCRIPTEN_KEEPALIVE int kadmo_play(const char* modules, const char* device, const char* keys, const char* seconds,
                                    const char* audio) {
    return web::guarded([&] {
        PlayCommand command;
        command.arguments = web::arguments(device, keys, seconds);
        std::istringstream list(modules);
        for (std::string module; std::getline(list, module);)
            if (!module.empty()) command.modules.push_back(module);
        LiveFrontEnds live;
        live.window = [audio](bool, std::ostream&) { return std::make_unique<web::PageView>(audio); };
        live.window_status = [](LiveView& view, size_t file, const PlayStatus& status) {
            static_cast<web::PageView&>(view).play_status(file, status);
        };
        web::SaidLines said;
        std::ostream err(&said);
        std::ostringstream out;  // the program's transcript: the page shows its screen
        const int code = run_play_command(command, out, err, live);
        web::keep_message(said.all());
        return code;
    });
}

}
