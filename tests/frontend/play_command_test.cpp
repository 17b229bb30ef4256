// `play`'s orchestration with the live front ends it is given: from a terminal without a
// window, each module goes to the terminal player with its status line's facts; without
// an audio device it falls back to a headless run, which refuses what no one can stop.
#include "frontend/commands/play_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/live/player_keys.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "tests/frontend/show_run.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

// A terminal player that plays in virtual time and keeps what it was told.
struct FakeTerminal : LiveView {
    explicit FakeTerminal(std::ostream& terminal) : line(terminal) {}
    void attach(machine::Machine&, KeyFeeder&) override {}
    StatusLine line;
};

struct Terminals {
    std::ostringstream screen;
    std::vector<PlayStatus> opened;
    bool have_device = true;

    LiveFrontEnds live() {
        LiveFrontEnds live;
        live.from_terminal = true;
        live.terminal_player = [this](PlayStatus status, StatusLine*& line,
                                      std::ostream& err) -> std::unique_ptr<LiveView> {
            opened.push_back(status);
            if (!have_device) {
                err << "kadmo: no audio device: none here\n";
                return nullptr;
            }
            auto terminal = std::make_unique<FakeTerminal>(screen);
            line = &terminal->line;
            return terminal;
        };
        return live;
    }
};

fs::path modules_folder() {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_play_command_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(PlayCommand, FromATerminalEachModuleGoesToTheTerminalPlayerWithItsStatus) {
    const fs::path dir = modules_folder();
    PlayCommand c;
    c.modules = {testing::write_short_module(dir / "two.xm", 2).string(),
                 testing::write_short_module(dir / "one.xm", 1).string()};
    c.arguments.device = "sb44";
    Terminals terminals;
    std::ostringstream out, err;
    EXPECT_EQ(run_play_command(c, out, err, terminals.live()), 0) << err.str();
    ASSERT_EQ(terminals.opened.size(), 2u);
    EXPECT_EQ(terminals.opened[0].file, "[1/2] two.xm");
    EXPECT_EQ(terminals.opened[0].song_length, 2);
    EXPECT_EQ(terminals.opened[1].file, "[2/2] one.xm");
    EXPECT_EQ(terminals.opened[1].song_length, 1);
    for (const PlayStatus& s : terminals.opened) {
        EXPECT_EQ(s.device, "SB 44 mono 220h IRQ 7");
        EXPECT_TRUE(s.total);
    }
    // The whole run's time, from a quiet run of each: the song on two order positions
    // plays its 4-row pattern (120 ms a row) once more than the other.
    const double longer = static_cast<double>(*terminals.opened[0].total - *terminals.opened[1].total);
    EXPECT_NEAR(longer / machine::ClockRateHz, 0.48, 0.03);
    EXPECT_EQ(err.str().find("playing 1/2"), std::string::npos) << "the status line says which file plays";
}

TEST(PlayCommand, WithoutAnAudioDeviceItPlaysHeadlessAndRefusesWhatNoOneCanStop) {
    const fs::path dir = modules_folder();
    PlayCommand c;
    c.modules = {testing::write_short_module(dir / "song.xm").string()};
    c.loops = 0;
    Terminals terminals;
    terminals.have_device = false;
    std::ostringstream out, err;
    EXPECT_EQ(run_play_command(c, out, err, terminals.live()), ExitUsage);
    EXPECT_EQ(terminals.opened.size(), 1u);
    EXPECT_NE(err.str().find("kadmo: playing headless, in virtual time\n"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("--loops 0 plays until Esc"), std::string::npos) << err.str();

    c.loops = 1;
    err.str("");
    EXPECT_EQ(run_play_command(c, out, err, terminals.live()), 0) << err.str();
}

// A list plays through the modules the player refuses: each is named with the loader's
// reason, the others play, and the summary counts them; the exit code is the first
// failure's.
TEST(PlayCommand, AListSkipsWhatThePlayerRefusesAndSaysSoInItsSummary) {
    const fs::path dir = modules_folder();
    const fs::path cut = dir / "cut.xm";
    {
        const std::string whole = testing::read_file_text(testing::write_short_module(dir / "whole.xm", 2));
        std::ofstream(cut, std::ios::binary) << whole.substr(0, 200);
    }
    PlayCommand c;
    c.modules = {testing::write_short_module(dir / "a.xm", 2).string(), cut.string(),
                 testing::write_short_module(dir / "b.xm", 1).string()};
    c.arguments.headless = true;
    c.arguments.device = "none";
    std::ostringstream out, err;
    EXPECT_EQ(run_play_command(c, out, err, LiveFrontEnds{}), ExitCannotStart);
    const std::string said = err.str();
    // Two songs of 8 and 4 rows at 120 ms, with their start.
    EXPECT_NE(said.find("kadmo: 2 of 3 files played, 1 refused; 0:01."), std::string::npos) << said;
    EXPECT_NE(said.find("kadmo:   refused " + cut.string() + ": the player's status "), std::string::npos) << said;
    EXPECT_NE(said.find("the file ends at byte 200"), std::string::npos) << said;
    EXPECT_NE(said.find("kadmo: playing 3/3: "), std::string::npos) << said;

    // No sound card where the dialog's answer points is no fault of the files: they failed.
    {
        PlayCommand no_card = c;
        no_card.arguments.device = "ultrasound";
        no_card.arguments.no_gus = true;
        std::ostringstream none, failed;
        EXPECT_EQ(run_play_command(no_card, none, failed, LiveFrontEnds{}), ExitCannotStart);
        EXPECT_NE(failed.str().find("kadmo: 0 of 3 files played, 3 failed; 0:00.0 in all\n"), std::string::npos)
            << failed.str();
        EXPECT_NE(failed.str().find("kadmo:   failed " + c.modules[0] + ": the player's status 11: "), std::string::npos)
            << failed.str();
    }

    // --transcript: the transcript of every file into the file, none on the standard output.
    c.transcript = (dir / "transcript.txt").string();
    std::ostringstream none;
    err.str("");
    EXPECT_EQ(run_play_command(c, none, err, LiveFrontEnds{}), ExitCannotStart);
    EXPECT_EQ(none.str(), "");
    const std::string transcript = testing::read_file_text(c.transcript);
    size_t ends = 0;
    for (size_t at = transcript.find("ZOT_exit: ready."); at != std::string::npos;
         at = transcript.find("ZOT_exit: ready.", at + 1))
        ++ends;
    EXPECT_EQ(ends, 2u) << transcript;
    EXPECT_NE(transcript.find("\u2514"), std::string::npos) << "as UTF-8";
}

// A terminal player that presses one player key at a virtual time, as someone at the
// terminal would (the song's Esc for the program then), and keeps the time of the run's
// first picture.
struct KeyPressingTerminal : LiveView, machine::VideoSink {
    KeyPressingTerminal(std::ostream& terminal, char key, double at, std::optional<machine::Ticks>& first_picture)
        : line(terminal), key(key), at(at), first_picture(first_picture) {}
    void attach(machine::Machine& machine, KeyFeeder&) override {
        if (!key) return;
        machine.scheduler().schedule_at(static_cast<machine::Ticks>(at * machine::ClockRateHz),
                                        [this, &machine](machine::Ticks now) {
                                            const PlayerKey* pressed = player_key(key);
                                            if (pressed->action == ListRequest::Kind::Quit) quit = true;
                                            else request = {pressed->action, now, pressed->seek_seconds};
                                            machine.keyboard().queue_scan_codes(machine::Keyboard::key_stroke(0x01));
                                        });
    }
    machine::VideoSink* video_sink() override { return this; }
    void display_refresh(const machine::VgaState&, machine::Ticks t) override {
        if (!first_picture) first_picture = t;
    }
    bool stop_requested() const override { return quit; }
    ListRequest list_request() const override { return request; }
    StatusLine line;
    char key;
    double at;
    std::optional<machine::Ticks>& first_picture;
    bool quit = false;
    ListRequest request;
};

// The player's keys take `play` through its list as asked: m the next file, n the one
// before, l, h and j seek 10 s on, 10 s back and 1 s back in the same file from where the
// song was when the key was pressed (the run after a seek shows its first picture at that
// moment), q ends the list.
TEST(PlayCommand, ThePlayersKeysGoThroughTheListAndSeek) {
    const fs::path dir = modules_folder();
    PlayCommand c;
    // Songs of 48 and 16 order positions of 4 rows at 120 ms: 23 s and 7.7 s.
    c.modules = {testing::write_short_module(dir / "a.xm", 48).string(),
                 testing::write_short_module(dir / "b.xm", 16).string()};
    c.arguments.device = "sb44";
    const struct {
        char key;
        double at;
    } presses[] = {{'m', 1.0}, {'n', 2.0}, {'l', 1.5}, {'h', 13.0}, {'j', 4.0}, {'q', 5.0}};
    std::vector<std::string> files;
    std::vector<std::optional<machine::Ticks>> first_pictures(std::size(presses) + 1);
    std::ostringstream screen;
    LiveFrontEnds live;
    live.from_terminal = true;
    live.terminal_player = [&](PlayStatus status, StatusLine*& line, std::ostream&) -> std::unique_ptr<LiveView> {
        const size_t n = std::min(files.size(), std::size(presses));
        files.push_back(status.file);
        auto terminal = std::make_unique<KeyPressingTerminal>(screen, presses[n].key, presses[n].at, first_pictures[n]);
        line = &terminal->line;
        return terminal;
    };
    std::ostringstream out, err;
    EXPECT_EQ(run_play_command(c, out, err, live), 0) << err.str();
    const std::vector<std::string> expected = {"[1/2] a.xm", "[2/2] b.xm", "[1/2] a.xm", "[1/2] a.xm", "[1/2] a.xm",
                                               "[1/2] a.xm"};
    EXPECT_EQ(files, expected);
    ASSERT_GE(first_pictures.size(), expected.size());
    const auto seconds = [&](size_t run) { return static_cast<double>(*first_pictures[run]) / machine::ClockRateHz; };
    // From the start, the first picture comes at once; after a seek, within a display
    // refresh (1/70 s) of the moment it asked for, in the same virtual time: l at 1.5 s
    // gives 11.5 s, h at 13 s gives 3 s, j at 4 s gives 3 s.
    EXPECT_LT(seconds(0), 0.1);
    EXPECT_NEAR(seconds(3), 11.5, 0.015);
    EXPECT_NEAR(seconds(4), 3.0, 0.015);
    EXPECT_NEAR(seconds(5), 3.0, 0.015);
    EXPECT_NE(err.str().find("kadmo: 2 of 2 files played, 0 refused"), std::string::npos) << err.str();
}

// `kadmo play --help` lists the keys the player handles, and each does what it says.
TEST(PlayCommand, TheKeysInHelpAreTheKeysHandled) {
    const testing::ProgramRun help = testing::run_kadmo_cli({"play", "--help"});
    const size_t from = help.out.find("Keys while a song plays");
    ASSERT_NE(from, std::string::npos) << help.out;
    const std::string listed = help.out.substr(from, help.out.find("Esc goes to the program", from) - from);
    std::string keys;
    for (size_t at = listed.find(": "); at != std::string::npos; at = listed.find("; ", at + 1)) {
        const std::string key = listed.substr(at + 2, listed.find(' ', at + 2) - at - 2);
        if (!key.empty()) keys += key == "space" ? ' ' : key[0];
    }
    std::string handled;
    for (const PlayerKey& k : player_keys()) handled += k.key;
    EXPECT_EQ(keys, handled);
    // What the terminal takes of them, while the song plays and while its dialog runs.
    const TypedPlayerKeys playing = take_player_keys(keys + "\x1b[Cx\x1b", true);
    ASSERT_EQ(playing.keys.size(), handled.size());
    for (size_t i = 0; i < handled.size(); ++i) EXPECT_EQ(playing.keys[i]->key, handled[i]);
    EXPECT_EQ(playing.rest, "\x1b[Cx\x1b");
    EXPECT_TRUE(holds_lone_esc(playing.rest));
    EXPECT_FALSE(holds_lone_esc("\x1b[C"));
    const TypedPlayerKeys dialog = take_player_keys(keys, false);
    ASSERT_EQ(dialog.keys.size(), 1u);
    EXPECT_EQ(dialog.keys[0]->action, ListRequest::Kind::Quit);
    EXPECT_EQ(dialog.rest, std::string(keys).erase(keys.find('q'), 1));
}

}  // namespace
}  // namespace frontend
