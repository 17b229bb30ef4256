// The real-time front end: an SDL2 window that shows the VGA as a 4:3 monitor would, the
// sound card through the audio device, and the PC keyboard from the window's keys.
//
// At each display refresh (70.086 Hz of virtual time) the machine is paced to the wall
// clock: the front end sleeps, handling the window's events meanwhile, until the
// refresh is due. The sound is kept a short lead ahead of the device; the picture is
// shown that much later too, so that it goes with what is heard.
//
// Keys: for `play`, the player's keys while a song plays (frontend/live/player_keys.h);
// every other key goes to the emulated keyboard controller as set 1 scan codes when it
// goes down and up, except F11 (full screen on and off) and F12 (a PNG of the window,
// kadmo-screenshot-<n>.png in the current folder). Closing the window presses Esc and
// lets the program end; if it has not ended a grace time later (it ignores Esc in the
// setup dialog), the run is stopped.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/live/pacer.h"
#include "frontend/live/terminal.h"
#include "frontend/runner/runner.h"
#include "frontend/screen/picture_scaler.h"
#include "frontend/screen/screen_image.h"
#include "frontend/screen/text_font.h"
#include "frontend/sdl/audio_output.h"
#include "machine/sinks.h"

#include <SDL_scancode.h>

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

namespace frontend::sdl {

struct WindowOptions {
    int scale = 0;            // the window is 320N x 240N; 0: the largest N up to 3 the desktop fits
    bool fullscreen = false;  // start in full screen
    std::string font_path;    // empty: screen::DefaultFontPath
    bool sound = true;        // open the audio device
    bool terminal_keys = false;  // q and Esc typed in the terminal close the window too
};

// Whether a window can be opened: DISPLAY or WAYLAND_DISPLAY is set and SDL's video
// starts.
bool display_available();

class WindowFrontEnd : public LiveView, public machine::VideoSink {
public:
    // Opens the window and the audio device (a run without sound when there is none,
    // said on `err`). Throws std::runtime_error (FontError for the font) when the
    // window cannot be shown.
    WindowFrontEnd(const WindowOptions& options, std::ostream& err);
    ~WindowFrontEnd() override;
    WindowFrontEnd(const WindowFrontEnd&) = delete;
    WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

    // LiveView
    void attach(machine::Machine& machine, KeyFeeder& keys) override;
    machine::VideoSink* video_sink() override { return this; }
    machine::AudioSink* audio_sink() override { return audio_.get(); }
    void detach() override;
    void start_failed(const std::string& note) override;

    // VideoSink
    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override;

    bool closing() const { return closing_; }
    // q or Esc came from the terminal, or the window was closed: the user wants to stop.
    bool stop_requested() const override { return closing_; }
    void use_player_keys() override { player_keys_ = true; }
    ListRequest list_request() const override { return request_; }
    SoundCounters sound_counters() const;
    // The window's title, and what it shows (for the tests).
    std::string title() const;
    const screen::DisplayFrame& shown_frame() const { return shown_frame_; }

private:
    void handle_event(const SDL_Event& event);
    void wait_until(live::WallNs due);
    void request_close();
    // The song ends (Esc for the program) so that `play` can do what a player key asked.
    void end_song();
    // A player key, when `play` asked for them and the song plays; false when the key is not one.
    bool player_key_down(SDL_Scancode key);
    void wait_while_paused(machine::Ticks at);
    void present(const screen::DisplayFrame& frame);
    void toggle_fullscreen();
    void save_screenshot(SDL_Surface* surface);
    // Says on `err` which screenshots have been written (`wait`: all, once done).
    void report_screenshots(bool wait);

    std::ostream& err_;
    screen::TextFont font_;
    SDL_Window* window_ = nullptr;
    bool fullscreen_ = false;

    std::unique_ptr<AudioOutput> audio_;
    std::unique_ptr<TerminalKeys> terminal_;

    machine::Machine* machine_ = nullptr;
    live::Pacer pacer_;
    uint64_t refreshes_ = 0;
    std::deque<screen::DisplayFrame> frames_;  // captured, waiting for their sound to be heard
    std::deque<screen::DisplayFrame> spare_;   // storage to reuse
    screen::RgbImage picture_;          // the VGA's picture the window shows
    screen::DisplayFrame shown_frame_;  // ... and what it was drawn from
    screen::DisplayFrame final_frame_;  // the screen when the machine went away
    screen::PictureScaler scaler_;      // ... to the window's 4:3 rectangle
    std::vector<uint32_t> scaled_;  // the part of it drawn, for a window of another format
    int surface_w_ = 0, surface_h_ = 0;  // the window's size when it was drawn
    bool redraw_ = true;
    bool screenshot_pending_ = false;
    int next_screenshot_ = 1;
    struct Screenshot {
        std::string name;
        std::future<std::string> error;  // empty: written
    };
    std::deque<Screenshot> screenshots_;  // being written
    bool closing_ = false;
    machine::Ticks close_at_ = 0;
    bool ending_ = false;  // the song, for a player key
    bool player_keys_ = false;
    bool paused_ = false;
    bool song_plays_ = false;  // its position has moved since the run began
    bool positioned_ = false;
    uint16_t first_order_ = 0;
    uint8_t first_row_ = 0;
    machine::Ticks now_ = 0;
    ListRequest request_;
};

}  // namespace frontend::sdl
