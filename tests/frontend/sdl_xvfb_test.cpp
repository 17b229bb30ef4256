// The window front end on a real X server without a screen or a sound card: Xvfb, and
// SDL's disk audio driver (the device's output goes to a file, taken at the device's
// rate). The default show runs in real time for a few seconds; F12 screenshots show the
// pictures the script gives, scaled as the window scales them, and the sound reaches the
// device without an underrun.
#if KADMO_HAVE_SDL

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/commands/play_command.h"
#include "frontend/commands/show_command.h"
#include "frontend/runner/run_settings.h"
#include "frontend/runner/runner.h"
#include "frontend/sdl/window_front_end.h"
#include "tests/frontend/show_run.h"
#include "tools/png_io.h"
#include "tools/show_pictures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using frontend::sdl::WindowFrontEnd;
using frontend::testing::find_on_path;
using frontend::testing::ScopedCurrentPath;

// An Xvfb server of its own: it picks a free display number itself (-displayfd) and
// says it once it takes connections. Stopped when this goes away, whatever happened.
class XvfbServer {
public:
    static constexpr int StartSeconds = 15;

    XvfbServer(const fs::path& program, const fs::path& log) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "no pipe";
            return;
        }
        std::vector<std::string> args = {program.string(), "-displayfd", "3",      "-screen",
                                         "0",              "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(fds[0]);
            error_ = "cannot run " + program.string();
            return;
        }
        // The display number, then a line feed.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(StartSeconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                   std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                error_ = "Xvfb did not start within " + std::to_string(StartSeconds) + " s";
                break;
            }
            char c = 0;
            if (::read(fds[0], &c, 1) != 1) {
                error_ = "Xvfb ended before it took connections: " + frontend::testing::read_file_text(log);
                break;
            }
            if (c == '\n') {
                display_ = ":" + number;
                break;
            }
            number.push_back(c);
        }
        ::close(fds[0]);
    }

    ~XvfbServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N" once it runs; empty with error() otherwise.
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

// Environment variables set for a scope and put back after it.
class ScopedEnv {
public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Each test needs Xvfb and the text font, or is skipped; start_server() then runs an Xvfb
// of its own and points SDL's X11 driver at it (DISPLAY) for the rest of the test.
class SdlXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_ = find_on_path("Xvfb");
        if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
        if (!fs::exists(frontend::screen::DefaultFontPath))
            GTEST_SKIP() << "no text font at " << frontend::screen::DefaultFontPath << " (package console-data)";
    }

    ::testing::AssertionResult start_server(const fs::path& log) {
        server_ = std::make_unique<XvfbServer>(*xvfb_, log);
        if (server_->display().empty()) return ::testing::AssertionFailure() << server_->error();
        env.set("DISPLAY", server_->display());
        env.unset("WAYLAND_DISPLAY");
        env.set("SDL_VIDEODRIVER", "x11");
        return ::testing::AssertionSuccess();
    }

    std::optional<fs::path> xvfb_;
    std::unique_ptr<XvfbServer> server_;
    ScopedEnv env;  // declared last: put back before the server stops
};

// The window, with F12 pressed at given virtual times, as someone at the window would.
class ShootingWindow : public WindowFrontEnd {
public:
    ShootingWindow(const frontend::sdl::WindowOptions& options, std::ostream& err, std::vector<machine::Ticks> shots)
        : WindowFrontEnd(options, err), shots_(std::move(shots)) {}

    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override {
        if (next_ < shots_.size() && at >= shots_[next_]) {
            ++next_;
            for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event event{};
                event.type = type;
                event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                event.key.keysym.scancode = SDL_SCANCODE_F12;
                event.key.keysym.sym = SDLK_F12;
                SDL_PushEvent(&event);
            }
        }
        WindowFrontEnd::display_refresh(vga, at);
    }

private:
    std::vector<machine::Ticks> shots_;
    size_t next_ = 0;
};

// Closes the window (as its close button does) if the run takes longer than `limit`.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  fired_ = true;
                  SDL_Event quit{};
                  quit.type = SDL_QUIT;
                  SDL_PushEvent(&quit);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }
    bool fired() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// Picture `n` of the default show as the monitor shows it, in picture `palette`'s
// palette: the DAC holds 6 bits of each 8-bit component (the host uploads c >> 2), and
// the monitor shows 6-bit v at v * 255 / 63, rounded.
std::vector<uint8_t> picture_rgb(int n, int palette) {
    const std::vector<uint8_t> record = tools::make_show_picture(n);
    const std::vector<uint8_t> colours = tools::make_show_picture(palette);
    std::vector<uint8_t> rgb(320 * 200 * 3);
    for (int i = 0; i < 320 * 200; ++i)
        for (int c = 0; c < 3; ++c) {
            const unsigned v6 = colours[5 + record[773 + i] * 3 + c] >> 2;
            rgb[i * 3 + c] = static_cast<uint8_t>((v6 * 255 + 31) / 63);
        }
    return rgb;
}

// Compares a screenshot of the whole window with the 320 x 200 picture filling it
// (the window's 4:3 picture). Window pixel p lies at picture coordinate
// c = (p + 0.5) * 320 / width; the scaling may blend the picture pixels next to c, so
// each component must lie between the least and the greatest of theirs (1 either way
// for rounding). Where those are all alike, that is their colour exactly.
struct Comparison {
    int uniform = 0;     // window pixels whose picture pixels around are all alike
    int mismatches = 0;
    std::string first_mismatch;
};

Comparison compare_with_picture(const tools::Image& shot, const std::vector<uint8_t>& picture) {
    Comparison r;
    auto near = [](int p, int window, int source, int& lo, int& hi) {
        const double c = (p + 0.5) * source / window;
        lo = std::clamp(static_cast<int>(std::floor(c - 0.5)), 0, source - 1);
        hi = std::clamp(static_cast<int>(std::floor(c + 0.5)), 0, source - 1);
    };
    for (int y = 0; y < shot.height; ++y) {
        int y0 = 0, y1 = 0;
        near(y, shot.height, 200, y0, y1);
        for (int x = 0; x < shot.width; ++x) {
            int x0 = 0, x1 = 0;
            near(x, shot.width, 320, x0, x1);
            bool alike = true, inside = true;
            for (int c = 0; c < 3; ++c) {
                int lo = 255, hi = 0;
                for (int sy = y0; sy <= y1; ++sy)
                    for (int sx = x0; sx <= x1; ++sx) {
                        const int v = picture[(sy * 320 + sx) * 3 + c];
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                alike = alike && lo == hi;
                const int got = shot.pixels[(static_cast<size_t>(y) * shot.width + x) * 4 + c];
                inside = inside && got >= lo - 1 && got <= hi + 1;
            }
            r.uniform += alike;
            if (!inside && r.mismatches++ == 0) {
                std::ostringstream where;
                const size_t at = (static_cast<size_t>(y) * shot.width + x) * 4;
                where << "(" << x << ", " << y << ") is " << int(shot.pixels[at]) << "," << int(shot.pixels[at + 1])
                      << "," << int(shot.pixels[at + 2]) << "; the picture there: " << int(picture[(y0 * 320 + x0) * 3])
                      << "," << int(picture[(y0 * 320 + x0) * 3 + 1]) << "," << int(picture[(y0 * 320 + x0) * 3 + 2]);
                r.first_mismatch = where.str();
            }
        }
    }
    return r;
}

TEST_F(SdlXvfb, ShowRunsInRealTimeWithItsPicturesAndSound) {

    const fs::path show = frontend::testing::write_default_show("xvfb");
    const fs::path sound_file = show / "device.raw";
    ASSERT_TRUE(start_server(show / "xvfb.log"));
    env.set("SDL_AUDIODRIVER", "disk");
    env.set("SDL_DISKAUDIOFILE", sound_file.string());
    ScopedCurrentPath in_show(show);  // where F12 puts its screenshots

    // With the Sound Blaster at 44 kHz the song's first row is read at about 0.28 s of
    // virtual time and every row takes 120 ms (speed 6 at tempo 125: 6 x 20 ms); the
    // script's block 0 shows picture 4 for row groups 0 and 2 (rows 0-7, 16-23) and
    // picture 14 for group 1 (rows 8-15), both in picture 1's palette. The window shows
    // a refresh about 80 ms (the sound's lead and the device's buffer) after its time,
    // so F12 at 1.70 s takes row 11 (picture 14) and F12 at 2.65 s takes row 19
    // (picture 4): each some 450 ms from the next change.
    frontend::RunArguments arguments;
    arguments.device = "sb44";
    arguments.seconds = "3.5";
    frontend::ShowRequest request;
    request.dir = show;
    request.settings = frontend::make_run_settings(arguments, true);
    frontend::sdl::WindowOptions options;
    options.scale = 3;

    std::ostringstream transcript, errors;
    int exit_code = -1;
    frontend::sdl::SoundCounters sound;
    double wall_seconds = 0;
    bool timed_out = false;
    {
        const auto ms = machine::UnitsPerMillisecond;
        ShootingWindow window(options, errors, {1700 * ms, 2650 * ms});
        Watchdog watchdog(std::chrono::seconds(60));
        const auto start = std::chrono::steady_clock::now();
        exit_code = frontend::run_show(request, transcript, errors, &window);
        wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sound = window.sound_counters();
        timed_out = watchdog.fired();
    }
    ASSERT_FALSE(timed_out) << "the run took over 60 s; " << errors.str();
    EXPECT_EQ(exit_code, 0) << errors.str();
    // Paced to the wall clock: 3.5 s of virtual time take at least about that long.
    EXPECT_GE(wall_seconds, 3.2);

    const std::string err = errors.str();
    EXPECT_NE(err.find("kadmo: screenshot kadmo-screenshot-1.png"), std::string::npos) << err;
    EXPECT_NE(err.find("kadmo: screenshot kadmo-screenshot-2.png"), std::string::npos) << err;
    const struct {
        const char* file;
        int picture;
    } shots[] = {{"kadmo-screenshot-1.png", 14}, {"kadmo-screenshot-2.png", 4}};
    for (const auto& s : shots) {
        tools::Image image;
        std::string error;
        ASSERT_TRUE(tools::read_png((show / s.file).string(), image, error)) << s.file << ": " << error;
        ASSERT_FALSE(image.indexed);
        ASSERT_EQ(image.width, 960) << s.file;
        ASSERT_EQ(image.height, 720) << s.file;
        const Comparison c = compare_with_picture(image, picture_rgb(s.picture, 1));
        // Most of the window lies inside areas of one colour, where it must be exact.
        EXPECT_GT(c.uniform, 960 * 720 / 2) << s.file;
        EXPECT_EQ(c.mismatches, 0) << s.file << " is not picture " << s.picture << ": " << c.first_mismatch;
    }

    // The card's sound reached the device, every time it asked, without a gap.
    EXPECT_EQ(sound.device_rate, static_cast<uint32_t>(frontend::sdl::RequestedRate));
    // The card played from the start of the music (about 0.3 s) to the Esc at 3.5 s.
    EXPECT_GT(sound.card_rate, 0u);
    EXPECT_GE(sound.card_frames, 3u * sound.card_rate);
    EXPECT_EQ(sound.underruns, 0u);
    EXPECT_EQ(sound.dropped_frames, 0u);
    // The device ran from the show's start to its end: more than 3 s of it.
    EXPECT_GT(sound.device_frames, 3u * sound.device_rate);
    // What the device wrote is the music, not silence: 16-bit stereo frames.
    std::vector<uint8_t> written;
    std::string error;
    ASSERT_TRUE(tools::read_file_bytes(sound_file.string(), written, error)) << error;
    EXPECT_GE(written.size(), sound.device_frames * 4);
    int loudest = 0;
    for (size_t i = 0; i + 1 < written.size(); i += 2)
        loudest = std::max(loudest, std::abs(static_cast<int>(static_cast<int16_t>(written[i] | written[i + 1] << 8))));
    EXPECT_GT(loudest, 1000);

    fs::remove_all(show);
}

// The window typing keys as someone at it would: `keys` once, at the first display
// refresh of the first run it shows. Counts the runs it was attached to.
class TypingWindow : public WindowFrontEnd {
public:
    TypingWindow(const frontend::sdl::WindowOptions& options, std::ostream& err, std::vector<SDL_Scancode> keys)
        : WindowFrontEnd(options, err), keys_(std::move(keys)) {}

    void attach(machine::Machine& machine, frontend::KeyFeeder& feeder) override {
        ++runs;
        WindowFrontEnd::attach(machine, feeder);
    }
    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override {
        for (const SDL_Scancode key : keys_)
            for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event event{};
                event.type = type;
                event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                event.key.keysym.scancode = key;
                SDL_PushEvent(&event);
            }
        keys_.clear();
        WindowFrontEnd::display_refresh(vga, at);
    }
    int runs = 0;

private:
    std::vector<SDL_Scancode> keys_;
};

// `kadmo play` with the window `live` gives, its window closed if it takes over 60 s.
int play_with_watchdog(const frontend::PlayCommand& command, const frontend::LiveFrontEnds& live, std::ostream& out,
                       std::ostream& errors, bool& timed_out) {
    Watchdog watchdog(std::chrono::seconds(60));
    const int exit_code = frontend::run_play_command(command, out, errors, live);
    timed_out = watchdog.fired();
    return exit_code;
}

// `kadmo play` of a list in the window: the keys typed into the first module's setup
// dialog answer the dialog of every module after it, so the list plays through without
// another key, and the summary counts what played.
TEST_F(SdlXvfb, PlayOfAListAsksTheDialogOnce) {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_xvfb_list_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(start_server(dir / "xvfb.log"));

    frontend::PlayCommand command;
    for (const char* name : {"one.xm", "two.xm", "three.xm"})
        command.modules.push_back(frontend::testing::write_short_module(dir / name).string());
    frontend::LiveFrontEnds live;
    int windows = 0;
    live.window = [&windows](bool, std::ostream& err) -> std::unique_ptr<frontend::LiveView> {
        frontend::sdl::WindowOptions options;
        options.scale = 1;
        options.sound = false;
        // Right (SB 44 mono), Enter; Enter (220h); Enter (IRQ 7).
        auto opened = std::make_unique<TypingWindow>(
            options, err,
            std::vector<SDL_Scancode>{SDL_SCANCODE_RIGHT, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN});
        ++windows;
        return opened;
    };
    std::ostringstream out, errors;
    bool timed_out = false;
    const int exit_code = play_with_watchdog(command, live, out, errors, timed_out);
    ASSERT_FALSE(timed_out) << "a later module's dialog waited for keys; " << errors.str();
    EXPECT_EQ(exit_code, 0) << errors.str();
    EXPECT_EQ(windows, 1);
    // Each module's transcript says the device the first one's keys chose.
    const std::string transcript = out.str();
    size_t ended = 0;
    for (size_t at = transcript.find("ZOT_exit: ready."); at != std::string::npos;
         at = transcript.find("ZOT_exit: ready.", at + 1))
        ++ended;
    EXPECT_EQ(ended, 3u) << transcript;
    size_t chosen = 0;
    for (size_t at = transcript.find("SB 44 mono"); at != std::string::npos; at = transcript.find("SB 44 mono", at + 1))
        ++chosen;
    EXPECT_GE(chosen, 3u) << transcript;
    EXPECT_NE(errors.str().find("kadmo: 3 of 3 files played, 0 refused"), std::string::npos) << errors.str();
    fs::remove_all(dir);
}

// The window with the player's keys typed at given virtual times of given runs, as
// someone at it would, a second space typed half a second of wall time after a first
// (from another thread, as SDL takes events). Keeps, past the window, each run's first
// picture's time and the first run's longest wall time between two refreshes with the
// virtual time between them.
struct KeyTimedRuns {
    int runs = 0;
    std::vector<machine::Ticks> first_pictures;
    std::chrono::steady_clock::duration longest_gap{};
    machine::Ticks gap_virtual = 0;
};

class KeyTimedWindow : public WindowFrontEnd {
public:
    struct Press {
        int run;
        double at;  // seconds of virtual time
        SDL_Scancode key;
    };
    KeyTimedWindow(const frontend::sdl::WindowOptions& options, std::ostream& err, std::vector<Press> presses,
                   KeyTimedRuns& kept)
        : WindowFrontEnd(options, err), kept_(kept), presses_(std::move(presses)) {}
    ~KeyTimedWindow() override {
        if (second_space_.joinable()) second_space_.join();
    }

    void attach(machine::Machine& machine, frontend::KeyFeeder& feeder) override {
        ++kept_.runs;
        kept_.first_pictures.push_back(0);
        last_wall_.reset();
        WindowFrontEnd::attach(machine, feeder);
    }
    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override {
        if (kept_.first_pictures.back() == 0) kept_.first_pictures.back() = at;
        const auto wall = std::chrono::steady_clock::now();
        if (last_wall_ && kept_.runs == 1 && wall - *last_wall_ > kept_.longest_gap) {
            kept_.longest_gap = wall - *last_wall_;
            kept_.gap_virtual = at - last_at_;
        }
        for (Press& p : presses_)
            if (p.run == kept_.runs - 1 && at >= static_cast<machine::Ticks>(p.at * machine::ClockRateHz)) {
                push(p.key);
                if (p.key == SDL_SCANCODE_SPACE)
                    second_space_ = std::thread([] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(500));
                        push(SDL_SCANCODE_SPACE);
                    });
                p.run = -1;
            }
        last_wall_ = wall;
        last_at_ = at;
        WindowFrontEnd::display_refresh(vga, at);
    }
private:
    static void push(SDL_Scancode key) {
        for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event event{};
            event.type = type;
            event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.scancode = key;
            event.key.keysym.sym = SDL_GetKeyFromScancode(key);
            SDL_PushEvent(&event);
        }
    }
    KeyTimedRuns& kept_;
    std::vector<Press> presses_;
    std::thread second_space_;
    std::optional<std::chrono::steady_clock::time_point> last_wall_;
    machine::Ticks last_at_ = 0;
};

// The player's keys in the window: space holds the virtual PC (half a second of wall time
// passes between two refreshes one refresh apart) and goes on, l seeks 10 s on in the
// same file (its run again shows its first picture at that moment), m goes to the next
// file, q ends the list.
TEST_F(SdlXvfb, PlayersKeysInTheWindow) {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_xvfb_keys_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(start_server(dir / "xvfb.log"));
    frontend::PlayCommand command;
    // 19 s songs: 40 order positions of 4 rows at 120 ms.
    for (const char* name : {"one.xm", "two.xm"})
        command.modules.push_back(frontend::testing::write_short_module(dir / name, 40).string());
    command.arguments.device = "sb44";
    frontend::LiveFrontEnds live;
    KeyTimedRuns window;
    live.window = [&window](bool, std::ostream& err) -> std::unique_ptr<frontend::LiveView> {
        frontend::sdl::WindowOptions options;
        options.scale = 1;
        options.sound = false;
        auto opened = std::make_unique<KeyTimedWindow>(
            options, err,
            std::vector<KeyTimedWindow::Press>{{0, 1.0, SDL_SCANCODE_SPACE},
                                               {0, 2.0, SDL_SCANCODE_L},
                                               {1, 13.0, SDL_SCANCODE_M},
                                               {2, 1.0, SDL_SCANCODE_Q}},
            window);
        return opened;
    };
    std::ostringstream out, errors;
    bool timed_out = false;
    const int exit_code = play_with_watchdog(command, live, out, errors, timed_out);
    ASSERT_FALSE(timed_out) << errors.str();
    EXPECT_EQ(exit_code, 0) << errors.str();
    ASSERT_EQ(window.runs, 3);
    EXPECT_GE(window.longest_gap, std::chrono::milliseconds(400));
    EXPECT_LE(window.gap_virtual, machine::ClockRateHz / 60) << "paused between two refreshes";
    // l at 2 s of virtual time: the run again from 12 s of the same virtual time.
    EXPECT_NEAR(static_cast<double>(window.first_pictures[1]) / machine::ClockRateHz, 12.0, 0.03) << errors.str();
    EXPECT_LT(static_cast<double>(window.first_pictures[2]) / machine::ClockRateHz, 0.1);
    EXPECT_NE(errors.str().find("kadmo: 2 of 2 files played, 0 refused"), std::string::npos) << errors.str();
    fs::remove_all(dir);
}

// What the window holding a failed start showed (kept past the window, which the show
// command closes).
struct HeldStart {
    std::string title;
    std::string note;
    std::string cells;  // the characters of the text screen shown, row after row
    std::chrono::steady_clock::duration held{};
};

// The window holding a failed start: a while after the hold began, types a key as
// someone at it would.
class HoldingWindow : public TypingWindow {
public:
    HoldingWindow(const frontend::sdl::WindowOptions& options, std::ostream& err, std::vector<SDL_Scancode> keys,
                  HeldStart& seen)
        : TypingWindow(options, err, std::move(keys)), seen_(seen) {}
    void start_failed(const std::string& note) override {
        seen_.title = title();
        seen_.note = note;
        const auto began = std::chrono::steady_clock::now();
        std::thread typist([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.state = SDL_PRESSED;
            event.key.keysym.scancode = SDL_SCANCODE_SPACE;
            SDL_PushEvent(&event);
        });
        TypingWindow::start_failed(note);
        typist.join();
        seen_.held = std::chrono::steady_clock::now() - began;
        for (size_t i = 0; i < shown_frame().text.size(); i += 2) seen_.cells += static_cast<char>(shown_frame().text[i]);
    }

private:
    HeldStart& seen_;
};

// The dialog's defaults typed into the window (Enter, Enter: the UltraSound at 220h,
// where the PC has none): the window's title names the PC's cards, and the window stays
// on the final screen with the note under it until a key.
TEST_F(SdlXvfb, AFailedStartOnTheDialogsAnswersStaysOnTheScreenWithTheNote) {
    const fs::path show = frontend::testing::write_default_show("xvfb_hold");
    ASSERT_TRUE(start_server(show / "xvfb.log"));

    frontend::ShowCommand command;
    command.dir = show.string();
    frontend::LiveFrontEnds live;
    HeldStart seen;
    live.window = [&seen](bool, std::ostream& err) -> std::unique_ptr<frontend::LiveView> {
        frontend::sdl::WindowOptions options;
        options.scale = 1;
        options.sound = false;
        return std::make_unique<HoldingWindow>(
            options, err, std::vector<SDL_Scancode>{SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN}, seen);
    };
    std::ostringstream out, errors;
    int exit_code = -1;
    bool timed_out = false;
    {
        Watchdog watchdog(std::chrono::seconds(60));
        exit_code = frontend::run_show_command(command, out, errors, live);
        timed_out = watchdog.fired();
    }
    ASSERT_FALSE(timed_out) << errors.str();
    EXPECT_EQ(exit_code, frontend::ExitCannotStart) << errors.str();
    EXPECT_EQ(seen.title, "kadmo \u2014 UltraSound 240h \u00b7 Sound Blaster Pro 220h IRQ 7");
    EXPECT_NE(seen.note.find("the answers that match: UltraSound, 240h (Enter, Right Right Enter)"), std::string::npos)
        << seen.note;
    EXPECT_GE(seen.held, std::chrono::milliseconds(400)) << "held until the key";
    // The screen shows the fatal message and, under it, the note.
    const size_t fatal = seen.cells.find("FATAL: Program aborted");
    ASSERT_NE(fatal, std::string::npos) << seen.cells;
    EXPECT_GT(seen.cells.find("the answers that match"), fatal) << seen.cells;
    EXPECT_NE(seen.cells.find("Press a key or close the window to end."), std::string::npos) << seen.cells;
    fs::remove_all(show);
}

}  // namespace

#endif  // KADMO_HAVE_SDL
