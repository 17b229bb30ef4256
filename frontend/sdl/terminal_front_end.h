// `kadmo play` in a terminal without a display: the module through the audio device in
// real time (SDL's audio alone, no window), with a status line on standard error that is
// rewritten in place: which file of how many, the order position of the song's length,
// the row, the time played and the song's whole time, and the devices. For `play`, the
// player's keys (frontend/live/player_keys.h) pause, seek, skip and end the list; Esc
// typed goes to the program (which then ends the song); without them q and Esc press Esc
// for the program and stop; Ctrl+C interrupts.
//
// With PlayStatus::screen the terminal shows the program's text screen instead (the setup
// dialog, the loader's lines, the player's screen), on its alternate screen, and the other
// keys typed go to the program as the keyboard's scan codes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "frontend/live/pacer.h"
#include "frontend/live/player_keys.h"
#include "frontend/live/terminal.h"
#include "frontend/live/terminal_screen.h"
#include "frontend/runner/runner.h"
#include "frontend/sdl/audio_output.h"
#include "machine/sinks.h"

namespace frontend::sdl {

class TerminalPlayer : public LiveView, public machine::VideoSink {
public:
    // Opens the audio device; null (with the reason on `err`) when there is none.
    static std::unique_ptr<TerminalPlayer> open(PlayStatus status, std::ostream& err);

    TerminalPlayer(std::unique_ptr<AudioOutput> audio, PlayStatus status, std::ostream& err);
    ~TerminalPlayer() override;

    // LiveView
    void attach(machine::Machine& machine, KeyFeeder& keys) override;
    machine::VideoSink* video_sink() override { return this; }
    machine::AudioSink* audio_sink() override { return audio_.get(); }
    void detach() override;
    bool stop_requested() const override { return quit_; }
    void use_player_keys() override { player_keys_ = true; }
    ListRequest list_request() const override { return request_; }

    // VideoSink: the display's refreshes pace the machine.
    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override;

    // The status line, for the transcript to step aside when the program prints.
    StatusLine& status_line() { return line_; }

private:
    void wait_until(live::WallNs due);
    void stop(machine::Ticks at);
    void take_keys();
    void act(const PlayerKey& key);
    void show_status(machine::Ticks at);
    void draw_screen(const machine::VgaState& vga);

    std::unique_ptr<AudioOutput> audio_;
    PlayStatus status_;
    StatusLine line_;
    std::ostream& err_;
    TerminalKeys keys_;
    KeyFeeder* feeder_ = nullptr;
    std::unique_ptr<TerminalScreenMode> screen_mode_;
    TerminalScreen screen_;
    unsigned screen_columns_ = 0, screen_rows_ = 0;  // the terminal's size when last drawn
    machine::Machine* machine_ = nullptr;
    live::Pacer pacer_;
    machine::Ticks started_at_ = 0;
    live::WallNs next_status_ = 0;
    // The song's place when first looked at, and whether it has moved on since.
    bool positioned_ = false;
    bool moved_ = false;
    uint16_t first_position_ = 0;
    uint8_t first_row_ = 0;
    SoundingRow sounding_;
    bool stopping_ = false;  // the song is ending (Esc pressed for the program)
    machine::Ticks stop_at_ = 0;
    bool quit_ = false;      // ... and the list with it
    bool player_keys_ = false;
    bool paused_ = false;
    ListRequest request_;
    machine::Ticks now_ = 0;  // the last refresh's time
};

}  // namespace frontend::sdl
