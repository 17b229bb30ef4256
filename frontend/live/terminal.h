// The terminal a real-time run was started from: its keys (q and Esc stop the run; with
// the program's screen shown, the others go to the program), and either a status line
// that is rewritten in place (for `play`: the song's place, the time, the devices) or the
// program's own text screen (frontend/live/terminal_screen.h).
//
// While a TerminalKeys exists, the terminal gives each key at once and does not echo it;
// Ctrl+C still interrupts. The terminal's settings are put back when it goes away, and
// also when the process is ended by a signal (SIGTERM, SIGHUP, SIGQUIT) or suspended
// (Ctrl+Z; they are set again when it goes on). So is the screen a TerminalScreenMode
// has taken over.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "frontend/runner/key_script.h"
#include "machine/clock.h"

namespace frontend {

// Whether standard input and standard error are both a terminal.
bool on_terminal();

class TerminalKeys {
public:
    // Nothing happens when standard input is not a terminal.
    TerminalKeys();
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // Reads what has been typed without waiting: true when it holds q, Q or an Esc on
    // its own (not the start of a cursor key's sequence).
    bool stop_typed();
    // What has been typed, as it came, without waiting.
    std::string read_typed();

private:
    bool active_ = false;
};

// Whether typed bytes hold a stop key: q, Q, or an Esc not followed by the '[' or 'O' of
// an escape sequence.
bool holds_stop_key(const std::string& typed);

// What typed bytes mean to a run that shows the program's screen: the player's own keys
// (q, Q and a lone Esc stop it) and, in their order, the keys for the program: the cursor
// keys, Enter (carriage return or line feed), Space, Tab, Backspace, letters (as their key,
// without shift) and digits. Other bytes and escape sequences mean nothing.
struct TypedKeys {
    bool stop = false;
    std::vector<Key> keys;
};
TypedKeys typed_keys(const std::string& typed);

// Whether standard error is a terminal of at least 80 columns and 25 lines.
bool terminal_fits_screen();

// While one exists, standard error's terminal shows its alternate screen (cleared,
// without line wrap) for the program's screen; the terminal's own screen comes back when
// it goes away, when the process is ended by a signal and on Ctrl+Z (on going on, the
// alternate screen is taken again: `lost()` says it must be drawn whole).
class TerminalScreenMode {
public:
    TerminalScreenMode();
    ~TerminalScreenMode();
    TerminalScreenMode(const TerminalScreenMode&) = delete;
    TerminalScreenMode& operator=(const TerminalScreenMode&) = delete;
    // Whether the screen was taken again since the last call.
    bool lost();
};

// One line of status on a terminal, rewritten in place ("\r", the text, clear to the end
// of the line); finish() ends it with a newline so that what follows starts below.
class StatusLine {
public:
    explicit StatusLine(std::ostream& out) : out_(out) {}
    ~StatusLine() { finish(); }
    void show(const std::string& text);
    // The width a line may take on standard error's terminal (79 of 80 columns).
    static size_t room();
    void finish();
    // Ends this line's use without a newline, so that the next status line rewrites it in
    // place: a seek plays the same file again, and one line stays for it.
    void hand_on() { shown_ = false; }

private:
    std::ostream& out_;
    bool shown_ = false;
};

// A stream that ends the status line before anything else is written to the terminal
// (the program's console text), so the two do not run into each other.
class BesideStatus : public std::streambuf {
public:
    BesideStatus(std::ostream& out, StatusLine*& status) : out_(out), status_(status) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    std::ostream& out_;
    StatusLine*& status_;
};

// What the status line says besides the song's place.
struct PlayStatus {
    std::string file;                     // "[2/3] song.xm"
    uint16_t song_length = 0;             // order positions; 0: unknown
    std::optional<machine::Ticks> total;  // the whole run's time; none: until stopped
    std::string device;                   // the card as the dialog is answered, "SB 44 mono 220h IRQ 7"
    // The program's text screen in place of the status line (the terminal fits it, and
    // --status-line was not given); the keys typed then go to the program.
    bool screen = false;
};

// Follows the song position that ZOT_get_position gives (the next row the player reads)
// to the row that sounds: the row before it within a pattern, or after a jump or a new
// order position the one that was named before the position moved.
class SoundingRow {
public:
    void start(uint16_t order_position, uint8_t row);
    // The position read at a later refresh.
    void follow(uint16_t order_position, uint8_t row);
    uint16_t order_position() const { return sounding_order_; }
    uint8_t row() const { return sounding_row_; }

private:
    uint16_t next_order_ = 0, sounding_order_ = 0;
    uint8_t next_row_ = 0, sounding_row_ = 0;
};

// "1:05" (minutes and seconds) of a virtual time.
std::string clock_text(machine::Ticks ticks);

// The status line's text, fitted to `columns` (0: whole) as far as it can be: what does
// not fit is left out, first the keys' hint, then the audio device, then the card, then
// the start of the file's name; never the time.
std::string status_text(const PlayStatus& status, bool playing, unsigned order_position, unsigned row,
                        machine::Ticks elapsed, const std::string& audio, bool paused = false, size_t columns = 0);

}  // namespace frontend
