/*
 * Shows the running machine in an SDL window, feeds it the window's keys and keeps it at real-time
 * speed. The machine calls display_refresh, which copies the screen into a queue, handles events
 * until the refresh is due and then presents the newest frame whose sound has been reached. Key
 * handling sets flags such as paused_, ending_ and closing_, and the waiting loops and
 * display_refresh act on them. Stopping is cooperative: Esc is queued for the program, which then
 * runs unpaced until it ends or its grace time is over. Attach and detach bracket a run, while the
 * window itself outlives it.
 */
#include "frontend/sdl/window_front_end.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>

#include "frontend/live/player_keys.h"
#include "frontend/runner/explain.h"
#include "frontend/sdl/scan_codes.h"
#include "machine/bios.h"
#include "machine/fault.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "player/zot.h"
#include "tools/png_io.h"

namespace frontend::sdl {
namespace {

// Bounds the queue when the sound heard lags far behind the machine; beyond it the oldest frames
// are recycled unshown.
constexpr size_t MaxWaitingFrames = 64;

live::WallNs wall_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A variable set to the empty string counts as not set.
bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

// Checks the environment first, so that without a display SDL is not started at all. SDL counts
// subsystem starts, so the quit here balances this function's own start and leaves an open
// window's alone.
bool display_available() {
    if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return false;
    SDL_SetMainReady();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const bool usable = SDL_GetNumVideoDisplays() > 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return usable;
}

// The destructor does not run when a constructor throws, so each failure after SDL's start
// destroys what exists by hand. The error text is copied first, because the clean-up calls may
// change what SDL_GetError returns.
WindowFrontEnd::WindowFrontEnd(const WindowOptions& options, std::ostream& err)
    : err_(err), font_(screen::TextFont::from_file(options.font_path.empty() ? screen::DefaultFontPath : options.font_path)) {
    SDL_SetMainReady();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("cannot start the window system: ") + SDL_GetError());

    int scale = options.scale;
    // No scale given: take the largest that fits, from 1 to 3. A usable area of 1366x768 gives
    // min(4, 704 / 240) = 2; 1920x1080 gives 4, cut to 3.
    if (scale <= 0) {
        SDL_Rect usable{0, 0, 960, 720};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 960, 800};
        // Room for the window's frame and title bar.
        scale = std::clamp(std::min(usable.w / 320, (usable.h - 64) / 240), 1, 3);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    fullscreen_ = options.fullscreen;
    window_ = SDL_CreateWindow("kadmo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale, flags);
    if (!window_) {
        const std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("cannot open the window: " + reason);
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    if (fullscreen_) SDL_ShowCursor(SDL_DISABLE);
    SDL_StopTextInput();  // keys only: no input method in the way
    // The window is drawn in software, and only where the picture changed: a still screen
    // costs nothing, a blinking cursor one cell. It is drawn into SDL's own framebuffer of
    // the window (on X11 memory shared with the server), because a framebuffer kept in a
    // 3D renderer's texture would present the whole window at each update. Where the video
    // system has no framebuffer of its own, SDL's texture one is taken.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
        surface = SDL_GetWindowSurface(window_);
    }
    if (!surface) {
        const std::string reason = SDL_GetError();
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("cannot draw in the window: " + reason);
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(window_);

    if (options.terminal_keys) terminal_ = std::make_unique<TerminalKeys>();
    if (!options.sound) return;
    audio_ = std::make_unique<AudioOutput>(err_, "kadmo: no sound: ");
    // Without a device audio_ becomes null and the window runs silently, which is why its uses
    // elsewhere test the pointer first.
    if (!audio_->open()) audio_.reset();
}

// Waits for screenshots still being written, so that their outcome is reported while err_ and the
// list exist.
WindowFrontEnd::~WindowFrontEnd() {
    report_screenshots(true);
    audio_.reset();
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

SoundCounters WindowFrontEnd::sound_counters() const { return audio_ ? audio_->counters() : SoundCounters{}; }

std::string WindowFrontEnd::title() const { return SDL_GetWindowTitle(window_); }

void WindowFrontEnd::attach(machine::Machine& machine, KeyFeeder&) {
    machine_ = &machine;
    // The PC's cards where the person answering the dialog looks.
    SDL_SetWindowTitle(window_, ("kadmo \u2014 " + machine_cards_text(machine.options())).c_str());
    // closing_ is not reset here: a window once closed stays closed for later runs.
    ending_ = paused_ = song_plays_ = positioned_ = false;
    request_ = {};
    pacer_.reset();
    if (audio_) audio_->renew();
    // Waiting frames carry times of the previous run's machine and cannot be compared with the new
    // one's.
    frames_.clear();
    // A program waiting for a key gets the script's keys first; when there are none,
    // someone at the window will type one.
    wait_for_typed_keys(machine, [this] { return machine_ != nullptr; });
}

void WindowFrontEnd::detach() {
    report_screenshots(true);
    // The screen as the program left it, for a failed start's note.
    if (machine_) final_frame_.capture(machine_->vga().state(), machine_->now(), refreshes_);
    // Removes the callback attach installed, which captures this object, before the machine
    // pointer is dropped.
    if (machine_) machine_->keyboard().set_wait_for_key(nullptr);
    if (audio_) audio_->pause();
    machine_ = nullptr;
}

namespace {

// `note` written into the bottom rows of a text screen, below what the screen holds
// (yellow on blue, word-wrapped), with how to go on.
void write_note(screen::DisplayFrame& frame, const std::string& note) {
    constexpr int Columns = 80, Rows = 25, Width = 78;
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    const std::string text = note + ".";
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The limit counts the joining space: after 70 characters a word of 7 still fits in 78,
        // one of 8 starts a new line. A single word longer than 78 is cut.
        if (!line.empty() && line.size() + 1 + word.size() > Width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word.substr(0, Width);
        at = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    lines.push_back("");
    lines.push_back("Press a key or close the window to end.");
    const int count = std::min<int>(static_cast<int>(lines.size()), Rows);
    // Below the cursor's line, the screen scrolled up as far as the note needs.
    int first = frame.cursor_row + 1;
    // With the cursor on row 22 and 4 lines to write, first is 23 and 27 rows would be needed: the
    // text moves up 2 rows (320 bytes) and the note starts at row 21.
    if (first + count > Rows) {
        const size_t scroll = static_cast<size_t>(first + count - Rows) * Columns * 2;
        // The ranges overlap, which std::copy allows because the destination begins before the
        // source. Rows left over at the bottom are overwritten by the note.
        std::copy(frame.text.begin() + static_cast<std::ptrdiff_t>(std::min(scroll, frame.text.size())), frame.text.end(),
                  frame.text.begin());
        first = Rows - count;
    }
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < Columns; ++c) {
            const size_t cell = (static_cast<size_t>(first + r) * Columns + c) * 2;
            const std::string& l = lines[static_cast<size_t>(r)];
            // Column 0 stays blank as a margin, as does what lies past the line's end.
            const int i = c - 1;
            const unsigned char ch = i >= 0 && i < static_cast<int>(l.size()) ? static_cast<unsigned char>(l[i]) : ' ';
            // Bytes outside printable ASCII become question marks, one for each byte of a UTF-8
            // sequence.
            frame.text[cell] = ch >= 0x20 && ch < 0x7F ? ch : '?';
            frame.text[cell + 1] = 0x1E;
        }
}

}  // namespace

// Works on the screen detach kept in final_frame_, so it belongs after detach. It returns at once
// if the window was closed or that screen is not a complete text screen; otherwise it blocks until
// a key, a close or a stop typed in the terminal.
void WindowFrontEnd::start_failed(const std::string& note) {
    if (closing_ || !window_) return;
    screen::DisplayFrame frame = final_frame_;
    if (frame.mode != machine::Vga::ModeText || frame.text.size() < 80 * 25 * 2) return;
    write_note(frame, note);
    frame.cursor_row = 24;
    frame.cursor_column = 79;
    // Keys pressed before the note appeared must not dismiss it.
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    redraw_ = true;
    present(frame);
    SDL_Event event;
    for (;;) {
        if (terminal_ && terminal_->stop_typed()) return;
        // The timeout brings the loop back to the terminal's keys even when the window has no
        // events.
        if (!SDL_WaitEventTimeout(&event, 100)) continue;
        if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            closing_ = true;
            return;
        }
        if (event.type == SDL_KEYDOWN) {
            if (event.key.keysym.scancode == SDL_SCANCODE_F11) toggle_fullscreen();
            else if (event.key.keysym.scancode != SDL_SCANCODE_F12) return;
        }
        if (event.type == SDL_WINDOWEVENT || event.type == SDL_KEYDOWN) {
            redraw_ = true;
            present(frame);
        }
    }
}

void WindowFrontEnd::display_refresh(const machine::VgaState& vga, machine::Ticks at) {
    // The count runs on across runs, since attach does not reset it, and it drives the blinking.
    const uint64_t refresh = refreshes_++;
    report_screenshots(false);
    now_ = at;
    if (closing_ || ending_) {
        // Unpaced: the program gets its grace time at full speed.
        if (at >= close_at_ + StopGrace) throw machine::RunStopped{};
        return;
    }
    // The song counts as playing once its position differs from the one first seen, and the flag
    // then stays set for the run. Until then the player's keys other than Quit go to the program,
    // for instance to its setup dialog.
    if (player_keys_ && !song_plays_) {
        uint16_t order = 0;
        uint8_t row = 0;
        zot::ZOT_get_position(order, row);
        if (!positioned_) {
            positioned_ = true;
            first_order_ = order;
            first_row_ = row;
        }
        song_plays_ = order != first_order_ || row != first_row_;
    }

    // A recycled frame brings its buffers along, so a steady run captures without allocating for
    // each refresh.
    screen::DisplayFrame frame;
    if (!spare_.empty()) {
        frame = std::move(spare_.front());
        spare_.pop_front();
    }
    frame.capture(vga, at, refresh);
    frames_.push_back(std::move(frame));
    while (frames_.size() > MaxWaitingFrames) {
        spare_.push_back(std::move(frames_.front()));
        frames_.pop_front();
    }

    wait_until(pacer_.due(at, wall_now()));
    if (paused_) wait_while_paused(at);
    // The waits above handle events, so a close or a seek may have arrived since the check at the
    // top.
    if (closing_ || ending_) return;

    const bool sounding = audio_ && audio_->running();
    if (sounding) audio_->stream()->refresh(at);
    // Show the newest frame whose time is being heard now.
    const machine::Ticks behind = sounding ? audio_->stream()->heard_behind(at) : 0;
    // Stops at 0 near the start, when the delay may be greater than the time run so far.
    const machine::Ticks heard = at > behind ? at - behind : 0;
    // With frames at 100, 200 and 300 and 250 being heard, 100 is dropped and 200 shown. The last
    // frame is never dropped, so front() below is valid; presenting it again redraws nothing if it
    // looks the same.
    while (frames_.size() > 1 && frames_[1].at <= heard) {
        spare_.push_back(std::move(frames_.front()));
        frames_.pop_front();
    }
    if (frames_.front().at <= heard) present(frames_.front());
    // The sound starts once the first picture is up: drawing it the first time sets the
    // renderer up, which can take longer than the sound's lead.
    if (audio_ && !audio_->running()) audio_->start(at);
}

// Handles pending events at least once even when the refresh is already late, so a slow machine
// still answers keys. It returns early on a close, an ending song or a pause, and the caller
// checks which.
void WindowFrontEnd::wait_until(live::WallNs due) {
    SDL_Event event;
    for (;;) {
        while (SDL_PollEvent(&event)) handle_event(event);
        if (terminal_ && terminal_->stop_typed()) request_close();
        if (closing_ || ending_ || paused_) return;
        const live::WallNs now = wall_now();
        if (now >= due) return;
        const live::WallNs left = due - now;
        // SDL waits in whole milliseconds and may overshoot, so it gets one less than remains: 10
        // ms left waits up to 9. The last 2 ms are slept exactly, without watching for events.
        if (left > 2'000'000) {
            if (SDL_WaitEventTimeout(&event, static_cast<int>(left / 1'000'000) - 1)) handle_event(event);
        } else {
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
        }
    }
}

void WindowFrontEnd::handle_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: request_close(); return;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) request_close();
            else redraw_ = true;  // exposed, resized, shown again...
            return;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = event.type == SDL_KEYDOWN;
            const SDL_Scancode key = event.key.keysym.scancode;
            if (key == SDL_SCANCODE_F11 || key == SDL_SCANCODE_F12) {
                // Holding the key down acts once. Presses, repeats and releases of F11 and F12 all
                // stay out of the program's keyboard.
                if (down && !event.key.repeat) {
                    if (key == SDL_SCANCODE_F11) toggle_fullscreen();
                    else screenshot_pending_ = true;
                }
                return;
            }
            if (down && !event.key.repeat && player_key_down(key)) return;
            if (!down && player_keys_ && song_plays_ && player_key(static_cast<char>(SDL_GetKeyFromScancode(key))))
                return;
            // Print Screen and Pause send their sequences once.
            if (event.key.repeat && (key == SDL_SCANCODE_PRINTSCREEN || key == SDL_SCANCODE_PAUSE)) return;
            const std::vector<uint8_t> bytes = key_bytes(key, down);
            // No bytes means a key without scan codes here. Between runs there is no machine and
            // the key is dropped.
            if (!bytes.empty() && machine_) machine_->keyboard().queue_scan_codes(bytes);
            return;
        }
        default: return;
    }
}

// Returns true when the press was used up and must not reach the program. Quit works at any time,
// the other actions once the song plays.
bool WindowFrontEnd::player_key_down(SDL_Scancode scancode) {
    if (!player_keys_) return false;
    const SDL_Keycode keycode = SDL_GetKeyFromScancode(scancode);
    // Keys without a character, such as the arrows, have key codes far above 0x7F; cut down to a
    // char they would pass for letters.
    if (keycode < 0 || keycode > 0x7F) return false;
    const PlayerKey* key = player_key(static_cast<char>(keycode));
    if (!key || (!song_plays_ && key->action != ListRequest::Kind::Quit)) return false;
    switch (key->action) {
        case ListRequest::Kind::Pause:
            // Just flips the flag and pauses the sound. The machine stops when wait_until sees the
            // flag and display_refresh enters wait_while_paused, whose loop handles the press that
            // resumes.
            paused_ = !paused_;
            if (paused_ && audio_) audio_->pause();
            return true;
        case ListRequest::Kind::Quit: request_close(); return true;
        default:
            // The time is that of the last refresh, the point from which a relative seek is
            // counted.
            request_ = {key->action, now_, key->seek_seconds};
            end_song();
            return true;
    }
}

// Ends this song but keeps the window, unlike request_close. Clearing paused_ lets the machine run
// again, as the program has to read the Esc to finish; close_at_ starts its grace time.
void WindowFrontEnd::end_song() {
    if (ending_ || closing_) return;
    ending_ = true;
    paused_ = false;
    if (audio_) audio_->pause();
    if (!machine_) return;
    close_at_ = machine_->now();
    machine_->keyboard().queue_scan_codes(machine::Keyboard::key_stroke(ScanEsc));
}

// The virtual PC stands still and the picture holds; the sound waits in the device.
void WindowFrontEnd::wait_while_paused(machine::Ticks at) {
    SDL_Event event;
    while (paused_ && !closing_ && !ending_) {
        // The 20 ms limit keeps the terminal's keys answered while the window is quiet.
        if (SDL_WaitEventTimeout(&event, 20)) handle_event(event);
        while (SDL_PollEvent(&event)) handle_event(event);
        if (terminal_ && terminal_->stop_typed()) request_close();
    }
    pacer_.reset();
    // The due time is not needed: the call restarts the pacer at this refresh and the present
    // time, so the pause is not taken for a delay to catch up.
    pacer_.due(at, wall_now());
    if (!closing_ && !ending_ && audio_) audio_->resume();
}

// Can be called repeatedly; the first call counts. The window is hidden at once although the
// program may still need its grace time. A song already ending gets a new grace period from here.
void WindowFrontEnd::request_close() {
    if (closing_) return;
    closing_ = true;
    if (window_) SDL_HideWindow(window_);
    if (audio_) audio_->pause();
    if (!machine_) return;
    close_at_ = machine_->now();
    machine_->keyboard().queue_scan_codes(machine::Keyboard::key_stroke(ScanEsc));
}

void WindowFrontEnd::toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    redraw_ = true;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
}

// Redraws what differs from shown_frame_, or the whole window after an event or a size change. The
// early returns leave redraw_ and shown_frame_ alone, so a later call still sees the work as
// undone.
void WindowFrontEnd::present(const screen::DisplayFrame& frame) {
    if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return;
    // SDL makes the surface again after the window changed size.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;

    const bool whole = redraw_ || surface->w != surface_w_ || surface->h != surface_h_;
    const screen::Rect changed = whole ? screen::Rect{} : screen::changed_area(shown_frame_, frame, font_.width(), font_.height());
    if (whole || !changed.empty()) {
        if (whole) screen::render_frame(frame, font_, picture_);
        else screen::render_frame_area(frame, font_, changed, picture_);
        // Nothing was ever rendered: the frame had no complete screen to draw.
        if (picture_.width == 0) return;
        const screen::Rect place = screen::picture_rect(surface->w, surface->h);
        scaler_.set_sizes(picture_.width, picture_.height, place.w, place.h);
        // `changed` is in picture pixels, `area` in pixels of the scaled picture, counted from the
        // corner of `place`. The corner is added again when addressing the surface and when naming
        // the rectangle to update.
        const screen::Rect area = whole ? screen::Rect{0, 0, place.w, place.h} : scaler_.reached(changed);
        if (!area.empty()) {
            // A full redraw also blackens the borders around the picture; partial ones never touch
            // them.
            if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
            // Rows are `pitch` bytes apart, which can be more than the width times the pixel size.
            uint8_t* to = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(place.y + area.y) * surface->pitch +
                          static_cast<size_t>(place.x + area.x) * surface->format->BytesPerPixel;
            const Uint32 format = surface->format->format;
            if (format == SDL_PIXELFORMAT_RGB888) {
                // The usual window format: straight in.
                scaler_.scale(picture_, area, reinterpret_cast<uint32_t*>(to), surface->pitch);
            } else {
                // Other formats go through a tightly packed buffer of just the changed area, 4
                // bytes a pixel, and SDL converts it into place.
                scaled_.resize(static_cast<size_t>(area.w) * area.h);
                scaler_.scale(picture_, area, scaled_.data(), static_cast<size_t>(area.w) * 4);
                SDL_ConvertPixels(area.w, area.h, SDL_PIXELFORMAT_RGB888, scaled_.data(), area.w * 4, format, to,
                                  surface->pitch);
            }
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            if (whole) {
                SDL_UpdateWindowSurface(window_);
            } else {
                const SDL_Rect rect{place.x + area.x, place.y + area.y, area.w, area.h};
                SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
            }
        }
        // Remembered even if the change reached no window pixel, so the next comparison starts
        // from this frame.
        shown_frame_ = frame;
        surface_w_ = surface->w;
        surface_h_ = surface->h;
        redraw_ = false;
    }
    // Outside the block above, so a screenshot of an unchanged screen works too. While the window
    // is hidden or minimized the request stays pending.
    if (screenshot_pending_) {
        screenshot_pending_ = false;
        save_screenshot(surface);
    }
}

void WindowFrontEnd::save_screenshot(SDL_Surface* surface) {
    // The window's picture as it is on the screen.
    const int w = surface->w, h = surface->h;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    // A surface of zero size gives an empty buffer and is treated as a failed read.
    bool read = !rgb.empty() && (!SDL_MUSTLOCK(surface) || SDL_LockSurface(surface) == 0);
    if (read) {
        read = SDL_ConvertPixels(w, h, surface->format->format, surface->pixels, surface->pitch,
                                 SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) == 0;
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    if (!read) {
        err_ << "kadmo: cannot take a screenshot: " << SDL_GetError() << "\n";
        return;
    }
    std::error_code ignored;
    std::string name;
    do {
        // The number rises with each try, so two screenshots in quick succession get different
        // names even if the first file does not exist yet.
        name = "kadmo-screenshot-" + std::to_string(next_screenshot_++) + ".png";
    } while (std::filesystem::exists(name, ignored));
    // Compressing and writing take longer than the sound's lead: done aside, so that the
    // machine keeps the sound going meanwhile.
    Screenshot shot;
    shot.name = name;
    // The task owns its copy of the name and the moved pixels and touches no member; its error
    // text comes back through the future, so err_ is written by the caller's thread.
    shot.error = std::async(std::launch::async, [name, w, h, rgb = std::move(rgb)] {
        std::string error;
        if (!tools::write_png_rgb(name, w, h, rgb.data(), error) && error.empty()) error = "cannot write it";
        return error;
    });
    screenshots_.push_back(std::move(shot));
}

// Reports in the order taken: without `wait`, an unfinished screenshot holds back finished ones
// behind it until a later call. With `wait`, get() blocks until each is written.
void WindowFrontEnd::report_screenshots(bool wait) {
    while (!screenshots_.empty()) {
        Screenshot& shot = screenshots_.front();
        if (!wait && shot.error.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        const std::string error = shot.error.get();
        if (error.empty()) err_ << "kadmo: screenshot " << shot.name << "\n";
        else err_ << "kadmo: cannot write the screenshot " << shot.name << ": " << error << "\n";
        screenshots_.pop_front();
    }
}

}  // namespace frontend::sdl
