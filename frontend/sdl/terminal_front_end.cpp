#include "frontend/sdl/terminal_front_end.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "frontend/sdl/scan_codes.h"
#include "machine/fault.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "player/zot.h"

namespace frontend::sdl {
namespace {

constexpr live::WallNs StatusEveryNs = 100'000'000;
// The longest sleep between looks at the terminal's keys.
constexpr live::WallNs KeyPollNs = 20'000'000;

live::WallNs wall_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::unique_ptr<TerminalPlayer> TerminalPlayer::open(PlayStatus status, std::ostream& err) {
    auto audio = std::make_unique<AudioOutput>(err, "kadmo: no audio device: ");
    if (!audio->open()) return nullptr;
    return std::make_unique<TerminalPlayer>(std::move(audio), std::move(status), err);
}

TerminalPlayer::TerminalPlayer(std::unique_ptr<AudioOutput> audio, PlayStatus status, std::ostream& err)
    : audio_(std::move(audio)), status_(std::move(status)), line_(err), err_(err) {}

TerminalPlayer::~TerminalPlayer() { line_.finish(); }

void TerminalPlayer::attach(machine::Machine& machine, KeyFeeder& keys) {
    machine_ = &machine;
    if (status_.screen) {
        // The dialog waits for the keys typed here.
        feeder_ = &keys;
        wait_for_typed_keys(machine, [this] { return machine_ != nullptr; });
        screen_mode_ = std::make_unique<TerminalScreenMode>();
        screen_.invalidate();
    }
    pacer_.reset();
    if (audio_) audio_->renew();
    started_at_ = machine.now();
    next_status_ = 0;
    positioned_ = moved_ = false;
}

void TerminalPlayer::detach() {
    audio_->pause();
    // A seek plays the file again from there: its status line goes on in place.
    if (request_.kind == ListRequest::Kind::Seek)
        line_.hand_on();
    else
        line_.finish();
    if (machine_) machine_->keyboard().set_wait_for_key(nullptr);
    machine_ = nullptr;
    feeder_ = nullptr;
    screen_mode_.reset();
}

void TerminalPlayer::stop(machine::Ticks at) {
    if (stopping_) return;
    stopping_ = true;
    stop_at_ = at;
    audio_->pause();
    if (machine_) machine_->keyboard().queue_scan_codes(machine::Keyboard::key_stroke(ScanEsc));
}

void TerminalPlayer::act(const PlayerKey& key) {
    switch (key.action) {
        case ListRequest::Kind::Pause:
            paused_ = !paused_;
            if (paused_) audio_->pause();
            return;
        case ListRequest::Kind::Quit: quit_ = true; break;
        default: request_ = {key.action, now_, key.seek_seconds}; break;
    }
    stop(now_);
}

// With the program's screen, what is typed goes to the program, all but the player's own
// keys; without it, only the player's keys and Esc count.
void TerminalPlayer::take_keys() {
    const std::string typed = keys_.read_typed();
    if (typed.empty()) return;
    if (!player_keys_) {
        // The show's terminal keys: q and Esc stop.
        const TypedKeys keys = typed_keys(typed);
        if (status_.screen && feeder_)
            for (const Key& key : keys.keys) feeder_->press_now(key);
        if (keys.stop) {
            quit_ = true;
            stop(machine_ ? machine_->now() : 0);
        }
        return;
    }
    const TypedPlayerKeys taken = take_player_keys(typed, moved_ || status_.screen == false);
    for (const PlayerKey* key : taken.keys) act(*key);
    if (stopping_) return;
    if (status_.screen && feeder_)
        for (const Key& key : typed_keys(taken.rest).keys) feeder_->press_now(key);
    // Esc is the program's: it ends the song, and the list goes on.
    if (holds_lone_esc(taken.rest) && machine_) machine_->keyboard().queue_scan_codes(machine::Keyboard::key_stroke(ScanEsc));
}

void TerminalPlayer::draw_screen(const machine::VgaState& vga) {
    if (vga.mode != machine::Vga::ModeText || !vga.text || !screen_mode_) return;
    struct winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && (size.ws_col != screen_columns_ || size.ws_row != screen_rows_)) {
        // A resized terminal may have moved or dropped what it showed.
        screen_columns_ = size.ws_col;
        screen_rows_ = size.ws_row;
        screen_.invalidate();
        err_ << "\x1b[0m\x1b[2J";
    }
    if (screen_mode_->lost()) screen_.invalidate();
    const std::string escapes = screen_.draw(vga.text, vga.cursor_row, vga.cursor_column);
    if (!escapes.empty()) err_ << escapes << std::flush;
}

void TerminalPlayer::wait_until(live::WallNs due) {
    for (;;) {
        take_keys();
        if (stopping_) return;
        const live::WallNs now = wall_now();
        if (now >= due) return;
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(due - now, KeyPollNs)));
    }
}

void TerminalPlayer::display_refresh(const machine::VgaState& vga, machine::Ticks at) {
    now_ = at;
    if (stopping_) {
        // Unpaced: the program gets its grace time at full speed.
        if (at >= stop_at_ + StopGrace) throw machine::RunStopped{};
        return;
    }
    wait_until(pacer_.due(at, wall_now()));
    // Paused: the virtual PC stands still here, the sound waits in the device.
    if (paused_) {
        show_status(at);
        while (paused_ && !stopping_) {
            take_keys();
            std::this_thread::sleep_for(std::chrono::nanoseconds(KeyPollNs));
        }
        pacer_.reset();
        pacer_.due(at, wall_now());
        if (!stopping_ && audio_->stream()) audio_->resume();
        next_status_ = 0;
    }
    if (stopping_) return;
    if (audio_->running()) audio_->stream()->refresh(at);
    else audio_->start(at);

    // Only once the song has moved on: the program prints as it loads.
    uint16_t order_position = 0;
    uint8_t row = 0;
    zot::ZOT_get_position(order_position, row);
    if (!moved_) {
        if (!positioned_) {
            positioned_ = true;
            first_position_ = order_position;
            first_row_ = row;
            sounding_.start(order_position, row);
        }
        moved_ = order_position != first_position_ || row != first_row_;
    }
    sounding_.follow(order_position, row);
    if (status_.screen) {
        draw_screen(vga);
        return;
    }
    if (!moved_ || wall_now() < next_status_) return;
    show_status(at);
}

void TerminalPlayer::show_status(machine::Ticks at) {
    if (status_.screen) return;
    next_status_ = wall_now() + StatusEveryNs;
    char rate[32];
    std::snprintf(rate, sizeof rate, " %u Hz", audio_->rate());
    line_.show(status_text(status_, true, unsigned{sounding_.order_position()}, unsigned{sounding_.row()},
                           at - started_at_, audio_->description() + rate, paused_, StatusLine::room()));
}

}  // namespace frontend::sdl
