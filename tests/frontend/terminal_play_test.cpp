// `play` in a terminal: the stop keys among what a terminal sends, the status line, and a
// real-time run through SDL's disk audio driver (no sound card needed).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "frontend/live/terminal.h"

#if KADMO_HAVE_SDL
#include "frontend/runner/interrupt.h"
#include "frontend/runner/run_settings.h"
#include "frontend/sdl/terminal_front_end.h"
#include "tests/frontend/show_run.h"
#endif

namespace frontend {
namespace {

// Esc is also the first byte of what cursor and function keys send, so the byte alone does not
// decide. In "\x1b[A" it opens a sequence and nothing stops; in "\x1b[Aq" the q after the complete
// sequence still counts.
TEST(TerminalKeys, QAndALoneEscStopButCursorKeysDoNot) {
    const struct {
        const char* typed;
        bool stops;
    } cases[] = {
        {"q", true},         {"Q", true},         {"\x1b", true},  {"x\x1bq", true}, {"\x1b[A", false},
        {"\x1b[A\x1b[B", false}, {"\x1bOP", false}, {"\x1b[15~", false}, {"\x1b[Aq", true}, {"abc", false},
        {"", false},
    };
    // PrintToString writes the control bytes as escapes, so a failure message shows the typed keys
    // instead of sending them to the tester's terminal.
    for (const auto& c : cases) EXPECT_EQ(holds_stop_key(c.typed), c.stops) << ::testing::PrintToString(std::string(c.typed));
}

TEST(TerminalStatus, TheTranscriptStartsBelowTheStatusLine) {
    std::ostringstream terminal;
    StatusLine line(terminal);
    StatusLine* status = &line;
    BesideStatus beside(terminal, status);
    std::ostream program(&beside);
    line.show("order 1/2");
    line.show("order 2/2");
    program << "ZOT_exit: ready." << std::flush;
    // Each show() starts with a carriage return and ends with ESC [K, which erases the rest of the
    // row, so the second status overwrites the first. The program's text gets a line feed ahead of
    // it, or it would run on behind "order 2/2".
    EXPECT_EQ(terminal.str(), "\rorder 1/2\x1b[K\rorder 2/2\x1b[K\nZOT_exit: ready.");
}

#if KADMO_HAVE_SDL

TEST(TerminalStatus, SaysWhereTheSongIsAndOnWhat) {
    PlayStatus status;
    status.file = "[2/3] song.xm";
    status.song_length = 20;
    status.total = 221 * machine::ClockRateHz + machine::ClockRateHz / 2;
    status.device = "SB 44 mono 220h IRQ 7";
    EXPECT_EQ(status_text(status, true, 3, 17, 65 * machine::ClockRateHz, "pulseaudio 48000 Hz"),
              "[2/3] song.xm  order 3/20  row 17  1:05 / 3:41  SB 44 mono 220h IRQ 7 -> pulseaudio 48000 Hz   q: stop");
    // Fitted to the terminal: the hint goes first, then the audio device, then the card,
    // then the file name's start; the time stays.
    const struct {
        size_t columns;
        const char* text;
    } fitted[] = {
        {90, "[2/3] song.xm  order 3/20  row 17  1:05 / 3:41  paused  SB 44 mono 220h IRQ 7"},
        {70, "[2/3] song.xm  order 3/20  row 17  1:05 / 3:41  paused"},
        {50, "...ong.xm  order 3/20  row 17  1:05 / 3:41  paused"},
        {30, "order 3/20  row 17  1:05 / 3:41  paused"},
    };
    for (const auto& f : fitted)
        EXPECT_EQ(status_text(status, true, 3, 17, 65 * machine::ClockRateHz, "pulseaudio 48000 Hz", true, f.columns),
                  f.text);
    status.total.reset();
    EXPECT_NE(status_text(status, true, 0, 0, 0, "disk").find("0:00 / --:--"), std::string::npos);
}

// The status line names the row that sounds, where ZOT_get_position names the next one
// to be read.
TEST(TerminalStatus, TheRowThatSoundsIsTheOneBeforeThePositionRead) {
    SoundingRow sounding;
    sounding.start(0, 0);
    const struct {
        uint16_t order_position;
        uint8_t row;  // as ZOT_get_position gives them
        uint16_t sounding_position;
        uint8_t sounding_row;
    } steps[] = {
        {0, 0, 0, 0},    // nothing read yet: the first row
        {0, 1, 0, 0},    // row 0 read
        {0, 4, 0, 3},    // several rows between two looks
        {1, 0, 0, 4},    // a new order position: the row named last
        {1, 1, 1, 0},
        {3, 16, 1, 1},   // a jump: the row named last
        {3, 16, 1, 1},   // unchanged
        {0, 0, 3, 16},   // the wrap
    };
    for (const auto& s : steps) {
        sounding.follow(s.order_position, s.row);
        EXPECT_EQ(sounding.order_position(), s.sounding_position) << s.order_position << " " << unsigned{s.row};
        EXPECT_EQ(sounding.row(), s.sounding_row) << s.order_position << " " << unsigned{s.row};
    }
}

// A one-pattern song of four rows at 120 ms a row plays in real time through the audio
// device, with the status line on the way.
TEST(TerminalPlay, PlaysInRealTimeThroughTheAudioDevice) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kadmo_terminal_play_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path module = testing::write_short_module(dir / "song.xm", 3);

    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (dir / "device.raw").c_str(), 1);
    std::ostringstream out, err;
    PlayStatus status;
    status.file = "song.xm";
    status.song_length = 3;
    status.device = "UltraSound 240h";
    auto player = sdl::TerminalPlayer::open(status, err);
    ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_NE(player, nullptr) << err.str();

    PlayRequest request;
    request.module = module;
    RunArguments arguments;
    arguments.device = "ultrasound";
    request.settings = make_run_settings(arguments, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_play(request, out, err, player.get()), 0) << err.str();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double song = 12 * 0.120;
    EXPECT_GT(wall, song * 0.9) << "paced to the wall clock";
    EXPECT_NE(err.str().find("song.xm  order 1/3  row "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("UltraSound 240h -> disk 48000 Hz"), std::string::npos) << err.str();
    EXPECT_FALSE(player->stop_requested());
    player.reset();
    EXPECT_GT(fs::file_size(dir / "device.raw"), static_cast<uintmax_t>(48000 * 4 * song * 0.8));
    fs::remove_all(dir);
}

// `kadmo play ARGUMENTS...` on a pseudo-terminal of `size` (null: the system's default,
// which has no size), through SDL's disk audio driver into `dir`. Returns the child's
// process id, or -1.
pid_t kadmo_play_on_pty(const std::filesystem::path& dir, const std::vector<std::string>& arguments,
                        const struct winsize* size, int& master) {
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, size);
    if (pid != 0) return pid;
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (dir / "device.raw").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::vector<const char*> argv = {KADMO_BINARY, "play"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ::execv(KADMO_BINARY, const_cast<char* const*>(argv.data()));
    ::_exit(127);
}

// `kadmo play MODULE --loops 0` (or --seconds N; and --status-line) so.
pid_t play_on_pty(const std::filesystem::path& dir, const std::filesystem::path& module, const struct winsize* size,
                  bool status_line, int& master, const char* seconds = nullptr) {
    std::vector<std::string> arguments = {module.string()};
    if (seconds) arguments.insert(arguments.end(), {"--seconds", seconds});
    else arguments.insert(arguments.end(), {"--loops", "0"});
    if (status_line) arguments.push_back("--status-line");
    return kadmo_play_on_pty(dir, arguments, size, master);
}

// Reads what the terminal shows into `seen` until it holds `text` or `seconds` have passed.
bool read_pty_until(int master, std::string& seen, const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
}

// The program itself on a terminal of its own (a pseudo-terminal): it plays in real time
// with the status line, each way of stopping it ends it with its exit code, and the
// terminal is left as it was.
TEST(TerminalPlay, QEscAndCtrlCStopItAndLeaveTheTerminalAsItWas) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kadmo_terminal_stop_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path module = testing::write_short_module(dir / "song.xm", 3);
    const struct {
        const char* what;
        const char* typed;  // empty: SIGTERM
        int exit_code;
    } cases[] = {
        {"q", "q", 0},
        {"Esc", "\x1b", 0},
        {"Ctrl+C", "\x03", ExitInterrupted},
        {"SIGTERM", "", ExitTerminated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int master = -1;
        const pid_t pid = play_on_pty(dir, module, nullptr, false, master);
        ASSERT_GE(pid, 0);
        // Wait for the status line, then stop it.
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen.find("order ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_NE(seen.find("song.xm  order "), std::string::npos) << seen;
        EXPECT_NE(seen.find("-> disk 48000 Hz"), std::string::npos) << seen;
        struct termios playing{};
        ::tcgetattr(master, &playing);
        EXPECT_EQ(playing.c_lflag & (ICANON | ECHO), 0u) << "keys come at once, unechoed";
        if (*c.typed) ASSERT_EQ(::write(master, c.typed, 1), 1);
        else ::kill(pid, SIGTERM);
        // Keep reading so that the program never waits on a full terminal.
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
            pollfd p{master, POLLIN, 0};
            char buffer[256];
            if (::poll(&p, 1, 50) > 0 && ::read(master, buffer, sizeof buffer) <= 0) ::usleep(50000);
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        struct termios after{};
        ::tcgetattr(master, &after);
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << "the terminal as it was";
        ::close(master);
    }
    fs::remove_all(dir);
}

// The program on a pseudo-terminal of a given size: on one of 80x25 or more the
// terminal shows the program's screen, the setup dialog is answered by the keys typed
// there, and q ends the run, the terminal's own screen and settings back and the
// transcript after; on a smaller one, or with --status-line, the status line.
TEST(TerminalPlay, TheProgramsScreenWhereItFitsElseTheStatusLine) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kadmo_terminal_screen_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path module = testing::write_short_module(dir / "song.xm", 3);
    const struct {
        const char* what;
        unsigned short columns, rows;
        bool status_line_option;
        bool screen;
    } cases[] = {
        {"80x25", 80, 25, false, true},
        {"100x40", 100, 40, false, true},
        {"79x25", 79, 25, false, false},
        {"80x24", 80, 24, false, false},
        {"80x25 with --status-line", 80, 25, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct winsize size{};
        size.ws_col = c.columns;
        size.ws_row = c.rows;
        int master = -1;
        const pid_t pid = play_on_pty(dir, module, &size, c.status_line_option, master);
        ASSERT_GE(pid, 0);
        std::string seen;
        auto read_until = [&](const std::string& text, int seconds) { return read_pty_until(master, seen, text, seconds); };
        if (c.screen) {
            EXPECT_TRUE(read_until("Device: UltraSound", 20)) << seen;
            // Right (SB 44 mono), Enter; Enter (220h); Enter (IRQ 7): the dialog as typed.
            for (const char* key : {"\x1b[C", "\r", "\r", "\r"}) {
                ::usleep(100000);
                ASSERT_EQ(::write(master, key, std::strlen(key)), static_cast<ssize_t>(std::strlen(key)));
            }
            EXPECT_TRUE(read_until("SB 44 mono 220h IRQ 7", 20)) << seen;
            EXPECT_NE(seen.find("\x1b[?1049h"), std::string::npos) << "the alternate screen";
            EXPECT_NE(seen.find("ZOT module player"), std::string::npos);
            EXPECT_EQ(seen.find("order "), std::string::npos) << "no status line";
        } else {
            EXPECT_TRUE(read_until("song.xm  order ", 20)) << seen;
            EXPECT_EQ(seen.find("\x1b[?1049h"), std::string::npos) << seen;
        }
        ASSERT_EQ(::write(master, "q", 1), 1);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) read_until("\x01", 0), ::usleep(50000);
        read_until("ZOT_exit: ready.", 2);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        if (c.screen) {
            const size_t left = seen.rfind("\x1b[?1049l");
            ASSERT_NE(left, std::string::npos) << "the terminal's own screen back";
            EXPECT_NE(seen.find("ZOT_exit: ready.", left), std::string::npos) << "the transcript after it";
        }
        struct termios after{};
        ::tcgetattr(master, &after);
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << "the terminal as it was";
        ::close(master);
    }
    fs::remove_all(dir);
}

// --seconds cutting a song: the status line's total is the time given (the song of
// three passes of four rows at 120 ms a row lasts 1.44 s).
TEST(TerminalPlay, TheTotalIsTheTimeGivenWhenItCutsTheSong) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kadmo_terminal_total_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path module = testing::write_short_module(dir / "song.xm", 3);
    int master = -1;
    const pid_t pid = play_on_pty(dir, module, nullptr, true, master, "1");
    ASSERT_GE(pid, 0);
    std::string seen;
    int status = 0;
    for (int i = 0; i < 400 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
        pollfd p{master, POLLIN, 0};
        char buffer[4096];
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(seen.find(" / 0:01  "), std::string::npos) << seen;
    EXPECT_EQ(seen.find(" / 0:00  "), std::string::npos) << seen;
    ::close(master);
    fs::remove_all(dir);
}

// A list on a terminal that shows the program's screen: the setup dialog, answered by
// the keys typed for the first module, answers itself for the others, which play without
// a key; the summary after the list counts them.
TEST(TerminalPlay, AListAsksTheDialogOnce) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kadmo_terminal_list_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> modules = {testing::write_short_module(dir / "one.xm").string(),
                                              testing::write_short_module(dir / "two.xm").string()};
    struct winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master = -1;
    const pid_t pid = kadmo_play_on_pty(dir, modules, &size, master);
    ASSERT_GE(pid, 0);
    std::string seen;
    auto read_until = [&](const std::string& text, int seconds) { return read_pty_until(master, seen, text, seconds); };
    ASSERT_TRUE(read_until("Device: UltraSound", 20)) << seen;
    // Right (SB 44 mono), Enter; Enter (220h); Enter (IRQ 7).
    for (const char* key : {"\x1b[C", "\r", "\r", "\r"}) {
        ::usleep(100000);
        ASSERT_EQ(::write(master, key, std::strlen(key)), static_cast<ssize_t>(std::strlen(key)));
    }
    EXPECT_TRUE(read_until("2 of 2 files played, 0 refused", 20)) << seen;
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) read_until("\x01", 0), ::usleep(50000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the second module's dialog waited for keys: " << seen;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(master);
    fs::remove_all(dir);
}

// The player's keys on a terminal with the status line: space pauses (the line says so
// and the song stands still) and goes on, l seeks on the same line, m goes to the next
// file, q ends the list.
TEST(TerminalPlay, ThePlayersKeysPauseSkipAndEndTheList) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kadmo_terminal_keys_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> arguments = {testing::write_short_module(dir / "one.xm", 40).string(),
                                                testing::write_short_module(dir / "two.xm", 40).string(),
                                                "--status-line"};
    int master = -1;
    const pid_t pid = kadmo_play_on_pty(dir, arguments, nullptr, master);
    ASSERT_GE(pid, 0);
    std::string seen;
    ASSERT_TRUE(read_pty_until(master, seen, "[1/2] one.xm  order 1/40", 20)) << seen;
    ASSERT_EQ(::write(master, " ", 1), 1);
    ASSERT_TRUE(read_pty_until(master, seen, "0:19  paused", 10)) << seen.substr(seen.size() > 600 ? seen.size() - 600 : 0);
    const size_t paused_at = seen.size();
    ::usleep(600000);
    read_pty_until(master, seen, "\x01", 0);
    EXPECT_EQ(seen.find("order", paused_at), std::string::npos) << "the song stood still: " << seen.substr(paused_at);
    ASSERT_EQ(::write(master, " ", 1), 1);
    ASSERT_TRUE(read_pty_until(master, seen, "order 2/40", 10)) << seen.substr(paused_at);
    // l seeks 10 s on: the same file again from there, on the same line.
    const size_t seek_at = seen.size();
    ASSERT_EQ(::write(master, "l", 1), 1);
    ASSERT_TRUE(read_pty_until(master, seen, "  0:1", 10)) << seen.substr(seek_at);
    std::string after_seek = seen.substr(seek_at);
    // (SDL's disk audio driver, which the tests use, says so on each opening, on lines of its own.)
    for (size_t at; (at = after_seek.find("CRITICAL: ")) != std::string::npos;)
        after_seek.erase(at, after_seek.find('\n', at) - at + 1);
    EXPECT_EQ(after_seek.find('\n'), std::string::npos) << "one line for the file: " << after_seek;
    ASSERT_EQ(::write(master, "m", 1), 1);
    ASSERT_TRUE(read_pty_until(master, seen, "[2/2] two.xm  order", 20)) << seen;
    ASSERT_EQ(::write(master, "q", 1), 1);
    EXPECT_TRUE(read_pty_until(master, seen, "2 of 2 files played, 0 refused", 20)) << seen;
    EXPECT_EQ(seen.find("ZOT_"), std::string::npos) << "nothing of the transcript beside the status line: " << seen;
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) read_pty_until(master, seen, "\x01", 0), ::usleep(50000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(master);
    fs::remove_all(dir);
}

#endif

}  // namespace
}  // namespace frontend
