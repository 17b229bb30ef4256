/*
 * Reads keys from the terminal as they are typed, and handles the text screen and the status line
 * shown there. TerminalKeys saves the terminal's settings, switches line input and echo off and
 * installs signal handlers, which put the settings back before the process ends or stops. The
 * handlers and the objects share the flags settings_saved and screen_shown, which say what there
 * is to undo. The status text is built by status_text and shown by StatusLine; BesideStatus ends
 * that line before other output follows.
 */
#include "frontend/live/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iterator>

#include "frontend/live/terminal_screen.h"
#include <cstdio>

namespace frontend {

namespace {

// The settings to put back, for the signal handlers too (which may only read them).
struct termios saved_settings;
// Kept so that on_continue can apply them again after a stop.
struct termios raw_settings;
volatile std::sig_atomic_t settings_saved = 0;
// The alternate screen is shown; it was taken again after a stop (Ctrl+Z).
volatile std::sig_atomic_t screen_shown = 0;
volatile std::sig_atomic_t screen_retaken = 0;

// Uses write() directly because the signal handlers call this too, and streams must not be used
// there. A short write is continued; an error gives up.
void write_all(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
// The handlers before ours (the command line's, which stops the run and keeps what it
// wrote), called after the terminal is put back.
struct sigaction previous_handlers[3];

// Leaves the flags as they are: after a stop, on_continue reads them to know what to take again.
void restore_settings() {
    if (screen_shown) write_all(TerminalScreen::leave());
    if (settings_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
}

extern "C" void on_ending_signal(int signal) {
    restore_settings();
    for (size_t i = 0; i < std::size(EndingSignals); ++i)
        if (EndingSignals[i] == signal && previous_handlers[i].sa_handler != SIG_DFL &&
            previous_handlers[i].sa_handler != SIG_IGN) {
            previous_handlers[i].sa_handler(signal);
            return;
        }
    // With no earlier handler to call, the default action has to end the process. The signal is
    // blocked while its handler runs, so the raised one takes effect when this returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

extern "C" void on_continue(int);

extern "C" void on_suspend(int) {
    restore_settings();
    // The default action does the actual stopping, after the shell has its usual terminal back;
    // on_continue installs this handler again.
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
}

extern "C" void on_continue(int) {
    if (!settings_saved) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
    if (screen_shown) {
        write_all(TerminalScreen::enter());
        screen_retaken = 1;
    }
    std::signal(SIGTSTP, on_suspend);
}

}  // namespace

bool on_terminal() { return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO); }

bool holds_stop_key(const std::string& typed) {
    for (size_t i = 0; i < typed.size(); ++i) {
        const char c = typed[i];
        if (c == 'q' || c == 'Q') return true;
        if (c == '\x1b') {
            if (i + 1 < typed.size() && (typed[i + 1] == '[' || typed[i + 1] == 'O')) {
                // A cursor or function key: skip to the sequence's last byte.
                i += 2;
                while (i < typed.size() && !(typed[i] >= 0x40 && typed[i] <= 0x7E)) ++i;
                // i is at the sequence's last byte and the loop steps past it, so a q inside a
                // sequence does not count.
                continue;
            }
            return true;
        }
    }
    return false;
}

TerminalKeys::TerminalKeys() {
    // A second object while one is active would save the raw settings as the ones to put back; it
    // stays inactive, and its destructor then does nothing.
    if (settings_saved || !::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
    raw_settings = saved_settings;
    // ISIG is left on, so Ctrl+C and Ctrl+Z still send their signals.
    raw_settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at 0 a read returns at once, even when nothing has been typed.
    raw_settings.c_cc[VMIN] = 0;
    raw_settings.c_cc[VTIME] = 0;
    // Set before the handlers are installed and the terminal is changed, since they put the
    // settings back only when this is set.
    settings_saved = 1;
    struct sigaction ending {};
    ending.sa_handler = on_ending_signal;
    sigemptyset(&ending.sa_mask);
    for (size_t i = 0; i < std::size(EndingSignals); ++i) sigaction(EndingSignals[i], &ending, &previous_handlers[i]);
    std::signal(SIGTSTP, on_suspend);
    std::signal(SIGCONT, on_continue);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings) != 0) {
        settings_saved = 0;
        return;
    }
    active_ = true;
}

TerminalKeys::~TerminalKeys() {
    if (!active_) return;
    restore_settings();
    // Cleared only after restore_settings, which does nothing to the settings once this is 0.
    settings_saved = 0;
    for (size_t i = 0; i < std::size(EndingSignals); ++i) sigaction(EndingSignals[i], &previous_handlers[i], nullptr);
    std::signal(SIGTSTP, SIG_DFL);
    std::signal(SIGCONT, SIG_DFL);
}

std::string TerminalKeys::read_typed() {
    std::string typed;
    if (!active_) return typed;
    char buffer[64];
    // Only what is there: after a signal has put the terminal back as it was (the run
    // then ends as for Ctrl+C), a read would wait for a whole line.
    for (pollfd ready{STDIN_FILENO, POLLIN, 0}; ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) break;
        typed.append(buffer, static_cast<size_t>(n));
    }
    return typed;
}

bool TerminalKeys::stop_typed() { return holds_stop_key(read_typed()); }

TypedKeys typed_keys(const std::string& typed) {
    TypedKeys result;
    auto key = [&result](const char* name) { result.keys.push_back(*key_by_name(name)); };
    for (size_t i = 0; i < typed.size(); ++i) {
        const char c = typed[i];
        if (c == '\x1b') {
            if (i + 1 < typed.size() && (typed[i + 1] == '[' || typed[i + 1] == 'O')) {
                // A cursor or function key: to the sequence's last byte.
                size_t end = i + 2;
                while (end < typed.size() && !(typed[end] >= 0x40 && typed[end] <= 0x7E)) ++end;
                // Only a sequence with nothing between its start and its last byte is a cursor
                // key: ESC [ A is Up, while ESC [ 1 5 ~ is skipped whole and gives no key.
                if (end == i + 2 && end < typed.size()) {
                    switch (typed[end]) {
                        case 'A': key("Up"); break;
                        case 'B': key("Down"); break;
                        case 'C': key("Right"); break;
                        case 'D': key("Left"); break;
                        default: break;
                    }
                }
                i = end;
                continue;
            }
            result.stop = true;
        } else if (c == 'q' || c == 'Q') {
            result.stop = true;
        } else if (c == '\r' || c == '\n') {
            key("Enter");
        } else if (c == ' ') {
            key("Space");
        } else if (c == '\t') {
            key("Tab");
        } else if (c == 0x7F || c == 0x08) {
            key("Backspace");
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            const char name[2] = {c, 0};
            key(name);
        }
    }
    return result;
}

bool terminal_fits_screen() {
    struct winsize size{};
    return ::isatty(STDERR_FILENO) && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 &&
           size.ws_col >= machine::TextColumns && size.ws_row >= machine::TextRows;
}

TerminalScreenMode::TerminalScreenMode() {
    write_all(TerminalScreen::enter());
    screen_retaken = 0;
    screen_shown = 1;
}

TerminalScreenMode::~TerminalScreenMode() {
    screen_shown = 0;
    write_all(TerminalScreen::leave());
}

// Reports each retaking of the screen once: the handler only sets the flag, and asking here clears
// it.
bool TerminalScreenMode::lost() {
    if (!screen_retaken) return false;
    screen_retaken = 0;
    return true;
}

size_t StatusLine::room() {
    struct winsize size{};
    size_t columns = 80;
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) columns = size.ws_col;
    // The last column stays free so that the cursor does not reach the edge: 80 columns give room
    // for 79 characters.
    return columns - 1;
}

void StatusLine::show(const std::string& text) {
    // One line only: a longer one would wrap, and the carriage return would then rewrite
    // only its last part.
    const size_t room = StatusLine::room();
    out_ << '\r' << (text.size() <= room ? text : text.substr(0, room)) << "\x1b[K" << std::flush;
    shown_ = true;
}

void StatusLine::finish() {
    if (!shown_) return;
    out_ << '\n' << std::flush;
    shown_ = false;
}

}  // namespace frontend

namespace frontend {

BesideStatus::int_type BesideStatus::overflow(int_type c) {
    // An eof here carries no character to write, and not_eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    // Moves off the status line first, so that the text starts on a line of its own; does nothing
    // when no status is shown.
    if (status_) status_->finish();
    out_.put(traits_type::to_char_type(c));
    return c;
}

std::streamsize BesideStatus::xsputn(const char* text, std::streamsize count) {
    if (status_ && count > 0) status_->finish();
    out_.write(text, count);
    return count;
}

int BesideStatus::sync() {
    out_.flush();
    return 0;
}

void SoundingRow::start(uint16_t order_position, uint8_t row) {
    next_order_ = sounding_order_ = order_position;
    next_row_ = sounding_row_ = row;
}

// Takes the position the player will go to next and derives the row heard now, the one before it.
// From (3, 10) to (3, 14), with rows missed between calls, row 13 sounds. From (3, 63) to (4, 0)
// there is no row before 0 to count back to, so the last position seen, (3, 63), is used, as also
// for a jump back. The same position again changes nothing.
void SoundingRow::follow(uint16_t order_position, uint8_t row) {
    if (order_position == next_order_ && row == next_row_) return;
    if (order_position == next_order_ && row > next_row_) {
        sounding_order_ = order_position;
        sounding_row_ = static_cast<uint8_t>(row - 1);
    } else {
        sounding_order_ = next_order_;
        sounding_row_ = next_row_;
    }
    next_order_ = order_position;
    next_row_ = row;
}

std::string clock_text(machine::Ticks ticks) {
    const uint64_t seconds = ticks / machine::ClockRateHz;
    char text[32];
    // Minutes are not split into hours: 3725 seconds give 62:05.
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

std::string status_text(const PlayStatus& status, bool playing, unsigned order_position, unsigned row,
                        machine::Ticks elapsed, const std::string& audio, bool paused, size_t columns) {
    std::string place;
    if (playing) {
        place = "order " + std::to_string(order_position);
        if (status.song_length != 0) place += "/" + std::to_string(status.song_length);
        place += "  row " + std::to_string(row);
    } else {
        place = "loading";
    }
    const std::string time =
        clock_text(elapsed) + " / " + (status.total ? clock_text(*status.total) : std::string("--:--")) +
        (paused ? "  paused" : "");
    std::string file = status.file, card = "  " + status.device, device = " -> " + audio, hint = "   q: stop";
    auto text = [&] { return (file.empty() ? "" : file + "  ") + place + "  " + time + card + device + hint; };
    // The parts go in this order, the least needed first, and only until the text fits; place and
    // time are never cut. With columns at 0 there is no limit.
    for (std::string* part : {&hint, &device, &card})
        if (columns != 0 && text().size() > columns) part->clear();
    if (columns != 0 && text().size() > columns) {
        // The 3 makes up for the dots: 90 characters in 79 columns give 14, so a 30-character name
        // keeps its last 16 behind "..." and is 11 shorter. A name too short for that is dropped.
        const size_t over = text().size() - columns + 3;
        file = over + 1 < file.size() ? "..." + file.substr(over) : std::string();
    }
    return text();
}

}  // namespace frontend
